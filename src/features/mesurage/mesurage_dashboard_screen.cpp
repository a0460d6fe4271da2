/*
 * Shows the measuring dashboard of one mission: its diagnostics, the surface totals, links to
 * related pages, the list of rooms and the trash count. build() reads everything and makes the
 * widgets when there are none or the theme has changed, while patch() takes over just the rooms
 * written. Both keep counted_ and rowids_ in step with the room model, and showCounts() derives
 * the subtitle, the totals and the empty state from counted_. The mission and its first property
 * are read apart by readMission(), when the page opens or after missionBehind_ says they changed.
 * Widgets are reused where possible, so the order of steps in build() and makeContent() matters.
 */
#include "features/mesurage/mesurage_dashboard_screen.h"

#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "features/mesurage/mesurage_repository.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/biens/biens_repository.h"
#include "features/mesurage/mesurage_diagnostics.h"
#include "features/mesurage/mesurage_providers.h"
#include "features/mesurage/piece_form_sheet.h"
#include "features/mesurage/piece_multi_add_sheet.h"
#include "features/mesurage/pieces_corbeille_sheet.h"
#include "features/mesurage/surfaces_card.h"
#include "features/missions/mission_bien.h"
#include "features/missions/missions_repository.h"
#include "features/termites/termites_providers.h"
#include "features/voice/voice_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chips.h"
#include "shared/confirm_dialog.h"
#include "shared/empty_state.h"
#include "shared/floating_actions.h"
#include "shared/impression_button.h"
#include "shared/material_icons.h"
#include "shared/section_header.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/stacking_row.h"

namespace {

// The trash's count in the danger colour; the title of the sheet adding a diagnostic.
const AppStyleRules hubRules([](const AppTheme& theme) {
  // The selectors match object names set further down: the page's in the constructor, the button's
  // in showTrash() and the title's in openAddDiagnosticSheet(). Renaming one there loses its
  // style.
  return QStringLiteral(
             "#mesurageDashboardScreen QPushButton#corbeille { color: %1; }\n"
             "QLabel#titreAjoutDiagnostic { font-size: 16px; font-weight: 700; padding: 4px 8px 8px 8px; }")
      .arg(theme.semantic.danger.name());
});

// Turns the wheel into sideways scrolling for a one-row strip that shows no scroll bar.
class SidewaysWheel : public QObject {
 public:
  // Owned by the scroll area, so the filter goes away with the strip it serves.
  explicit SidewaysWheel(QScrollArea* area) : QObject(area), area_(area) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    // The vertical wheel comes first, and a purely horizontal movement is used as it is. A usual
    // notch of 120 moves the strip by 60 pixels, and the scroll bar clamps the value at both ends.
    const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
    QScrollBar* bar = area_->horizontalScrollBar();
    bar->setValue(bar->value() - delta / 2);
    // The event is consumed, so the area does not also handle the same turn of the wheel.
    return true;
  }

 private:
  QScrollArea* area_;
};

}  // namespace

MesurageDashboardScreen::MesurageDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent)
    : DossierPage(scope, missionId, parent), model_(new MesurageRoomsModel(this)) {
  setObjectName("mesurageDashboardScreen");
  addPageAction(new ImpressionButton(missionId_));
  transcript_ = addAction("history_edu", QStringLiteral("Dernière dictée envoyée à l'IA"));
  transcript_->setObjectName("derniereDictee");
  dictation_ = addAction("mic", QStringLiteral("Dictée vocale (IA)"));
  dictation_->setObjectName("dicteeVocale");
  addPageAction(dictation_);

  // A new dictation rebuilds the page, because build() decides whether the history button shows.
  // The click handler keeps its own copy of the pointer and reads the text when clicked, so the
  // dialog shows the latest one.
  auto transcript = scope_.read(lastVoiceTranscriptProvider);
  connect(transcript.get(), &TextNotifier::changed, this, &MesurageDashboardScreen::rebuild);
  connect(transcript_, &QToolButton::clicked, this, [this, transcript] {
    showInfoDialog(this, QStringLiteral("Dernière dictée envoyée à l'IA"), transcript->value(),
                   QStringLiteral("Fermer"));
  });
  connect(dictation_, &QToolButton::clicked, this,
          [this] { push("/missions/" + missionId_ + "/mesurage/dictee"); });
  // Comes last because build() uses the actions made above.
  loadMission();
}

