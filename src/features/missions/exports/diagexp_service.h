#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "shared/json.h"

class DossierDb;
class DriftDb;
struct Mission;

// A bundle that can't be imported (not a bundle, a missing mission, a member name that
// would leave the photos folder). The message is French.
class DiagexpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A written bundle, for the message and the share sheet.
struct DiagexpExport {
  QString path;        // absolute
  qint64 sizeBytes = 0;
  QStringList types;   // distinct diagnostic types, in bundle order
};

// The program's own mission bundle (".diagexp"): one JSON file carrying a mission, its
// client, its first property, the profile (without its mail settings), every diagnostic
// of its dossier and the photos these rows point to; and the import that makes a new
// mission of it on another machine.
class DiagexpService {
 public:
  explicit DiagexpService(DriftDb& db) : db_(db) {}

  // The bundle object of a mission over its open dossier.
  Json buildPayload(const QString& documentsDir, DossierDb& dossier, const Mission& mission) const;
  // Writes <documentsDir>/exports/Tarvelinko_<reference>_<date>_<time>.diagexp and its
  // entry in exports/index.json; returns the bundle's absolute path.
  QString writeExport(const Json& payload, const QString& missionId, const QString& reference,
                      const QString& documentsDir) const;
  // Both, for the mission screen.
  DiagexpExport exportMission(const QString& documentsDir, DossierDb& dossier, const Mission& mission) const;

  // Creates a new mission from a bundle object: client matched or created, a new property,
  // a dossier folder of its own with the diagnostic rows and the photos. All or nothing;
  // returns the new mission's id. Throws DiagexpError, SqliteError or std::runtime_error.
  QString importPayload(const Json& payload, const QString& documentsDir) const;
  // The same from a bundle file.
  QString importBundle(const QString& filePath, const QString& documentsDir) const;

  // Keys of a record's JSON (lower camel case) as column names: dateRdv -> date_rdv.
  static Json driftToJson(const Json& record);

 private:
  DriftDb& db_;
};

// The imported mission's folder, recorded through the typed layer.
class DiagexpMission {
 public:
  static void setDossierPath(DriftDb& db, const QString& missionId, const QString& path);
};
