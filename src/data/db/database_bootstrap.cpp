#include "data/db/database_bootstrap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <optional>

#include <sqlite3.h>

#include "data/db/migration_runner.h"
#include "data/db/migrations.h"
#include "data/db/schema_repair.h"
#include "data/db/sqlite_db.h"
#include "shared/clock.h"
#include "shared/json.h"

BootstrapFileError::BootstrapFileError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

namespace {

void ensureFolder(const QString& path) {
  if (!QDir().mkpath(path))
    throw BootstrapFileError(QStringLiteral("Impossible de créer le dossier %1").arg(path));
}

// Reads "PRAGMA user_version", which must answer with one integer.
int readUserVersion(SqliteDb& db) {
  SqliteStatement st(db, "PRAGMA user_version");
  if (!st.step()) throw SqliteError(SQLITE_ERROR, "PRAGMA user_version sans réponse");
  if (st.columnType(0) != SQLITE_INTEGER)
    throw SqliteError(SQLITE_MISMATCH, "PRAGMA user_version n'est pas un entier");
  return int(st.getInt(0));
}

// An identifier between backquotes, a backquote inside doubled, so any table
// name an inherited file holds reads back as itself.
QString backquoted(const QString& name) {
  QString q = name;
  q.replace('`', "``");
  return '`' + q + '`';
}

class ExportFile {
 public:
  explicit ExportFile(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
      throw BootstrapFileError(
          QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(path, file_.errorString()));
  }
  void write(const std::string& bytes) { write(bytes.data(), qint64(bytes.size())); }
  void write(const char* data, qint64 size) {
    if (file_.write(data, size) != size)
      throw BootstrapFileError(QStringLiteral("Impossible d'écrire le fichier %1 : %2")
                                   .arg(file_.fileName(), file_.errorString()));
  }
  void close() {
    if (!file_.flush())
      throw BootstrapFileError(QStringLiteral("Impossible d'écrire le fichier %1 : %2")
                                   .arg(file_.fileName(), file_.errorString()));
    file_.close();
  }

 private:
  QFile file_;
};

// A stored value as JSON: a real that is not finite becomes null, text keeps its
// bytes (invalid UTF-8 is replaced when written), a BLOB becomes Base64.
Json columnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return Json(static_cast<std::int64_t>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(st, i);
      return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Json(std::string(p ? p : "", size_t(sqlite3_column_bytes(st, i))));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const char*>(sqlite3_column_blob(st, i));
      const QByteArray bytes = QByteArray::fromRawData(p ? p : "", sqlite3_column_bytes(st, i));
      return Json(bytes.toBase64().toStdString());
    }
    default: return Json(nullptr);
  }
}

// While steps run, the file is in write-ahead-log mode without a disk flush per
// commit: a step stays atomic with its version, and a power cut can at worst undo
// the last steps, which the next start runs again. Flushing each of the steps of
// an upgrade would otherwise cost seconds on a slow disk. The file's own journal
// mode comes back at the end (its log written into the file and removed), also
// when a step fails, so the file stays a single file for copies and backups.
class UpgradeJournal {
 public:
  explicit UpgradeJournal(SqliteDb& db) : db_(db) {
    original_ = db_.scalar("PRAGMA journal_mode").toString();
    db_.exec("PRAGMA journal_mode = WAL");
    db_.exec("PRAGMA synchronous = NORMAL");
  }
  ~UpgradeJournal() {
    if (restored_) return;
    try {
      restore();
    } catch (...) {
    }
  }
  void restore() {
    restored_ = true;
    db_.exec("PRAGMA synchronous = FULL");
    if (original_.compare("wal", Qt::CaseInsensitive) != 0) db_.exec("PRAGMA journal_mode = " + original_);
  }

 private:
  SqliteDb& db_;
  QString original_;
  bool restored_ = false;
};

std::string dumpCompact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

DatabaseBootstrap::DatabaseBootstrap(QString documentsDir) : documentsDir_(std::move(documentsDir)) {}

QString DatabaseBootstrap::dbPath() const {
  return QDir(documentsDir_).absoluteFilePath(QStringLiteral("SQLite/tarvelinko.db"));
}

QString DatabaseBootstrap::backupsDir() const {
  return QDir(documentsDir_).absoluteFilePath(QStringLiteral("backups"));
}

QString DatabaseBootstrap::markerPath() const {
  return backupsDir() + QStringLiteral("/.flutter_first_launch_done");
}

BootstrapResult DatabaseBootstrap::open() {
  const QString path = dbPath();
  const bool existedBefore = QFileInfo::exists(path);
  if (existedBefore && !QFileInfo::exists(markerPath()))
    takeSafetyCopy();
  else if (!existedBefore)
    ensureFolder(QFileInfo(path).absolutePath());

  SqliteDb db(path, SqliteDb::OpenMode::ReadWriteCreate);
  std::optional<UpgradeJournal> journal;
  if (readUserVersion(db) < kMainSchemaVersion) journal.emplace(db);
  runAppMigrations(db);
  repairDriftSchema(db);
  if (journal) journal->restore();
  journal.reset();
  const int version = readUserVersion(db);
  db.close();
  return BootstrapResult{path, version, existedBefore};
}

void DatabaseBootstrap::takeSafetyCopy() {
  const QString folder = backupsDir();
  ensureFolder(folder);
  const QString stamp = timestamps::fileStampNow();

  QString snapshot;
  QString exportPath;
  {
    SqliteDb db(dbPath(), SqliteDb::OpenMode::ReadWrite);
    const int version = readUserVersion(db);
    snapshot = folder + QStringLiteral("/pre_flutter_v%1_%2.db").arg(version).arg(stamp);
    exportPath = folder + QStringLiteral("/pre_flutter_export_v%1_%2.json").arg(version).arg(stamp);
    db.vacuumInto(snapshot);
    exportAllTables(db, exportPath, version);
  }

  Json marker = Json::object();
  marker["date"] = stamp.toStdString();
  marker["snapshot"] = snapshot.toStdString();
  marker["json_export"] = exportPath.toStdString();
  ExportFile out(markerPath());
  out.write(dumpCompact(marker));
  out.close();
}

void DatabaseBootstrap::exportAllTables(SqliteDb& db, const QString& filePath, int version) {
  QStringList tables;
  {
    SqliteStatement list(db,
                         "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                         "ORDER BY name");
    while (list.step()) tables << list.getText(0);
  }

  ExportFile out(filePath);
  out.write("{\"user_version\":" + std::to_string(version) + ",\"tables\":{");
  bool firstTable = true;
  for (const QString& table : tables) {
    if (!firstTable) out.write(",", 1);
    firstTable = false;
    out.write(dumpCompact(Json(table.toStdString())) + ":[");
    SqliteStatement rows(db, QStringLiteral("SELECT * FROM ") + backquoted(table));
    sqlite3_stmt* st = rows.handle();
    const int n = rows.columnCount();
    std::vector<std::string> names;
    names.reserve(n);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(st, i);
      names.emplace_back(name ? name : "");
    }
    bool firstRow = true;
    while (rows.step()) {
      Json row = Json::object();
      for (int i = 0; i < n; ++i) row[names[i]] = columnValue(st, i);
      if (!firstRow) out.write(",", 1);
      firstRow = false;
      out.write(dumpCompact(row));
    }
    out.write("]", 1);
  }
  out.write("}}", 2);
  out.close();
}