void MesurageDashboardScreen::loadMission() {
  readMission();
  rebuild();
}

// Both records are emptied before reading, so a failed read leaves none instead of old ones. If
// only the property fails, the mission stays and its diagnostics still show, under the title
// "Terrain".
void MesurageDashboardScreen::readMission() {
  missionBehind_ = false;
  mission_.reset();
  bien_.reset();
  try {
    mission_ = scope_.read(missionsRepositoryProvider)->byId(missionId_);
    if (mission_) {
      const QList<MissionBien> biens = parseMissionBiens(mission_->biens);
      if (!biens.isEmpty()) bien_ = scope_.read(biensRepositoryProvider)->byId(biens.first().bienId);
    }
  } catch (const std::exception&) {
    // The dashboard works without them: "Terrain" and no diagnostic.
  }
}

void MesurageDashboardScreen::push(const QString& location) {
  // What the screens above write reaches this page by the dossier's own change events.
  if (Router* router = Router::of(this)) router->push(location);
}

// Room changes are the ones patch() can take in; changes to the mission and its property are left
// to concernsMain().
bool MesurageDashboardScreen::concerns(const TableChanges& changes) const {
  return changes.touches(QStringLiteral("pieces_mesures"));
}

// The flag stays set until readMission() clears it, so a change noticed here is not forgotten if
// other changes arrive before the page is built again. The property counts only once one has been
// read.
bool MesurageDashboardScreen::concernsMain(const TableChanges& changes) const {
  if (changes.mayTouch(QStringLiteral("missions"), missionId_) ||
      (bien_ && changes.mayTouch(QStringLiteral("biens"), bien_->id)))
    missionBehind_ = true;
  return missionBehind_;
}

void MesurageDashboardScreen::build() {
  // Stays false until the last line, so a build broken off by an exception leaves a page that
  // patch() refuses to work on.
  shown_ = false;
  if (missionBehind_) readMission();
  // Hidden first and shown again only at the end, so the button does not stay up over a page that
  // failed to build.
  transcript_->hide();
  auto repo = scope_.read(mesurageRepoProvider, missionId_);
  // One read of the rooms: the totals are counted from the rows kept.
  MesurageRepository::Listing listing = repo->listing();
  counted_.clear();
  rowids_.clear();
  std::vector<MesurageRoomCard> cards;
  cards.reserve(listing.pieces.size());
  for (const SqlRow& row : listing.pieces) {
    cards.push_back(MesurageRoomCard::of(row));
    // Rowids are kept by room id because counted_ is keyed by rowid, and patch() has to find the
    // entry of a room whose row can no longer be read.
    rowids_.insert(cards.back().id, cards.back().rowid);
    counted_.insert_or_assign(cards.back().rowid, MesurageRepository::countedTotaux(row));
  }
  setTitle(bien_ ? bien_->typeBien + QStringLiteral(" - ") + bien_->adresseRue : QStringLiteral("Terrain"));

  const AppTheme& theme = appTheme();
  // Three colours stand for the theme: when one differs from the last build, the content is made
  // anew with the current colours.
  const QString themeKey = theme.scheme.primary.name() + theme.cardColor.name() + theme.semantic.success.name();
  // Content that is not the scroll area's widget was left by a build that failed before
  // setWidget(), and is made again as well.
  const bool fresh = !scroll_ || !content_ || scroll_->widget() != content_ || themeKey != themeShown_;
  if (fresh) {
    themeShown_ = themeKey;
    makeContent();
  }
  // Content just made already has the right strip, since diagnosticStrip() records what it shows;
  // this replaces it only in content that is kept.
  if (diagnostics() != stripShows_) replaceInContent(strip_, diagnosticStrip());
  model_->setRooms(std::move(cards));
  showCounts();
  showTrash(listing.deleted);
  // A new content is shown once whole: widgets added to a shown one are laid out one by one.
  if (fresh) {
    // Read before setWidget(), which deletes the old content and with it the scroll range the
    // position belongs to.
    const int kept = scroll_->verticalScrollBar()->value();
    scroll_->setWidget(content_);
    // It gets its height over the next layout passes.
    QTimer::singleShot(0, scroll_, [bar = QPointer<QScrollBar>(scroll_->verticalScrollBar()), kept] {
      if (bar) bar->setValue(kept);
    });
  }
  transcript_->setVisible(!scope_.read(lastVoiceTranscriptProvider)->value().isNull());
  shown_ = true;
}

