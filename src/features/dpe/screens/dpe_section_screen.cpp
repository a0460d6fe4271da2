/*
 * Lists the stored rows of one section of a DPE, such as walls or heating, and edits one row in a
 * form under the list. The section's definition gives the table, and its key picks the branch of
 * addFields() that lays out the form. What is typed or chosen goes into edit_ and is reported to
 * the edit session, which calls store(): an update when editedId_ is set, an insert otherwise.
 * stored_ mirrors the table and follows changes through wroteHere() and patch(); showRows() then
 * brings the list and the form up to date in place.
 */
#include "features/dpe/screens/dpe_section_screen.h"

#include "data/db/sqlite_db.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

#include "shared/provider_scope.h"
#include "features/dpe/dpe_defaults.h"
#include "features/dpe/dpe_generalites_model.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/screens/dpe_form_widgets.h"
#include "features/shared/survey_widgets.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "features/shared/trash_sheet.h"
#include "shared/elided_label.h"
#include "shared/form_fields.h"
#include "shared/info_banner.h"
#include "shared/navigation/router.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/text_label.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"

namespace {

// In these tables the first text is the value stored in the row and the second the label shown.
// Changing a first text leaves rows already stored with a value that matches no option.
const ChipOptions kPositionIsolation{
    {"interieure", "Intérieure / doublage"}, {"exterieure", "Extérieure"}, {"repartie", "Répartie"}, {"inconnue", "Inconnue"}};
// A published low floor may be insulated on top or underneath.
const ChipOptions kPositionIsolationPlancher{{"interieure", "Intérieure / doublage"}, {"exterieure", "Extérieure"},
                                             {"repartie", "Répartie"},               {"inconnue", "Inconnue"},
                                             {"dessus", "Sur le plancher"},          {"dessous", "Sous le plancher"}};
// The value "collectif" is also tested in addFields(), where it brings in the fields on the share
// of the building's installation.
const ChipOptions kInstallation{{"individuel", "Individuel"}, {"collectif", "Collectif"}};
// How a collective installation is described and shared, as published DPEs say it.
const ChipOptions kInstallationCollective{{"", "Collective"},
                                          {"3", "Collective multi-bâtiment (modélisée comme un réseau de chaleur)"},
                                          {"4", "Hybride collective-individuelle (base collective et appoint individuel)"}};
// An empty first value stands for a choice not made: the fields built with optional() write null
// for it.
const ChipOptions kConfigurationEcs{{"", "Selon le nombre d'installations"},
                                    {"1", "Un seul système sans solaire"},
                                    {"2", "Un seul système avec solaire"},
                                    {"3", "Deux systèmes dans le logement"}};
// Where hot water is made against the rooms it feeds (its distribution losses).
const ChipOptions kDistributionConfigEcs{
    {"", "Selon l'installation"},
    {"1", "Individuelle : production dans le volume habitable, pièces alimentées contiguës"},
    {"2", "Individuelle : production dans le volume habitable, pièces alimentées non contiguës"},
    {"3", "Individuelle : production hors du volume habitable"},
    {"4", "Collective, réseau non isolé : pièces alimentées contiguës"},
    {"5", "Collective, réseau non isolé : pièces alimentées non contiguës"},
    {"6", "Collective, réseau isolé bouclé : pièces alimentées contiguës"},
    {"7", "Collective, réseau isolé bouclé : pièces alimentées non contiguës"},
    {"8", "Collective, réseau isolé avec traçage ou sans traçage ni bouclage"}};
// A value other than the empty one also brings in the solar coverage factor in the hot water form.
const ChipOptions kInstallationSolaire{{"", "Aucune"},
                                       {"1", "Chauffage solaire (seul ou combiné)"},
                                       {"2", "ECS solaire seule de plus de 5 ans"},
                                       {"3", "ECS solaire seule de moins de 5 ans"},
                                       {"4", "Chauffage et ECS solaires"}};
// How the generators of one heating installation share its heating.
const ChipOptions kConfigurationChauffage{
    {"1", "Installation simple"},
    {"2", "Avec chauffage solaire"},
    {"3", "Avec insert ou poêle bois en appoint"},
    {"4", "Insert ou poêle bois avec chauffage électrique dans la salle de bain"},
    {"5", "Appoint insert ou poêle bois et chauffage électrique dans la salle de bain"},
    {"6", "Chaudière ou PAC en relève d'une chaudière bois"},
    {"7", "Chauffage solaire et insert ou poêle bois en appoint"},
    {"8", "Chaudière en relève de PAC"},
    {"9", "Chaudière en relève de PAC avec insert ou poêle bois en appoint"},
    {"10", "Chauffage collectif avec base et appoint"},
    {"11", "Convecteurs bi-jonction"}};
const ChipOptions kComposant{{"", "Générateur et son émetteur"},
                             {"generateur", "Générateur seul (émetteurs sur d'autres lignes)"},
                             {"emetteur", "Émetteur seul (générateur sur une autre ligne)"}};
const ChipOptions kLienEmetteur{{"1", "Génération principale"},
                                {"2", "Génération d'appoint"},
                                {"3", "Appoint électrique de la salle de bain"}};
const ChipOptions kMethodeCalculConso{
    {"", "Calcul simple"},
    {"2", "Rapportée au logement : générateur à combustion ou ECS collective virtuels"},
    {"3", "Rapportée au logement : générateurs simples (réseau, effet joule, PAC, CET)"},
    {"4", "Échantillonnage des installations individuelles"},
    {"5", "Immeuble mixte rapporté aux logements : combustion ou ECS virtuels"},
    {"6", "Immeuble mixte rapporté aux logements : générateurs simples"}};
// The keys the observatory import writes; earlier rows and audit scenarios say "argon".
const ChipOptions kRemplissage{{"air", "Air"}, {"argon_krypton", "Argon-Krypton"}};
const ChipOptions kTemperatureDistribution{{"", "Selon le générateur"},
                                           {"sans_reseau", "Pas de réseau"},
                                           {"basse", "Basse"},
                                           {"moyenne", "Moyenne"},
                                           {"haute", "Haute"}};
const ChipOptions kIntermittence{{"", "Selon la régulation"},
                                 {"absent", "Absent"},
                                 {"central_sans_minimum", "Central sans minimum de température"},
                                 {"central_avec_minimum", "Central avec minimum de température"},
                                 {"piece_avec_minimum", "Par pièce avec minimum de température"},
                                 {"piece_detection_presence", "Par pièce, minimum de température et détection de présence"},
                                 {"central_collectif", "Central collectif"},
                                 {"central_collectif_detection", "Central collectif avec détection de présence"}};
const ChipOptions kPeriodeEmetteur{{"", "Selon l'année de construction"},
                                   {"avant_1981", "Avant 1981"},
                                   {"1981_2000", "1981 à 2000"},
                                   {"apres_2000", "Après 2000"}};
const ChipOptions kPeriodeFroid{{"", "Selon l'année d'installation"},
                                {"avant_2008", "Avant 2008"},
                                {"2008_2014", "2008 à 2014"},
                                {"apres_2014", "2015 ou après"}};
const ChipOptions kStockageEcs{{"", "Selon le type"},
                               {"instantane", "Sans stockage (instantané)"},
                               {"independant", "Ballon séparé du générateur"},
                               {"integre", "Ballon intégré au générateur"}};
const ChipOptions kDistributionEcs{{"bouclee", "Bouclée"}, {"non_bouclee", "Non bouclée"}, {"pas_reseau", "Pas de réseau"}};
// The value tells which two parts meet; the insulation position of the walls is a separate column,
// with its own options below.
const ChipOptions kJonctions{{"plancher_bas", "Plancher bas"},
                             {"plancher_intermediaire", "Plancher intermédiaire"},
                             {"plancher_haut", "Mur / plafond-toiture"},
                             {"refend", "Refend"},
                             {"menuiserie", "Menuiserie (baie/porte)"},
                             {"angle", "Angles"}};
const ChipOptions kIsolationPonts{{"ITE", "ITE"}, {"ITI", "ITI"}, {"sans_isolation", "Sans isolation"}, {"repartie", "Répartie"}};
const ChipOptions kProductions{{"photovoltaique", "Photovoltaïque"}, {"eolienne", "Éolienne"}, {"cogeneration", "Cogénération"}};
// A wall may have several of these, kept as a JSON array in text form; see orientationsOf().
const ChipOptions kOrientations{{"nord", "N"}, {"sud", "S"}, {"est", "E"}, {"ouest", "O"}};
// How the dwelling's side and the unheated space are insulated, as the observatory import writes it.
const ChipOptions kIsolationLnc{{"lc_non_isole_lnc_non_isole", "Paroi non isolée, local non isolé"},
                                {"lc_non_isole_lnc_isole", "Paroi non isolée, local isolé"},
                                {"lc_isole_lnc_non_isole", "Paroi isolée, local non isolé"},
                                {"lc_isole_lnc_isole", "Paroi isolée, local isolé"},
                                {"local_chauffe_non_accessible", "Local chauffé non accessible"},
                                {"lc_isole_veranda_nord", "Paroi isolée, véranda au nord"},
                                {"lc_isole_veranda_sud", "Paroi isolée, véranda au sud"},
                                {"lc_isole_veranda_est_ouest", "Paroi isolée, véranda à l'est ou l'ouest"},
                                {"lc_non_isole_veranda_nord", "Paroi non isolée, véranda au nord"},
                                {"lc_non_isole_veranda_sud", "Paroi non isolée, véranda au sud"},
                                {"lc_non_isole_veranda_est_ouest", "Paroi non isolée, véranda à l'est ou l'ouest"}};

// The column holds text that is itself a JSON array, for example ["nord","est"]. A blank text
// counts as an empty array, content that is not an array gives an empty list, and entries that are
// not strings are skipped.
QStringList orientationsOf(const Json& row) {
  QString text = json::getString(row, "orientations");
  if (text.trimmed().isEmpty()) text = "[]";
  const Json list = json::tryParse(text);
  QStringList out;
  if (list.is_array())
    for (const Json& v : list)
      if (v.is_string()) out << json::qstr(v.get<std::string>());
  return out;
}

// The label shown for a heating row.
QString chauffageName(const Json& row, const Json& catalogues) {
  // The name typed by the user wins; a row without one is called by the label of its generator
  // type.
  const QString nom = json::getString(row, "nom");
  if (!nom.isEmpty()) return nom;
  return dpeLabel(catalogues, "chauffageTypes", "GENERATEUR_LABELS", json::getString(row, "type_generateur"));
}

}  // namespace

