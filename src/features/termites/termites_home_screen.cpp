/*
 * Shows the termite survey of one mission on a single page: general data, a banner on infestation,
 * a card per room and per outdoor zone, and the parts not visited. build() reads the repository
 * and the building tree, has makeContent() make the widgets when the content is new, then fills
 * them through showDiag(), showFindings() and showParts(). After a write, patch() reads only the
 * tables touched and calls the same three methods, which therefore need the widgets already made.
 * Both paths share tallies_, levels_ and noBuilding_, kept so that the room cards can be refreshed
 * without reading the tree. Form edits are stored by writeDiag(), whose waiting values showDiag()
 * lays over what it reads.
 */
#include "features/termites/termites_home_screen.h"

#include "data/db/sqlite_db.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_place_card.h"
#include "features/termites/termites_providers.h"
#include "features/termites/termites_repository.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "shared/confirm_dialog.h"
#include "shared/date_picker_dialog.h"
#include "shared/form_fields.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/material_icons.h"
#include "shared/mic_text_field.h"
#include "shared/number_field.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/toggle_switch.h"

namespace {

// Each stored value with its label. The value travels as the item's data, so the labels can be
// reworded without touching stored answers; showDiag() finds the item by value and takes a null
// column as "non_communique".
const QList<std::pair<QString, QString>> kArretes{
    {"oui", "Oui — zone sous arrêté"}, {"non", "Non"}, {"non_communique", "Non communiqué"}};

// Taken from Clock and not from QDate, so the button, the picker's starting day and the date shown
// all follow the same clock.
QDate today() { return Clock::nowDateTime().date(); }

// More findings written at once than this are read again with all the others, in one query.
constexpr qsizetype kMostReadOneByOne = 50;

// A visit, even of a large building, is over within a week.
constexpr double kMaxVisitMinutes = 7 * 24 * 60;

// Only a finding with a result counts as examined.
QString countText(const TermitesRepository::Counts& found) {
  // constats includes the findings still to examine, so they are taken off: 12 findings with 5
  // left read "7 élément(s) examiné(s) · 5 à examiner".
  QString count = QString::number(found.constats - found.aExaminer) + " élément(s) examiné(s)";
  if (found.aExaminer > 0) count += " · " + QString::number(found.aExaminer) + " à examiner";
  return count;
}

// A room's count and badge, on its card: signs of infestation first, then findings left
// to examine, then an absence; no badge without findings.
void showRoomFindings(TermitesPlaceCard* card, const TermitesRepository::Counts& found) {
  card->setCount(countText(found));
  // The first case that holds wins: a room with 2 signs and 3 findings left shows "2 indice(s)",
  // and the 3 are still told by the count line. Absence is reached only when nothing is left to
  // examine.
  if (found.indices > 0)
    card->setBadge(QString::number(found.indices) + " indice(s)", [](const AppTheme& t) { return t.semantic.danger; });
  else if (found.aExaminer > 0)
    card->setBadge("À examiner", [](const AppTheme& t) { return t.scheme.onSurfaceVariant; });
  else if (found.constats > 0)
    card->setBadge("Absence d'indice", [](const AppTheme& t) { return t.semantic.success; });
  else
    card->setBadge({}, QColor());
}

}  // namespace

TermitesHomeScreen::TermitesHomeScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent) {
  setObjectName("termitesHomeScreen");
  addPageAction(new ImpressionButton(missionId));
  // Started here and not in the base constructor, where a virtual call would not yet reach this
  // class's build().
  rebuild();
}

TermitesHomeScreen::~TermitesHomeScreen() = default;

// With tell, the record is read back and shown in all the fields; the date, the drop-down and the
// switch ask for it, since the date's label and the reference field depend on the stored answer.
// Typed text and minutes pass false, so a field is not set again while the user is in it.
void TermitesHomeScreen::writeDiag(const ColumnValues& values, bool tell) {
  std::shared_ptr<TermitesRepository> repo;
  if (!read(this, [&] { repo = scope_.read(termitesRepoProvider, missionId_); })) return;
  // A refused answer or text stays shown as set and waits to be tried again; the other
  // dossier screens are told of what was stored.
  edits()->storeColumns("diag", values, [repo](const ColumnValues& set) { repo->updateDiag(set); });
  if (!tell) return;
  QVariantMap diag;
  // When this read fails the fields stay as they are; the values were already handed to the edit
  // session.
  if (read(this, [&] { diag = repo->diag(); })) showDiag(diag);
}

