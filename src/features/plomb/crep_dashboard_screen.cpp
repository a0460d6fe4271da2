/*
 * Shows a lead survey's dashboard: counts, calibration, the property's situation, rooms not
 * visited, and the units as room cards or as one long list. readState() loads the survey and the
 * building's rooms into members, and showState() puts them into widgets that makeContent() builds
 * once and keeps until the theme or the page body changes. Edits of the survey's row go through
 * writeDiag(), changes to units through changeUnits(), and showOwnWrite() refreshes after them.
 * linesShown_ tells whether the list reflects every write, which decides between patching lines
 * and setting them all.
 */
#include "features/plomb/crep_dashboard_screen.h"
#include "features/plomb/crep_releve.h"

#include "shared/cards_in_view.h"

#include "data/db/sqlite_db.h"

#include <QCheckBox>
#include <QHash>
#include <QDate>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "shared/edit_session.h"
#include "shared/provider_scope.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "features/plomb/crep_providers.h"
#include "features/plomb/crep_ud_lines.h"
#include "features/shared/dossier_rooms.h"
#include "features/shared/locaux_non_visites_card.h"
#include "features/shared/survey_widgets.h"
#include "features/termites/termites_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/clock.h"
#include "shared/clickable_card.h"
#include "shared/confirm_dialog.h"
#include "shared/floating_actions.h"
#include "shared/form_fields.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/json_list.h"
#include "shared/material_icons.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/stat_card.h"
#include "shared/number_field.h"
#include "shared/text_format.h"
#include "shared/theme.h"
#include "shared/wrap_check_box.h"

namespace {

// The concentration of a stored calibration object, as typed; empty when unreadable.
QString concentrationText(const QVariant& stored) {
  // A null concentration, which is what an emptied calibration field stores, also gives an empty
  // text.
  const Json j = json::tryParse(stored.toString());
  if (!j.is_object()) return {};
  auto it = j.find("concentration");
  if (it == j.end() || !it->is_number()) return {};
  return json::textForm(*it);
}

// A room's units by class, as the reports class them.
QString countOf(const QList<UniteDiagCrep>& units, int classement) {
  return QString::number(std::count_if(units.begin(), units.end(), [classement](const UniteDiagCrep& u) {
    return crepClasse(u) == classement;
  }));
}

bool hasClass(const QList<UniteDiagCrep>& units, int classement) { return countOf(units, classement) != QLatin1String("0"); }

// The highest class comes first and a class without units is left out: four units, one of class 3,
// two of class 1 and one of class 0, read "4 UD(s) · 1 Cl.3 · 2 Cl.1". Class 0 shows up in the
// total alone.
QString pieceSubtitleOf(const QList<UniteDiagCrep>& units) {
  if (units.isEmpty()) return QStringLiteral("À saisir — appuyez pour ajouter les UDs");
  QStringList parts{QString("%1 UD(s)").arg(units.size())};
  for (int c = 3; c >= 1; --c)
    if (hasClass(units, c)) parts << countOf(units, c) + " Cl." + QString::number(c);
  return parts.join(" · ");
}

// What a room's card shows: it is made again when this changes.
QString pieceShown(const QList<UniteDiagCrep>& units) {
  // The total, then classes 1 to 3: the same four units give "4/2/0/1". A change to a unit that
  // moves none of these numbers leaves the card as it is.
  QString shown = QString::number(units.size());
  for (int c = 1; c <= 3; ++c) shown += '/' + countOf(units, c);
  return shown;
}

constexpr int kCardSpacing = 12;

}  // namespace

CrepDashboardScreen::CrepDashboardScreen(ProviderScope& scope, const QString& missionId, const QString& typeMission,
                                         QWidget* parent)
    : CrepPage(scope, missionId, typeMission, parent) {
  setObjectName("crepDashboardScreen");
  const AppTheme& theme = appTheme();
  importer_ = survey_widgets::iconButton("download", "Importer le descriptif du bien", theme.scheme.onSurface);
  importer_->setObjectName("importerDescriptif");
  connect(importer_, &QToolButton::clicked, this, &CrepDashboardScreen::importer);
  addPageAction(importer_);
  addPageAction(new ImpressionButton(missionId));
  corbeille_ = survey_widgets::iconButton("delete_outline", "Corbeille CREP", theme.scheme.onSurface);
  corbeille_->setObjectName("corbeilleCrep");
  corbeilleBadge_ = new QLabel(corbeille_);
  corbeilleBadge_->setObjectName("corbeilleBadge");
  corbeilleBadge_->setAlignment(Qt::AlignCenter);
  corbeilleBadge_->setProperty("crepLook", "badge");
  corbeilleBadge_->move(16, 0);
  connect(corbeille_, &QToolButton::clicked, this, &CrepDashboardScreen::showCorbeille);
  addPageAction(corbeille_);
  // Every write of the building tree, those concerns() is not asked about included. This
  // runs after the page was asked about the same writes (and may have shown them already).
  try {
    connect(&repo().dossier()->db(), &SqliteDb::changed, this, [this](const TableChanges& changes) {
      // concerns() leaves the address of the changes it was asked about in askedAbout_. For that
      // same batch it has set treeStale_ itself and the page may have read the rooms since, so
      // setting it again would cause a needless read. Any other batch that touches rooms marks
      // them stale here. The address is taken back to null so that it matches one batch at most.
      if (touchesRooms(changes) && &changes != std::exchange(askedAbout_, nullptr)) treeStale_ = true;
    });
  } catch (const std::exception&) {
    // No dossier: the build says why.
  }
  rebuild();
}

