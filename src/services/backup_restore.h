#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Puts a whole backup back under a Documents folder: a backup archive, or the bare
// database file of an older backup. Nothing is replaced before the whole backup is
// proven good: every archive member is read (its CRC checked) into a staging folder
// and the database must pass SQLite's own check. The staged files then take their
// places one by one; should a step fail, every replaced file is put back.
class BackupRestore {
 public:
  using Progress = std::function<void(const QString& label, double fraction)>;

  explicit BackupRestore(QString documentsDir);
  ~BackupRestore();  // removes the staging folder

  // Reads and checks the backup into the staging folder. Throws a French message.
  void stage(const QString& file, const Progress& progress);
  // Moves the staged files into place (after stage()). Throws, everything put back.
  void install(const Progress& progress);

  // Entry filter of an archive: the database member's name ends with
  // "tarvelinko.db"; documents are files under "dossiers/" with a safe name.
  static bool isDatabaseEntry(const QString& name);
  static bool isDocumentEntry(const QString& name);
  // Streams an archive's database member (the root "tarvelinko.db", else the first
  // whose name ends with it) to target. False when there is none; throws when the
  // archive or the member is unreadable.
  static bool extractDatabase(const QString& archiveFile, const QString& target);

 private:
  void stageArchive(const QString& file, const Progress& progress);
  void stageBareDatabase(const QString& file);
  static void checkDatabase(const QString& path);

  QString documentsDir_;
  QString staging_;
  bool hasDatabase_ = false;
  QStringList documents_;  // relative names, archive order
};
