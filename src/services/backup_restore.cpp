#include "services/backup_restore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "data/db/sqlite_db.h"
#include "shared/documents_paths.h"
#include "shared/zip_reader.h"

namespace {

const QString kDbName = QStringLiteral("tarvelinko.db");
const QByteArray kSqliteHeader("SQLite format 3\0", 16);

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

void makeParent(const QString& path) {
  const QString dir = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir()) fail("Création du dossier impossible : " + dir);
}

QByteArray head(const QString& path, int size) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) fail("Lecture impossible de la sauvegarde : " + f.errorString());
  return f.read(size);
}

// Streams one member to a file; libzip checks the CRC once the last byte is read.
void extract(ZipFileReader& archive, int index, const QString& name, const QString& target) {
  makeParent(target);
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly)) fail("Écriture impossible de " + name + " : " + out.errorString());
  QString cause;
  switch (archive.extract(index, out, &cause)) {
    case ZipFileReader::Failure::None:
      break;
    case ZipFileReader::Failure::Unreadable:
      fail("Sauvegarde invalide : " + name + " est illisible (" + cause + ").");
    case ZipFileReader::Failure::Damaged:
      fail("Sauvegarde invalide : " + name + " est endommagé (" + cause + ").");
    case ZipFileReader::Failure::WriteFailed:
      fail("Écriture impossible de " + name + " : " + out.errorString());
  }
  if (!out.flush()) fail("Écriture impossible de " + name + " : " + out.errorString());
}

std::unique_ptr<ZipFileReader> openArchive(const QString& file) {
  try {
    return std::make_unique<ZipFileReader>(file);
  } catch (const std::exception& e) {
    fail("Sauvegarde invalide : archive illisible (" + QString::fromUtf8(e.what()) + ").");
  }
}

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

bool moveFile(const QString& from, const QString& to) {
  return QFile::rename(from, to);
}

}  // namespace

BackupRestore::BackupRestore(QString documentsDir) : documentsDir_(std::move(documentsDir)) {}

BackupRestore::~BackupRestore() {
  if (!staging_.isEmpty()) QDir(staging_).removeRecursively();
}

bool BackupRestore::isDatabaseEntry(const QString& name) {
  return name.endsWith(kDbName) && !name.startsWith('/') && !name.contains(QLatin1String(".."));
}

bool BackupRestore::isDocumentEntry(const QString& name) {
  return !name.contains(QLatin1String("..")) && DocumentsPaths::isDossierFile(name);
}

bool BackupRestore::extractDatabase(const QString& archiveFile, const QString& target) {
  const std::unique_ptr<ZipFileReader> archive = openArchive(archiveFile);
  const int index = databaseEntry(archive->members());
  if (index < 0) return false;
  extract(*archive, index, kDbName, target);
  return true;
}

void BackupRestore::checkDatabase(const QString& path) {
  if (head(path, 16) != kSqliteHeader) fail("Sauvegarde invalide : la base de données n'est pas une base SQLite.");
  QString verdict;
  try {
    SqliteDb db(path, SqliteDb::OpenMode::ReadWrite);
    verdict = db.scalar(QStringLiteral("PRAGMA quick_check")).toString();
  } catch (const std::exception& e) {
    verdict = QString::fromUtf8(e.what());
  }
  if (verdict != QLatin1String("ok")) fail("Sauvegarde invalide : la base de données est endommagée (" + verdict + ").");
}

void BackupRestore::stage(const QString& file, const Progress& progress) {
  // Inside Documents, so that every staged file takes its place by a rename.
  if (!QDir().mkpath(documentsDir_)) fail("Création du dossier impossible : " + documentsDir_);
  staging_ = documentsDir_ + "/.restauration-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!QDir().mkpath(staging_)) fail("Création du dossier impossible : " + staging_);
  if (head(file, 2) == "PK")
    stageArchive(file, progress);
  else
    stageBareDatabase(file);
}

