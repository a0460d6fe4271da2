#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include <memory>

#include "data/db/live_query.h"
#include "features/revenue/revenue_summary.h"

class DriftDb;
class SqliteDb;

// What the revenue page shows of one month.
struct RevenueMonth {
  RevenueSummary summary;
  QHash<QString, QString> clientNames;  // of the month's clients that are known
};

// Reads one month's revenue from the main database without reading every mission:
// the year's amounts are summed by SQL for each stored appointment text, the month's
// missions read with only the columns the page shows, and only their clients.
class RevenueMonthQuery;

class RevenueRepository {
 public:
  explicit RevenueRepository(DriftDb& db) : db_(db) {}

  RevenueMonth month(const QDate& anyDayOfMonth) const;
  // The same through any connection (a worker's); missionsRead, when given, counts the
  // mission rows read whole.
  static RevenueMonth readMonth(SqliteDb& db, const QDate& anyDayOfMonth, int* missionsRead = nullptr);
  // month(), read beside the window and again after each write of missions or clients.
  std::unique_ptr<RevenueMonthQuery> watchMonth(const QDate& anyDayOfMonth) const;
  // How many mission rows the last month() read whole, for tests.
  int missionsRead() const { return missionsRead_; }

 private:
  DriftDb& db_;
  mutable int missionsRead_ = 0;
};

// One month's revenue read on a worker, through a connection of its own: first when made,
// again after each write of missions or clients and for each month asked; the value stays
// meanwhile. Where the file is not on disk it is read here.
class RevenueMonthQuery : public LiveQuery<RevenueMonth> {
 public:
  RevenueMonthQuery(SqliteDb& db, const QDate& anyDayOfMonth);
  void setMonth(const QDate& anyDayOfMonth);
  // Whether the value is the month asked last's (false until its first read comes).
  bool hasMonth() const { return runCount() > 0 && value_.summary.month == month_; }

 protected:
  void compute(const TableChanges*) override { value_ = RevenueRepository::readMonth(db_, month_); }
  AsideReader asideReader() const override;
  void adopt(AsideRead& read) override;

 private:
  struct MonthRead;
  SqliteDb& db_;
  QDate month_;
};
