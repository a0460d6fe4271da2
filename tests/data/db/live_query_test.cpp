#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "support/main_db_fixture.h"

namespace {

const QString kStamp = "2026-03-05T09:15:30.123456Z";

void nextTurn() { QCoreApplication::processEvents(); }

class LiveQueryTest : public ::testing::Test {
 protected:
  MainDbFixture main;
  DriftDb db{main.path()};
};

TEST_F(LiveQueryTest, ReRunsAfterAWriteToItsTableOnly) {
  auto clients = db.clients().watch({.where = "deleted_at IS NULL"});
  auto missions = db.missions().watch();
  QSignalSpy clientsSpy(clients.get(), &LiveQueryBase::updated);
  QSignalSpy missionsSpy(missions.get(), &LiveQueryBase::updated);
  EXPECT_EQ(clients->runCount(), 1);
  EXPECT_TRUE(clients->value().empty());

  db.clients().insert({.id = "c1", .updatedAt = kStamp, .nom = "Durand"});
  EXPECT_EQ(clients->runCount(), 1) << "nothing runs before the event loop turns";
  nextTurn();
  EXPECT_EQ(clientsSpy.count(), 1);
  ASSERT_EQ(clients->value().size(), 1u);
  EXPECT_EQ(clients->value()[0].nom, "Durand");
  EXPECT_EQ(missionsSpy.count(), 0);
  EXPECT_EQ(missions->runCount(), 1);

  db.missions().insert({.id = "m1", .clientId = "c1"});
  nextTurn();
  EXPECT_EQ(clientsSpy.count(), 1);
  EXPECT_EQ(missionsSpy.count(), 1);
  EXPECT_EQ(missions->value().size(), 1u);
}

TEST_F(LiveQueryTest, SeveralWritesInOneTurnGiveOneReRun) {
  auto clients = db.clients().watch();
  db.clients().insert({.id = "c1", .updatedAt = kStamp});
  db.clients().insert({.id = "c2", .updatedAt = kStamp});
  db.clients().update({.nom = "X"}, {.where = "id = ?", .params = {"c1"}});
  db.db().execute("UPDATE clients SET ville = ? WHERE id = ?", {"Lyon", "c2"});
  nextTurn();
  nextTurn();
  EXPECT_EQ(clients->runCount(), 2);
  EXPECT_EQ(clients->value().size(), 2u);
}

TEST_F(LiveQueryTest, ARolledBackWriteDoesNotReRun) {
  auto clients = db.clients().watch();
  {
    SqliteTransaction tx(db.db());
    db.clients().insert({.id = "c1", .updatedAt = kStamp});
  }
  nextTurn();
  EXPECT_EQ(clients->runCount(), 1);
}

TEST_F(LiveQueryTest, RawSqlDeclaresTheTablesItReads) {
  auto count = db.watchSql("SELECT count(*) AS c FROM missions WHERE client_id = ? AND deleted_at IS NULL",
                           {"c1"}, {"missions"});
  EXPECT_EQ(count->value().at(0).value("c").toInt(), 0);
  db.missions().insert({.id = "m1", .clientId = "c1"});
  db.missions().insert({.id = "m2", .deletedAt = kStamp, .clientId = "c1"});
  db.missions().insert({.id = "m3", .clientId = "c2"});
  nextTurn();
  EXPECT_EQ(count->value().at(0).value("c").toInt(), 1);
  db.clients().insert({.id = "c1", .updatedAt = kStamp});
  nextTurn();
  EXPECT_EQ(count->runCount(), 2);
}

TEST_F(LiveQueryTest, AFailedRunKeepsTheLastValueAndReportsTheError) {
  db.biens().insert({.id = "b1", .updatedAt = kStamp, .clientId = "c1"});
  auto biens = db.biens().watch();
  ASSERT_EQ(biens->value().size(), 1u);
  db.db().execute("INSERT INTO biens (id, updated_at, client_id, nb_pieces) VALUES ('b2', ?, 'c1', 'trois')",
                  {kStamp});
  nextTurn();
  EXPECT_TRUE(biens->hasError());
  EXPECT_TRUE(biens->error().contains("nb_pieces"));
  EXPECT_EQ(biens->value().size(), 1u);
  db.db().execute("DELETE FROM biens WHERE id = 'b2'");
  nextTurn();
  EXPECT_FALSE(biens->hasError());
}

TEST_F(LiveQueryTest, SetQueryRunsTheNewQueryAtOnce) {
  db.clients().insert({.id = "c1", .updatedAt = kStamp, .ville = "Lyon"});
  db.clients().insert({.id = "c2", .updatedAt = kStamp, .ville = "Paris"});
  auto list = db.watch<std::vector<Client>>({"clients"}, [&] { return db.clients().get(); });
  QSignalSpy spy(list.get(), &LiveQueryBase::updated);
  list->setQuery([&] { return db.clients().get({.where = "ville LIKE ?", .params = {"%par%"}}); });
  EXPECT_EQ(spy.count(), 1);
  ASSERT_EQ(list->value().size(), 1u);
  EXPECT_EQ(list->value()[0].id, "c2");
}

}  // namespace
