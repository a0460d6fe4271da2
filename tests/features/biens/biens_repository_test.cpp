/*
 * Checks the properties repository against a real database: what each write stamps on a row, and
 * which rows the lists return in which order. The test clock moves one second each time it is
 * read, so clock.at(n) tells which reading a column was stamped with and the lists have a definite
 * newest-first order.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "support/main_db_fixture.h"
#include "features/biens/biens_repository.h"
#include "support/test_clock.h"

namespace {

using std::chrono::seconds;

QStringList streets(const RowList<Bien>& list) {
  QStringList out;
  for (const Bien& b : list) out << b.adresseRue;
  return out;
}

class BiensRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clients carry their own updatedAt, which leaves the first clock reading, at(0), to the
    // first property a test creates.
    for (const char* id : {"c1", "c2"})
      db.clients().insert(ClientsCompanion{.id = QString(id), .updatedAt = QString("2026-01-01T00:00:00.000000Z")});
  }
  Bien add(const QString& clientId, const QString& rue, const QString& ville = {}) {
    BiensCompanion b;
    b.clientId = clientId;
    b.adresseRue = rue;
    b.ville = ville;
    return repo.create(b);
  }
  // The clock stands before the repository so that it is in place for each write.
  TestClock clock{"2026-03-05T09:15:30Z", seconds(1)};
  MainDbFixture main;
  DriftDb db{main.path()};
  BiensRepository repo{db};
};

TEST_F(BiensRepositoryTest, CreateLeavesTheManualEditStampEmpty) {
  const Bien b = add("c1", "rue A");
  EXPECT_EQ(b.updatedAt, clock.at(0));
  EXPECT_EQ(b.lastManualEditAt, "");
  EXPECT_EQ(b.lastImportedAt, "");
  EXPECT_EQ(b.syncStatus, "local_only");
  EXPECT_EQ(repo.byId(b.id), b);
}

TEST_F(BiensRepositoryTest, UpdateStampsTheManualEdit) {
  const Bien b = add("c1", "rue A");
  BiensCompanion change;
  change.surfaceHabitable = std::optional<double>(54.5);
  repo.update(b.id, change);
  Bien expected = b;
  expected.surfaceHabitable = 54.5;
  // The create took reading 0; the update takes 1 for updatedAt and 2 for the manual edit.
  // Comparing whole rows also proves that no other column moved.
  expected.updatedAt = clock.at(1);
  expected.lastManualEditAt = clock.at(2);
  EXPECT_EQ(repo.byId(b.id), expected);
}

TEST_F(BiensRepositoryTest, ListsOfOneClientWithBlankSearchNewestFirst) {
  add("c1", "rue A", "Lyon");
  add("c2", "rue B", "Lyon");
  add("c1", "rue C", "Paris");
  // A search of blanks counts as no search, so only the client filter acts.
  EXPECT_EQ(streets(repo.getAll(QString("c1"), "  ")), (QStringList{"rue C", "rue A"}));
  EXPECT_EQ(streets(repo.getAll()), (QStringList{"rue C", "rue B", "rue A"}));
  EXPECT_EQ(streets(repo.getAll(std::nullopt, "LYON")), (QStringList{"rue B", "rue A"}));
  EXPECT_EQ(streets(repo.getAll(QString("c2"), "paris")), QStringList{});
}

TEST_F(BiensRepositoryTest, SearchCoversResidenceAndPostcode) {
  BiensCompanion b;
  b.clientId = QString("c1");
  b.nomResidence = QString("Les Tilleuls");
  b.codePostal = QString("69003");
  b.adresseRue = QString("x");
  repo.create(b);
  add("c1", "y");
  // The search matches part of a value and ignores case: "tilleul" is found in "Les Tilleuls", as
  // "6900" is in 69003.
  EXPECT_EQ(streets(repo.getAll(std::nullopt, "tilleul")), QStringList{"x"});
  EXPECT_EQ(streets(repo.getAll(std::nullopt, "6900")), QStringList{"x"});
}

TEST_F(BiensRepositoryTest, SoftDeleteLeavesEveryWatchedList) {
  const Bien a = add("c1", "rue A");
  add("c1", "rue B");
  auto all = repo.watchAll();
  auto ofClient = repo.watchAll(QString("c1"));
  repo.softDelete(a.id);
  QCoreApplication::processEvents();
  EXPECT_EQ(streets(all->value()), QStringList{"rue B"});
  EXPECT_EQ(streets(ofClient->value()), QStringList{"rue B"});
  // byId still returns a deleted row, which the lists no longer do.
  const Bien deleted = *repo.byId(a.id);
  // The two creations took readings 0 and 1, so the deletion takes 2 and updatedAt 3. A deletion
  // is not a manual edit, whose stamp stays empty.
  EXPECT_EQ(deleted.deletedAt, clock.at(2));
  EXPECT_EQ(deleted.updatedAt, clock.at(3));
  EXPECT_EQ(deleted.syncStatus, "pending_sync");
  EXPECT_EQ(deleted.lastManualEditAt, "");
}

}  // namespace
