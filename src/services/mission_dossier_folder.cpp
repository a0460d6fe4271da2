#include "services/mission_dossier_folder.h"

#include <QDate>
#include <QFile>

#include <optional>

#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "services/dossier_service.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"

namespace {

std::optional<QDate> parseDate(const QString& text) {
  const QDate date = timestamps::parseIsoDate(text);
  if (!date.isValid()) return std::nullopt;
  return date;
}

bool isTaken(SqliteDb& mainDb, const QString& missionId, const QString& documentsDir,
             const QString& relative) {
  const bool recorded =
      mainDb.scalar("SELECT 1 FROM missions WHERE dossier_path = ? AND id <> ? LIMIT 1", {relative, missionId})
          .isValid();
  return recorded ||
         QFile::exists(DocumentsPaths::resolveUnder(documentsDir, relative) + '/' + DossierDb::kFileName);
}

}  // namespace

QString MissionDossierFolder::resolve(SqliteDb& mainDb, const QString& missionId,
                                      const QString& documentsDir) {
  const auto mission =
      mainDb.selectOne("SELECT reference, date_rdv, dossier_path FROM missions WHERE id = ?", {missionId});
  if (!mission) throw MissionNotFoundError();
  const QString stored = mission->value("dossier_path").toString();
  if (!stored.isEmpty()) return stored;

  const QString base = resolveDossierPath(parseDate(mission->value("date_rdv").toString()), QString(),
                                          mission->value("reference").toString());
  QString relative = base;
  for (int n = 2; isTaken(mainDb, missionId, documentsDir, relative); ++n)
    relative = base + '_' + QString::number(n);
  mainDb.execute(
      "UPDATE missions SET dossier_path = ?, updated_at = ?, sync_status = 'pending_sync' "
      "WHERE id = ? AND (dossier_path IS NULL OR dossier_path = '')",
      {relative, timestamps::isoUtcNow(), missionId});
  return relative;
}
