#include "services/backup_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QStorageInfo>

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "data/db/database_bootstrap.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "services/backup_restore.h"
#include "services/mission_contents.h"
#include "shared/clock.h"
#include "shared/data_hold.h"
#include "shared/zip_writer.h"
#include "platform/error_text.h"

namespace {

const QString kDbEntry = QStringLiteral("tarvelinko.db");
const QString kDossiers = QStringLiteral("dossiers");

void removeIfPresent(const QString& path) {
  if (QFileInfo::exists(path) && !QFile::remove(path))
    throw std::runtime_error(("Suppression impossible : " + path).toStdString());
}

const char* const kCancelled = "Sauvegarde annulée.";

// Room kept free beyond the archive's estimate, for SQLite's copies to work in.
constexpr qint64 kArchiveMargin = 64LL << 20;

qint64 megabytesUp(qint64 bytes) { return (bytes + (1 << 20) - 1) >> 20; }

// A consistent copy taken by SQLite through a connection of our own, whatever
// other connections hold the file open. keepGoing is asked along the copy; false
// interrupts it.
void compactCopy(const QString& source, const QString& target, const std::function<bool()>& keepGoing = {}) {
  removeIfPresent(target);
  SqliteDb db(source, SqliteDb::OpenMode::ReadWrite);
  if (keepGoing)
    sqlite3_progress_handler(
        db.handle(), 4000, [](void* ask) { return (*static_cast<const std::function<bool()>*>(ask))() ? 0 : 1; },
        const_cast<std::function<bool()>*>(&keepGoing));
  try {
    db.vacuumInto(target);
  } catch (const std::exception&) {
    if (keepGoing && !keepGoing()) throw std::runtime_error(kCancelled);
    throw;
  }
}

// Archives leave the machine (share sheet, cloud drive): no password travels in them.
void stripSecrets(const QString& copyPath) {
  SqliteDb db(copyPath, SqliteDb::OpenMode::ReadWrite);
  if (!db.columnNames(QStringLiteral("diagnostiqueur")).contains(QStringLiteral("smtp_password"))) return;
  if (db.execute(QStringLiteral("UPDATE diagnostiqueur SET smtp_password = '' WHERE smtp_password <> ''")) == 0)
    return;
  // Rebuilding the file leaves no trace of the old values in free pages.
  db.exec(QStringLiteral("VACUUM"));
}

bool isJournalFile(const QString& name) {
  return name.endsWith(QLatin1String("-journal")) || name.endsWith(QLatin1String("-wal")) ||
         name.endsWith(QLatin1String("-shm"));
}

// Removes a set of scratch files when the archive is done or has failed.
class ScratchFiles {
 public:
  ~ScratchFiles() {
    for (const QString& path : paths_) QFile::remove(path);
    if (!dir_.isEmpty()) QDir(dir_).removeRecursively();
  }
  void add(const QString& path) { paths_.push_back(path); }
  void setDir(const QString& dir) { dir_ = dir; }

 private:
  std::vector<QString> paths_;
  QString dir_;
};

// Archives being made in this process: only the first one may take what a cut
// run left for its own, since libzip's temporary file of another looks the same.
class RunningArchive {
 public:
  RunningArchive() : alone_(count().fetch_add(1) == 0) {}
  ~RunningArchive() { count().fetch_sub(1); }
  bool alone() const { return alone_; }

 private:
  static std::atomic<int>& count() {
    static std::atomic<int> running{0};
    return running;
  }
  bool alone_;
};

// libzip writes an archive into "<name>.<random letters and digits>" and renames it at
// the end: a run cut short leaves that file, and its database copies.
void removeLeftoversIn(const QString& backups) {
  static const QRegularExpression leftover(QStringLiteral("^tarvelinko_backup_.*\\.zip\\.[A-Za-z0-9]+$"));
  for (const QString& name : QDir(backups).entryList(QDir::Files | QDir::Hidden))
    if (leftover.match(name).hasMatch()) QFile::remove(backups + "/" + name);
  for (const char* copy : {".backup_db_tmp.db", ".backup_db_auto_tmp.db"}) {
    QFile::remove(backups + "/" + copy);
    QDir(backups + "/" + copy + ".dossiers").removeRecursively();
  }
}

}  // namespace

void BackupService::removeLeftovers(const QString& documentsDir) {
  const RunningArchive running;
  if (running.alone()) removeLeftoversIn(DatabaseBootstrap(documentsDir).backupsDir());
}

BackupService::BackupService(QString documentsDir) : documentsDir_(std::move(documentsDir)) {}

QString BackupService::createBackupZip(const ArchiveProgress& progress) {
  return createArchive(QStringLiteral("tarvelinko_backup_%1.zip"), QStringLiteral(".backup_db_tmp.db"), true,
                       progress);
}

QString BackupService::createDbOnlyBackupZip(const ArchiveProgress& progress) {
  return createArchive(QStringLiteral("tarvelinko_backup_auto_%1.zip"), QStringLiteral(".backup_db_auto_tmp.db"),
                       false, progress);
}

