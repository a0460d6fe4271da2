/*
 * Shows and edits one dwelling's visit on a single page. Reading and showing are kept apart:
 * readHeld fills the held rows, and showStored puts them in widgets that makeContent has built
 * empty. An answer is stored through edits() by a closure that owns all it needs to run again;
 * changed() then tells the other pages, reads the written tables and shows them. A write from
 * another page comes in through patch, which refreshes in place or returns false when the page has
 * to be built. While a write waits in edits(), showing leaves that field alone or lays the waiting
 * value over the stored one.
 */
#include "features/dpeic/dpeic_visite_detail_screen.h"

#include "data/db/sqlite_db.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_sheet_fields.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_visite.h"
#include "features/dpeic/dpeic_vocabulaire.h"
#include "features/shared/control_card_parts.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/form_fields.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/number_field.h"
#include "shared/section_header.h"
#include "shared/segmented_selector.h"
#include "shared/status_badge.h"
#include "shared/text_format.h"
#include "shared/theme.h"

namespace {

// Null gives "?", so a missing value stays visible on the page; the decimal form is for measures,
// which are written the French way.
QString detailOrNull(const QVariant& v, bool decimal = false) {
  if (v.isNull()) return "?";
  return decimal ? text_format::frenchShort(v.toDouble(), 3) : v.toString();
}

// Any kind other than the first two is titled as ventilation, so a new kind needs its own line
// here.
QString detailSystemeTitle(const QString& kind) {
  if (kind == "chauffage") return "Chauffage";
  if (kind == "ecs") return "Eau chaude sanitaire";
  return "Ventilation";
}

// Catalogue entries as chip options.
ChipOptions detailOptions(const Json& entries) {
  ChipOptions options;
  for (const Json& e : entries) options << ChipOption(json::text(e, "value"), json::text(e, "label"));
  return options;
}

// Energies have no catalogue list, and DpeicVisite::resumeSysteme prints the stored text without
// looking up a label.
const QStringList kDetailEnergies{"Électricité", "Gaz", "Fioul", "Bois", "Granulés", "RCU", "Solaire", "Autre"};

}  // namespace

DpeicVisiteDetailScreen::DpeicVisiteDetailScreen(ProviderScope& scope, const QString& missionId,
                                                 const QString& logementId, QWidget* parent)
    : DossierPage(scope, missionId, parent), logementId_(logementId) {
  setObjectName("dpeicVisiteDetailScreen");
  addPageAction(new ImpressionButton(missionId));
  // Comes last, since reading needs logementId_, which is not yet set while the base class is
  // being constructed.
  rebuild();
}

DpeicVisiteDetailScreen::~DpeicVisiteDetailScreen() = default;

void DpeicVisiteDetailScreen::build() {
  // Null stands for no known changes: every table is read.
  readHeld(nullptr);
  showStored();
}

// Reads again only the tables named by the changes or still noted from before, and all of them
// when changes is null. When the dwelling is gone the other rows are left as they were; patch then
// returns false, and the next build reads everything.
void DpeicVisiteDetailScreen::readHeld(const TableChanges* changes) {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  const auto touched = [&](const char* table) {
    return !changes || changes->touches(QLatin1String(table)) || noted_.touches(QLatin1String(table));
  };
  if (touched(DpeicRepository::kLogements)) logement_ = repo->byId(DpeicRepository::kLogements, logementId_);
  if (logement_) {
    if (touched(DpeicRepository::kReleves)) releve_ = repo->releve(logementId_);
    if (touched(DpeicRepository::kMenuiseriesTypes)) types_ = repo->list(DpeicRepository::kMenuiseriesTypes);
    // Only these three kinds of wall are put to the user for confirmation; other rows of the table
    // never reach the page.
    if (touched(DpeicRepository::kParoisTypes))
      murs_ = repo->list(DpeicRepository::kParoisTypes, "type_paroi IN (?, ?, ?)", {"mur-exterieur", "mur-lnc", "mitoyen"});
  }
  // A read that failed leaves them noted, read again the next time.
  noted_ = {};
}

bool DpeicVisiteDetailScreen::patch(const TableChanges& changes) {
  // An in-place refresh needs a dwelling and the page's own content in the body. After the "not
  // found" message the body is another widget, so the answer is false and the page is built.
  if (!menuiseries_ || !logement_ || body() != content_.widget()) return false;
  readHeld(&changes);
  // A dwelling gone: the build says so.
  if (!logement_) return false;
  showStored();
  return true;
}

void DpeicVisiteDetailScreen::changed() {
  // The page's writes reach the others, and are noted, before they are read.
  bumpOthers();
  read([this] {
    // The noted tables serve as the list of changes, so only what was just written is read. They
    // are passed by reference and cleared by readHeld after its last read, not before.
    readHeld(&noted_);
    showStored();
  });
}

