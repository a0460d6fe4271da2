#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

#include "data/db/restore_journal.h"
#include "data/db/sqlite_db.h"
#include "shared/data_hold.h"
#include "support/temp_documents.h"

namespace {

// A write refused while the restore holds the data ends its transaction, and SQLite then
// removes the journal it had made: between the restore finding that journal in place and
// setting it aside. The restore goes on; there was nothing to keep.
TEST(RestoreJournalTest, AJournalItsTransactionRemovesMeanwhileDoesNotFailTheRestore) {
  TempDocuments docs;
  const QString file = docs.path("SQLite/tarvelinko.db");
  const QString journalFile = file + "-journal";
  ASSERT_TRUE(QDir().mkpath(docs.path("SQLite")));
  {
    SqliteDb db(file);
    db.exec("PRAGMA journal_mode = DELETE; CREATE TABLE t (x)");
  }
  const QString staging = docs.path(RestoreJournal::stagingPrefix() + "test");
  ASSERT_TRUE(QDir().mkpath(staging + "/files"));
  {
    SqliteDb restored(staging + "/files/tarvelinko.db");
    restored.exec("CREATE TABLE t (x); INSERT INTO t VALUES ('restaurée')");
  }

  SqliteDb writer(file);
  writer.exec("BEGIN; INSERT INTO t VALUES ('refusée')");
  ASSERT_TRUE(QFileInfo::exists(journalFile)) << "the write under way has its journal";
  DataHold::hold();
  RestoreJournal journal(docs.root(), staging);
  journal.plan({{"SQLite/tarvelinko.db-journal", {}, "kept/tarvelinko.db-journal"},
                {"SQLite/tarvelinko.db", "files/tarvelinko.db", "kept/tarvelinko.db"}},
               {}, {});
  int refused = 0;
  EXPECT_NO_THROW(journal.apply({}, [&](const QString& target) {
    if (!target.endsWith("-journal")) return;
    try {
      writer.exec("COMMIT");
    } catch (const std::exception& e) {
      ++refused;
      EXPECT_EQ(QString::fromUtf8(e.what()), DataHold::refusedText());
    }
  }));
  DataHold::release();
  EXPECT_EQ(refused, 1);
  EXPECT_FALSE(QFileInfo::exists(journalFile));
  journal.markComplete();
  journal.finish();
  writer.close();
  SqliteDb inPlace(file, SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(inPlace.scalar("SELECT group_concat(x) FROM t").toString(), "restaurée");
}

}  // namespace