QString BackupService::createArchive(const QString& archiveName, const QString& tempCopyName, bool withDossiers,
                                     const ArchiveProgress& progress) {
  const QString stamp = timestamps::fileStampNow();
  const DatabaseBootstrap bootstrap(documentsDir_);
  const QString backups = bootstrap.backupsDir();
  if (!QDir().mkpath(backups))
    throw std::runtime_error(("Création du dossier impossible : " + backups).toStdString());
  const RunningArchive running;
  if (running.alone()) removeLeftoversIn(backups);
  // The copies take the first tenth, the archive the rest.
  double reached = 0;
  auto follow = [&progress, &reached](double fraction) {
    reached = fraction;
    if (progress && !progress(fraction)) throw std::runtime_error(kCancelled);
  };
  // Asked along a database copy, at the figure reached.
  const std::function<bool()> keepGoing = [&progress, &reached] { return !progress || progress(reached); };
  follow(0);

  checkSpace(backups, bootstrap.dbPath(), withDossiers);

  ScratchFiles scratch;
  const QString dbCopy = backups + "/" + tempCopyName;
  scratch.add(dbCopy);
  compactCopy(bootstrap.dbPath(), dbCopy, keepGoing);
  stripSecrets(dbCopy);

  const QString archivePath = backups + "/" + archiveName.arg(stamp);
  ZipWriter zip(archivePath);
  zip.addFile(kDbEntry, dbCopy, ZipWriter::Compression::Deflate);

  if (withDossiers) {
    // Each mission database goes in as SQLite's own copy, never as a file that
    // may be half-written; their journals stay out.
    const QString copies = backups + "/" + tempCopyName + ".dossiers";
    QDir(copies).removeRecursively();
    if (!QDir().mkpath(copies))
      throw std::runtime_error(("Création du dossier impossible : " + copies).toStdString());
    scratch.setDir(copies);

    // The missions' folders, and what their reports append: the profile's
    // certificates and insurance, the Word templates.
    QStringList files;
    for (const QString& folder : MissionContents::documentFolders()) {
      const QString dir = documentsDir_ + "/" + folder;
      if (!QFileInfo(dir).isDir()) continue;
      QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
      QStringList found;
      while (it.hasNext()) found << it.next();
      found.sort();
      files << found;
    }
    const QDir base(documentsDir_);
    int copyIndex = 0;
    int seen = 0;
    for (const QString& path : std::as_const(files)) {
      follow(0.1 * seen++ / files.size());
      const QFileInfo info(path);
      if (info.isSymLink() || isJournalFile(info.fileName())) continue;
      const QString entry = base.relativeFilePath(path);
      if (entry.startsWith(kDossiers + "/") && info.fileName() == QLatin1String("dossier.db")) {
        const QString copy = copies + QStringLiteral("/%1.db").arg(++copyIndex);
        compactCopy(path, copy, keepGoing);
        zip.addFile(entry, copy, ZipWriter::Compression::Deflate);
      } else {
        zip.addFile(entry, path, ZipWriter::Compression::Deflate);
      }
    }
  }
  follow(0.1);
  zip.commit(progress ? ZipWriter::Progress([&progress](double fraction) { return progress(0.1 + 0.9 * fraction); })
                      : ZipWriter::Progress());
  return archivePath;
}

void BackupService::checkSpace(const QString& backups, const QString& mainDb, bool withDossiers) const {
  // Photos are stored as they are: the archive is about the size of its files, and each
  // database is there twice until the archive is closed (its copy, then its entry).
  qint64 needed = 2 * QFileInfo(mainDb).size() + kArchiveMargin;
  for (const QString& folder : withDossiers ? MissionContents::documentFolders() : QStringList()) {
    QDirIterator it(documentsDir_ + "/" + folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo info(it.next());
      if (isJournalFile(info.fileName())) continue;
      needed += info.size() * (info.fileName() == QLatin1String("dossier.db") ? 2 : 1);
    }
  }
  const qint64 available = availableBytes_ >= 0 ? availableBytes_ : QStorageInfo(backups).bytesAvailable();
  if (available >= 0 && needed > available)
    throw std::runtime_error(QStringLiteral("Espace disque insuffisant : la sauvegarde demande %1 Mo, %2 Mo sont "
                                            "libres. Libérez de la place puis recommencez.")
                                 .arg(megabytesUp(needed))
                                 .arg(available >> 20)
                                 .toStdString());
}