// Returns false, with nothing changed, when the page is not fully built or the changes do not name
// the rooms written. Otherwise each written room is taken out of the counts and put back from its
// fresh row, which handles new, changed and trashed rooms alike.
bool MesurageDashboardScreen::patch(const TableChanges& changes) {
  if (!shown_ || !list_ || !content_ || scroll_->widget() != content_) return false;
  const QHash<QString, RowEvent>* written = changes.rowsOf(QStringLiteral("pieces_mesures"));
  if (!written) return false;
  QStringList ids;
  // Deleted rows are not asked for; they are then missing from found and their cards are dropped
  // below.
  for (auto it = written->begin(); it != written->end(); ++it)
    if (it.value() != RowEvent::Deleted) ids << it.key();
  auto repo = scope_.read(mesurageRepoProvider, missionId_);
  std::vector<SqlRow> fresh = repo->withIds(ids);
  const size_t trash = repo->deletedCount();
  // Holds pointers into fresh, which must not grow or shrink while they are in use.
  QHash<QString, SqlRow*> found;
  for (SqlRow& row : fresh) found.insert(row.value("id").toString(), &row);
  for (auto it = written->begin(); it != written->end(); ++it) {
    const QString& id = it.key();
    // The old entry goes first, whatever happened to the room: a trashed or deleted one must leave
    // the totals, and one that stays is entered again below.
    if (const auto old = rowids_.find(id); old != rowids_.end()) {
      counted_.erase(old.value());
      rowids_.erase(old);
    }
    SqlRow* row = found.value(id);
    // Gone, or moved to the trash: its card goes.
    if (!row || !row->value("deleted_at").isNull()) {
      model_->drop(id);
      continue;
    }
    const MesurageRoomCard card = MesurageRoomCard::of(*row);
    rowids_.insert(id, card.rowid);
    counted_.insert_or_assign(card.rowid, MesurageRepository::countedTotaux(*row));
    model_->put(card);
  }
  showCounts();
  showTrash(trash);
  return true;
}

// The totals are added up again from all the rooms counted, not adjusted by differences, so
// build() and patch() reach the same figures.
void MesurageDashboardScreen::showCounts() {
  setSubtitle(QStringLiteral("%1 pièce(s) relevée(s)").arg(counted_.size()));
  SurfaceTotaux totaux;
  for (const auto& entry : counted_) totaux.add(entry.second);
  // A text of the four totals serves as the key for what is shown. makeContent() clears it, so
  // even totals of zero differ from it and fill in the new content.
  const QString totals = QStringLiteral("%1 %2 %3 %4").arg(totaux.habitable).arg(totaux.carrez).arg(totaux.reference).arg(totaux.sol);
  if (totals != totalsShow_) {
    totalsShow_ = totals;
    // The card is made once; other totals show in its labels.
    if (auto* card = qobject_cast<QFrame*>(totals_.data()); card && card->objectName() == QLatin1String("totaux"))
      showSurfaces(card, totaux, {}, "total");
    else
      replaceInContent(totals_, totalsCard(totaux));
  }
  // The empty state is made the first time it is needed, just before the list in the layout. After
  // that the two only trade visibility.
  const bool none = counted_.empty();
  if (none && !empty_) {
    empty_ = new EmptyState("straighten", QStringLiteral("Aucune pièce n'a été mesurée."),
                            QStringLiteral("Appuyez sur + pour créer la première pièce."));
    auto* col = static_cast<QVBoxLayout*>(content_->layout());
    col->insertWidget(col->indexOf(list_), empty_);
  }
  if (empty_) empty_->setVisible(none);
  list_->setVisible(!none);
}

