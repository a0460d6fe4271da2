#pragma once

#include <QDate>
#include <QString>

#include <memory>

#include "shared/page_scaffold.h"
#include "data/db/live_query.h"
#include "features/revenue/revenue_repository.h"
#include "features/revenue/revenue_summary.h"

class QLabel;
class QListView;
class RevenueKpiCard;
class RevenueLinesModel;
class RefreshWhenShown;

// "Chiffre d'affaires": the revenue of one month, with the year's cumulated revenue,
// the ranking by client and the month's missions, read for that month only. The page is
// made once; a change of the data or of the month patches the values and the lines that
// changed (the two lists are models with views). The month is read beside the window: the
// page shows its frame first, its figures once read. While the page is not shown, its
// reading waits, and follows the writes once when it is shown again.
class RevenueScreen : public PageScaffold {
  Q_OBJECT
 public:
  explicit RevenueScreen(std::shared_ptr<RevenueRepository> repository, QWidget* parent = nullptr);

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

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void refresh();
  QString clientName(const QString& clientId, bool* known = nullptr) const;
  QWidget* buildContent(QWidget* parent);

  std::shared_ptr<RevenueRepository> repository_;
  std::unique_ptr<RevenueMonthQuery> live_;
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
