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
// now, with "_2", "_3"... when another mission already owns that folder or it already
// holds a dossier.db, so that two missions never share one dossier.
class MissionDossierFolder {
 public:
  // `mainDb` holds the missions table. Throws MissionNotFoundError.
  static QString resolve(SqliteDb& mainDb, const QString& missionId, const QString& documentsDir);
};
