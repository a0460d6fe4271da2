/*
 * Builds one collapsible tile per diagnostic kind, where the user types a file-name mask or
 * inserts variables by chips. The model owns the masks: typing and chips write to it, and
 * refresh() brings its state back into the fields and badges. The three maps share the diagnostic
 * kind as key and are filled together, so an entry in one has its counterpart in the others.
 */
#include "features/clients/client_nommage_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "features/clients/client_form_model.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "features/diagnostiqueur/tarif.h"
#include "shared/flow_layout.h"
#include "shared/form_fields.h"
#include "shared/theme_color.h"

const QStringList& ClientNommageSection::variables() {
  static const QStringList list = {"[LOT]",   "[GROUPE]", "[RESIDENCE]", "[CLIENT]", "[PRENOM]",
                                   "[INITIALES]", "[VILLE]", "[CP]",     "[ADRESSE]", "[BC]",
                                   "[DATE_FR]", "[DATE_EN]", "[AN]",      "[REF]",     "[DIAG]"};
  return list;
}

namespace {

const AppStyleRules badgeRules([](const AppTheme& theme) {
  const QColor primary = theme.scheme.primary;
  // HexArgb keeps the alpha of the 12 % tint; the default form of name() would drop it and paint
  // an opaque badge.
  return QStringLiteral("QLabel#customBadge { font-size: 10px; color: %1; background: %2; border-radius: 6px; padding: 2px 6px; }")
      .arg(primary.name(), withOpacity(primary, 0.12).name(QColor::HexArgb));
});

}  // namespace

ClientNommageSection::ClientNommageSection(ClientFormModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName("clientNommage");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* intro = new QLabel(QStringLiteral("Définissez un modèle de nommage par diagnostic. Laissez vide pour le "
                                          "nommage par défaut (ex: DPE_0123456_21032026_2028)."),
                           this);
  intro->setWordWrap(true);
  intro->setProperty("fontPx", 12);
  col->addWidget(intro);

  for (const QString& type : Tarif::kinds()) {
    auto* tile = new FormSectionCard(type, type, "description", false, this);
    auto* badge = new QLabel(QStringLiteral("personnalisé"));
    badge->setObjectName("customBadge");
    // Right after the label: [icon, label, badge, space, arrow].
    auto* header = static_cast<QHBoxLayout*>(tile->header()->layout());
    // The badge pushes the arrow from index 2 to 3, and the stretch inserted at 3 pushes it to 4.
    // The label gives up its own stretch so that the free space falls after the badge, not before
    // it.
    header->insertWidget(2, badge);
    header->setStretch(1, 0);
    header->insertStretch(3, 1);
    auto* field = new QLineEdit(tile->content());
    field->setPlaceholderText(QStringLiteral("[LOT]_[DATE_EN]_[AN]"));
    field->setObjectName("mask");
    tile->contentLayout()->addWidget(form_fields::labelled(QStringLiteral("Modèle"), field, tile->contentLayout()->parentWidget()));
    // Its variables are made when it opens: most tiles are never opened.
    tile->fillOnFirstOpen([this, type](QVBoxLayout* content) { addVariables(type, content); });
    // textEdited fires for the user's typing and not for setText(), so what refresh() writes is
    // not sent back to the model as an edit.
    connect(field, &QLineEdit::textEdited, this, [this, type](const QString& text) {
      model_.setMask(type, text);
      badges_.value(type)->setVisible(isCustom(type));
    });
    fields_.insert(type, field);
    tiles_.insert(type, tile);
    badges_.insert(type, badge);
    col->addWidget(tile);
  }
  // Must come after the loop: refresh() looks up a badge for each field and uses it without a null
  // test.
  refresh();
}

void ClientNommageSection::addVariables(const QString& type, QVBoxLayout* content) {
  auto* chips = new QWidget(content->parentWidget());
  auto* flow = new FlowLayout(chips, 0, 6, 6);
  for (const QString& variable : variables()) {
    auto* chip = new QPushButton(variable, chips);
    chip->setProperty("chip", true);
    flow->addWidget(chip);
    // The chip changes the model and not the line edit; the field shows the variable at the next
    // refresh().
    connect(chip, &QPushButton::clicked, this, [this, type, variable] { model_.appendMaskVariable(type, variable); });
  }
  content->addWidget(chips);
}

bool ClientNommageSection::isCustom(const QString& type) const { return !model_.masks().value(type).isEmpty(); }

void ClientNommageSection::refresh() {
  for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
    const QString mask = model_.masks().value(it.key());
    // Equal text is not set again, which would move the cursor. A field holding just spaces is
    // also left alone when the mask is empty, since the model keeps no blank mask: clearing it
    // would wipe what the user is typing.
    if (it.value()->text() != mask && !(mask.isEmpty() && it.value()->text().trimmed().isEmpty()))
      it.value()->setText(mask);
    badges_.value(it.key())->setVisible(isCustom(it.key()));
  }
}
