#include "features/metre_laser/metre_repository.h"

#include <QLineF>
#include <QStringList>

#include <cmath>
#include <stdexcept>

#include "data/db/drift_db.h"
#include "shared/clock.h"
#include "shared/json.h"
#include "shared/random.h"

namespace {

// The room columns a screen may change after capture.
const QStringList kEditablePieceColumns{QStringLiteral("nom"), QStringLiteral("hauteur_sous_plafond")};

constexpr double kSharedWallTolerance = 0.35;

QList<QVariantMap> metreRowMaps(const std::vector<SqlRow>& rows) {
  QList<QVariantMap> maps;
  maps.reserve(qsizetype(rows.size()));
  for (const SqlRow& row : rows) maps << row.toMap();
  return maps;
}

double metreDistance(QPointF a, QPointF b) { return QLineF(a, b).length(); }

}  // namespace

QList<QVariantMap> MetreRepository::niveaux(const QString& bienId) {
  return metreRowMaps(db_.db().select(
      "SELECT * FROM metre_niveaux WHERE bien_id = ? AND deleted_at IS NULL ORDER BY ordre", {bienId}));
}

QVariantMap MetreRepository::ensureNiveau(const QString& bienId) {
  const QList<QVariantMap> existing = niveaux(bienId);
  if (!existing.isEmpty()) return existing.first();
  const QString id = newUuid();
  db_.db().execute(
      "INSERT INTO metre_niveaux (id, sync_status, updated_at, bien_id, nom, ordre, "
      "hauteur_sous_plafond_default) VALUES (?, ?, ?, ?, ?, 0, 2.5)",
      {id, QStringLiteral("local_only"), timestamps::isoUtcNow(), bienId, QStringLiteral("RDC")});
  return {{"id", id},
          {"bien_id", bienId},
          {"nom", QStringLiteral("RDC")},
          {"ordre", 0},
          {"hauteur_sous_plafond_default", 2.5}};
}

QList<QVariantMap> MetreRepository::pieces(const QString& niveauId) {
  return metreRowMaps(db_.db().select(
      "SELECT * FROM metre_pieces WHERE niveau_id = ? AND deleted_at IS NULL ORDER BY ordre_saisie", {niveauId}));
}

QList<QVariantMap> MetreRepository::doors(const QString& niveauId) {
  return metreRowMaps(
      db_.db().select("SELECT * FROM metre_doors WHERE niveau_id = ? AND deleted_at IS NULL", {niveauId}));
}

QString MetreRepository::insertPiece(const QString& niveauId, const QString& nom, const MetreVertices& vertices,
                                     double hauteurSousPlafond, double surfaceSol, double perimetre,
                                     int ordreSaisie) {
  const QString id = newUuid();
  db_.db().execute(
      "INSERT INTO metre_pieces (id, sync_status, updated_at, niveau_id, nom, vertices_json, "
      "hauteur_sous_plafond, closed, surface_sol, perimetre, ordre_saisie) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
      {id, QStringLiteral("pending_sync"), timestamps::isoUtcNow(), niveauId, nom, encodeVertices(vertices),
       hauteurSousPlafond, surfaceSol, perimetre, ordreSaisie});
  return id;
}

void MetreRepository::updatePiece(const QString& pieceId, const QVariantMap& values) {
  QStringList sets;
  QVariantList params;
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    if (!kEditablePieceColumns.contains(it.key()))
      throw std::invalid_argument(QStringLiteral("Colonne inconnue : %1").arg(it.key()).toStdString());
    sets << it.key() + QStringLiteral(" = ?");
    params << it.value();
  }
  sets << QStringLiteral("updated_at = ?") << QStringLiteral("sync_status = ?");
  params << timestamps::isoUtcNow() << QStringLiteral("pending_sync") << pieceId;
  db_.db().execute("UPDATE metre_pieces SET " + sets.join(QStringLiteral(", ")) + " WHERE id = ?", params);
}

void MetreRepository::removePiece(const QString& pieceId) {
  SqliteDb& db = db_.db();
  SqliteTransaction tx(db);
  db.execute("UPDATE metre_pieces SET deleted_at = ?, updated_at = ?, sync_status = ? WHERE id = ?",
             {timestamps::isoUtcNow(), timestamps::isoUtcNow(), QStringLiteral("pending_sync"), pieceId});
  db.execute(
      "UPDATE metre_doors SET deleted_at = ?, updated_at = ? "
      "WHERE (piece_a_id = ? OR piece_b_id = ?) AND deleted_at IS NULL",
      {timestamps::isoUtcNow(), timestamps::isoUtcNow(), pieceId, pieceId});
  tx.commit();
}

