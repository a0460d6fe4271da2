#include "services/backup_restore.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/error_text.h"
#include "data/db/migration_runner.h"
#include "data/db/migrations.h"
#include "data/db/restore_journal.h"
#include "data/db/schema_repair.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/diagnostiqueurs_table.h"
#include "data/db/tables/missions_table.h"
#include "data/db/tables/row_codec.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_migrations.h"
#include "platform/image_limits.h"
#include "services/mission_contents.h"
#include "services/mission_dossier_folder.h"
#include "services/photo_service.h"
#include "shared/clock.h"
#include "shared/data_hold.h"
#include "shared/documents_paths.h"
#include "shared/zip_reader.h"
#include "shared/zip_writer.h"

namespace {

const QString kDbName = QStringLiteral("tarvelinko.db");
const QByteArray kSqliteHeader("SQLite format 3\0", 16);

// One bar for the whole restore: the reading and checks of the backup from kStarted (where
// the caller's "starting" report leaves it) up to kChecked, the safety archive of the data
// it replaces up to kSafetyDone, the moves up to kMoved, the check of the data in place the rest.
constexpr double kStarted = 0.02;
constexpr double kChecked = 0.6;
constexpr double kSafetyDone = 0.9;
constexpr double kMoved = 0.95;

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

void makeParent(const QString& path) {
  const QString dir = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) fail("Création du dossier impossible : " + dir);
}

QByteArray head(const QString& path, int size) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) fail("Lecture impossible de la sauvegarde : " + fileErrorText(f));
  return f.read(size);
}

// How densely one member may inflate.
ZipFileReader::Density densityOf(const BackupRestore::SizeLimits& limits) { return {limits.maxRatio, limits.ratioFloor}; }

// Streams one member out, its CRC checked once the last byte is read: no more than the
// declared size is ever written, nor more than the limits allow for the compressed bytes
// it consumed.
void extractTo(ZipFileReader& archive, int index, const QString& name, QIODevice& out, qint64 maxBytes,
               const BackupRestore::SizeLimits& limits, ZipFileReader::Extracted* extracted) {
  QString cause;
  switch (archive.extract(index, out, &cause, maxBytes < 0 ? INT64_MAX : maxBytes, densityOf(limits), extracted)) {
    case ZipFileReader::Failure::None:
      return;
    case ZipFileReader::Failure::Unreadable:
      fail("Sauvegarde invalide : " + name + " est illisible (" + cause + ").");
    case ZipFileReader::Failure::Damaged:
      fail("Sauvegarde invalide : " + name + " est endommagé (" + cause + ").");
    case ZipFileReader::Failure::WriteFailed:
      fail("Écriture impossible de " + name + " : " + out.errorString());
  }
}

void extract(ZipFileReader& archive, int index, const QString& name, const QString& target, qint64 maxBytes,
             const BackupRestore::SizeLimits& limits, ZipFileReader::Extracted* extracted) {
  makeParent(target);
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly)) fail("Écriture impossible de " + name + " : " + fileErrorText(out));
  try {
    extractTo(archive, index, name, out, maxBytes, limits, extracted);
  } catch (const std::exception&) {
    if (out.error() != QFileDevice::NoError) fail("Écriture impossible de " + name + " : " + fileErrorText(out));
    throw;
  }
  if (!out.flush()) fail("Écriture impossible de " + name + " : " + fileErrorText(out));
}

void writeFile(const QString& name, const QString& target, const QByteArray& bytes) {
  makeParent(target);
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
    fail("Écriture impossible de " + name + " : " + fileErrorText(out));
}

// Members up to this size that have a file of their size here are inflated in memory and
// compared: a file already as the backup holds it is neither written nor replaced.
constexpr qint64 kComparedInMemory = 64LL << 20;

bool sameBytes(const QString& path, const QByteArray& bytes) {
  QFile here(path);
  return here.open(QIODevice::ReadOnly) && here.size() == bytes.size() && here.readAll() == bytes;
}

std::unique_ptr<ZipFileReader> openArchive(const QString& file) {
  try {
    return std::make_unique<ZipFileReader>(file);
  } catch (const std::exception& e) {
    fail("Sauvegarde invalide : archive illisible (" + userErrorText(e) + ").");
  }
}

QString megabytes(qint64 bytes) { return QString::number((bytes >> 20) + ((bytes & ((1 << 20) - 1)) != 0)); }

// A name that would put its file outside the folder it is restored into: absolute (also
// in Windows' forms) or climbing with "..".
bool leavesFolder(const QString& name) {
  if (name.startsWith('/') || name.startsWith('\\')) return true;
  if (name.size() >= 2 && name[1] == ':' && name[0].isLetter()) return true;
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  for (const QString& part : name.split(separators))
    if (part == QLatin1String("..")) return true;
  return false;
}

