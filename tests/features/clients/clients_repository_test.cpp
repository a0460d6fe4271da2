#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sqlite3.h>

#include "data/db/drift_db.h"
#include "support/main_db_fixture.h"
#include "data/db/synced_rows.h"
#include "features/clients/clients_repository.h"
#include "support/test_clock.h"

namespace {

using std::chrono::seconds;

QStringList names(const RowList<Client>& list) {
  QStringList out;
  for (const Client& c : list) out << (c.nom.isEmpty() ? c.raisonSociale : c.nom);
  return out;
}

class ClientsRepositoryTest : public ::testing::Test {
 protected:
  Client add(const QString& nom, const QString& ville = {}, const QString& raisonSociale = {}) {
    ClientsCompanion c;
    c.nom = nom;
    c.ville = ville;
    c.raisonSociale = raisonSociale;
    return repo.create(c);
  }
  TestClock clock{"2026-03-05T09:15:30Z", seconds(1)};
  MainDbFixture main;
  DriftDb db{main.path()};
  ClientsRepository repo{db};
};

TEST_F(ClientsRepositoryTest, CreateGivesIdAndStampAndReturnsTheStoredRow) {
  ClientsCompanion c;
  c.id = QString("ignored");
  c.nom = QString("Dupont");
  c.prenom = QString("Jean");
  const Client created = repo.create(c);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                  .match(created.id)
                  .hasMatch())
      << created.id.toStdString();
  EXPECT_EQ(created.updatedAt, "2026-03-05T09:15:30.000000Z");
  Client expected{.id = created.id, .updatedAt = "2026-03-05T09:15:30.000000Z", .nom = "Dupont", .prenom = "Jean"};
  EXPECT_EQ(created, expected);
  EXPECT_EQ(json::dump(created.toJson()),
            R"({"id":")" + created.id +
                R"(","serverId":null,"syncStatus":"local_only","updatedAt":"2026-03-05T09:15:30.000000Z",)"
                R"("deletedAt":null,"typeClient":"Particulier","civilite":null,"nom":"Dupont","prenom":"Jean",)"
                R"("raisonSociale":"","siret":"","adresseFacturationNumero":"","adresseFacturationRue":"",)"
                R"("codePostal":"","ville":"","pays":"France","telephones":"[]","emails":"[]","notes":"",)"
                R"("statut":"Actif","nommageRapport":"","nommageRapports":"{}","tarifsClient":"[]","initiales":""})");
  EXPECT_EQ(repo.byId(created.id), created);
  EXPECT_FALSE(repo.byId("nope").has_value());
}

TEST_F(ClientsRepositoryTest, BlankSearchListsEveryLiveClientNewestFirst) {
  add("Alpha");
  add("Beta");
  add("Gamma");
  EXPECT_EQ(names(repo.getAll("   ")), (QStringList{"Gamma", "Beta", "Alpha"}));
  EXPECT_EQ(names(repo.getAll()), (QStringList{"Gamma", "Beta", "Alpha"}));
}

TEST_F(ClientsRepositoryTest, SearchIsLikeOverNamesAndTown) {
  add("Durand", "Lyon");
  add("", "Paris", "AGENCE LYON SUD");
  add("Martin", "Paris");
  add("Émile", "Nantes");
  add("Prénom seul");
  EXPECT_EQ(names(repo.getAll(" lyon ")), (QStringList{"AGENCE LYON SUD", "Durand"}));
  EXPECT_EQ(names(repo.getAll("é")), (QStringList{"Prénom seul"}));  // no folding beyond ASCII
  EXPECT_EQ(names(repo.getAll("mar_in")), (QStringList{"Martin"}));  // _ is a wildcard
  EXPECT_TRUE(repo.getAll("zzz").empty());
}

