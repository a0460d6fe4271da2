#pragma once

#include <memory>
#include <vector>

#include "shared/page_scaffold.h"
#include "features/missions/mission_navigation.h"
#include "features/missions/missions_list_model.h"

class ProviderScope;
class MissionCardDelegate;
class QCheckBox;
class QLabel;
class UnreadableRowsBanner;
class QLineEdit;
class CardListView;
class RefreshWhenShown;
class QPushButton;
class QStackedWidget;
class EmptyState;
template <class T>
class LiveQuery;
class LiveQueryBase;

// The missions tab: live missions as cards with search, sorts, the closed and
// transferred toggles, closing, and the ways to create a mission.
class MissionsScreen : public PageScaffold {
  Q_OBJECT
 public:
  MissionsScreen(ProviderScope& scope, std::shared_ptr<MissionNavigation> nav, QWidget* parent = nullptr);
  ~MissionsScreen() override;

  MissionsListModel* model() const { return model_; }
  MissionCardDelegate* delegate() const { return delegate_; }
  CardListView* list() const { return list_; }
  QLineEdit* searchField() const { return search_; }
  QPushButton* sortChip(const QString& key) const;
  QCheckBox* closedToggle() const { return closedToggle_; }
  QCheckBox* transferredToggle() const { return transferredToggle_; }
  QLabel* resultCount() const { return resultCount_; }
  EmptyState* emptyState() const { return empty_; }
  QLabel* errorLabel() const { return error_; }

  // The closing confirmation for a mission, then the write.
  void askClore(const QString& missionId);

  // A first visit over more missions than this shows them at once, with the counts,
  // and reads the whole list off the window's thread.
  static int firstRows() { return firstRows_; }
  static void setFirstRows(int rows) { firstRows_ = rows; }
  // Whether the whole list is still being read.
  bool isReadingAll() const { return readingAll_; }
  // Whether the lists or the cards are being read or made ready on a worker after a
  // write made elsewhere.
  bool isFollowingAside() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void reload();
  // The live lists followed from now on.
  void followLists();
  // The first rows shown and the rest read on a worker; false when the list is short
  // or already read, and the lists are read here.
  bool readInBackground();
  struct FullRead;
  // The three lists read through a connection of the calling thread's own, every card
  // made ready and the rows `query` shows put in order.
  static FullRead readFull(const QString& path, const MissionsListQuery& query);
  void takeFullRead(FullRead read, int64_t ownWrites, const QVariant& dataVersion);
  // Once the lists have read again on a worker (a write made elsewhere), every card is
  // made ready on a worker too and shown when it comes; false when the list follows here.
  bool prepareAside();
  // Notes what a live list's last run followed.
  void noteWrites(const LiveQueryBase& list, const char* table);
  void showError(const QString& error);
  void refreshControls();
  void placeFloatingButtons();
  // The live lists wait while no missions list is shown, and follow what they missed once
  // one is, or once another reader asks for them.
  void pauseLists(bool paused);
  void pauseUnlessShown();

  ProviderScope& scope_;
  std::shared_ptr<MissionNavigation> nav_;
  MissionsListModel* model_;
  MissionCardDelegate* delegate_;
  CardListView* list_;
  QLineEdit* search_;
  QList<QPushButton*> sortChips_;
  QCheckBox* closedToggle_;
  QCheckBox* transferredToggle_;
  QLabel* resultCount_;
  QStackedWidget* stack_;
  EmptyState* empty_;
  QLabel* error_;
  UnreadableRowsBanner* unreadable_;
  QWidget* floating_;
  // The live lists changed: the list follows now when shown, else once shown again.
  RefreshWhenShown* refresh_;
  // The live lists followed (missions, clients, properties); none while read aside.
  std::vector<std::shared_ptr<LiveQueryBase>> lists_;
  // What was written since the list last followed; all of it when not known.
  MissionsListModel::Writes writes_;
  bool readAll_ = true;
  qint64 dataVersion_ = -1;  // of the main database, when the list last followed
  bool readingAll_ = false;
  bool listsReadAside_ = false;  // since the list last followed
  QObject* preparing_ = nullptr;  // the watcher of the cards made ready aside
  bool changedWhilePreparing_ = false;
  static inline int firstRows_ = 40;
};
