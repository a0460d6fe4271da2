/*
 * Runs the missions repository on a database under a clock the tests set by hand, so timestamps
 * and elapsed seconds can be compared exactly. The fixture is rebuilt for each test; a test
 * usually creates a mission, moves the clock, calls the repository, then reads the row back. Raw
 * SQL puts rows into states the repository's own calls would not leave. Live lists are awaited
 * after a write, as they may catch up later.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "data/db/drift_db.h"
#include "features/missions/missions_repository.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"
#include "support/wait_for.h"

namespace {

class MissionsRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setNow("2026-03-05T10:00:00.000000Z");
    // The clock reads now_ at each call, so a later setNow takes effect without installing it
    // again.
    Clock::setNow([this] { return now_; });
  }
  // The installed function captures this fixture: left in place, it would read a destroyed object.
  void TearDown() override { Clock::setNow({}); }
  void setNow(const QString& iso) {
    now_ = Clock::fromDateTime(timestamps::parseIso(iso));
    // keep the microseconds the helper drops
    const int dot = iso.indexOf('.');
    // Expects six decimals: in ".999999" the helper keeps 999 ms and the last three digits add 999
    // µs.
    if (dot > 0) now_ += std::chrono::microseconds(iso.mid(dot + 4, 3).toInt());
  }
  Mission make(const QString& statut = "Brouillon") {
    MissionsCompanion c;
    c.clientId = QString("c1");
    c.statut = statut;
    return repo.create(c);
  }
  QString syncStatusOf(const QString& id) {
    return db.db().scalar("SELECT sync_status FROM missions WHERE id = ?", {id}).toString();
  }

  // Declaration order matters: the database opens the fixture's path and the repository holds on
  // to the database, and they are destroyed in reverse.
  MainDbFixture main;
  DriftDb db{main.path()};
  MissionsRepository repo{db};
  Clock::TimePoint now_;
};

TEST_F(MissionsRepositoryTest, CreateStampsAndReadsBack) {
  const Mission m = make();
  EXPECT_EQ(m.id.size(), 36);
  EXPECT_EQ(m.updatedAt, "2026-03-05T10:00:00.000000Z");
  EXPECT_EQ(m.syncStatus, "pending_sync");
  EXPECT_EQ(m.statut, "Brouillon");
  EXPECT_EQ(m.tva, 20.0);
  EXPECT_EQ(m.biens, "[]");
  EXPECT_EQ(m.timerElapsedSeconds, 0);
  // Created at the same clock instant, so the time alone cannot be what makes ids differ.
  EXPECT_NE(make().id, m.id);
  EXPECT_THROW(repo.create({}), std::invalid_argument);  // no client
}

TEST_F(MissionsRepositoryTest, UpdateAlwaysMarksPendingSync) {
  const Mission m = make();
  // Set behind the repository's back, so that only the update can bring pending_sync back.
  db.db().execute("UPDATE missions SET sync_status = 'synced' WHERE id = ?", {m.id});
  setNow("2026-03-05T11:00:00.000000Z");
  MissionsCompanion c;
  c.notes = QString("Code 1234");
  repo.update(m.id, c);
  const Mission after = *repo.byId(m.id);
  EXPECT_EQ(after.notes, "Code 1234");
  EXPECT_EQ(after.syncStatus, "pending_sync");
  EXPECT_EQ(after.updatedAt, "2026-03-05T11:00:00.000000Z");
  EXPECT_NO_THROW(repo.update("missing", c));
}

TEST_F(MissionsRepositoryTest, TrashAndRestore) {
  const Mission a = make(QString::fromUtf8("Planifiée"));
  // One second apart, otherwise both missions would tie on updated_at and their order would prove
  // nothing.
  setNow("2026-03-05T10:00:01.000000Z");
  const Mission b = make();
  auto all = repo.watchAll();
  auto trash = repo.watchDeleted();
  ASSERT_EQ(all->value().size(), 2u);
  EXPECT_EQ(all->value()[0].id, b.id);  // most recently updated first

  setNow("2026-03-05T12:00:00.000000Z");
  repo.softDelete(a.id);
  setNow("2026-03-05T12:00:05.000000Z");
  repo.softDelete(b.id);
  EXPECT_EVENTUALLY_EQ(trash->value().size(), 2u);
  EXPECT_EQ(trash->value()[0].id, b.id);  // most recently deleted first
  EXPECT_TRUE(all->value().empty());
  auto trashed = repo.byId(a.id);
  ASSERT_TRUE(trashed);
  EXPECT_EQ(trashed->deletedAt, "2026-03-05T12:00:00.000000Z");
  // A mission in the trash leaves watchAll but stays reachable by its id, read once or watched.
  auto watched = repo.watchById(a.id);
  ASSERT_TRUE(watched->value());
  EXPECT_TRUE(watched->value()->deletedAt.has_value());

  setNow("2026-03-05T13:00:00.000000Z");
  repo.restore(a.id);
  EXPECT_EVENTUALLY_EQ(all->value().size(), 1u);
  EXPECT_EQ(all->value()[0].statut, QString::fromUtf8("Planifiée"));
  EXPECT_EQ(all->value()[0].updatedAt, "2026-03-05T13:00:00.000000Z");
  EXPECT_FALSE(all->value()[0].deletedAt.has_value());
  EXPECT_NO_THROW(repo.restore(a.id));  // a live mission: nothing to do
}

TEST_F(MissionsRepositoryTest, CloreAndSetBiens) {
  const Mission m = make();
  repo.clore(m.id);
  EXPECT_EQ(repo.byId(m.id)->statut, QString::fromUtf8("Terminée"));
  // The total is derived from the list: 120.0 + 30.5 = 150.5, and an empty list brings it back to
  // 0.0.
  repo.setBiens(m.id, {MissionBien("b1", {"DPE"}, 120.0), MissionBien("b2", {}, 30.5)});
  EXPECT_EQ(repo.byId(m.id)->prixHtTotal, 150.5);
  EXPECT_EQ(parseMissionBiens(repo.byId(m.id)->biens).size(), 2);
  repo.setBiens(m.id, {});
  EXPECT_EQ(repo.byId(m.id)->biens, "[]");
  EXPECT_EQ(repo.byId(m.id)->prixHtTotal, 0.0);
}

TEST_F(MissionsRepositoryTest, TimerRunsPausesAndResets) {
  const Mission m = make();
  setNow("2026-03-05T10:00:00.600000Z");
  repo.timerStart(m.id);
  EXPECT_EQ(repo.byId(m.id)->timerStart, "2026-03-05T10:00:00.600000Z");
  setNow("2026-03-05T10:00:02.400000Z");
  // 1.8 s have run: whole seconds only, so 1, and the pause below stores that same 1.
  EXPECT_EQ(missionTimerSeconds(*repo.byId(m.id)), 1);
  repo.timerPause(m.id);
  Mission paused = *repo.byId(m.id);
  EXPECT_FALSE(paused.timerStart.has_value());
  EXPECT_EQ(paused.timerElapsedSeconds, 1);

  // Pausing a stopped timer changes nothing, not even updated_at.
  setNow("2026-03-05T10:30:00.000000Z");
  repo.timerPause(m.id);
  // Compares the whole mission; the clock has moved to 10:30, so a rewritten updated_at would
  // show.
  EXPECT_EQ(*repo.byId(m.id), paused);
  EXPECT_NO_THROW(repo.timerPause("missing"));

  repo.timerStart(m.id);
  setNow("2026-03-05T10:31:05.000000Z");
  // 65 s since the restart at 10:30:00, plus the 1 s stored by the pause.
  EXPECT_EQ(missionTimerSeconds(*repo.byId(m.id)), 66);
  // Reset while running: both the start and the stored seconds go, so the reading stays at 0.
  repo.timerReset(m.id);
  EXPECT_EQ(missionTimerSeconds(*repo.byId(m.id)), 0);
  EXPECT_FALSE(repo.byId(m.id)->timerStart.has_value());
}

TEST_F(MissionsRepositoryTest, TimerReadingTable) {
  // Read at 10:00:00Z, the time SetUp leaves. An absent or unreadable start adds nothing;
  // 10:59:50+01:00 is 09:59:50Z, hence 10; a start 1.5 s ahead gives -1, so 5 becomes 4, where
  // rounding down would give 3.
  struct Case {
    std::optional<QString> start;
    int64_t stored;
    int64_t expected;
  } cases[] = {
      {std::nullopt, 125, 125},
      {QString("2026-03-05T09:59:50.000000Z"), 125, 135},
      {QString("pas une date"), 125, 125},
      {QString("2026-03-05T10:59:50+01:00"), 0, 10},
      {QString("2026-03-05T09:59:59.999999Z"), 0, 0},
      {QString("2026-03-05T10:00:01.500000Z"), 5, 4},  // a start in the future counts back, toward zero
  };
  for (const auto& c : cases) {
    Mission m;
    m.timerStart = c.start;
    m.timerElapsedSeconds = c.stored;
    EXPECT_EQ(missionTimerSeconds(m), c.expected) << c.start.value_or("null").toStdString();
  }
}

TEST_F(MissionsRepositoryTest, PauseWithUnreadableStartStopsWithoutAdding) {
  const Mission m = make();
  // Written by SQL because timerStart stores the clock's time, which is readable.
  db.db().execute("UPDATE missions SET timer_start = 'x', timer_elapsed_seconds = 7 WHERE id = ?", {m.id});
  repo.timerPause(m.id);
  EXPECT_FALSE(repo.byId(m.id)->timerStart.has_value());
  EXPECT_EQ(repo.byId(m.id)->timerElapsedSeconds, 7);
}

}  // namespace
