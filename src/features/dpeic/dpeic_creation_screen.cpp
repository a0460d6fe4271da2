/*
 * Lets the user enter a building and the list of its dwellings, with held_ keeping the rows last
 * read so that a refresh redraws from memory. build() reads them, and showStored() makes the
 * widgets when content_ asks for them, then fills them through showImmeuble() and showLogements().
 * Typed edits go to the edit session under keys such as "immeuble/adresse", and the fill step
 * consults those same keys so that input still waiting to be stored is not overwritten. Writes
 * that add, delete, restore or import dwellings end in changed(), which tells the other pages
 * before redrawing. autresLots_ has to be loaded before the building's lot number is made or
 * shown, because both steps dereference it.
 */
#include "features/dpeic/dpeic_creation_screen.h"

#include "data/db/sqlite_db.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/dpeic/dpeic_logements_table.h"
#include "features/dpeic/dpeic_logements_import.h"
#include "features/dpeic/dpeic_logiciel_export.h"
#include "features/dpeic/dpeic_numeros_lot.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_vocabulaire.h"
#include "features/shared/survey_widgets.h"
#include "features/shared/trash_sheet.h"
#include "platform/file_picker.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "platform/error_text.h"
#include "shared/form_fields.h"
#include "shared/impression_button.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/spreadsheet_reader.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "shared/wrap_check_box.h"

namespace {

// One line of the sheet opened by chooseOverride(). The subtitle is dereferenced to see whether it
// has text, so it may be empty but must not be null.
struct OverrideChoice {
  const char* value;
  const char* title;
  const char* subtitle;
};
// The position in this array is also the sheet's result code: tapping "Dernier" closes the sheet
// with 3, and the value written is read back from index 3. Both ends use this one table, so an
// entry can be added or moved without other changes here.
constexpr OverrideChoice kOverrideChoices[] = {
    {"", "Auto", "Détecté via niveau / niveau_min / niveau_max"},
    {"rdc", "RDC", "Forcer \"rez-de-chaussée\""},
    {"intermediaire", "Intermédiaire", ""},
    {"dernier", "Dernier", ""}};

}  // namespace

DpeicCreationScreen::DpeicCreationScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("dpeicCreationScreen");
  addPageAction(new ImpressionButton(missionId));
  QToolButton* trash = addAction("restore_from_trash", "Corbeille des logements");
  trash->setObjectName("corbeille");
  connect(trash, &QToolButton::clicked, this, &DpeicCreationScreen::openTrash);
  rebuild();
}

// Both callbacks capture the repository by shared_ptr, so it lives as long as the sheet can call
// them. If it cannot be obtained, no sheet opens.
void DpeicCreationScreen::openTrash() {
  std::shared_ptr<DpeicRepository> repository;
  if (!read([&] { repository = repo(); })) return;
  TrashSheet* sheet = TrashSheet::open(
      this, QStringLiteral("Corbeille des logements"),
      [repository] {
        QList<TrashItem> items;
        // The title joins the columns that have text and skips blank ones: lot 3, no door number,
        // T2 and floor 1 give "Logement 3 · T2 · 1".
        for (const SqlRow& row : repository->deleted(DpeicRepository::kLogements)) {
          QStringList parts;
          for (const char* column : {"numero_lot", "numero_porte", "typologie", "etage"})
            if (const QString v = row.value(column).toString().trimmed(); !v.isEmpty()) parts << v;
          items.append({row.value("id").toString(),
                        parts.isEmpty() ? QStringLiteral("Logement sans numéro") : "Logement " + parts.join(" · "),
                        row.value("deleted_at").toString()});
        }
        return items;
      },
      [repository](const QString& id) { repository->restore(DpeicRepository::kLogements, id); });
  // A restored dwelling changes the list, its count and possibly the lot conflicts, so the whole
  // refresh runs rather than a single row's.
  connect(sheet, &TrashSheet::restored, this, [this] { changed(); });
}

