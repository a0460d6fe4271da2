#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>

#include <functional>
#include <vector>

#include "services/backup_restore.h"

class DriftDb;
class SqliteDb;

// One entity of one side of a comparison, as the list shows it.
struct EntityDiff {
  QString id;
  QString label;
  QString detail;  // one line, with its last modification date
};

// A column whose value differs between the two versions of an entity, each value in the
// words the screen shows ("—" for none).
struct FieldChange {
  QString label;
  QString local;
  QString backup;
};

// An entity on both sides whose modification stamps differ.
struct Conflict {
  QString id;
  EntityDiff local;
  EntityDiff backup;
  bool backupNewer = false;  // the backup's stamp sorts after the local one
  // The values that differ, in the columns' order (the stamp left out: the details date it).
  std::vector<FieldChange> fields;
};

struct CategoryDiff {
  std::vector<EntityDiff> added;  // in the backup, absent (or deleted) here
  std::vector<Conflict> conflicts;
  bool isEmpty() const { return added.empty() && conflicts.empty(); }
};

struct BackupComparison {
  QString backupDbPath;
  QString archivePath;
  // A full archive holds the missions' folders; a database-only one (a device's
  // snapshot, the automatic backup) leaves the surveys here as they are.
  bool hasDossiers = false;
  // Missions of the backup (new or in conflict) whose folder exists here: restoring
  // one replaces that folder.
  QSet<QString> localDossiers;
  // Missions of the backup whose folder is here another mission's (its reference): such a
  // mission comes back in a new folder, the other mission's left as it is.
  QHash<QString, QString> takenDossiers;
  CategoryDiff diagnostiqueurs;
  CategoryDiff clients;
  CategoryDiff biens;
  CategoryDiff missions;
};

// The ids ticked for a restore, per category.
struct RestoreSelection {
  QSet<QString> diagnostiqueurs;
  QSet<QString> clients;
  QSet<QString> biens;
  QSet<QString> missions;
  int total() const {
    return int(diagnostiqueurs.size() + clients.size() + biens.size() + missions.size());
  }
};

// What a restore did, for its message.
struct RestoreOutcome {
  int total = 0;                 // entities of the completed selection
  int dossiersRestored = 0;      // mission folders put back from the archive (with, for a
                                 // restored profile, its certificates missing here)
  QStringList withoutDossier;    // missions (references) whose folder the archive does not hold
  QStringList relocated;         // "<reference> : <new folder>", for a folder here another mission's
  QStringList templatesAdded;    // Word templates of the archive this device lacked
  QStringList templatesKept;     // Word templates of this device left as they are, the archive's differing
  // The copy of the folders replaced here and of the rows as they were (relative to
  // Documents, among the local backups); empty when no folder here was replaced.
  QString safetyArchive;
  // "<reference> (<n>)": report records withdrawn from a restored mission, their file
  // being absent from the folder the archive brought.
  QStringList reportsWithdrawn;
  QStringList skippedPhotos;     // photos of the archive that do not decode, left out (one here stays)
};

// Compares a backup archive with the live main database, and copies back only the
// diagnosticians, clients, properties and missions that the user picks; every other
// local row stays as it is. A mission comes back whole (MissionContents): its rows of
// the main database and, from a full archive, its dossier folder, never one without the
// other when the archive holds both.
class BackupCompareService {
 public:
  BackupCompareService(DriftDb& db, QString documentsDir);

  // Streams the archive's database to "SQLite/compare_tmp.db" and compares it.
  // Throws a French message ("Le ZIP ne contient pas de tarvelinko.db.", an archive
  // refused for a member leaving the folder or inflating past the limits) or the
  // reader's or database's error; no copy is left then.
  BackupComparison compare(const QString& archiveFile);
  // The same with the live rows read through that connection (one of the caller's own, so
  // that the comparison can run beside the window).
  BackupComparison compare(const QString& archiveFile, SqliteDb& live);

  // Adds the clients and properties that the selected missions need and are missing
  // here, then writes every selected row in one transaction. Returns how many
  // entities the completed selection holds. Throws; nothing is written then. A row
  // with a column unknown here or a value that does not fit its column is refused
  // by a French message naming it.
  int applyRestore(const QString& backupDbPath, RestoreSelection selection);
  // The same with each selected mission's folder from the compared archive when it holds
  // them: the folders are read and checked first, then take their places (a folder here
  // replaced) in the same step as the rows are committed; a failure puts everything back.
  // A folder here that is replaced is first kept, with the main database as it is, in a
  // safety archive among the local backups; a restored mission's report records whose file
  // its folder then lacks are withdrawn.
  RestoreOutcome applyRestore(const BackupComparison& comparison, RestoreSelection selection);

  void setSizeLimits(const BackupRestore::SizeLimits& limits) { limits_ = limits; }
  // What a comparison has done so far (the backup's database read, then its conflicts'
  // values and its missions' folders looked at), or a restore (the archive's files read
  // and checked, then the entities written), counted out of total. Called on the thread
  // that compares or restores.
  using Progress = std::function<void(const QString& phase, int done, int total)>;
  void setProgress(Progress progress) { progress_ = std::move(progress); }
  // Writes the restored folders back to the disk before their rows are committed
  // (RestoreJournal::flushDisk unless set; tests watch it or make it fail).
  void setDiskFlush(std::function<void(const QString& documentsDir)> flush) { diskFlush_ = std::move(flush); }

  // Where the comparison puts the backup's database.
  static QString tempDbPath(const QString& documentsDir);
  // "dd/MM/yyyy HH:mm" in local time; "—" for an empty text; any other text as it is.
  static QString formatDate(const QString& stamp);

  // The folder (relative to Documents) a backup's mission row names, when it is one of
  // the missions' folders; empty otherwise.
  static QString dossierFolderOf(SqliteDb& backup, const QString& missionId);
  // Where a backup's mission goes here: the folder its row records, else the one the
  // mission records here, else the one its reference and date give.
  static QString folderHere(SqliteDb& backup, SqliteDb& live, const QString& missionId);

 private:
  void cascadeMissionDeps(SqliteDb& backup, RestoreSelection& selection);
  // A folder for a backup's mission that no mission here records, that does not exist here
  // and that is none of `taken`: "dossiers/<year>/<reference>", then "_2", "_3"...
  QString freeFolder(SqliteDb& backup, const QString& missionId, const QStringList& taken);
  RestoreOutcome restore(const QString& backupDbPath, RestoreSelection selection, const QString& archiveFile);

  DriftDb& db_;
  QString documentsDir_;
  BackupRestore::SizeLimits limits_;
  Progress progress_;
  std::function<void(const QString& documentsDir)> diskFlush_;
};