// Stores one column of the visit record. The edit is named "releve/" plus the column, the same
// name showConformite asks about, so the two must change together. Without refresh the value is
// written but the page is not read again, which suits a text being typed.
void DpeicVisiteDetailScreen::writeReleve(const QString& column, const QVariant& value, bool refresh) {
  std::shared_ptr<DpeicRepository> repo;
  if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
  // The closure holds the repository and copies of the values, so it can be run again later
  // without looking at the widgets. The page is refreshed only when the write went through;
  // otherwise the user's answer stays on screen.
  if (edits()->storeEdit("releve/" + column, [repo, id = logementId_, column, value] { repo->updateReleve(id, {{column, value}}); }) &&
      refresh)
    changed();
}

// Merges the edited keys into the object as it is at the time of the write and tells whether it
// was stored. With {"energie": "Gaz", "annee": "2018"} stored and {"annee": "2020"} edited, the
// energy is kept and only the year changes. Writing the sheet's whole object instead would undo
// keys changed elsewhere.
bool DpeicVisiteDetailScreen::writeSysteme(const QString& kind, const Json& edited) {
  std::shared_ptr<DpeicRepository> repo;
  if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return false;
  return edits()->storeEdit("releve/" + kind, [repo, id = logementId_, kind, edited] {
    Json systeme = DpeicRepository::jsonMap(repo->releve(id).value(kind));
    for (const auto& [key, value] : edited.items()) systeme[key] = value;
    repo->updateReleve(id, {{kind, json::dump(systeme)}});
  });
}

void DpeicVisiteDetailScreen::showSysteme(const QString& kind, Json& systeme, QWidget* sheet,
                                          const std::function<void()>& refill) {
  // A change of this system still waiting is newer than the stored object, so showing the latter
  // would take the user's input back.
  if (edits()->waits("releve/" + kind)) return;
  QVariant stored;
  if (!read([&] { stored = scope_.read(dpeicRepoProvider, missionId_)->releve(logementId_).value(kind); })) return;
  // Kept before the object is replaced, as the comparison two lines down needs the old generator.
  const QString generateur = json::text(systeme, "generateur");
  // Assigned through the reference: this is the object the sheet's closures share, and refill
  // reads the generator from it, so it has to be up to date first.
  systeme = DpeicRepository::jsonMap(stored);
  // The dependent lists are made again only for another generator. This comes before the fields
  // are searched, so that the new ones are found and filled too.
  if (refill && json::text(systeme, "generateur") != generateur) refill();
  // Each field is named after its key.
  const auto storedOf = [&systeme](const QWidget* field) {
    return json::text(systeme, field->objectName().toUtf8().constData());
  };
  for (ChoiceChips* chips : sheet->findChildren<ChoiceChips*>()) chips->setSelected(storedOf(chips));
  for (QComboBox* box : sheet->findChildren<QComboBox*>()) dpeic_fields::showChoice(box, storedOf(box));
  // The key is carried by the inner line edit, not by the number field around it.
  for (NumberField* field : sheet->findChildren<NumberField*>()) field->setText(storedOf(field->lineEdit()));
  for (QLineEdit* edit : sheet->findChildren<QLineEdit*>()) {
    // The inner edits of number fields were handled just above, and the edit with the focus keeps
    // what is being typed.
    if (qobject_cast<NumberField*>(edit->parentWidget()) || edit->hasFocus()) continue;
    // Setting an equal text would still move the cursor. setText does not emit textEdited, so
    // showing a stored text writes nothing back.
    if (const QString text = storedOf(edit); edit->text() != text) edit->setText(text);
  }
}

// All walls share one JSON object in one column, but each has its own edit name, so showParois can
// hold back a single wall whose answer waits. An empty value is stored as an answer under the
// wall's id; the key is not removed.
void DpeicVisiteDetailScreen::confirmerParoi(const QString& paroiId, const QString& value) {
  std::shared_ptr<DpeicRepository> repo;
  if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
  // The answers as stored when written: one given meanwhile on another wall stays.
  if (!edits()->storeEdit("confirmation/" + paroiId, [repo, id = logementId_, paroiId, value] {
        Json confirmations = DpeicRepository::jsonMap(repo->releve(id).value("confirmations_parois"));
        confirmations[json::str(paroiId)] = json::str(value);
        repo->updateReleve(id, {{"confirmations_parois", json::dump(confirmations)}});
      }))
    return;
  changed();
}