// The session is given store() as its way to write: save(), leave(), editRow() and the destructor
// go through the session and do not call store() themselves.
DpeSectionScreen::DpeSectionScreen(ProviderScope& scope, const QString& missionId, const QString& section,
                                   QWidget* parent)
    : DossierPage(scope, missionId, parent),
      def_(dpeSectionDef(section)),
      session_(new EditSession(this, [this] { store(); })) {
  setObjectName("dpeSectionScreen");
  // The one row of a single-record section is not an element of a list: it is stored on leaving.
  session_->begin(!def_.singleRecord);
  // Set before rebuild(), because readDiag() looks at untouched_ to decide whether the form takes
  // its defaults afresh.
  formTouched(false);
  setBackHandler([this] { leave(); });
  // A single-record section has no list to delete from, so it gets no bin.
  if (!def_.singleRecord) {
    QToolButton* trash = addAction("restore_from_trash", "Corbeille");
    trash->setObjectName("corbeille");
    connect(trash, &QToolButton::clicked, this, &DpeSectionScreen::openTrash);
  }
  rebuild();
}

// The two functions given to the sheet hold the repository, the table name and the catalogues
// themselves, so listing and restoring do not depend on members of the page.
void DpeSectionScreen::openTrash() {
  auto repo = scope_.read(dpeRepoProvider, missionId_);
  const QString table = def_.table;
  const QString key = def_.key;
  std::shared_ptr<const Json> catalogues = scope_.read(dpeLabelsProvider);
  TrashSheet* sheet = TrashSheet::open(
      this, "Corbeille — " + def_.title,
      [repo, table, key, catalogues] {
        QList<TrashItem> items;
        for (const Json& row : repo->deleted(table)) {
          // A deleted row is titled as in the list: by its name, or by its summary when it has
          // none.
          const QString nom = json::getString(row, "nom");
          items.append({json::getString(row, "id"), nom.isEmpty() ? dpeRowSummary(key, row, *catalogues) : nom,
                        json::getString(row, "deleted_at")});
        }
        return items;
      },
      [self = QPointer<DpeSectionScreen>(this), repo, table](const QString& id) {
        // Announced before the restore, so that the page takes the rows that come back as its own
        // write. The restore itself goes ahead even when the page is gone.
        if (self) self->beginOwnWrites();
        repo->restore(table, id);
      });
  connect(sheet, &TrashSheet::restored, this, &DpeSectionScreen::showOwnWrites);
}

// Flushing has to happen in this body: store() uses edit_, def_ and editedId_, which are still
// alive here and are destroyed as soon as the body ends.
DpeSectionScreen::~DpeSectionScreen() {
  // Nobody can be asked any more: the edits of a stored row are kept; a new element
  // is only made by "Ajouter".
  session_->flush();
}

bool DpeSectionScreen::holdsNewElement() const { return session_->holdsNewElement(); }

bool DpeSectionScreen::holdsEdits() const { return session_->isDirty(); }

// Closing is left to the session's callback, because the session may have to settle unsaved input
// first; closing directly would lose it.
void DpeSectionScreen::leave() {
  session_->leave([this] { close(); });
}

// untouched_ means a form for a new row in which nothing was typed or chosen. Opening a stored row
// therefore counts as touched too, which keeps readDiag() from emptying that row's values.
void DpeSectionScreen::formTouched(bool touched) {
  untouched_ = !touched;
  // A list under an untouched form for a new row is what the page opens on: gone back from,
  // it is kept and shown again instead of being made anew.
  Router::keepWhenClosed(this, untouched_ && !def_.singleRecord);
}

// Callers show the form afterwards, since edit_ may have just been emptied. For an untouched wall
// form this is how a ceiling height changed from 2.5 to 2.7 in the general data reaches the height
// field: the old prefill is dropped and dimensions() writes the new one.
void DpeSectionScreen::readDiag(DpeRepository& repo) {
  diag_ = repo.diag();
  // An untouched form for a new row takes its defaults from the general data as they are now
  // (the form is shown after).
  if (untouched_) edit_ = Json::object();
}

void DpeSectionScreen::showArea() {
  if (!area_.line) return;
  const std::optional<double> area = dpeDimensionArea(edit_, area_.first, area_.second, area_.factor);
  area_.line->setVisible(area.has_value());
  if (area) area_.line->findChild<QLabel*>("areaLine")->setText("= " + text_format::decimalComma(text_format::fixed(*area, 2)) + " m²");
}

// Refreshes the share text and its confirmation button while a power or a share is being typed,
// without showing the whole form again. The button is searched beside the label because it exists
// only when the field was made awaiting confirmation.
void DpeSectionScreen::showPowerShare() {
  if (!powerShare_) return;
  powerShare_->setText(dpePowerShareText(edit_).value_or(QString()));
  if (auto* confirm = powerShare_->parentWidget()->findChild<QPushButton*>("confirmerPuissance"))
    confirm->setVisible(dpePowerAwaitsConfirmation(edit_));
}

// Uses nothing of the row but its id; the values come from the database once the present form has
// been left. Whether the form was dirty is noted before leaving, as the session no longer knows it
// afterwards.
void DpeSectionScreen::editRow(const Json& row) {
  const QString id = json::getString(row, "id");
  const bool wasDirty = session_->isDirty();
  session_->leave([this, id, wasDirty] {
    // The row as stored now, with what leaving the form has just stored.
    if (wasDirty) bumpOthers();
    // The row may have been deleted since its card was shown; the form then stays as it is.
    const std::optional<Json> stored = storedNow(id);
    if (!stored) return;
    leaveFields();
    editedId_ = id;
    formTouched(true);
    // Replaces the values before the session begins again, so that the session starts clean on the
    // row just read.
    edit_ = *stored;
    session_->begin(false);
    // If leaving stored an edit, the list has to show it as well; otherwise showing the form is
    // enough.
    if (wasDirty) showOwnWrites();
    else showForm();
  });
}

// Turns the form back into one for a new row, but does not show it: callers follow with showForm()
// or showOwnWrites(). Values not stored are dropped here without a question.
void DpeSectionScreen::clearForm() {
  leaveFields();
  editedId_.reset();
  edit_ = Json::object();
  session_->begin(!def_.singleRecord);
  formTouched(false);
}

// name() and textValue() leave a field alone while it has the focus, so without this the field
// typed in would keep the text of the previous element. It runs before edit_ is replaced, so
// whatever the field reports on losing the focus goes to the element being left.
void DpeSectionScreen::leaveFields() {
  // The form shows another element: the field typed in shows it too.
  QWidget* focused = QApplication::focusWidget();
  // Limited to the page's content: the focus of a widget elsewhere in the window is not taken
  // away.
  if (focused && content_.widget() && content_.widget()->isAncestorOf(focused)) focused->clearFocus();
}

// The common way for the fields to change the row. refresh is true for choices, which can add or
// remove other fields, and false for typed text and numbers, where showing the form again on each
// key is not wanted.
void DpeSectionScreen::set(const char* column, Json value, bool refresh) {
  edit_[column] = std::move(value);
  session_->changed();
  formTouched(true);
  if (refresh) showForm();
}

