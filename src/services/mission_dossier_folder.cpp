/*
 * Chooses the dossier folder of a mission and stores it in missions.dossier_path. baseOf gives the
 * wished name and freeFolder adds a suffix while another row holds it, comparing with that column
 * alone and not with the disk. Each choice is written before the next mission is looked at, since
 * the next search finds it only there.
 */
#include "services/mission_dossier_folder.h"

#include <QDate>

#include <optional>

#include "data/db/sqlite_db.h"
#include "services/dossier_service.h"
#include "shared/clock.h"

QString MissionDossierFolder::baseOf(const QString& reference, const QString& dateRdv) {
  const QDate date = timestamps::parseIsoDate(dateRdv);
  return DossierService::relativePath(reference, date.isValid() ? std::optional<QDate>(date) : std::nullopt);
}

QString MissionDossierFolder::freeFolder(SqliteDb& mainDb, const QString& missionId, const QString& base) {
  const auto recordedByAnother = [&](const QString& folder) {
    return mainDb.scalar("SELECT 1 FROM missions WHERE dossier_path = ? AND id <> ? LIMIT 1", {folder, missionId})
        .isValid();
  };
  QString relative = base;
  // The suffix goes on base, not on the last try: with base and base_2 held by others, n reaches 3
  // and base_3 is returned.
  for (int n = 2; recordedByAnother(relative); ++n) relative = base + '_' + QString::number(n);
  return relative;
}

QString MissionDossierFolder::resolve(SqliteDb& mainDb, const QString& missionId) {
  const auto mission =
      mainDb.selectOne("SELECT reference, date_rdv, dossier_path FROM missions WHERE id = ?", {missionId});
  if (!mission) throw MissionNotFoundError();
  const QString stored = mission->value("dossier_path").toString();
  if (!stored.isEmpty()) return stored;

  const QString relative = freeFolder(
      mainDb, missionId, baseOf(mission->value("reference").toString(), mission->value("date_rdv").toString()));
  // Unlike recordMissing, this stamps the row and marks it for sync.
  mainDb.execute(
      "UPDATE missions SET dossier_path = ?, updated_at = ?, sync_status = 'pending_sync' "
      "WHERE id = ? AND (dossier_path IS NULL OR dossier_path = '')",
      {relative, timestamps::isoUtcNow(), missionId});
  return relative;
}

void MissionDossierFolder::recordMissing(SqliteDb& mainDb) {
  // Two missions with the same base get base and base_2, the lower rowid first.
  const auto missions = mainDb.select(
      "SELECT id, reference, date_rdv FROM missions WHERE dossier_path IS NULL OR dossier_path = '' ORDER BY rowid");
  for (const SqlRow& m : missions) {
    const QString id = m.value("id").toString();
    const QString relative =
        freeFolder(mainDb, id, baseOf(m.value("reference").toString(), m.value("date_rdv").toString()));
    mainDb.execute("UPDATE missions SET dossier_path = ? WHERE id = ?", {relative, id});
  }
}
