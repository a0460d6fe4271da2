/*
 * Runs the SQLite wrapper on real files in a temporary directory and checks what callers can
 * observe: values, errors, transactions, change reports and statement reuse. Most scenarios are
 * tables of named steps run in order on one connection, where a step starts from the rows and
 * schema left by the one before, so moving or removing one changes what the later ones expect.
 * Change reports are held back until the event loop turns or flushChanges is called, hence the
 * flush before their assertions. Tests that need a schema changed behind the connection's back
 * open a second connection on the same path, or swap the file and reopen it.
 */
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data/db/sql_json.h"
#include "data/db/sqlite_db.h"
#include "support/work_counts.h"

namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's file. The databases are
// locals of the test bodies and close before the fixture removes its directory.
class SqliteDbTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Gives the same path at each call: two SqliteDb built on it are two connections to one file.
  QString path() const { return dir.path() + "/t.db"; }
};

TEST_F(SqliteDbTest, BindsByPositionAndNameAndReadsTypedColumns) {
  SqliteDb db(path());
  db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price REAL, data BLOB, note TEXT);"
          "CREATE TABLE u (x);");
  // SQLite numbers a named parameter along with the anonymous ones: :price takes index 2, which is
  // why the binds below go 1, :price, 3, 4.
  SqliteStatement ins(db, "INSERT INTO t (name, price, data, note) VALUES (?, :price, ?, ?)");
  // The explicit length keeps the leading zero byte; built from a C string alone, the blob would
  // be empty.
  ins.bind(1, QString("Électricité é€")).bind(":price", 12.5).bind(3, QByteArray("\x00\x01", 2)).bind(4, QVariant());
  ins.run();
  EXPECT_EQ(db.changes(), 1);
  // The insert leaves id out; an INTEGER PRIMARY KEY is the rowid, and the first row of an empty
  // table gets 1.
  EXPECT_EQ(db.lastInsertRowId(), 1);

  SqliteStatement sel(db, "SELECT id, name, price, data, note FROM t");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.getInt(0), 1);
  EXPECT_EQ(sel.getText(1), QString("Électricité é€"));
  EXPECT_DOUBLE_EQ(sel.getDouble(2), 12.5);
  EXPECT_EQ(sel.getBlob(3), QByteArray("\x00\x01", 2));
  EXPECT_TRUE(sel.isNull(4));
  // A NULL column reads as no value, which keeps it distinct from an empty text.
  EXPECT_FALSE(sel.optText(4).has_value());
  EXPECT_EQ(sel.value("price").typeId(), QMetaType::Double);
  // Integers come back as 64-bit values whatever their size, so a caller comparing type ids must
  // expect LongLong even for a small id.
  EXPECT_EQ(sel.value(0).typeId(), QMetaType::LongLong);
  EXPECT_FALSE(sel.step());

  const auto rows = db.select("SELECT name FROM t WHERE id = ?", {1});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value("name").toString(), QString("Électricité é€"));
  EXPECT_EQ(db.execute("UPDATE t SET note = ? WHERE id > ?", {"x", 0}), 1);
  EXPECT_EQ(db.columnNames("t"), (QStringList{"id", "name", "price", "data", "note"}));
  EXPECT_TRUE(db.tableExists("u"));
  EXPECT_FALSE(db.tableExists("absent"));
}

TEST_F(SqliteDbTest, ErrorsCarryExtendedCodeAndMessage) {
  SqliteDb db(path());
  // The key is TEXT on purpose: a duplicate INTEGER PRIMARY KEY would be a rowid conflict with
  // another extended code.
  db.exec("CREATE TABLE t (id TEXT PRIMARY KEY NOT NULL)");
  db.execute("INSERT INTO t VALUES (?)", {"a"});
  try {
    db.execute("INSERT INTO t VALUES (?)", {"a"});
    FAIL() << "duplicate key accepted";
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.extendedCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    // The primary code is the low byte of the extended one: 1555 & 0xff gives 19.
    EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
    EXPECT_TRUE(e.text().contains("UNIQUE constraint failed")) << e.text().toStdString();
    // Two texts travel with the error: text() holds SQLite's own message, what() a French sentence
    // fit to show to the user.
    EXPECT_EQ(QString::fromUtf8(e.what()),
              "Valeur refusée par les règles des données : vérifiez la saisie puis réessayez.");
  }
  EXPECT_THROW(db.exec("ALTER TABLE t ADD COLUMN id TEXT"), SqliteError);
  // No failure is raised here if nothing is thrown, since the line above already checks that. A
  // failed ALTER leaves the schema as it was, so the same text fails the same way and its message
  // can be read.
  try {
    db.exec("ALTER TABLE t ADD COLUMN id TEXT");
  } catch (const SqliteError& e) {
    EXPECT_TRUE(e.text().contains("duplicate column"));
  }
  // The text is compiled in the constructor, so bad SQL shows before any bind or step.
  EXPECT_THROW(SqliteStatement(db, "SELEC nothing"), SqliteError);
  // SQLite creates a missing file but not a missing directory, so the open itself fails.
  EXPECT_THROW(SqliteDb(dir.path() + "/missing/x.db", SqliteDb::OpenMode::ReadWrite), SqliteError);
}