// subPath is "piece/" or "zone/" and an id, giving a route such as
// "/missions/m1/termites/zone/abords". catchUp() is handed over as the callback, so what was
// written on the pushed page gets shown here.
void TermitesHomeScreen::open(const QString& subPath) {
  Router* router = Router::of(this);
  if (!router) return;
  router->push("/missions/" + missionId_ + "/termites/" + subPath, {}, this, [this](const QVariant&) { catchUp(); });
}

void TermitesHomeScreen::importDescriptif() {
  std::shared_ptr<TermitesRepository> repo;
  if (!read([&] { repo = scope_.read(termitesRepoProvider, missionId_); })) return;
  // Shared by the two lambdas below: the first sets the count, the second reads it. A plain local
  // could be gone by the time they run.
  auto count = std::make_shared<int>(0);
  // Becomes null if the screen is destroyed before the second lambda runs, which then ends without
  // a message.
  QPointer<TermitesHomeScreen> self(this);
  // The findings made show here in place, as the other screens show them.
  write(
      "importDescriptif", [repo, count] { *count = repo->importDescriptifBien(); },
      [self, count] {
        if (!self) return;
        SnackBar::showMessage(self, *count > 0 ? QString::number(*count) +
                                                     " élément(s) importé(s) depuis le descriptif du bien."
                                               : QString(kAucunDescriptif));
      },
      Shown::AsAnyWrite);
}

void TermitesHomeScreen::addNonVisitee() {
  QDialog* dialog = dialogFrame(this, "Partie non visitée", "nonVisiteeDialog");
  auto* partie = new QLineEdit;
  partie->setObjectName("partie");
  partie->setPlaceholderText("Partie (ex : combles, cave…)");
  auto* justification = new QLineEdit;
  justification->setObjectName("justification");
  justification->setPlaceholderText("Justification (ex : trappe inaccessible)");
  dialog->layout()->addWidget(partie);
  dialog->layout()->addWidget(justification);
  QPushButton* ajouter = addDialogButtons(dialog, "Ajouter", "filled");
  // A new part, made by "Ajouter": typed, every other way out asks before it is dropped.
  auto* edits = new EditSession(dialog);
  edits->begin(true);
  // textEdited fires for the user's typing only, not for text set by the program, so an untouched
  // dialog is not marked as changed.
  for (QLineEdit* field : {partie, justification}) connect(field, &QLineEdit::textEdited, edits, &EditSession::changed);
  // Refused, the dialog stays open with what was typed, the cause said over it.
  disconnect(ajouter, &QPushButton::clicked, dialog, &QDialog::accept);
  // With the button's usual accept cut just above, this handler alone decides when "Ajouter"
  // closes the dialog: at once for a blank part, otherwise only after the store went through.
  connect(ajouter, &QPushButton::clicked, dialog, [this, dialog, edits, partie, justification] {
    const QString p = partie->text().trimmed();
    const QString j = justification->text().trimmed();
    // Spaces alone count as blank after trimming: the dialog closes and nothing is stored.
    if (p.isEmpty()) {
      edits->revert();
      dialog->accept();
      return;
    }
    std::shared_ptr<TermitesRepository> repo;
    if (!read(dialog, [&] { repo = scope_.read(termitesRepoProvider, missionId_); })) return;
    // Stored by the dialog's binding: refused, it says why and keeps what was typed.
    edits->setStore([repo, p, j] { repo->addNonVisitee(p, j); });
    // The store was set just above with the text of this click, so a new try after a refusal sends
    // the corrected text and not the first one.
    if (!edits->submit()) return;
    dialog->accept();
    // The dialog stores through its own session and not through the page's write(), so the page
    // has to be asked to show the new part.
    catchUp();
  });
  // open() returns at once, which is why the handler captures the dialog, its session and its
  // fields by value: this method's locals are gone when the button is clicked.
  dialog->open();
}