CrepDashboardScreen::~CrepDashboardScreen() = default;

// True means that the values were handed to the edit session, not that they are stored. False
// means that the repository could not be read and the page was rebuilt, so a caller should not go
// on with its own update.
bool CrepDashboardScreen::writeDiag(const ColumnValues& values, bool refresh) {
  std::shared_ptr<CrepRepository> repo;
  if (!read(this, [&] { repo = scope_.read(crepRepoProvider, {missionId_, typeMission_}); })) {
    rebuild();
    return false;
  }
  // A refused value stays shown as set and waits to be tried again; the other dossier
  // screens are told of what was stored.
  edits()->storeColumns("diag", values, [repo](const ColumnValues& set) { repo->updateDiag(set); });
  // Asked for when other parts of the page depend on the value; a field that already shows what
  // was typed passes false.
  if (refresh) showOwnWrite();
  return true;
}

// Runs a change of the units under a save key, shows its effect, then calls then. The guarded
// pointer covers a page closed before the write ends: in that case neither the refresh nor then
// happens.
void CrepDashboardScreen::changeUnits(const QString& key, std::function<std::optional<QString>(CrepRepository&)> fn,
                                      std::function<void()> then) {
  std::shared_ptr<CrepRepository> r;
  if (!read([&] { r = scope_.read(crepRepoProvider, MissionTypeKey{missionId_, typeMission_}); })) return rebuild();
  const QPointer<CrepDashboardScreen> self(this);
  save(key, [r, fn = std::move(fn)] { return fn(*r); }, [self, then = std::move(then)] {
    if (!self) return;
    self->showOwnWrite();
    if (then) then();
  });
}

// Refreshes in place when the content is the page's current body; otherwise there is nothing to
// update and bump() is called instead.
void CrepDashboardScreen::showOwnWrite() {
  if (!content_ || body() != content_) {
    bump();
    return;
  }
  // Cleared before the read: if that throws, the flag stays false and the next display sets every
  // line instead of patching lines that missed a write.
  const bool linesWereShown = std::exchange(linesShown_, false);
  if (!read([&] { showState(readState(true), linesWereShown); })) rebuild();
}

// Coming back from the room's screen calls catchUp(), since units may have been added or changed
// there.
void CrepDashboardScreen::openPiece(const QString& pieceNom) {
  Router* router = Router::of(this);
  if (!router) return;
  router->push(RouteTable::location({"missions", missionId_, "plomb", typeMission_, "piece", pieceNom}), {}, this,
               [this](const QVariant&) { catchUp(); });
}

void CrepDashboardScreen::importer() {
  std::shared_ptr<CrepRepository> r;
  if (!read([&] { r = scope_.read(crepRepoProvider, MissionTypeKey{missionId_, typeMission_}); })) return;
  // The number of units made is set by the write and read by the step after it, so both closures
  // share it.
  auto n = std::make_shared<int>(0);
  const QPointer<CrepDashboardScreen> self(this);
  write("importDescriptif", [r, n] { *n = r->importDescriptifBien(); }, [self, n] {
    if (!self) return;
    self->showOwnWrite();
    SnackBar::showMessage(self, *n > 0 ? QString("%1 unité(s) créée(s) depuis le descriptif du bien.").arg(*n)
                                       : QString("Aucune pièce à importer — renseignez le descriptif du bien "
                                                 "(module Mesurage)."));
  });
}