namespace {

// Entries that are not strings are skipped. As setPhoto rewrites the whole list from this one,
// they also leave the record at the next change.
QStringList photosOf(const SqlRow& releve) {
  QStringList photos;
  for (const Json& p : DpeicRepository::jsonList(releve.value("photos")))
    if (p.is_string()) photos << json::qstr(p.get<std::string>());
  return photos;
}

}  // namespace

void DpeicVisiteDetailScreen::setPhoto(const QString& path, bool on) {
  std::shared_ptr<DpeicRepository> repo;
  if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
  // The photo is put in or taken out of the list as stored when written: retried, the
  // same list comes out.
  edits()->storeColumns("photos", {{path, on}}, [repo, id = logementId_, path, on](const EditSession::Columns&) {
    QStringList photos = photosOf(repo->releve(id));
    setMember(photos, path, on);
    Json paths = Json::array();
    for (const QString& p : photos) paths.push_back(json::str(p));
    repo->updateReleve(id, {{"photos", json::dump(paths)}});
  });
  // Runs even when the write failed: shownPhotos lays the waiting changes over the stored list, so
  // the strip shows the photo added or removed either way.
  changed();
}

void DpeicVisiteDetailScreen::placerMenuiserie(const QString& typeId, int nb) {
  std::shared_ptr<DpeicRepository> repo;
  if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
  // The count the user sees is stored: a write that failed is tried again as it is.
  edits()->storeColumns("placees", {{typeId, nb}}, [repo, id = logementId_, typeId, nb](const EditSession::Columns&) {
    // The stored counts are read inside the closure, at the time of the write, so counts of other
    // types changed meanwhile are kept.
    DpeicVisite(*repo).placerMenuiserie(id, typeId, nb);
  });
  // As for the photos, the outcome of the write is not tested: shownPlacees supplies a count that
  // still waits.
  changed();
}

// The stored counts with the waiting ones laid over them by the same placer the write uses, so
// that what is shown is what will be stored. With 2 stored and 3 waiting for a type, the page
// shows 3.
QList<MenuiseriePlacee> DpeicVisiteDetailScreen::shownPlacees(const SqlRow& releve) {
  QList<MenuiseriePlacee> comptes = DpeicRepository::menuiseriesPlacees(releve.value("menuiseries_placees"));
  for (const auto& [typeId, nb] : edits()->waitingColumns("placees")) DpeicVisite::placer(comptes, typeId, nb.toInt());
  return comptes;
}

QStringList DpeicVisiteDetailScreen::shownPhotos(const SqlRow& releve) {
  QStringList photos = photosOf(releve);
  for (const auto& [path, on] : edits()->waitingColumns("photos")) setMember(photos, path, on.toBool());
  return photos;
}

// Only the frame is built here; showMenuiseries sets the header's title and fills the two keyed
// columns each time the page is shown, so nothing here depends on the rows.
QWidget* DpeicVisiteDetailScreen::menuiseriesSection() {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  menuiseriesHeader_ = new SectionHeader({});
  menuiseriesHeader_->setObjectName("menuiseriesHeader");
  col->addWidget(menuiseriesHeader_);
  col->addWidget(form_fields::caption("Pointe les types de la bibliothèque que tu observes ici."));
  sansTypes_ = KeyedWidgets::inColumn(col, "sansTypes", 0);
  menuiseries_ = KeyedWidgets::inColumn(col, "menuiserieCards", 6);
  return box;
}