void TermitesHomeScreen::build() {
  auto repo = scope_.read(termitesRepoProvider, missionId_);
  const Json norme = *scope_.read(normeTermitesProvider);
  auto tree = scope_.read(descriptifRepoProvider, missionId_);
  // The reading is all done before content_.renew(), so a read that throws leaves the widgets as
  // they were.
  const QVariantMap diag = repo->diag();
  // One tally per finding, keyed by its id, kept so that patch() can replace a single one and
  // count again without reading the rest.
  tallies_ = repo->tallies();
  const QList<QVariantMap> nonVisitees = repo->nonVisitees();
  // build() can run more than once; without this the rooms of the last run would be listed twice.
  levels_.clear();
  const std::vector<SqlRow> batiments = tree->batiments();
  // Kept for showFindings(), which patch() also calls without reading the tree.
  noBuilding_ = batiments.empty();
  for (const SqlRow& batiment : batiments)
    for (const SqlRow& niveau : tree->niveaux(batiment.value("id").toString())) {
      // Rooms are grouped under one heading per level, with the building's name in front: building
      // "A" and level "RDC" give "A — RDC", so equal level names in two buildings stay apart.
      Level level{niveau.value("id").toString(),
                  batiment.value("nom").toString() + " — " + niveau.value("nom").toString(),
                  {}};
      for (const SqlRow& piece : tree->pieces(level.id))
        level.pieces.append({piece.value("id").toString(), piece.value("nom").toString()});
      levels_ << level;
    }
  // Must be set before showDiag() runs, which shows it while the survey has no text of its own.
  moyensDefaut_ = json::getString(norme, "moyens_investigation_defaut");
  setTitle(kTitle);

  // Null when the content already there is kept: makeContent() is then skipped and the show
  // methods below update the existing widgets, instead of adding a second set.
  QVBoxLayout* col = content_.renew(body(), {16, 16, 16, 32}, 12, this);
  if (col) makeContent(col);
  showDiag(diag);
  showFindings(TermitesRepository::countsOf(tallies_));
  showParts(nonVisitees);
  // A new content is shown once whole, its cards in.
  if (col) setBody(content_.widget(), true);
}

bool TermitesHomeScreen::patch(const TableChanges& changes) {
  // Rooms are read from the tree in build() only, so a change to them cannot be shown from here.
  // The other tests make sure the widgets exist and are the page's current body before they are
  // touched.
  if (touchesRooms(changes) || !content_.widget() || body() != content_.widget() || !banner_) return false;
  auto repo = scope_.read(termitesRepoProvider, missionId_);
  if (changes.touches(QLatin1String(TermitesRepository::kConstatsTable))) {
    const auto* written = changes.rowsOf(QLatin1String(TermitesRepository::kConstatsTable));
    // Without a list of rows, or with a longer one, all the tallies are read together: 50 findings
    // are read one by one, 51 in one query.
    if (written && written->size() <= kMostReadOneByOne) {
      // A written finding that has no tally any more is taken out of the map, so a deleted one
      // stops being counted.
      for (auto it = written->begin(); it != written->end(); ++it)
        if (auto tally = repo->tally(it.key()))
          tallies_.insert(it.key(), *tally);
        else
          tallies_.remove(it.key());
    } else {
      tallies_ = repo->tallies();
    }
    // Counted over the whole map, the findings not read again included, so the totals stay right
    // after a partial read.
    showFindings(TermitesRepository::countsOf(tallies_));
  }
  if (changes.touches(QStringLiteral("diag_termites"))) showDiag(repo->diag());
  if (changes.touches(QStringLiteral("termites_parties_non_visitees"))) showParts(repo->nonVisitees());
  return true;
}

