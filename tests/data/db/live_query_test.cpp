/*
 * Exercises queries that stay current: each test opens one on its own main database, writes, turns
 * the event loop and checks the value, the run count and the signals. A query runs once when
 * created. A write then leaves its work to the next turn, while refresh, setQuery and resuming a
 * pause start theirs at once. Lists, maps by id, partial maps and raw SQL are covered, along with
 * failures and rollbacks. In the last tests a worker reads the file after a write made elsewhere,
 * so the new value has to be waited for.
 */
#include <QCoreApplication>
#include <QMap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>

#include <QThreadPool>

#include "data/db/drift_db.h"
#include "platform/background_pool.h"
#include "support/held_pool.h"
#include "support/main_db_fixture.h"
#include "support/wait_for.h"
#include "support/work_counts.h"

namespace {

// Re-runs wait for the event loop, so a test must turn it between a write and the check of its
// effect.
void nextTurn() { QCoreApplication::processEvents(); }

class LiveQueryTest : public ::testing::Test {
 protected:
  // Declared first because db opens its path; members are destroyed in reverse, so the connection
  // closes before the fixture goes.
  MainDbFixture main;
  DriftDb db{main.path()};
};

// A watch has already run once when it returns, hence runCount 1. Each table is then written in
// turn, and the query on the other table must neither run nor signal.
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

// Four writes, the last as raw SQL, share one run: 1 at creation plus 1 gives 2. The second turn
// would bring out a run wrongly queued behind the first.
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

// Without a commit the transaction's destructor rolls the insert back, and the count stays at the
// 1 of creation.
TEST_F(LiveQueryTest, ARolledBackWriteDoesNotReRun) {
  auto clients = db.clients().watch();
  {
    SqliteTransaction tx(db.db());
    db.clients().insert({.id = "c1", .updatedAt = kStamp});
  }
  nextTurn();
  EXPECT_EQ(clients->runCount(), 1);
}

// Only the tables named in the last argument wake the query. m2 is deleted and m3 has another
// client, so the count goes from 0 to 1; the write to clients adds no run.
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

// A query that fails on some stored text (SQLite's own JSON reading of a town); an
// unreadable row alone is left out instead (see the typed tables' tests).
const Query kFailsOnBadJsonTown{
    .where = "ville = '' OR json_extract(ville, '$.a') IS NULL OR json_extract(ville, '$.a') IS NOT NULL"};

// json_extract raises an error on text that is not JSON, so b2 alone makes the whole query fail.
// The rows read before stay available beside the error, and the run after b2's removal clears it.
TEST_F(LiveQueryTest, AFailedRunKeepsTheLastValueAndReportsTheError) {
  db.biens().insert({.id = "b1", .updatedAt = kStamp, .clientId = "c1"});
  auto biens = db.biens().watch(kFailsOnBadJsonTown);
  ASSERT_EQ(biens->value().size(), 1u);
  db.db().execute("INSERT INTO biens (id, updated_at, client_id, ville) VALUES ('b2', ?, 'c1', 'pas du json')",
                  {kStamp});
  nextTurn();
  EXPECT_TRUE(biens->hasError());
  EXPECT_TRUE(biens->error().startsWith("Données illisibles")) << biens->error().toStdString();
  EXPECT_EQ(biens->value().size(), 1u);
  db.db().execute("DELETE FROM biens WHERE id = 'b2'");
  nextTurn();
  EXPECT_FALSE(biens->hasError());
}

// Writes are first followed through the event loop, then picked up by refresh, which needs no
// turn. noms() also checks that each key equals the id inside its row.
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

  // A copy of the map is a snapshot: c2 keeps its old name in it while the live map moves on.
  // Sharing goes row by row, so c1 is the same object in both.
  const RowMap<Client> held = byId->value();  // as a screen keeps it
  db.clients().update({.nom = "Durand"}, {.where = "id = 'c2'"});
  nextTurn();
  EXPECT_EQ(noms(), (Noms{{"c1", "c1"}, {"c2", "Durand"}, {"c3", "c3"}}));
  EXPECT_EQ(held.row("c2")->nom, "c2");
  EXPECT_EQ(held.ptr("c1"), byId->value().ptr("c1"));  // unwritten rows stay shared