// With survey false the survey's members stay as they are and the result names no written row. The
// building's rooms are read again on their own flag, whichever value survey has.
WrittenRows CrepDashboardScreen::readState(bool survey) {
  WrittenRows written;
  if (survey) {
    // One read of the survey's row; its lists are read and parsed only when written elsewhere.
    CrepRepository& r = repo();
    CrepRepository::State state = r.state();
    row_ = std::move(state.row);
    uds_ = std::move(state.uds);
    nbTrash_ = int(state.trash.size());
    written = r.udsWrittenSince(udsSeen_);
  }
  if (treeStale_) {
    treeRooms_ = roomNames(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
    // Cleared after the read has succeeded: if the read throws, the rooms stay marked stale and
    // the next pass tries again.
    treeStale_ = false;
  }
  return written;
}

// Reads first, then reuses the content or makes a new one. An exception from the read leaves the
// earlier content untouched.
void CrepDashboardScreen::build() {
  // Until the lines show every write (a build that throws shows none of them).
  const bool linesWereShown = std::exchange(linesShown_, false);
  const WrittenRows written = readState(true);
  setTitle(crepTitle(typeMission_));
  const AppTheme& theme = appTheme();
  const QString themeKey = theme.scheme.primary.name() + theme.cardColor.name() + theme.semantic.danger.name();
  // New content is needed the first time, when the body is something else, or when one of the
  // three colours in the key has changed. Otherwise the existing widgets are updated, and keep
  // their state.
  const bool fresh = !content_ || body() != content_ || themeKey != themeShown_;
  if (fresh) {
    themeShown_ = themeKey;
    makeContent();
    // An icon set lays the title bar out again: only when the theme changed.
    importer_->setIcon(MaterialIcons::icon("download", 22, theme.scheme.onSurface));
    corbeille_->setIcon(MaterialIcons::icon("delete_outline", 22, theme.scheme.onSurface));
  }
  // A new content has no list of units yet, so lines shown in the earlier one cannot be patched.
  showState(written, linesWereShown && !fresh);
  // A new content goes in whole: widgets added to a page in place are styled one by one.
  if (fresh) setBody(content_, true, {ajouter_});
}

// Updates the page from a batch of writes without building it again, and returns false when the
// content is not on display. The survey is read again only if its table was touched; a change to
// the building alone relies on treeStale_, set in concerns().
bool CrepDashboardScreen::patch(const TableChanges& changes) {
  if (!content_ || body() != content_) return false;
  const bool linesWereShown = std::exchange(linesShown_, false);
  showState(readState(touchesAny(changes, {"diag_crep"})), linesWereShown);
  return true;
}

// Puts the members read by readState() into the widgets. The rooms are those named by units joined
// with those of the building, each once: units in "Cuisine" and a building with "Cuisine" and
// "Salon" give two rooms.
void CrepDashboardScreen::showState(const WrittenRows& written, bool linesWereShown) {
  QSet<QString> named;
  QStringList rooms;
  for (const UniteDiagCrep& u : uds_)
    if (!named.contains(u.pieceNom)) {
      named.insert(u.pieceNom);
      rooms << u.pieceNom;
    }
  for (const QString& nom : treeRooms_)
    if (!named.contains(nom)) {
      named.insert(nom);
      rooms << nom;
    }
  // The order is by character code, not by dictionary, so "Étage" comes after "Salon". A fixed
  // order also lets showList() tell by a plain comparison whether the rooms changed.
  std::sort(rooms.begin(), rooms.end());

  if (const QString shown = QString::number(nbTrash_); corbeilleBadge_->text() != shown) {
    corbeilleBadge_->setText(shown);
    // The badge is placed by hand over the icon, outside any layout, so it has to be resized to
    // its text here.
    corbeilleBadge_->adjustSize();
  }
  corbeilleBadge_->setVisible(nbTrash_ > 0);
  // Set before showEtalonnage(), which works out the number of the exit measure from it.
  nbUds_ = int(uds_.size());
  pieces_->setValue(QString::number(rooms.size()));
  unites_->setValue(QString::number(uds_.size()));
  // Values set on the page but not stored yet are laid over the row read, so a refresh does not
  // put back the older ones.
  const QVariantMap row = edits()->over("diag", row_);
  // The counts and the rooms without any unit, as the reports state them.
  const CrepReleve releve = crepReleve(uds_, row.value("locaux_non_visites").toString(), treeRooms_);
  for (int c = 1; c <= 3; ++c) classeCounts_[c - 1]->setText(QString::number(releve.classe(c)));
  showEtalonnage(row);
  showSituation(row);
  nonVisites_->show(survey_conclusion::parseLocauxNonVisites(row.value("locaux_non_visites").toString()),
                    releve.sansMotif());
  selector_->segment("toutes")->setText(QString("Toutes les UDs (%1)").arg(uds_.size()));
  // Made the first time there is no room to show.
  if (rooms.isEmpty() && !aucunePiece_) {
    aucunePiece_ = new InfoBanner("Ajoutez une pièce pour commencer la saisie des unités de diagnostic.", BannerKind::info,
                                  content_);
    aucunePiece_->setObjectName("aucunePiece");
    // The banner goes in at the list's own position, and so appears just above it.
    auto* col = static_cast<QVBoxLayout*>(content_->layout());
    col->insertWidget(col->indexOf(list_->columnWidget()), aucunePiece_);
  }
  if (aucunePiece_) aucunePiece_->setVisible(rooms.isEmpty());
  showList(rooms, written, linesWereShown);
}

// Makes the widgets without their values, which showState() fills in next. content_ has to exist
// before the cards are made, since the calibration card takes it as parent.
void CrepDashboardScreen::makeContent() {
  // Made where it is shown: one laid out before it is moved is styled again, widget by widget.
  QWidget* parent = scrolledBodyParent();
  // One left unshown by a failed build.
  if (content_ && content_ != body() && (!content_->parentWidget() || content_->parentWidget() == parent))
    delete content_;
  list_.reset();
  // These lists point to widgets of the earlier content and are filled again by the card makers
  // below. Left as they were, their first entries would still be the old widgets, and the display
  // reads them by position.
  classeCounts_.clear();
  etalonnage_.clear();
  facteurs_.clear();
  const QColor accent = crepAccent(typeMission_);
  content_ = new QWidget(parent);
  content_->setObjectName("crepContent");
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(16, 16, 16, 88);  // room for the floating button
  col->setSpacing(12);

  // Counts.
  auto* statsRow = new QHBoxLayout;
  statsRow->setSpacing(8);
  pieces_ = new StatCard(QString(), "Pièces", accent);
  pieces_->setObjectName("statPieces");
  unites_ = new StatCard(QString(), "UDs", accent);
  unites_->setObjectName("statUds");
  statsRow->addWidget(pieces_, 1);
  statsRow->addWidget(unites_, 1);
  for (int c = 1; c <= 3; ++c) statsRow->addWidget(classeStat(c));
  col->addLayout(statsRow);

  col->addWidget(etalonnageCard());
  col->addWidget(situationCard());
  // Rooms not visited and why: the report lists them and concludes nothing for them.
  nonVisites_ = new LocauxNonVisitesCard([this](const QList<survey_conclusion::LocalNonVisite>& locaux) {
    writeDiag({{"locaux_non_visites", survey_conclusion::encodeLocauxNonVisites(locaux)}}, true);
  });
  col->addWidget(nonVisites_);

  selector_ = new SegmentedSelector({{"parPiece", "Par pièce"}, {"toutes", "Toutes les UDs"}});
  selector_->setObjectName("modeListe");
  selector_->setValue(mode_ == ListMode::parPiece ? "parPiece" : "toutes");
  connect(selector_, &SegmentedSelector::chosen, this, [this](const QString& value) {
    mode_ = value == QLatin1String("toutes") ? ListMode::toutes : ListMode::parPiece;
    // The units as last shown: the list is made from them, nothing is read.
    const bool linesWereShown = std::exchange(linesShown_, false);
    // No written row is passed, as nothing was read. Choosing the full list while it is already
    // shown therefore changes nothing; any other switch groups the units again.
    showList(roomsShown_, {}, linesWereShown);
  });
  col->addWidget(selector_);

  // The banner of a page without rooms and the list of every unit are made when first shown.
  aucunePiece_ = nullptr;
  // Both belonged to the earlier content; null makes showList() create them again in the new one.
  udLines_ = nullptr;
  udList_ = nullptr;
  list_ = std::make_unique<CardsInView>(col, "listeCrep", kCardSpacing);
  measure_ = nullptr;  // the earlier content's
  // The place of the cards to come is theirs exactly: the page keeps its length as they come.
  list_->setHeightToCome([this](const QString& nom, int width) { return cardHeight(nom, width); });
  col->addStretch(1);

  delete ajouter_;  // the earlier content's
  ajouter_ = crepPill("Ajouter pièce", "add", typeMission_);
  ajouter_->setObjectName("ajouterPiece");
  connect(ajouter_, &QPushButton::clicked, this, &CrepDashboardScreen::showAjouterPiece);
}

// Appends its label to classeCounts_, so the calls must come in the order 1, 2, 3: showState()
// finds class c at position c - 1.
QWidget* CrepDashboardScreen::classeStat(int classement) {
  QVBoxLayout* box = nullptr;
  QFrame* card = survey_widgets::card("classeStat_" + QString::number(classement), &box);
  box->setSpacing(0);
  box->setContentsMargins(10, 6, 10, 6);
  QLabel* value = crepLabel(QString(), 18, 700);
  value->setObjectName("classeCount");
  showClassColour(value, classement);
  value->setAlignment(Qt::AlignCenter);
  classeCounts_ << value;
  QLabel* label = crepLabel("Cl. " + QString::number(classement), 11);
  label->setAlignment(Qt::AlignCenter);
  box->addWidget(value);
  box->addWidget(label);
  return card;
}

// Makes one field for the entry calibration and one for the exit, and records each with its column
// for showEtalonnage().
QFrame* CrepDashboardScreen::etalonnageCard() {
  QVBoxLayout* box = nullptr;
  QFrame* card = survey_widgets::card("etalonnageCard", &box, "Étalonnage (NF X 46-030 §9.2)");
  // Its fields style themselves as they are made: in the content, they are not styled again.
  card->setParent(content_);
  QLabel* note = crepLabel("Concentration étalon ≈ 1 mg/cm² (±0.1)", 11);
  note->setProperty("muted", true);
  box->addWidget(note);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(12);
  struct Column {
    QString name, key, column;
  } list[] = {{"Entrée", "entree", "etalonnage_entree_json"}, {"Sortie", "sortie", "etalonnage_sortie_json"}};
  for (const Column& c : list) {
    auto* field = new NumberField(NumberField::Kind::Measure, "etalonnage_" + c.key, card);
    field->setRange(0, crep::kMesureMax);
    field->setPlaceholderText("mg/cm²");
    etalonnage_.append({field, c.column});
    const bool entree = c.key == QLatin1String("entree");
    QLabel* caption = form_fields::caption(c.name + " (n°1)");
    caption->setObjectName("etalonnageLabel_" + c.key);
    if (!entree) sortieLabel_ = caption;
    auto* fieldBox = new QVBoxLayout;
    fieldBox->setSpacing(2);
    fieldBox->addWidget(caption);
    fieldBox->addWidget(field);
    columns->addLayout(fieldBox, 1);
    const QString column = c.column;
    // Each edit writes the whole object again, with today's date; an emptied field stores a null
    // concentration. The entry is measure 1 and each unit counts for one, so with 10 units the
    // exit is number 12. The count is taken when the value is edited, not when the card is made.
    connect(field, &NumberField::valueEdited, this, [this, column, entree](std::optional<double> v) {
      Json obj = Json::object();
      obj["numero_mesure"] = entree ? 1 : nbUds_ + 2;
      obj["date"] = json::str(Clock::nowDateTime().date().toString("yyyy-MM-dd"));
      obj["concentration"] = v ? Json(*v) : Json(nullptr);
      writeDiag({{column, json::dump(obj)}}, false);
    });
  }
  box->addLayout(columns);
  return card;
}

void CrepDashboardScreen::showEtalonnage(const QVariantMap& row) {
  // The same numbering as in the object stored on edit, kept up to date as units come and go.
  sortieLabel_->setText("Sortie (n°" + QString::number(nbUds_ + 2) + ")");
  // A field being typed in keeps its text, and one whose text reads as the stored value
  // keeps it as typed ("0,5").
  for (const auto& [field, column] : etalonnage_) {
    const QString stored = concentrationText(row.value(column));
    // Nothing stored must compare as no value, not as 0: an empty field then matches it and is
    // left alone.
    const std::optional<double> value = stored.isEmpty() ? std::nullopt : std::optional<double>(stored.toDouble());
    if (field->value() != value) field->setText(stored);
  }
}

// Makes the occupation, minors and degradation controls, each writing its column as soon as it
// changes. The factor boxes follow the order of crep::facteursDegradation(), on which
// showSituation() relies.
QFrame* CrepDashboardScreen::situationCard() {
  QVBoxLayout* box = nullptr;
  QFrame* card = survey_widgets::card("situationCard", &box, "Situation du bien (NF X 46-030 §4/§12)");
  occupation_ = new ChoiceChips(QStringList{"Occupé", "Vacant", "Non renseigné"});
  occupation_->setObjectName("etatOccupation");
  connect(occupation_, &ChoiceChips::chosen, this,
          [this](const QString& value) { writeDiag({{"etat_occupation", value}}, false); });
  box->addWidget(occupation_);

  enfants_ = new WrapCheckBox("Présence d'enfants mineurs (dont < 6 ans)");
  enfants_->setObjectName("enfantsMineurs");
  connect(enfants_, &QCheckBox::toggled, this,
          [this](bool on) { writeDiag({{"enfants_mineurs", on ? 1 : 0}}, false); });
  box->addWidget(enfants_);

  box->addWidget(survey_widgets::sectionTitle("Facteurs de dégradation du bâti (§12)"));
  const QStringList& facteurs = crep::facteursDegradation();
  alerte_ = crepLabel("⚠ Un facteur de dégradation impose la transmission du constat au préfet "
                      "(art. L. 1334-10).",
                      11);
  alerte_->setObjectName("alertePrefet");
  alerte_->setProperty("crepLook", "alert");
  // A factor ticked shows the alert in a place kept for it: the cards below stay put.
  form_fields::keepSpaceWhenHidden(alerte_);
  for (int i = 0; i < facteurs.size(); ++i) {
    auto* check = new WrapCheckBox(facteurs[i]);
    check->setObjectName("facteur_" + QString::number(i));
    facteurs_ << check;
    const QString facteur = facteurs[i];
    connect(check, &QCheckBox::toggled, this, [this, facteur](bool on) {
      // Starts from the stored list, not from the boxes, so a text that matches no box survives:
      // with A and X stored, ticking B writes A, X, B, and then unticking A writes X, B. Removing
      // the factor before adding it avoids a duplicate.
      QStringList list = facteursTicked_;
      list.removeAll(facteur);
      if (on) list << facteur;
      // After a failure the page has already been rebuilt from what is stored, so the list and the
      // alert are left alone.
      if (!writeDiag({{"facteurs_degradation", encodeTextList(list)}}, false)) return;
      facteursTicked_ = list;
      bool any = false;
      // Only the known factors raise the alert, as in showSituation(); another text in the list
      // does not.
      for (const QString& f : crep::facteursDegradation()) any = any || facteursTicked_.contains(f);
      alerte_->setVisible(any);
    });
    box->addWidget(check);
  }
  box->addWidget(alerte_);
  return card;
}

// Sets the controls from the row. A column without a value leaves its boxes unticked.
void CrepDashboardScreen::showSituation(const QVariantMap& row) {
  occupation_->setSelected(row.value("etat_occupation").toString());
  const auto tick = [](QCheckBox* box, bool on) {
    if (box->isChecked() == on) return;
    // Without this, ticking a box from the stored value would raise toggled and write that value
    // back.
    const QSignalBlocker silent(box);
    box->setChecked(on);
  };
  tick(enfants_, row.value("enfants_mineurs").toInt() == 1);
  facteursTicked_ = parseTextList(row.value("facteurs_degradation").toString());
  const QStringList& facteurs = crep::facteursDegradation();
  bool any = false;
  for (int i = 0; i < facteurs.size(); ++i) {
    const bool on = facteursTicked_.contains(facteurs[i]);
    tick(facteurs_[i], on);
    any = any || on;
  }
  alerte_->setVisible(any);
}

// Replaces just the lines of the units written, and returns false when the set of lines itself may
// have changed: a new unit has no line yet, a deleted one is no longer in uds_, and one moved to
// another room belongs under another heading. Lines replaced before such a return do no harm, as
// showList() then sets them all.
bool CrepDashboardScreen::patchLines(const WrittenRows& written) {
  const QList<UniteDiagCrep>& uds = uds_;
  constexpr int kFew = 16;  // more are shown by setting every line
  if (!udLines_ || written.all || written.keys.size() > kFew) return false;
  for (const QString& id : written.keys) {
    const int i = udLines_->indexOf("u/" + id);
    const auto unit = std::find_if(uds.begin(), uds.end(), [&](const UniteDiagCrep& u) { return u.id == id; });
    if (i < 0 || unit == uds.end() || udLines_->row(i).pieceNom != unit->pieceNom) return false;
    udLines_->setRow(i, CrepUdLine::unitOf(*unit));
  }
  return true;
}

// Shows the rooms as cards or the units as lines, following mode_. The lines are patched only if
// they were up to date before this pass and the rooms are the same.
void CrepDashboardScreen::showList(const QStringList& rooms, const WrittenRows& written, bool linesWereShown) {
  const QList<UniteDiagCrep>& uds = uds_;
  // Compared before roomsShown_ is replaced just below; afterwards the two would be equal.
  const bool sameRooms = rooms == roomsShown_;
  roomsShown_ = rooms;
  linesShown_ = mode_ == ListMode::toutes;
  // This way out leaves byRoom_ as it was. The cards do not suffer from it: a switch back to them
  // fails this test and groups uds_ again.
  if (linesShown_ && linesWereShown && sameRooms && patchLines(written)) return;
  QHash<QString, QList<UniteDiagCrep>> byRoom;
  // Within a room the units keep the order they have in uds_.
  for (const UniteDiagCrep& u : uds) byRoom[u.pieceNom] << u;
  // Every unit: lines under their room's heading, a room without units keeps its heading.
  QList<CrepUdLine> lines;
  if (mode_ == ListMode::toutes) {
    lines.reserve(rooms.size() + uds.size());
    for (const QString& nom : rooms) {
      lines << CrepUdLine::headingOf(nom);
      for (const UniteDiagCrep& u : byRoom.value(nom)) lines << CrepUdLine::unitOf(u);
    }
  }
  if (mode_ == ListMode::toutes && !udList_) {
    udLines_ = new CrepUdLinesModel(content_);
    udList_ = makeCrepUdList(udLines_, content_);
    udList_->setObjectName("listeUds");
    auto* col = static_cast<QVBoxLayout*>(content_->layout());
    col->insertWidget(col->indexOf(list_->columnWidget()) + 1, udList_);
  }
  if (udList_) {
    // In card mode lines is empty, so the hidden list is emptied too; it is filled again when the
    // mode changes.
    udLines_->setRows(lines);
    udList_->setVisible(mode_ == ListMode::toutes);
  }
  // Must come before the cards are placed: they and cardHeight() read their units from it.
  byRoom_ = std::move(byRoom);
  placeRoomCards();
}

// Places one card per room, in the order of roomsShown_. In the other mode no card is placed, and
// finish() ends the pass in both.
void CrepDashboardScreen::placeRoomCards() {
  // The rooms: one card each, keyed by name.
  if (mode_ == ListMode::parPiece) {
    for (const QString& nom : std::as_const(roomsShown_)) {
      const QList<UniteDiagCrep> units = byRoom_.value(nom);
      const QString shown = pieceShown(units);
      // A room's card shows its counts in place.
      if (QWidget* card = list_->widget(nom)) {
        // The existing card is updated and its new state recorded before place(), which then finds
        // it current and has no reason to make it again.
        showPieceCard(card, units);
        list_->setShown(nom, shown);
      }
      // The closure holds its own copy of the name and units, since a card may be made later, when
      // it comes into view.
      list_->place(nom, shown, [this, nom, units] { return pieceCard(nom, units); });
    }
  }
  list_->finish();
}

// Gives the height a room's card will have at this width without making that card. One hidden card
// serves to measure them all: most rooms get the height of a card with one-line texts, found once
// per width, and only a text that may wrap is really laid out.
int CrepDashboardScreen::cardHeight(const QString& nom, int width) {
  if (!measure_) {
    measure_ = pieceCard(nom, {});
    measure_->setObjectName("pieceCardMeasure");
    measure_->setParent(content_);
    measure_->hide();
    // Fonts set by the style sheet are applied on polishing, and the measures below depend on
    // them.
    measure_->ensurePolished();
    // Heights and widths found with the earlier content's card may come from other fonts, so both
    // caches start again with the new one.
    oneLineCards_.clear();
    lineWidths_.clear();
  }
  QLabel* title = measure_->findChild<QLabel*>("pieceTitle");
  QLabel* subtitle = measure_->findChild<QLabel*>("pieceSubtitle");
  const auto measure = [&](const QString& titleText, const QString& subtitleText) {
    title->setText(titleText);
    subtitle->setText(subtitleText);
    // Its inner column keeps the heights it measured, as the card's own layout does.
    const std::function<void(QLayout*)> forget = [&forget](QLayout* layout) {
      layout->invalidate();
      for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout()) forget(inner);
    };
    forget(measure_->layout());
    return measure_->heightForWidth(width);
  };
  // Most cards show each text on one line: they are as tall as one that shows "X" twice.
  auto oneLine = oneLineCards_.constFind(width);
  if (oneLine == oneLineCards_.cend()) {
    const int height = measure("X", "X");
    // The card is really laid out once at this width, to learn how much room its title gets. The
    // subtitle sits in the same column, so one width serves for both.
    measure_->layout()->setGeometry(QRect(0, 0, width, height));
    oneLine = oneLineCards_.insert(width, {height, title->width()});
  }
  // A text's line: its width in its label's font, or -1 when a glyph comes from another
  // font (whose line may be taller).
  const auto lineWidth = [this](QLabel* label, const QString& text) {
    // The label's name is part of the key because the two labels have different fonts; the
    // separator keeps the name and the text apart.
    const QString key = label->objectName() + '\x1f' + text;
    auto it = lineWidths_.constFind(key);
    if (it != lineWidths_.cend()) return *it;
    const QFontMetrics metrics(label->font());
    int w = metrics.horizontalAdvance(text);
    for (QChar c : text)
      if (!metrics.inFont(c)) w = -1;
    return *lineWidths_.insert(key, w);
  };
  const QString subtitleText = pieceSubtitleOf(byRoom_.value(nom));
  // With 300 pixels for the title, lineRoom is 299 and a text must be at most 298 wide to count as
  // one line. A text nearer the edge is laid out for real.
  const int lineRoom = oneLine->second - 1;  // a pixel kept for rounding
  const int titleWidth = lineWidth(title, nom), subtitleWidth = lineWidth(subtitle, subtitleText);
  if (titleWidth >= 0 && titleWidth < lineRoom && subtitleWidth >= 0 && subtitleWidth < lineRoom) return oneLine->first;
  // Reached by a text that may take two lines or needs another font; this height is not cached.
  return measure(nom, subtitleText);
}

