#pragma once

#include <QString>

#include <map>
#include <memory>
#include <optional>

#include <QPointer>

#include "features/shared/dossier_page.h"
#include "data/db/sqlite_db.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/missions_table.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/mesurage/mesurage_room_list.h"

#include <QPushButton>
#include <QScrollArea>

class ProviderScope;
class SectionHeader;
class QToolButton;
class QVBoxLayout;

// The measurement hub of a mission: its rooms by level with their status, the four surface
// totals, the diagnostics of its property, and the way to every room screen. It follows
// the dossier in place: a room written is read alone and shows in its own card (added,
// moved or removed with it), the totals follow, and the page keeps its scroll position.
class MesurageDashboardScreen : public DossierPage {
  Q_OBJECT
 public:
  MesurageDashboardScreen(ProviderScope& scope, const QString& missionId, QWidget* parent = nullptr);

  // What a tap on a diagnostic chip does.
  void openDiagnostic(const QString& key);
  // Appends a diagnostic to the mission's first property; nothing without one.
  void addDiagnostic(const QString& key);
  void openAddDiagnosticSheet();
  // Asks, then moves the room to the trash.
  void removePiece(const QString& pieceId, const QString& nom);

  QPushButton* newPieceButton() const { return newPiece_; }
  QToolButton* transcriptButton() const { return transcript_; }
  QToolButton* dictationButton() const { return dictation_; }
  // The list of the rooms' cards; none while the page shows an error.
  MesurageRoomList* roomList() const { return list_; }
  MesurageRoomsModel* roomsModel() const { return model_; }

 protected:
  void build() override;
  // Only the rooms (their measures, trash and totals) are the dossier's here.
  bool concerns(const TableChanges& changes) const override;
  // The mission (its diagnostics in the strip) and its property (the title), edited elsewhere.
  bool concernsMain(const TableChanges& changes) const override;
  // Reads the rooms written only; the totals are counted from the rooms kept.
  bool patch(const TableChanges& changes) override;

 private:
  void loadMission();
  void readMission();
  void push(const QString& location);
  QStringList diagnostics() const;
  // The page's frame, without rooms: made once, and again when the theme changes.
  void makeContent();
  // Puts fresh in old's place in the content and deletes old.
  void replaceInContent(QPointer<QWidget>& old, QWidget* fresh);
  void showTrash(size_t count);
  // The subtitle, the totals and the empty state, from the rooms kept.
  void showCounts();
  QWidget* diagnosticStrip();
  QWidget* totalsCard(const SurfaceTotaux& totaux);
  void run(const QString& pieceId, MesurageRoomList::Action action);

  std::optional<Mission> mission_;
  std::optional<Bien> bien_;
  // The mission or its property was written since they were read.
  mutable bool missionBehind_ = false;
  QToolButton* transcript_;
  QToolButton* dictation_;
  QPointer<QPushButton> newPiece_;
  QPointer<QScrollArea> scroll_;
  QPointer<QWidget> content_;
  QPointer<QWidget> strip_;
  QPointer<QWidget> totals_;
  QPointer<SectionHeader> listHeader_;
  QPointer<QPushButton> corbeille_;
  // What each active room as read adds to the totals, in the order the rooms were stored
  // (their rowid): a write counts the rooms it wrote only.
  std::map<qint64, SurfaceTotaux> counted_;
  QHash<QString, qint64> rowids_;
  MesurageRoomsModel* model_;
  QPointer<MesurageRoomList> list_;
  QPointer<QWidget> empty_;
  // The content shows the rooms read by the last build, patched since.
  bool shown_ = false;
  QStringList stripShows_;
  QString totalsShow_;
  QString themeShown_;
};
