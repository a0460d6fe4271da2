#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "shared/zip_reader.h"


// Puts a whole backup back under a Documents folder: a backup archive, or the bare
// database file of an older backup. Nothing is replaced before the whole backup is
// proven good: its inflated size fits the disk, every archive member is read (its CRC
// checked) into a staging folder, and every database is one of this application's
// (its tables and columns, no trigger or view, a schema version this one reads, SQLite's
// integrity check). A file already here as the backup holds it stays in place (found so
// at the check, and unchanged when the data is replaced). The data about to be replaced
// is packed into a safety archive in the backups folder; the staged files then take
// their places one by one, after the plan of these moves is written down
// (RestoreJournal): should a step fail, or the process be cut, every replaced file is
// put back, each database with its journals.
class BackupRestore {
 public:
  using Progress = std::function<void(const QString& label, double fraction)>;
  // The fraction of a step that counts nothing it could show (a library's single call,
  // SQLite's check of a database): the bar shows its phase as busy until the next report.
  static constexpr double kBusy = -1;

  explicit BackupRestore(QString documentsDir);
  ~BackupRestore();  // removes the staging folder

  // Reads and checks the backup into the staging folder. Throws a French message.
  void stage(const QString& file, const Progress& progress);
  // Moves the staged files into place (after stage()). Throws, everything put back.
  void install(const Progress& progress);

  // The safety archive of the last install(), relative to Documents; empty when there
  // was nothing to keep.
  QString safetyArchive() const { return safetyTarget_; }

  // Free bytes of the Documents disk; tests set their own figure.
  void setAvailableBytes(qint64 bytes) { availableBytes_ = bytes; }
  // Runs after every rename of install() (tests cut the process there).
  void setAfterEachRename(std::function<void()> hook) { afterEachRename_ = std::move(hook); }
  // Writes the restored files back to the disk before the restore is marked complete
  // (RestoreJournal::flushDisk unless set; tests watch it).
  void setDiskFlush(std::function<void(const QString& documentsDir)> flush) { diskFlush_ = std::move(flush); }

  // How much an archive may inflate to: a backup holds one compacted database, photos
  // (stored as they are) and documents, none of which compresses past these ratios.
  // Checked on the sizes the archive declares before anything is written, and counted
  // again while inflating, where a member that lies about its size is stopped.
  struct SizeLimits {
    qint64 maxRatio = 200;              // one member, past ratioFloor bytes
    qint64 maxTotalRatio = 100;         // all members together, past totalRatioFloor bytes
    qint64 ratioFloor = 16LL << 20;
    qint64 totalRatioFloor = 64LL << 20;
    qint64 maxTotal = 64LL << 30;       // whatever the archive's size
  };
  void setSizeLimits(const SizeLimits& limits) { limits_ = limits; }

  // Entry filter of an archive: the database member's name ends with
  // "tarvelinko.db"; documents are files with a safe name under the folders a full
  // archive carries (MissionContents::documentFolders).
  static bool isDatabaseEntry(const QString& name);
  static bool isDocumentEntry(const QString& name);
  // Streams an archive's database member (the root "tarvelinko.db", else the first
  // whose name ends with it) to target, within the limits. False when there is none;
  // throws when the archive is refused or the member unreadable (target is then removed).
  static bool extractDatabase(const QString& archiveFile, const QString& target, const SizeLimits& limits);

  // Streams every file of the archive that is one of the paths, or lies under one of them
  // (relative to Documents: "dossiers/2026/R-1", "diagnostiqueur_pdfs/cert_1.pdf"), into
  // the same place under targetRoot, within the limits, each dossier database checked as
  // a full restore checks it. Returns the paths the archive holds files of. Throws a French message; what was written under targetRoot stays for
  // the caller to remove. onFile hears each file written, with how many there are.
  // A photo that does not decode is left out, as the full restore leaves it, and named in
  // unreadablePhotos; its compressed bytes do not count in the ratio (padding there would
  // hide what the other members inflate to).
  // What the user is told of the photos left out: how many, and the first five by name.
  static QString skippedPhotosText(const QStringList& photos);
  static QStringList extractFolders(const QString& archiveFile, const QStringList& folders, const QString& targetRoot,
                                    const SizeLimits& limits,
                                    const std::function<void(int done, int total)>& onFile = {},
                                    QStringList* unreadablePhotos = nullptr);
  // Checks a main database as the restore checks the archive's (SQLite's integrity, no
  // trigger or view, a schema version this program reads, its tables, columns and rows);
  // scratchDir holds a copy brought to this version meanwhile. Throws a French message.
  static void checkMainDatabase(const QString& path, const QString& scratchDir);

  // Packs files (archive name, absolute path) into zipPath, each database read as SQLite
  // sees it with its journals (copies made in scratchDir), on the disk itself when it
  // returns: the copy of data a restore is about to replace. follow hears the fraction done.
  static void packSafetyArchive(const QString& zipPath, const std::vector<std::pair<QString, QString>>& files,
                                const QString& scratchDir, const std::function<void(double fraction)>& follow);
  // Where that copy goes among the local backups, relative to Documents: a name no file
  // there has yet.
  static QString freeSafetyArchiveName(const QString& documentsDir);

  // A file named as a photo (.jpg, .jpeg, .png) whose bytes are no whole picture within the
  // bounds of pictures from outside (its header read first): cut short, damaged, too large.
  // Such a file is left out of what a restore or an import writes.
  static bool isPhotoName(const QString& name);
  static bool refusesPhoto(const QString& name, const QString& path);

  // Photos of the archive left out because they do not decode (cut short, damaged): the
  // files here keep their place. Relative names, archive order.
  QStringList skippedPhotos() const { return skippedPhotos_; }

 private:
  void stageArchive(const QString& file, const Progress& progress);
  void stageBareDatabase(const QString& file, const Progress& progress);
  // Room for what is written and for the safety copy of what it replaces (and of the database here).
  void checkSpace(qint64 written, qint64 replaced) const;
  void extractCounted(ZipFileReader& archive, int index, qint64 declared, const QString& name, const QString& target,
                      ZipFileReader::Extracted* extracted);
  // One document of the archive into the staging folder, checked; thread-safe.
  struct Staged {
    enum class Outcome { Written, Unchanged, Unreadable } outcome = Outcome::Written;
    qint64 size = 0;  // of the file here, when unchanged
    QDateTime modified;
    ZipFileReader::Extracted extracted;
  };
  Staged stageDocument(ZipFileReader& archive, int index, qint64 declared, const QString& name);
  QString packSafetyArchive(const Progress& progress);

  QString documentsDir_;
  QString staging_;
  bool hasDatabase_ = false;
  bool journalWritten_ = false;  // from then on the journal owns the staging folder
  QStringList documents_;  // relative names, archive order
  QString safetyTarget_;
  qint64 availableBytes_ = -1;
  SizeLimits limits_;
  std::atomic<qint64> budget_ = 0;  // bytes the members still to inflate may write
  QStringList skippedPhotos_;
  // Files here already as the backup holds them: left in place, not staged.
  struct Unchanged {
    QString name;
    qint64 size = 0;
    QDateTime modified;
  };
  std::vector<Unchanged> unchanged_;
  std::function<void()> afterEachRename_;
  std::function<void(const QString& documentsDir)> diskFlush_;
};