void CrepDashboardScreen::makeEveryCard() {
  if (list_) list_->makeAll();
}

// Makes a room's card with its title, subtitle and delete button. The parts that depend on the
// units are left to showPieceCard(), which also updates the card later.
QWidget* CrepDashboardScreen::pieceCard(const QString& nom, const QList<UniteDiagCrep>& units) {
  const AppTheme& theme = appTheme();
  auto* card = new ClickableCard(list_->holder());
  card->setProperty("pieceNom", nom);
  auto* line = new QHBoxLayout(card);
  line->setContentsMargins(14, 10, 8, 10);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* title = crepLabel(nom, 14, 700);
  title->setObjectName("pieceTitle");
  texts->addWidget(title);
  QLabel* subtitle = crepLabel(QString(), 12);
  subtitle->setProperty("muted", true);
  subtitle->setObjectName("pieceSubtitle");
  texts->addWidget(subtitle);
  line->addLayout(texts, 1);
  QToolButton* del = survey_widgets::iconButton("delete_outline", "Supprimer", theme.semantic.danger, 20);
  del->setObjectName("supprimerPiece");
  connect(del, &QToolButton::clicked, this, [this, nom] {
    // Counted at the click, not when the card was made: a card is updated in place, so the units
    // it was created with may be out of date.
    const auto count = std::count_if(uds_.begin(), uds_.end(), [&](const UniteDiagCrep& u) { return u.pieceNom == nom; });
    confirmAction(
        this, QStringLiteral("Supprimer la pièce ?"), QStringLiteral("Supprimer"),
        [this, nom] { changeUnits("deletePiece/" + nom, [nom](CrepRepository& r) { return r.deletePiece(nom); }); },
        QStringLiteral("« %1 » et ses %2 UD(s) seront déplacées dans la corbeille CREP.").arg(nom).arg(count), true);
  });
  line->addWidget(del);
  connect(card, &ClickableCard::clicked, this, [this, nom] { openPiece(nom); });
  showPieceCard(card, units);
  return card;
}