void BackupService::runWorker(const std::function<void(const Post&)>& body, const Progress& onProgress) {
  QObject receiver;  // on the caller's thread: every message is handled there
  QEventLoop loop;
  bool settled = false;
  bool succeeded = false;
  QString error;
  auto settle = [&](bool ok, const QString& message) {
    settled = true;
    succeeded = ok;
    error = message;
    loop.quit();
  };
  auto handle = [&](const QVariant& message) {
    if (settled) return;
    if (!message.isValid()) return settle(false, QStringLiteral("Restauration interrompue (mémoire insuffisante ?)."));
    if (message.typeId() == QMetaType::QString && message.toString() == QLatin1String("done")) return settle(true, {});
    const QVariantList list = message.toList();
    const int type = list.size() == 2 ? list[1].typeId() : QMetaType::UnknownType;
    if (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong) {
      try {
        if (onProgress) onProgress(list[0].toString(), list[1].toDouble());
      } catch (...) {
        // a failing progress display never stops the restore
      }
      return;
    }
    if (list.size() > 1 && list[0].toString() == QLatin1String("error")) return settle(false, list[1].toString());
    settle(false, list.isEmpty() ? message.toString() : list[0].toString());
  };
  const Post post = [&receiver, &handle](const QVariant& message) {
    QMetaObject::invokeMethod(&receiver, [&handle, message] { handle(message); }, Qt::QueuedConnection);
  };

  std::thread worker([&] {
    try {
      body(post);
    } catch (const std::bad_alloc&) {
      // no memory left to report with: the end notice below says it
    } catch (const std::exception& e) {
      post(QVariantList{userErrorText(e)});
    } catch (...) {
      post(QVariantList{QStringLiteral("Erreur inconnue de la restauration.")});
    }
    post(QVariant());
  });
  // What the user does meanwhile waits: a page opened or a tap would read or write the
  // files being replaced.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The worker stops right after its outcome; messages it posts meanwhile are dropped
  // with the receiver, which outlives it.
  worker.join();
  if (!succeeded) throw std::runtime_error(error.toStdString());
}

BackupService::Restored BackupService::restore(const QString& file, std::shared_ptr<BackupRestore> checked,
                                               const Progress& onProgress, Mode mode) {
  auto report = [&](const QString& label, double fraction) {
    try {
      if (onProgress) onProgress(label, fraction);
    } catch (...) {
    }
  };
  if (!checked) {
    report(QStringLiteral("Lecture de la sauvegarde…"), 0);
    QFile probe(file);
    const bool archive = probe.open(QIODevice::ReadOnly) && probe.read(2) == "PK";
    probe.close();
    if (archive)
      report(QStringLiteral("Démarrage de la restauration…"), 0.02);
    else
      report(QStringLiteral("Vérification de la sauvegarde…"), 0.02);
  }

  const QString documents = documentsDir_;
  const bool install = mode != Mode::check && mode != Mode::stage;
  // Written by the worker before it reports; read once it has been joined.
  auto outcome = std::make_shared<Restored>();
  // The staged tree goes to the worker, which alone may drop it: removing it takes as
  // long as writing it did, never on the caller's thread.
  auto handed = std::make_shared<std::shared_ptr<BackupRestore>>(std::move(checked));
  // No connection may stay on a dossier file that the restore moves aside: its next
  // write would go to the file set aside, and its log beside the new one. They are
  // opened again, on the restored files, once the worker is done.
  std::optional<DossierDb::AllClosed> dossiersClosed;
  if (install) dossiersClosed.emplace();
  runWorker(
      [documents, file, mode, install, outcome, handed](const Post& post) {
        const DataHold::Restoring restoring;
        try {
          const auto progress = [&post](const QString& label, double fraction) {
            post(QVariantList{label, fraction});
          };
          {
            std::shared_ptr<BackupRestore> restore = std::move(*handed);
            if (!restore) {
              restore = std::make_shared<BackupRestore>(documents);
              restore->stage(file, progress);
            }
            if (install) {
              restore->install(progress);
              outcome->safetyArchive = restore->safetyArchive();
              outcome->skippedPhotos = restore->skippedPhotos();
            } else if (mode == Mode::stage) {
              outcome->staged = std::move(restore);
            }
          }
          if (!install) progress(QStringLiteral("Vérification terminée"), 0.6);
          post(QStringLiteral("done"));
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception& e) {
          post(QVariantList{QStringLiteral("error"), userErrorText(e)});
        }
      },
      onProgress);
  return *outcome;
}

BackupService::Restored BackupService::fullRestore(const QString& file, const Progress& onProgress) {
  return restore(file, {}, onProgress, Mode::full);
}

void BackupService::checkBackup(const QString& file, const Progress& onProgress) {
  restore(file, {}, onProgress, Mode::check);
}

std::shared_ptr<BackupRestore> BackupService::stageBackup(const QString& file, const Progress& onProgress) {
  return restore(file, {}, onProgress, Mode::stage).staged;
}

BackupService::Restored BackupService::installStaged(std::shared_ptr<BackupRestore> staged,
                                                     const Progress& onProgress) {
  if (!staged) throw std::runtime_error("Sauvegarde invalide : tarvelinko.db introuvable.");
  return restore({}, std::move(staged), onProgress, Mode::full);
}

void BackupService::dropStaged(std::shared_ptr<BackupRestore> staged) {
  if (!staged) return;
  QThreadPool::globalInstance()->start([staged = std::move(staged)]() mutable { staged.reset(); });
}