// An archive holding a member that would land outside the folder, or a link (which
// would send later writes elsewhere), is no backup of ours: refused whole, by name.
void refuseEscapingMembers(const QList<ZipFileReader::Member>& members) {
  for (const ZipFileReader::Member& m : members) {
    if (!m.named) continue;
    if (m.symlink)
      fail("Sauvegarde refusée : l'archive contient un lien symbolique (" + m.name +
           "), qu'une sauvegarde de Tarvelinko ne contient pas. Rien n'a été restauré.");
    if (leavesFolder(m.name))
      fail("Sauvegarde refusée : l'élément " + m.name +
           " de l'archive sortirait du dossier de l'application. Rien n'a été restauré.");
  }
}

// Checks, on the sizes the archive declares, that the members taken fit what a backup
// can hold; returns their total. The ratio is to what those members hold compressed
// (never more than the file): members left out weigh nothing, whatever they pad the
// archive with.
qint64 declaredInflation(const QList<ZipFileReader::Member>& members, const std::vector<int>& taken,
                         qint64 fileBytes, const BackupRestore::SizeLimits& limits) {
  qint64 total = 0;
  qint64 archiveBytes = 0;
  for (const int i : taken) {
    const ZipFileReader::Member& m = members[i];
    if (m.size < 0) fail("Sauvegarde invalide : la taille de " + m.name + " est inconnue.");
    if (m.size > limits.ratioFloor && m.size / std::max<qint64>(1, m.compressedSize) > limits.maxRatio)
      fail("Sauvegarde invalide : " + m.name + " se décompresserait en " + megabytes(m.size) + " Mo pour " +
           QString::number(m.compressedSize / 1024) + " Ko stockés.");
    total = m.size > INT64_MAX - total ? INT64_MAX : total + m.size;
    archiveBytes = std::min(fileBytes, archiveBytes + std::clamp<qint64>(m.compressedSize, 0, fileBytes));
  }
  const bool tooDense = total > limits.totalRatioFloor && total / std::max<qint64>(1, archiveBytes) > limits.maxTotalRatio;
  if (tooDense || total > limits.maxTotal)
    fail("Sauvegarde refusée : l'archive (" + megabytes(archiveBytes) + " Mo) se décompresserait en " +
         megabytes(total) + " Mo, plus qu'une sauvegarde de Tarvelinko ne peut en contenir. Rien n'a été restauré.");
  return total;
}

// What the members kept have written, against the compressed bytes their inflater
// consumed: counted as each is known to be kept (a photo once it decodes), so that
// neither a member left out nor bytes after the end of a stream weigh in the ratio.
class KeptInflation {
 public:
  explicit KeptInflation(const BackupRestore::SizeLimits& limits) : limits_(limits) {}
  void keep(const ZipFileReader::Extracted& member) {
    const std::lock_guard lock(mutex_);
    written_ += member.written;
    consumed_ += member.consumed;
    const bool tooDense =
        written_ > limits_.totalRatioFloor && written_ / std::max<qint64>(1, consumed_) > limits_.maxTotalRatio;
    if (tooDense || written_ > limits_.maxTotal)
      fail("Sauvegarde refusée : ses éléments se décompressent en plus de " + megabytes(written_) + " Mo pour " +
           megabytes(consumed_) + " Mo de données, plus qu'une sauvegarde de Tarvelinko ne peut en contenir. "
           "Rien n'a été restauré.");
  }

 private:
  const BackupRestore::SizeLimits limits_;
  std::mutex mutex_;
  qint64 written_ = 0;
  qint64 consumed_ = 0;
};

// The root "tarvelinko.db", else the first member whose name ends with it; -1 when none.
int databaseEntry(const QList<ZipFileReader::Member>& members) {
  int found = -1;
  for (int i = 0; i < members.size(); ++i) {
    const ZipFileReader::Member& m = members[i];
    if (!m.named || m.symlink) continue;
    if (m.name == kDbName) return i;
    if (found < 0 && BackupRestore::isDatabaseEntry(m.name)) found = i;
  }
  return found;
}

// The files SQLite keeps beside a database.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

bool isJournalName(const QString& name) {
  return std::any_of(std::begin(kCompanions), std::end(kCompanions),
                     [&name](const char* suffix) { return name.endsWith(QLatin1String(suffix)); });
}

bool isDatabaseFile(const QString& name) { return name.endsWith(QLatin1String(".db")); }

bool mayBeUnchanged(const QString& name, qint64 declared, const QFileInfo& here) {
  return !isDatabaseFile(name) && declared <= kComparedInMemory && here.isFile() && !here.isSymLink() &&
         here.size() == declared;
}

bool isPhoto(const QString& name) {
  const QString suffix = QFileInfo(name).suffix().toLower();
  return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") || suffix == QLatin1String("png");
}