void DpeicVisiteDetailScreen::showMenuiseries(const std::vector<SqlRow>& types, const QList<MenuiseriePlacee>& comptes) {
  int total = 0;
  for (const auto& c : comptes) total += c.nb;
  menuiseriesHeader_->setTitle("Menuiseries présentes (" + QString::number(total) + ")");
  if (types.empty())
    sansTypes_->place("", {}, [] {
      return new InfoBanner("Aucun type dans la bibliothèque — crée-les d'abord à l'inventaire.", BannerKind::warning);
    });
  // Called whether or not the banner was placed: finishing without placing it is what takes it
  // away once the library has a type.
  sansTypes_->finish();
  for (const SqlRow& t : types) {
    const QString id = t.value("id").toString();
    // A type may have several entries in the stored counts; their sum is the figure shown, and
    // placer makes them one at the next change.
    int nb = 0;
    for (const auto& c : comptes)
      if (c.typeId == id) nb += c.nb;
    const QString code = t.value("code").toString();
    // Each missing part keeps its place: a type with nothing filled in reads "?×? · ? · ?".
    const QString details = detailOrNull(t.value("largeur"), true) + "×" + detailOrNull(t.value("hauteur"), true) +
                            " · " + detailOrNull(t.value("materiau")) + " · " + detailOrNull(t.value("type_vitrage"));
    // The same four columns as in DpeicVisite::typesIncomplets, but without regard to the count: a
    // type with no unit here gets the badge and does not disable the final button. The mark is
    // part of the text given to place, with a control character between the pieces so that code
    // and details cannot run into each other.
    const bool incomplet = t.value("largeur").isNull() || t.value("hauteur").isNull() ||
                           t.value("materiau").isNull() || t.value("type_vitrage").isNull();
    // The count is shown in place: a tap on the counter makes nothing again.
    QWidget* frame = menuiseries_->place(id, code + '\x1f' + details + (incomplet ? "\x1f!" : ""), [&] {
      QVBoxLayout* card = nullptr;
      QFrame* frame = survey_widgets::card("menuiserieCard", &card);
      frame->setProperty("typeId", id);
      auto* row = new QHBoxLayout;
      auto* texts = new QVBoxLayout;
      texts->addWidget(form_fields::text(code, "titleSmall"));
      texts->addWidget(form_fields::text(details, "bodySmall"));
      row->addLayout(texts, 1);
      if (incomplet) {
        auto* badge = new StatusBadge("À compléter", [](const AppTheme& th) { return th.semantic.danger; });
        badge->setObjectName("aCompleterBadge");
        row->addWidget(badge);
      }
      // Made at 0, as the true count is set after place for new and kept cards alike. The id is
      // captured by copy, since the row it came from may be replaced while the card lives on.
      row->addWidget(dpeic_fields::counter(0, [this, id](int nb) { placerMenuiserie(id, nb); }));
      card->addLayout(row);
      return frame;
    });
    // Found by object name, so the label in the counter has to go on being called "compte".
    if (auto* compte = frame->findChild<QLabel*>("compte")) compte->setText(QString::number(nb));
  }
  menuiseries_->finish();
}

QWidget* DpeicVisiteDetailScreen::paroisSection() {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(new SectionHeader("Confirmation parois (depuis l'inventaire)"));
  col->addWidget(form_fields::text("Indique pour chaque paroi ce que tu as vu dans le logement.", "bodySmall"));
  parois_ = KeyedWidgets::inColumn(col, "paroiCards", 6);
  return box;
}

void DpeicVisiteDetailScreen::showParois(const std::vector<SqlRow>& murs, const SqlRow& releve) {
  // One object for all walls, from wall id to answer; it is parsed once and looked up for each
  // card.
  const Json confirmations = DpeicRepository::jsonMap(releve.value("confirmations_parois"));
  for (const SqlRow& m : murs) {
    const QString id = m.value("id").toString();
    const QString title =
        m.value("code").toString() + " · " + m.value("orientation").toString() + " " + m.value("composition").toString();
    // The answer is shown in place.
    QWidget* frame = parois_->place(id, title, [&] {
      QVBoxLayout* card = nullptr;
      QFrame* frame = survey_widgets::card("paroiCard", &card);
      frame->setProperty("paroiId", id);
      card->addWidget(form_fields::text(title, "titleSmall"));
      // The first value of each pair is what gets stored; the empty one stands for no answer.
      auto* segments = new SegmentedSelector({{"", "—"}, {"vu-isole", "Présent"}, {"absent", "Non"}});
      segments->setObjectName("confirmation");
      // Queued, so that the selector has finished its own click before confirmerParoi stores the
      // answer and shows the page again.
      connect(segments, &SegmentedSelector::chosen, this,
              [this, id](const QString& value) { confirmerParoi(id, value); }, Qt::QueuedConnection);
      card->addWidget(segments);
      return frame;
    });
    // A waiting answer is left as the user set it; without this test a refresh would put the older
    // stored one back.
    if (auto* segments = frame->findChild<SegmentedSelector*>("confirmation"); segments && !edits()->waits("confirmation/" + id))
      segments->setValue(json::text(confirmations, json::str(id).c_str()));
  }
  parois_->finish();
}

// Unlike the other answers of this page, these two are columns of the dwelling's own row, hence
// the "logement/" edit names and the update on another table.
QWidget* DpeicVisiteDetailScreen::planchersSection() {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(new SectionHeader("Plancher bas / Plafond du logement"));
  for (const auto& [column, title] : {std::pair<QString, QString>{"plancher_bas", "Plancher bas"},
                                      std::pair<QString, QString>{"plancher_haut", "Plafond / plancher haut"}}) {
    ChipOptions options;
    for (const auto& [key, label] : column == "plancher_bas" ? dpeic::planchersBas() : dpeic::planchersHauts())
      options << ChipOption(key, label);
    auto* chips = new FilterChips(options);
    chips->setObjectName(column);
    // The column name is copied into the closure, since the loop's own binding is gone by the time
    // a chip is tapped.
    connect(chips, &FilterChips::toggled, this, [this, column = column](const QString& value, bool on) {
      std::shared_ptr<DpeicRepository> repo;
      if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
      // Turning a chip off stores null. Turning another on replaces the column's value, so at most
      // one choice is kept, and showStored then selects that one alone.
      if (edits()->storeEdit("logement/" + column, [repo, id = logementId_, column, v = on ? QVariant(value) : QVariant()] {
            repo->update(DpeicRepository::kLogements, id, {{column, v}});
          }))
        changed();
    }, Qt::QueuedConnection);
    // The map's key is the column name, from which showStored gets both the value to show and the
    // edit name to ask about.
    planchers_.insert(column, chips);
    col->addWidget(survey_widgets::sectionTitle(title));
    col->addWidget(chips);
  }
  return box;
}

