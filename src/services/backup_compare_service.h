#pragma once

#include <QSet>
#include <QString>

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

// An entity on both sides whose modification stamps differ.
struct Conflict {
  QString id;
  EntityDiff local;
  EntityDiff backup;
  bool backupNewer = false;  // the backup's stamp sorts after the local one
};

struct CategoryDiff {
  std::vector<EntityDiff> added;  // in the backup, absent (or deleted) here
  std::vector<Conflict> conflicts;
  bool isEmpty() const { return added.empty() && conflicts.empty(); }
};

struct BackupComparison {
  QString backupDbPath;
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

// Compares a backup archive with the live main database, and copies back only the
// diagnosticians, clients, properties and missions (with their child rows) that the
// user picks; every other local row stays as it is.
class BackupCompareService {
 public:
  BackupCompareService(DriftDb& db, QString documentsDir);

  // Streams the archive's database to "SQLite/compare_tmp.db" and compares it.
  // Throws a French message ("Le ZIP ne contient pas de tarvelinko.db.", an archive
  // refused for a member leaving the folder or inflating past the limits) or the
  // reader's or database's error; no copy is left then.
  BackupComparison compare(const QString& archiveFile);

  // Adds the clients and properties that the selected missions need and are missing
  // here, then writes every selected row in one transaction. Returns how many
  // entities the completed selection holds. Throws; nothing is written then. A row
  // with a column unknown here or a value that does not fit its column is refused
  // by a French message naming it.
  int applyRestore(const QString& backupDbPath, RestoreSelection selection);

  void setSizeLimits(const BackupRestore::SizeLimits& limits) { limits_ = limits; }

  // Where the comparison puts the backup's database.
  static QString tempDbPath(const QString& documentsDir);
  // "dd/MM/yyyy HH:mm" in local time; "—" for an empty text; any other text as it is.
  static QString formatDate(const QString& stamp);

  // The tables written with a mission, in order (rows by mission_id).
  static const QStringList& missionChildTables();

 private:
  void cascadeMissionDeps(SqliteDb& backup, RestoreSelection& selection);

  DriftDb& db_;
  QString documentsDir_;
  BackupRestore::SizeLimits limits_;
};