TEST_F(ClientsRepositoryTest, UpdateWritesOnlyThePresentFieldsAndTheStamp) {
  const Client before = add("Durand", "Lyon");
  ClientsCompanion change;
  change.statut = QString("Inactif");
  EXPECT_TRUE(repo.update(before.id, change));
  Client expected = before;
  expected.statut = "Inactif";
  expected.updatedAt = clock.at(1);
  EXPECT_EQ(repo.byId(before.id), expected);

  EXPECT_FALSE(repo.update("unknown", change));  // nothing, and no error
  EXPECT_EQ(repo.getAll().size(), 1u);
}

TEST_F(ClientsRepositoryTest, SoftDeleteLeavesTheListsButNotById) {
  const Client a = add("Alpha");
  const Client b = add("Beta");
  auto live = repo.watchAll();
  ASSERT_EQ(live->value().size(), 2u);
  const int runs = live->runCount();

  repo.softDelete(a.id);
  QCoreApplication::processEvents();
  EXPECT_EQ(live->runCount(), runs + 1);
  EXPECT_EQ(names(live->value()), (QStringList{"Beta"}));

  const Client deleted = *repo.byId(a.id);
  EXPECT_EQ(deleted.deletedAt, clock.at(2));
  EXPECT_EQ(deleted.updatedAt, clock.at(3));
  EXPECT_EQ(deleted.syncStatus, "pending_sync");
  EXPECT_EQ(repo.byId(b.id)->syncStatus, "local_only");
}

TEST_F(ClientsRepositoryTest, IdsFollowTheListQuery) {
  const Client a = add("Alpha", "Lyon");
  const Client b = add("Beta", "Brest");
  const Client c = add("Gamma", "lyon 3e");
  repo.softDelete(b.id);
  for (const QString search : {"", "lyon", "  LYON ", "zz", "%"}) {
    QStringList expected;
    for (const Client& x : repo.getAll(search)) expected << x.id;
    EXPECT_EQ(repo.ids(search), expected) << search.toStdString();
  }
  EXPECT_EQ(repo.ids("lyon"), (QStringList{c.id, a.id}));
}

// Counts the rows the live ids read, through SQLite's own trace.
struct IdsRowsRead {
  explicit IdsRowsRead(SqliteDb& db) : db_(db) {
    sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_ROW, &IdsRowsRead::onRow, this);
  }
  ~IdsRowsRead() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
  static int onRow(unsigned, void* self, void* stmt, void*) {
    if (QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).contains("id, updated_at FROM clients"))
      ++static_cast<IdsRowsRead*>(self)->rows;
    return 0;
  }
  SqliteDb& db_;
  int rows = 0;
};

ClientsCompanion named(const QString& nom) {
  ClientsCompanion c;
  c.nom = nom;
  return c;
}

ClientsCompanion inTown(const QString& ville) {
  ClientsCompanion c;
  c.ville = ville;
  return c;
}

// The live ids follow each write in place, reading the clients written alone, and stay
// in the order the list query gives: a client written goes first, one deleted goes, one
// no longer found by the search leaves it.
TEST_F(ClientsRepositoryTest, LiveIdsFollowEachWriteReadingOnlyTheClientsWritten) {
  QList<Client> clients;
  for (int i = 0; i < 120; ++i) clients << add(QString("Client %1").arg(i), i % 2 ? "Lyon" : "Brest");
  QCoreApplication::processEvents();
  for (const QString search : {"", "lyon"}) {
    auto live = repo.watchIds(search);
    ASSERT_EQ(live->value(), repo.ids(search));
    const std::vector<std::function<void()>> writes{
        [&] { repo.update(clients[7].id, named(QString::fromUtf8("Septième"))); },
        [&] { repo.update(clients[41].id, inTown("Nantes")); },
        [&] { repo.softDelete(clients[9].id); },
        [&] { clients << add("Nouveau", "Lyon"); },
        [&] { repo.update(clients[12].id, inTown("Lyon 2e")); },
    };
    for (const auto& write : writes) {
      IdsRowsRead read(db.db());
      write();
      QCoreApplication::processEvents();
      EXPECT_LE(read.rows, 1) << search.toStdString();
      EXPECT_EQ(live->value(), repo.ids(search)) << search.toStdString();
    }
  }
}