void TermitesHomeScreen::showParts(const QList<QVariantMap>& nonVisitees) {
  // The card's key is the part's id and its content is both texts joined. The separator is a
  // control character, so "ab" with "c" does not look the same as "a" with "bc". A part no longer
  // stored is just not placed before finish() ends the round.
  for (const QVariantMap& part : nonVisitees)
    parts_->place(part.value("id").toString(),
                  part.value("partie").toString() + '\x1f' + part.value("justification").toString(),
                  [&] { return nonVisiteeCard(part); });
  parts_->finish();
  // Hidden when empty, the holder takes no room in the column.
  partsHolder_->setVisible(!nonVisitees.isEmpty());
}

// The column serves both as the key written at each edit and as the object name of the inner
// editor. That editor is a text edit for more than one line and a line edit otherwise; the cast
// below gives both branches one pointer type.
MicTextField* TermitesHomeScreen::textField(const QString& label, const QString& hint, int lines,
                                            const QString& column) {
  auto* field = new MicTextField(label, hint, lines, QString(),
                                 [this, column](const QString& t) { writeDiag({{column, t}}, false); });
  (lines > 1 ? static_cast<QWidget*>(field->textEdit()) : field->lineEdit())->setObjectName(column);
  // Some labels are whole sentences; unwrapped, they would set the page's minimum width.
  field->labelWidget()->setWordWrap(true);
  return field;
}

