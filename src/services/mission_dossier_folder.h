#pragma once

#include <QString>

#include "shared/state_error.h"

class SqliteDb;

// No mission row with the id asked for.
class MissionNotFoundError : public StateError {
 public:
  MissionNotFoundError() : StateError(QStringLiteral("Mission introuvable")) {}
};

// Where a mission's dossier lives, relative to Documents. The folder recorded in the
// mission wins for good; a mission without one gets "dossiers/<year>/<reference>" recorded
// now, with "_2", "_3"... when another mission records that folder, so that two missions
// never share one dossier. A folder no mission records is the one earlier versions
// used without recording it: its dossier is this mission's.
class MissionDossierFolder {
 public:
  // `mainDb` holds the missions table. Throws MissionNotFoundError.
  static QString resolve(SqliteDb& mainDb, const QString& missionId);

  // "dossiers/<year of dateRdv, else of today>/<reference as a folder name>".
  static QString baseOf(const QString& reference, const QString& dateRdv);
  // The first of base, base_2, base_3... that no mission but missionId records.
  static QString freeFolder(SqliteDb& mainDb, const QString& missionId, const QString& base);
  // Records, for each mission without a folder (in the order they were written), the one
  // resolve() would give, leaving its stamps as they are: for rows a restore writes as
  // the backup held them.
  static void recordMissing(SqliteDb& mainDb);
};