// A picture cut short or damaged is no photo.
bool isReadablePhoto(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() > image_limits::kMaxBytes) return false;
  return PhotoService::isWhole(f.readAll());
}

// The tables and columns of a schema, as SQLite lists them.
std::map<QString, QStringList> tablesOf(SqliteDb& db) {
  std::map<QString, QStringList> tables;
  for (const SqlRow& row :
       db.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"))) {
    const QString table = row.values[0].toString();
    tables[table] = db.columnNames(table);
  }
  return tables;
}

// The tables and columns a main file of that version has: the steps up to it, replayed on
// an empty database (each version met once per run). A file at version 0 predates the
// numbering: it must hold the register and the missions as the first versions that hold
// them all made them (the next start migrates it).
std::map<QString, QStringList> mainTables(int version) {
  static std::mutex mutex;
  static std::map<int, std::map<QString, QStringList>> byVersion;
  const std::lock_guard lock(mutex);
  auto it = byVersion.find(version);
  if (it != byVersion.end()) return it->second;
  std::map<QString, QStringList> found;
  if (version >= 1) {
    SqliteDb scratch(QStringLiteral(":memory:"));
    runAppMigrations(scratch, version);
    found = tablesOf(scratch);
  } else {
    const QStringList wanted{"diagnostiqueur", "clients", "biens", "missions"};
    SqliteDb scratch(QStringLiteral(":memory:"));
    for (const MigrationStep& step : appMigrations()) {
      if (step.hook) continue;
      for (const char* sql : step.statements) {
        try {
          scratch.exec(QString::fromUtf8(sql));
        } catch (const SqliteError&) {
          // a step meant for data this empty file lacks
        }
      }
      bool all = true;
      for (const QString& table : wanted) all = all && scratch.tableExists(table);
      if (!all) continue;
      for (const QString& table : wanted) found[table] = scratch.columnNames(table);
      break;
    }
  }
  return byVersion.emplace(version, std::move(found)).first->second;
}

// Every row of a typed table reads into its record: one that does not would be left out
// of every list once restored. The first one met is named.
template <class Table>
void refuseUnreadableRows(SqliteDb& db, const QString& label) {
  SqliteStatement st(db, row_codec::selectColumns<Table>());
  while (st.step()) {
    try {
      row_codec::read<Table>(st, 1);
    } catch (const SqliteError& e) {
      if (e.primaryCode() != SQLITE_MISMATCH) throw;
      fail("Sauvegarde invalide : dans " + label + ", la ligne " + QString::fromUtf8(st.textBytes(1).toByteArray()) +
           " de la table " + QString::fromLatin1(Table::name) + " est illisible (" + e.text() +
           "). Rien n'a été restauré.");
    }
  }
}

// The tables and columns a dossier file of that version has: its steps, replayed on an
// empty database (each version met once per run).
std::map<QString, QStringList> dossierTables(int version) {
  static std::mutex mutex;
  static std::map<int, std::map<QString, QStringList>> byVersion;
  const std::lock_guard lock(mutex);
  auto it = byVersion.find(version);
  if (it == byVersion.end()) {
    SqliteDb scratch(QStringLiteral(":memory:"));
    DossierMigrations::migrate(scratch, version);
    it = byVersion.emplace(version, tablesOf(scratch)).first;
  }
  return it->second;
}

// What any database of a backup must be before it replaces one here: SQLite's whole
// integrity check, no trigger or view (ours have none, and one would run with the
// application's rights at its next write), a schema version this program knows, and
// the tables and columns of its version. label names it in the messages. checkRows, when
// given, reads the rows of a file at that version.
void checkBackupDatabase(const QString& path, const QString& label, int maxVersion,
                         const std::function<std::map<QString, QStringList>(int version)>& tablesAt,
                         const std::function<void(SqliteDb& db, int version)>& checkRows = {}) {
  if (head(path, 16) != kSqliteHeader) fail("Sauvegarde invalide : " + label + " n'est pas une base SQLite.");
  QString verdict;
  try {
    SqliteDb db(path, SqliteDb::OpenMode::ReadOnly);
    const std::vector<SqlRow> rows = db.select(QStringLiteral("PRAGMA integrity_check(20)"));
    QStringList lines;
    for (const SqlRow& row : rows) lines << row.values[0].toString();
    verdict = lines.join(QStringLiteral(" ; "));
    if (verdict == QLatin1String("ok")) {
      const int version = db.userVersion();
      if (version < 0)
        fail(QStringLiteral("Sauvegarde invalide : %1 porte un numéro de schéma invalide (%2).").arg(label).arg(version));
      if (version > maxVersion)
        fail(QStringLiteral("Sauvegarde invalide : %1 vient d'une version plus récente de l'application (schéma %2, "
                            "celle-ci lit jusqu'au schéma %3).")
                 .arg(label)
                 .arg(version)
                 .arg(maxVersion));
      const std::optional<SqlRow> extra = db.selectOne(
          QStringLiteral("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY rowid"));
      if (extra)
        fail("Sauvegarde invalide : " + label + " contient " +
             (extra->values[0].toString() == QLatin1String("view") ? QStringLiteral("une vue")
                                                                   : QStringLiteral("un déclencheur")) +
             " que l'application ne crée pas (" + extra->values[1].toString() + ").");
      const std::map<QString, QStringList> tables = tablesAt(version);
      if (tables.empty())
        fail("Sauvegarde invalide : " + label + " est une base vide, sans les tables de Tarvelinko.");
      for (const auto& [table, columns] : tables) {
        if (!db.tableExists(table))
          fail("Sauvegarde invalide : " + label + " n'est pas une base de Tarvelinko (table " + table + " absente).");
        const QStringList present = db.columnNames(table);
        for (const QString& column : columns)
          if (!present.contains(column))
            fail("Sauvegarde invalide : " + label + " n'est pas une base de Tarvelinko (colonne " + table + "." +
                 column + " absente).");
      }
      if (checkRows) checkRows(db, version);
    }
  } catch (const SqliteError& e) {
    verdict = userErrorText(e);
  }
  if (verdict != QLatin1String("ok")) fail("Sauvegarde invalide : " + label + " est endommagée (" + verdict + ").");
}

