#include "features/metre_laser/metre_repository.h"

#include <QLineF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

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

QString planBeyond(const QString& what) { return QStringLiteral("Plan illisible : plus de ") + what + '.'; }

// One row past the bound is read, enough to know the bound is passed.
QList<QVariantMap> boundedRows(SqliteDb& db, const QString& sql, const QVariantList& params, int bound,
                               const QString& beyond) {
  const std::vector<SqlRow> rows = db.select(sql + QStringLiteral(" LIMIT ?"), params + QVariantList{bound + 1});
  if (rows.size() > size_t(bound)) throw std::runtime_error(beyond.toStdString());
  return metreRowMaps(rows);
}

}  // namespace

QList<QVariantMap> MetreRepository::niveaux(const QString& bienId) {
  return boundedRows(db_.db(), "SELECT * FROM metre_niveaux WHERE bien_id = ? AND deleted_at IS NULL ORDER BY ordre",
                     {bienId}, kMetreMaxLevels,
                     planBeyond(QStringLiteral("%1 niveaux pour ce bien").arg(kMetreMaxLevels)));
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
  return boundedRows(db_.db(),
                     "SELECT * FROM metre_pieces WHERE niveau_id = ? AND deleted_at IS NULL ORDER BY ordre_saisie",
                     {niveauId}, kMetreMaxRoomsPerLevel,
                     tooManyRoomsText());
}

QList<QVariantMap> MetreRepository::doors(const QString& niveauId) {
  return boundedRows(db_.db(), "SELECT * FROM metre_doors WHERE niveau_id = ? AND deleted_at IS NULL", {niveauId},
                     kMetreMaxDoorsPerLevel,
                     planBeyond(QStringLiteral("%1 portes sur ce niveau").arg(kMetreMaxDoorsPerLevel)));
}

