/*
 * Builds one dwelling's line of editable fields and keeps it in step with the stored data. Typing
 * goes through store(), which hands the page a write under a key made of dwelling and column; when
 * that succeeds, a signal or the pill follows. The copies logement_ and immeuble_ feed the pill,
 * whose position the repository works out, so they must be current before refreshPill() runs.
 * showStored() is the way back, from stored rows to fields, and leaves alone what is being typed
 * or still waits to be stored.
 */
#include "features/dpeic/dpeic_logement_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/dpeic/dpeic_repository.h"
#include "features/shared/dossier_page.h"
#include "features/shared/survey_widgets.h"
#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/form_fields.h"
#include "shared/sheet_header.h"
#include "shared/text_format.h"
#include "shared/number_field.h"
#include "shared/theme.h"

namespace {

// One entry of the position sheet: value is what goes into position_etage_override, the two others
// are shown on the card.
struct OverrideChoice {
  const char* value;
  const char* title;
  const char* subtitle;
};
// The sheet's result is an index into this table, so cards and table must keep the same order. The
// empty value means no override: the position is then worked out from the levels.
constexpr OverrideChoice kOverrideChoices[] = {
    {"", "Auto", "Détecté via niveau / niveau_min / niveau_max"},
    {"rdc", "RDC", "Forcer \"rez-de-chaussée\""},
    {"intermediaire", "Intermédiaire", ""},
    {"dernier", "Dernier", ""}};

// The position pill in its position's colour: one look a position, "autre" for the others.
const QStringList kPillLooks{"rdc", "intermediaire", "dernier", "autre"};
// One rule per look, chosen by the button's pillLook property, so that changing a pill's colour
// needs no style sheet of its own. The background is the look's colour at alpha 46 of 255; the
// text is made lighter on a dark theme and darker on a light one to stay readable on it.
const AppStyleRules pillRules([](const AppTheme& theme) {
  QString css;
  for (const QString& look : kPillLooks) {
    const QColor color = DpeicLogementRow::pillColor(look);
    css += QString("QPushButton#positionPill[pillLook=\"%1\"] { background: %2; color: %3; border: 1px solid %4;"
                   " border-radius: 10px; font-weight: 700; font-size: 11px; padding: 3px 4px; }\n")
               .arg(look, cssColor(QColor(color.red(), color.green(), color.blue(), 46)),
                    (theme.isDark() ? color.lighter(140) : color.darker(125)).name(), color.name());
  }
  return css;
});

}  // namespace