void refuseUnreadableRegister(SqliteDb& db, const QString& label) {
  refuseUnreadableRows<DiagnostiqueursTable>(db, label);
  refuseUnreadableRows<ClientsTable>(db, label);
  refuseUnreadableRows<BiensTable>(db, label);
  refuseUnreadableRows<MissionsTable>(db, label);
}

// The main file has every table and column of its version, and its register and missions
// read as records. An older file is read as the next start will read it: a copy of it
// brought to this version, made in the scratch folder.
void checkMainFile(const QString& path, const QString& scratchDir) {
  const QString label = QStringLiteral("la base de données");
  checkBackupDatabase(path, label, kMainSchemaVersion, mainTables, [&label, &scratchDir](SqliteDb& db, int version) {
    if (version == kMainSchemaVersion) return refuseUnreadableRegister(db, label);
    const QString copy = scratchDir + QStringLiteral("/base_a_jour.db");
    const auto removeCopy = [&copy] {
      for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(copy + suffix);
    };
    removeCopy();
    try {
      db.vacuumInto(copy);
      SqliteDb current(copy);
      runAppMigrations(current);
      refuseUnreadableRegister(current, label);
    } catch (...) {
      removeCopy();
      throw;
    }
    removeCopy();
  });
}

// A dossier file has every table and column of the version it says it is at; one at
// version 0 has none (an empty file that would leave the mission without its survey).
void checkDossierDatabase(const QString& path, const QString& name) {
  checkBackupDatabase(path, name, DossierMigrations::kVersion,
                      [](int version) { return version < 1 ? std::map<QString, QStringList>{} : dossierTables(version); });
}

// The checked database as this version reads it, each mission's folder recorded: the rows
// of an earlier version record none, their surveys being in the folders their references
// and dates give.
void recordDossierFolders(const QString& path) {
  SqliteDb db(path);
  runAppMigrations(db);
  repairDriftSchema(db);
  SqliteTransaction transaction(db);
  MissionDossierFolder::recordMissing(db);
  transaction.commit();
}

// A database here goes in as it is when nothing is left beside it to play into it (the
// restore runs with every connection closed). Else SQLite's own consistent copy of it
// goes in, or the file itself when it is too damaged to be copied (the user may be
// restoring because of that): SQLite reads a copy of the file with its journals, since
// opened in place it would play a hot journal into the file before the restore has
// planned anything. The archive reads the file, or the copy, at commit.
void addDatabase(ZipWriter& zip, const QString& entry, const QString& path, const QString& scratch) {
  const bool alone = std::none_of(std::begin(kCompanions), std::end(kCompanions), [&path](const char* suffix) {
    return QFileInfo::exists(path + QLatin1String(suffix));
  });
  if (alone) return zip.addFile(entry, path, ZipWriter::Compression::Deflate);
  QDir().mkpath(QFileInfo(scratch).absolutePath());
  const QString raw = scratch + ".brut";
  bool copied = QFile::copy(path, raw);
  for (const char* suffix : {"-journal", "-wal"}) {
    const QString companion = path + QLatin1String(suffix);
    if (QFileInfo::exists(companion)) copied = QFile::copy(companion, raw + QLatin1String(suffix)) && copied;
  }
  try {
    if (!copied) throw std::runtime_error("copie impossible");
    {
      SqliteDb db(raw, SqliteDb::OpenMode::ReadWrite);
      db.vacuumInto(scratch);
    }
    zip.addFile(entry, scratch, ZipWriter::Compression::Deflate);
  } catch (const std::exception&) {
    zip.addFile(entry, path, ZipWriter::Compression::Deflate);
  }
}

}  // namespace