// Looked up again on each call instead of being kept in a field. The event handlers call it inside
// read(), so a failure to obtain it stops the handler there.
std::shared_ptr<DpeicRepository> DpeicCreationScreen::repo() { return scope_.read(dpeicRepoProvider, missionId_); }

// Hands one building column to the edit session. The "immeuble/" + column key must stay the same
// as the one showImmeuble() passes to waits(), otherwise a refresh would replace text whose write
// is still pending. Returns false when the repository cannot be obtained or the session does not
// report the edit stored; numField() and numeroLotEdited() rely on that result before moving on.
bool DpeicCreationScreen::storeImmeuble(const QString& column, const ColumnValues& values) {
  std::shared_ptr<DpeicRepository> repository;
  if (!read([&] { repository = repo(); })) return false;
  return edits()->storeEdit("immeuble/" + column, [repository, values] { repository->updateImmeuble(values); });
}

// Makes a labelled number field and registers it by column name. That name serves as the database
// column, the edit key and the key in numbers_, so it must match the column exactly.
QWidget* DpeicCreationScreen::numField(const QString& column, const QString& label, const QString& hint,
                                       NumberField::Kind kind) {
  const bool integer = NumberField::bounds(kind).whole;
  auto* edit = new NumberField(kind, column);
  // A level below the ground floor is negative (-1: basement).
  if (column == "niveau_min" || column == "niveau_max") edit->setRange(-10, 200);
  edit->setPlaceholderText(hint);
  connect(edit, &NumberField::valueEdited, this, [this, column, integer](std::optional<double> v) {
    // A cleared field leaves this QVariant invalid, so the column is written without a value
    // rather than as 0, which is a real level (the ground floor). Whole kinds are stored as int:
    // 5.0 becomes 5.
    QVariant value;
    if (v && integer) value = int(*v);
    else if (v) value = *v;
    // After a write that did not go through, held_ has nothing new to follow, so the dwellings are
    // left as shown.
    if (!storeImmeuble(column, {{column, value}})) return;
    // The pills follow the building's lowest and highest levels.
    if (column == "niveau_min" || column == "niveau_max") {
      followOwnWrites();
      showLogements();
    }
  });
  // From here on showImmeuble() refreshes the field by looping over numbers_; wholeNumbers_ tells
  // it which values to print without decimals.
  numbers_.insert(column, edit);
  if (integer) wholeNumbers_.insert(column);
  if (column == "surface_totale") surfaceTotale_ = edit;
  return form_fields::labelled(label, edit);
}

// Makes the chips for one floor-type column. Only "types_planchers_bas" selects the low-floor
// table; another column name gets the high-floor one.
QWidget* DpeicCreationScreen::floorChips(const QString& column, const QString& title) {
  const QList<dpeic::KeyLabel>& table = column == "types_planchers_bas" ? dpeic::planchersBas() : dpeic::planchersHauts();
  ChipOptions options;
  for (const auto& [key, label] : table) options << ChipOption(key, label);
  auto* chips = new FilterChips(options);
  chips->setObjectName(column);
  connect(chips, &FilterChips::toggled, this, [this, column, chips](const QString&, bool) {
    // Each toggle rewrites the column with the full selection as a JSON array of keys, not just
    // the chip that moved. showImmeuble() reads the same format back through jsonList().
    Json keys = Json::array();
    for (const QString& k : chips->selected()) keys.push_back(json::str(k));
    storeImmeuble(column, {{column, json::dump(keys)}});
  });
  floors_.insert(column, chips);
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(survey_widgets::sectionTitle(title));
  col->addWidget(chips);
  return box;
}

QWidget* DpeicCreationScreen::adresseField() {
  auto* edit = new QLineEdit;
  edit->setObjectName("adresse");
  edit->setPlaceholderText("ex: 12 rue des Lilas, 75011 Paris");
  // textEdited fires for the user's typing but not for setText(), so a refresh from showImmeuble()
  // does not come back here as a new write.
  connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { storeImmeuble("adresse", {{"adresse", text}}); });
  adresse_ = edit;
  return form_fields::labelled("Adresse de l'immeuble", edit);
}