void BackupRestore::stageBareDatabase(const QString& file) {
  if (head(file, 16) != kSqliteHeader)
    fail(QStringLiteral("Sauvegarde invalide : ce fichier n'est ni une archive ZIP ni une base SQLite."));
  const QString staged = staging_ + "/" + kDbName;
  if (!QFile::copy(file, staged)) fail("Copie impossible de la sauvegarde : " + file);
  checkDatabase(staged);
  hasDatabase_ = true;
}

void BackupRestore::stageArchive(const QString& file, const Progress& progress) {
  const std::unique_ptr<ZipFileReader> archive = openArchive(file);
  const QList<ZipFileReader::Member> members = archive->members();

  const int dbIndex = databaseEntry(members);
  std::vector<std::pair<int, QString>> documents;
  for (int i = 0; i < members.size(); ++i) {
    const ZipFileReader::Member& m = members[i];
    if (!m.named || m.name.endsWith('/') || m.symlink) continue;
    if (!isDatabaseEntry(m.name) && isDocumentEntry(m.name)) documents.emplace_back(i, m.name);
  }
  if (dbIndex < 0) fail(QStringLiteral("Sauvegarde invalide : tarvelinko.db introuvable."));

  if (progress) progress(QStringLiteral("Restauration de la base de données…"), 0.05);
  const QString stagedDb = staging_ + "/" + kDbName;
  extract(*archive, dbIndex, kDbName, stagedDb);
  checkDatabase(stagedDb);
  hasDatabase_ = true;

  const int n = int(documents.size());
  for (int i = 0; i < n; ++i) {
    const auto& [index, name] = documents[size_t(i)];
    extract(*archive, index, name, DocumentsPaths::resolveUnder(staging_ + "/files", name));
    documents_ << name;
    if (progress)
      progress(QStringLiteral("Restauration des documents… (%1/%2)").arg(i + 1).arg(n), 0.1 + 0.88 * (i + 1) / n);
  }
}

void BackupRestore::install(const Progress& progress) {
  if (!hasDatabase_) fail(QStringLiteral("Sauvegarde invalide : tarvelinko.db introuvable."));
  const QString aside = staging_ + "/remplaces";
  struct Move {
    QString target;
    QString keptAt;  // where the replaced file waits, empty when there was none
    bool installed = false;
  };
  std::vector<Move> moves;
  int asideCount = 0;

  auto setAside = [&](const QString& target) -> QString {
    if (!QFileInfo(target).exists() && !QFileInfo(target).isSymLink()) return {};
    const QString kept = aside + QStringLiteral("/%1").arg(++asideCount);
    if (!QDir().mkpath(aside) || !moveFile(target, kept)) fail("Remplacement impossible de " + target);
    return kept;
  };
  auto place = [&](const QString& staged, const QString& target) {
    makeParent(target);
    Move& move = moves.emplace_back(Move{target, {}, false});
    move.keptAt = setAside(target);
    if (!moveFile(staged, target)) fail("Remplacement impossible de " + target);
    move.installed = true;
  };

  try {
    const QString dbTarget = documentsDir_ + "/SQLite/" + kDbName;
    // A journal left beside the old database would be replayed into the new one.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const QString companion = dbTarget + QLatin1String(suffix);
      Move& move = moves.emplace_back(Move{companion, {}, false});
      move.keptAt = setAside(companion);
    }
    place(staging_ + "/" + kDbName, dbTarget);
    checkDatabase(dbTarget);
    for (const QString& name : std::as_const(documents_))
      place(DocumentsPaths::resolveUnder(staging_ + "/files", name), DocumentsPaths::resolveUnder(documentsDir_, name));
  } catch (...) {
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
      if (it->installed) QFile::remove(it->target);
      if (!it->keptAt.isEmpty()) moveFile(it->keptAt, it->target);
    }
    throw;
  }
  if (progress) progress(QStringLiteral("Finalisation…"), 1.0);
}
