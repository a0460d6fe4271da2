#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

#include "shared/page_scaffold.h"
#include "data/db/live_query.h"
#include "data/db/row_list.h"
#include "data/db/row_map.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/revenue/revenue_summary.h"

class QVBoxLayout;
class RevenueKpiCard;

// "Chiffre d'affaires": the revenue of one month from the live missions, with the
// year's cumulated revenue, the ranking by client and the month's missions.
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

 Q_SIGNALS:
  // A mission line was tapped; the screen goes to its location.
  void missionOpened(const QString& missionId);

 private:
  void rebuild();
  QString clientName(const QString& clientId, bool* known = nullptr) const;
  QWidget* buildContent();

  std::shared_ptr<Missions> missions_;
  std::shared_ptr<Clients> clients_;
  QDate month_;
  RevenueSummary summary_;
  QWidget* content_ = nullptr;
};