// Makes the lot number field with its error line and starts its edit state afresh:
// numeroLotStocke_ is the last number accepted, numeroLotAvant_ the one the current edit began
// with, empty between edits. autresLots_ must already be filled, since the number is checked
// against it at once.
QWidget* DpeicCreationScreen::numeroLotField(const QString& numero) {
  numeroLotStocke_ = numero;
  numeroLotAvant_.reset();
  auto* edit = new QLineEdit(numero);
  edit->setObjectName("numero_lot");
  edit->setMaxLength(DpeicNumerosLot::kLongueurMax);
  numeroLot_ = edit;
  connect(edit, &QLineEdit::textEdited, this, &DpeicCreationScreen::numeroLotEdited);
  // Emitted on Enter and on loss of focus; this is where an entry that is still refused gets
  // undone.
  connect(edit, &QLineEdit::editingFinished, this, &DpeicCreationScreen::numeroLotFinished);
  auto* erreur = new QLabel;
  erreur->setObjectName("numeroLotErreur");
  erreur->setProperty("fieldError", true);
  erreur->setWordWrap(true);
  erreur->hide();
  numeroLotErreur_ = erreur;
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 4);
  col->addWidget(form_fields::labelled("N° de lot de l'immeuble", edit));
  col->addWidget(erreur);
  // A number stored on another device may meet one of this firm's after synchronisation.
  montrerRefusLot(DpeicNumerosLot::refus(numero, *autresLots_));
  QLabel* aide = form_fields::caption(
      "Le logiciel agréé classe les logements sous ce numéro (lot_0001, lot_0002…) : un numéro par immeuble.");
  aide->setWordWrap(true);
  col->addWidget(aide);
  return box;
}

// Runs on each change of the text. An accepted number is stored immediately, a refused one only
// shows its reason, so what is stored can lag behind what the field displays.
void DpeicCreationScreen::numeroLotEdited(const QString& text) {
  // Only the first change of an edit records the starting number; later ones must not, as
  // numeroLotStocke_ may by then be a half-typed number.
  if (!numeroLotAvant_) numeroLotAvant_ = numeroLotStocke_;
  std::optional<QString> why;
  if (!read([&] {
        if (!autresLots_) autresLots_ = dpeicNumerosLot(scope_).autres(missionId_);
        why = DpeicNumerosLot::refus(text, *autresLots_);
      }))
    return;
  // numeroLotStocke_ moves only once the store has succeeded. showImmeuble() compares it with the
  // stored number to recognise a change made elsewhere.
  if (!why && storeImmeuble("numero_lot", {{"numero_lot", text.trimmed()}})) numeroLotStocke_ = text.trimmed();
  montrerRefusLot(why);
}

// Shows the reason under the field, or hides the line when there is none. The visibility of that
// line is also state: numeroLotFinished() reads it to know whether the entry was refused.
void DpeicCreationScreen::montrerRefusLot(const std::optional<QString>& why) {
  if (numeroLotErreur_) {
    numeroLotErreur_->setText(why.value_or(QString()));
    numeroLotErreur_->setVisible(why.has_value());
  }
  // A style sheet rule that depends on a dynamic property is not applied again by itself, hence
  // the unpolish and polish. The comparison avoids that work on keystrokes that leave the error
  // state unchanged.
  if (numeroLot_ && numeroLot_->property("error").toBool() != why.has_value()) {
    numeroLot_->setProperty("error", why.has_value());
    numeroLot_->style()->unpolish(numeroLot_);
    numeroLot_->style()->polish(numeroLot_);
  }
}

