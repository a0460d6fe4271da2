/*
 * Wraps one SQLite connection: it runs SQL, keeps compiled statements for reuse and tells
 * listeners which tables and rows were written. A statement takes its compiled form from the
 * connection's cache when built and gives it back when destroyed, so an SqliteStatement must not
 * outlive its SqliteDb object, though it may outlive close(). Row writes reach the pre-update
 * hook, which gathers them in pending_; the commit hook merges these into committed_ and queues
 * one emission, while a rollback discards them. Errors reported by SQLite become SqliteError,
 * carrying a French sentence for the user.
 */
#include "data/db/sqlite_db.h"

#include <QDebug>
#include <QMetaObject>
#include <QScopedValueRollback>
#include <QTimer>

#include <cctype>
#include <utility>

// The pre-update hook names every row a write touches, also those that an INSERT
// OR REPLACE removes, and keeps SQLite from emptying a table without naming them.
// Its declarations need SQLITE_ENABLE_PREUPDATE_HOOK, which the build defines for
// every file, so that no file compiled with this one sees sqlite3.h without them.
#include <sqlite3.h>

#include "shared/data_hold.h"

namespace {

// Without a connection only the result code is left to describe; with one, SQLite's text is more
// precise but belongs to the latest failing call, so it has to be read before any other call on
// that connection.
std::string errorMessage(sqlite3* db, int rc) {
  if (db) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

// Call it right after the failing call: the code and the message are both read from the
// connection's latest error, not from rc, unless there is no connection.
[[noreturn]] void throwError(sqlite3* db, int rc, const QString& context = {}) {
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  std::string msg = errorMessage(db, rc);
  if (!context.isEmpty()) msg += " (" + context.toStdString() + ")";
  throw SqliteError::fromSqlite(code, msg);
}

// Text and blobs are copied out, because the memory SQLite lends for a function's argument lasts
// only as long as that call.
QVariant valueOf(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return QVariant::fromValue<qlonglong>(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                               sqlite3_value_bytes(v));
    case SQLITE_BLOB:
      return QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default: return QVariant();
  }
}

}  // namespace

SqliteError::SqliteError(int extendedCode, const std::string& message)
    : std::runtime_error(message), code_(extendedCode), technical_(message) {}

// what() gives the sentence meant for the user, while technical_ keeps SQLite's own message.
SqliteError::SqliteError(int extendedCode, const std::string& userText, std::string technical)
    : std::runtime_error(userText), code_(extendedCode), technical_(std::move(technical)) {}

SqliteError SqliteError::fromSqlite(int extendedCode, const std::string& technical) {
  // The user reads a French sentence; SQLite's own words go to the log.
  qWarning().noquote() << "SQLite" << extendedCode << QString::fromStdString(technical);
  return SqliteError(extendedCode, userMessage(extendedCode, QString::fromStdString(technical)).toStdString(),
                     technical);
}