QWidget* DpeicVisiteDetailScreen::systemesSection() {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(new SectionHeader("Systèmes"));
  // The kind is at once the column of the visit record, the key of the summary label and the end
  // of the edit name, so these texts cannot be changed on their own.
  for (const QString kind : {"chauffage", "ecs", "ventilation"}) {
    auto* card = new ClickableCard;
    card->setObjectName("systemeCard");
    card->setProperty("kind", kind);
    auto* texts = new QVBoxLayout(card);
    texts->setContentsMargins(14, 10, 14, 10);
    texts->addWidget(form_fields::text(detailSystemeTitle(kind), "titleSmall"));
    QLabel* sub = form_fields::text({}, "bodySmall");
    sub->setObjectName("systemeResume");
    texts->addWidget(sub);
    resumes_.insert(kind, sub);
    connect(card, &ClickableCard::clicked, this, [this, kind] { openSysteme(kind); });
    col->addWidget(card);
  }
  return box;
}

QWidget* DpeicVisiteDetailScreen::photosSection() {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  auto* ajouter = new QPushButton("Photo");
  ajouter->setObjectName("photoButton");
  ajouter->setProperty("variant", "text");
  photosHeader_ = new SectionHeader({}, {ajouter});
  photosHeader_->setObjectName("photosHeader");
  col->addWidget(photosHeader_);
  connect(ajouter, &QPushButton::clicked, this, [this] {
    // The path comes through the callback, and adding ends in the same setPhoto as removing, so
    // both follow the same rules when a write fails.
    pickDossierPhoto(this, "dpeic_logement", [this](const QString& path) { setPhoto(path, true); });
  });
  // The file stays: only its entry leaves the record.
  photos_ = new survey_widgets::PhotoStripSlot({}, [this](const QString& path) { setPhoto(path, false); });
  col->addWidget(photos_);
  return box;
}

QWidget* DpeicVisiteDetailScreen::conformiteSection() {
  auto* box = new QWidget;
  auto* col = form_fields::column(box, 6);
  col->addWidget(new SectionHeader("Conformité avec déclaration syndic"));
  conformite_ = new ChoiceChips(
      ChipOptions{{"non-applicable", "Non applicable"}, {"conforme", "Conforme"}, {"anomalie", "Anomalie"}});
  conformite_->setObjectName("conformite");
  // Refreshes after storing, since the answer decides whether the notes block below is shown.
  connect(conformite_, &ChoiceChips::chosen, this,
          [this](const QString& value) { writeReleve("conformite_syndic", value, true); }, Qt::QueuedConnection);
  col->addWidget(conformite_);
  anomalie_ = KeyedWidgets::inColumn(col, "anomalie", 6);
  return box;
}

void DpeicVisiteDetailScreen::showConformite(const SqlRow& releve) {
  const QString current = releve.value("conformite_syndic").toString();
  // An answer whose write failed stays shown until it is stored.
  if (!edits()->waits("releve/conformite_syndic")) conformite_->setSelected(current);
  // The notes being typed stay until the field is left, whatever the answer became.
  if (current == "anomalie" || (notes_ && notes_->hasFocus()))
    anomalie_->place("anomalie", {}, [&] {
      auto* block = new QWidget;
      auto* col = form_fields::column(block, 6);
      col->addWidget(new InfoBanner("Anomalie détectée → l'arrêté §17.1.1.2 impose la visite de 2 logements "
                                    "supplémentaires de même typologie.",
                                    BannerKind::warning));
      notes_ = new QPlainTextEdit(releve.value("notes").toString());
      notes_->setObjectName("notesConformite");
      notes_->setPlaceholderText("Notes");
      notes_->setFixedHeight(64);
      // Connected after the initial text is set, so making the block writes nothing. Each
      // keystroke is stored without a refresh, which spares reading and showing the whole page
      // while the user types.
      connect(notes_, &QPlainTextEdit::textChanged, this,
              [this, notes = notes_.data()] { writeReleve("notes", notes->toPlainText(), false); });
      col->addWidget(form_fields::labelled("Notes", notes_));
      return block;
    });
  anomalie_->finish();
  // The pointer is null as long as no block has been made, which is the case until an anomaly is
  // declared.
  if (notes_) dpeic_fields::showNotes(notes_, releve.value("notes").toString());
}

