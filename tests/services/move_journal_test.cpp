#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "data/db/sqlite_db.h"
#include "services/move_journal.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"

namespace {

// A staging folder whose journal moved "dossiers/2026/A" in, then what the next start
// does with it, by what the main database holds.
TEST(MoveJournalTest, TheNextStartUndoesOnlyWhatWasNotCommittedAndNeverTakesARecordedFolder) {
  struct Case {
    const char* name;
    const char* rows;  // run on the main database before the start
    bool folderStays;
    bool stagingStays;
  };
  const Case cases[] = {
      {"committed: the mission's row is there with its stamp",
       "INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'x', 'N');"
       "INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m1', 'S', 'c1', 'A')",
       true, false},
      {"not committed: no row", "", false, false},
      {"not committed: the row here has another stamp",
       "INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'x', 'N');"
       "INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m1', 'T', 'c1', 'A')",
       false, false},
      {"not committed, but another mission records the folder",
       "INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'x', 'N');"
       "INSERT INTO missions (id, updated_at, client_id, reference, dossier_path) VALUES "
       "('m2', 'x', 'c1', 'B', 'dossiers/2026/A')",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainDbFixture main;
    const QString docs = main.docs.root();
    const QString staging = docs + "/.import_tmp/une";
    test_files::write(staging + "/dossier/photos/p.jpg", "photo");
    {
      MoveJournal journal(docs, staging, {{"missions", "m1", "S"}});
      journal.move(staging + "/dossier", docs + "/dossiers/2026/A");
      journal.keep();  // the kill: nothing after the move runs
    }
    const auto db = main.open();
    db->exec(c.rows);
    cleanInterruptedMoves(docs, *db);
    EXPECT_EQ(QFileInfo::exists(docs + "/dossiers/2026/A/photos/p.jpg"), c.folderStays);
    EXPECT_EQ(QFileInfo::exists(staging), c.stagingStays);
  }
}

// A journal that can't be read keeps its staging folder: it may hold a folder set aside.
TEST(MoveJournalTest, AnUnreadableJournalKeepsItsFolder) {
  MainDbFixture main;
  const QString docs = main.docs.root();
  const QString staging = docs + "/.restauration_comparative/une";
  test_files::write(staging + "/remplaces/1/photos/p.jpg", "ici");
  test_files::write(staging + "/" + MoveJournal::kFileName, "{\"rows\": [");
  cleanInterruptedMoves(docs, *main.open());
  EXPECT_EQ(test_files::read(staging + "/remplaces/1/photos/p.jpg"), "ici");
}

// A move that fails leaves its source where it was, and names its target.
TEST(MoveJournalTest, AFailedMoveNamesItsTargetAndUndoesTheOthers) {
  MainDbFixture main;
  const QString docs = main.docs.root();
  const QString staging = docs + "/.import_tmp/une";
  test_files::write(staging + "/a/x", "a");
  try {
    MoveJournal journal(docs, staging, {});
    journal.move(staging + "/a", docs + "/dossiers/A");
    journal.move(staging + "/absent", docs + "/dossiers/C");
    ADD_FAILURE() << "moved";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), "Mise en place impossible : " + docs + "/dossiers/C");
  }
  EXPECT_EQ(test_files::read(staging + "/a/x"), "a");
  EXPECT_FALSE(QFileInfo::exists(docs + "/dossiers/A"));
}

}  // namespace