// Only the mission's first property counts. The list is empty when the mission could not be read
// or has no property.
QStringList MesurageDashboardScreen::diagnostics() const {
  if (!mission_) return {};
  const QList<MissionBien> biens = parseMissionBiens(mission_->biens);
  return biens.isEmpty() ? QStringList() : biens.first().diagnostics;
}

void MesurageDashboardScreen::makeContent() {
  if (!scroll_) {
    // The page keeps its scroll area and floating button.
    scroll_ = new QScrollArea;
    scroll_->setObjectName("mesurageScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    newPiece_ = floating_actions::pill(
        QStringLiteral("Nouvelle pièce"), "add", floating_actions::PillLook::Tonal);
    newPiece_->setObjectName("nouvellePiece");
    connect(newPiece_, &QPushButton::clicked, this, [this] { showPieceMultiAddSheet(this, scope_, missionId_); });
    setBody(floating_actions::over(scroll_, {newPiece_}));
  }
  // The new content starts with a bare placeholder for the totals, so showCounts() must not take
  // them for already shown.
  totalsShow_.clear();
  // The button sits in the header of the old content, which is still alive at this point. Removing
  // it makes showTrash() create one in the new header instead of updating the old.
  delete corbeille_;
  // One left unshown by a build that failed.
  if (content_ && content_ != scroll_->widget()) delete content_;
  // Made where it is shown: one laid out before it is moved is styled again, widget by widget.
  content_ = new QWidget(scroll_->viewport());
  content_->setObjectName("mesurageContent");
  auto* col = new QVBoxLayout(content_);
  col->setContentsMargins(16, 12, 16, 96);
  col->setSpacing(12);
  strip_ = diagnosticStrip();
  col->addWidget(strip_);
  // A placeholder that holds the position: it is not a QFrame, so showCounts() swaps the real card
  // in for it.
  totals_ = new QWidget;
  col->addWidget(totals_);

  auto* buttons = new StackingRow;
  buttons->setSpacing(8);
  const QList<std::pair<QString, QString>> links{{QStringLiteral("Descriptif"), "termites/descriptif"},
                                                 {QStringLiteral("Croquis"), "croquis"},
                                                 {QStringLiteral("Métré"), "metre-laser"}};
  for (const auto& [label, path] : links) {
    auto* b = new QPushButton(label);
    b->setObjectName("link_" + path);
    // The path follows the mission in the location, so "croquis" opens "/missions/<id>/croquis".
    // It is captured by copy because the loop variable is gone by the time of the click.
    connect(b, &QPushButton::clicked, this, [this, path = path] { push("/missions/" + missionId_ + "/" + path); });
    buttons->addWidget(b, 1);
  }
  col->addLayout(buttons);
  listHeader_ = new SectionHeader(QStringLiteral("Liste des pièces"));
  col->addWidget(listHeader_);
  // The earlier one belongs to the old content and is deleted with it; showCounts() makes another
  // when no room is left.
  empty_ = nullptr;
  list_ = new MesurageRoomList(model_, content_);
  connect(list_, &MesurageRoomList::triggered, this, &MesurageDashboardScreen::run);
  col->addWidget(list_);
  col->addStretch(1);
}

void MesurageDashboardScreen::replaceInContent(QPointer<QWidget>& old, QWidget* fresh) {
  // replaceWidget() hands back the old layout item, which the caller must delete, and leaves the
  // old widget alive, hence the second delete. The pointer is passed by reference so that the
  // member follows the new widget.
  if (old) delete content_->layout()->replaceWidget(old, fresh);
  delete old;
  old = fresh;
}

