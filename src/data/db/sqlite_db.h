#pragma once

#include <QByteArrayView>
#include <QCache>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// An SQLite failure: keeps SQLite's extended result code and message. what() is for the
// user: a French sentence that says what failed and what to do; text() is the technical
// message, for the log and for telling failures apart.
class SqliteError : public std::runtime_error {
 public:
  // A failure described by our own (French) message.
  SqliteError(int extendedCode, const std::string& message);
  // A failure SQLite reported, with its own (English) message.
  static SqliteError fromSqlite(int extendedCode, const std::string& technical);
  int extendedCode() const { return code_; }
  int primaryCode() const { return code_ & 0xff; }
  QString text() const { return QString::fromStdString(technical_); }
  // The user's sentence for an SQLite result code.
  static QString userMessage(int extendedCode, const QString& technical);

 private:
  SqliteError(int extendedCode, const std::string& userText, std::string technical);
  int code_;
  std::string technical_;
};

class SqliteDb;

// What became of one row over the writes reported at once: a row inserted then
// updated was inserted, a row updated then deleted was deleted, a row deleted and
// inserted again (INSERT OR REPLACE) was updated, a row inserted then deleted is
// not named.
enum class RowEvent { Inserted, Updated, Deleted };

// What the committed writes reported at once touched.
struct TableChanges {
  QSet<QString> tables;  // as SQLite names them
  // For each table whose key column is tracked (SqliteDb::trackKey): the keys the
  // written rows had before or after the write. A table is absent when they are
  // not all known (too many rows written, a change of the table's layout).
  QHash<QString, QSet<QString>> keys;
  // The same rows with what became of each, by key (tracked tables) and by rowid
  // (every rowid table). An update that changes a row's key or rowid deletes the
  // old one and inserts the new one. A table is absent when they are not all known.
  QHash<QString, QHash<QString, RowEvent>> rows;
  QHash<QString, QHash<qint64, RowEvent>> rowids;

  // The keys written in `table`, or nothing when they are not all known.
  const QSet<QString>* keysOf(const QString& table) const;
  // What became of each row of `table` by key, or nothing when not all known.
  const QHash<QString, RowEvent>* rowsOf(const QString& table) const;
  const QHash<qint64, RowEvent>* rowidsOf(const QString& table) const;
  // Whether `table` was written at all.
  bool touches(const QString& table) const { return tables.contains(table); }
  // Whether the row of `table` with that key may have been written: true when the
  // table's keys are not all known.
  bool mayTouch(const QString& table, const QString& key) const;
  // Adds later writes: what became of each row after both.
  void merge(const TableChanges& later);
};

// A prepared statement. Parameters are bound by position (1-based) or by name
// (":name", "@name", "$name" or "?NNN" as written in the SQL). Its connection keeps it
// when it goes, reset and unbound, for the next statement of the same text. Its text
// holds one statement: a second one (which would never run) is refused with an error
// naming the text. Its columns are those of the schema of now, also before its first
// step; through handle(), only once stepped.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, const QString& sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement(SqliteStatement&& other) noexcept;

  SqliteStatement& bind(int index, const QVariant& value);
  SqliteStatement& bind(const QString& name, const QVariant& value);
  SqliteStatement& bindNull(int index);
  SqliteStatement& bindText(int index, const QString& value);
  SqliteStatement& bindInt(int index, int64_t value);
  SqliteStatement& bindDouble(int index, double value);
  SqliteStatement& bindBlob(int index, const QByteArray& value);
  SqliteStatement& bindAll(const QVariantList& values);
  int parameterCount() const;

  // Steps once; true while a row is available.
  bool step();
  // Runs to completion (for statements without result rows).
  void run();
  void reset();

  int columnCount() const;
  QString columnName(int i) const;
  int columnIndex(const QString& name) const;  // -1 when absent
  bool isNull(int i) const;
  int columnType(int i) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  int64_t getInt(int i) const;
  double getDouble(int i) const;
  QString getText(int i) const;
  // The stored UTF-8 bytes of a text, without a copy; valid until the next step.
  QByteArrayView textBytes(int i) const;
  QByteArray getBlob(int i) const;
  // Typed by the stored value: qlonglong, double, QString, QByteArray or a null QVariant.
  QVariant value(int i) const;
  QVariant value(const QString& name) const;
  std::optional<QString> optText(int i) const;
  std::optional<int64_t> optInt(int i) const;
  std::optional<double> optDouble(int i) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  void check(int rc) const;
  // The column names of now when SQLite may still hold those of an older schema, else nothing.
  const std::vector<QString>* namesOfNow() const;
  SqliteDb* db_;
  QString sql_;
  quint64 opening_ = 0;  // the connection's opening it was compiled in
  sqlite3_stmt* stmt_ = nullptr;
  // Kept from an earlier statement, its columns named by "*", and not stepped since.
  bool namesMayBeOld_ = false;
  mutable std::optional<std::vector<QString>> namesOfNow_;
};

// One row of a query, keyed by column name in column order.
struct SqlRow {
  std::vector<QString> names;
  std::vector<QVariant> values;
  QVariant value(const QString& name) const;
  bool contains(const QString& name) const;
  QVariantMap toMap() const;
};