// Builds the widgets in the order they appear on the page, without any stored value. showStored
// fills them right after and uses their pointers unchecked, so a widget it sets must be created
// here.
void DpeicVisiteDetailScreen::makeContent(QVBoxLayout* col) {
  visiteLine_ = new QWidget;
  visiteLine_->setObjectName("visiteLine");
  auto* line = new QHBoxLayout(visiteLine_);
  line->setContentsMargins(0, 0, 0, 0);
  auto* badge = new StatusBadge("Visité", [](const AppTheme& t) { return t.semantic.success; });
  badge->setObjectName("visiteBadge");
  line->addWidget(badge);
  line->addStretch(1);
  col->addWidget(visiteLine_);
  col->addWidget(menuiseriesSection());
  col->addWidget(paroisSection());
  col->addWidget(planchersSection());
  col->addWidget(systemesSection());
  col->addWidget(photosSection());
  col->addWidget(conformiteSection());
  dimensionsManquantes_ = new InfoBanner({}, BannerKind::warning);
  dimensionsManquantes_->setObjectName("dimensionsManquantes");
  col->addWidget(dimensionsManquantes_);
  final_ = new QPushButton;
  final_->setObjectName("finalButton");
  final_->setProperty("variant", "filled");
  // Queued because marquerVisite may close the page, which should not happen while the button is
  // still handling its click.
  connect(final_, &QPushButton::clicked, this, &DpeicVisiteDetailScreen::marquerVisite, Qt::QueuedConnection);
  col->addWidget(final_);
  col->addStretch(1);
}

void DpeicVisiteDetailScreen::showStored() {
  const std::optional<SqlRow>& logement = logement_;
  // The message takes the place of the content in the body, so a later patch returns false and a
  // full build follows.
  if (!logement) {
    setTitle({});
    setBodyMessage(kIntrouvable);
    return;
  }
  const SqlRow& releve = releve_;
  const std::vector<SqlRow>& types = types_;
  const std::vector<SqlRow>& murs = murs_;
  const std::shared_ptr<Json> data = scope_.read(dpeicDataProvider);
  const bool visite = DpeicRepository::wholeNumber(logement->value("visite")).value_or(0) == 1;
  setTitle(DpeicVisite::titre(*logement));
  setSubtitle("Étage " + detailOrNull(logement->value("etage")) + " · " + detailOrNull(logement->value("surface"), true) +
              " m²");

  // A column is returned only when the content has to be made; otherwise the widgets already there
  // are kept and merely given their new values, with their focus.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 14, this);
  if (col) makeContent(col);
  visiteLine_->setVisible(visite);
  // The waiting counts are included here, and the check on missing dimensions below uses the same
  // list. The cards and the final button therefore always agree.
  const QList<MenuiseriePlacee> placees = shownPlacees(releve);
  showMenuiseries(types, placees);
  showParois(murs, releve);
  // A choice whose write failed stays shown until it is stored.
  for (auto it = planchers_.begin(); it != planchers_.end(); ++it) {
    if (edits()->waits("logement/" + it.key())) continue;
    const QString current = logement->value(it.key()).toString();
    (*it)->setSelected(current.isEmpty() ? QStringList() : QStringList{current});
  }
  // The labels are those registered by systemesSection under each kind. Heating and hot water look
  // their generator up in separate catalogue lists, so they cannot share one call.
  resumes_.value("chauffage")->setText(DpeicVisite::resumeSysteme(DpeicRepository::jsonMap(releve.value("chauffage")),
                                                                  DpeicVisite::catalogue(*data, "GENERATEURS")));
  resumes_.value("ecs")->setText(DpeicVisite::resumeSysteme(DpeicRepository::jsonMap(releve.value("ecs")),
                                                            DpeicVisite::catalogue(*data, "GENERATEURS_ECS")));
  resumes_.value("ventilation")
      ->setText(DpeicVisite::resumeVentilation(DpeicRepository::jsonMap(releve.value("ventilation")),
                                               DpeicVisite::catalogue(*data, "VENTILS")));
  const QStringList photos = shownPhotos(releve);
  photosHeader_->setTitle("Photos (" + QString::number(photos.size()) + ")");
  photos_->setPhotos(photos);
  showConformite(releve);

  // Only types counted in this dwelling matter. If A has 2 units and no glazing while B has no
  // material and 0 units, A alone is named and the button is disabled until A is completed or its
  // count is 0.
  const QStringList incomplets = DpeicVisite::typesIncomplets(types, placees);
  dimensionsManquantes_->setText("Dimensions de menuiseries manquantes : complète " + incomplets.join(", ") +
                                 " à l'inventaire avant de valider.");
  dimensionsManquantes_->setVisible(!incomplets.isEmpty());
  final_->setText(visite ? "Visite mise à jour" : "Marquer comme visité");
  final_->setEnabled(incomplets.isEmpty());
  // Done last and only for new content, so that the body receives widgets already filled; on a
  // refresh the content is in place.
  if (col) setBody(content_.widget(), true);
}