void MesurageDashboardScreen::showTrash(size_t count) {
  // No button at all for an empty trash; it is made again when a room is next put there.
  if (count == 0) {
    delete corbeille_;
    return;
  }
  if (!corbeille_) {
    corbeille_ = new QPushButton;
    corbeille_->setObjectName("corbeille");
    corbeille_->setProperty("variant", "text");
    connect(corbeille_, &QPushButton::clicked, this, [this] { showPiecesCorbeilleSheet(this, scope_, missionId_); });
    listHeader_->addTrailing(corbeille_);
  }
  corbeille_->setText(QStringLiteral("Corbeille (%1)").arg(count));
}

QWidget* MesurageDashboardScreen::diagnosticStrip() {
  const QStringList diagnostics = this->diagnostics();
  // Recorded for build(), which makes a new strip only when the mission's diagnostics differ from
  // this.
  stripShows_ = diagnostics;
  // Made where it is shown, its chips are styled once.
  auto* strip = new QScrollArea(content_);
  strip->setObjectName("diagnosticStrip");
  strip->setFixedHeight(40);
  strip->setFrameShape(QFrame::NoFrame);
  strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Wheel events arrive at the viewport of a scroll area, so the filter goes there and not on the
  // strip itself.
  strip->viewport()->installEventFilter(new SidewaysWheel(strip));
  strip->setWidgetResizable(true);
  auto* row = new QWidget(strip->viewport());
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  for (const QString& key : diagnostics) {
    auto* chip = new Chip(Chip::Kind::Action, key, row);
    chip->setObjectName("diagnostic");
    if (mesurage_diagnostics::isMeasurement(key)) {
      chip->setHighlighted(true);
      chip->setIconName("straighten");
    } else {
      // A key missing from the catalogue still gets a chip, with a general icon and no colour of
      // its own.
      const DiagnosticEntry* entry = mesurage_diagnostics::find(key);
      chip->setIconName(entry ? entry->icon : QStringLiteral("assignment"));
      if (entry) chip->setColor(entry->color);
    }
    connect(chip, &Chip::clicked, this, [this, key] { openDiagnostic(key); });
    line->addWidget(chip);
  }
  // "Ajouter" shows only while the catalogue has a diagnostic the mission lacks, so the sheet it
  // opens has something to offer.
  const bool available = std::any_of(mesurage_diagnostics::catalogue().begin(),
                                     mesurage_diagnostics::catalogue().end(),
                                     [&](const DiagnosticEntry& e) { return !diagnostics.contains(e.key); });
  if (available) {
    auto* add = new Chip(Chip::Kind::Action, QStringLiteral("Ajouter"), row);
    add->setObjectName("ajouterDiagnostic");
    add->setIconName("add");
    connect(add, &Chip::clicked, this, &MesurageDashboardScreen::openAddDiagnosticSheet);
    line->addWidget(add);
  }
  line->addStretch(1);
  strip->setWidget(row);
  return strip;
}

QWidget* MesurageDashboardScreen::totalsCard(const SurfaceTotaux& totaux) {
  QFrame* card = surfacesCard(totaux, {}, "total");
  // showCounts() recognises the card by this name and then changes its labels in place; under
  // another name the card would be replaced at each change of totals.
  card->setObjectName("totaux");
  return card;
}

void MesurageDashboardScreen::run(const QString& pieceId, MesurageRoomList::Action action) {
  // The room may have left the model since the action was triggered; nothing is done then.
  const int row = model_->rowOf(pieceId);
  if (row < 0) return;
  const MesurageRoomCard& card = model_->line(row).card;
  const QString base = "/missions/" + missionId_ + "/mesurage/piece/" + pieceId;
  switch (action) {
    case MesurageRoomList::Action::Mesurer:
      // An unvisited room is not opened for measuring: the message sends the user to change its
      // status first. The other actions stay open to it.
      if (card.statut == MesurageRoomCard::Statut::NonVisitee) {
        SnackBar::showMessage(
            this, QStringLiteral("Pièce non visitée — modifiez-la ✏️ pour changer son statut afin de la mesurer."));
        return;
      }
      push(base);
      return;
    case MesurageRoomList::Action::Descriptif:
      push(base + "/descriptif");
      return;
    case MesurageRoomList::Action::Modifier:
      showPieceFormSheet(this, scope_, missionId_, pieceId);
      return;
    case MesurageRoomList::Action::Supprimer:
      removePiece(pieceId, card.nom);
      return;
  }
}

