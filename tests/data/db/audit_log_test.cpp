#include <gtest/gtest.h>

#include "data/db/audit_log.h"
#include "data/db/drift_db.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"

namespace {

class AuditLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setNow([this] {
      return Clock::TimePoint(std::chrono::seconds(1'770'000'000) + std::chrono::milliseconds(++tick_));
    });
  }
  void TearDown() override { Clock::setNow({}); }

  // field, old_value, new_value of every row, oldest first.
  QList<QStringList> journal() {
    QList<QStringList> out;
    for (const auto& r : db.db().select("SELECT field, old_value, new_value FROM audit_log ORDER BY id"))
      out.append({r.value("field").toString(),
                  r.value("old_value").isNull() ? "NULL" : r.value("old_value").toString(),
                  r.value("new_value").isNull() ? "NULL" : r.value("new_value").toString()});
    return out;
  }

  MainDbFixture main;
  DriftDb db{main.path()};
  AuditLog log{db};
  int tick_ = 0;
};

TEST_F(AuditLogTest, JournalsEachChangedFieldAsText) {
  struct Case {
    const char* what;
    AuditLog::Fields before, after;
    QList<QStringList> rows;
  };
  const QVariant null;
  const Case cases[] = {
      {"only bookkeeping fields",
       {{"updated_at", "a"}, {"sync_status", "local_only"}, {"serverId", null}},
       {{"updated_at", "b"}, {"sync_status", "pending_sync"}, {"serverId", "s1"}},
       {}},
      {"null to empty text", {{"notes", null}}, {{"notes", ""}}, {{"notes", "NULL", ""}}},
      {"null to absent", {{"date_rdv", null}}, {}, {}},
      {"number 20 to text 20", {{"tva", 20}}, {{"tva", "20"}}, {}},
      {"only in after", {}, {{"statut", "Planifiée"}}, {{"statut", "NULL", "Planifiée"}}},
      {"reals keep a decimal", {{"prix_ht_total", 150.0}}, {{"prix_ht_total", 162.5}},
       {{"prix_ht_total", "150.0", "162.5"}}},
      {"before order, then after-only fields",
       {{"statut", "Brouillon"}, {"notes", "a"}},
       {{"heure_rdv", "09:00"}, {"notes", "b"}, {"statut", "En cours"}},
       {{"statut", "Brouillon", "En cours"}, {"notes", "a", "b"}, {"heure_rdv", "NULL", "09:00"}}},
  };
  db.db().exec("DROP TABLE audit_log");
  EXPECT_TRUE(log.recentAll().empty()) << "the journal creates its table when missing";
  for (const auto& c : cases) {
    db.db().exec("DELETE FROM audit_log");
    log.logDiff("m1", "m1", c.after, c.before);
    EXPECT_EQ(journal(), c.rows) << c.what;
  }
  const auto rows = log.forMission("m1");
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].value("entity").toString(), "missions");
  EXPECT_EQ(rows[0].value("entity_id").toString(), "m1");
  EXPECT_TRUE(rows[0].value("timestamp").toString().endsWith("Z"));
}

TEST_F(AuditLogTest, AFailedRowIsSwallowedAndTheNextFieldsAreStillWritten) {
  db.db().exec("DROP TABLE audit_log");
  db.db().exec(
      "CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, entity TEXT NOT NULL, "
      "entity_id TEXT NOT NULL, mission_id TEXT, field TEXT NOT NULL CHECK (field <> 'boom'), "
      "old_value TEXT, new_value TEXT, timestamp TEXT NOT NULL)");
  EXPECT_NO_THROW(log.logDiff("m1", "m1", {{"boom", 1}, {"notes", "x"}}, {}));
  EXPECT_EQ(journal(), (QList<QStringList>{{"notes", "NULL", "x"}}));
}

TEST_F(AuditLogTest, ReadsGiveTheFiveHundredNewestFirst) {
  SqliteTransaction tx(db.db());
  for (int i = 0; i < 600; ++i) log.logChange("m1", "notes", "m1", QString::number(i), QVariant());
  log.logChange("m2", "notes", "m2", "autre", QVariant());
  tx.commit();
  const auto rows = log.forMission("m1");
  ASSERT_EQ(rows.size(), 500);
  EXPECT_EQ(rows.front().value("new_value").toString(), "599");
  EXPECT_EQ(rows.back().value("new_value").toString(), "100");
  const auto all = log.recentAll();
  ASSERT_EQ(all.size(), 500);
  EXPECT_EQ(all.front().value("mission_id").toString(), "m2");
}

TEST_F(AuditLogTest, ReadsReportTheirErrors) {
  db.db().exec("DROP TABLE audit_log");
  db.db().exec("CREATE TABLE audit_log (x TEXT)");  // no mission_id column
  EXPECT_THROW(log.forMission("m1"), SqliteError);
}

}  // namespace