TEST_F(SqliteDbTest, TransactionRollsBackUnlessCommitted) {
  SqliteDb db(path());
  db.exec("CREATE TABLE t (x)");
  {
    // Never committed: the destructor rolls back at the closing brace, and the count below must
    // find no row.
    SqliteTransaction tx(db);
    db.execute("INSERT INTO t VALUES (1)");
    EXPECT_TRUE(db.inTransaction());
  }
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), 0);
  {
    SqliteTransaction tx(db);
    db.execute("INSERT INTO t VALUES (1)");
    tx.commit();
  }
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), 1);
}

TEST_F(SqliteDbTest, UserVersionFunctionsAndVacuumInto) {
  {
    SqliteDb db(path());
    EXPECT_EQ(db.userVersion(), 0);
    db.setUserVersion(90);
    db.exec("CREATE TABLE t (x); INSERT INTO t VALUES ('abc'), ('Été');");
    // The accented word matters: SQLite's built-in upper() changes ASCII letters only, so "ÉTÉ"
    // can come only from this callback, with its text intact both ways.
    db.createFunction("shout", 1, [](const QVariantList& a) { return QVariant(a[0].toString().toUpper()); });
    EXPECT_EQ(db.scalar("SELECT group_concat(shout(x), ',') FROM t").toString(), QString("ABC,ÉTÉ"));
    // An exception thrown inside a callback reaches the caller as a SqliteError, not as the
    // runtime_error it started as.
    db.createFunction("fails", 0, [](const QVariantList&) -> QVariant { throw std::runtime_error("boom"); });
    EXPECT_THROW(db.scalar("SELECT fails()"), SqliteError);
    db.vacuumInto(dir.path() + "/copy.db");
  }
  // Opened once the source connection is closed. The copy must carry the user version as well as
  // the rows, as it lives in the database header and not in a table.
  SqliteDb copy(dir.path() + "/copy.db", SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(copy.userVersion(), 90);
  EXPECT_EQ(copy.scalar("SELECT count(*) FROM t").toInt(), 2);
}

TEST_F(SqliteDbTest, ReportsCommittedTablesOncePerEventLoopTurn) {
  SqliteDb db(path());
  db.exec("CREATE TABLE a (x); CREATE TABLE b (x); CREATE TABLE c (x);");
  // The report is deferred, so one caused by the CREATE statements would reach this spy too. Table
  // c exists by now yet is absent from the set expected below: creating a table is no change to
  // report.
  QSignalSpy spy(&db, &SqliteDb::tablesChanged);
  db.execute("INSERT INTO a VALUES (1)");
  db.execute("INSERT INTO b VALUES (1)");
  {
    SqliteTransaction tx(db);
    db.execute("INSERT INTO c VALUES (1)");
  }  // rolled back: c is not reported
  EXPECT_EQ(spy.count(), 0) << "reported before the event loop turned";
  // Waiting runs the event loop, which lets the pending report out. The two inserts committed
  // separately, yet they arrive as one signal naming both tables.
  ASSERT_TRUE(spy.wait(1000));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<QSet<QString>>(), (QSet<QString>{"a", "b"}));

  db.execute("UPDATE c SET x = 2");  // no row changed: nothing to report
  db.execute("DELETE FROM a WHERE x = 1");
  // Delivers the pending report at once, without an event loop turn.
  db.flushChanges();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(1).at(0).value<QSet<QString>>(), (QSet<QString>{"a"}));
}

// Tables t (keyed by id, rows a, b, c) and u (untracked); `seen` collects the reports.
void watchKeyedTable(SqliteDb& db, QList<TableChanges>& seen) {
  db.exec("CREATE TABLE t (id TEXT PRIMARY KEY, v); CREATE TABLE u (x);"
          "INSERT INTO t VALUES ('a', 1), ('b', 2), ('c', 3)");
  db.trackKey("t", "id");
  // Flushes the three inserts before anyone listens; otherwise their keys would be merged into the
  // report of the caller's first write.
  db.flushChanges();
  QObject::connect(&db, &SqliteDb::changed, &db, [&seen](const TableChanges& c) { seen << c; });
}