BackupRestore::BackupRestore(QString documentsDir) : documentsDir_(std::move(documentsDir)) {}

BackupRestore::~BackupRestore() {
  if (!staging_.isEmpty() && !journalWritten_) QDir(staging_).removeRecursively();
}

bool BackupRestore::isDatabaseEntry(const QString& name) {
  return name.endsWith(kDbName) && !name.startsWith('/') && !name.contains(QLatin1String(".."));
}

bool BackupRestore::isDocumentEntry(const QString& name) {
  return !name.contains(QLatin1String("..")) && MissionContents::isDocumentFile(name);
}

bool BackupRestore::isPhotoName(const QString& name) { return isPhoto(name); }

bool BackupRestore::refusesPhoto(const QString& name, const QString& path) { return isPhoto(name) && !isReadablePhoto(path); }

void BackupRestore::checkMainDatabase(const QString& path, const QString& scratchDir) { checkMainFile(path, scratchDir); }

bool BackupRestore::extractDatabase(const QString& archiveFile, const QString& target, const SizeLimits& limits) {
  const std::unique_ptr<ZipFileReader> archive = openArchive(archiveFile);
  const QList<ZipFileReader::Member> members = archive->members();
  refuseEscapingMembers(members);
  const int index = databaseEntry(members);
  if (index < 0) return false;
  declaredInflation(members, {index}, QFileInfo(archiveFile).size(), limits);
  try {
    ZipFileReader::Extracted extracted;
    extract(*archive, index, kDbName, target, members[index].size, limits, &extracted);
    KeptInflation(limits).keep(extracted);
  } catch (...) {
    QFile::remove(target);
    throw;
  }
  return true;
}

QString BackupRestore::skippedPhotosText(const QStringList& photos) {
  QStringList shown = photos.mid(0, 5);
  if (photos.size() > shown.size()) shown << QStringLiteral("…");
  return QStringLiteral("%1 photo(s) de la sauvegarde, illisible(s) ou tronquée(s), n'ont pas été restaurée(s) ; "
                        "celles déjà présentes sur cet ordinateur sont gardées : %2")
      .arg(photos.size())
      .arg(shown.join(QStringLiteral(", ")));
}

QStringList BackupRestore::extractFolders(const QString& archiveFile, const QStringList& folders,
                                         const QString& targetRoot, const SizeLimits& limits,
                                         const std::function<void(int done, int total)>& onFile,
                                         QStringList* unreadablePhotos) {
  const std::unique_ptr<ZipFileReader> archive = openArchive(archiveFile);
  const QList<ZipFileReader::Member> members = archive->members();
  refuseEscapingMembers(members);
  std::vector<int> taken;
  QStringList found;
  for (int i = 0; i < members.size(); ++i) {
    const ZipFileReader::Member& m = members[i];
    if (!m.named || m.symlink || m.name.endsWith('/') || !isDocumentEntry(m.name)) continue;
    for (const QString& folder : folders) {
      if (m.name != folder && !m.name.startsWith(folder + '/')) continue;
      if (isJournalName(m.name))
        fail("Sauvegarde invalide : " + m.name + " est un journal de base de données, qu'une sauvegarde ne contient pas.");
      taken.push_back(i);
      if (!found.contains(folder)) found << folder;
      break;
    }
  }
  qint64 budget = declaredInflation(members, taken, QFileInfo(archiveFile).size(), limits);
  KeptInflation kept(limits);
  const int count = int(taken.size());
  if (onFile) onFile(0, count);
  for (int done = 0; done < count; ++done) {
    const int i = taken[done];
    const ZipFileReader::Member& m = members[i];
    const QString target = DocumentsPaths::resolveUnder(targetRoot, m.name);
    ZipFileReader::Extracted extracted;
    extract(*archive, i, m.name, target, std::min<qint64>(m.size, budget), limits, &extracted);
    budget -= QFileInfo(target).size();
    if (QFileInfo(m.name).fileName() == QLatin1String("dossier.db")) checkDossierDatabase(target, m.name);
    if (refusesPhoto(m.name, target)) {
      QFile::remove(target);
      if (unreadablePhotos) *unreadablePhotos << m.name;
      extracted.consumed = 0;
    }
    kept.keep(extracted);
    if (onFile) onFile(done + 1, count);
  }
  return found;
}

void BackupRestore::extractCounted(ZipFileReader& archive, int index, qint64 declared, const QString& name,
                                   const QString& target, ZipFileReader::Extracted* extracted) {
  // A member writes no more than it declares, nor more than the archive's declared
  // total leaves.
  extract(archive, index, name, target, std::min(declared, budget_.load()), limits_, extracted);
  budget_ -= QFileInfo(target).size();
}