// Run by the session, not directly. It writes the whole of edit_ and throws on to the session
// whatever the repository throws.
void DpeSectionScreen::store() {
  beginOwnWrites();
  auto repo = scope_.read(dpeRepoProvider, missionId_);
  // Hot water rows are completed from the catalogue before the write, so the values added are
  // stored in the same update or insert.
  if (def_.key == "ecs") {
    const Json& catalogues = *scope_.read(dpeLabelsProvider);
    dpeCompleteEcs(edit_, catalogues.value("ecsTypes", Json::object()));
  }
  // The insert's id is kept, so a later store of the same form updates that row instead of adding
  // a second one. This matters for a single-record section, whose form is not cleared by save().
  if (editedId_) repo->update(def_.table, *editedId_, edit_);
  else editedId_ = repo->insert(def_.table, edit_);
}

// When the session refuses, the form keeps its values and no message is shown. After a success a
// list section goes back to a new row, while a single record stays open in the form.
void DpeSectionScreen::save() {
  if (!session_->submit()) return;
  if (!def_.singleRecord) clearForm();
  showOwnWrites();
  SnackBar::showMessage(this, "Enregistré ✔", 4000);
}

void DpeSectionScreen::askRemove(const QString& id, const QString& title) {
  // The answer comes later, and the page may have been closed in the meantime; the guarded pointer
  // makes a late answer do nothing.
  QPointer<DpeSectionScreen> self(this);
  confirmAction(
      this, QStringLiteral("Supprimer cet élément ?"), QStringLiteral("Supprimer"),
      [self, id] {
        if (self) self->remove(id);
      },
      title, true);
}

// The repository is fetched first, and a failure there ends the removal. The write itself gets
// copies of the repository pointer, the table and the id, and reaches the page again only through
// the guarded pointer.
void DpeSectionScreen::remove(const QString& id) {
  std::shared_ptr<DpeRepository> repo;
  if (!read([&] { repo = scope_.read(dpeRepoProvider, missionId_); })) return;
  const QPointer<DpeSectionScreen> self(this);
  write("remove/" + id, [repo, table = def_.table, id] { repo->remove(table, id); }, [self, id] {
    if (!self) return;
    // The form may be editing the row just removed; left open, its next save would update a row
    // that is no longer there.
    if (self->editedId_ == id) self->clearForm();
    self->showOwnWrites();
  });
}

void DpeSectionScreen::build() { showStored(); }