// Ends the edit and undoes a refused entry. Say lot 12 is being changed to 15, which another
// building holds: deleting the 2 stores 1 if that is free, then 15 is refused. Falling back on the
// last stored number would leave 1, so the field returns to 12.
void DpeicCreationScreen::numeroLotFinished() {
  // Emptying numeroLotAvant_ right away makes a second editingFinished, such as focus loss after
  // Enter, return without doing anything.
  const std::optional<QString> avant = std::exchange(numeroLotAvant_, std::nullopt);
  // isHidden() reports whether the line itself was hidden, whereas isVisible() would also be false
  // when the page around it is not on screen.
  if (!avant || !numeroLot_ || !numeroLotErreur_ || numeroLotErreur_->isHidden()) return;
  // Back to the number the edit started from, not to a prefix stored while typing.
  SnackBar::showMessage(this, numeroLotErreur_->text() + " Le numéro reste « " + *avant + " ».");
  numeroLot_->setText(*avant);
  // setText() does not emit textEdited, so the handler is called directly to store the old number
  // again and update the error line. That call opens a new edit, which the reset after it closes.
  numeroLotEdited(*avant);
  numeroLotAvant_.reset();
}

// Brings held_ up to date with what this page has just written, without touching the widgets; the
// callers then redraw with showLogements().
void DpeicCreationScreen::followOwnWrites() {
  read(this, [this] { held_.follow(*repo()); });
}

void DpeicCreationScreen::build() {
  held_.read(*repo());
  showStored();
}

// Refreshes in place after writes made elsewhere. It returns false, having read nothing, while the
// dwellings table does not exist or the page's body is something other than content_'s widget,
// because there are then no widgets to update.
bool DpeicCreationScreen::patch(const TableChanges& changes) {
  if (!logementsTable_ || body() != content_.widget()) return false;
  held_.follow(*repo(), changes);
  showStored();
  return true;
}

// The refresh after a change to the list itself (a dwelling added, deleted, restored or imported).
// Edits to single fields use followOwnWrites() instead.
void DpeicCreationScreen::changed() {
  // The page's writes reach the others, and the held rows, before they are read.
  bumpOthers();
  // A failed read says why in the snack; the page stays as it was.
  read([this] {
    held_.follow(*repo());
    showStored();
  });
}

// Draws the page from held_, whether or not its widgets exist yet. The loading of autresLots_ has
// to stay ahead of everything that concerns the lot number.
void DpeicCreationScreen::showStored() {
  auto repository = repo();
  const SqlRow& immeuble = held_.immeuble();
  setTitle(kTitle);
  // Read once for the screen: the other missions' buildings do not change under it.
  if (!autresLots_) autresLots_ = dpeicNumerosLot(scope_).autres(missionId_);
  QString numero = immeuble.value("numero_lot").toString().trimmed();
  // A building without a lot number gets one from assurer(), given the mission's reference and the
  // numbers of the other missions. The result is passed on as a separate argument because the row
  // in `immeuble` was read with a blank one.
  if (numero.isEmpty())
    numero = DpeicNumerosLot::assurer(*repository, dpeicMissionReference(scope_, missionId_), *autresLots_);
  // renew() gives a layout only when the content has to be made. Otherwise the existing widgets
  // stay, with their focus and cursor, and just the two fill steps below run.
  if (QVBoxLayout* col = content_.renew(body(), QMargins(16, 16, 16, 32), 12, this)) {
    makeContent(col, immeuble, numero);
    setBody(content_.widget(), true);
  }
  showImmeuble(immeuble, numero);
  showLogements();
}