void TermitesHomeScreen::makeContent(QVBoxLayout* col) {
  const AppTheme& theme = appTheme();
  // Its pointers lead to the fields of the former content; showDiag() would otherwise go on
  // writing to them.
  texts_.clear();
  banner_ = KeyedWidgets::inColumn(col, "bannerSlot", 0);

  // General data.
  QVBoxLayout* info = nullptr;
  col->addWidget(survey_widgets::card("informationsCard", &info, "Informations générales"));
  date_ = new QPushButton;
  date_->setObjectName("dateVisite");
  date_->setProperty("variant", "outlined");
  date_->setIcon(MaterialIcons::icon("event", 18, theme.scheme.primary));
  connect(date_, &QPushButton::clicked, this, [this] {
    pickDate(this, "Date de visite", today(),
             [this](const QDate& picked) { writeDiag({{"date_visite", picked.toString("yyyy-MM-dd")}}, true); });
  });
  auto* todayButton = new QPushButton("Aujourd'hui");
  todayButton->setObjectName("aujourdhui");
  todayButton->setProperty("variant", "text");
  connect(todayButton, &QPushButton::clicked, this,
          [this] { writeDiag({{"date_visite", today().toString("yyyy-MM-dd")}}, true); });
  auto* dateRow = new QHBoxLayout;
  dateRow->addWidget(date_);
  dateRow->addWidget(todayButton);
  dateRow->addStretch(1);
  info->addLayout(dateRow);

  temps_ = new NumberField(NumberField::Kind::Count, "temps_passe_minutes");
  // The limit is 7 × 24 × 60 = 10,080 minutes.
  temps_->setRange(0, kMaxVisitMinutes);
  // An emptied field is stored as null and not as 0, so showDiag() shows it blank again. The cast
  // stores whole minutes: 45.0 becomes 45.
  connect(temps_, &NumberField::valueEdited, this, [this](std::optional<double> v) {
    writeDiag({{"temps_passe_minutes", v ? QVariant(qlonglong(*v)) : QVariant()}}, false);
  });
  info->addWidget(form_fields::labelled("Temps passé (min)", temps_));

  arrete_ = new QComboBox;
  arrete_->setObjectName("arrete_prefectoral");
  for (const auto& [value, label] : kArretes) arrete_->addItem(label, value);
  // activated comes from a choice by the user only, not from showDiag() setting the index. Telling
  // the page lets the reference field appear or go at once.
  connect(arrete_, &QComboBox::activated, this, [this](int index) {
    writeDiag({{"arrete_prefectoral", arrete_->itemData(index).toString()}}, true);
  });
  info->addWidget(form_fields::labelled("Zone contaminée (arrêté préfectoral L 131-3)", arrete_));
  // Only the holder is made here; showDiag() places the reference field in it and sets its text.
  referenceHolder_ = new QWidget;
  referenceHolder_->setObjectName("referenceArrete");
  reference_ = KeyedWidgets::inColumn(referenceHolder_, 0);
  form_fields::keepSpaceWhenHidden(referenceHolder_);
  info->addWidget(referenceHolder_);
  // Each text field of a card and its column.
  auto text = [this](QVBoxLayout* card, const QString& label, int lines, const QString& column) {
    MicTextField* field = textField(label, {}, lines, column);
    card->addWidget(field);
    // Remembered so that showDiag() can fill the field from its column. The reference field is not
    // in this list, as showDiag() handles it apart.
    texts_ << std::pair{field, column};
  };
  text(info, "Traitements antérieurs (déclarés par le donneur d'ordre)", 1, "traitements_anterieurs");
  presence_ = new SwitchTile("Présence de termites déclarée dans le bâtiment");
  presence_->setObjectName("presence_termites_declaree");
  connect(presence_, &SwitchTile::toggled, this,
          [this](bool on) { writeDiag({{"presence_termites_declaree", on ? 1 : 0}}, true); });
  info->addWidget(presence_);
  text(info, "Moyens d'investigation", 3, "moyens_investigation");

  auto* importer = new QPushButton("Importer le descriptif du bien");
  importer->setObjectName("importerDescriptif");
  importer->setProperty("variant", "outlined");
  importer->setIcon(MaterialIcons::icon("download", 18, theme.scheme.primary));
  connect(importer, &QPushButton::clicked, this, &TermitesHomeScreen::importDescriptif);
  col->addWidget(importer);

  col->addWidget(new SectionHeader("Constats par pièce"));
  // Left empty here, like the zones below: showFindings() fills both once the counts are known.
  rooms_ = KeyedWidgets::inColumn(col, "pieces", 12);
  col->addWidget(new SectionHeader("Abords (10 m) & divers"));
  zones_ = KeyedWidgets::inColumn(col, "zones", 12);

  auto* ajouter = new QPushButton("Ajouter");
  ajouter->setObjectName("ajouterNonVisitee");
  ajouter->setProperty("variant", "text");
  ajouter->setIcon(MaterialIcons::icon("add", 18, theme.scheme.primary));
  connect(ajouter, &QPushButton::clicked, this, &TermitesHomeScreen::addNonVisitee);
  col->addWidget(new SectionHeader("Parties non visitées / non examinées", {ajouter}));
  partsHolder_ = new QWidget;
  partsHolder_->setObjectName("nonVisitees");
  parts_ = KeyedWidgets::inColumn(partsHolder_, 12);
  col->addWidget(partsHolder_);

  // Other observations.
  QVBoxLayout* other = nullptr;
  col->addWidget(survey_widgets::card("constatationsCard", &other, "Constatations diverses"));
  for (const auto& [label, lines, column] :
       QList<std::tuple<QString, int, QString>>{
           {"Indices d'autres agents de dégradation biologique du bois (situés par partie de bâtiment)", 3,
            "constatations_diverses"},
           {"Indices d'infestation aux abords immédiats", 2, "indices_abords"},
           {"Signes de traitement antérieur", 2, "signes_traitement_anterieur"}})
    text(other, label, lines, column);
  // Takes up the height left over, so the cards stay at the top of a tall window.
  col->addStretch(1);
}