// The keys of every row a write touches, whatever the write: the ids before and
// after an update, a row that INSERT OR REPLACE removes, each row of an emptied
// table; too many rows, or an untracked table, name no key.
TEST_F(SqliteDbTest, ReportsTheKeysOfTheRowsWritten) {
  SqliteDb db(path());
  QList<TableChanges> seen;
  watchKeyedTable(db, seen);
  // Runs one write, flushes, and gives the keys reported for t, or nullopt when the report names
  // the table without its keys. The set is copied because keysOf points into seen, which the next
  // call clears.
  auto keysAfter = [&](const std::function<void()>& write) -> std::optional<QSet<QString>> {
    seen.clear();
    write();
    db.flushChanges();
    EXPECT_EQ(seen.size(), 1);
    // The EXPECT above does not stop the lambda, and an ASSERT cannot be used in a function
    // returning a value, so this guard keeps seen[0] from being read on an empty list.
    if (seen.isEmpty()) return std::nullopt;
    EXPECT_TRUE(seen[0].tables.contains("t"));
    const QSet<QString>* keys = seen[0].keysOf("t");
    return keys ? std::optional(*keys) : std::nullopt;
  };
  using Keys = QSet<QString>;
  EXPECT_EQ(keysAfter([&] { db.execute("UPDATE t SET v = 9 WHERE id = 'a'"); }), Keys{"a"});
  // A changed key reports both ids: someone holding "b" must learn it is gone, and someone looking
  // for "z" that it appeared.
  EXPECT_EQ(keysAfter([&] { db.execute("UPDATE t SET id = 'z' WHERE id = 'b'"); }), (Keys{"b", "z"}));
  EXPECT_EQ(keysAfter([&] { db.execute("INSERT OR REPLACE INTO t VALUES ('c', 4)"); }), Keys{"c"});
  // The insert commits by itself; the delete is undone when tx leaves the lambda, before the
  // flush. Row a therefore survives and shows up among the keys of the next write.
  EXPECT_EQ(keysAfter([&] {
              db.execute("INSERT INTO t VALUES ('d', 5)");
              SqliteTransaction tx(db);
              db.execute("DELETE FROM t WHERE id = 'a'");
            }),
            Keys{"d"});  // the rolled back delete is not reported
  // SQLite can empty a table without visiting its rows, which skips its update hook. The keys must
  // be named all the same: a, z (formerly b), c and d are what the earlier writes left.
  EXPECT_EQ(keysAfter([&] { db.exec("DELETE FROM t"); }), (Keys{"a", "z", "c", "d"}));
  // With 1500 rows in one transaction the report still names t but gives up on its keys; nullopt
  // tells the listener to treat the whole table as changed.
  EXPECT_EQ(keysAfter([&] {
              SqliteTransaction tx(db);
              for (int i = 0; i < 1500; ++i) db.execute("INSERT INTO t VALUES (?, 0)", {QString::number(i)});
              tx.commit();
            }),
            std::nullopt);
  seen.clear();
  db.execute("INSERT INTO u VALUES (1)");
  db.flushChanges();
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].tables, Keys{"u"});
  EXPECT_EQ(seen[0].keysOf("u"), nullptr);
}