// Creates the widgets and their connections. Most values are left to showImmeuble() and
// showLogements(), which showStored() calls straight afterwards.
void DpeicCreationScreen::makeContent(QVBoxLayout* col, const SqlRow& immeuble, const QString& numeroLot) {
  // These registries still refer to the widgets of earlier content, so they are emptied before
  // numField() and floorChips() fill them again.
  numbers_.clear();
  wholeNumbers_.clear();
  floors_.clear();
  QVBoxLayout* building = nullptr;
  col->addWidget(survey_widgets::card("immeubleCard", &building, "Immeuble"));
  building->addWidget(adresseField());
  building->addWidget(numeroLotField(numeroLot));
  building->addWidget(form_fields::row(
      {{numField("annee_construction", "Année construction", "ex: 1965", NumberField::Kind::Year), 0},
       {numField("hauteur_sous_plafond", "Hauteur s/plafond (m)", "2.50", NumberField::Kind::Length), 0}}));
  building->addWidget(form_fields::row(
      {{numField("surface_totale", "Surface totale Sh (m²)", QString(), NumberField::Kind::Surface), 0},
       {numField("nb_niveaux", "Nb niveaux", "ex: 5", NumberField::Kind::Levels), 0}}));
  building->addWidget(
      form_fields::row({{numField("niveau_min", "Niveau le + bas", "0 = RDC, -1 = sous-sol", NumberField::Kind::Count), 0},
                        {numField("niveau_max", "Niveau le + haut", "ex: 5", NumberField::Kind::Count), 0}}));
  QLabel* explication = form_fields::caption(
      "Sert à détecter automatiquement RDC / intermédiaire / dernier niveau dans la liste des logements. "
      "Si l'immeuble est asymétrique, tape sur la pastille « Pos. » du logement pour forcer.");
  explication->setWordWrap(true);
  building->addWidget(explication);
  building->addWidget(floorChips("types_planchers_bas", "Types de plancher bas présents"));
  building->addWidget(floorChips("types_planchers_hauts", "Types de plancher haut présents"));
  homogene_ = new WrapCheckBox("Gestion homogène (propriétaire unique attestant — §17.1.1.2)");
  homogene_->setObjectName("gestion_homogene");
  // Set before toggled is connected: setChecked() emits that signal, and the initial state would
  // otherwise be written back as an edit.
  homogene_->setChecked(DpeicRepository::wholeNumber(immeuble.value("gestion_homogene")).value_or(0) == 1);
  connect(homogene_, &QCheckBox::toggled, this,
          [this](bool on) { storeImmeuble("gestion_homogene", {{"gestion_homogene", on ? 1 : 0}}); });
  building->addWidget(homogene_);

  // Dwellings.
  auto* excel = new QPushButton("Excel");
  excel->setObjectName("excelButton");
  excel->setProperty("variant", "outlined");
  connect(excel, &QPushButton::clicked, this, &DpeicCreationScreen::importExcel);
  auto* ajouter = new QPushButton("Ajouter");
  ajouter->setObjectName("ajouterButton");
  ajouter->setProperty("variant", "filled");
  // Queued, so the dwelling is added from the event loop once the button has finished handling its
  // click.
  connect(ajouter, &QPushButton::clicked, this, &DpeicCreationScreen::ajouterLogement, Qt::QueuedConnection);
  logementsHeader_ = new SectionHeader("Logements (0)", {excel, ajouter});
  logementsHeader_->setObjectName("logementsHeader");
  col->addWidget(logementsHeader_);

  aucunLogement_ = form_fields::text(kAucunLogement, "bodySmall");
  aucunLogement_->setObjectName("aucunLogement");
  col->addWidget(aucunLogement_);
  QVBoxLayout* list = nullptr;
  logementsCard_ = survey_widgets::card("logementsCard", &list);
  col->addWidget(logementsCard_);
  logementsTable_ = new DpeicLogementsTable;
  list->addWidget(logementsTable_);
  DpeicLogementDelegate* cells = logementsTable_->delegate();
  connect(cells, &DpeicLogementDelegate::edited, this, [this](const QString& id, const QString& column, const QString& text) {
    ColumnValues values{{column, text}};
    // The floor is kept both as typed and as a level number, written in the same update so the two
    // stay in step. Text that cannot be read as a level clears niveau_numerique instead of leaving
    // the previous floor's number there.
    if (column == "etage") {
      const auto niveau = parseEtageToNiveau(text);
      values.push_back({"niveau_numerique", niveau ? QVariant(*niveau) : QVariant()});
    }
    logementEdited(id, column, values, text);
  });
  // The number goes to the database, while the text is what the cell shows as long as the write
  // waits.
  connect(cells, &DpeicLogementDelegate::surfaceEdited, this,
          [this](const QString& id, std::optional<double> value, const QString& text) {
            logementEdited(id, "surface", {{"surface", value ? QVariant(*value) : QVariant()}}, text);
          });
  connect(cells, &DpeicLogementDelegate::pillTapped, this, &DpeicCreationScreen::chooseOverride);
  connect(cells, &DpeicLogementDelegate::deleteTapped, this, &DpeicCreationScreen::supprimerLogement);

  auto* suivant = new QPushButton("Suivant : Inventaire extérieur");
  suivant->setObjectName("suivantButton");
  suivant->setProperty("variant", "filled");
  connect(suivant, &QPushButton::clicked, this, &DpeicCreationScreen::suivant);
  col->addSpacing(8);
  col->addWidget(suivant);
  col->addStretch(1);
}