// A client written where it stands (renamed as synchronised, its time kept) leaves the
// live ids as they were: the list shown from them is not looked through again.
TEST_F(ClientsRepositoryTest, LiveIdsStayTheSameListUnderAWriteInPlace) {
  QList<Client> clients;
  for (int i = 0; i < 30; ++i) clients << add(QString("Client %1").arg(i), "Lyon");
  QCoreApplication::processEvents();
  auto live = repo.watchIds("");
  const struct {
    const char* write;
    bool same;
  } cases[] = {{"UPDATE clients SET nom = 'Renommé' WHERE id = ?", true},
               {"UPDATE clients SET nom = 'Daté', updated_at = '2099-01-01T00:00:00.000000Z' WHERE id = ?", false}};
  for (const auto& c : cases) {
    const QStringList before = live->value();
    db.db().execute(c.write, {clients[12].id});
    QCoreApplication::processEvents();
    EXPECT_EQ(live->value().isSharedWith(before), c.same) << c.write;
    EXPECT_EQ(live->value(), repo.ids("")) << c.write;
  }
}

TEST_F(ClientsRepositoryTest, DeletingWithPropertiesMarksThemThenTheClient) {
  const Client a = add("Alpha");
  const Client b = add("Beta");
  auto bien = [&](const QString& clientId, const QString& rue) {
    BiensCompanion c;
    c.clientId = clientId;
    c.adresseRue = rue;
    return synced_rows::create(db.biens(), c).id;
  };
  const QStringList own = {bien(a.id, "rue 1"), bien(a.id, "rue 2"), bien(a.id, "rue 3")};
  const QString other = bien(b.id, "rue 4");
  db.db().execute("INSERT INTO missions (id, client_id, reference, updated_at) VALUES ('m1', ?, 'REF', 'x')", {a.id});

  repo.softDeleteWithBiens(a.id);

  const auto deleted = db.db().select(
      "SELECT id FROM biens WHERE deleted_at IS NOT NULL AND sync_status = 'pending_sync' "
      "UNION ALL SELECT id FROM clients WHERE deleted_at IS NOT NULL ORDER BY id");
  QStringList ids;
  for (const auto& row : deleted) ids << row.value("id").toString();
  QStringList expected = own;
  expected << a.id;
  expected.sort();
  EXPECT_EQ(ids, expected);
  EXPECT_FALSE(db.biens().byId(other)->deletedAt.has_value());
  EXPECT_FALSE(repo.byId(b.id)->deletedAt.has_value());
  EXPECT_FALSE(db.missions().byId("m1")->deletedAt.has_value());
}

TEST_F(ClientsRepositoryTest, DeletingWithPropertiesIsAllOrNothing) {
  const Client a = add("Alpha");
  for (const char* rue : {"rue 1", "rue 2"}) {
    BiensCompanion c;
    c.clientId = a.id;
    c.adresseRue = QString(rue);
    synced_rows::create(db.biens(), c);
  }
  // The client's own write fails after its properties were marked.
  db.db().execute("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON clients BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  EXPECT_THROW(repo.softDeleteWithBiens(a.id), SqliteError);
  EXPECT_EQ(db.db().selectOne("SELECT count(*) AS n FROM biens WHERE deleted_at IS NULL")->value("n").toInt(), 2);
  EXPECT_FALSE(repo.byId(a.id)->deletedAt.has_value());
}

TEST_F(ClientsRepositoryTest, WatchedClientFollowsItsRow) {
  const Client a = add("Alpha");
  auto one = repo.watchById(a.id);
  EXPECT_EQ(one->value()->nom, "Alpha");
  ClientsCompanion change;
  change.nom = QString("Alpha bis");
  repo.update(a.id, change);
  QCoreApplication::processEvents();
  EXPECT_EQ(one->value()->nom, "Alpha bis");
}

}  // namespace