namespace {

// The list keeps the order the rows were made in: an edit never moves a card.
void inCreationOrder(std::vector<std::pair<qint64, Json>>& rows) {
  // The first member is the rowid: rows read as 7, 3, 5 are listed as 3, 5, 7.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

// The complete way to show the page: it reads all rows and the general data again. The general
// data comes before showRows(), whose form takes defaults and banner from it.
void DpeSectionScreen::showStored() {
  auto repo = scope_.read(dpeRepoProvider, missionId_);
  stored_ = repo->rowsWithRowids(def_.table);
  inCreationOrder(stored_);
  readDiag(*repo);
  showRows();
}

// Returns the row as the database has it now rather than the copy in stored_, which may be behind.
// Gives nothing when no row of the table has this id any more.
std::optional<Json> DpeSectionScreen::storedNow(const QString& id) {
  auto repo = scope_.read(dpeRepoProvider, missionId_);
  const auto held = std::find_if(stored_.begin(), stored_.end(),
                                 [&](const auto& row) { return json::getString(row.second, "id") == id; });
  // Read by its rowid when the page holds it: the other rows are not read for it.
  if (held != stored_.end()) {
    const QList<qint64> rowid{held->first};
    const auto rows = repo->rowsWithRowids(def_.table, &rowid);
    // The id is compared as well as the rowid: if the rowid read does not lead to the row sought,
    // the whole table is searched below.
    if (!rows.empty() && json::getString(rows.front().second, "id") == id) return rows.front().second;
  }
  for (const Json& r : repo->list(def_.table))
    if (json::getString(r, "id") == id) return r;
  return std::nullopt;
}

// Brings the mirrors up to date after a write of this page and shows nothing; showOwnWrites() does
// that. Unlike readDiag(), it replaces diag_ without touching edit_.
void DpeSectionScreen::wroteHere(const TableChanges& changes) {
  // Without its content the page reads everything when it shows it again.
  if (!content_.widget()) return;
  auto repo = scope_.read(dpeRepoProvider, missionId_);
  // When the changes cannot be followed row by row, the whole table is read again. The order is
  // restored in both cases, as rows may have been added.
  if (!repo->followRows(def_.table, changes, stored_)) stored_ = repo->rowsWithRowids(def_.table);
  inCreationOrder(stored_);
  if (changes.touches(QStringLiteral("diag_dpe"))) diag_ = repo->diag();
}

// Relies on stored_ being current already and shows it without another read of the rows. Without
// content there is nothing to update in place, so the page is read and made whole.
void DpeSectionScreen::showOwnWrites() {
  bumpOthers();
  if (content_.widget()) showRows();
  else showStored();
}

// Returns false, having shown nothing, when there is no content or the changes cannot be followed.
// The general data is read before showRows(), since an untouched form then starts again from its
// new defaults.
bool DpeSectionScreen::patch(const TableChanges& changes) {
  auto repo = scope_.read(dpeRepoProvider, missionId_);
  if (!content_.widget() || !repo->followRows(def_.table, changes, stored_)) return false;
  inCreationOrder(stored_);
  if (changes.touches(QStringLiteral("diag_dpe"))) readDiag(*repo);
  showRows();
  return true;
}

// Brings the list and the form in line with stored_, diag_ and edit_. Widgets are made when
// renew() returns a column; on later calls it returns none, and the existing ones are updated.
void DpeSectionScreen::showRows() {
  setTitle(def_.title);
  // A single-record section opens its stored row straight in the form. This is skipped once
  // editedId_ is set, and while the form holds unsaved input, so that a row written elsewhere does
  // not replace what is being typed.
  if (def_.singleRecord && !editedId_ && !stored_.empty() && !session_->isDirty()) {
    editedId_ = json::getString(stored_.front().second, "id");
    edit_ = stored_.front().second;
    session_->begin(false);
    // Marks the form as touched so that a later readDiag() does not empty the row just loaded.
    formTouched(true);
  }

  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) {
    listBox_ = new QWidget;
    listBox_->setObjectName("rowList");
    QVBoxLayout* list = form_fields::column(listBox_, 12);
    listHeader_ = new SectionHeader({});
    list->addWidget(listHeader_);
    // Keyed by row id, so a card stays in place when its row changes and the others are left
    // alone.
    rows_ = KeyedWidgets::inColumn(list, "rowCards", 12);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    list->addWidget(divider);
    col->addWidget(listBox_);

    auto* head = new QHBoxLayout;
    // A label for each of the two headers, shown in turn: their emoji take a font of their
    // own, and shaping such a text again at each switch cost some 0.9 M instructions.
    const auto header = [head](const QString& name, const QString& text) {
      auto* label = new TextLabel(text);
      label->setObjectName(name);
      survey_widgets::textLook(label, 16, 700);
      head->addWidget(label, 1);
      return label;
    };
    formHeader_ = header("formHeader", dpeNewFormHeader(def_.title));
    editHeader_ = header("formHeaderEdit", QStringLiteral("✏️ Modifier"));
    cancel_ = new QPushButton("Annuler");
    cancel_->setObjectName("annulerEdition");
    cancel_->setProperty("variant", "text");
    // Goes back to a new row without saving. The list is not affected, so showing the form is
    // enough.
    connect(cancel_, &QPushButton::clicked, this, [this] {
      clearForm();
      showForm();
    });
    head->addWidget(cancel_);
    col->addLayout(head);

    fields_ = KeyedWidgets::inColumn(col, "dpeFields", 12);

    button_ = new QPushButton;
    button_->setObjectName("enregistrer");
    button_->setProperty("variant", "filled");
    connect(button_, &QPushButton::clicked, this, &DpeSectionScreen::save);
    col->addWidget(button_);
    col->addStretch(1);
  }

  // The header, the cards and the divider are hidden together when there is nothing to list.
  const bool listed = !def_.singleRecord && !stored_.empty();
  listBox_->setVisible(listed);
  // Takes the first word of the title: "Ponts thermiques" with 3 rows gives "Ponts saisis (3)".
  listHeader_->setTitle(QString("%1 saisis (%2)").arg(def_.title.section(' ', 0, 0)).arg(stored_.size()));
  if (listed) {
    const Json& catalogues = *scope_.read(dpeLabelsProvider);
    for (const auto& stored : stored_) {
      const Json& row = stored.second;
      const QString id = json::getString(row, "id");
      // This function runs only when a card has to be made. Forgetting what was shown for the id
      // makes the comparison below fail, so the new, still empty card gets its texts.
      QWidget* card = rows_->place(id, {}, [&] {
        shownRows_.erase(id);
        return rowCard(id);
      });
      // A row written shows its new texts in its card.
      if (const auto shown = shownRows_.find(id); shown != shownRows_.end() && shown->second == row) continue;
      shownRows_[id] = row;
      // Used twice: as the second line, and as the title too when the row has no name.
      const QString summary = dpeRowSummary(def_.key, row, catalogues);
      const QString nom = json::getString(row, "nom");
      card->findChild<QLabel*>("rowTitle")->setText(nom.isEmpty() ? summary : nom);
      card->findChild<ElidedLabel*>("rowSummary")->setText(summary);
    }
  }
  // Called after the last place(), and also when nothing was listed, so that cards of rows that
  // are gone do not remain.
  rows_->finish();
  showForm();
  // A new content is shown once whole, its rows and fields in.
  if (col) setBody(content_.widget(), true);
}

// Makes the card with empty texts; showRows() finds the labels by their object names and fills
// them. The handlers capture the id and not the row, whose values can change while the card lives
// on.
QWidget* DpeSectionScreen::rowCard(const QString& id) {
  auto* card = new ClickableCard;
  card->setObjectName("rowCard");
  card->setProperty("card", true);
  card->setProperty("rowId", id);
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(14, 8, 6, 8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new TextLabel;
  title->setObjectName("rowTitle");
  survey_widgets::textLook(title, 0, 700);
  texts->addWidget(title);
  auto* sub = new ElidedLabel(QString());
  sub->setObjectName("rowSummary");
  sub->setProperty("muted", true);
  texts->addWidget(sub);
  line->addLayout(texts, 1);
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", appTheme().semantic.danger, 20);
  del->setObjectName("deleteRow");
  // The title is read at the moment of the click, so the question names the row as it is shown
  // then. The label belongs to the same card as the button and lives as long.
  connect(del, &QToolButton::clicked, this, [this, id, title] { askRemove(id, title->text()); });
  line->addWidget(del);
  connect(card, &ClickableCard::clicked, this, [this, id] { editRow(Json{{"id", json::str(id)}}); });
  return card;
}

// Shows edit_ in the form in one round: place() for each field that applies now, then finish().
// Does nothing until showRows() has made the content.
void DpeSectionScreen::showForm() {
  if (!fields_) return;
  formHeader_->setVisible(!editedId_);
  editHeader_->setVisible(editedId_.has_value());
  cancel_->setVisible(editedId_ && !def_.singleRecord);
  // Placed before the fields so that it comes first. Its text serves as its signature: another
  // text makes another banner.
  if (const std::optional<QString> banner = dpeDefaultBanner(def_.key, diag_, edit_))
    fields_->place("defaultBanner", *banner, [&] {
      auto* b = new InfoBanner(*banner, BannerKind::info);
      b->setObjectName("defaultBanner");
      return b;
    });
  // Both refer to widgets of fields that may not be placed this time; addFields() sets them again
  // when the section has them.
  area_ = {};
  powerShare_ = nullptr;
  addFields(*scope_.read(dpeLabelsProvider), diag_);
  fields_->finish();
  button_->setText(editedId_ ? "Mettre à jour" : "Ajouter");
}

namespace {

// The text of a set of options, for telling when a field must be made again.
QString optionsText(const ChipOptions& options) {
  // The separators keep different sets apart: without them the option "ab" labelled "c" and the
  // option "a" labelled "bc" would both read "abc".
  QString text;
  for (const ChipOption& o : options) text += o.value + '\x1e' + o.label + '\x1e';
  return text;
}

// The number field of column in a field's widget.
NumberField* numberIn(QWidget* box, const QString& column) {
  // Matches on the object name of the inner line edit, which is the column's name. Returns null
  // when the column has no number field there, so callers test the result.
  for (NumberField* f : box->findChildren<NumberField*>())
    if (f->lineEdit()->objectName() == column) return f;
  return nullptr;
}

}  // namespace

// Places the fields of the section in the order they are to appear and sets their values from
// edit_. Handlers outlive this call, so they capture by value; the column pointers they keep are
// string literals. The caller must end the round with fields_->finish().
void DpeSectionScreen::addFields(const Json& cat, const Json& diag) {
  const QString key = def_.key;
  // A field's widget, made once for what it offers; its value is shown in place after.
  auto put = [&](const QString& name, const QStringList& shown, const std::function<QWidget*()>& make) {
    // The joined texts are the signature that tells whether an existing widget still fits. make
    // runs only for a new one, so a handler keeps what it captured at that time: anything it
    // depends on that can change must be in the signature or be read again inside the handler.
    return fields_->place(name, shown.join('\x1f'), make);
  };
  auto chipsField = [&](const QString& name, const QString& label, const ChipOptions& options, const QString& selected,
                        std::function<void(const QString&)> onChosen) {
    // A stored value that matches no option becomes part of the signature, so the field is made
    // again for it, with the value passed to chips().
    const bool known = std::any_of(options.begin(), options.end(), [&](const ChipOption& o) { return o.value == selected; });
    QWidget* box = put(name, {label, optionsText(options), known ? QString() : selected},
                       [&] { return dpe_widgets::chips(name, label, options, selected, onChosen); });
    if (auto* wrap = box->findChild<ChoiceChips*>(name)) wrap->setSelected(selected);
    return box;
  };
  auto chips = [&](const QString& label, const char* column, const ChipOptions& options) {
    // Stores the chosen value as it is, even an empty one; optional() below is the variant that
    // turns an empty choice into null.
    return chipsField(QString("chips_") + column, label, options, dpeValueText(edit_, column),
                      [this, column](const QString& v) { set(column, json::str(v), true); });
  };
  auto catalogue = [&](const QString& label, const char* column, const char* c, const char* m) {
    chips(label, column, dpe_widgets::catalogueOptions(cat, c, m));
  };
  auto numberMaker = [this](const QString& label, const char* column, const QString& unit, NumberField::Kind kind,
                            std::optional<std::pair<double, double>> range) {
    // Whole kinds are stored as integers: 1998 is written as 1998 and not 1998.0. An emptied field
    // writes null.
    const bool whole = NumberField::bounds(kind).whole;
    NumberField* f = dpe_widgets::numberField(column, label, dpeValueText(edit_, column), kind,
                                              [this, column, whole](std::optional<double> v) {
                                                // A power typed under the field that says which one it is is that one.
                                                if (std::string_view(column) == "puissance_kw" && edit_.contains("puissance_a_confirmer"))
                                                  edit_["puissance_a_confirmer"] = Json();
                                                // Copied before set() changes the row: whether the
                                                // surface follows the dimensions is judged from the
                                                // values before and after the key typed.
                                                const Json before = edit_;
                                                set(column, v ? (whole ? Json(static_cast<long long>(*v)) : Json(*v)) : Json(), false);
                                                // The names are compared as text; comparing the bare
                                                // pointers would compare addresses. area_ is read
                                                // while typing rather than captured, as it is set
                                                // anew each time the form is shown.
                                                const bool dimension = area_.line && (std::string_view(column) == area_.first ||
                                                                                      std::string_view(column) == area_.second);
                                                if (dimension &&
                                                    dpeAreaFollowsDimensions(before, edit_, area_.first, area_.second, area_.factor))
                                                  if (NumberField* surface = numberIn(this, "surface_m2"))
                                                    surface->setText(dpeValueText(edit_, "surface_m2"));
                                                // Typing does not show the form again, so the two
                                                // lines that depend on the numbers are refreshed by
                                                // hand here.
                                                showArea();
                                                showPowerShare();
                                              },
                                              unit);
    if (range) f->setRange(range->first, range->second);
    return f;
  };
  auto number = [&](const QString& label, const char* column, const QString& unit, NumberField::Kind kind,
                    std::optional<std::pair<double, double>> range = std::nullopt) {
    // The range is not part of the signature: one that varied for the same label, unit and kind
    // would not reach a field already made.
    QWidget* box = put(column, {label, unit, QString::number(int(kind))},
                       [&] { return dpe_widgets::holder(numberMaker(label, column, unit, kind, range)); });
    if (NumberField* f = numberIn(box, column)) f->setText(dpeValueText(edit_, column));
    return box;
  };
  // A factor between 0 and 1 (solar factor, share of sun a mask lets through).
  auto factor = [&](const QString& label, const char* column) {
    number(label, column, {}, NumberField::Kind::Measure, std::pair{0.0, 1.0});
  };
  // A heat pump's SCOP or a thermodynamic water heater's COP: below 1 it is no such figure.
  // The type's usual one shows until one is typed.
  auto rating = [&] {
    // Hot water gets the list of heatings along with its own row; for other sections an empty list
    // is passed. Without a label the figure does not apply, and no field is placed.
    const std::optional<QString> label =
        dpeGenerationRatingLabel(def_.key, edit_,
                                 def_.key == "ecs" ? scope_.read(dpeRepoProvider, missionId_)->list("dpe_chauffages")
                                                   : std::vector<Json>{});
    if (!label) return;
    QWidget* box = number(*label, "rendement_generation", {}, NumberField::Kind::Measure, std::pair{1.0, 10.0});
    const Json usual = cat.contains("ecsTypes") && cat["ecsTypes"].is_object()
                           ? cat["ecsTypes"].value("ECS_RENDEMENT_GENERATION", Json::object())
                                 .value(json::str(json::getString(edit_, "type_ecs")), Json())
                           : Json();
    // The usual figure is a placeholder and not a value: the column stays empty until something is
    // typed.
    if (NumberField* f = numberIn(box, "rendement_generation"))
      f->setPlaceholderText(def_.key == "ecs" && usual.is_number() ? "Usuel : " + json::textForm(usual) + " (non saisi)"
                                                                   : QStringLiteral("Selon l'année d'installation"));
  };
  auto name = [&](const QString& label) {
    QWidget* box = put("nom", {label}, [&] {
      return dpe_widgets::holder(dpe_widgets::textField("nom", label, json::getString(edit_, "nom"),
                                                        [this](const QString& t) { set("nom", json::str(t), false); }));
    });
    auto* f = box->findChild<QLineEdit*>("nom");
    // A field being typed in is not overwritten, which would move its cursor. Signals are blocked
    // during the update because the field's handler calls set() and would mark an unchanged row as
    // edited.
    if (f && !f->hasFocus() && f->text() != json::getString(edit_, "nom")) {
      const QSignalBlocker quiet(f);
      f->setText(json::getString(edit_, "nom"));
    }
  };
  // A short text of the row (an identifier, a date).
  auto textValue = [&](const QString& label, const char* column) {
    QWidget* box = put(column, {label}, [&] {
      return dpe_widgets::holder(dpe_widgets::textField(column, label, json::getString(edit_, column),
                                                        [this, column](const QString& t) {
                                                          // Stored without surrounding spaces, and a blank
                                                          // text as null.
                                                          const QString v = t.trimmed();
                                                          set(column, v.isEmpty() ? Json() : Json(json::str(v)), false);
                                                        }));
    });
    auto* f = box->findChild<QLineEdit*>(column);
    // The focus test matters here because the row holds the trimmed text: after "abc " is typed it
    // holds "abc", and writing that back would take away the space before the next word.
    if (f && !f->hasFocus() && f->text() != json::getString(edit_, column)) {
      const QSignalBlocker quiet(f);
      f->setText(json::getString(edit_, column));
    }
  };
  // A value that may stay unset: the calculation then takes its own default.
  auto optional = [&](const QString& label, const char* column, const ChipOptions& options) {
    // The empty option writes null, so the column reads as not given rather than as an empty text.
    chipsField(QString("chips_") + column, label, options, dpeValueText(edit_, column),
               [this, column](const QString& v) { set(column, v.isEmpty() ? Json() : Json(json::str(v)), true); });
  };
  auto yesNo = [&](const QString& label, const char* column, const QString& unset) {
    // Stored as the integers 1 and 0, with null for the unset option, whose label says what that
    // means for the column.
    const ChipOptions options{{"", unset}, {"1", "Oui"}, {"0", "Non"}};
    chipsField(QString("chips_") + column, label, options, dpeValueText(edit_, column),
               [this, column](const QString& v) { set(column, v.isEmpty() ? Json() : Json(v.toInt()), true); });
  };
  // The exact model a published DPE names, among the codes of the row's kind.
  auto exactCode = [&](const QString& label, const char* column, const char* c, const char* m, const QString& table,
                       const QString& key, const QString& unset) {
    ChipOptions options{{"", unset}};
    const Json labels = cat.contains(c) && cat[c].is_object() ? cat[c].value(m, Json::object()) : Json::object();
    for (const QString& code : dpeCodesOfKey(labels, table, key))
      options << ChipOption(code, dpeLabel(cat, c, m, code));
    // With no code known for this kind, the unset option would stand alone, and the field is left
    // out.
    if (options.size() == 1) return;
    optional(label, column, options);
  };
  auto share = [&](const QString& label) {
    QWidget* box = put("ratio_virtualisation", {label}, [&] {
      // Zero is stored as null like an emptied field: 0.25 is kept, while 0 means no share was
      // given. The power line is refreshed too, as it depends on this share.
      NumberField* f = dpe_widgets::numberField("ratio_virtualisation", label, dpeValueText(edit_, "ratio_virtualisation"),
                                                NumberField::Kind::Measure, [this](std::optional<double> v) {
                                                  set("ratio_virtualisation", v && *v > 0 ? Json(*v) : Json(), false);
                                                  showPowerShare();
                                                });
      f->setRange(0, 1);
      return dpe_widgets::holder(f);
    });
    if (NumberField* f = numberIn(box, "ratio_virtualisation")) f->setText(dpeValueText(edit_, "ratio_virtualisation"));
  };
  // How the consumption is calculated and, for a collective installation, what it takes from the
  // building: its kind, the dwelling's share and the heat network with the date of its rates.
  auto collective = [&](const QString& shareLabel) {
    optional("Méthode de calcul des consommations", "methode_calcul_conso", kMethodeCalculConso);
    number(shareLabel, "cle_repartition", {}, NumberField::Kind::Measure, std::pair{0.0, 1.0});
    // The share, the kind of installation and the heat network apply to a collective installation;
    // an individual one stops after the two fields above.
    if (json::getString(edit_, "type_installation") != "collectif") return;
    share("Part du logement dans l'installation collective");
    optional("Installation collective", "ademe_installation_id", kInstallationCollective);
    textValue("Identifiant du réseau de chaleur", "reseau_id");
    textValue("Date de l'arrêté du réseau de chaleur (AAAA-MM-JJ)", "date_reseau");
  };
  auto insulation = [&](const ChipOptions& positions) {
    chips("Isolation", "etat_isolation", dpeIsolationOptions());
    // Position and thickness are asked for once the state is "isole". The choice above refreshes
    // the form, so they come and go with it.
    if (json::getString(edit_, "etat_isolation") == "isole") {
      chips("Position isolation", "position_isolation", positions);
      number("Épaisseur isolant", "epaisseur_isolant_cm", "cm", NumberField::Kind::Thickness);
    }
  };
  // Windows keep no b of their own: the calculation reads it from what they give onto.
  const bool keepsB = key != "baies";
  auto adjacency = [&] {
    ChipOptions options;
    // Spaces with a coefficient of their own show it in the label, for example "(b=1)" for a
    // coefficient of 1; the ones added by the next loop say that b depends on the space.
    for (const Adjacence& a : adjacences())
      options << ChipOption(a.code, QString("%1 (b=%2)").arg(a.label, text_format::frenchShort(a.b, 2)));
    for (const EspaceAdjacent& e : espacesSansB())
      options << ChipOption(e.code, QString::fromUtf8(e.label) + " (b selon le local)");
    const QString stored = json::getString(edit_, "donne_sur");
    // A stored code outside both lists gets a chip of its own, labelled with the b kept in the
    // row, so that the row's value stays visible and selectable.
    const bool known = std::any_of(options.begin(), options.end(), [&](const ChipOption& o) { return o.value == stored; });
    if (!stored.isEmpty() && !known)
      options << ChipOption(stored, dpeComponentLabel(cat, def_.table, "donne_sur", stored) + " (b=" + text_format::decimalComma(dpeValueText(edit_, "coefficient_b")) + ")");
    chipsField("chips_donne_sur", "Donne sur", options, stored, [this, keepsB](const QString& code) {
      edit_["donne_sur"] = json::str(code);
      // The coefficient is written before set(), which shows the form again from edit_. Windows
      // are left out, as said above for keepsB.
      if (auto b = coefficientB(code); b && keepsB) edit_["coefficient_b"] = *b;
      set("donne_sur", json::str(code), true);
    });
    // An unheated space: its exchange areas and insulation decide how much it shields. They
    // keep their place while not asked, so that choosing moves nothing below, "Ajouter" included.
    const bool unheated = dpeGivesOntoUnheatedSpace(stored);
    // The braces make the three calls run from left to right, so the fields are placed in this
    // order. They are placed in each round, whatever the choice, and merely hidden when it is not
    // an unheated space.
    for (QWidget* box :
         {number("Surface entre le local non chauffé et le logement (Aiu)", "surface_aiu_m2", "m²",
                 NumberField::Kind::Surface),
          number("Surface entre le local non chauffé et l'extérieur (Aue)", "surface_aue_m2", "m²",
                 NumberField::Kind::Surface),
          chips("Isolation côté logement / local non chauffé", "isolation_lnc", kIsolationLnc)}) {
      form_fields::keepSpaceWhenHidden(box);
      box->setVisible(unheated);
    }
  };
  auto orientations = [&] {
    QWidget* box = put("orientations", {}, [this] {
      auto* box = new QWidget;
      QVBoxLayout* c = form_fields::column(box, 6);
      c->addWidget(dpe_widgets::caption("Orientation(s)"));
      auto* filters = new FilterChips(kOrientations);
      filters->setObjectName("chips_orientations");
      connect(filters, &FilterChips::toggled, this, [this](const QString& value, bool) {
        // The list is read from the row at each click, and the click adds the value or removes it
        // if present: clicking "est" on ["nord"] gives ["nord","est"], and clicking it again gives
        // ["nord"].
        QStringList list = orientationsOf(edit_);
        if (list.contains(value)) list.removeAll(value);
        else list << value;
        // The array is dumped to text before it is stored, which is the form orientationsOf()
        // reads; removing the last one stores "[]" and not null.
        Json array = Json::array();
        for (const QString& v : list) array.push_back(json::str(v));
        set("orientations", json::str(json::dump(array)), true);
      });
      c->addWidget(filters);
      return box;
    });
    box->findChild<FilterChips*>("chips_orientations")->setSelected(orientationsOf(edit_));
  };
  auto dimensions = [&](const char* first, const char* second, const QString& l1, const QString& l2, const QString& unit,
                        double factor, bool prefill) {
    // An empty second dimension takes the ceiling height of the general data, or 2.5 when there is
    // none. It is written straight into edit_ and not through set(), so a prefilled form still
    // counts as untouched and the session as unchanged.
    if (prefill && dpeValueText(edit_, second).isEmpty()) {
      const Json hsp = diag.value("hauteur_sous_plafond_m", Json());
      edit_[second] = hsp.is_number() ? hsp : Json(2.5);
    }
    // A factor of 1 means the fields are in metres and take the limits of a length; the other
    // pairs are in centimetres, with 0.01 as factor, and take those of a thickness.
    const NumberField::Kind kind = factor == 1 ? NumberField::Kind::Length : NumberField::Kind::Thickness;
    QWidget* box = put(QString("dimensions_") + first, {l1, l2, unit}, [&] {
      auto* box = new QWidget;
      QVBoxLayout* c = form_fields::column(box, 12);
      auto* row = new QHBoxLayout;
      row->setSpacing(10);
      row->addWidget(dpe_widgets::holder(numberMaker(l1, first, unit, kind, std::nullopt)), 1);
      row->addWidget(dpe_widgets::holder(numberMaker(l2, second, unit, kind, std::nullopt)), 1);
      c->addLayout(row);
      // The area follows the two fields in place: the form is not made again while they are typed in.
      auto* areaLine = new QWidget;
      areaLine->setObjectName("areaBox");
      auto* line = new QHBoxLayout(areaLine);
      line->setContentsMargins(0, 0, 0, 0);
      auto* l = new TextLabel;
      l->setObjectName("areaLine");
      survey_widgets::textLook(l, 0, 700);
      line->addWidget(l);
      auto* wrap = new ChipWrap;
      Chip* report = wrap->addAction("Reporter dans la surface", "south");
      report->setObjectName("reporterSurface");
      connect(report, &Chip::clicked, this, [this] {
        // The area is computed again at the click and rounded to two decimals as shown: 11.256 is
        // stored as 11.26. The form is then refreshed so that the surface field shows it.
        if (auto area = dpeDimensionArea(edit_, area_.first, area_.second, area_.factor))
          set("surface_m2", text_format::fixed(*area, 2).toDouble(), true);
      });
      line->addWidget(wrap, 1);
      // Shown once both dimensions read: the fields below keep their place meanwhile.
      form_fields::keepSpaceWhenHidden(areaLine);
      c->addWidget(areaLine);
      return box;
    });
    for (const char* column : {first, second})
      if (NumberField* f = numberIn(box, column)) f->setText(dpeValueText(edit_, column));
    // Set on each round, even when the widget already existed, because showForm() has just reset
    // it; the number fields and the report button find their columns through it.
    area_ = {first, second, factor, box->findChild<QWidget*>("areaBox")};
    showArea();
  };
  auto supportWall = [&] {
    // Read each time the form is shown. The ids and names are part of the signature, so a wall
    // added, renamed or deleted makes the chips again.
    const std::vector<Json> murs = scope_.read(dpeRepoProvider, missionId_)->list("dpe_murs");
    ChipOptions options;
    for (const Json& m : murs) {
      const QString nom = json::getString(m, "nom");
      options << ChipOption(json::getString(m, "id"), nom.isEmpty() ? QStringLiteral("Mur") : nom);
    }
    QWidget* box = put("mur_id", {optionsText(options)}, [&] {
      auto* box = new QWidget;
      QVBoxLayout* c = form_fields::column(box, 6);
      c->addWidget(dpe_widgets::caption("Mur support"));
      // Without walls the field is a hint with no chips in it, which is why the chips are looked
      // for and tested before the selection is set.
      if (murs.empty()) {
        auto* none = new QLabel("Créez d'abord un mur.");
        none->setProperty("muted", true);
        c->addWidget(none);
        return box;
      }
      auto* wrap = new ChoiceChips(options);
      wrap->setObjectName("chips_mur_id");
      connect(wrap, &ChoiceChips::chosen, this, [this](const QString& id) {
        // The wall as stored now: its orientation may have changed since the chips were made.
        for (const Json& m : scope_.read(dpeRepoProvider, missionId_)->list("dpe_murs"))
          if (json::getString(m, "id") == id) {
            // The window or door takes the first orientation of its wall: ["sud","est"] gives
            // "sud". A wall without orientation leaves the one already in the row.
            QString text = json::getString(m, "orientations");
            if (text.trimmed().isEmpty()) text = "[]";
            const Json list = json::tryParse(text);
            if (list.is_array() && !list.empty()) edit_["orientation"] = list.front();
          }
        set("mur_id", json::str(id), true);
      });
      c->addWidget(wrap);
      return box;
    });
    if (auto* wrap = box->findChild<ChoiceChips*>("chips_mur_id")) wrap->setSelected(json::getString(edit_, "mur_id"));
  };

  if (key == "murs") {
    catalogue("Type de mur (3CL §3.2.1)", "type_mur", "murTypes", "MUR_TYPE_LABELS");
    number("Épaisseur du mur", "epaisseur_cm", "cm", NumberField::Kind::Thickness);
    insulation(kPositionIsolation);
    // The cast is sound because the maker of this key returns nothing but a SwitchTile.
    auto* doublage = static_cast<SwitchTile*>(put("doublage", {}, [this] {
      auto* tile = new SwitchTile("Doublage intérieur (plaque + isolant rapporté)");
      tile->setObjectName("doublage");
      connect(tile, &SwitchTile::toggled, this, [this](bool on) { set("doublage", on ? 1 : 0, false); });
      return tile;
    }));
    {
      // setChecked() would otherwise emit toggled, and its handler would mark the row as edited
      // just for being shown.
      const QSignalBlocker quiet(doublage);
      doublage->setChecked(dpeValueText(edit_, "doublage") == "1");
    }
    adjacency();
    orientations();
    // The one use of the prefill: a wall's height is nearly known from the ceiling height, while
    // the other dimensions have no such default.
    dimensions("longueur_m", "hauteur_m", "Longueur", "Hauteur (HSP)", "m", 1, true);
    number("Surface brute du mur", "surface_m2", "m²", NumberField::Kind::Surface);
    number("Surface des baies/portes à déduire", "surface_deductible_m2", "m²", NumberField::Kind::Surface);
  } else if (key == "plafonds" || key == "planchers") {
    if (key == "plafonds") catalogue("Type de plafond (3CL §3.2.3)", "type_plafond", "plafondTypes", "PLAFOND_TYPE_LABELS");
    else catalogue("Type de plancher (3CL §3.2.2)", "type_plancher", "plancherTypes", "PLANCHER_TYPE_LABELS");
    insulation(key == "planchers" ? kPositionIsolationPlancher : kPositionIsolation);
    adjacency();
    dimensions("longueur_m", "largeur_m", "Longueur", "Largeur", "m", 1, false);
    number("Surface", "surface_m2", "m²", NumberField::Kind::Surface);
    // Asked for a floor on the ground; the choice made in adjacency() refreshes the form, which
    // brings the field in or takes it away.
    if (key == "planchers" && json::getString(edit_, "donne_sur") == "terre_plein")
      number("Périmètre (requis terre-plein)", "perimetre_m", "m", NumberField::Kind::Length);
  } else if (key == "baies") {
    supportWall();
    catalogue("Type de baie", "type_baie", "vitrageTypes", "BAIE_TYPE_LABELS");
    catalogue("Matériau menuiserie", "materiau", "vitrageTypes", "MENUISERIE_LABELS");
    catalogue("Type de vitrage (3CL §3.3.1.1)", "type_vitrage", "vitrageTypes", "VITRAGE_TYPE_LABELS");
    {
      // A row holding "argon" is shown with the "argon_krypton" chip selected. This concerns the
      // display: the stored value changes when a chip is chosen.
      const QString remplissage = dpeValueText(edit_, "remplissage");
      chipsField("chips_remplissage", "Remplissage lame", kRemplissage,
                 remplissage == "argon" ? QStringLiteral("argon_krypton") : remplissage,
                 [this](const QString& v) { set("remplissage", json::str(v), true); });
    }
    number("Épaisseur lame d'air/argon", "epaisseur_lame_mm", "mm", NumberField::Kind::Thickness);
    catalogue("Type de volet (Ujn)", "type_volet", "vitrageTypes", "VOLET_LABELS");
    dimensions("largeur_cm", "hauteur_cm", "Largeur", "Hauteur", "cm", 0.01, false);
    number("Surface unitaire", "surface_m2", "m²", NumberField::Kind::Surface);
    number("Nombre de baies identiques", "nombre", {}, NumberField::Kind::Count);
    number("Uw connu (si disponible)", "uw_saisi", "W/m².K", NumberField::Kind::Measure, std::pair{0.0, 10.0});
    factor("Facteur solaire Sw (si connu)", "facteur_solaire");
    factor("Masques proches : part du soleil reçue (Fe1)", "masque_proche_fe1");
    factor("Masques lointains : part du soleil reçue (Fe2)", "masque_lointain_fe2");
    yesNo("Joints d'étanchéité", "presence_joint", "Selon l'année de construction");
    adjacency();
  } else if (key == "portes") {
    supportWall();
    catalogue("Type de porte", "type_porte", "porteTypes", "PORTE_TYPE_LABELS");
    catalogue("Matériau", "materiau", "porteTypes", "PORTE_MATERIAU_LABELS");
    dimensions("largeur_cm", "hauteur_cm", "Largeur", "Hauteur", "cm", 0.01, false);
    number("Surface unitaire", "surface_m2", "m²", NumberField::Kind::Surface);
    number("Nombre de portes identiques", "nombre", {}, NumberField::Kind::Count);
    number("U connu (si disponible)", "u_saisi", "W/m².K", NumberField::Kind::Measure);
    yesNo("Joints d'étanchéité", "presence_joint", "Non renseigné");
    adjacency();
  } else if (key == "ventilation") {
    chipsField("chips_type_ventilation", "Type de ventilation (3CL §3.5)",
               dpe_widgets::catalogueOptions(cat, "ventilationTypes", "VENTILATION_TYPE_LABELS"),
               dpeValueText(edit_, "type_ventilation"), [this](const QString& v) {
                 // The exact model belongs to the type chosen before, so another type drops it. It
                 // is cleared before set(), which shows the form again.
                 edit_["ademe_ventilation_id"] = Json();
                 set("type_ventilation", json::str(v), true);
               });
    exactCode("Modèle exact", "ademe_ventilation_id", "ventilationTypes", "VENTILATION_CODE_LABELS", "type_ventilation",
              json::getString(edit_, "type_ventilation"), "Selon l'année d'installation");
    number("Année d'installation", "annee_installation", {}, NumberField::Kind::Year);
    number("Débit mesuré (si connu)", "debit_m3_h_m2", "m³/(h.m²)", NumberField::Kind::Measure);
    number("Part du logement dans la ventilation de l'immeuble", "cle_repartition", {}, NumberField::Kind::Measure,
           std::pair{0.0, 1.0});
    // The exchanger's efficiency is offered for the types whose code contains "df".
    if (json::getString(edit_, "type_ventilation").contains("df"))
      number("Rendement échangeur", "rendement_echangeur", "%", NumberField::Kind::Percent);
  } else if (key == "chauffage") {
    chips("Type d'installation", "type_installation", kInstallation);
    name("Nom du générateur (optionnel)");
    // The exact model, its energy and its emitter's code name the generator chosen: another
    // generator drops them.
    chipsField("chips_type_generateur", "Type de générateur",
               dpe_widgets::catalogueOptions(cat, "chauffageTypes", "GENERATEUR_LABELS"),
               dpeValueText(edit_, "type_generateur"), [this](const QString& v) {
                 for (const char* c : {"ademe_gen_ch_id", "ademe_energie_id", "ademe_emetteur_id"}) edit_[c] = Json();
                 set("type_generateur", json::str(v), true);
               });
    exactCode("Modèle exact", "ademe_gen_ch_id", "chauffageTypes", "GENERATEUR_CODE_LABELS", "type_generateur_ch",
              json::getString(edit_, "type_generateur"), "Selon l'année d'installation");
    // An exact generator model opens the fields for its energy and, further down, for the exact
    // emitter.
    const bool exact = !json::getString(edit_, "ademe_gen_ch_id").isEmpty();
    if (exact) {
      ChipOptions energies{{"", "Selon le générateur"}};
      energies << dpe_widgets::catalogueOptions(cat, "chauffageTypes", "ENERGIE_CODE_LABELS");
      optional("Énergie", "ademe_energie_id", energies);
    }
    // The label is part of the field's signature, so a change of installation type can make the
    // field again; the direct child label is also set below, in place.
    QWidget* power = number(dpePowerLabel(edit_), "puissance_kw", "kW", NumberField::Kind::Measure);
    // Its label follows the installation also while the power is being typed in.
    if (const auto titles = power->findChildren<QLabel*>(Qt::FindDirectChildrenOnly); !titles.isEmpty())
      titles.first()->setText(dpePowerLabel(edit_));
    // Placed when the row gives a share text. Whether a confirmation is awaited is the signature,
    // so the box is made again, with or without its button, when that changes.
    if (dpePowerShareText(edit_)) {
      const bool awaits = dpePowerAwaitsConfirmation(edit_);
      QWidget* box = put("puissance_part", {awaits ? "à confirmer" : ""}, [&] {
        auto* box = new QWidget;
        QVBoxLayout* c = form_fields::column(box, 6);
        auto* line = new QLabel;
        line->setObjectName("puissancePart");
        line->setWordWrap(true);
        c->addWidget(line);
        if (awaits) {
          auto* confirm = new QPushButton("C'est la puissance du générateur entier");
          confirm->setObjectName("confirmerPuissance");
          // Confirming means clearing the flag and leaving the number as it is; typing a new power
          // clears the same flag in numberMaker.
          connect(confirm, &QPushButton::clicked, this, [this] { set("puissance_a_confirmer", Json(), true); });
          c->addWidget(confirm, 0, Qt::AlignLeft);
        }
        return box;
      });
      // Kept so that showPowerShare() can update the line while numbers are typed; its first text
      // is set right here.
      powerShare_ = box->findChild<QLabel*>("puissancePart");
      showPowerShare();
    }
    number("Année d'installation", "annee_installation", {}, NumberField::Kind::Year);
    rating();
    yesNo("Régulation de combustion", "regulation_combustion", "Non renseignée");
    yesNo("Ventouse", "ventouse", "Selon le générateur");
    yesNo("Générateur dans le volume chauffé", "dans_volume_chauffe", "Oui par défaut");
    chipsField("chips_type_emetteur", "Type d'émetteur",
               dpe_widgets::catalogueOptions(cat, "chauffageTypes", "EMETTEUR_LABELS"),
               dpeValueText(edit_, "type_emetteur"), [this](const QString& v) {
                 // The exact emitter goes with the emitter type chosen before, so it is dropped
                 // with it.
                 edit_["ademe_emetteur_id"] = Json();
                 set("type_emetteur", json::str(v), true);
               });
    if (exact)
      exactCode("Émetteur exact", "ademe_emetteur_id", "chauffageTypes", "EMETTEUR_CODE_LABELS", "type_emission_distribution",
                json::getString(edit_, "type_emetteur"), "Selon l'émetteur et la régulation");
    optional("Période d'installation des émetteurs", "periode_emetteur", kPeriodeEmetteur);
    optional("Température de distribution", "temperature_distribution", kTemperatureDistribution);
    ChipOptions regulations = dpe_widgets::catalogueOptions(cat, "chauffageTypes", "REGULATION_LABELS");
    // Added to the catalogue's own list when that has entries; with no catalogue the field does
    // not offer this option by itself.
    if (!regulations.isEmpty()) regulations << ChipOption("thermostat_avec_programmation", "Thermostat avec programmation");
    chips("Régulation", "type_regulation", regulations);
    optional("Équipement d'intermittence", "intermittence", kIntermittence);
    catalogue("Distribution", "type_distribution", "chauffageTypes", "DISTRIBUTION_LABELS");
    number("Niveaux desservis", "niveaux_desservis", {}, NumberField::Kind::Levels);
    number("Part du chauffage", "part_chauffage_pct", "%", NumberField::Kind::Percent);
    // Rows of one installation (several generators or emitters) share its number.
    number("Installation n° (lignes d'une même installation)", "installation_rang", {}, NumberField::Kind::Count);
    // These fields describe how the rows sharing an installation number fit together, so a row
    // without a number is not asked for them.
    if (!dpeValueText(edit_, "installation_rang").isEmpty()) {
      optional("Configuration de l'installation", "ademe_cfg_id", kConfigurationChauffage);
      number("Surface chauffée par l'installation", "surface_installation_m2", "m²", NumberField::Kind::Surface);
      optional("Cette ligne décrit", "composant", kComposant);
      optional("Lien générateur – émetteur", "lien_emetteur", kLienEmetteur);
      number("Surface chauffée par l'émetteur", "surface_emetteur_m2", "m²", NumberField::Kind::Surface);
    }
    collective("Clé de répartition du chauffage");
  } else if (key == "ecs") {
    // The energy follows the generator type chosen: a gas heater changed for an electric
    // tank no longer burns gas. The diagnostician may still set another one.
    Json energies = Json::object();
    // The shape is checked step by step because cat is const: reading a key that is missing is not
    // allowed there. The empty object set above remains when the table is absent.
    if (cat.contains("ecsTypes") && cat["ecsTypes"].is_object() && cat["ecsTypes"].contains("ECS_ENERGIE") &&
        cat["ecsTypes"]["ECS_ENERGIE"].is_object())
      energies = cat["ecsTypes"]["ECS_ENERGIE"];
    // Holds its own copy of the table, as the handlers below keep using it after this call. A type
    // without an entry gives null, which clears the energy.
    const auto energieDe = [energies](const QString& type) { return energies.value(json::str(type), Json()); };
    const std::vector<Json> chauffages = scope_.read(dpeRepoProvider, missionId_)->list("dpe_chauffages");
    if (!chauffages.empty()) {
      ChipOptions options{{"", "Système indépendant"}};
      for (const Json& c : chauffages) options << ChipOption(json::getString(c, "id"), "♨ " + chauffageName(c, cat));
      // A heating deleted meanwhile leaves no chip of its own.
      const QString linked = json::getString(edit_, "chauffage_id");
      // A link to a heating no longer listed selects the independent option; the id in the row
      // stays until another choice is made.
      const bool known = std::any_of(options.begin(), options.end(), [&](const ChipOption& o) { return o.value == linked; });
      chipsField("chips_chauffage_id", "Production ECS par le générateur de chauffage ?", options,
                 known ? linked : QString(), [this, energieDe](const QString& id) {
        // Unlinking clears the link alone: the type, name and year taken from the heating remain
        // as ordinary values that can be changed.
        if (id.isEmpty()) {
          set("chauffage_id", Json(), true);
          return;
        }
        // The heating as stored now: it may have changed since the chips were made.
        const Json& labels = *scope_.read(dpeLabelsProvider);
        for (const Json& c : scope_.read(dpeRepoProvider, missionId_)->list("dpe_chauffages")) {
          // Choosing a heating copies what it implies into the hot water row: type, energy,
          // installation, name and, if known, year. A heating named "Chaudière" gives the name
          // "ECS via Chaudière", replacing the one typed before.
          if (json::getString(c, "id") != id) continue;
          edit_["chauffage_id"] = json::str(id);
          const QString typeEcs = dpeDoubleServiceEcsType(json::getString(c, "type_generateur"));
          edit_["type_ecs"] = json::str(typeEcs);
          edit_["energie"] = energieDe(typeEcs);
          // The exact codes described the previous generator and its energy, so they are cleared
          // along with the type.
          edit_["ademe_gen_ecs_id"] = Json();
          edit_["ademe_energie_id"] = Json();
          const QString installation = json::getString(c, "type_installation");
          edit_["type_installation"] = json::str(installation.isEmpty() ? "individuel" : installation);
          edit_["nom"] = json::str("ECS via " + chauffageName(c, labels));
          // A heating without a year leaves the year already typed for the hot water.
          if (!dpeValueText(c, "annee_installation").isEmpty()) edit_["annee_installation"] = c["annee_installation"];
        }
        set("chauffage_id", json::str(id), true);
      });
      // The note stays as long as the link does, also after the type has been adjusted by hand.
      if (!json::getString(edit_, "chauffage_id").isEmpty())
        put("doubleServiceNote", {}, [] {
          auto* note = new QLabel("Type ECS déduit du générateur (double service). Ajustez si besoin.");
          note->setObjectName("doubleServiceNote");
          note->setProperty("muted", true);
          note->setWordWrap(true);
          return note;
        });
    }
    chips("Type d'installation", "type_installation", kInstallation);
    chipsField("chips_type_ecs", "Type d'ECS (3CL §13)", dpe_widgets::catalogueOptions(cat, "ecsTypes", "ECS_TYPE_LABELS"),
               dpeValueText(edit_, "type_ecs"), [this, energieDe](const QString& v) {
                 // The three columns are changed before set() shows the form, so that the energy
                 // chips and the exact models already match the new type.
                 edit_["energie"] = energieDe(v);
                 edit_["ademe_gen_ecs_id"] = Json();
                 edit_["ademe_energie_id"] = Json();
                 set("type_ecs", json::str(v), true);
               });
    exactCode("Modèle exact", "ademe_gen_ecs_id", "ecsTypes", "GENERATEUR_CODE_LABELS", "type_generateur_ecs",
              json::getString(edit_, "type_ecs"), "Selon l'année d'installation");
    ChipOptions energieOptions = dpeEnergieOptions();
    const QString energie = dpeValueText(edit_, "energie");
    // An energy outside the standard list gets a chip labelled with its own code, so the row's
    // value is shown and not lost from view.
    if (!energie.isEmpty() &&
        std::none_of(energieOptions.begin(), energieOptions.end(), [&](const ChipOption& o) { return o.value == energie; }))
      energieOptions << ChipOption(energie, energie);
    // The published energy code goes with the energy chosen here.
    chipsField("chips_energie", "Énergie", energieOptions, energie, [this](const QString& v) {
      edit_["ademe_energie_id"] = Json();
      set("energie", json::str(v), true);
    });
    chips("Distribution ECS", "distribution", kDistributionEcs);
    yesNo("Réseau de distribution isolé", "reseau_isole", "Non renseigné");
    optional("Production et pièces alimentées", "ademe_distribution_id", kDistributionConfigEcs);
    number("Niveaux desservis", "niveaux_desservis", {}, NumberField::Kind::Levels);
    optional("Stockage", "type_stockage", kStockageEcs);
    number("Volume ballon", "volume_ballon_litres", "L", NumberField::Kind::Measure);
    number(dpePowerLabel(edit_), "puissance_kw", "kW", NumberField::Kind::Measure);
    yesNo("Générateur dans le volume chauffé", "dans_volume_chauffe", "Oui par défaut");
    number("Année d'installation", "annee_installation", {}, NumberField::Kind::Year);
    rating();
    number("Surface desservie", "surface_m2", "m²", NumberField::Kind::Surface);
    number("Logements desservis", "nombre_logements", {}, NumberField::Kind::Measure);
    number("Ratio de dimensionnement (rdim)", "rdim", {}, NumberField::Kind::Measure);
    optional("Configuration de l'installation", "ademe_cfg_id", kConfigurationEcs);
    optional("Installation solaire", "installation_solaire_id", kInstallationSolaire);
    // The coverage factor has a meaning with a solar installation; choosing one refreshes the form
    // and brings the field in.
    if (!json::getString(edit_, "installation_solaire_id").isEmpty())
      factor("Facteur de couverture solaire (si connu)", "fecs");
    collective("Clé de répartition de l'ECS");
  } else if (key == "climatisation") {
    chips("Type d'installation", "type_installation", kInstallation);
    catalogue("Type de système (3CL §16)", "type_systeme", "climatisationTypes", "CLIM_TYPE_LABELS");
    number("Année d'installation", "annee_installation", {}, NumberField::Kind::Year);
    optional("Période d'installation", "periode_installation", kPeriodeFroid);
    number("Surface climatisée", "surface_m2", "m²", NumberField::Kind::Surface);
    number("SEER saisonnier (si connu)", "seer", {}, NumberField::Kind::Measure);
  } else if (key == "ponts_thermiques") {
    chips("Type de jonction (§3.4)", "type_jonction", kJonctions);
    chips("Position isolation des murs", "position_isolation", kIsolationPonts);
    number("Linéaire", "lineaire_m", "m", NumberField::Kind::Length);
    number("ψ (si connu)", "psi", "W/m.K", NumberField::Kind::Measure);
    name("Nom");
  } else {
    // Reached by any section key not tested above, so a new section needs its own branch or it
    // would show these production fields.
    chips("Type de production (ENR)", "type_production", kProductions);
    number("Surface capteurs", "surface_capteurs_m2", "m²", NumberField::Kind::Surface);
    number("Production annuelle", "production_kwh_an", "kWh/an", NumberField::Kind::Measure);
  }
}

bool DpeSectionScreen::concerns(const TableChanges& changes) const {
  // The general data concerns each section, whose defaults and banner come from it. An empty table
  // name is tested so that it is not looked up among the changes.
  if (touchesAny(changes, {"diag_dpe"}) || (!def_.table.isEmpty() && changes.touches(def_.table))) return true;
  // The form offers the walls a window or door stands in, and the heaters hot water can come from.
  if (def_.key == QLatin1String("baies") || def_.key == QLatin1String("portes")) return touchesAny(changes, {"dpe_murs"});
  // Besides the list of heatings to link to, the rating field of a hot water row is worked out
  // from those rows.
  if (def_.key == QLatin1String("ecs")) return touchesAny(changes, {"dpe_chauffages"});
  return false;
}
