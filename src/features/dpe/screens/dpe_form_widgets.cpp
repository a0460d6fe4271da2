/*
 * Makes the parts the DPE forms are built from: labels, tinted cards, chip rows, labelled fields
 * and information lines, for the caller to put in a layout. A field builder returns the edit
 * itself; the box around it, with its title and unit, is kept in the edit's "holder" property, and
 * holder() reads it back for the layout. Card colours are named fills that a card asks for by
 * name. showChoice() and setInfoLine() change what was made earlier in place, and the second finds
 * its labels by object name, so those names must keep to the scheme used at creation.
 */
#include "features/dpe/screens/dpe_form_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "features/shared/survey_widgets.h"
#include "shared/card_style.h"
#include "shared/clickable_card.h"
#include "shared/material_icons.h"
#include "shared/theme.h"
#include "shared/text_label.h"
#include "shared/theme_color.h"

namespace dpe_widgets {

namespace {

// A QColor that was never set is invalid, so a scheme without a container colour falls back to its
// primary colour; the fills below then thin whichever was taken.
QColor primaryTint(const AppTheme& theme) {
  return theme.scheme.primaryContainer.isValid() ? theme.scheme.primaryContainer : theme.scheme.primary;
}

// The shortcut cards' and the tinted cards' fills, for the theme shown.
const CardStyle::Fill linkFill("dpeLink", [](const AppTheme& t) { return withOpacity(primaryTint(t), 0.5); });
// tintedCard() builds the fill's name by adding its tint argument to "dpeTint.", so "primary"
// there asks for this one. A name changed here has to change at the callers too.
const CardStyle::Fill primaryFill("dpeTint.primary", [](const AppTheme& t) { return withOpacity(primaryTint(t), 0.4); });
const CardStyle::Fill tertiaryFill("dpeTint.tertiary",
                                   [](const AppTheme& t) { return withOpacity(t.scheme.tertiaryContainer, 0.4); });
const CardStyle::Fill successFill("dpeTint.success",
                                  [](const AppTheme& t) { return withOpacity(t.semantic.success, 0.12); });

}  // namespace

QLabel* label(const QString& text, int px, int weight) {
  auto* l = new TextLabel(text);
  l->setWordWrap(true);
  // With both at 0 the label keeps its look; one of them is enough to apply a look, and the other
  // is then passed on as 0.
  if (px || weight) survey_widgets::textLook(l, px, weight);
  return l;
}

ClickableCard* linkCard(const QString& objectName, const QString& icon, const QString& title, const QString& subtitle,
                        bool chevron) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard;
  card->setObjectName(objectName);
  CardStyle::setFill(card, "dpeLink");
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, chevron ? 10 : 14, 12);
  auto* i = new QLabel;
  // A pixmap keeps the colour it was drawn with, unlike the card's fill, which is a function of
  // the theme.
  i->setPixmap(MaterialIcons::pixmap(icon, 24, theme.scheme.primary));
  row->addWidget(i);
  auto* texts = new QVBoxLayout;
  texts->addWidget(label(title, 0, 700));
  QLabel* line = label(subtitle, 12);
  line->setObjectName("linkSubtitle");
  texts->addWidget(line);
  // The texts take all the spare width, which holds the icon to the left edge and the chevron to
  // the right.
  row->addLayout(texts, 1);
  if (chevron) {
    auto* c = new QLabel;
    c->setPixmap(MaterialIcons::pixmap("chevron_right", 20, theme.scheme.onSurfaceVariant));
    row->addWidget(c);
  }
  return card;
}

QLabel* caption(const QString& text) {
  auto* l = new TextLabel(text);
  l->setWordWrap(true);
  survey_widgets::textLook(l, 12, 700);
  return l;
}

// The options with a chip of its own for a selected value none of them is.
static ChipOptions withSelected(ChipOptions options, const QString& selected) {
  // With options a and b and the value x, known is false and a chip x is added after them. It has
  // to come last, because showChoice() looks at the last option to notice a change. An empty value
  // adds no chip.
  const bool known = std::any_of(options.begin(), options.end(), [&](const ChipOption& o) { return o.value == selected; });
  if (!selected.isEmpty() && !known) options << ChipOption(selected, selected);
  return options;
}

QWidget* chips(const QString& objectName, const QString& label, ChipOptions options, const QString& selected,
               std::function<void(const QString&)> onChosen) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  if (!label.isEmpty()) col->addWidget(caption(label));
  auto* wrap = new ChoiceChips(withSelected(std::move(options), selected));
  wrap->setObjectName(objectName);
  wrap->setSelected(selected);
  // The box is the context of the connection, so the callback is dropped when the box is
  // destroyed.
  QObject::connect(wrap, &ChoiceChips::chosen, box, [onChosen](const QString& v) { onChosen(v); });
  col->addWidget(wrap);
  return box;
}

void showChoice(ChoiceChips* chips, const ChipOptions& options, const QString& selected) {
  const ChipOptions wanted = withSelected(options, selected);
  // Comparing the count and the last value is enough as long as the same options are passed each
  // time. From a, b, x to a, b the count falls from 3 to 2; from a, b, x to a, b, y the count
  // stays 3 but no chip has the value y. Both make the chips again, while a move between a and b
  // keeps them.
  if (chips->chips().size() != wanted.size() || (!wanted.isEmpty() && !chips->chipFor(wanted.back().value)))
    chips->setOptions(wanted);
  if (chips->selected() != selected) chips->setSelected(selected);
}