void BackupRestore::checkSpace(qint64 written, qint64 replaced) const {
  const qint64 available = availableBytes_ >= 0 ? availableBytes_ : QStorageInfo(documentsDir_).bytesAvailable();
  // The staged copy, the safety archive of what it replaces, and room for the database to work.
  const qint64 needed = written + replaced + QFileInfo(documentsDir_ + "/SQLite/" + kDbName).size() + (64LL << 20);
  if (available >= 0 && needed > available)
    fail("Espace disque insuffisant : la restauration demande " + megabytes(needed) + " Mo, " + megabytes(available) +
         " Mo sont libres.");
}

void BackupRestore::stage(const QString& file, const Progress& progress) {
  // Inside Documents, so that every staged file takes its place by a rename.
  if (!QDir().mkpath(documentsDir_)) fail("Création du dossier impossible : " + documentsDir_);
  staging_ = documentsDir_ + "/" + RestoreJournal::stagingPrefix() + QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!QDir().mkpath(staging_)) fail("Création du dossier impossible : " + staging_);
  if (head(file, 2) == "PK")
    stageArchive(file, progress);
  else
    stageBareDatabase(file, progress);
}

void BackupRestore::stageBareDatabase(const QString& file, const Progress& progress) {
  if (head(file, 16) != kSqliteHeader)
    fail(QStringLiteral("Sauvegarde invalide : ce fichier n'est ni une archive ZIP ni une base SQLite."));
  if (progress) progress(QStringLiteral("Vérification de la sauvegarde : base de données…"), kBusy);
  checkSpace(QFileInfo(file).size(), 0);
  const QString staged = staging_ + "/" + kDbName;
  if (!QFile::copy(file, staged)) fail("Copie impossible de la sauvegarde : " + file);
  checkMainFile(staged, staging_);
  recordDossierFolders(staged);
  hasDatabase_ = true;
}

void BackupRestore::stageArchive(const QString& file, const Progress& progress) {
  // What comes before the first file counted is one call each (the archive's directory and
  // its consistency, the free space, the database and its check): each is named, shown busy.
  const auto busy = [&progress](const QString& step) {
    if (progress) progress(QStringLiteral("Vérification de la sauvegarde : %1…").arg(step), kBusy);
  };
  busy(QStringLiteral("lecture de l'archive"));
  const std::unique_ptr<ZipFileReader> archive = openArchive(file);
  const QList<ZipFileReader::Member> members = archive->members();
  refuseEscapingMembers(members);

  const int dbIndex = databaseEntry(members);
  std::vector<std::pair<int, QString>> documents;
  for (int i = 0; i < members.size(); ++i) {
    const ZipFileReader::Member& m = members[i];
    if (!m.named || m.name.endsWith('/')) continue;
    // Put beside a database, a journal would be played into it at its first opening.
    if (isJournalName(m.name))
      fail("Sauvegarde invalide : " + m.name + " est un journal de base de données, qu'une sauvegarde ne contient pas.");
    if (!isDatabaseEntry(m.name) && isDocumentEntry(m.name)) documents.emplace_back(i, m.name);
  }
  if (dbIndex < 0) fail(QStringLiteral("Sauvegarde invalide : tarvelinko.db introuvable."));

  std::vector<int> taken{dbIndex};
  for (const auto& doc : documents) taken.push_back(doc.first);
  const qint64 inflated = declaredInflation(members, taken, QFileInfo(file).size(), limits_);
  busy(QStringLiteral("place disponible"));
  // A file here of the size the backup declares is compared before anything is written, and
  // neither staged nor replaced when it is the same: it is not counted.
  qint64 written = std::max<qint64>(0, members[dbIndex].size);
  qint64 replaced = 0;
  for (const auto& [index, name] : documents) {
    const QFileInfo here(DocumentsPaths::resolveUnder(documentsDir_, name));
    if (mayBeUnchanged(name, members[index].size, here)) continue;
    written += members[index].size;
    if (here.isFile() && !here.isSymLink()) replaced += here.size();
  }
  checkSpace(written, replaced);
  budget_ = inflated;

  // Each member is checked as it comes out (its database against our schema, its photo
  // decoded once): the staged tree is then moved into place as it is, never read again.
  const int n = int(documents.size());
  std::mutex followed;
  int checked = 0;
  qint64 done = 0;
  auto follow = [&](qint64 bytes) {
    const std::lock_guard lock(followed);
    done += bytes;
    ++checked;
    if (progress)
      progress(QStringLiteral("Vérification de la sauvegarde… (%1/%2)").arg(checked).arg(n + 1),
               kStarted + (kChecked - kStarted) * double(done) / double(std::max<qint64>(1, inflated)));
  };
  const QString stagedDb = staging_ + "/" + kDbName;
  busy(QStringLiteral("base de données"));
  KeptInflation kept(limits_);
  ZipFileReader::Extracted dbExtracted;
  extractCounted(*archive, dbIndex, members[dbIndex].size, kDbName, stagedDb, &dbExtracted);
  kept.keep(dbExtracted);
  checkMainFile(stagedDb, staging_);
  recordDossierFolders(stagedDb);
  hasDatabase_ = true;
  follow(members[dbIndex].size);

  // Inflating is most of the work: a second reader of the archive takes every other
  // member as it comes, on a second processor. What became of each is gathered in
  // archive order.
  std::vector<Staged> outcomes(static_cast<size_t>(n));
  std::vector<std::exception_ptr> failures(static_cast<size_t>(n));
  std::atomic<int> next = 0;
  std::atomic<bool> failed = false;
  auto work = [&](ZipFileReader& reader) {
    for (int i = next++; i < n && !failed; i = next++) {
      try {
        const auto& [index, name] = documents[size_t(i)];
        outcomes[size_t(i)] = stageDocument(reader, index, members[index].size, name);
        if (outcomes[size_t(i)].outcome != Staged::Outcome::Unreadable) kept.keep(outcomes[size_t(i)].extracted);
        follow(members[index].size);
      } catch (...) {
        failures[size_t(i)] = std::current_exception();
        failed = true;
      }
    }
  };
  std::unique_ptr<ZipFileReader> second;
  if (n > 1 && QThread::idealThreadCount() > 1) second = openArchive(file);
  std::thread helper;
  // The helper writes as the restore's own thread does (its checks commit in scratch databases).
  const bool restoring = !DataHold::refusesCommits();
  if (second) helper = std::thread([&] {
    std::optional<DataHold::Restoring> mark;
    if (restoring) mark.emplace();
    work(*second);
  });
  work(*archive);
  if (helper.joinable()) helper.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  for (int i = 0; i < n; ++i) {
    const QString& name = documents[size_t(i)].second;
    switch (outcomes[size_t(i)].outcome) {
      case Staged::Outcome::Written:
        documents_ << name;
        break;
      case Staged::Outcome::Unchanged:
        unchanged_.push_back({name, outcomes[size_t(i)].size, outcomes[size_t(i)].modified});
        break;
      case Staged::Outcome::Unreadable:
        skippedPhotos_ << name;
        break;
    }
  }
}