// id_ is read from the member logement_, not from the parameter, which has been moved from by
// then; this relies on logement_ being declared before id_.
DpeicLogementRow::DpeicLogementRow(std::shared_ptr<DpeicRepository> repo, SqlRow logement, SqlRow immeuble,
                                   DossierPage* page, QWidget* parent)
    : QWidget(parent),
      repo_(std::move(repo)),
      logement_(std::move(logement)),
      immeuble_(std::move(immeuble)),
      page_(page),
      id_(logement_.value("id").toString()) {
  setObjectName("logementRow");
  setProperty("logementId", id_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(6);

  // Width 0 leaves the fields flexible: with the area they share the row's free width equally.
  QLineEdit* lot = field("numero_lot", logement_.value("numero_lot").toString(), 0);
  QLineEdit* porte = field("numero_porte", logement_.value("numero_porte").toString(), 0);
  QLineEdit* etage = field("etage", logement_.value("etage").toString(), 0);
  QLineEdit* type = field("typologie", logement_.value("typologie").toString(), 0);
  const QVariant surface = logement_.value("surface");
  // Unique per dwelling so that the keyboard comes back to it after the page is rebuilt.
  auto* surf = new NumberField(NumberField::Kind::Surface, "surface_" + id_);
  surf->lineEdit()->setProperty("column", "surface");
  surf->lineEdit()->setMinimumWidth(28);
  // A null area shows as an empty field, not as 0.
  surf->setText(surface.isNull() ? QString() : NumberField::textOf(surface.toDouble()));
  for (QLineEdit* e : {lot, porte, etage, type}) row->addWidget(e, 1);
  row->addWidget(surf, 1, Qt::AlignTop);

  lot_ = lot;
  porte_ = porte;
  etage_ = etage;
  type_ = type;
  surface_ = surf;
  // textEdited comes from typing and not from setText, so filling the fields from stored data
  // never writes back.
  connect(lot, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (store("numero_lot", {{"numero_lot", t}})) Q_EMIT lotChanged();
  });
  connect(porte, &QLineEdit::textEdited, this, [this](const QString& t) { store("numero_porte", {{"numero_porte", t}}); });
  connect(type, &QLineEdit::textEdited, this, [this](const QString& t) { store("typologie", {{"typologie", t}}); });
  // The storey is stored twice in one update, as typed and as a number, so the two cannot drift
  // apart. A text that gives no level stores null as the number.
  connect(etage, &QLineEdit::textEdited, this, [this](const QString& t) {
    const auto niveau = parseEtageToNiveau(t);
    const QVariant stored = niveau ? QVariant(*niveau) : QVariant();
    if (!store("etage", {{"etage", t}, {"niveau_numerique", stored}})) return;
    // The local copy changes only after a successful write, and before the pill is worked out from
    // it; otherwise the pill would show the position of the former storey.
    setColumn(logement_, "etage", t);
    setColumn(logement_, "niveau_numerique", stored);
    refreshPill();
  });
  // A field without a value stores null rather than 0.
  connect(surf, &NumberField::valueEdited, this, [this](std::optional<double> value) {
    if (store("surface", {{"surface", value ? QVariant(*value) : QVariant()}})) Q_EMIT surfaceChanged();
  });

  pill_ = new QPushButton;
  pill_->setObjectName("positionPill");
  pill_->setCursor(Qt::PointingHandCursor);
  pill_->setFixedWidth(52);
  pill_->setToolTip("Position de l'étage");
  connect(pill_, &QPushButton::clicked, this, &DpeicLogementRow::chooseOverride);
  row->addWidget(pill_);

  auto* remove = survey_widgets::iconButton("delete_outline", "Supprimer le logement", semanticColors().danger, 20);
  remove->setObjectName("supprimerLogement");
  connect(remove, &QToolButton::clicked, this, [this] {
    // The row may be destroyed while the question is open, so the answer checks it before using
    // it.
    QPointer<DpeicLogementRow> self(this);
    confirmAction(
        this, QStringLiteral("Supprimer ce logement ?"), QStringLiteral("Supprimer"),
        [self] {
          if (self && self->page_ &&
              self->page_->write([&] { self->repo_->remove(DpeicRepository::kLogements, self->id_); }))
            Q_EMIT self->listChanged();
        },
        QStringLiteral("Le logement sera placé dans la corbeille des logements."), true);
  });
  row->addWidget(remove);
  // Last, because it needs pill_ to exist.
  refreshPill();
}

// The write captures its own copies of the repository pointer, id and values and not the row, so
// the page can run it again later even when the row is gone. Without a page nothing is written and
// the result is false.
bool DpeicLogementRow::store(const QString& column, const ColumnValues& values) {
  if (!page_) return false;
  return page_->storeEdit(editKey(column), [repo = repo_, id = id_, values] {
    repo->update(DpeicRepository::kLogements, id, values);
  });
}

// Makes a text field tied to a column: the column property is what showStored() uses to find the
// stored value and the waiting edit. A width of 0 or less leaves the field free to stretch.
QLineEdit* DpeicLogementRow::field(const QString& column, const QString& text, int width) {
  auto* edit = new QLineEdit(text);
  // Unique per dwelling so that the keyboard comes back to it after the page is rebuilt.
  edit->setObjectName(column + "_" + id_);
  edit->setProperty("column", column);
  // Narrow enough for the row to fit the narrowest window.
  edit->setMinimumWidth(28);
  // Shows the start of a text longer than the field; the cursor would otherwise sit at its end.
  edit->setCursorPosition(0);
  if (width > 0) edit->setFixedWidth(width);
  return edit;
}

void DpeicLogementRow::setLotEnConflit(bool conflit) {
  lot_->setToolTip(conflit ? QStringLiteral("Un autre logement porte ce numéro de lot : le logiciel agréé les confondrait.")
                           : QString());
  // A property never set reads as false, so the first call without a conflict stops here too.
  // Restyling is kept for real changes, as the check may run at each keystroke in a lot.
  if (lot_->property("error").toBool() == conflit) return;
  lot_->setProperty("error", conflit);
  // A style sheet does not look at a changed property again by itself; without this pair the frame
  // would keep its former colour.
  lot_->style()->unpolish(lot_);
  lot_->style()->polish(lot_);
}

// A position outside the three known ones gives "?", as pillColor() gives it grey.
QString DpeicLogementRow::pillLabel(const QString& position) {
  if (position == "rdc") return "RDC";
  if (position == "intermediaire") return "Int.";
  if (position == "dernier") return "Der.";
  return "?";
}

