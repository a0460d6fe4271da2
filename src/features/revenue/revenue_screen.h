#pragma once

#include <QDate>
#include <QString>

#include <memory>

#include "shared/page_scaffold.h"
#include "data/db/live_query.h"
#include "data/db/row_list.h"
#include "data/db/row_map.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/revenue/revenue_summary.h"

class QLabel;
class QListView;
class RevenueKpiCard;
class RevenueLinesModel;
class RefreshWhenShown;

// "Chiffre d'affaires": the revenue of one month from the live missions, with the
// year's cumulated revenue, the ranking by client and the month's missions. The page is
// made once; a change of the data or of the month patches the values and the lines that
// changed (the two lists are models with views). While the page is not shown, changes of
// the data wait until it is shown again.
class RevenueScreen : public PageScaffold {
  Q_OBJECT
 public:
  using Missions = LiveQuery<RowList<Mission>>;
  using Clients = LiveQuery<RowMap<Client>>;

  RevenueScreen(std::shared_ptr<Missions> missions, std::shared_ptr<Clients> clients,
                QWidget* parent = nullptr);

  QDate month() const { return month_; }
  void setMonth(const QDate& anyDay);
  void previousMonth() { setMonth(month_.addMonths(-1)); }
  void nextMonth() { setMonth(month_.addMonths(1)); }
  const RevenueSummary& summary() const { return summary_; }
  // How many times the page followed its data, for tests.
  int refreshCount() const { return refreshes_; }
  // The ranking by client and the month's missions.
  RevenueLinesModel* clientLines() const { return clientLines_; }
  RevenueLinesModel* missionLines() const { return missionLines_; }
  QListView* clientList() const { return clientList_; }
  QListView* missionList() const { return missionList_; }

 Q_SIGNALS:
  // A mission line was tapped; the screen goes to its location.
  void missionOpened(const QString& missionId);

 private:
  void refresh();
  QString clientName(const QString& clientId, bool* known = nullptr) const;
  QWidget* buildContent();

  std::shared_ptr<Missions> missions_;
  std::shared_ptr<Clients> clients_;
  QDate month_;
  RevenueSummary summary_;
  // The data changed: followed now when shown, else once shown again.
  RefreshWhenShown* refresh_;
  int refreshes_ = 0;

  QWidget* content_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* monthTitle_ = nullptr;
  RevenueKpiCard* totalHt_ = nullptr;
  RevenueKpiCard* totalTtc_ = nullptr;
  RevenueKpiCard* count_ = nullptr;
  RevenueKpiCard* split_ = nullptr;
  QLabel* yearTitle_ = nullptr;
  QLabel* yearAmount_ = nullptr;
  QWidget* byClientCard_ = nullptr;
  QLabel* noMission_ = nullptr;
  RevenueLinesModel* clientLines_ = nullptr;
  RevenueLinesModel* missionLines_ = nullptr;
  QListView* clientList_ = nullptr;
  QListView* missionList_ = nullptr;
};