// Checks nothing about missing dimensions itself: it relies on showStored having disabled the
// button, so another caller would have to make that check first.
void DpeicVisiteDetailScreen::marquerVisite() {
  std::shared_ptr<DpeicRepository> repo;
  if (!read([&] { repo = scope_.read(dpeicRepoProvider, missionId_); })) return;
  // Marking twice gives the same mark: a write that failed waits and is tried again on
  // the way out, the page staying (and the mark not shown) until it is stored.
  if (!edits()->storeEdit("visite", [repo, id = logementId_] { DpeicVisite(*repo).marquerVisite(id); })) return;
  // Comes before closing, so that the other pages learn of the mark while this one is still there
  // to tell them.
  changed();
  close();
}

void DpeicVisiteDetailScreen::openSysteme(const QString& kind) {
  auto repo = scope_.read(dpeicRepoProvider, missionId_);
  Json data;
  QVariant stored;
  if (!read([&] {
        data = *scope_.read(dpeicDataProvider);
        stored = repo->releve(logementId_).value(kind);
      }))
    return;
  // Each change writes the keys set here and not yet stored over the object as it is stored
  // then, so that a key written meanwhile elsewhere (another page, a restore) stays.
  auto systeme = std::make_shared<Json>(DpeicRepository::jsonMap(stored));
  // Two objects are kept: systeme is the whole system as the sheet shows it, edited only the keys
  // set here and not yet stored. They are shared pointers because the closures below outlive this
  // function.
  auto edited = std::make_shared<Json>(Json::object());
  auto* content = new QWidget;
  content->setObjectName("systemeSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(16, 8, 16, 16);
  col->setSpacing(8);
  col->addWidget(form_fields::text(detailSystemeTitle(kind), "titleMedium"));
  // The sheet's closures may run after the page is gone; each one tests this pointer before using
  // the page.
  QPointer<DpeicVisiteDetailScreen> self(this);
  // Unstored keys add up: if writing "marque" fails and the user then sets "annee", the next write
  // carries both. The shown object is updated whatever the outcome, so that fill sees the new
  // generator.
  auto set = [self, kind, systeme, edited](const char* key, const QString& value) {
    if (!self) return;
    (*systeme)[key] = json::str(value);
    (*edited)[key] = json::str(value);
    // Once stored, a key is the stored one's: a later write elsewhere is not taken back.
    if (self->writeSysteme(kind, *edited)) *edited = Json::object();
  };
  // The key also serves as object name, which is how showSysteme finds the value for each field; a
  // field named otherwise would not be refreshed.
  auto chipsSys = [&](const QString& label, const ChipOptions& options, const char* key) {
    auto* chips = new ChoiceChips(options);
    chips->setObjectName(key);
    chips->setSelected(json::text(*systeme, key));
    connect(chips, &ChoiceChips::chosen, content, [set, key](const QString& v) { set(key, v); });
    col->addWidget(survey_widgets::sectionTitle(label));
    col->addWidget(chips);
  };
  // Name and key are the same text in the calls below, as showSysteme looks a box's value up by
  // its object name.
  auto dropdown = [&](const QString& label, const QString& name, const Json& entries, const char* key) {
    QComboBox* box =
        dpeic_fields::dropdown(name, entries, json::text(*systeme, key), [set, key](const QString& v) { set(key, v); });
    col->addWidget(form_fields::labelled(label, box));
    return box;
  };
  auto textField = [&](const QString& label, const char* key, const QString& hint) {
    auto* edit = new QLineEdit(json::text(*systeme, key));
    edit->setObjectName(key);
    edit->setPlaceholderText(hint);
    // textEdited is emitted for the user's typing only, so the texts set by showSysteme do not
    // come back as edits.
    connect(edit, &QLineEdit::textEdited, content, [set, key](const QString& t) { set(key, t); });
    col->addWidget(form_fields::labelled(label, edit));
  };
  // A number is stored as text, in its shortest form ("9,5" gives "9.5").
  auto numberField = [&](const QString& label, const char* key, const QString& hint, NumberField::Kind numberKind) {
    auto* field = new NumberField(numberKind, key);
    field->setText(json::text(*systeme, key));
    field->setPlaceholderText(hint);
    connect(field, &NumberField::valueEdited, content,
            [set, key](std::optional<double> v) { set(key, NumberField::textOf(v)); });
    col->addWidget(form_fields::labelled(label, field));
  };

  // Stays empty for ventilation, which has no generator; showSysteme tests it before calling.
  std::function<void()> refill;  // the lists that follow the generator
  if (kind == "ventilation") {
    chipsSys("Type", detailOptions(DpeicVisite::catalogue(data, "VENTILS")), "type");
  } else {
    const bool chauffage = kind == "chauffage";
    chipsSys("Énergie", chipOptions(kDetailEnergies), "energie");
    QComboBox* generateur =
        dropdown(chauffage ? "Générateur" : "Production ECS", "generateur",
                 DpeicVisite::catalogue(data, chauffage ? "GENERATEURS" : "GENERATEURS_ECS"), "generateur");
    // Emitters and brands follow the generator chosen.
    auto* depCol = new QVBoxLayout;
    depCol->setSpacing(8);
    col->addLayout(depCol);
    // Holds its own copy of the catalogue but shares the system object, so each run sees the
    // current generator. It clears and makes again the dependent lists only, leaving the fields
    // above and below untouched, and writes nothing itself.
    auto fill = [depCol, data, systeme, set, chauffage, kind] {
      form_fields::clear(depCol);
      const QString gen = json::text(*systeme, "generateur");
      auto add = [&](const QString& label, const QString& name, const Json& entries, const char* key) {
        QComboBox* box = dpeic_fields::dropdown(name, entries, json::text(*systeme, key),
                                                [set, key](const QString& v) { set(key, v); });
        depCol->addWidget(form_fields::labelled(label, box));
      };
      if (chauffage) {
        add("Émetteur", "emetteur", DpeicVisite::emetteursPour(data, gen), "emetteur");
        add("Régulation", "regulation", DpeicVisite::catalogue(data, "REGULATIONS"), "regulation");
      }
      const Json marques = DpeicVisite::marquesPour(data, kind, gen);
      // With no brand known for the generator the field is left out altogether; the brand already
      // stored stays in the object.
      if (!marques.empty()) add("Marque", "marque", marques, "marque");
    };
    fill();
    refill = fill;
    // Connected after the dropdown's own handler, which puts the new generator in the shared
    // object that fill reads. In the other order the lists would follow the previous choice.
    connect(generateur, &QComboBox::activated, content, [fill](int) { fill(); });
    if (!chauffage) numberField("Volume (L)", "volume", "ex: 200", NumberField::Kind::Measure);
    numberField("Année", "annee", chauffage ? "ex: 2018" : "ex: 2015", NumberField::Kind::Year);
    textField("Modèle (libre)", "modele", "ex: ThemaPlus 24, Ecodense F25…");
  }
  textField("Notes", "notes", QString());
  // The system written elsewhere while the sheet is open shows in it, but for the field being
  // typed in and a change whose write waits: nothing no longer stored is left to be typed over.
  QString releveId;
  // The row followed is that of the visit record, which has its own id, not the dwelling's.
  read([&] { releveId = repo->releve(logementId_).value("id").toString(); });
  dpeic_fields::followRow(content, scope_, missionId_, DpeicRepository::kReleves, releveId,
                          [self, kind, systeme, content, refill] {
                            if (self) self->showSysteme(kind, *systeme, content, refill);
                          });
  auto* enregistrer = new QPushButton("Enregistrer");
  enregistrer->setObjectName("enregistrerButton");
  enregistrer->setProperty("variant", "filled");
  col->addWidget(enregistrer);
  col->addStretch(1);
  // Opened once its content is whole, so that the layout measures every field.
  BottomSheet* sheet = BottomSheet::open(this, content);
  sheet->setDraggableHeight(0.85, 0.25, 0.95);
  sheet->leaveThrough(edits());
  // The button stores nothing itself, since each field has written its change as it was made; it
  // only leaves the sheet.
  connect(enregistrer, &QPushButton::clicked, sheet, [sheet] { sheet->leave(0); });
  // However the sheet was ended, the page is refreshed here and only here: writeSysteme does not
  // do it, so the summaries keep their old text until then.
  connect(sheet, &BottomSheet::finished, this, [self](int) {
    if (self) self->changed();
  });
}

// Each table readHeld reads has to be listed here, else a write to it from another page would
// leave old rows on this one.
bool DpeicVisiteDetailScreen::concerns(const TableChanges& changes) const {
  return touchesAny(changes, {"immeubles_dpeic", "logements_dpeic", "menuiseries_types_dpeic",
                              "parois_types_dpeic", "releves_logements_dpeic"});
}