// Puts the building's values into the existing fields. Each field is skipped while it has a write
// waiting, and the address and lot number also while they have the focus, so a refresh does not
// disturb typing.
void DpeicCreationScreen::showImmeuble(const SqlRow& immeuble, const QString& numeroLot) {
  // A field whose write failed keeps what was typed until it is stored.
  const auto waits = [this](const QString& column) { return edits()->waits("immeuble/" + column); };
  const QString adresse = immeuble.value("adresse").toString();
  if (adresse_ && !adresse_->hasFocus() && !waits("adresse") && adresse_->text() != adresse) adresse_->setText(adresse);
  // A number changed elsewhere: shown unless one is being typed here.
  if (numeroLot_ && numeroLot != numeroLotStocke_ && !numeroLot_->hasFocus() && !waits("numero_lot")) {
    numeroLotStocke_ = numeroLot;
    numeroLotAvant_.reset();
    numeroLot_->setText(numeroLot);
    montrerRefusLot(DpeicNumerosLot::refus(numeroLot, *autresLots_));
  }
  for (auto it = numbers_.cbegin(); it != numbers_.cend(); ++it) {
    NumberField* field = it.value();
    if (!field || waits(it.key())) continue;
    const QVariant stored = immeuble.value(it.key());
    QString text;
    // A column without a value empties the field, which keeps "not entered" distinct from 0.
    if (!stored.isNull()) {
      if (wholeNumbers_.contains(it.key()))
        text = QString::number(DpeicRepository::wholeNumber(stored).value_or(stored.toLongLong()));
      else text = text_format::compact(stored.toDouble());
    }
    field->setText(text);  // left alone while typed in
  }
  for (auto it = floors_.cbegin(); it != floors_.cend(); ++it) {
    if (!it.value() || waits(it.key())) continue;
    QStringList selected;
    // Elements of the stored list that are not strings are ignored.
    for (const Json& v : DpeicRepository::jsonList(immeuble.value(it.key())))
      if (v.is_string()) selected << json::qstr(v.get<std::string>());
    if (it.value()->selected() != selected) it.value()->setSelected(selected);
  }
  if (homogene_ && !waits("gestion_homogene")) {
    // Without the blocker, showing a state changed elsewhere would emit toggled and store it again
    // from here.
    const QSignalBlocker quiet(homogene_);
    homogene_->setChecked(DpeicRepository::wholeNumber(immeuble.value("gestion_homogene")).value_or(0) == 1);
  }
}

