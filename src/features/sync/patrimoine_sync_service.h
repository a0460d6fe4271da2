#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "shared/json.h"

class DriftDb;

// What a merge did, client counters then property counters.
struct MergeResult {
  int clientsAdded = 0;
  int clientsUpdated = 0;
  int clientsIgnored = 0;
  int biensAdded = 0;
  int biensUpdated = 0;
  int biensIgnored = 0;
  // "Clients : +1, MàJ 0, ignorés 2\nLogements : +0, MàJ 1, ignorés 0"
  QString summary() const;
};

// A value as the register fingerprints compare it: lower case, accents and "ç", "ñ" folded,
// trimmed, inner runs of white space as one blank.
QString normalizeRegisterText(const Json& value);
// "siret:<SIRET>" for a professional with a SIRET, else "np:<nom>|<prenom>|<cp>|<rue>";
// nothing without a name, or without both postcode and street.
std::optional<QString> clientFingerprint(const Json& client);
// "inv:<tax id>" and "cfp-lot:<client fingerprint>|<lot>", each when it can be made.
QStringList bienFingerprints(const Json& bien, const std::function<const Json*(const QString& id)>& clientById);

// The register of clients and properties as one JSON snapshot, and its merge into the
// local register: known properties are recognised, a newer local record is never
// overwritten, and the whole merge is written in one transaction or not at all.
class PatrimoineSyncService {
 public:
  explicit PatrimoineSyncService(std::shared_ptr<DriftDb> db);

  QString buildSnapshotJson();
  // Throws std::runtime_error with a French message ("Snapshot patrimoine invalide.").
  MergeResult mergeSnapshotJson(const QString& text);
  MergeResult mergeSnapshot(Json snapshot);

 private:
  // The live rows of a table by updated_at: every column, or only those named.
  std::vector<Json> rows(const QString& table, const QStringList& columns = {});
  std::shared_ptr<DriftDb> db_;
};
