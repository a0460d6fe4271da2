#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include <memory>

#include "data/db/live_query.h"
#include "features/revenue/revenue_summary.h"

class DriftDb;

// What the revenue page shows of one month.
struct RevenueMonth {
  RevenueSummary summary;
  QHash<QString, QString> clientNames;  // of the month's clients that are known
};

// Reads one month's revenue from the main database without reading every mission:
// the year's amounts are summed by SQL for each stored appointment text, the month's
// missions read with only the columns the page shows, and only their clients.
class RevenueRepository {
 public:
  explicit RevenueRepository(DriftDb& db) : db_(db) {}

  RevenueMonth month(const QDate& anyDayOfMonth) const;
  // month(), read again after each write of missions or clients.
  std::unique_ptr<LiveQuery<RevenueMonth>> watchMonth(const QDate& anyDayOfMonth) const;
  // How many mission rows the last month() read whole, for tests.
  int missionsRead() const { return missionsRead_; }

 private:
  DriftDb& db_;
  mutable int missionsRead_ = 0;
};