QString SqliteError::userMessage(int extendedCode, const QString& technical) {
  // The low byte of an extended code is its primary code. SQLITE_CONSTRAINT_TRIGGER is 1811, that
  // is 7 * 256 + 19, and 1811 & 0xff gives 19, SQLITE_CONSTRAINT; the full code is looked at again
  // inside that case.
  switch (extendedCode & 0xff) {
    case SQLITE_FULL: return QStringLiteral("Espace disque insuffisant : libérez de la place puis réessayez.");
    case SQLITE_IOERR:
      return QStringLiteral("Lecture ou écriture sur le disque impossible : vérifiez la place libre et le disque, "
                            "puis réessayez.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return QStringLiteral("Écriture refusée sur le fichier de données : vérifiez les droits du dossier Documents.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("Données occupées par une autre opération : réessayez dans un instant.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return QStringLiteral("Fichier de données endommagé : restaurez une sauvegarde.");
    case SQLITE_CANTOPEN:
      return QStringLiteral("Fichier de données introuvable ou inaccessible : vérifiez le dossier Documents.");
    case SQLITE_NOMEM: return QStringLiteral("Mémoire insuffisante : fermez d'autres programmes puis réessayez.");
    case SQLITE_TOOBIG: return QStringLiteral("Donnée trop volumineuse pour être enregistrée.");
    case SQLITE_INTERRUPT: return QStringLiteral("Opération interrompue.");
    case SQLITE_SCHEMA: return QStringLiteral("Les données ont changé pendant l'opération : réessayez.");
    case SQLITE_CONSTRAINT:
      // A trigger of ours refuses with its own French sentence.
      if (extendedCode == SQLITE_CONSTRAINT_TRIGGER && !technical.isEmpty()) return technical;
      // This code comes from onCommit() returning 1 while a hold on the data refuses commits.
      if (extendedCode == SQLITE_CONSTRAINT_COMMITHOOK) return DataHold::refusedText();
      return QStringLiteral("Valeur refusée par les règles des données : vérifiez la saisie puis réessayez.");
    case SQLITE_ERROR:
      return QStringLiteral("Données illisibles : le fichier est incomplet ou d'une autre version. "
                            "Restaurez une sauvegarde ou mettez l'application à jour.");
    default:
      return QStringLiteral("Erreur de la base de données (code %1) : réessayez ; si elle persiste, restaurez une "
                            "sauvegarde.")
          .arg(extendedCode);
  }
}

// ---------------------------------------------------------------- statement

SqliteStatement::SqliteStatement(SqliteDb& db, const QString& sql) : db_(&db), sql_(sql) {
  bool kept = false;
  stmt_ = db.takeStatement(sql, opening_, kept);
  // A statement compiled just now already has the current names, and one that spells its columns
  // out keeps them. The test looks for the character alone, so "count(*)" sets the flag too; that
  // costs at most one extra compilation, when names are asked for before the first step.
  namesMayBeOld_ = kept && sql.contains(QLatin1Char('*'));
}

SqliteStatement::~SqliteStatement() {
  // A statement that was moved from holds nothing and has nothing to give back.
  if (stmt_) db_->giveBack(sql_, stmt_, opening_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_),
      sql_(std::move(other.sql_)),
      opening_(other.opening_),
      stmt_(other.stmt_),
      namesMayBeOld_(other.namesMayBeOld_),
      namesOfNow_(std::move(other.namesOfNow_)) {
  // Without this both objects would give the same compiled statement back, and it could end up
  // finalised twice.
  other.stmt_ = nullptr;
}

void SqliteStatement::check(int rc) const {
  if (rc != SQLITE_OK) throwError(db_->db_, rc);
}

SqliteStatement& SqliteStatement::bind(int index, const QVariant& value) {
  if (!value.isValid() || value.isNull()) return bindNull(index);
  switch (value.typeId()) {
    case QMetaType::Bool: return bindInt(index, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return bindInt(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return bindDouble(index, value.toDouble());
    case QMetaType::QByteArray: return bindBlob(index, value.toByteArray());
    default: return bindText(index, value.toString());
  }
}

SqliteStatement& SqliteStatement::bind(const QString& name, const QVariant& value) {
  const int index = sqlite3_bind_parameter_index(stmt_, name.toUtf8().constData());
  // The name must be written with its prefix, as in ":id", since SQLite matches the whole
  // parameter name. Index 0 is its answer for an unknown one, parameters being numbered from 1.
  if (index == 0) throw SqliteError(SQLITE_RANGE, "paramètre inconnu : " + name.toStdString());
  return bind(index, value);
}

SqliteStatement& SqliteStatement::bindNull(int index) {
  check(sqlite3_bind_null(stmt_, index));
  return *this;
}

SqliteStatement& SqliteStatement::bindText(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  // SQLITE_TRANSIENT has SQLite take its own copy, which is needed because utf8 is gone when this
  // method returns, long before the step that reads the value.
  check(sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
  return *this;
}

SqliteStatement& SqliteStatement::bindInt(int index, int64_t value) {
  check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

SqliteStatement& SqliteStatement::bindDouble(int index, double value) {
  check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, const QByteArray& value) {
  check(sqlite3_bind_blob(stmt_, index, value.constData(), int(value.size()), SQLITE_TRANSIENT));
  return *this;
}

SqliteStatement& SqliteStatement::bindAll(const QVariantList& values) {
  // Parameters count from 1, so values[0] goes to the first "?". One value too many fails with
  // SQLITE_RANGE; one too few leaves the last parameter NULL, as a kept statement had its bindings
  // cleared when it was given back.
  for (int i = 0; i < values.size(); ++i) bind(i + 1, values[i]);
  return *this;
}

int SqliteStatement::parameterCount() const { return sqlite3_bind_parameter_count(stmt_); }

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  // Stepping makes SQLite compile the statement again if the schema changed, so from here on its
  // own column names can be relied on and the names worked out separately are dropped.
  namesMayBeOld_ = false;
  namesOfNow_.reset();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throwError(db_->db_, rc);
}

// Rows are read and thrown away: a statement such as INSERT ... RETURNING gives rows, and stepping
// to the end is what completes it.
void SqliteStatement::run() {
  while (step()) {
  }
}

void SqliteStatement::reset() {
  // The result is ignored on purpose: sqlite3_reset repeats the error of the last step, which
  // step() has already thrown. Reset alone keeps the old bindings, hence the separate clearing,
  // after which a parameter not bound again is NULL.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::columnCount() const {
  // The count has to follow the same source as the names. After a column is added to a table of
  // five, a kept "SELECT *" still counts 5 until it is stepped, while the freshly compiled text
  // counts 6.
  if (const std::vector<QString>* names = namesOfNow()) return int(names->size());
  return sqlite3_column_count(stmt_);
}

QString SqliteStatement::columnName(int i) const {
  if (const std::vector<QString>* names = namesOfNow()) return i >= 0 && size_t(i) < names->size() ? (*names)[i] : QString();
  return QString::fromUtf8(sqlite3_column_name(stmt_, i));
}

// SQLite compiles a statement again for a schema changed since it was compiled only at its
// next step: until then, one naming its columns by "*" names the old ones. The text compiled
// anew names those of now, once a read of the schema's table has had SQLite read the schema
// again if another connection changed it; rarely needed, as rows are read once stepped.
const std::vector<QString>* SqliteStatement::namesOfNow() const {
  // Null means that the statement's own names are right.
  if (!namesMayBeOld_) return nullptr;
  // The names are worked out once and serve until the next step, since columnIndex() asks for them
  // again at each column.
  if (!namesOfNow_) {
    db_->scalar(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 0"));
    ++db_->compiled_;
    const QByteArray utf8 = sql_.toUtf8();
    sqlite3_stmt* fresh = nullptr;
    const int rc = sqlite3_prepare_v3(db_->db_, utf8.constData(), int(utf8.size()), 0, &fresh, nullptr);
    if (rc != SQLITE_OK) throwError(db_->db_, rc);
    std::vector<QString> names;
    for (int i = 0; i < sqlite3_column_count(fresh); ++i) names.push_back(QString::fromUtf8(sqlite3_column_name(fresh, i)));
    sqlite3_finalize(fresh);
    namesOfNow_ = std::move(names);
  }
  return &*namesOfNow_;
}

// The match is case-sensitive, and the first of several columns with the same name wins.
int SqliteStatement::columnIndex(const QString& name) const {
  const int n = columnCount();
  for (int i = 0; i < n; ++i)
    if (columnName(i) == name) return i;
  return -1;
}

bool SqliteStatement::isNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
int SqliteStatement::columnType(int i) const { return sqlite3_column_type(stmt_, i); }
int64_t SqliteStatement::getInt(int i) const { return sqlite3_column_int64(stmt_, i); }
double SqliteStatement::getDouble(int i) const { return sqlite3_column_double(stmt_, i); }

QString SqliteStatement::getText(int i) const {
  // The text is fetched before its length: this call may convert the value to UTF-8, and
  // sqlite3_column_bytes then gives the size of the converted form. SQL NULL gives a null pointer
  // and so a null QString.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, i)) : QString();
}

// The view points into SQLite's own memory, without a copy. It is valid only until the statement
// is next stepped, reset or given back, or until the same column is read as another type.
QByteArrayView SqliteStatement::textBytes(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return p ? QByteArrayView(p, sqlite3_column_bytes(stmt_, i)) : QByteArrayView();
}

QByteArray SqliteStatement::getBlob(int i) const {
  const void* p = sqlite3_column_blob(stmt_, i);
  // SQLite returns a null pointer for an empty blob as well as for NULL, so both give an empty
  // array; isNull() tells them apart.
  return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, i)) : QByteArray();
}

QVariant SqliteStatement::value(int i) const {
  // The stored type is read before any getter, because SQLite no longer defines it once a getter
  // has converted the value.
  switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER: return QVariant::fromValue<qlonglong>(getInt(i));
    case SQLITE_FLOAT: return QVariant(getDouble(i));
    case SQLITE_TEXT: return getText(i);
    case SQLITE_BLOB: return getBlob(i);
    default: return QVariant();
  }
}

QVariant SqliteStatement::value(const QString& name) const {
  const int i = columnIndex(name);
  // An absent column and a NULL one give the same invalid variant.
  return i < 0 ? QVariant() : value(i);
}

// The opt getters keep NULL distinct from a real empty text or zero, which getText(), getInt() and
// getDouble() do not do clearly: getInt() on NULL gives 0.
std::optional<QString> SqliteStatement::optText(int i) const {
  if (isNull(i)) return std::nullopt;
  return getText(i);
}

std::optional<int64_t> SqliteStatement::optInt(int i) const {
  if (isNull(i)) return std::nullopt;
  return getInt(i);
}

std::optional<double> SqliteStatement::optDouble(int i) const {
  if (isNull(i)) return std::nullopt;
  return getDouble(i);
}

// ---------------------------------------------------------------- row

QVariant SqlRow::value(const QString& name) const {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return values[i];
  return QVariant();
}

// Tells a column that is absent from one that holds NULL, which value() cannot.
bool SqlRow::contains(const QString& name) const {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

QVariantMap SqlRow::toMap() const {
  QVariantMap m;
  // With repeated column names the map keeps the last value, whereas value() returns the first.
  for (size_t i = 0; i < names.size(); ++i) m.insert(names[i], values[i]);
  return m;
}

// ---------------------------------------------------------------- connection

struct SqliteDb::FunctionBox {
  std::function<QVariant(const QVariantList&)> fn;
};

// Resetting and finalising take the connection's own lock: they run outside the cache's
// lock (a statement the cache drops is put aside and finalised after it), so that a thread
// holding the connection (a function of ours running inside a step) may wait for the cache.
struct SqliteDb::KeptStatement {
  sqlite3_stmt* statement;
  std::vector<sqlite3_stmt*>* dropped;
  ~KeptStatement() {
    if (statement) dropped->push_back(statement);
  }
};

// The caller passes the lock held and gets it back released. Swapping the list out first gives
// each dropped statement to one thread alone, which then finalises it without the cache's lock.
void SqliteDb::finaliseDropped(std::unique_lock<std::mutex>& lock) {
  std::vector<sqlite3_stmt*> dropped = std::exchange(dropped_, {});
  lock.unlock();
  for (sqlite3_stmt* statement : dropped) sqlite3_finalize(statement);
}

namespace {

// Whether a statement does the same each time it runs, whatever ran since it was compiled.
// Reads, writes and transactions look their data up as they run; a PRAGMA may read or set
// its value while compiled, and a schema change is rarely run twice.
bool keptForReuse(const QString& sql) {
  static const QStringList runningAlike{"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE", "WITH",
                                        "VALUES", "BEGIN",  "COMMIT", "END",    "ROLLBACK", "SAVEPOINT",
                                        "RELEASE"};
  static const QStringList headerReads{"PRAGMA schema_version", "PRAGMA data_version", "PRAGMA user_version"};
  const QStringView text = QStringView(sql).trimmed();
  qsizetype end = 0;
  while (end < text.size() && text[end].isLetter()) ++end;
  // For " select * from biens" this is "select". A text that opens with a comment or a parenthesis
  // gives an empty word, matches nothing below and is compiled at each use.
  const QStringView first = text.first(end);
  for (const QString& word : runningAlike)
    if (first.compare(word, Qt::CaseInsensitive) == 0) return true;
  for (const QString& read : headerReads)
    if (text.compare(read, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Whether the text SQLite left after a statement holds another statement, which a step
// would never run. Spaces, semicolons and comments may follow.
bool anotherStatement(sqlite3* db, const char* from, const char* end) {
  // After "SELECT 1; -- fin" the rest is a comment, which compiles to no statement, and the answer
  // is false; after "SELECT 1; DELETE FROM biens" the rest compiles to a statement and the answer
  // is true.
  while (from < end) {
    while (from < end && (*from == ';' || std::isspace(static_cast<unsigned char>(*from)))) ++from;
    if (from == end) return false;
    sqlite3_stmt* next = nullptr;
    const char* rest = nullptr;
    // A comment compiles to nothing; anything else that compiles, or does not, is a statement.
    if (sqlite3_prepare_v3(db, from, int(end - from), 0, &next, &rest) != SQLITE_OK || next) {
      sqlite3_finalize(next);
      return true;
    }
    // Without progress through the text the loop would not end.
    if (!rest || rest <= from) return false;
    from = rest;
  }
  return false;
}

}  // namespace

sqlite3_stmt* SqliteDb::takeStatement(const QString& sql, quint64& opening, bool& kept) {
  {
    const std::lock_guard lock(statementsMutex_);
    if (!db_) throw SqliteError(SQLITE_MISUSE, "base de données fermée");
    // The opening number travels with the statement, so that giveBack() can tell whether the
    // connection was closed in the meantime.
    opening = opening_;
    // Taking removes the entry from the cache, so two users of the same text at the same time do
    // not share one compiled statement: the second finds nothing and compiles its own.
    if (KeptStatement* earlier = statements_.take(sql)) {
      // Emptied before the delete, or the entry's destructor would put the statement now being
      // lent on the list to finalise.
      sqlite3_stmt* statement = std::exchange(earlier->statement, nullptr);
      delete earlier;
      kept = true;
      return statement;
    }
  }
  kept = false;
  const QByteArray utf8 = sql.toUtf8();
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  // Compiling happens outside the cache's lock. The persistent flag tells SQLite that the
  // statement will live long, so that it spares the small memory pool meant for short-lived ones.
  const int rc = sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()),
                                    keptForReuse(sql) ? SQLITE_PREPARE_PERSISTENT : 0, &statement, &tail);
  if (rc != SQLITE_OK) throwError(db_, rc);
  // A text that is blank or holds only a comment compiles without error to no statement at all.
  if (!statement) throw SqliteError(SQLITE_MISUSE, "instruction SQL vide");
  // Only the first would run: the rest would be dropped without a word.
  if (tail && anotherStatement(db_, tail, utf8.constData() + utf8.size())) {
    sqlite3_finalize(statement);
    throw SqliteError(SQLITE_MISUSE, "plusieurs instructions SQL dans un même texte, une seule attendue : " +
                                         sql.toStdString());
  }
  ++compiled_;
  return statement;
}

void SqliteDb::giveBack(const QString& sql, sqlite3_stmt* statement, quint64 opening) {
  const bool reusable = keptForReuse(sql);
  if (reusable) {
    // Reset ends its reading, so that it holds no lock while kept.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
  std::unique_lock lock(statementsMutex_);
  // A statement goes back to the cache only if the connection is still in the opening that
  // compiled it and no other user has returned the same text first. Otherwise it is finalised,
  // which also lets a connection already closed finish closing.
  if (reusable && db_ && opening == opening_ && !statements_.contains(sql)) {
    // May drop the statement used longest ago.
    statements_.insert(sql, new KeptStatement{statement, &dropped_});
  } else {
    dropped_.push_back(statement);
  }
  finaliseDropped(lock);
}

void SqliteDb::forgetStatements() {
  std::unique_lock lock(statementsMutex_);
  statements_.clear();
  // Statements lent out at this moment are not in the cache. The new number makes giveBack()
  // finalise them rather than keep them for a later opening.
  ++opening_;
  finaliseDropped(lock);
}

SqliteDb::SqliteDb(const QString& path, OpenMode mode, QObject* parent, Threads threads)
    : QObject(parent), path_(path), mode_(mode), threads_(threads) {
  open();
}

void SqliteDb::open() {
  // A shared connection has SQLite serialise its calls with its own mutex; the other kind has no
  // such lock and may be used by one thread at a time only.
  int flags = threads_ == Threads::Shared ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
  switch (mode_) {
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  const int rc = sqlite3_open_v2(path_.toUtf8().constData(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. Its code and message are read first, then it is
    // closed, as closing takes them away.
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    const std::string msg = errorMessage(db_, rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError::fromSqlite(code, msg + " (" + path_.toStdString() + ")");
  }
  // Without extended codes, userMessage() could not tell a trigger's refusal or the commit hook's
  // from any other broken constraint.
  sqlite3_extended_result_codes(db_, 1);
  // A lock held by another connection is waited for up to 5000 ms before SQLITE_BUSY is reported.
  sqlite3_busy_timeout(db_, 5000);
  // Live lists scan whole tables again after each write: keep up to 64 MiB of
  // pages in memory rather than reading them from the file each time.
  sqlite3_exec(db_, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
  // The hooks are given this object's raw address, which is why close() takes them off before
  // anything else.
  sqlite3_preupdate_hook(db_, &SqliteDb::onPreUpdate, this);
  sqlite3_commit_hook(db_, &SqliteDb::onCommit, this);
  sqlite3_rollback_hook(db_, &SqliteDb::onRollback, this);
}

void SqliteDb::reopen() {
  if (db_) return;
  open();
  pending_ = {};
  // The file now in place may lay its tables out otherwise.
  const std::vector<TrackedKey> tracked = std::move(trackedKeys_);
  trackedKeys_.clear();
  // Registering each key again finds its column's position in the new file. A table that lacks the
  // column there is no longer tracked, and its writes are then reported without keys.
  for (const TrackedKey& key : tracked) trackKey(QString::fromUtf8(key.table), key.columnName);
  // The file now in place may hold other rows in any table.
  noteWrittenElsewhere();
}

void SqliteDb::noteWrittenElsewhere() {
  // Only table names are filled in. With no keys or rows listed, mayTouch() answers true for any
  // key of these tables, so listeners have to treat all their rows as changed.
  TableChanges all;
  {
    SqliteStatement tables(*this, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    while (tables.step()) all.tables.insert(tables.getText(0));
  }
  if (all.tables.isEmpty()) return;
  committed_.merge(all);
  scheduleEmit();
}

void SqliteDb::noteWrittenElsewhere(const TableChanges& changes) {
  if (changes.tables.isEmpty()) return;
  committed_.merge(changes);
  scheduleEmit();
}

SqliteDb::~SqliteDb() { close(); }

void SqliteDb::close() {
  if (!db_) return;
  // The hooks go first because sqlite3_close_v2 can leave the connection alive for a statement
  // still in use, and a write by that one would otherwise call back into an object that may be
  // gone.
  sqlite3_preupdate_hook(db_, nullptr, nullptr);
  sqlite3_commit_hook(db_, nullptr, nullptr);
  sqlite3_rollback_hook(db_, nullptr, nullptr);
  // Statements still in use are finalised when they go; SQLite closes after the last one.
  forgetStatements();
  sqlite3_close_v2(db_);
  db_ = nullptr;
  // The file opened again may be another one, at the same schema version.
  forgetColumns();
}

namespace {

// Whether a text holds one statement at most: statements are parted by ';'. A ';' inside
// a quoted text is taken as a parting too, which only costs that text its kept statement.
bool oneStatement(QStringView sql) {
  const qsizetype semicolon = sql.indexOf(QLatin1Char(';'));
  if (semicolon < 0) return true;
  // "RELEASE a;" passes, with just blanks or semicolons after the first one. "DELETE FROM a;
  // DELETE FROM b" does not, and exec() hands it to sqlite3_exec, which runs both.
  for (QChar c : sql.sliced(semicolon))
    if (c != QLatin1Char(';') && !c.isSpace()) return false;
  return true;
}

}  // namespace

void SqliteDb::exec(const QString& sql) {
  if (!db_) throw SqliteError(SQLITE_MISUSE, "base de données fermée");
  // Savepoints and the like come back often: their statement is kept.
  if (keptForReuse(sql) && oneStatement(sql)) {
    SqliteStatement(*this, sql).run();
    return;
  }
  char* err = nullptr;
  // Statements run one after the other up to the first failure. Those before it stay done unless
  // the caller opened a transaction around them.
  const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message is copied before sqlite3_free releases it, since SQLite allocated it for the
    // caller to free.
    const std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw SqliteError::fromSqlite(sqlite3_extended_errcode(db_), msg);
  }
}

int SqliteDb::execute(const QString& sql, const QVariantList& params) {
  SqliteStatement st(*this, sql);
  st.bindAll(params);
  st.run();
  // SQLite counts the rows of the latest INSERT, UPDATE or DELETE, so after a statement of another
  // kind, such as BEGIN, this is still the count of an earlier write.
  return changes();
}

std::vector<SqlRow> SqliteDb::select(const QString& sql, const QVariantList& params) {
  SqliteStatement st(*this, sql);
  st.bindAll(params);
  std::vector<SqlRow> rows;
  int n = 0;
  std::vector<QString> names;
  while (st.step()) {
    // Once stepped, a kept statement names the columns of now without being compiled again.
    if (rows.empty()) {
      n = st.columnCount();
      names.reserve(n);
      for (int i = 0; i < n; ++i) names.push_back(st.columnName(i));
    }
    SqlRow row;
    row.names = names;
    row.values.reserve(n);
    for (int i = 0; i < n; ++i) row.values.push_back(st.value(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<SqlRow> SqliteDb::selectOne(const QString& sql, const QVariantList& params) {
  SqliteStatement st(*this, sql);
  st.bindAll(params);
  // The names are read after this step, when they match the current schema. Further rows are not
  // read: the statement is reset or finalised as it goes out of scope.
  if (!st.step()) return std::nullopt;
  SqlRow row;
  for (int i = 0; i < st.columnCount(); ++i) {
    row.names.push_back(st.columnName(i));
    row.values.push_back(st.value(i));
  }
  return row;
}

QVariant SqliteDb::scalar(const QString& sql, const QVariantList& params) {
  SqliteStatement st(*this, sql);
  st.bindAll(params);
  // No row and a NULL in the first column give the same invalid variant.
  return st.step() ? st.value(0) : QVariant();
}

int64_t SqliteDb::totalChanges() const { return db_ ? sqlite3_total_changes64(db_) : 0; }

int SqliteDb::changes() const { return db_ ? sqlite3_changes(db_) : 0; }
int64_t SqliteDb::lastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

int SqliteDb::userVersion() { return scalar("PRAGMA user_version").toInt(); }

void SqliteDb::setUserVersion(int version) {
  exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void SqliteDb::setJournalMode(const QString& mode) {
  // Lets onCommit() accept the commit that a change of journal mode may make while a hold refuses
  // the others. The flag returns to its former value even when exec() throws.
  const QScopedValueRollback setting(settingJournalMode_, true);
  exec(QStringLiteral("PRAGMA journal_mode = ") + mode);
}

// SQLite refuses a target file that already exists with content, and refuses to vacuum inside an
// open transaction.
void SqliteDb::vacuumInto(const QString& targetPath) { execute("VACUUM INTO ?", {targetPath}); }

bool SqliteDb::inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

bool SqliteDb::tableExists(const QString& table) {
  // Views do not count, and the name must match in case, although SQLite itself ignores case when
  // a query names a table.
  return scalar("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table}).isValid();
}

QStringList SqliteDb::columnNames(const QString& table) {
  // Writes check their columns against the table's at each call. Reading the schema's
  // version, which every CREATE, ALTER or DROP raises on any connection, costs a tenth
  // of reading the columns.
  const int version = scalar(QStringLiteral("PRAGMA schema_version")).toInt();
  {
    const std::lock_guard lock(columnsMutex_);
    // Any schema change empties the lists of all tables, not just the one that changed. An unknown
    // table's empty list is kept as well, until the version moves.
    if (version != columnsVersion_) {
      columns_.clear();
      columnsVersion_ = version;
    } else if (const auto kept = columns_.constFind(table); kept != columns_.cend()) {
      return *kept;
    }
  }
  QStringList names;
  SqliteStatement st(*this, "SELECT name FROM pragma_table_info(?)");
  st.bindText(1, table);
  while (st.step()) names << st.getText(0);
  const std::lock_guard lock(columnsMutex_);
  // The lock was released while the columns were read. If another thread has seen a different
  // version since, this list may be out of date and is returned without being kept.
  if (version == columnsVersion_) columns_.insert(table, names);
  return names;
}

void SqliteDb::forgetColumns() {
  const std::lock_guard lock(columnsMutex_);
  columns_.clear();
  // No version is known any more, so the next columnNames() call starts afresh.
  columnsVersion_ = -1;
}

QString SqliteDb::quoteIdentifier(const QString& name) {
  QString q = name;
  // A quote inside the name is doubled, as SQL requires: a"b becomes "a""b".
  q.replace('"', "\"\"");
  return '"' + q + '"';
}

void SqliteDb::createFunction(const QString& name, int argCount,
                              std::function<QVariant(const QVariantList&)> fn,
                              bool deterministic) {
  // SQLite stores only a raw pointer to the function. The box gives it an address that stays the
  // same when functions_ grows and moves its elements.
  auto box = std::make_unique<FunctionBox>(FunctionBox{std::move(fn)});
  // The lambda captures nothing, so it converts to the plain C callback SQLite expects; the box
  // comes back through sqlite3_user_data.
  auto call = [](sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* b = static_cast<FunctionBox*>(sqlite3_user_data(ctx));
    QVariantList args;
    for (int i = 0; i < argc; ++i) args << valueOf(argv[i]);
    // An exception must not travel through SQLite's C code. It becomes an SQL error instead, and
    // the statement that called the function fails with its text.
    try {
      const QVariant r = b->fn(args);
      if (!r.isValid() || r.isNull()) {
        sqlite3_result_null(ctx);
        return;
      }
      switch (r.typeId()) {
        case QMetaType::Bool: sqlite3_result_int(ctx, r.toBool() ? 1 : 0); break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: sqlite3_result_int64(ctx, r.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float: sqlite3_result_double(ctx, r.toDouble()); break;
        case QMetaType::QByteArray: {
          const QByteArray b2 = r.toByteArray();
          sqlite3_result_blob(ctx, b2.constData(), int(b2.size()), SQLITE_TRANSIENT);
          break;
        }
        default: {
          const QByteArray t = r.toString().toUtf8();
          sqlite3_result_text(ctx, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
      }
    } catch (const std::exception& e) {
      sqlite3_result_error(ctx, e.what(), -1);
    }
  };
  int flags = SQLITE_UTF8;
  // This promises SQLite the same result for the same arguments, which allows it to reuse a result
  // and to accept the function in an index.
  if (deterministic) flags |= SQLITE_DETERMINISTIC;
  const int rc = sqlite3_create_function_v2(db_, name.toUtf8().constData(), argCount, flags,
                                            box.get(), call, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throwError(db_, rc);
  // The box is kept once registration has succeeded, and has to live as long as the connection may
  // call the function.
  functions_.push_back(std::move(box));
}

const QSet<QString>* TableChanges::keysOf(const QString& table) const {
  auto it = keys.constFind(table);
  // Null means that the written keys are not known, which is different from an empty set.
  return it == keys.constEnd() ? nullptr : &it.value();
}

const QHash<QString, RowEvent>* TableChanges::rowsOf(const QString& table) const {
  auto it = rows.constFind(table);
  return it == rows.constEnd() ? nullptr : &it.value();
}

const QHash<qint64, RowEvent>* TableChanges::rowidsOf(const QString& table) const {
  auto it = rowids.constFind(table);
  return it == rowids.constEnd() ? nullptr : &it.value();
}

bool TableChanges::mayTouch(const QString& table, const QString& key) const {
  if (!tables.contains(table)) return false;
  const QSet<QString>* written = keysOf(table);
  // Unknown keys count as a match: a needless refresh is preferred to a missed one.
  return !written || written->contains(key);
}

namespace {

// Beyond this many rows written in one table, a live list reads it whole again.
constexpr qsizetype kMaxKeysPerTable = 1000;

// What became of a row after `prev`, then `next`.
template <class Key>
void noteEvent(QHash<Key, RowEvent>& into, const Key& key, RowEvent next) {
  // Events fold in order of arrival into one per row. INSERT OR REPLACE over an existing key notes
  // Deleted then Inserted, and the entry ends as Updated.
  auto it = into.find(key);
  if (it == into.end()) {
    into.insert(key, next);
    return;
  }
  switch (*it) {
    case RowEvent::Inserted:
      // A row both added and removed within the batch leaves no entry, while an update of a new
      // row leaves it Inserted.
      if (next == RowEvent::Deleted) into.erase(it);
      return;
    case RowEvent::Deleted: *it = RowEvent::Updated; return;  // deleted, then there again
    case RowEvent::Updated:
      if (next == RowEvent::Deleted) *it = RowEvent::Deleted;
      return;
  }
}

// Adds the events of `more` to those of `into`, for one table; the table stays in
// `into` only while both know all its rows.
template <class Key>
void mergeEvents(QHash<QString, QHash<Key, RowEvent>>& into, const QHash<QString, QHash<Key, RowEvent>>& more,
                 const QString& table, bool known) {
  auto it = into.find(table);
  // No entry means that the rows were already unknown, and later events cannot make them known
  // again.
  if (it == into.end()) return;
  auto add = more.constFind(table);
  // The sum counts a row present on both sides twice, so it is an upper bound: 600 and 500 rows
  // exceed the limit of 1000 even if they overlap.
  if (!known || add == more.constEnd() || it->size() + add->size() > kMaxKeysPerTable) {
    into.erase(it);
    return;
  }
  for (auto e = add->cbegin(); e != add->cend(); ++e) noteEvent(*it, e.key(), e.value());
}

QString keyText(sqlite3_value* value) {
  // SQLite converts the key to text, so an integer key 12 is reported as "12".
  return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)), sqlite3_value_bytes(value));
}

}  // namespace

// A table stays keyed only while every write to it named its keys.
void TableChanges::merge(const TableChanges& more) {
  TableChanges& into = *this;
  for (const QString& table : more.tables) {
    const QSet<QString>* keys = more.keysOf(table);
    // On a table's first appearance its details are taken as they are, and whatever is absent
    // there stays absent, meaning unknown.
    if (!into.tables.contains(table)) {
      into.tables.insert(table);
      if (keys) into.keys.insert(table, *keys);
      if (const auto* rows = more.rowsOf(table)) into.rows.insert(table, *rows);
      if (const auto* rowids = more.rowidsOf(table)) into.rowids.insert(table, *rowids);
      continue;
    }
    // Rowids are followed independently of keys, so they are merged before the checks below, which
    // can move on to the next table.
    mergeEvents(into.rowids, more.rowids, table, true);
    auto it = into.keys.find(table);
    if (it == into.keys.end()) continue;
    if (!keys || it->size() + keys->size() > kMaxKeysPerTable) {
      into.keys.erase(it);
      // The row events go with the keys, as they name the same rows and would be incomplete alone.
      into.rows.remove(table);
      continue;
    }
    it->unite(*keys);
    mergeEvents(into.rows, more.rows, table, true);
  }
}

void SqliteDb::trackKey(const QString& table, const QString& column) {
  const QStringList columns = columnNames(table);
  const int index = int(columns.indexOf(column));
  // An unknown table or column is passed over without an error, and the table's writes are then
  // reported by rowid only.
  if (index < 0) return;
  const QByteArray name = table.toUtf8();
  for (TrackedKey& key : trackedKeys_)
    if (key.table == name) {
      // A table has one tracked key, so a second call replaces the first. The column count is
      // stored to let onPreUpdate() notice that the table's layout has changed.
      key = {name, index, int(columns.size()), column};
      return;
    }
  trackedKeys_.push_back({name, index, int(columns.size()), column});
}

void SqliteDb::onPreUpdate(void* self, sqlite3* handle, int op, const char*, const char* table,
                           long long rowidBefore, long long rowidAfter) {
  auto* db = static_cast<SqliteDb*>(self);
  TableChanges& pending = db->pending_;
  const QString name = QString::fromUtf8(table);
  const TrackedKey* tracked = nullptr;
  for (const TrackedKey& key : db->trackedKeys_)
    if (key.table == table) tracked = &key;
  // Empty sets are created only at the table's first write in the transaction. If one is erased
  // later, its absence records that the rows are unknown, and it must not be created again.
  if (!pending.tables.contains(name)) {
    pending.tables.insert(name);
    pending.rowids.insert(name, {});
    if (tracked) {
      pending.keys.insert(name, {});
      pending.rows.insert(name, {});
    }
  }
  auto note = [op](auto& events, const auto& before, const auto& after) {
    if (op == SQLITE_INSERT) {
      noteEvent(events, after, RowEvent::Inserted);
    } else if (op == SQLITE_DELETE) {
      noteEvent(events, before, RowEvent::Deleted);
    } else if (before == after) {
      // An update that leaves the key alone is one event. One that changes it from "a" to "b" is
      // noted as "a" deleted and "b" inserted, so that both are refreshed.
      noteEvent(events, before, RowEvent::Updated);
    } else {
      noteEvent(events, before, RowEvent::Deleted);
      noteEvent(events, after, RowEvent::Inserted);
    }
  };
  auto rowids = pending.rowids.find(name);
  if (rowids != pending.rowids.end()) {
    note(*rowids, qint64(rowidBefore), qint64(rowidAfter));
    if (rowids->size() > kMaxKeysPerTable) pending.rowids.erase(rowids);
  }
  auto keys = pending.keys.find(name);
  if (keys != pending.keys.end()) {
    // A different column count means that the table was altered after trackKey(), so the stored
    // position could point at another column.
    bool known = tracked && sqlite3_preupdate_count(handle) == tracked->columnCount;
    auto read = [&](int (*from)(sqlite3*, int, sqlite3_value**)) {
      sqlite3_value* value = nullptr;
      // One value that cannot be read, or a NULL key, makes the keys of the whole table unknown
      // for this transaction, because a partial list would hide a written row.
      if (!known || from(handle, tracked->column, &value) != SQLITE_OK || !value ||
          sqlite3_value_type(value) == SQLITE_NULL) {
        known = false;
        return QString();
      }
      QString key = keyText(value);
      keys->insert(key);
      return key;
    };
    // SQLite offers old values for an update or a delete and new ones for an update or an insert,
    // so each side is asked for only where it exists.
    const QString before = op != SQLITE_INSERT ? read(sqlite3_preupdate_old) : QString();
    const QString after = op != SQLITE_DELETE ? read(sqlite3_preupdate_new) : QString();
    auto rows = pending.rows.find(name);
    if (known && rows != pending.rows.end()) note(*rows, before, after);
    if (!known || keys->size() > kMaxKeysPerTable) {
      pending.keys.erase(keys);
      pending.rows.remove(name);
    }
  }
  // These signals go out at once, before the row changes and before any commit, so they also
  // announce writes that are rolled back later. A changed rowid announces both the old and the new
  // one.
  if (op != SQLITE_INSERT) Q_EMIT db->rowWritten(name, rowidBefore);
  if (op != SQLITE_DELETE && (op == SQLITE_INSERT || rowidAfter != rowidBefore))
    Q_EMIT db->rowWritten(name, rowidAfter);
}

int SqliteDb::onCommit(void* self) {
  auto* db = static_cast<SqliteDb*>(self);
  // Whatever a commit changes while a restore holds the data, rows or tables: SQLite
  // rolls it back and the write fails with SQLITE_CONSTRAINT_COMMITHOOK. A file's
  // journal mode set on closing goes through.
  if (DataHold::refusesCommits() && !db->settingJournalMode_) return 1;
  if (db->pending_.tables.isEmpty()) return 0;
  // Commits made before the queued emission runs add up in committed_. pending_ is then emptied,
  // ready for the next transaction.
  db->committed_.merge(db->pending_);
  db->pending_ = {};
  db->scheduleEmit();
  return 0;
}

void SqliteDb::onRollback(void* self) {
  auto* db = static_cast<SqliteDb*>(self);
  db->pending_ = {};
  // A schema change rolled back takes the version back to one the kept columns may not match.
  db->forgetColumns();
}

void SqliteDb::scheduleEmit() {
  // Several commits in a row lead to a single emission.
  if (emitScheduled_) return;
  emitScheduled_ = true;
  // The queued call runs from the event loop of this object's thread, outside the commit hook,
  // inside which SQLite does not allow the connection to be used. Without a running event loop
  // nothing is emitted.
  QMetaObject::invokeMethod(this, &SqliteDb::flushChanges, Qt::QueuedConnection);
}

void SqliteDb::flushChanges() {
  emitScheduled_ = false;
  if (committed_.tables.isEmpty()) return;
  // The batch is taken out and the flag lowered before the signals, so that a listener that writes
  // starts a new batch with its own emission instead of altering this one.
  const TableChanges changes = std::move(committed_);
  committed_ = {};
  Q_EMIT changed(changes);
  Q_EMIT tablesChanged(changes.tables);
}

// ---------------------------------------------------------------- transaction

SqliteTransaction::SqliteTransaction(SqliteDb& db, bool immediate) : db_(db) {
  // BEGIN IMMEDIATE takes the write lock now, so a busy database shows here; a plain BEGIN takes
  // no lock until the first read or write.
  db_.execute(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

SqliteTransaction::~SqliteTransaction() {
  if (!done_) {
    // The rollback may fail, for instance when SQLite has already ended the transaction by itself,
    // and an exception leaving a destructor would end the program.
    try {
      db_.execute(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
  }
}

void SqliteTransaction::commit() {
  db_.execute(QStringLiteral("COMMIT"));
  // Set only after COMMIT has succeeded: if it throws, the destructor still rolls the transaction
  // back.
  done_ = true;
}

void SqliteTransaction::rollback() {
  // Set before the statement, unlike in commit(), so that a failing ROLLBACK reaches the caller
  // and is not tried again by the destructor.
  done_ = true;
  db_.execute(QStringLiteral("ROLLBACK"));
}