void MetreRepository::removeAllPieces(const QString& niveauId) {
  SqliteDb& db = db_.db();
  SqliteTransaction tx(db);
  db.execute("UPDATE metre_pieces SET deleted_at = ?, updated_at = ? WHERE niveau_id = ? AND deleted_at IS NULL",
             {timestamps::isoUtcNow(), timestamps::isoUtcNow(), niveauId});
  db.execute("UPDATE metre_doors SET deleted_at = ?, updated_at = ? WHERE niveau_id = ? AND deleted_at IS NULL",
             {timestamps::isoUtcNow(), timestamps::isoUtcNow(), niveauId});
  tx.commit();
}

std::optional<QVariantMap> MetreRepository::loadAssembly(const QString& missionId, const QString& bienId) {
  const std::optional<SqlRow> row = db_.db().selectOne(
      "SELECT * FROM plan_assemblies WHERE mission_id = ? AND bien_id = ? AND deleted_at IS NULL LIMIT 1",
      {missionId, bienId});
  if (!row) return std::nullopt;
  return row->toMap();
}

void MetreRepository::saveAssembly(const QString& missionId, const QString& bienId, const QString& placementsJson,
                                   const QString& viewportJson) {
  const std::optional<QVariantMap> existing = loadAssembly(missionId, bienId);
  const QString id = existing ? existing->value("id").toString() : newUuid();
  const QVariant serverId = existing ? existing->value("server_id") : QVariant();
  db_.db().execute(
      "INSERT OR REPLACE INTO plan_assemblies (id, server_id, sync_status, updated_at, deleted_at, mission_id, "
      "bien_id, placements_json, viewport_json) VALUES (?, ?, ?, ?, NULL, ?, ?, ?, ?)",
      {id, serverId, QStringLiteral("pending_sync"), timestamps::isoUtcNow(), missionId, bienId, placementsJson,
       viewportJson});
}

QString MetreRepository::encodeVertices(const MetreVertices& vertices) {
  Json list = Json::array();
  for (const QPointF& p : vertices) list.push_back(Json{{"x", p.x()}, {"z", p.y()}});
  return QString::fromStdString(list.dump());
}

MetreVertices MetreRepository::decodeVertices(const std::optional<QString>& text) {
  const Json list = json::tryParse(text.value_or(QStringLiteral("[]")).toUtf8());
  if (!list.is_array() || list.size() > size_t(kMetreMaxVertices)) return {};
  MetreVertices points;
  points.reserve(qsizetype(list.size()));
  for (const Json& element : list) {
    if (!element.is_object()) return {};
    double coords[2] = {0, 0};
    const char* keys[2] = {"x", "z"};
    for (int k = 0; k < 2; ++k) {
      const auto found = element.find(keys[k]);
      if (found == element.end()) continue;
      if (!found->is_number()) return {};
      coords[k] = found->get<double>();
      if (!std::isfinite(coords[k]) || std::fabs(coords[k]) > kMetreMaxCoordinate) return {};
    }
    points << QPointF(coords[0], coords[1]);
  }
  return points;
}

int computeSharedWalls(const QList<MetreVertices>& polygons) {
  int count = 0;
  for (qsizetype i = 0; i < polygons.size(); ++i) {
    const MetreVertices& p = polygons[i];
    for (qsizetype j = i + 1; j < polygons.size(); ++j) {
      const MetreVertices& q = polygons[j];
      for (qsizetype a = 0; a < p.size(); ++a) {
        const QPointF a1 = p[a], a2 = p[(a + 1) % p.size()];
        for (qsizetype b = 0; b < q.size(); ++b) {
          const QPointF b1 = q[b], b2 = q[(b + 1) % q.size()];
          const bool same = metreDistance(a1, b1) <= kSharedWallTolerance &&
                            metreDistance(a2, b2) <= kSharedWallTolerance;
          const bool reversed = metreDistance(a1, b2) <= kSharedWallTolerance &&
                                metreDistance(a2, b1) <= kSharedWallTolerance;
          if (same || reversed) ++count;
        }
      }
    }
  }
  return count;
}
