#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class BackupRestore;

// Turns the local data into a backup archive (a plain ZIP: "tarvelinko.db" at the
// root, the compacted main database, and for a full archive every file of the
// folders a mission's reports read, under their own names: "dossiers/...", the
// profile's certificates "diagnostiqueur_pdfs/..." and the Word templates
// "Modeles/..."). The synchronisation reads this same layout.
// Every path is relative to the Documents folder handed in; the service keeps no
// state between calls.
class BackupService {
 public:
  explicit BackupService(QString documentsDir);

  // Follows the making of an archive (a fraction from 0 to 1), on the thread that makes
  // it; answering false cancels it, also while a database is being copied: the call
  // then throws "Sauvegarde annulée." and leaves no file behind. BackupJob runs them
  // off the window's thread.
  using ArchiveProgress = std::function<bool(double fraction)>;

  // "backups/tarvelinko_backup_<stamp>.zip": database, dossiers, profile PDFs and Word
  // templates. Returns its path.
  // Any thread may make it; what an earlier one cut short left is removed first.
  QString createBackupZip(const ArchiveProgress& progress = {});
  // "backups/tarvelinko_backup_auto_<stamp>.zip": the database alone. Returns its path.
  QString createDbOnlyBackupZip(const ArchiveProgress& progress = {});

  // Free bytes of the backups folder's disk; tests set their own figure. An archive
  // that would not fit (its files' size and a margin) is refused before anything is
  // written, saying how much it needs.
  void setAvailableBytes(qint64 bytes) { availableBytes_ = bytes; }

  using Progress = std::function<void(const QString& label, double fraction)>;
  // Puts a whole backup (an archive, or the bare database file of an older backup)
  // back in place, on a worker thread; onProgress runs on the caller's thread and
  // what it throws is ignored (a fraction of BackupRestore::kBusy: its phase is busy).
  // Throws a French message; a refused backup changes nothing. The caller closes its own
  // database connection first; the open dossiers are closed here for the time of the
  // restore and opened again on the files then in place (DossierDb::AllClosed).
  struct Restored {
    QString safetyArchive;       // of the data replaced, relative to Documents; empty when none
    QStringList skippedPhotos;   // photos of the backup that do not decode, left out
    std::shared_ptr<BackupRestore> staged;  // stageBackup() only
  };
  Restored fullRestore(const QString& file, const Progress& onProgress);
  // The same reading and checks, changing nothing.
  void checkBackup(const QString& file, const Progress& onProgress);
  // The reading and checks, the checked tree kept for installStaged(): the backup screen
  // checks before it closes the database, then puts that tree in place, so the backup
  // is read, decoded and written once. Throws a French message.
  std::shared_ptr<BackupRestore> stageBackup(const QString& file, const Progress& onProgress);
  Restored installStaged(std::shared_ptr<BackupRestore> staged, const Progress& onProgress);
  // Lets go of a staged tree that will not be installed, its removal off the caller's thread.
  static void dropStaged(std::shared_ptr<BackupRestore> staged);
  // What an archive cut short left in the backups folder (its partial file, its database
  // copies), unless an archive is being made in this process.
  static void removeLeftovers(const QString& documentsDir);

  // How the worker reports: [label, fraction], ["error", message], "done"; the
  // runtime adds [message] for an escaped exception and an empty value once the
  // worker has ended. The first outcome settles; later messages change nothing.
  using Post = std::function<void(const QVariant&)>;
  static void runWorker(const std::function<void(const Post&)>& body, const Progress& onProgress);

 private:
  enum class Mode { check, stage, full };
  Restored restore(const QString& file, std::shared_ptr<BackupRestore> checked, const Progress& onProgress,
                   Mode mode);
  QString createArchive(const QString& archiveName, const QString& tempCopyName, bool withDossiers,
                        const ArchiveProgress& progress);

  void checkSpace(const QString& backups, const QString& mainDb, bool withDossiers) const;

  QString documentsDir_;
  qint64 availableBytes_ = -1;
};