BackupRestore::Staged BackupRestore::stageDocument(ZipFileReader& archive, int index, qint64 declared,
                                                   const QString& name) {
  const QString staged = DocumentsPaths::resolveUnder(staging_ + "/files", name);
  ZipFileReader::Extracted extracted;
  const QFileInfo here(DocumentsPaths::resolveUnder(documentsDir_, name));
  if (mayBeUnchanged(name, declared, here)) {
    QByteArray bytes;
    bytes.reserve(declared);
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    extractTo(archive, index, name, out, std::min(declared, budget_.load()), limits_, &extracted);
    budget_ -= bytes.size();
    if (sameBytes(here.filePath(), bytes))
      return {Staged::Outcome::Unchanged, here.size(), here.lastModified(), extracted};
    writeFile(name, staged, bytes);
  } else {
    extractCounted(archive, index, declared, name, staged, &extracted);
  }
  if (QFileInfo(name).fileName() == QLatin1String("dossier.db")) checkDossierDatabase(staged, name);
  if (refusesPhoto(name, staged)) {
    // What is here stays; the user is told which photos did not come back.
    QFile::remove(staged);
    return {Staged::Outcome::Unreadable};
  }
  return {Staged::Outcome::Written, 0, {}, extracted};
}

void BackupRestore::packSafetyArchive(const QString& zipPath, const std::vector<std::pair<QString, QString>>& files,
                                      const QString& scratchDir, const std::function<void(double fraction)>& follow) {
  // The databases' copies take the first fifth of the work, the writing the rest.
  const auto report = [&follow](double part) {
    if (follow) follow(part);
  };
  report(0);
  int copyCount = 0;
  ZipWriter zip(zipPath);
  const auto databases =
      std::count_if(files.cbegin(), files.cend(), [](const auto& file) { return isDatabaseFile(file.first); });
  int seen = 0;
  for (const auto& [name, path] : files) {
    if (!isDatabaseFile(name)) {
      zip.addFile(name, path, ZipWriter::Compression::Store);
      continue;
    }
    addDatabase(zip, name, path, scratchDir + QStringLiteral("/%1.db").arg(++copyCount));
    report(0.2 * ++seen / double(databases));
  }
  report(0.2);
  // On the disk itself before it is the only copy of the files it replaces.
  zip.commit(
      [&report](double fraction) {
        report(0.2 + 0.8 * fraction);
        return true;
      },
      ZipWriter::Flush::ToDisk);
  QDir(scratchDir).removeRecursively();
}