void TermitesHomeScreen::showDiag(const QVariantMap& read) {
  // An answer that waits to be stored wins over the value read, so a refresh does not wipe what
  // the user just entered.
  const QVariantMap diag = edits()->over("diag", read);
  const QVariant stored = diag.value("date_visite");
  QString label = "Date de visite";
  // Without a date the button keeps its title as label. A stored date is turned from "2025-03-09"
  // into "09/03/2025".
  if (!stored.isNull()) {
    QDate date = QDate::fromString(stored.toString(), "yyyy-MM-dd");
    if (!date.isValid()) date = today();
    label = date.toString("dd/MM/yyyy");
  }
  date_->setText(label);

  const QVariant minutes = diag.value("temps_passe_minutes");
  temps_->setText(minutes.isNull() ? QString() : minutes.toString());

  QString arrete = diag.value("arrete_prefectoral").toString();
  // The default is for display only and is not written back.
  if (diag.value("arrete_prefectoral").isNull()) arrete = "non_communique";
  {
    const QSignalBlocker silent(arrete_);
    arrete_->setCurrentIndex(arrete_->findData(arrete));
  }
  const QString reference = diag.value("arrete_reference").toString();
  // The content key is empty, so the same field is kept from one call to the next, with its
  // cursor. The cast holds because the lambda makes nothing but a MicTextField under this key.
  auto* field = static_cast<MicTextField*>(reference_->place("reference", {}, [this] {
    return textField("Référence de l'arrêté", "ex : Arrêté préfectoral n° 2015-360 du 12/06/2015", 1,
                     "arrete_reference");
  }));
  field->showStored(reference);
  reference_->finish();
  // Shown for "oui" only, its line kept meanwhile: the fields under the drop-down, where
  // its list was open, stay put.
  referenceHolder_->setVisible(arrete == QLatin1String("oui"));

  {
    // Blocked, setChecked() cannot reach the toggled handler, which would store the value just
    // read and call showDiag() again.
    const QSignalBlocker silent(presence_);
    presence_->setChecked(diag.value("presence_termites_declaree").toInt() == 1);
  }
  // The default for the means of investigation is only shown here; the column stays empty until
  // the user edits the field.
  for (const auto& [field, column] : texts_) {
    QString text = diag.value(column).toString();
    // The reference text stands in until the user writes the survey's own.
    if (column == QLatin1String("moyens_investigation") && text.isEmpty()) text = moyensDefaut_;
    field->showStored(text);
  }
}

void TermitesHomeScreen::showFindings(const TermitesRepository::PlaceCounts& counts) {
  TermitesRepository::Counts total;
  // The banner's totals are added up from the zone counts; the counts per room are used for the
  // cards further down.
  for (const TermitesRepository::Counts& c : counts.zones) {
    total.constats += c.constats;
    total.indices += c.indices;
    total.aExaminer += c.aExaminer;
  }
  // Absence is told only once every finding has its result.
  const QString state = total.indices > 0                 ? QStringLiteral("indice")
                        : total.constats == 0             ? QStringLiteral("vide")
                        : total.aExaminer > 0             ? QStringLiteral("a_examiner/") + QString::number(total.aExaminer)
                                                          : QStringLiteral("absence");
  // state tells whether the banner has to be made again. It carries the number left to examine, so
  // going from 3 to 2 changes the text, but not the number of signs, which the warning does not
  // show. The tests in the lambda must keep the order of those that make state, or an outdated
  // banner could stay.
  banner_->place("banner", state, [total] {
    InfoBanner* banner = nullptr;
    if (total.indices > 0)
      banner = new InfoBanner(
          "Indices d'infestation de termites relevés — déclaration en mairie obligatoire (L 126-4 / R 126-2 CCH).",
          BannerKind::warning);
    else if (total.constats == 0)
      banner = new InfoBanner("Aucun élément examiné à ce stade de la visite.", BannerKind::info);
    else if (total.aExaminer > 0)
      banner = new InfoBanner(QString::number(total.aExaminer) +
                                  " élément(s) à examiner : l'absence d'indice ne peut pas encore être conclue.",
                              BannerKind::info);
    else
      banner = new InfoBanner("Absence d'indice d'infestation de termites à ce stade de la visite.",
                              BannerKind::success);
    banner->setObjectName("infestationBanner");
    return banner;
  });
  banner_->finish();

  if (noBuilding_)
    rooms_->place("sansDescriptif", {}, [] {
      auto* hint = new InfoBanner("Créez d'abord le descriptif (bâtiments/niveaux/pièces).", BannerKind::info);
      hint->setObjectName("sansDescriptif");
      return hint;
    });
  for (const Level& level : levels_) {
    const QString& title = level.title;
    // The prefixes "n/" and "p/" keep level and room keys apart, as both are placed in the same
    // column.
    rooms_->place("n/" + level.id, title, [&] {
      auto* header = new QLabel(title);
      header->setObjectName("niveauHeader");
      survey_widgets::textLook(header, 12, 600);
      return header;
    });
    for (const auto& piece : level.pieces) {
      const QString& id = piece.first;
      const QString& nom = piece.second;
      // A room without findings is not in the map and gets default counts: its card reads "0
      // élément(s) examiné(s)" and has no badge.
      const TermitesRepository::Counts found = counts.pieces.value(id);
      // A card stays for its room: its count and badge follow the findings in place.
      auto* card = static_cast<TermitesPlaceCard*>(rooms_->place("p/" + id, nom, [&] {
        auto* made = new TermitesPlaceCard(nom, countText(found));
        made->setProperty("pieceId", id);
        // The id is captured by value: the reference leads into levels_, which the next build()
        // clears while the card may live on.
        connect(made, &ClickableCard::clicked, this, [this, id] { open("piece/" + id); });
        return made;
      }));
      // Done outside the lambda, which does not run for a card that is kept; new and kept cards
      // both get their count here.
      showRoomFindings(card, found);
    }
  }
  rooms_->finish();

  for (const auto& place : QList<std::pair<QString, QString>>{{"abords", "Abords du bâtiment"},
                                                              {"divers", "Divers (ameublement, stockage…)"}}) {
    const QString zone = place.first;
    const TermitesRepository::Counts found = counts.zones.value(zone);
    // Unlike a room's card, this one is made again when its numbers change, as they are part of
    // its content key: 5 findings with 2 left give "5/2". The card's text depends on these two
    // numbers only.
    zones_->place(zone, QString::number(found.constats) + '/' + QString::number(found.aExaminer), [&] {
      auto* card = new TermitesPlaceCard(place.second, countText(found));
      card->setProperty("zone", zone);
      connect(card, &ClickableCard::clicked, this, [this, zone] { open("zone/" + zone); });
      return card;
    });
  }
  zones_->finish();
}