// Rebuilds all the table's lines from held_, without reading the dwellings again. makeContent()
// must have run, as the header, the empty-list text, the card and the table are used unchecked.
void DpeicCreationScreen::showLogements() {
  const SqlRow& immeuble = held_.immeuble();
  const std::vector<SqlRow> logements = held_.logements();
  const QString title = "Logements (" + QString::number(logements.size()) + ")";
  if (logementsHeader_->title() != title) logementsHeader_->setTitle(title);
  aucunLogement_->setVisible(logements.empty());
  logementsCard_->setVisible(!logements.empty());
  // Worked out over the full list, since giving one dwelling a new lot number can create or end a
  // conflict on another line. This is why a single edit redraws more than its own row.
  const QSet<QString> conflits = DpeicLogicielExport::logementsEnConflit(logements);
  auto repository = repo();
  QList<DpeicLogementLine> lines;
  lines.reserve(qsizetype(logements.size()));
  double sum = 0;
  for (const SqlRow& l : logements) {
    // A dwelling without a surface counts as 0: 45.5, none and 30 give 75.5.
    sum += l.value("surface").toDouble();
    DpeicLogementLine line;
    line.id = l.value("id").toString();
    // A field whose write failed shows what was typed until it is stored.
    const QVariantMap typed = edits()->over("logement/" + line.id, {});
    const auto shown = [&](const QString& column, const QString& stored) {
      return typed.contains(column) ? typed.value(column).toString() : stored;
    };
    line.lot = shown("numero_lot", l.value("numero_lot").toString());
    line.porte = shown("numero_porte", l.value("numero_porte").toString());
    line.etage = shown("etage", l.value("etage").toString());
    line.typologie = shown("typologie", l.value("typologie").toString());
    const QVariant surface = l.value("surface");
    line.surface = shown("surface", surface.isNull() ? QString() : NumberField::textOf(surface.toDouble()));
    // The position is computed from the stored rows, so it changes when the building's levels do
    // even if the dwelling was not edited.
    line.position = repository->positionEtage(l, immeuble);
    // An empty override means the position was detected and not forced by the user.
    line.automatique = l.value("position_etage_override").toString().isEmpty();
    line.lotEnConflit = conflits.contains(line.id);
    lines << line;
  }
  logementsTable_->logements()->setLines(lines);
  // The sum is only a placeholder: it shows while the total surface is empty and is not itself
  // written to surface_totale.
  if (surfaceTotale_) surfaceTotale_->setPlaceholderText("Σ logements = " + text_format::french(sum, 1));
}

// Stores an edit of one dwelling. `values` is what the database receives and `typed` what the cell
// displays meanwhile; they can differ, as a floor edit writes two columns but shows one text.
// `column` must be a name that showLogements() looks up, or the waiting text will not appear.
void DpeicCreationScreen::logementEdited(const QString& id, const QString& column, const ColumnValues& values,
                                         const QString& typed) {
  std::shared_ptr<DpeicRepository> repository;
  if (!read([&] { repository = repo(); })) return;
  // Shown as typed while the write waits.
  edits()->storeColumns("logement/" + id, {{column, typed}}, [repository, id, values](const EditSession::Columns&) {
    repository->update(DpeicRepository::kLogements, id, values);
  });
  // The dwelling written is read alone; its row, the lots shared and the sum follow.
  followOwnWrites();
  showLogements();
}

// Lets the user force a dwelling's position or return it to automatic. An id that is no longer in
// the table opens nothing.
void DpeicCreationScreen::chooseOverride(const QString& id) {
  const int row = logementsTable_ ? logementsTable_->logements()->rowOf(id) : -1;
  if (row < 0) return;
  QString current;
  for (const SqlRow& l : held_.logements())
    if (l.value("id").toString() == id) current = l.value("position_etage_override").toString();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(16, 8, 16, 16);
  col->setSpacing(6);
  col->addWidget(form_fields::text("Position de l'étage", "titleMedium"));
  // Opened before the cards are made because each card's click handler closes this sheet with its
  // own index.
  BottomSheet* sheet = BottomSheet::open(this, content);
  sheet->setObjectName("positionSheet");
  for (int i = 0; i < int(std::size(kOverrideChoices)); ++i) {
    const OverrideChoice& choice = kOverrideChoices[i];
    auto* card = new ClickableCard;
    card->setObjectName("positionChoice");
    card->setProperty("value", QString(choice.value));
    auto* texts = new QVBoxLayout(card);
    texts->setContentsMargins(14, 8, 14, 8);
    texts->setSpacing(2);
    QLabel* title = form_fields::text(choice.title, "titleSmall");
    if (current == choice.value) title->setText("✓ " + title->text());
    texts->addWidget(title);
    if (*choice.subtitle) texts->addWidget(form_fields::text(choice.subtitle, "bodySmall"));
    connect(card, &ClickableCard::clicked, sheet, [sheet, i] { sheet->done(i); });
    col->addWidget(card);
  }
  QPointer<DpeicCreationScreen> self(this);
  // Only results 0 to 3 match a choice; others leave the dwelling unchanged. The chosen value then
  // takes the same path as a typed cell, including the redraw of its pill.
  connect(sheet, &BottomSheet::finished, this, [self, id](int result) {
    if (!self || result < 0 || result >= int(std::size(kOverrideChoices))) return;
    self->logementEdited(id, "position_etage_override",
                         {{"position_etage_override", QString(kOverrideChoices[result].value)}},
                         kOverrideChoices[result].value);
  });
}

