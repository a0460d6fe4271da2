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
class RefreshWhenShown;

// "Chiffre d'affaires": the revenue of one month from the live missions, with the
// year's cumulated revenue, the ranking by client and the month's missions. The two
// lists are made as they scroll into view; while the page is not shown, changes of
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
  // How many times the content was built, for tests.
  int buildCount() const { return builds_; }

  // Rows of a list made at once; the others follow as the list scrolls into view.
  static constexpr int kRowsAtOnce = 30;

 protected:
  void showEvent(QShowEvent* event) override;

 Q_SIGNALS:
  // A mission line was tapped; the screen goes to its location.
  void missionOpened(const QString& missionId);

 private:
  void rebuild();
  QString clientName(const QString& clientId, bool* known = nullptr) const;
  QWidget* buildContent();
  void clientRow(QVBoxLayout* list, QWidget* card, int index);
  void missionLine(QVBoxLayout* lines, QWidget* card, int index);
  // Adds the next rows of the lists when their end comes near the bottom of the view.
  void fillVisible();

  std::shared_ptr<Missions> missions_;
  std::shared_ptr<Clients> clients_;
  QDate month_;
  RevenueSummary summary_;
  QWidget* content_ = nullptr;
  // The data changed: built again now when shown, else once shown again.
  RefreshWhenShown* refresh_;
  int builds_ = 0;
  struct Lazy {
    QVBoxLayout* layout = nullptr;
    QWidget* card = nullptr;
    int made = 0;
    int total = 0;
  };
  Lazy clientRows_;
  Lazy missionRows_;
};