QWidget* TermitesHomeScreen::nonVisiteeCard(const QVariantMap& part) {
  const AppTheme& theme = appTheme();
  QVBoxLayout* partCol = nullptr;
  QFrame* card = survey_widgets::card("nonVisiteeCard", &partCol);
  card->setProperty("nonVisiteeId", part.value("id"));
  auto* row = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(form_fields::text(part.value("partie").toString(), "titleSmall"));
  texts->addWidget(form_fields::text("Justification : " + part.value("justification").toString(), "bodySmall"));
  // The stretch gives the texts all the spare width and keeps the delete button at the right edge.
  row->addLayout(texts, 1);
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
  del->setObjectName("supprimerNonVisitee");
  // The id and name are copied into the lambda because part belongs to a list that is gone by the
  // time of the click.
  connect(del, &QToolButton::clicked, this,
          [this, id = part.value("id").toString(), partie = part.value("partie").toString()] {
            confirmAction(
                this, QStringLiteral("Supprimer la partie non visitée ?"), QStringLiteral("Supprimer"),
                [this, id] {
                  // Looked up only once the user has confirmed; when that fails, nothing is
                  // written. The write lambda then holds the repository itself.
                  std::shared_ptr<TermitesRepository> repo;
                  if (!read([&] { repo = scope_.read(termitesRepoProvider, missionId_); })) return;
                  write("removeNonVisitee/" + id, [repo, id] { repo->removeNonVisitee(id); }, {}, Shown::AsAnyWrite);
                },
                QStringLiteral("« %1 » et sa justification seront supprimées.").arg(partie), true);
          });
  row->addWidget(del);
  partCol->addLayout(row);
  return card;
}

bool TermitesHomeScreen::concerns(const TableChanges& changes) const {
  // Diagnosis, findings and parts are what patch() shows in place; a room change is listed too,
  // though patch() refuses it, so that the page is built again. A table newly handled in patch()
  // has to be added here as well.
  return touchesAny(changes, {"diag_termites", "termites_constats", "termites_parties_non_visitees"}) ||
         touchesRooms(changes);
}