  db.clients().update({.deletedAt = std::optional<QString>(kStamp)}, {.where = "id = 'c3'"});
  db.clients().insert({.id = "c4", .updatedAt = kStamp, .nom = "c4"});
  nextTurn();
  EXPECT_EQ(noms(), (Noms{{"c1", "c1"}, {"c2", "Durand"}, {"c4", "c4"}}));

  db.clients().deleteWhere({.where = "id = 'c1'"});
  // A changed id must drop the old key and add the new one; the name stays c4 under the key c5.
  db.db().execute("UPDATE clients SET id = 'c5' WHERE id = 'c4'");
  nextTurn();
  EXPECT_EQ(noms(), (Noms{{"c2", "Durand"}, {"c5", "c4"}}));
  EXPECT_EQ(spy.count(), 3);

  {
    // refresh inside the open transaction reads its uncommitted rows. After the rollback nothing
    // of them may remain: the next refresh must put c2 back to Durand and drop c6.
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

  // SQLite can empty a table for a DELETE without WHERE without reporting each row to an update
  // hook; the map must still lose c2 and c5, not merely gain c7.
  db.db().exec("DELETE FROM clients");
  db.clients().insert({.id = "c7", .updatedAt = kStamp, .nom = "c7"});
  byId->refresh();
  EXPECT_EQ(noms(), (Noms{{"c7", "c7"}}));
}

// A map of a few fields reads only those, follows each written row like the whole
// map, leaves out a row whose read fields do not fit (and only such a row), and
// refuses a column the table does not have.
TEST_F(LiveQueryTest, PartialMapReadsOnlyItsFieldsAndFollowsEachWrittenRow) {
  // Postal code and client id are filled in so that finding them empty in the map proves they were
  // not read.
  for (const char* id : {"b1", "b2", "b3"})
    db.biens().insert({.id = id, .updatedAt = kStamp, .clientId = "c1", .codePostal = "69003", .ville = id});
  nextTurn();
  auto few = db.biens().watchPartialMapById({.where = "deleted_at IS NULL", .orderBy = "updated_at DESC"},
                                            {"ville", "nb_pieces"});
  QSignalSpy spy(few.get(), &LiveQueryBase::updated);
  auto rows = [&] {
    QMap<QString, QString> out;
    for (auto it = few->value().cbegin(); it != few->value().cend(); ++it) {
      EXPECT_EQ(it.key(), it.value().id);
      EXPECT_EQ(it.value().codePostal, QString()) << "a field not asked for stays at its default";
      EXPECT_EQ(it.value().clientId, QString());
      // Town and room count are joined: b2 with 4 rooms reads b24, b4 with 3 rooms b43.
      out.insert(it.key(), it.value().ville + (it.value().nbPieces ? QString::number(*it.value().nbPieces) : ""));
    }
    return out;
  };
  using Rows = QMap<QString, QString>;
  EXPECT_EQ(rows(), (Rows{{"b1", "b1"}, {"b2", "b2"}, {"b3", "b3"}}));

  const RowMap<Bien> held = few->value();
  db.biens().update({.nbPieces = std::optional<int64_t>(4)}, {.where = "id = 'b2'"});
  db.biens().update({.deletedAt = std::optional<QString>(kStamp)}, {.where = "id = 'b3'"});
  db.biens().insert({.id = "b4", .updatedAt = kStamp, .clientId = "c1", .ville = "b4"});
  nextTurn();
  EXPECT_EQ(rows(), (Rows{{"b1", "b1"}, {"b2", "b24"}, {"b4", "b4"}}));
  EXPECT_EQ(held.ptr("b1"), few->value().ptr("b1"));  // unwritten rows stay shared
  EXPECT_FALSE(held.row("b2")->nbPieces.has_value());

  // A count of rooms that is no number cannot be read: that row alone is left out,
  // and said; a bad value in a field not read leaves its row in.
  db.db().execute("UPDATE biens SET nb_pieces = 'trois' WHERE id = 'b4'");
  db.db().execute("UPDATE biens SET surface_habitable = 'grande' WHERE id = 'b1'");
  nextTurn();
  EXPECT_FALSE(few->hasError());
  EXPECT_EQ(rows(), (Rows{{"b1", "b1"}, {"b2", "b24"}}));
  ASSERT_EQ(few->unreadableRows().size(), 1);
  EXPECT_TRUE(few->unreadableRows()[0].contains("nb_pieces")) << few->unreadableRows()[0].toStdString();
  db.biens().update({.ville = "Lyon"}, {.where = "id = 'b2'"});
  nextTurn();
  EXPECT_EQ(few->unreadableRows().size(), 1) << "still left out after another row's write";
  // A full read must agree with following the rows: b4 is still out, and listed once, not twice.
  few->refresh();
  EXPECT_EQ(rows(), (Rows{{"b1", "b1"}, {"b2", "Lyon4"}}));
  EXPECT_EQ(few->unreadableRows().size(), 1);
  db.db().execute("UPDATE biens SET nb_pieces = 3 WHERE id = 'b4'");
  nextTurn();
  EXPECT_EQ(rows(), (Rows{{"b1", "b1"}, {"b2", "Lyon4"}, {"b4", "b43"}}));
  EXPECT_TRUE(few->unreadableRows().isEmpty());
  // Four turns with writes plus one refresh, which signals even though it finds the same rows.
  EXPECT_EQ(spy.count(), 5);

  EXPECT_THROW(db.biens().watchPartialMapById({}, {"ville", "pas_une_colonne"}), std::invalid_argument);
}

// The failure and the write to b1 fall in one turn, so b1 still shows c1. That write must not be
// forgotten: the next turn only deletes b2, yet has to bring c9 into the map.
TEST_F(LiveQueryTest, AFailedMapRunKeepsTheLastMap) {
  db.biens().insert({.id = "b1", .updatedAt = kStamp, .clientId = "c1"});
  auto byId = db.biens().watchMapById(kFailsOnBadJsonTown);
  db.db().execute("INSERT INTO biens (id, updated_at, client_id, ville) VALUES ('b2', ?, 'c1', 'pas du json')",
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

// setQuery has run the new query and signalled before it returns, so no turn is needed. LIKE
// ignores ASCII case in SQLite, so %par% finds Paris.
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

// A paused query does no work for the writes it misses, and catches up once resumed.
TEST_F(LiveQueryTest, APausedQueryRunsOnceWhenResumed) {
  auto count = db.watch<int64_t>({"missions"}, [&] { return db.db().scalar("SELECT count(*) FROM missions").toLongLong(); });
  QSignalSpy spy(count.get(), &LiveQueryBase::updated);
  count->setPaused(true);
  db.missions().insert({.id = "m1", .clientId = "c1"});
  nextTurn();
  db.missions().insert({.id = "m2", .clientId = "c1"});
  nextTurn();
  EXPECT_EQ(count->runCount(), 1);
  EXPECT_EQ(count->value(), 0);
  // Resuming runs the query before setPaused returns. Two writes missed over two turns cost one
  // run and one signal, and the count jumps from 0 to 2.
  count->setPaused(false);
  EXPECT_EQ(count->runCount(), 2);
  EXPECT_EQ(count->value(), 2);
  EXPECT_EQ(spy.count(), 1);
  count->setPaused(true);
  count->setPaused(false);  // nothing missed: no run
  EXPECT_EQ(count->runCount(), 2);
}

// Each live list keeps, write after write, exactly what its query reads from the
// file: rows entering and leaving its condition, deleted, replaced, emptied,
// renumbered by a VACUUM, rows that sort equal, case-folded and descending orders.
TEST_F(LiveQueryTest, ListsFollowedRowByRowMatchTheirQueryAfterEveryWrite) {
  const Query queries[] = {
      {.where = "deleted_at IS NULL", .orderBy = "updated_at DESC"},
      {.where = "deleted_at IS NOT NULL", .orderBy = "deleted_at DESC"},
      {.orderBy = "nom COLLATE NOCASE, prenom DESC"},
      {.where = "ville = ?", .params = {"Lyon"}},
      {.orderBy = "updated_at", .limit = 3},
  };
  std::vector<std::unique_ptr<LiveRows<Client>>> lists;
  for (const Query& q : queries) lists.push_back(db.clients().watch(q));
  auto byId = db.clients().watchMapById({.where = "deleted_at IS NULL"});
  DriftDb reader(main.path());  // another connection, reading the file afresh
  // Rows with equal sort keys have no fixed order in SQL, so rowid is added as the last key:
  // updated_at DESC becomes updated_at DESC, rowid, and no order becomes rowid. A query with a
  // limit is left as it stands.
  auto expected = [&](const Query& q) {
    Query ordered = q;
    if (q.limit < 0) ordered.orderBy = q.orderBy.isEmpty() ? "rowid" : q.orderBy + ", rowid";
    return reader.clients().get(ordered);
  };

  // A fixed seed gives the same writes on each run, so the turn named in a failure can be reached
  // again.
  std::mt19937 random(18);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  const QStringList noms{"durand", "Durand", "DURAND", "Émile", "martin", "Zoé", ""};
  const QStringList villes{"Lyon", "Paris"};
  // With only thirty ids and three timestamps, writes often hit an existing row and many rows
  // share a sort key.
  auto someId = [&] { return QStringLiteral("c%1").arg(pick(30)); };
  auto stampOf = [&] { return QStringLiteral("2026-03-0%1T10:00:00.000000Z").arg(1 + pick(3)); };
  for (int turn = 0; turn < 120; ++turn) {
    const int writes = 1 + pick(3);
    for (int w = 0; w < writes; ++w) {
      const QString id = someId();
      switch (pick(9)) {
        case 0:
        case 1:
          db.clients().insert({.id = id, .updatedAt = stampOf(), .nom = noms[pick(noms.size())],
                               .prenom = noms[pick(noms.size())], .ville = villes[pick(2)]},
                              InsertMode::InsertOrIgnore);
          break;
        case 2:
          db.clients().update({.updatedAt = stampOf(), .nom = noms[pick(noms.size())]},
                              {.where = "id = ?", .params = {id}});
          break;
        case 3:
          db.clients().update({.deletedAt = std::optional<QString>(stampOf())}, {.where = "id = ?", .params = {id}});
          break;
        case 4:
          db.clients().update({.deletedAt = std::optional<QString>()}, {.where = "id = ?", .params = {id}});
          break;
        case 5:
          db.clients().deleteWhere({.where = "id = ?", .params = {id}});
          break;
        // SQLite replaces by deleting the old row and inserting another, usually under a new
        // rowid, so the row can change places among its equals.
        case 6:
          db.clients().insert({.id = id, .updatedAt = stampOf(), .nom = "remplacé", .ville = villes[pick(2)]},
                              InsertMode::InsertOrReplace);
          break;
        // someId never gives an id ending in b, so later writes by id miss the renamed row and it
        // stays until the table is emptied. OR IGNORE skips the change when the new id is taken.
        case 7:
          db.db().execute("UPDATE OR IGNORE clients SET id = ? WHERE id = ?", {someId() + "b", id});
          break;
        // One time in six the file is compacted or the table emptied first. VACUUM may renumber
        // the rowids of a table without an integer primary key, so a rowid remembered from before
        // can name another row.
        case 8:
          if (pick(6) == 0) db.db().exec(pick(2) ? "VACUUM" : "DELETE FROM clients");
          db.clients().update({.ville = villes[pick(2)]}, {.where = "id = ?", .params = {id}});
          break;
      }
    }
    nextTurn();
    for (size_t i = 0; i < lists.size(); ++i) {
      ASSERT_FALSE(lists[i]->hasError()) << lists[i]->error().toStdString();
      ASSERT_EQ(lists[i]->value(), expected(queries[i])) << "turn " << turn << ", list " << i;
    }
    QHash<QString, Client> map;
    for (const Client& c : expected({.where = "deleted_at IS NULL"})) map.insert(c.id, c);
    ASSERT_EQ(byId->value(), map) << "turn " << turn;
  }
}

// A write to one row reads that row again, not the table: a condition that counts
// its calls sees the written rows only.
TEST_F(LiveQueryTest, AWriteReadsAgainOnlyTheRowsItTouched) {
  // Counts how often SQLite evaluates the condition; the function returns 1, so every row passes.
  int calls = 0;
  db.db().createFunction("counted", 1, [&](const QVariantList&) -> QVariant {
    ++calls;
    return 1;
  }, false);
  {
    SqliteTransaction tx(db.db());
    for (int i = 0; i < 500; ++i)
      db.clients().insert({.id = QStringLiteral("c%1").arg(i), .updatedAt = QStringLiteral("t%1").arg(i, 3, 10, QChar('0'))});
    tx.commit();
  }
  auto list = db.clients().watch({.where = "counted(id)", .orderBy = "updated_at DESC"});
  auto byId = db.clients().watchMapById({.where = "counted(id)"});
  nextTurn();
  ASSERT_EQ(list->value().size(), 500u);
  calls = 0;
  db.clients().update({.updatedAt = "t999"}, {.where = "id = 'c7'"});  // one row, not yet first
  db.clients().insert({.id = "new", .updatedAt = "t000"});  // never decoded before
  nextTurn();
  EXPECT_EQ(calls, 4);  // two rows, for the list and for the map
  ASSERT_EQ(list->value().size(), 501u);
  EXPECT_EQ(list->value().front().id, "c7");
  EXPECT_EQ(list->value()[499].id, "c0");
  EXPECT_EQ(list->value().back().id, "new");  // "t000" sorts equal to c0's: the later rowid comes after
  EXPECT_EQ(byId->value().size(), 501);

  // A new search keeps following the writes row by row.
  list->setQuery({.where = "counted(id) AND id LIKE 'c1%'", .orderBy = "updated_at DESC"});
  // The prefix c1 takes c1 itself, c10 to c19 and c100 to c199: 1 + 10 + 100 = 111.
  EXPECT_EQ(list->value().size(), 111u);
  calls = 0;
  db.clients().deleteWhere({.where = "id = 'c10'"});
  nextTurn();
  EXPECT_EQ(calls, 0);  // a deleted row has nothing left to read
  EXPECT_EQ(list->value().size(), 110u);
}

// A list whose query reads another table runs in full when that table changes.
TEST_F(LiveQueryTest, AListReadingAnotherTableFollowsItToo) {
  db.clients().insert({.id = "c1", .updatedAt = kStamp});
  db.clients().insert({.id = "c2", .updatedAt = kStamp});
  // missions is named beside the query because a write there changes which clients match without
  // touching a client row.
  auto withMissions = db.clients().watch(
      {.where = "id IN (SELECT client_id FROM missions WHERE deleted_at IS NULL)", .orderBy = "id"}, {"missions"});
  EXPECT_TRUE(withMissions->value().empty());
  db.missions().insert({.id = "m1", .clientId = "c2"});
  nextTurn();
  ASSERT_EQ(withMissions->value().size(), 1u);
  EXPECT_EQ(withMissions->value()[0].id, "c2");
  // Both tables are written in one turn. Reading only the touched client c1 again would leave c2
  // in the list, so the full run must take place.
  db.missions().update({.deletedAt = std::optional<QString>(kStamp)}, {.where = "id = 'm1'"});
  db.clients().update({.nom = "Durand"}, {.where = "id = 'c1'"});
  nextTurn();
  EXPECT_TRUE(withMissions->value().empty());
}

// After a write made elsewhere (an import, a restore: no row named), a query that reads
// aside keeps its value, reads again on a worker and takes over what was read there:
// nothing of the table is read through this connection. A paused one does the same once
// resumed.
TEST_F(LiveQueryTest, AWriteMadeElsewhereIsReadAgainOnAWorker) {
  db.clients().insert({.id = "c1", .updatedAt = kStamp, .nom = "Durand"});
  db.clients().insert({.id = "c2", .updatedAt = kStamp, .nom = "Petit"});
  nextTurn();
  using Names = std::function<QStringList()>;
  // Pairs a query with a function reading its names, so lists and maps go through the same steps.
  // The function shares ownership of the query and keeps it alive.
  struct Case {
    const char* name;
    bool paused;
    std::function<std::pair<std::shared_ptr<LiveQueryBase>, Names>()> make;
  };
  const auto list = [this]() -> std::pair<std::shared_ptr<LiveQueryBase>, Names> {
    std::shared_ptr<LiveRows<Client>> q = db.clients().watch({.orderBy = "nom"});
    return {q, [q] {
              QStringList out;
              for (const Client& c : q->value()) out << c.nom;
              return out;
            }};
  };
  // The map's order does not follow the names, so they are sorted; the list gets its order from
  // the query.
  const auto partialMap = [this]() -> std::pair<std::shared_ptr<LiveQueryBase>, Names> {
    std::shared_ptr<LiveQuery<RowMap<Client>>> q = db.clients().watchPartialMapById({}, {"nom"});
    return {q, [q] {
              QStringList out;
              for (const Client& c : q->value()) out << c.nom;
              out.sort();
              return out;
            }};
  };
  const Case cases[] = {{"list", false, list}, {"partial map", false, partialMap}, {"list resumed", true, list},
                        {"partial map resumed", true, partialMap}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto made = c.make();
    const std::shared_ptr<LiveQueryBase> query = made.first;
    const Names names = made.second;
    query->setReadsAside(true);
    if (c.paused) query->setPaused(true);
    const QStringList before = names();
    // Each case writes a new name, Martin 1 to Martin 4, so a value left from the case before
    // cannot pass.
    const QString renamed = QString("Martin %1").arg(++n);
    {
      SqliteDb other(main.path());
      other.execute("UPDATE clients SET nom = ? WHERE id = 'c1'", {renamed});
    }
    RowsRead reads(db.db(), {"clients"});
    db.db().noteWrittenElsewhere();
    {
      // Holding the pool lets the test see the state between the start of the read and its
      // takeover. A paused query must not start on the turn, only once resumed, and needs no
      // further turn for it.
      HeldPool held(backgroundPool());
      nextTurn();
      if (c.paused) {
        EXPECT_FALSE(query->isReadingAside());
        query->setPaused(false);
      }
      EXPECT_TRUE(query->isReadingAside());
      EXPECT_EQ(names(), before) << "the rows stay until the new ones come";
    }
    ASSERT_TRUE(waitFor([&] { return !query->isReadingAside(); }));
    QStringList now{"Petit", renamed};
    now.sort();
    EXPECT_EQ(names(), now);
    EXPECT_TRUE(query->lastReadAside());
    EXPECT_EQ(reads.take().toStdString(), "");
    // Then it follows this connection's writes row by row, as before.
    db.clients().update({.nom = "Bernard"}, {.where = "id = 'c2'"});
    nextTurn();
    EXPECT_FALSE(query->isReadingAside());
    EXPECT_TRUE(names().contains("Bernard"));
    // The next case expects to find Petit again.
    db.clients().update({.nom = "Petit"}, {.where = "id = 'c2'"});
    nextTurn();
  }
}

// A write that lands while the worker reads (through this connection, or through another
// one that says nothing): what the worker read is dropped, never shown, and read again.
TEST_F(LiveQueryTest, AWriteWhileTheWorkerReadsIsNotLost) {
  db.clients().insert({.id = "c1", .updatedAt = kStamp, .nom = "Durand"});
  nextTurn();
  for (const bool here : {true, false}) {
    SCOPED_TRACE(here ? "written here" : "written through another connection");
    auto list = db.clients().watch();
    list->setReadsAside(true);
    // Keeps the name shown at each signal, so a stale value leaves a trace even if replaced at
    // once.
    QStringList shown;
    QObject::connect(list.get(), &LiveQueryBase::updated, [&] { shown << list->value()[0].nom; });
    SqliteDb other(main.path());
    other.execute("UPDATE clients SET nom = 'Martin' WHERE id = 'c1'");
    db.db().noteWrittenElsewhere();
    nextTurn();
    ASSERT_TRUE(list->isReadingAside());
    // This blocks without turning the event loop: the worker has read Martin, but the list has not
    // taken it over. The write below falls in that gap.
    backgroundPool()->waitForDone();  // read, not yet taken over
    const QString last = here ? "Bernard" : "Petit";
    if (here)
      db.clients().update({.nom = last}, {.where = "id = 'c1'"});
    else
      other.execute("UPDATE clients SET nom = ? WHERE id = 'c1'", {last});
    // The list may need several turns to drop the outdated read and make another, so the end of
    // reading and the last name are awaited together.
    ASSERT_TRUE(waitFor([&] { return !list->isReadingAside() && list->value()[0].nom == last; }));
    EXPECT_EQ(shown, QStringList{last});
  }
}

}  // namespace
