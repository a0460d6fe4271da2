#include <QCoreApplication>
#include <QMap>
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

TEST_F(LiveQueryTest, MapByIdFollowsEachWrittenRow) {
  for (const char* id : {"c1", "c2", "c3"}) db.clients().insert({.id = id, .updatedAt = kStamp, .nom = id});
  auto byId = db.clients().watchMapById({.where = "deleted_at IS NULL"});
  QSignalSpy spy(byId.get(), &LiveQueryBase::updated);
  auto noms = [&] {
    QMap<QString, QString> out;
    for (auto it = byId->value().cbegin(); it != byId->value().cend(); ++it) {
      EXPECT_EQ(it.key(), it.value().id);
      out.insert(it.key(), it.value().nom);
    }
    return out;
  };
  using Noms = QMap<QString, QString>;
  EXPECT_EQ(noms(), (Noms{{"c1", "c1"}, {"c2", "c2"}, {"c3", "c3"}}));

  db.clients().update({.nom = "Durand"}, {.where = "id = 'c2'"});
  nextTurn();
  EXPECT_EQ(noms(), (Noms{{"c1", "c1"}, {"c2", "Durand"}, {"c3", "c3"}}));

  db.clients().update({.deletedAt = std::optional<QString>(kStamp)}, {.where = "id = 'c3'"});
  db.clients().insert({.id = "c4", .updatedAt = kStamp, .nom = "c4"});
  nextTurn();
  EXPECT_EQ(noms(), (Noms{{"c1", "c1"}, {"c2", "Durand"}, {"c4", "c4"}}));

  db.clients().deleteWhere({.where = "id = 'c1'"});
  db.db().execute("UPDATE clients SET id = 'c5' WHERE id = 'c4'");
  nextTurn();
  EXPECT_EQ(noms(), (Noms{{"c2", "Durand"}, {"c5", "c4"}}));
  EXPECT_EQ(spy.count(), 3);

  {
    SqliteTransaction tx(db.db());
    db.clients().update({.nom = "annulé"}, {.where = "id = 'c2'"});
    db.clients().insert({.id = "c6", .updatedAt = kStamp, .nom = "annulé"});
    byId->refresh();
    EXPECT_EQ(noms(), (Noms{{"c2", "annulé"}, {"c5", "c4"}, {"c6", "annulé"}}));
  }
  byId->refresh();
  EXPECT_EQ(noms(), (Noms{{"c2", "Durand"}, {"c5", "c4"}}));

  SqliteDb(main.path()).execute("UPDATE clients SET nom = 'Martin' WHERE id = 'c5'");
  byId->refresh();
  EXPECT_EQ(noms(), (Noms{{"c2", "Durand"}, {"c5", "Martin"}}));

  db.db().exec("DELETE FROM clients");
  db.clients().insert({.id = "c7", .updatedAt = kStamp, .nom = "c7"});
  byId->refresh();
  EXPECT_EQ(noms(), (Noms{{"c7", "c7"}}));
}

TEST_F(LiveQueryTest, AFailedMapRunKeepsTheLastMap) {
  db.biens().insert({.id = "b1", .updatedAt = kStamp, .clientId = "c1"});
  auto byId = db.biens().watchMapById();
  db.db().execute("INSERT INTO biens (id, updated_at, client_id, nb_pieces) VALUES ('b2', ?, 'c1', 'trois')",
                  {kStamp});
  db.biens().update({.clientId = "c9"}, {.where = "id = 'b1'"});
  nextTurn();
  EXPECT_TRUE(byId->hasError());
  ASSERT_EQ(byId->value().keys(), QList<QString>{"b1"});
  EXPECT_EQ(byId->value()["b1"].clientId, "c1");
  db.db().execute("DELETE FROM biens WHERE id = 'b2'");
  nextTurn();
  EXPECT_FALSE(byId->hasError());
  EXPECT_EQ(byId->value()["b1"].clientId, "c9");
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