QString MetreRepository::insertPiece(const QString& niveauId, const QString& nom, const MetreVertices& vertices,
                                     double hauteurSousPlafond, double surfaceSol, double perimetre,
                                     int ordreSaisie) {
  const int rooms = db_.db()
                        .scalar("SELECT COUNT(*) FROM metre_pieces WHERE niveau_id = ? AND deleted_at IS NULL",
                                {niveauId})
                        .toInt();
  if (rooms >= kMetreMaxRoomsPerLevel)
    throw std::runtime_error(levelFullText().toStdString());
  // What is stored must read back: an outline the reader would refuse is refused now.
  const QString encoded = encodeVertices(vertices);
  QString unreadable;
  decodeVertices(encoded, &unreadable);
  if (!unreadable.isEmpty()) throw std::runtime_error(("Pièce refusée — " + unreadable).toStdString());
  const QString id = newUuid();
  db_.db().execute(
      "INSERT INTO metre_pieces (id, sync_status, updated_at, niveau_id, nom, vertices_json, "
      "hauteur_sous_plafond, closed, surface_sol, perimetre, ordre_saisie) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
      {id, QStringLiteral("pending_sync"), timestamps::isoUtcNow(), niveauId, nom, encoded,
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

QString MetreRepository::tooManyRoomsText() {
  return planBeyond(QStringLiteral("%1 pièces sur ce niveau").arg(kMetreMaxRoomsPerLevel));
}

QString MetreRepository::levelFullText() {
  return QStringLiteral("Ce niveau compte déjà %1 pièces, le maximum.").arg(kMetreMaxRoomsPerLevel);
}

QString MetreRepository::encodeVertices(const MetreVertices& vertices) {
  Json list = Json::array();
  for (const QPointF& p : vertices) list.push_back(Json{{"x", p.x()}, {"z", p.y()}});
  return QString::fromStdString(list.dump());
}

MetreVertices MetreRepository::decodeVertices(const std::optional<QString>& text, QString* unreadable) {
  const auto refuse = [unreadable](const QString& why) {
    if (unreadable) *unreadable = QStringLiteral("Contour illisible : ") + why + '.';
    return MetreVertices{};
  };
  const Json list = json::tryParse(text.value_or(QStringLiteral("[]")).toUtf8());
  if (!list.is_array()) return refuse(QStringLiteral("données altérées"));
  if (list.size() > size_t(kMetreMaxVertices)) return refuse(QStringLiteral("plus de %1 points").arg(kMetreMaxVertices));
  MetreVertices points;
  points.reserve(qsizetype(list.size()));
  for (const Json& element : list) {
    if (!element.is_object()) return refuse(QStringLiteral("données altérées"));
    double coords[2] = {0, 0};
    const char* keys[2] = {"x", "z"};
    for (int k = 0; k < 2; ++k) {
      const auto found = element.find(keys[k]);
      if (found == element.end()) continue;
      if (!found->is_number()) return refuse(QStringLiteral("données altérées"));
      coords[k] = found->get<double>();
      if (!std::isfinite(coords[k]) || std::fabs(coords[k]) > kMetreMaxCoordinate)
        return refuse(QStringLiteral("coordonnée hors limites (%1 = %2)").arg(QLatin1String(keys[k])).arg(coords[k]));
    }
    points << QPointF(coords[0], coords[1]);
  }
  // Read as stored, but no outline to draw.
  if (points.size() < 3) refuse(QStringLiteral("moins de 3 angles"));
  return points;
}

QStringList unreadableRoomLines(const QList<QVariantMap>& rooms) {
  QStringList lines;
  for (const QVariantMap& room : rooms) {
    if (room.value("closed").toInt() != 1) continue;
    QString why;
    if (MetreRepository::decodeVertices(room.value("vertices_json").toString(), &why).size() < 3)
      lines << QStringLiteral("« %1 » non dessinée — %2").arg(room.value("nom").toString(), why);
  }
  return lines;
}

int computeSharedWalls(const QList<MetreVertices>& polygons) {
  // Two walls that match have midpoints at most the tolerance apart on each axis: each
  // wall is filed by its midpoint in a grid of cells that wide (and a hair more, for
  // rounding), and compared only with the walls of the 9 cells around it, instead of
  // with every wall of every other room.
  struct Wall {
    QPointF a, b;
    qsizetype room;
  };
  constexpr double kCell = 1.001 * kSharedWallTolerance;
  // Far outlines share the outermost cells: more walls compared there, the same count.
  const auto cellOf = [](QPointF p) {
    const auto index = [](double v) { return qint64(std::clamp(std::floor(v / kCell), -1e9, 1e9)); };
    return std::pair<qint64, qint64>(index(p.x()), index(p.y()));
  };
  const auto key = [](qint64 x, qint64 y) { return (quint64(x) << 32) ^ quint64(quint32(y)); };
  std::vector<Wall> walls;
  std::unordered_map<quint64, std::vector<qsizetype>> grid;
  for (qsizetype i = 0; i < polygons.size(); ++i) {
    const MetreVertices& p = polygons[i];
    for (qsizetype a = 0; a < p.size(); ++a) {
      const Wall wall{p[a], p[(a + 1) % p.size()], i};
      // A wall with an end at no finite place matches none.
      if (!std::isfinite(wall.a.x() + wall.a.y() + wall.b.x() + wall.b.y())) continue;
      const auto [cx, cy] = cellOf((wall.a + wall.b) / 2);
      grid[key(cx, cy)].push_back(qsizetype(walls.size()));
      walls.push_back(wall);
    }
  }
  int count = 0;
  for (const Wall& w : walls) {
    const auto [cx, cy] = cellOf((w.a + w.b) / 2);
    for (qint64 dx = -1; dx <= 1; ++dx)
      for (qint64 dy = -1; dy <= 1; ++dy) {
        const auto cell = grid.find(key(cx + dx, cy + dy));
        if (cell == grid.end()) continue;
        for (const qsizetype other : cell->second) {
          const Wall& v = walls[size_t(other)];
          // Each pair of rooms once, never a room with itself.
          if (v.room <= w.room) continue;
          const bool same =
              metreDistance(w.a, v.a) <= kSharedWallTolerance && metreDistance(w.b, v.b) <= kSharedWallTolerance;
          const bool reversed =
              metreDistance(w.a, v.b) <= kSharedWallTolerance && metreDistance(w.b, v.a) <= kSharedWallTolerance;
          if (same || reversed) ++count;
        }
      }
  }
  return count;
}