// Asks first, then moves the dwelling to the trash, from which openTrash() can restore it. The
// page may be gone by the time of the answer or the end of the write, so `self` is tested at both
// points, and the write holds the repository rather than the page.
void DpeicCreationScreen::supprimerLogement(const QString& id) {
  QPointer<DpeicCreationScreen> self(this);
  confirmAction(
      this, QStringLiteral("Supprimer ce logement ?"), QStringLiteral("Supprimer"),
      [self, id] {
        std::shared_ptr<DpeicRepository> repository;
        if (!self || !self->read([&] { repository = self->repo(); })) return;
        self->write("remove/" + id, [repository, id] { repository->remove(DpeicRepository::kLogements, id); }, [self] {
          if (self) self->changed();
        });
      },
      QStringLiteral("Le logement sera placé dans la corbeille des logements."), true);
}

// Appends a dwelling with the next free lot number. The count n is stored as its order, and the
// number search starts at n + 1.
void DpeicCreationScreen::ajouterLogement() {
  std::shared_ptr<DpeicRepository> repository;
  int n = 0;
  int numero = 0;
  if (!read([&] {
        repository = repo();
        // The held dwellings, brought up to this page's writes: only the new one is read after.
        held_.follow(*repository);
        const std::vector<SqlRow> logements = held_.logements();
        n = int(logements.size());
        // The next number, or the first one after it that no dwelling holds (after a deletion).
        QSet<QString> pris;
        // Numbers are compared in their pad4() form, so different spellings that it makes equal
        // count as the same lot. With lots 1 and 3 left after deleting 2, n is 2, 3 is taken and
        // the new dwelling gets 4.
        for (const SqlRow& l : logements) pris.insert(DpeicLogicielExport::pad4(l.value("numero_lot")));
        numero = n + 1;
        while (pris.contains(DpeicLogicielExport::pad4(QString::number(numero)))) ++numero;
      }))
    return;
  const QPointer<DpeicCreationScreen> self(this);
  write("ajouterLogement", [repository, n, numero] {
    repository->insert(DpeicRepository::kLogements, {{"numero_lot", QString::number(numero)}, {"ordre", n}});
  }, [self] {
    if (self) self->changed();
  });
}

// Imports dwellings from a spreadsheet chosen by the user. The callback may run after the page has
// closed or without a path, and does nothing in either case.
void DpeicCreationScreen::importExcel() {
  QPointer<DpeicCreationScreen> self(this);
  Platform::filePicker().pickFile(this, "Excel", {"xlsx", "xls"}, [self](std::optional<QString> path) {
    if (!self || !path) return;
    int count = 0;
    // Obtaining the repository, reading the sheet and importing share one handler, so a failure in
    // any of them gives the same kind of message and skips both the refresh and the success count.
    try {
      const auto lignes = DpeicLogementsImport::linesOf(SpreadsheetReader::firstSheet(*path));
      count = DpeicLogementsImport::importInto(*self->repo(), lignes);
    } catch (const std::exception&) {
      SnackBar::showMessage(self, "Import impossible : " + errorText(std::current_exception()));
      return;
    }
    self->changed();
    // Tested again because changed() has run other pages' updates in between.
    if (self) SnackBar::showMessage(self, QString::number(count) + " logement(s) importé(s).");
  });
}

// Needs no saving step of its own, since the fields hand over their edits as they are made.
// Without a router around the page, the button does nothing.
void DpeicCreationScreen::suivant() {
  if (Router* router = Router::of(this)) router->push("/missions/" + missionId_ + "/dpeic/inventaire");
}

// Looks only at table names, so a write to another mission's building or dwellings also counts.
bool DpeicCreationScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"immeubles_dpeic", "logements_dpeic"});
}
