#include "data/db/database_bootstrap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <optional>

#include <sqlite3.h>

#include "data/db/migration_runner.h"
#include "data/db/migrations.h"
#include "data/db/restore_journal.h"
#include "data/db/schema_repair.h"
#include "data/db/sqlite_db.h"
#include "shared/clock.h"
#include "shared/json.h"
#include "platform/error_text.h"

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
          QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(path, fileErrorText(file_)));
  }
  void write(const std::string& bytes) { write(bytes.data(), qint64(bytes.size())); }
  void write(const char* data, qint64 size) {
    if (file_.write(data, size) != size)
      throw BootstrapFileError(QStringLiteral("Impossible d'écrire le fichier %1 : %2")
                                   .arg(file_.fileName(), fileErrorText(file_)));
  }
  void close() {
    if (!file_.flush())
      throw BootstrapFileError(QStringLiteral("Impossible d'écrire le fichier %1 : %2")
                                   .arg(file_.fileName(), fileErrorText(file_)));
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
// That mode is noted beside the file before the switch: a start after a cut
// finds the note and puts the file's own mode back, instead of taking the
// temporary one for it.
class UpgradeJournal {
 public:
  UpgradeJournal(SqliteDb& db, QString notePath) : db_(db), notePath_(std::move(notePath)) {
    QFile note(notePath_);
    if (note.open(QIODevice::ReadOnly)) original_ = QString::fromLatin1(note.readAll()).trimmed();
    if (!isJournalMode(original_)) {
      original_ = db_.scalar("PRAGMA journal_mode").toString();
      QSaveFile out(notePath_);
      if (!out.open(QIODevice::WriteOnly) || out.write(original_.toLatin1()) != original_.size() || !out.commit())
        throw BootstrapFileError(
            QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(notePath_, fileErrorText(out)));
    }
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
    QFile::remove(notePath_);
  }

 private:
  // Only SQLite's own names ever go back into the pragma.
  static bool isJournalMode(const QString& mode) {
    static const QStringList modes{"delete", "truncate", "persist", "memory", "wal", "off"};
    return modes.contains(mode.toLower());
  }

  SqliteDb& db_;
  QString notePath_;
  QString original_;
  bool restored_ = false;
};

std::string dumpCompact(const Json& j) { return json::dumpStd(j); }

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

QString DatabaseBootstrap::journalNotePath() const { return dbPath() + QStringLiteral("-mode"); }

BootstrapResult DatabaseBootstrap::open(std::unique_ptr<SqliteDb>* connection) {
  // A restore cut short is finished or undone before anything reads the files.
  RestoreJournal::recover(documentsDir_);
  const QString path = dbPath();
  const bool existedBefore = QFileInfo::exists(path);
  if (existedBefore && !QFileInfo::exists(markerPath()))
    takeSafetyCopy();
  else if (!existedBefore)
    ensureFolder(QFileInfo(path).absolutePath());

  // The connection handed out becomes the window thread's (DriftDb); until then only this thread uses it.
  auto opened = std::make_unique<SqliteDb>(path, SqliteDb::OpenMode::ReadWriteCreate, nullptr,
                                           SqliteDb::Threads::OneThreadAtATime);
  SqliteDb& db = *opened;
  // A new file gets the last schema in one ordinary transaction: a cut leaves
  // an empty file that the next start fills again, so no log switch is worth it.
  std::optional<UpgradeJournal> journal;
  if ((existedBefore && readUserVersion(db) < kMainSchemaVersion) || QFile::exists(journalNotePath()))
    journal.emplace(db, journalNotePath());
  runAppMigrations(db);
  repairDriftSchema(db);
  if (journal) journal->restore();
  journal.reset();
  const int version = readUserVersion(db);
  if (connection)
    *connection = std::move(opened);
  else
    db.close();
  return BootstrapResult{path, version, existedBefore};
}

void DatabaseBootstrap::takeSafetyCopy() {
  const QString folder = backupsDir();
  ensureFolder(folder);
  // What a cut pass left: never finished, never named as a copy.
  const QStringList unfinished =
      QDir(folder).entryList({QStringLiteral("pre_flutter_*.part*")}, QDir::Files | QDir::Hidden);
  for (const QString& name : unfinished) QFile::remove(folder + '/' + name);
  const QString stamp = timestamps::fileStampNow();

  int version = 0;
  {
    SqliteDb db(dbPath(), SqliteDb::OpenMode::ReadWrite);
    version = readUserVersion(db);
  }
  const QString snapshot = folder + QStringLiteral("/pre_flutter_v%1_%2.db").arg(version).arg(stamp);
  const QString exportPath = folder + QStringLiteral("/pre_flutter_export_v%1_%2.json").arg(version).arg(stamp);
  const QString snapshotPart = snapshot + QStringLiteral(".part");
  const QString exportPart = exportPath + QStringLiteral(".part");
  {
    SqliteDb db(dbPath(), SqliteDb::OpenMode::ReadWrite);
    db.vacuumInto(snapshotPart);
  }
  {
    // The copy and its export are read from the same blanked file.
    SqliteDb copy(snapshotPart, SqliteDb::OpenMode::ReadWrite);
    blankLegacySecrets(copy);
    exportAllTables(copy, exportPart, version);
  }
  // Both complete before either takes its name; the marker comes last.
  for (const auto& [from, to] : {std::pair{snapshotPart, snapshot}, std::pair{exportPart, exportPath}})
    if (!QFile::rename(from, to))
      throw BootstrapFileError(QStringLiteral("Impossible d'écrire le fichier %1").arg(to));

  Json marker = Json::object();
  marker["date"] = stamp.toStdString();
  marker["snapshot"] = snapshot.toStdString();
  marker["json_export"] = exportPath.toStdString();
  QSaveFile out(markerPath());
  const std::string bytes = dumpCompact(marker);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
      !out.commit())
    throw BootstrapFileError(
        QStringLiteral("Impossible d'écrire le fichier %1 : %2").arg(markerPath(), fileErrorText(out)));
}

void DatabaseBootstrap::blankLegacySecrets(SqliteDb& copy) {
  if (!copy.columnNames(QStringLiteral("diagnostiqueur")).contains(QStringLiteral("smtp_password"))) return;
  // No journal file holding the old pages, and the freed bytes overwritten.
  copy.exec("PRAGMA journal_mode = MEMORY");
  copy.exec("PRAGMA secure_delete = ON");
  copy.execute("UPDATE diagnostiqueur SET smtp_password = '' WHERE smtp_password IS NOT NULL AND smtp_password <> ''");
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
    int n = 0;
    std::vector<std::string> names;
    bool firstRow = true;
    while (rows.step()) {
      // Named once stepped: a kept statement may name an older schema's columns before.
      if (firstRow) {
        n = rows.columnCount();
        for (int i = 0; i < n; ++i) {
          const char* name = sqlite3_column_name(st, i);
          names.emplace_back(name ? name : "");
        }
      }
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