ChipOptions catalogueOptions(const Json& catalogues, const char* catalogue, const char* map) {
  ChipOptions out;
  // Each level is tested before it is indexed, because a const Json cannot create a missing key
  // when read with [].
  if (!catalogues.is_object() || !catalogues.contains(catalogue) || !catalogues[catalogue].is_object()) return out;
  const Json& c = catalogues[catalogue];
  if (!c.contains(map) || !c[map].is_object()) return out;
  for (const auto& [key, label] : c[map].items()) out << ChipOption(json::qstr(key), json::textForm(label));
  return out;
}

// The label above a field and the unit after it.
static QWidget* labelledBox(const QString& label, QWidget* field, const QString& unit) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  auto* title = new TextLabel(label);
  title->setProperty("muted", true);
  title->setWordWrap(true);
  col->addWidget(title);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  // The field takes the width and the unit keeps its own. Once the row is in the box's layout, the
  // box is the parent of both and deletes them with itself.
  row->addWidget(field, 1);
  if (!unit.isEmpty()) {
    auto* u = new TextLabel(unit);
    u->setProperty("muted", true);
    row->addWidget(u);
  }
  col->addLayout(row);
  return box;
}

QLineEdit* textField(const QString& objectName, const QString& label, const QString& text,
                     std::function<void(const QString&)> onChanged, const QString& unit, const QString& hint) {
  auto* edit = new QLineEdit(text);
  edit->setObjectName(objectName);
  edit->setPlaceholderText(hint);
  QWidget* box = labelledBox(label, edit, unit);
  // Stored as a QObject pointer because holder() asks for exactly that type.
  edit->setProperty("holder", QVariant::fromValue<QObject*>(box));
  // textEdited comes from the user's typing and not from setText(), so a field filled by code does
  // not call onChanged.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [onChanged](const QString& t) { onChanged(t); });
  return edit;
}

NumberField* numberField(const QString& objectName, const QString& label, const QString& text, NumberField::Kind kind,
                         std::function<void(std::optional<double>)> onValue, const QString& unit, const QString& hint) {
  auto* field = new NumberField(kind, objectName);
  field->setText(text);
  field->setPlaceholderText(hint);
  field->setUnit(unit);
  // The number field shows its unit itself, so the box gets none and no second unit appears.
  QWidget* box = labelledBox(label, field, {});
  field->setProperty("holder", QVariant::fromValue<QObject*>(box));
  QObject::connect(field, &NumberField::valueEdited, field, [onValue](std::optional<double> v) { onValue(v); });
  return field;
}

// A field without the property gives null: the empty variant reads as a null pointer, and
// qobject_cast passes null through.
QWidget* holder(QLineEdit* field) { return qobject_cast<QWidget*>(field->property("holder").value<QObject*>()); }
QWidget* holder(NumberField* field) { return qobject_cast<QWidget*>(field->property("holder").value<QObject*>()); }

QFrame* tintedCard(const QString& objectName, const char* tint, QVBoxLayout** column) {
  auto* frame = new QFrame;
  frame->setObjectName(objectName);
  CardStyle::setFill(frame, "dpeTint." + QLatin1String(tint));
  auto* col = new QVBoxLayout(frame);
  col->setContentsMargins(14, 12, 14, 12);
  col->setSpacing(8);
  // A caller that does not need the layout may pass null.
  if (column) *column = col;
  return frame;
}

QWidget* infoLine(const QString& objectName, const QString& icon, const QString& text, InfoTone tone) {
  auto* box = new QWidget;
  box->setObjectName(objectName);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* i = new QLabel;
  // The line "prefillMessage" gets the labels "prefillMessageIcon" and "prefillMessageText".
  // setInfoLine() builds the same names from the line's own, so the line must not be renamed
  // afterwards.
  i->setObjectName(objectName + "Icon");
  row->addWidget(i, 0, Qt::AlignTop);
  auto* l = new TextLabel;
  l->setObjectName(objectName + "Text");
  l->setWordWrap(true);
  row->addWidget(l, 1);
  // The labels are still empty here; filling them through setInfoLine() gives a new line and a
  // changed one the same look.
  setInfoLine(box, icon, text, tone);
  return box;
}

void setInfoLine(QWidget* line, const QString& icon, const QString& text, InfoTone tone) {
  const AppTheme& theme = appTheme();
  const bool success = tone == InfoTone::success;
  if (auto* i = line->findChild<QLabel*>(line->objectName() + "Icon"))
    i->setPixmap(MaterialIcons::pixmap(icon, 16, success ? theme.semantic.success : theme.scheme.onSurfaceVariant));
  if (auto* l = line->findChild<QLabel*>(line->objectName() + "Text")) {
    // The text is set before the early return below, so a new message shows even when the tone
    // stays the same.
    l->setText(text);
    // The tone is a property the application's sheet colours by: set again only when it changes.
    if (l->property("infoTone").isValid() && l->property("infoTone").toBool() == success) return;
    // On a new line the property is not valid yet, so the first call gets here whichever tone it
    // brings. Setting surveyTone to an invalid variant removes that property, which leaves a muted
    // line without a trace of the success tone.
    l->setProperty("infoTone", success);
    l->setProperty("muted", !success);
    l->setProperty("surveyTone", success ? QVariant(QStringLiteral("success")) : QVariant());
    survey_widgets::textLook(l, 13);
  }
}

}  // namespace dpe_widgets