// Any class 3 unit gives the card the look of class 3; failing that, a class 2 or class 1 unit
// gives that of class 2; otherwise it is 0. The card must come from pieceCard(), whose subtitle is
// looked up by name.
void CrepDashboardScreen::showPieceCard(QWidget* card, const QList<UniteDiagCrep>& units) {
  const auto has = [&](int c) { return hasClass(units, c); };
  styleClassCard(static_cast<QFrame*>(card), "pieceCard", has(3) ? 3 : (has(2) || has(1)) ? 2 : 0);
  card->findChild<QLabel*>("pieceSubtitle")->setText(pieceSubtitleOf(units));
}

// Offers the building's rooms, the predefined ones and a free text. Choosing one stores nothing:
// it opens the room's screen, and a room outside the building's description joins the dashboard
// once it has a unit.
void CrepDashboardScreen::showAjouterPiece() {
  QStringList descriptif;
  QSet<QString> withUnits;
  CrepData lists;
  // Everything is read before the sheet opens, so a failed read leaves no half-filled sheet
  // behind.
  if (!read([&] {
        descriptif = roomNames(dossierRooms(*scope_.read(descriptifRepoProvider, missionId_)));
        for (const UniteDiagCrep& u : repo().uds()) withUnits.insert(u.pieceNom);
        lists = data();
      }))
    return;
  auto* content = new QWidget;
  content->setObjectName("ajouterPieceSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 8, 20, 20);
  col->setSpacing(10);
  col->addWidget(crepLabel("Ajouter une pièce", 18, 700));
  QList<std::pair<Chip*, QString>> chips;
  if (!descriptif.isEmpty()) {
    col->addWidget(survey_widgets::sectionTitle("Depuis le descriptif partagé"));
    auto* wrap = new ChipWrap;
    wrap->setObjectName("piecesDescriptif");
    // The suffix is for display: the pair keeps the bare name, which is what the click passes on.
    for (const QString& nom : descriptif)
      chips.append({wrap->addAction(withUnits.contains(nom) ? nom + " (déjà ajoutée)" : nom), nom});
    col->addWidget(wrap);
  }
  col->addWidget(survey_widgets::sectionTitle("Pièces prédéfinies"));
  auto* predef = new ChipWrap;
  predef->setObjectName("piecesPredefinies");
  for (const QString& nom : lists.piecesPredef) chips.append({predef->addAction(nom), nom});
  col->addWidget(predef);
  col->addWidget(survey_widgets::sectionTitle("Saisie libre"));
  auto* libre = new QLineEdit;
  libre->setObjectName("pieceLibre");
  libre->setPlaceholderText("Nom de la pièce…");
  col->addWidget(libre);
  col->addStretch(1);

  BottomSheet* sheet = BottomSheet::open(this, content);
  sheet->setDraggableHeight(0.7, 0.25, 1.0);
  const QPointer<BottomSheet> guard(sheet);
  auto choose = [this, guard](const QString& nom) {
    // The sheet closes before the room's screen is pushed. It may already be gone, hence the
    // guarded pointer.
    if (guard) guard->done(0);
    openPiece(nom);
  };
  for (const auto& [chip, nom] : chips) {
    const QString name = nom;
    connect(chip, &Chip::clicked, this, [choose, name] { choose(name); });
  }
  connect(libre, &QLineEdit::returnPressed, this, [choose, libre] {
    const QString nom = libre->text().trimmed();
    // A blank entry is ignored and the sheet stays open.
    if (!nom.isEmpty()) choose(nom);
  });
}

// Lists the trash by room, each with its own restore and purge buttons. The list is the one read
// on opening and is not refreshed while the sheet is up.
void CrepDashboardScreen::showCorbeille() {
  QList<UniteDiagCrep> trashed;
  if (!read([&] { trashed = repo().trash(); })) return;
  auto* content = new QWidget;
  content->setObjectName("corbeilleSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 8, 20, 20);
  col->setSpacing(8);
  col->addWidget(crepLabel("Corbeille CREP", 18, 700));
  auto* sheet = BottomSheet::open(this, content);
  const QPointer<BottomSheet> guard(sheet);
  auto act = [this, guard](const QString& key, std::function<std::optional<QString>(CrepRepository&)> fn,
                           std::function<void()> then = {}) {
    // Each action closes the sheet before it changes anything, as the rooms and counts listed
    // would no longer hold afterwards.
    if (guard) guard->done(0);
    changeUnits(key, std::move(fn), std::move(then));
  };
  if (trashed.isEmpty()) {
    QLabel* vide = crepLabel("La corbeille est vide.", 14);
    vide->setObjectName("corbeilleVide");
    col->addWidget(vide);
    return;
  }
  // Each room once, in the order its first unit has in the trash.
  QStringList rooms;
  for (const UniteDiagCrep& u : trashed)
    if (!rooms.contains(u.pieceNom)) rooms << u.pieceNom;
  const AppTheme& theme = appTheme();
  for (const QString& nom : rooms) {
    const auto n = std::count_if(trashed.begin(), trashed.end(), [&](const UniteDiagCrep& u) { return u.pieceNom == nom; });
    auto* tile = new QWidget;
    tile->setObjectName("corbeillePiece");
    tile->setProperty("pieceNom", nom);
    auto* line = new QHBoxLayout(tile);
    line->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(crepLabel(nom, 14, 600));
    QLabel* sub = crepLabel(QString("%1 UD(s)").arg(n), 12);
    sub->setProperty("muted", true);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    QToolButton* restaurer = survey_widgets::iconButton("restore", "Restaurer", theme.scheme.primary, 22);
    restaurer->setObjectName("restaurer");
    connect(restaurer, &QToolButton::clicked, this, [this, act, nom] {
      // Filled by the repository during the restore and read once it is done, so both closures
      // share it.
      auto renumbered = std::make_shared<QStringList>();
      const QPointer<CrepDashboardScreen> self(this);
      act("restorePiece/" + nom, [nom, renumbered](CrepRepository& r) { return r.restorePiece(nom, renumbered.get()); },
          [self, renumbered] {
            // A number taken meanwhile is not given twice: the user is told the new one.
            if (self && !renumbered->isEmpty())
              SnackBar::showMessage(self, "Restaurée avec d'autres numéros, les siens ayant été repris : " +
                                              renumbered->join(", ") + ".");
          });
    });
    QToolButton* purger =
        survey_widgets::iconButton("delete_forever", "Supprimer définitivement", theme.semantic.danger, 22);
    purger->setObjectName("purger");
    // Gone for good: asked first, naming what goes.
    connect(purger, &QToolButton::clicked, this, [this, act, nom, n] {
      confirmAction(
          this, QStringLiteral("Supprimer définitivement ?"), QStringLiteral("Supprimer"),
          [act, nom] { act("purgePiece/" + nom, [nom](CrepRepository& r) { return r.purgePiece(nom); }); },
          QStringLiteral("« %1 » et ses %2 UD(s) seront supprimées pour de bon : elles ne pourront plus être restaurées.")
              .arg(nom)
              .arg(n),
          true);
    });
    line->addWidget(restaurer);
    line->addWidget(purger);
    col->addWidget(tile);
  }
  auto* vider = new QPushButton("Vider tout");
  vider->setObjectName("viderTout");
  vider->setProperty("variant", "text");
  // The counts are copied when the sheet is made and so match what it lists. The sheet stays open
  // until the user confirms, as act() is what closes it.
  connect(vider, &QPushButton::clicked, this, [this, act, count = trashed.size(), rooms = rooms.size()] {
    confirmAction(
        this, QStringLiteral("Vider la corbeille ?"), QStringLiteral("Vider"),
        [act] { act("emptyTrash", [](CrepRepository& r) { return r.emptyTrash(); }); },
        QStringLiteral("Les %1 UD(s) de %2 pièce(s) seront supprimées pour de bon : elles ne pourront plus être "
                       "restaurées.")
            .arg(count)
            .arg(rooms),
        true);
  });
  col->addWidget(vider, 0, Qt::AlignRight);
}

// Does more than answer, although it is const: it marks the rooms stale before the page refreshes,
// so that readState() reads them again, and records which batch it was asked about for the handler
// connected in the constructor. That address is compared there, not followed.
bool CrepDashboardScreen::concerns(const TableChanges& changes) const {
  askedAbout_ = &changes;
  if (touchesRooms(changes)) treeStale_ = true;
  return touchesAny(changes, {"diag_crep"}) || touchesRooms(changes);
}