QColor DpeicLogementRow::pillColor(const QString& position) {
  if (position == "rdc") return QColor("#3B82F6");
  if (position == "intermediaire") return QColor("#A855F7");
  if (position == "dernier") return QColor("#F97316");
  return QColor("#94A3B8");
}

void DpeicLogementRow::setImmeuble(const SqlRow& immeuble) {
  immeuble_ = immeuble;
  refreshPill();
}

// Both copies are replaced first, so that the fields and the pill are set from the same reading.
void DpeicLogementRow::showStored(const SqlRow& logement, const SqlRow& immeuble) {
  logement_ = logement;
  immeuble_ = immeuble;
  // A field whose write failed keeps what was typed until it is stored.
  const auto waits = [this](const QString& column) { return page_ && page_->unstored(editKey(column)); };
  // A field is set only if it lacks the focus, has no write waiting and differs from the stored
  // text: setting an equal text would still move its cursor.
  for (QLineEdit* e : {lot_, porte_, etage_, type_}) {
    const QString column = e->property("column").toString();
    const QString stored = logement_.value(column).toString();
    if (!e->hasFocus() && !waits(column) && e->text() != stored) e->setText(stored);  // setText tells no textEdited
  }
  const QVariant surface = logement_.value("surface");
  if (!waits("surface")) surface_->setText(surface.isNull() ? QString() : NumberField::textOf(surface.toDouble()));
  refreshPill();
}

// Works out the position from the two copies and shows it. An automatic "dernier" reads "Der."
// with "auto" below; the same position forced by an override reads "Der." alone.
void DpeicLogementRow::refreshPill() {
  const QString position = repo_->positionEtage(logement_, immeuble_);
  const bool automatique = logement_.value("position_etage_override").toString().isEmpty();
  pill_->setProperty("position", position);
  const QString text = automatique ? pillLabel(position) + "\nauto" : pillLabel(position);
  if (pill_->text() != text) pill_->setText(text);
  const QString look = kPillLooks.contains(position) ? position : QStringLiteral("autre");
  // The text is already up to date here; only a change of look needs the costly restyling.
  if (pill_->property("pillLook").toString() == look) return;
  pill_->setProperty("pillLook", look);
  // The button alone is styled again.
  if (pill_->testAttribute(Qt::WA_WState_Polished)) {
    // A button not yet polished skips this: its first polish will read the new property anyway.
    pill_->style()->unpolish(pill_);
    pill_->style()->polish(pill_);
  }
}

void DpeicLogementRow::chooseOverride() {
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(16, 8, 16, 16);
  col->setSpacing(6);
  col->addWidget(form_fields::text("Position de l'étage", "titleMedium"));
  // The sheet is opened before its cards are made because each card's click is connected to it.
  BottomSheet* sheet = BottomSheet::open(this, content);
  sheet->setObjectName("positionSheet");
  const QString current = logement_.value("position_etage_override").toString();
  for (int i = 0; i < int(std::size(kOverrideChoices)); ++i) {
    const OverrideChoice& choice = kOverrideChoices[i];
    auto* card = new ClickableCard;
    card->setObjectName("positionChoice");
    card->setProperty("value", QString(choice.value));
    auto* texts = new QVBoxLayout(card);
    texts->setContentsMargins(14, 8, 14, 8);
    texts->setSpacing(2);
    QLabel* title = form_fields::text(choice.title, "titleSmall");
    // A null override compares equal to the empty value, so "Auto" gets the tick.
    if (current == choice.value) title->setText("✓ " + title->text());
    texts->addWidget(title);
    if (*choice.subtitle) texts->addWidget(form_fields::text(choice.subtitle, "bodySmall"));
    connect(card, &ClickableCard::clicked, sheet, [sheet, i] { sheet->done(i); });
    col->addWidget(card);
  }
  QPointer<DpeicLogementRow> self(this);
  connect(sheet, &BottomSheet::finished, this, [self](int result) {
    // A negative result, or one past the table, stores nothing. Result 1 stores "rdc"; result 0
    // stores the empty text, which returns the dwelling to the automatic position.
    if (!self || result < 0 || result >= int(std::size(kOverrideChoices))) return;
    const QString value = kOverrideChoices[result].value;
    // logement_ keeps the former override here; the reading that listChanged asks for brings the
    // new one.
    if (self->store("position_etage_override", {{"position_etage_override", value}})) Q_EMIT self->listChanged();
  });
}
