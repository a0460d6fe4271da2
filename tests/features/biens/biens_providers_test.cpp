/*
 * Checks that the providers built over the properties table stay right while rows change: the
 * lists, the counts by client and the map by id. Each test reads its providers once, writes
 * through the repository or by SQL, lets the event loop run, then looks at the same provider
 * objects again. The scope holds the database connection that providers and repository share, so a
 * write by one is seen by the others.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "features/biens/biens_repository.h"
#include "support/main_db_fixture.h"
#include "support/test_clock.h"

namespace {

QStringList streetsOf(const RowList<Bien>& list) {
  QStringList out;
  for (const Bien& b : list) out << b.adresseRue;
  return out;
}

class BiensProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = std::make_shared<DriftDb>(main.path());
    // The override comes before the first read from the scope, so that the repository is built on
    // this test's database.
    scope.override(driftDbProvider, db);
    for (const char* id : {"c1", "c2", "c3"})
      db->clients().insert(ClientsCompanion{.id = QString(id), .updatedAt = QString("2026-01-01T00:00:00.000000Z")});
    repo = scope.read(biensRepositoryProvider);
  }
  Bien add(const QString& clientId, const QString& rue) {
    BiensCompanion b;
    b.clientId = clientId;
    b.adresseRue = rue;
    return repo->create(b);
  }
  // A clock moving by one second gives the properties distinct times, which makes newest-first a
  // definite order. The scope is declared after the fixture and is therefore destroyed before it.
  TestClock clock{"2026-03-05T09:15:30Z", std::chrono::seconds(1)};
  MainDbFixture main;
  ProviderScope scope;
  std::shared_ptr<BiensRepository> repo;
};

TEST_F(BiensProvidersTest, ListsFollowTheSearchTextAndTheTable) {
  add("c1", "rue A");
  add("c2", "avenue B");
  auto all = scope.read(biensListProvider);
  auto ofC1 = scope.read(biensOfClientProvider, QString("c1"));
  EXPECT_EQ(streetsOf(all->value()), (QStringList{"avenue B", "rue A"}));
  EXPECT_EQ(streetsOf(ofC1->value()), QStringList{"rue A"});

  scope.read(biensSearchProvider)->setValue("rue");
  // The new search text acts at once, with no turn of the event loop, unlike the written row
  // further down.
  EXPECT_EQ(streetsOf(all->value()), QStringList{"rue A"});

  add("c1", "rue C");
  QCoreApplication::processEvents();
  EXPECT_EQ(streetsOf(all->value()), (QStringList{"rue C", "rue A"}));
  EXPECT_EQ(streetsOf(ofC1->value()), (QStringList{"rue C", "rue A"}));
  // The same client id gives the same object again, so pages showing one client share a list.
  EXPECT_EQ(scope.read(biensOfClientProvider, QString("c1")), ofC1);
}

TEST_F(BiensProvidersTest, CountsByClientHaveNoEntryForAClientWithoutProperties) {
  const Bien a = add("c1", "rue A");
  add("c1", "rue B");
  add("c2", "rue C");
  auto counts = scope.read(biensCountByClientProvider);
  auto byId = scope.read(biensByIdProvider);
  EXPECT_EQ(counts->value(), (QHash<QString, int>{{"c1", 2}, {"c2", 1}}));
  EXPECT_FALSE(counts->value().contains("c3"));
  EXPECT_EQ(byId->value().value(a.id), a);

  // The row stays in the table with its deletion date, yet it must leave both the count, 2 to 1,
  // and the map.
  repo->softDelete(a.id);
  QCoreApplication::processEvents();
  EXPECT_EQ(counts->value(), (QHash<QString, int>{{"c1", 1}, {"c2", 1}}));
  EXPECT_FALSE(byId->value().contains(a.id));
}

// The counts follow each write by the properties it names: one moved to another
// client, one deleted, one added, one written inside a transaction then rolled
// back, one written by another connection; they always equal a fresh count.
TEST_F(BiensProvidersTest, CountsByClientFollowEveryKindOfWrite) {
  const Bien a = add("c1", "rue A");
  const Bien b = add("c1", "rue B");
  add("c2", "rue C");
  auto counts = scope.read(biensCountByClientProvider);
  auto db = scope.read(driftDbProvider);
  // Counts straight from the table, as the reference for the counts kept up to date write by
  // write.
  auto fresh = [&] {
    QHash<QString, int> n;
    for (const SqlRow& r : db->db().select("SELECT client_id, count(*) FROM biens WHERE deleted_at IS NULL GROUP BY client_id"))
      n.insert(r.values[0].toString(), r.values[1].toInt());
    return n;
  };
  db->db().execute("UPDATE biens SET client_id = 'c2' WHERE id = ?", {a.id});
  QCoreApplication::processEvents();
  EXPECT_EQ(counts->value(), (QHash<QString, int>{{"c1", 1}, {"c2", 2}}));
  repo->softDelete(b.id);
  add("c3", "rue D");
  QCoreApplication::processEvents();
  EXPECT_EQ(counts->value(), (QHash<QString, int>{{"c2", 2}, {"c3", 1}}));
  db->db().exec("BEGIN");
  db->db().execute("UPDATE biens SET client_id = 'c3' WHERE id = ?", {a.id});
  // The row is back under c2 in the table, so a count that had moved it to c3 on the UPDATE would
  // now differ from the fresh one.
  db->db().exec("ROLLBACK");
  QCoreApplication::processEvents();
  EXPECT_EQ(counts->value(), fresh());
  {
    // The block closes the other connection before the next write here. Its DELETE takes c2 from 2
    // to 1.
    auto other = main.open();
    other->execute("DELETE FROM biens WHERE id = ?", {a.id});
  }
  // Adding then deleting under c4 cancels out, so c4 must have no entry at all, not a zero.
  repo->softDelete(add("c4", "rue E").id);  // a write here after the other connection's
  QCoreApplication::processEvents();
  EXPECT_EQ(counts->value(), (QHash<QString, int>{{"c2", 1}, {"c3", 1}}));
  EXPECT_EQ(counts->value(), fresh());
}

}  // namespace