// What became of each row over the writes of one turn, by key and by rowid: the
// net effect of several writes, several transactions and rolled back ones.
TEST_F(SqliteDbTest, ReportsWhatBecameOfEachRowWritten) {
  SqliteDb db(path());
  QList<TableChanges> seen;
  watchKeyedTable(db, seen);
  using Rows = QHash<QString, RowEvent>;
  const RowEvent ins = RowEvent::Inserted, upd = RowEvent::Updated, del = RowEvent::Deleted;
  // rows is nullopt when the report must not name rows at all, and an empty hash when it names the
  // table but the writes cancel out. The two must not be confused.
  struct Case {
    const char* name;
    std::function<void()> write;
    std::optional<Rows> rows;
  };
  // The cases share one database: "delete" removes the d that "insert" added, and the e of
  // "inserted then updated" stays until "updated then deleted".
  const std::vector<Case> cases{
      {"update", [&] { db.execute("UPDATE t SET v = 9 WHERE id = 'a'"); }, Rows{{"a", upd}}},
      {"insert", [&] { db.execute("INSERT INTO t VALUES ('d', 4)"); }, Rows{{"d", ins}}},
      {"delete", [&] { db.execute("DELETE FROM t WHERE id = 'd'"); }, Rows{{"d", del}}},
      {"key changed", [&] { db.execute("UPDATE t SET id = 'z' WHERE id = 'b'"); }, Rows{{"b", del}, {"z", ins}}},
      {"replaced", [&] { db.execute("INSERT OR REPLACE INTO t VALUES ('c', 5)"); }, Rows{{"c", upd}}},
      {"inserted then updated",
       [&] {
         // For a listener that last looked before this turn, e is simply new, so the later update
         // does not turn Inserted into Updated.
         db.execute("INSERT INTO t VALUES ('e', 1)");
         db.execute("UPDATE t SET v = 2 WHERE id = 'e'");
       },
       Rows{{"e", ins}}},
      {"inserted then deleted, in two transactions",
       [&] {
         // Both writes commit, so a report still comes, but f neither existed before the turn nor
         // exists after it: no row is named.
         db.execute("INSERT INTO t VALUES ('f', 1)");
         db.execute("DELETE FROM t WHERE id = 'f'");
       },
       Rows{}},
      {"updated then deleted",
       [&] {
         db.execute("UPDATE t SET v = 3 WHERE id = 'e'");
         db.execute("DELETE FROM t WHERE id = 'e'");
       },
       Rows{{"e", del}}},
      {"rolled back",
       [&] {
         // This update commits by itself and stays in the report, while the delete of c goes with
         // the rollback at the end of the lambda.
         db.execute("UPDATE t SET v = 7 WHERE id = 'a'");
         SqliteTransaction tx(db);
         db.execute("DELETE FROM t WHERE id = 'c'");
       },
       Rows{{"a", upd}}},
      {"too many",
       [&] {
         SqliteTransaction tx(db);
         for (int i = 0; i < 1500; ++i) db.execute("INSERT INTO t VALUES (?, 0)", {QString::number(i)});
         tx.commit();
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    seen.clear();
    c.write();
    db.flushChanges();
    ASSERT_EQ(seen.size(), 1) << c.name;
    const Rows* rows = seen[0].rowsOf("t");
    EXPECT_EQ(rows ? std::optional(*rows) : std::nullopt, c.rows) << c.name;
    if (c.rows) {
      // The same events by rowid; a key changed keeps its rowid, a replaced row takes another.
      const auto* rowids = seen[0].rowidsOf("t");
      ASSERT_NE(rowids, nullptr) << c.name;
      const QString name = c.name;
      // "key changed" gives two events by key (b deleted, z inserted) but one by rowid. "replaced"
      // is the reverse: one by key (c updated), two by rowid, for the row removed and the one put
      // in its place.
      const qsizetype expected = name == "key changed" ? 1 : name == "replaced" ? 2 : c.rows->size();
      EXPECT_EQ(rowids->size(), expected) << c.name;
      if (name == "key changed") EXPECT_EQ(rowids->values(), QList<RowEvent>{upd});
    }
  }

  // An untracked table names its rows by rowid only.
  seen.clear();
  db.execute("INSERT INTO u VALUES (1)");
  db.execute("INSERT INTO u VALUES (2)");
  // Rowid 1 was inserted earlier in this same turn, so it stays Inserted after the update.
  db.execute("UPDATE u SET x = 3 WHERE x = 1");
  db.flushChanges();
  ASSERT_EQ(seen.size(), 1);
  EXPECT_EQ(seen[0].rowsOf("u"), nullptr);
  ASSERT_NE(seen[0].rowidsOf("u"), nullptr);
  EXPECT_EQ(*seen[0].rowidsOf("u"), (QHash<qint64, RowEvent>{{1, ins}, {2, ins}}));
  // Without keys for u, the answer must be yes for whatever key is asked; a no would let a
  // listener keep stale data. Table t has no write in this report, so the answer is no.
  EXPECT_TRUE(seen[0].mayTouch("u", "anything"));
  EXPECT_FALSE(seen[0].mayTouch("t", "a"));
}

// A table's columns are read once and kept; whatever changes the schema, on this connection
// or another, a rolled-back change, another file opened in place, is seen at the next ask.
TEST_F(SqliteDbTest, ColumnNamesAreKeptUntilTheSchemaChanges) {
  SqliteDb db(path());
  db.exec("CREATE TABLE t (a, b); CREATE TABLE u (x)");
  // Changes made through this connection never pass through db, which has to notice them from the
  // file.
  SqliteDb other(path());
  const QString otherFile = dir.path() + "/other.db";
  {
    // Scoped so that the file is closed before a later step copies it.
    SqliteDb made(otherFile);
    made.exec("CREATE TABLE t (p, q); CREATE TABLE u (x)");
  }
  struct Step {
    const char* what;
    std::function<void()> change;
    QStringList columns;
    // Whether the columns must be read from SQLite again, as opposed to answered from what was
    // kept.
    bool readAgain;
  };
  const std::vector<Step> steps{
      {"first ask", [] {}, {"a", "b"}, true},
      {"asked again", [] {}, {"a", "b"}, false},
      {"a row written", [&] { db.execute("INSERT INTO t VALUES (1, 2)"); }, {"a", "b"}, false},
      {"a column added here", [&] { db.exec("ALTER TABLE t ADD COLUMN c"); }, {"a", "b", "c"}, true},
      {"a column added by another connection", [&] { other.exec("ALTER TABLE t ADD COLUMN d"); },
       {"a", "b", "c", "d"}, true},
      {"another table changed", [&] { other.exec("ALTER TABLE u ADD COLUMN y"); }, {"a", "b", "c", "d"}, true},
      {"a column added and rolled back, then the schema brought to the same version elsewhere",
       [&] {
         {
           // The schema version alone cannot tell these two schemas apart. Say it stands at 6: the
           // ALTER here makes it 7, the rollback returns it to 6, and the other connection's ALTER
           // makes it 7 again, without column e.
           SqliteTransaction tx(db);
           db.exec("ALTER TABLE t ADD COLUMN e");
           // Asking inside the transaction matters: it makes the connection learn column e, which
           // it must then forget.
           EXPECT_TRUE(db.columnNames("t").contains("e"));
         }
         other.exec("ALTER TABLE u ADD COLUMN z");
       },
       {"a", "b", "c", "d"}, true},
      {"the table made anew", [&] { db.exec("DROP TABLE t; CREATE TABLE t (z)"); }, {"z"}, true},
      {"another file at the same schema version opened in place",
       [&] {
         // Gives the replacement file the version number db last saw, so the number cannot reveal
         // the swap. The temporary connection closes at the end of its statement, before the copy.
         const int version = db.scalar("PRAGMA schema_version").toInt();
         SqliteDb(otherFile).exec(QString("PRAGMA schema_version = %1").arg(version));
         // Both connections let go of the file before it is replaced under the same path. A failed
         // ASSERT below leaves only this lambda, not the test.
         db.close();
         other.close();
         ASSERT_TRUE(QFile::remove(path()));
         ASSERT_TRUE(QFile::copy(otherFile, path()));
         db.reopen();
       },
       {"p", "q"}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // Made after the change, so that statements run by the step itself stay out of the count.
    StatementCount reads(db);
    EXPECT_EQ(db.columnNames("t"), step.columns);
    EXPECT_EQ(reads.naming("pragma_table_info") > 0, step.readAgain);
  }
}

// A statement's text is compiled once and the statement kept for its next use; whatever
// ran in between never shows in what it reads: a failed step, a statement given up half
// read (it holds no lock), a rollback, a schema change, another file opened in place. One
// naming its columns by "*" names those of now, asked before its first step too.
TEST_F(SqliteDbTest, AStatementKeptForReuseReadsWhatIsThereNow) {
  SqliteDb db(path());
  // SQL functions belong to a connection, so this runs again after the reopen. It throws on
  // 'mauvais', which lets a step make a read fail at a chosen row.
  auto makeChecked = [&db] {
    db.createFunction("checked", 1, [](const QVariantList& args) -> QVariant {
      if (args[0] == QVariant("mauvais")) throw std::runtime_error("valeur refusée");
      return true;
    });
  };
  makeChecked();
  db.exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT NOT NULL)");
  db.execute("INSERT INTO t VALUES (1, 'un'), (2, 'deux')");
  SqliteDb other(path());
  const QString otherFile = dir.path() + "/other.db";
  SqliteDb(otherFile).exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT NOT NULL); INSERT INTO t VALUES (7, 'sept')");
  // Column a is the rowid, so the order needs no sort and checked(b) runs as rows are stepped.
  // That lets the first row come out before the second fails.
  const QString read = "SELECT a, b FROM t WHERE checked(b) ORDER BY a";
  const QString insert = "INSERT INTO t (a, b) VALUES (?, ?)";
  int64_t compiled = 0;
  // "*" columns, as a caller naming them before the first step reads them, then the rows.
  auto rows = [&] {
    QStringList out{QString::number(SqliteStatement(db, "SELECT * FROM t").columnCount())};
    // Taken after the "*" statement and before the read, so that compiledAgain concerns the read's
    // text alone. Calls nested in a step overwrite it harmlessly, as the loop's own call sets it
    // again.
    compiled = db.compiledStatements();
    SqliteStatement st(db, read);
    while (st.step()) out << st.getText(0) + ',' + st.getText(1);
    return out.join(' ');
  };
  struct Step {
    const char* what;
    std::function<void()> between;
    QString rows;
    bool compiledAgain;
  };
  const std::vector<Step> steps{
      {"first read", [] {}, "2 1,un 2,deux", true},
      {"read again", [] {}, "2 1,un 2,deux", false},
      {"a write refused, then the same write with other values",
       [&] {
         // The NULL breaks NOT NULL. The same text must then work with new values, with nothing
         // left over from the refused run.
         EXPECT_THROW(db.execute(insert, {3, QVariant()}), SqliteError);
         EXPECT_EQ(db.execute(insert, {3, "trois"}), 1);
       },
       "2 1,un 2,deux 3,trois", false},
      {"a read failed at its second row",
       [&] {
         // Spoils row 2 so that the read gives row 1 and then throws. Once the row is repaired,
         // the kept statement must start again from the first row.
         db.execute("UPDATE t SET b = 'mauvais' WHERE a = 2");
         {
           SqliteStatement st(db, read);
           EXPECT_TRUE(st.step());
           EXPECT_THROW(st.step(), SqliteError);
         }
         db.execute("UPDATE t SET b = 'deux' WHERE a = 2");
       },
       "2 1,un 2,deux 3,trois", false},
      {"a read given up at its first row, then a write by another connection",
       [&] {
         {
           // Leaves scope with a row still to read. Its read must end there, or the other
           // connection's delete could find the database locked.
           SqliteStatement st(db, read);
           EXPECT_TRUE(st.step());
         }
         EXPECT_EQ(other.execute("DELETE FROM t WHERE a = 3"), 1);
       },
       "2 1,un 2,deux", false},
      {"a write rolled back",
       [&] {
         SqliteTransaction tx(db);
         db.execute(insert, {4, "quatre"});
         EXPECT_EQ(rows(), "2 1,un 2,deux 4,quatre");
       },
       "2 1,un 2,deux", false},
      {"a column added", [&] { db.exec("ALTER TABLE t ADD COLUMN c"); }, "3 1,un 2,deux", false},
      {"the table made anew, its columns in another order",
       [&] { db.exec("DROP TABLE t; CREATE TABLE t (b TEXT NOT NULL, a INTEGER PRIMARY KEY); "
                     "INSERT INTO t VALUES ('deux', 2), ('un', 1)"); },
       "2 1,un 2,deux", false},
      {"the table made anew and rolled back",
       [&] {
         // Inside the transaction the table has four columns and one row, hence "4 5,cinq". After
         // the rollback both the two-column table and its rows must be back.
         SqliteTransaction tx(db);
         db.exec("DROP TABLE t; CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT NOT NULL, c, d); "
                 "INSERT INTO t (a, b) VALUES (5, 'cinq')");
         EXPECT_EQ(rows(), "4 5,cinq");
       },
       "2 1,un 2,deux", false},
      {"another file opened in place",
       [&] {
         db.close();
         other.close();
         ASSERT_TRUE(QFile::remove(path()));
         ASSERT_TRUE(QFile::copy(otherFile, path()));
         db.reopen();
         makeChecked();
       },
       "2 7,sept", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.between();
    EXPECT_EQ(rows(), step.rows);
    // Relies on the rows() call above having just refreshed compiled.
    EXPECT_EQ(db.compiledStatements() > compiled, step.compiledAgain);
  }
}

// A statement naming its columns by "*", or counting rows by count(*), is kept as any other
// and compiled once; the columns it names are those of now, asked before its first step or
// after, whatever changed the schema: this connection, another one, a change rolled back, a
// change rolled back to a savepoint then another made. A table gone is an error.
TEST_F(SqliteDbTest, AStatementNamingItsColumnsByAStarIsKeptAndNamesThoseOfNow) {
  SqliteDb db(path());
  db.exec("CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2)");
  SqliteDb other(path());
  auto names = [](const std::vector<QString>& list) { return QStringList(list.begin(), list.end()).join(','); };
  bool compiledAgain = false;
  // The names asked before a step, then the first row and the count as read.
  auto read = [&]() -> QString {
    try {
      QStringList before;
      {
        SqliteStatement st(db, "SELECT * FROM t");
        for (int i = 0; i < st.columnCount(); ++i) before << st.columnName(i);
      }
      // The first "*" text has already been compiled above, so on the first read the increase
      // comes from the LIMIT and count(*) texts.
      const int64_t compiled = db.compiledStatements();
      const std::vector<SqlRow> rows = db.select("SELECT * FROM t");
      const std::optional<SqlRow> first = db.selectOne("SELECT * FROM t LIMIT 1");
      const QString count = db.scalar("SELECT count(*) FROM t").toString();
      compiledAgain = db.compiledStatements() > compiled;
      if (rows.empty() || !first) return before.join(',') + " vide";
      QStringList values;
      for (const QVariant& v : rows[0].values) values << v.toString();
      return before.join(',') + ' ' + names(rows[0].names) + '=' + values.join(',') + ' ' + names(first->names) +
             ' ' + count;
    } catch (const SqliteError&) {
      // compiledAgain keeps its former value on this path, which is why the loop does not compare
      // it for "erreur".
      return QStringLiteral("erreur");
    }
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    QString read;
    bool compiledAgain;
  };
  const std::vector<Step> steps{
      {"first read", [] {}, "a,b a,b=1,2 a,b 1", true},
      {"read again", [] {}, "a,b a,b=1,2 a,b 1", false},
      {"a row written", [&] { db.execute("INSERT INTO t VALUES (3, 4)"); }, "a,b a,b=1,2 a,b 2", false},
      {"a column added here", [&] { db.exec("ALTER TABLE t ADD COLUMN c DEFAULT 5"); }, "a,b,c a,b,c=1,2,5 a,b,c 2",
       false},
      {"a column added by another connection", [&] { other.exec("ALTER TABLE t ADD COLUMN d DEFAULT 6"); },
       "a,b,c,d a,b,c,d=1,2,5,6 a,b,c,d 2", false},
      {"the table made anew, its columns in another order",
       [&] { db.exec("DROP TABLE t; CREATE TABLE t (b, a); INSERT INTO t VALUES (2, 1)"); }, "b,a b,a=2,1 b,a 1",
       false},
      {"a column added and rolled back",
       [&] {
         SqliteTransaction tx(db);
         db.exec("ALTER TABLE t ADD COLUMN e DEFAULT 7");
         EXPECT_EQ(read(), "b,a,e b,a,e=2,1,7 b,a,e 1");
       },
       "b,a b,a=2,1 b,a 1", false},
      {"a column added, rolled back to its savepoint, then another added",
       [&] {
         // Columns x and y each make a table of three columns, so neither the count nor a schema
         // number reached twice would show the difference; only the names do. ROLLBACK TO leaves
         // the savepoint open, so RELEASE must still close it.
         db.exec("SAVEPOINT s");
         db.exec("ALTER TABLE t ADD COLUMN x DEFAULT 8");
         EXPECT_EQ(read(), "b,a,x b,a,x=2,1,8 b,a,x 1");
         db.exec("ROLLBACK TO s");
         db.exec("ALTER TABLE t ADD COLUMN y DEFAULT 9");
         db.exec("RELEASE s");
       },
       "b,a,y b,a,y=2,1,9 b,a,y 1", false},
      {"the table dropped", [&] { other.exec("DROP TABLE t"); }, "erreur", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(read(), step.read);
    if (step.read != QLatin1String("erreur")) EXPECT_EQ(compiledAgain, step.compiledAgain);
  }
}

// Savepoints run as texts are compiled once and kept, however they end; a text of several
// statements runs each of them, compiled at each run. SQLite asks its authorizer about a
// savepoint's statement each time it compiles one.
TEST_F(SqliteDbTest, ExecKeepsTheStatementOfATextOfOne) {
  SqliteDb db(path());
  db.exec("CREATE TABLE t (a INTEGER)");
  QHash<QString, int> compiled;  // by what the statement does to its savepoint
  // The authorizer is called when a statement is compiled, not when it runs, so this counts
  // compilations. The lambda captures nothing, as a C function pointer requires, and receives the
  // counter through the void pointer.
  sqlite3_set_authorizer(
      db.handle(),
      [](void* counts, int action, const char* operation, const char*, const char*, const char*) {
        if (action == SQLITE_SAVEPOINT) ++(*static_cast<QHash<QString, int>*>(counts))[QString::fromUtf8(operation)];
        return SQLITE_OK;
      },
      &compiled);
  struct Round {
    const char* end;  // of the savepoint
    const char* rows;
  };
  // Round i inserts the value i. Rounds 0, 2 and 3 release and keep it; rounds 1 and 4 roll back
  // first and lose it.
  const Round rounds[]{{"RELEASE s", "0"},
                       {"ROLLBACK TO s; RELEASE s", "0"},
                       {"RELEASE s;  ", "0 2"},
                       {"RELEASE s", "0 2 3"},
                       {"ROLLBACK TO s; RELEASE s", "0 2 3"}};
  for (size_t i = 0; i < std::size(rounds); ++i) {
    SCOPED_TRACE(rounds[i].end);
    db.exec("SAVEPOINT s");
    db.execute("INSERT INTO t VALUES (?)", {qlonglong(i)});
    db.exec(rounds[i].end);
    // A savepoint opened outside a transaction starts one, and releasing it commits; a savepoint
    // left open would show here.
    EXPECT_FALSE(db.inTransaction());
    QStringList rows;
    for (const SqlRow& row : db.select("SELECT a FROM t ORDER BY a")) rows << row.values[0].toString();
    EXPECT_EQ(rows.join(' '), rounds[i].rows);
  }
  EXPECT_EQ(compiled.value("BEGIN"), 1);
  EXPECT_EQ(compiled.value("RELEASE"), 2 + 2);  // the two texts of one once each, the other at each run
  EXPECT_EQ(compiled.value("ROLLBACK"), 2);
  // compiled is declared after db and dies first, so the connection must drop its pointer to it
  // before the test ends.
  sqlite3_set_authorizer(db.handle(), nullptr, nullptr);
}

// A statement's text holds one statement, which spaces, semicolons and comments may
// follow; a second statement, which would never run, is refused with the text named,
// before anything runs, and again at the next try.
TEST_F(SqliteDbTest, ATextOfSeveralStatementsIsRefusedWhole) {
  SqliteDb db(path());
  db.exec("CREATE TABLE t (a INTEGER)");
  struct Text {
    const char* sql;
    bool accepted;
  };
  // Semicolons inside quotes or comments do not end a statement, so searching for the character is
  // not enough. In the last text the tail is not even valid SQL, yet it is refused with the same
  // code as a real second statement.
  const Text texts[]{
      {"INSERT INTO t VALUES (1)", true},
      {"INSERT INTO t VALUES (1);", true},
      {"INSERT INTO t VALUES (1) ;  \n\t", true},
      {"INSERT INTO t VALUES (1); -- la fin", true},
      {"INSERT INTO t VALUES (1) /* note */ ; /* autre */ ;\n-- fin\n", true},
      {"INSERT INTO t SELECT length(';') WHERE ';' <> ''", true},
      {"INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", false},
      {"INSERT INTO t VALUES (1);INSERT INTO t VALUES (2);", false},
      {"INSERT INTO t VALUES (1); -- puis\nDELETE FROM t", false},
      {"INSERT INTO t VALUES (';'); SELECT 1", false},
      {"INSERT INTO t VALUES (1); n'importe quoi", false},
  };
  using Run = std::function<void(const QString&)>;
  const std::pair<const char*, Run> runs[]{
      {"SqliteStatement", [&](const QString& sql) { SqliteStatement(db, sql).run(); }},
      {"execute", [&](const QString& sql) { db.execute(sql); }},
      {"select", [&](const QString& sql) { db.select(sql); }},
      {"scalar", [&](const QString& sql) { db.scalar(sql); }},
  };
  for (const Text& text : texts) {
    for (const auto& [how, run] : runs) {
      SCOPED_TRACE(std::string(how) + ": " + text.sql);
      db.execute("DELETE FROM t");
      // The second try shows that a refused text is not accepted once it has been seen. An
      // accepted text leaves 2 rows, and a refused one 0, which proves its first statement did not
      // run either.
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (text.accepted) {
          EXPECT_NO_THROW(run(QString::fromUtf8(text.sql)));
          continue;
        }
        try {
          run(QString::fromUtf8(text.sql));
          ADD_FAILURE() << "ran";
        } catch (const SqliteError& e) {
          EXPECT_EQ(e.primaryCode(), SQLITE_MISUSE);
          EXPECT_NE(std::string(e.what()).find(text.sql), std::string::npos) << e.what();
        }
      }
      EXPECT_EQ(db.scalar("SELECT count(*) FROM t").toInt(), text.accepted ? 2 : 0);
    }
  }
}

TEST(SqliteQuoteTest, QuotesIdentifiers) {
  EXPECT_EQ(SqliteDb::quoteIdentifier("clients"), QString("\"clients\""));
  // A quote inside the name is doubled, so a"b becomes "a""b" and cannot close the identifier
  // early.
  EXPECT_EQ(SqliteDb::quoteIdentifier("a\"b"), QString("\"a\"\"b\""));
}

// JSON numbers written through jsonToSql read back as the same numbers: one past the
// signed 64 bits is no longer wrapped into a negative one.
TEST_F(SqliteDbTest, JsonNumbersReadBackAsTheSameNumbers) {
  SqliteDb db(path());
  db.exec("CREATE TABLE t (n INTEGER)");
  const Json cases[] = {Json(-5), Json(std::numeric_limits<int64_t>::max()), Json(uint64_t(42)),
                        Json(std::numeric_limits<uint64_t>::max()), Json(true)};
  for (const Json& value : cases) db.execute("INSERT INTO t (n) VALUES (?)", {jsonToSql(value)});
  // Rowid order is insertion order here, so rows[i] matches cases[i].
  const auto rows = db.select("SELECT n FROM t ORDER BY rowid");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].value("n").toLongLong(), -5);
  EXPECT_EQ(rows[1].value("n").toLongLong(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(rows[2].value("n").toLongLong(), 42);
  // This value does not fit a signed 64-bit integer and comes back as a double. The nearest double
  // is 2^64, and the literal rounds to it too, so the comparison holds.
  EXPECT_DOUBLE_EQ(rows[3].value("n").toDouble(), 18446744073709551615.0);
  EXPECT_EQ(rows[4].value("n").toLongLong(), 1);
}

}  // namespace