QString BackupRestore::freeSafetyArchiveName(const QString& documentsDir) {
  const QString base = QStringLiteral("backups/tarvelinko_avant_restauration_%1").arg(timestamps::fileStampNow());
  QString name = base + QStringLiteral(".zip");
  for (int n = 2; QFileInfo::exists(documentsDir + '/' + name); ++n) name = base + QStringLiteral("_%1.zip").arg(n);
  return name;
}

QString BackupRestore::packSafetyArchive(const Progress& progress) {
  const QString dbTarget = documentsDir_ + "/SQLite/" + kDbName;
  std::vector<std::pair<QString, QString>> files;
  if (QFileInfo(dbTarget).isFile()) files.emplace_back(kDbName, dbTarget);
  for (const QString& name : std::as_const(documents_)) {
    const QFileInfo info(DocumentsPaths::resolveUnder(documentsDir_, name));
    if (info.isFile() && !info.isSymLink()) files.emplace_back(name, info.filePath());
  }
  if (files.empty()) return {};
  const QString label = QStringLiteral("Copie de sécurité des données actuelles…");
  const QString archive = QStringLiteral("avant.zip");
  packSafetyArchive(staging_ + "/" + archive, files, staging_ + "/copies", [&](double part) {
    if (progress) progress(label, kChecked + (kSafetyDone - kChecked) * part);
  });
  return archive;
}

void BackupRestore::install(const Progress& progress) {
  if (!hasDatabase_) fail(QStringLiteral("Sauvegarde invalide : tarvelinko.db introuvable."));
  // The steps that count nothing (the list of moves written to the disk, then everything
  // restored written back to it) take seconds at a year's size: each is named, shown busy.
  const auto busy = [&progress](const QString& step) {
    if (progress) progress(QStringLiteral("Restauration des données : %1…").arg(step), kBusy);
  };
  busy(QStringLiteral("préparation"));
  // A file found as the backup holds it was not staged: it must still be so.
  for (const Unchanged& file : std::as_const(unchanged_)) {
    const QFileInfo here(DocumentsPaths::resolveUnder(documentsDir_, file.name));
    if (!here.isFile() || here.isSymLink() || here.size() != file.size || here.lastModified() != file.modified)
      fail("Restauration annulée : " + file.name +
           " a changé depuis la vérification de la sauvegarde. Rien n'a été remplacé ; relancez la restauration.");
  }
  std::vector<RestoreJournal::Move> moves;
  int keptCount = 0;
  auto move = [&](const QString& target, const QString& staged) {
    moves.push_back({target, staged, QStringLiteral("remplaces/%1").arg(++keptCount)});
  };
  // A journal left beside a database would be played into the file that replaces it:
  // each goes aside with its database, and comes back with it.
  auto database = [&](const QString& target, const QString& staged) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) move(target + QLatin1String(suffix), {});
    move(target, staged);
  };
  database(QStringLiteral("SQLite/") + kDbName, kDbName);
  for (const QString& name : std::as_const(documents_)) {
    if (isDatabaseFile(name))
      database(name, "files/" + name);
    else
      move(name, "files/" + name);
  }

  const QString safety = packSafetyArchive(progress);
  if (!safety.isEmpty())
    safetyTarget_ = QStringLiteral("backups/tarvelinko_avant_restauration_%1.zip").arg(timestamps::fileStampNow());
  RestoreJournal journal(documentsDir_, staging_);
  journal.plan(std::move(moves), safety, safetyTarget_);
  journalWritten_ = true;
  // Said at each percent of a step, at most: the window has nothing else to show.
  auto step = [&progress](const QString& label, double from, double to) -> RestoreJournal::Progress {
    if (!progress) return {};
    return [&progress, label, from, to, shown = -1](int done, int total) mutable {
      const int percent = total > 0 ? 100 * done / total : 100;
      if (percent == shown) return;
      shown = percent;
      progress(QStringLiteral("%1 (%2/%3)").arg(label).arg(done).arg(total), from + (to - from) * percent / 100.0);
    };
  };
  if (progress) progress(QStringLiteral("Restauration des données…"), kSafetyDone);
  try {
    journal.apply(afterEachRename_, {}, step(QStringLiteral("Restauration des données…"), kSafetyDone, kMoved));
    checkMainFile(documentsDir_ + "/SQLite/" + kDbName, staging_);
    busy(QStringLiteral("écriture sur le disque"));
    journal.markComplete(diskFlush_);
  } catch (...) {
    // Everything back; what could not go back waits for the next start.
    journal.rollBack();
    safetyTarget_.clear();
    throw;
  }
  // The files replaced are of no more use once their archive is in place: removing them
  // takes as long as writing them did, which the restored data need not wait for.
  journal.finishBeside();
  if (progress) progress(QStringLiteral("Finalisation…"), 1.0);
}