void MesurageDashboardScreen::removePiece(const QString& pieceId, const QString& nom) {
  // The page may be gone by the time the user confirms, so the handler holds a guarded pointer and
  // the id, not the card, which belongs to the model.
  QPointer<MesurageDashboardScreen> self(this);
  confirmAction(
      this, QStringLiteral("Supprimer cette pièce ?"), QStringLiteral("Supprimer"),
      [self, pieceId] {
        // Fetched before the write and held by it, so the write itself does not go through the
        // page.
        std::shared_ptr<MesurageRepository> repo;
        if (!self || !self->read([&] { repo = self->scope_.read(mesurageRepoProvider, self->missionId_); })) return;
        // Shown here as every other write is: the room's card goes.
        self->write("remove/" + pieceId, [repo, pieceId] { repo->remove(pieceId); }, {}, Shown::AsAnyWrite);
      },
      QStringLiteral("« %1 » sera déplacée dans la corbeille.").arg(nom), true);
}

void MesurageDashboardScreen::openDiagnostic(const QString& key) {
  const auto opening = mesurage_diagnostics::open(missionId_, key);
  // An empty location means the diagnostic has no page to open, and the message is shown instead.
  if (!opening.location.isEmpty()) push(opening.location);
  else SnackBar::showMessage(this, opening.message);
}

void MesurageDashboardScreen::openAddDiagnosticSheet() {
  const QStringList diagnostics = this->diagnostics();
  auto* content = new QWidget;
  content->setObjectName("ajouterDiagnosticSheet");
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(12, 8, 12, 16);
  col->setSpacing(2);
  auto* title = new QLabel(QStringLiteral("Ajouter un diagnostic"));
  title->setObjectName("titreAjoutDiagnostic");
  col->addWidget(title);
  BottomSheet* sheet = BottomSheet::open(this, content);
  // Only diagnostics the mission lacks are listed, so a choice here does not add one twice.
  for (const DiagnosticEntry& entry : mesurage_diagnostics::catalogue()) {
    if (diagnostics.contains(entry.key)) continue;
    QPushButton* row = BottomSheet::listRow(entry.icon, entry.label);
    row->setObjectName("diagnosticTile");
    row->setIcon(MaterialIcons::icon(entry.icon, 22, entry.color));
    // The sheet is closed before the write starts. The key is copied because the row outlives the
    // loop.
    connect(row, &QPushButton::clicked, sheet, [this, sheet, key = entry.key] {
      sheet->done(0);
      addDiagnostic(key);
    });
    col->addWidget(row);
  }
}

// setBiens() is given the whole list of properties, not just the new key, so starting from an old
// copy would undo changes made elsewhere. Without a mission or a property there is nothing to
// attach the diagnostic to, and nothing is written.
void MesurageDashboardScreen::addDiagnostic(const QString& key) {
  // The list as stored now: another screen may have changed it since it was read.
  readMission();
  if (!mission_) return;
  QList<MissionBien> biens = parseMissionBiens(mission_->biens);
  if (biens.isEmpty()) return;
  biens.first().diagnostics << key;
  std::shared_ptr<MissionsRepository> missions;
  if (!read([&] { missions = scope_.read(missionsRepositoryProvider); })) return;
  const QPointer<MesurageDashboardScreen> self(this);
  // Once written, the mission is read again and the page rebuilt, which brings the new chip. The
  // guarded pointer covers a page closed in the meantime.
  write("biens", [missions, id = missionId_, biens] { missions->setBiens(id, biens); }, [self] {
    if (self) self->loadMission();
  });
}