// An open SQLite connection. Collects the rows each committed write inserted,
// updated or deleted, and reports them once per event-loop turn through changed().
class SqliteDb : public QObject {
  Q_OBJECT
 public:
  enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };
  // Shared: several threads may call at once, and every call takes the connection's
  // lock. OneThreadAtATime: a single thread uses it (it may be handed to another, the
  // way a QObject moves), and no call pays for a lock.
  enum class Threads { Shared, OneThreadAtATime };
  explicit SqliteDb(const QString& path, OpenMode mode = OpenMode::ReadWriteCreate,
                    QObject* parent = nullptr, Threads threads = Threads::Shared);
  ~SqliteDb() override;

  const QString& path() const { return path_; }
  sqlite3* handle() const { return db_; }
  void close();
  bool isOpen() const { return db_ != nullptr; }
  // After close(): opens the file at the same path, in the same mode, into this same
  // object, so that its signal connections and tracked keys go on (a restore puts
  // another file there). Functions made by createFunction are not made again. Every
  // table is then reported changed, its rows unknown.
  void reopen();
  // Another connection wrote to this file (a worker's import): every table is reported
  // changed at the next turn, its rows unknown, so that what follows them reads them again.
  void noteWrittenElsewhere();
  // Another connection committed these writes (as its changed() told them): reported at
  // the next turn with this connection's own, the rows named as they were there.
  void noteWrittenElsewhere(const TableChanges& changes);

  // Runs one or several statements without parameters. The statement of a text of one
  // (a savepoint, its release) is kept for the next run, as a SqliteStatement's is.
  void exec(const QString& sql);
  // Runs one statement with bound parameters; returns the changed-row count. These and
  // select()/selectOne()/scalar() refuse a text of several statements, as SqliteStatement.
  int execute(const QString& sql, const QVariantList& params = {});
  std::vector<SqlRow> select(const QString& sql, const QVariantList& params = {});
  std::optional<SqlRow> selectOne(const QString& sql, const QVariantList& params = {});
  QVariant scalar(const QString& sql, const QVariantList& params = {});

  int changes() const;
  int64_t lastInsertRowId() const;
  int userVersion();
  void setUserVersion(int version);
  // "WAL", "DELETE": how the file journals its commits. Set even while a restore holds
  // the data, as on closing: it changes no row and no table.
  void setJournalMode(const QString& mode);
  void vacuumInto(const QString& targetPath);
  bool inTransaction() const;
  bool tableExists(const QString& table);
  // Kept per table until the schema changes (a CREATE, ALTER or DROP, on any connection).
  QStringList columnNames(const QString& table);

  // A scalar SQL function; arguments arrive as QVariants typed like value().
  void createFunction(const QString& name, int argCount,
                      std::function<QVariant(const QVariantList&)> fn, bool deterministic = true);

  // Emits any tables already committed but not yet reported, now.
  void flushChanges();
  // Drops what was committed and not yet reported, unreported.
  void forgetChanges() { committed_ = {}; }
  // Rows this connection's statements wrote since it opened.
  int64_t totalChanges() const;
  // Statements compiled for a SqliteStatement since the connection was made; a statement
  // kept from an earlier one of the same text is not compiled again.
  int64_t compiledStatements() const { return compiled_.load(); }

  // From now on the changes name, for `table`, the values of `column` (its key)
  // in the rows each write touched, so that a live list of the table can read
  // again only those rows.
  void trackKey(const QString& table, const QString& column);

  // "Double quotes" an identifier for SQL text (a quote inside is doubled).
  static QString quoteIdentifier(const QString& name);

 Q_SIGNALS:
  void tablesChanged(const QSet<QString>& tables);
  // The same report with the keys of the rows written; emitted first.
  void changed(const TableChanges& changes);
  // Emitted at once, inside the write, for every row about to be inserted,
  // updated (its rowid before and after) or deleted, a row that an INSERT OR
  // REPLACE removes and every row of a DELETE without WHERE included (rowid
  // tables). Slots must not use the connection.
  void rowWritten(const QString& table, qint64 rowid);

 private:
  friend class SqliteStatement;
  static void onPreUpdate(void* self, sqlite3* db, int op, const char* dbName, const char* table,
                          long long rowidBefore, long long rowidAfter);
  void open();
  static int onCommit(void* self);
  static void onRollback(void* self);
  void scheduleEmit();

  QString path_;
  OpenMode mode_;
  Threads threads_;
  sqlite3* db_ = nullptr;
  struct TrackedKey {
    QByteArray table;
    int column = -1;
    int columnCount = 0;
    QString columnName;
  };
  void noteKey(const QString& table, const TrackedKey& key, int op);
  std::vector<TrackedKey> trackedKeys_;
  TableChanges pending_;    // touched in the open transaction
  TableChanges committed_;  // committed, not yet reported
  bool emitScheduled_ = false;
  bool settingJournalMode_ = false;
  struct FunctionBox;
  std::vector<std::unique_ptr<FunctionBox>> functions_;
  sqlite3_stmt* takeStatement(const QString& sql, quint64& opening, bool& kept);
  void giveBack(const QString& sql, sqlite3_stmt* statement, quint64 opening);
  void forgetStatements();
  struct KeptStatement;
  void finaliseDropped(std::unique_lock<std::mutex>& lock);
  std::mutex statementsMutex_;
  QCache<QString, KeptStatement> statements_{100};  // by text, the last used
  std::vector<sqlite3_stmt*> dropped_;              // to finalise once the cache is unlocked
  quint64 opening_ = 0;
  std::atomic<int64_t> compiled_ = 0;
  void forgetColumns();
  std::mutex columnsMutex_;
  int columnsVersion_ = -1;  // the schema version the kept columns were read at
  QHash<QString, QStringList> columns_;
};

// Begins a transaction; rolls back on destruction unless commit() was called.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDb& db, bool immediate = true);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void commit();
  void rollback();

 private:
  SqliteDb& db_;
  bool done_ = false;
};
