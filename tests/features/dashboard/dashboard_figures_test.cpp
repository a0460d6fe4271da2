/*
 * Checks the dashboard's figures against rows written straight into a test database.
 * DashboardFigures::read does a whole read and serves as the reference for the two quicker ways:
 * DashboardFiguresQuery, which follows writes by reading the rows they name, and the read ahead,
 * made on another thread and handed over through takeReadAhead. The moment is passed in or fixed,
 * so "today" and "this month" do not depend on the day the tests run. Some tests also bound the
 * cost, in rows or in pages read.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <sqlite3.h>

#include <functional>
#include <thread>

#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "features/dashboard/dashboard_figures.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"
#include "support/work_counts.h"

namespace {

// The reference moment of the tests: today is 3 May 2024 and the month is May.
const QDateTime k3May2024(QDate(2024, 5, 3), QTime(9, 30), Qt::LocalTime);

// The fixture's database file must exist before `db` opens its path, so `main` has to stay
// declared first.
class DashboardFiguresTest : public ::testing::Test {
 protected:
  MainDbFixture main;
  DriftDb db{main.path()};

  // Inserts the row directly, so the test chooses the update and deletion times itself. The client
  // is "c1" whether or not such a client exists, and the defaults make a live, planned mission
  // without a price.
  void mission(const QString& id, std::optional<QString> date, std::optional<double> prix = std::nullopt,
               const QString& statut = "Planifiée", std::optional<QString> updatedAt = QString("2024-05-01"),
               std::optional<QString> deletedAt = std::nullopt) {
    db.missions().insert({.id = id,
                          .updatedAt = updatedAt,
                          .deletedAt = deletedAt,
                          .clientId = "c1",
                          .reference = "REF-" + id,
                          .statut = statut,
                          .dateRdv = date,
                          .prixHtTotal = prix});
  }
  // Does a whole read on each call, so every expectation sees the writes made just before it.
  DashboardFigures figures(const QDateTime& now = k3May2024) { return DashboardFigures::read(db, now); }
  static QStringList ids(const std::vector<Mission>& missions) {
    QStringList out;
    for (const Mission& m : missions) out << m.id;
    return out;
  }
};

TEST_F(DashboardFiguresTest, MonthlyRevenueCountsEveryStatusOfTheMonth) {
  // The May total is 100.5 + 200.0 + 7.0 = 307.5. The cancelled mission counts, the finished one
  // without a price adds nothing, and the rows at 1000.0 would show at once if one slipped in.
  mission("a", "2024-05-03", 100.5);
  mission("b", "2024-05-28T10:00:00", 200.0, "Annulée");
  mission("c", "2024-05-15", std::nullopt, "Terminée");
  // 01:30 at +02:00 is 23:30 UTC the day before, so this price belongs to May and the June total
  // below stays 0.
  mission("z", "2024-06-01T01:30:00+02:00", 7.0);  // 31 May in UTC
  mission("d", "2024-04-30", 1000.0);
  mission("e", "2023-05-03", 1000.0);
  mission("f", "pas une date", 1000.0);
  mission("g", std::nullopt, 1000.0);
  mission("h", "2024-02-30", 1000.0);
  mission("deleted", "2024-05-10", 1000.0, "Planifiée", QString("2024-05-01"), QString("2024-05-02"));
  EXPECT_DOUBLE_EQ(figures().monthlyRevenue, 307.5);
  // Nine of the ten rows: those with a missing or unreadable date are still missions, only the
  // deleted one is left out.
  EXPECT_EQ(figures().missionCount, 9);
  EXPECT_DOUBLE_EQ(figures(QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::LocalTime)).monthlyRevenue, 0.0);

  // Texts that do not start with the month they count in.
  mission("i", "2024-04-30T23:00:00-02:00", 0.25);  // 1 May in UTC
  // The four prices counted in May are distinct powers of two, adding up to 0.46875, so a wrong
  // total tells which text was not understood: 0.125 too little points to "20240510".
  mission("j", "20240510", 0.125);
  mission("k", " 2024-05-11", 0.0625);
  mission("l", "+2024-05-12T10:00:00Z", 0.03125);
  mission("m", "2024-05-01T00:30:00+02:00", 1000.0);  // 30 April in UTC
  mission("n", "2024-05-31T23:00:00-02:00", 1000.0);  // 1 June in UTC
  mission("o", "2024-03-31T23:00:00-02:00", 1000.0);  // 1 April in UTC
  EXPECT_DOUBLE_EQ(figures().monthlyRevenue, 307.5 + 0.46875);
  EXPECT_EQ(figures().missionCount, 16);
  // April holds "d", "m" (22:30 UTC on 30 April) and "o" (01:00 UTC on 1 April), 1000 each. June
  // holds "n" alone.
  EXPECT_DOUBLE_EQ(figures(QDateTime(QDate(2024, 4, 20), QTime(12, 0), Qt::LocalTime)).monthlyRevenue, 3000.0);
  EXPECT_DOUBLE_EQ(figures(QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::LocalTime)).monthlyRevenue, 1000.0);
}

TEST_F(DashboardFiguresTest, TodayMissionsUntimedFirstThenByTime) {
  // Written in an order unlike the expected one, so the result cannot come from insertion order.
  // "untimed" has no hour and comes first, then 11:00 and 14:30.
  mission("late", "2024-05-03");
  mission("yesterday", "2024-05-02");
  mission("untimed", "2024-05-03");
  mission("withTime", "2024-05-03T08:00:00");
  mission("deleted", "2024-05-03", std::nullopt, "Planifiée", QString("2024-05-01"), QString("2024-05-02"));
  db.missions().update({.heureRdv = std::optional<QString>("14:30")}, {.where = "id = 'late'"});
  db.missions().update({.heureRdv = std::optional<QString>("11:00")}, {.where = "id = 'withTime'"});
  EXPECT_EQ(ids(figures().today), QStringList({"untimed", "withTime", "late"}));
  // Moving the moment by a day changes the list: 2 May has its own mission, 4 May has none.
  EXPECT_EQ(ids(figures(k3May2024.addDays(-1)).today), QStringList({"yesterday"}));
  EXPECT_TRUE(figures(k3May2024.addDays(1)).today.empty());
}

// The first open mission of the missions list: most recently updated first,
// one never updated last, equal times in the order written.
TEST_F(DashboardFiguresTest, LastOpenMissionIsTheFirstOpenOneOfTheList) {
  EXPECT_FALSE(figures().lastOpen);
  // Both closed missions carry the latest update time, so choosing by time alone would return one
  // of them.
  mission("done", "2024-05-01", 0, "Terminée", QString("2024-05-09"));
  mission("cancelled", "2024-05-01", 0, "Annulée", QString("2024-05-09"));
  // A mission without an update time is still eligible: it is the answer as long as no other open
  // one exists.
  mission("never", "2024-05-01", 0, "Brouillon", std::nullopt);
  EXPECT_EQ(figures().lastOpen->id, "never");
  mission("older", "2024-05-01", 0, "En cours", QString("2024-05-02"));
  mission("tie1", "2024-05-01", 0, "En cours", QString("2024-05-05"));
  mission("tie2", "2024-05-01", 0, "Brouillon", QString("2024-05-05"));
  // More recent than both ties, but deleted, so it must be passed over. Of the two ties at 5 May,
  // the one written first is kept.
  mission("deleted", "2024-05-01", 0, "En cours", QString("2024-05-08"), QString("2024-05-08"));
  ASSERT_TRUE(figures().lastOpen);
  EXPECT_EQ(figures().lastOpen->id, "tie1");
  EXPECT_EQ(figures().lastOpen->reference, "REF-tie1");
}

TEST_F(DashboardFiguresTest, CountsAndTheRowsTheLinesName) {
  // A client written without a status counts as active. "c2" is live but inactive and "c3" is
  // deleted, hence two clients, one of them active.
  db.clients().insert({.id = "c1", .updatedAt = "t", .nom = "Durand"});
  db.clients().insert({.id = "c2", .updatedAt = "t", .nom = "Martin", .statut = "Inactif"});
  db.clients().insert({.id = "c3", .updatedAt = "t", .deletedAt = std::optional<QString>("t"), .nom = "Ancien"});
  db.biens().insert({.id = "b1", .updatedAt = "t", .clientId = "c1", .adresseRue = "rue des Lilas"});
  db.biens().insert({.id = "b2", .updatedAt = "t", .clientId = "c1"});
  db.biens().insert({.id = "b3", .updatedAt = "t", .deletedAt = std::optional<QString>("t"), .clientId = "c1"});
  mission("m1", "2024-05-03");
  // The deleted property is named first, so the figures must look past it to "b1". The maps hold
  // only the rows the shown missions refer to: "b2" and "c2" are live and counted, yet absent from
  // them.
  db.missions().update({.biens = R"([{"bien_id":"b3"},{"bien_id":"b1"}])"}, {.where = "id = 'm1'"});
  const DashboardFigures f = figures();
  EXPECT_EQ(f.clientCount, 2);
  EXPECT_EQ(f.activeClientCount, 1);
  EXPECT_EQ(f.bienCount, 2);
  EXPECT_EQ(f.missionCount, 1);
  EXPECT_EQ(f.clients.keys(), QList<QString>{"c1"});
  EXPECT_EQ(f.biens.keys(), QList<QString>{"b1"});  // a deleted property is not shown
}

// The figures come from the indexes the start keeps on the live rows: they follow
// every write as the tables do (status, date, price, deletion, restoration).
TEST_F(DashboardFiguresTest, FiguresFollowWritesDeletionsAndRestorations) {
  // The month's total is 100.0 + 50.25, as "c" is still in April. "b" was updated last and is
  // open.
  mission("a", "2024-05-03", 100.0, "En cours", QString("2024-05-02"));
  mission("b", "2024-05-20", 50.25, "Planifiée", QString("2024-05-04"));
  mission("c", "2024-04-20", 10.0, "Brouillon", QString("2024-05-03"));
  DashboardFigures f = figures();
  EXPECT_EQ(f.missionCount, 3);
  EXPECT_DOUBLE_EQ(f.monthlyRevenue, 150.25);
  EXPECT_EQ(ids(f.today), QStringList({"a"}));
  EXPECT_EQ(f.lastOpen->id, "b");

  // Closing "b" leaves its price in the month but takes it out of the open ones. "c" then comes
  // into May and adds 20.0, giving 170.25, and its 3 May update beats the 2 May of "a".
  db.missions().update({.updatedAt = std::optional<QString>("2024-05-09"), .statut = QString("Terminée")},
                       {.where = "id = 'b'"});
  db.missions().update({.dateRdv = std::optional<QString>("2024-05-03"), .prixHtTotal = std::optional<double>(20.0)},
                       {.where = "id = 'c'"});
  f = figures();
  EXPECT_DOUBLE_EQ(f.monthlyRevenue, 170.25);
  EXPECT_EQ(ids(f.today), QStringList({"a", "c"}));
  EXPECT_EQ(f.lastOpen->id, "c");

  // A deletion here is a date written on the row, not a removal: the row stays in the table, and
  // only the live figures must lose it.
  db.missions().update({.deletedAt = std::optional<QString>("2024-05-09")}, {.where = "id = 'c'"});
  f = figures();
  EXPECT_EQ(f.missionCount, 2);
  EXPECT_DOUBLE_EQ(f.monthlyRevenue, 150.25);
  EXPECT_EQ(ids(f.today), QStringList({"a"}));
  EXPECT_EQ(f.lastOpen->id, "a");

  // The field is set, and what it holds is an empty value, so NULL is written and the mission
  // comes back. "a" is then removed for good, leaving 50.25 + 20.0 = 70.25.
  db.missions().update({.deletedAt = std::optional<QString>()}, {.where = "id = 'c'"});
  db.missions().deleteWhere({.where = "id = 'a'"});
  f = figures();
  EXPECT_EQ(f.missionCount, 2);
  EXPECT_DOUBLE_EQ(f.monthlyRevenue, 70.25);
  EXPECT_EQ(f.lastOpen->id, "c");
}

// The page's figures kept current: each write of named missions reads those rows only
// (one line, not every mission) and gives what a whole read gives, ties of the last open
// one, prices added in the same order, deletions and restorations included.
TEST_F(DashboardFiguresTest, AWriteReadsTheMissionsItNamesAndGivesTheWholeReadsFigures) {
  mission("a", "2024-05-03", 100.0, "En cours", QString("2024-05-02"));
  mission("b", "2024-05-20", 50.25, "Planifiée", QString("2024-05-04"));
  mission("c", "2024-04-20", 10.0, "Brouillon", QString("2024-05-03"));
  // Multiples of 0.1 are mostly inexact in binary, so adding them in another order can change the
  // last bits of the sum. The strict equality below would notice it.
  for (int i = 0; i < 40; ++i) mission(QString("m%1").arg(i), "2024-05-1" + QString::number(i % 10), 0.1 * i, "Planifiée", QString("2024-04-01"));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the inserts' changes delivered
  DashboardFiguresQuery query(db, [] { return k3May2024; });
  // Returns a closure that runs later, from the loop, so it holds its own copy of the values.
  const auto update = [this](const char* id, MissionsCompanion values) {
    return [this, id, values] { db.missions().update(values, {.where = QString("id = '%1'").arg(id)}); };
  };
  // The steps build on one another. Once "b" is closed, "c" (3 May) is the last open mission; "m3"
  // takes its place with 4 May; "a", given the same time, wins as the row inserted first, then
  // loses the place when its time is cleared.
  const struct {
    const char* name;
    std::function<void()> write;
  } steps[] = {
      {"closed", update("b", {.updatedAt = std::optional<QString>("2024-05-09"), .statut = QString("Terminée")})},
      {"moved to today", update("c", {.dateRdv = std::optional<QString>("2024-05-03"), .prixHtTotal = std::optional<double>(20.0)})},
      {"same time as the last open one", update("m3", {.updatedAt = std::optional<QString>("2024-05-04")})},
      {"tie, lower rowid", update("a", {.updatedAt = std::optional<QString>("2024-05-04")})},
      {"no time", update("a", {.updatedAt = std::optional<QString>()})},
      {"deleted", update("c", {.deletedAt = std::optional<QString>("2024-05-09")})},
      {"restored", update("c", {.deletedAt = std::optional<QString>()})},
      {"new", [this] { mission("n", "2024-05-03T08:00", 3.5, "Planifiée", QString("2024-05-10")); }},
      {"removed", [this] { db.missions().deleteWhere({.where = "id = 'a'"}); }},
      {"a client added", [this] { db.clients().insert({.id = "c1", .updatedAt = "t", .nom = "Durand", .statut = "Actif"}); }},
      {"a property added", [this] { db.biens().insert({.id = "b1", .updatedAt = "t", .clientId = "c1"}); }},
      {"price of another month", update("m7", {.dateRdv = std::optional<QString>("2024-06-17"), .prixHtTotal = std::optional<double>(9.0)})},
  };
  for (const auto& step : steps) {
    // Created anew for each step, before the write, so that it counts the statements of that step
    // alone.
    StatementCount counted(db.db());
    step.write();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The written line, and the few the page shows (today's, the last open one) twice
    // each; a whole read is 43 rows and more.
    EXPECT_LE(counted.rowsNaming("missions"), 12) << step.name;
    // Has to follow the row count: figures() reads every mission over the same connection and
    // would be counted too.
    EXPECT_TRUE(query.value() == figures()) << step.name;
  }
  // 3 named missions and 40 numbered ones, plus "n", minus the removed "a", make 43. A single full
  // read means that no step fell back to reading everything again.
  EXPECT_EQ(query.value().missionCount, 43);
  EXPECT_EQ(query.value().activeClientCount, 1);
  EXPECT_EQ(query.value().bienCount, 1);
  EXPECT_EQ(query.fullReads(), 1);
}

// Counted in pages read from the file by a fresh connection: the figures of a
// few thousand missions, clients and properties with long texts read their
// indexes, and the rows of today's missions only.
TEST_F(DashboardFiguresTest, AStartReadsTheIndexesNotTheTables) {
  {
    // One transaction for the 9000 inserts, which would otherwise each be committed on their own.
    SqliteTransaction tx(db.db());
    // Filler that makes the table rows long, so that reading the tables costs far more pages than
    // reading the indexes.
    const QString notes(400, QChar('n'));
    for (int i = 0; i < 3000; ++i) {
      const QString n = QString::number(i);
      db.clients().insert({.id = "c" + n, .updatedAt = "t", .nom = notes});
      db.biens().insert({.id = "b" + n, .updatedAt = "t", .clientId = "c" + n, .adresseRue = notes});
      // Every hundredth mission is on 3 May, 30 in all, and the others fall from 10 to 19 May. All
      // 3000 are in the month at 1.0 each.
      db.missions().insert({.id = "m" + n,
                            .updatedAt = QString("2024-05-01"),
                            .clientId = "c" + n,
                            .reference = notes,
                            .statut = "Planifiée",
                            .dateRdv = i % 100 == 0 ? QString("2024-05-03") : QString("2024-05-1%1").arg(i % 10),
                            .prixHtTotal = 1.0});
    }
    tx.commit();
  }
  const int tablePages = db.db().scalar("SELECT page_count FROM pragma_page_count").toInt();
  // The connection that did the inserts already has pages in its cache. This one starts without
  // them, so its cache misses stand for pages fetched.
  DriftDb fresh(main.path());
  sqlite3* handle = fresh.db().handle();
  const DashboardFigures f = DashboardFigures::read(fresh, k3May2024);
  EXPECT_EQ(f.missionCount, 3000);
  EXPECT_DOUBLE_EQ(f.monthlyRevenue, 3000.0);
  EXPECT_EQ(f.today.size(), 30u);
  int misses = 0, highwater = 0;
  sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highwater, 0);
  // Makes sure the file is big enough for the next bound to mean something: a fifth of 1500 pages
  // is 300.
  EXPECT_GT(tablePages, 1500);
  EXPECT_LT(misses, tablePages / 5);
}

// Compares field by field so that a failure names the figure that differs. The keys are compared
// before the values, because looking up a missing id gives a default value and not an error.
void expectSameFigures(const DashboardFigures& a, const DashboardFigures& b) {
  EXPECT_EQ(a.clientCount, b.clientCount);
  EXPECT_EQ(a.activeClientCount, b.activeClientCount);
  EXPECT_EQ(a.bienCount, b.bienCount);
  EXPECT_EQ(a.missionCount, b.missionCount);
  EXPECT_DOUBLE_EQ(a.monthlyRevenue, b.monthlyRevenue);
  EXPECT_EQ(a.today, b.today);
  EXPECT_EQ(a.lastOpen, b.lastOpen);
  EXPECT_EQ(a.clients.keys(), b.clients.keys());
  for (const QString& id : a.clients.keys()) EXPECT_EQ(a.clients.value(id), b.clients.value(id));
  EXPECT_EQ(a.biens.keys(), b.biens.keys());
  for (const QString& id : a.biens.keys()) EXPECT_EQ(a.biens.value(id), b.biens.value(id));
}

// Read ahead on another thread, the figures are those this thread reads; they are
// given once, and only while they still hold: nothing written since, by this
// connection or another, and the same day.
TEST_F(DashboardFiguresTest, FiguresReadAheadAreThoseReadHereWhileTheyHold) {
  // The rows give every figure something to get wrong: an inactive client, a property named by a
  // mission, a timed and an untimed mission today, and a closed mission updated after the last
  // open one.
  db.clients().insert({.id = "c1", .updatedAt = "t", .nom = "Durand"});
  db.clients().insert({.id = "c2", .updatedAt = "t", .nom = "Martin", .statut = "Inactif"});
  db.biens().insert({.id = "b1", .updatedAt = "t", .clientId = "c1", .adresseRue = "rue des Lilas"});
  mission("a", "2024-05-03", 120.0, "En cours", QString("2024-05-02"));
  db.missions().update({.heureRdv = std::optional<QString>("14:00"), .biens = R"([{"bien_id":"b1"}])"},
                       {.where = "id = 'a'"});
  mission("b", "2024-05-03", 80.0);
  mission("c", "2024-05-21", 40.0, "Terminée", QString("2024-05-06"));
  mission("d", "2024-04-02", 10.0, "Planifiée", QString("2024-05-05"));
  // readAhead takes no moment, only the connection, so the clock is fixed at the very moment later
  // passed to takeReadAhead.
  Clock::setFixed(k3May2024);
  struct ClockBack {
    // Releases the clock on every way out of the test, a failed ASSERT included.
    ~ClockBack() { Clock::setNow({}); }
  } clockBack;
  auto shared = std::make_shared<DriftDb>(main.path());
  // The thread is joined at once, so the connection is never used by two threads at the same time.
  auto readAhead = [&] { std::thread([&] { DashboardFigures::readAhead(shared); }).join(); };

  readAhead();
  const std::optional<DashboardFigures> ahead = DashboardFigures::takeReadAhead(shared, k3May2024);
  ASSERT_TRUE(ahead.has_value());
  const DashboardFigures here = DashboardFigures::read(*shared, k3May2024);
  expectSameFigures(*ahead, here);
  // "b" has no time and comes before "a" at 14:00. "c" was updated last but is finished, so "d" is
  // the last open mission.
  EXPECT_EQ(ids(here.today), QStringList({"b", "a"}));
  EXPECT_EQ(here.lastOpen->id, "d");
  EXPECT_FALSE(DashboardFigures::takeReadAhead(shared, k3May2024).has_value());  // once

  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    QDateTime now = k3May2024;
    std::shared_ptr<DriftDb> taker;
  };
  // Each row breaks one condition only. The second write goes through the fixture's own connection
  // to the same file, and the last row asks with a connection that did not do the reading.
  const std::vector<Case> stale{
      {"a write on this connection",
       [&] { shared->missions().update({.prixHtTotal = std::optional<double>(1.0)}, {.where = "id = 'b'"}); }},
      {"a write on another", [&] { db.clients().insert({.id = "c3", .updatedAt = "t", .nom = "Petit"}); }},
      {"the next day", [] {}, k3May2024.addDays(1)},
      {"another connection", [] {}, k3May2024, std::make_shared<DriftDb>(main.path())},
  };
  for (const Case& c : stale) {
    SCOPED_TRACE(c.name);
    // Read again for each case, so that the refusal can only come from what happens next and not
    // from an earlier take.
    readAhead();
    c.meanwhile();
    // A case without a taker of its own asks with the connection that read ahead.
    EXPECT_FALSE(DashboardFigures::takeReadAhead(c.taker ? c.taker : shared, c.now).has_value());
  }
}

}  // namespace
