#include "features/metre_laser/metre_repository.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineF>
#include <QStringList>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "data/db/drift_db.h"
#include "shared/clock.h"
#include "shared/json.h"
#include "shared/random.h"

namespace {

// The room columns a screen may change after capture.
const QStringList kEditablePieceColumns{QStringLiteral("nom"), QStringLiteral("hauteur_sous_plafond")};

constexpr double kSharedWallTolerance = 0.35;
// A corner measured this close to its wall is measuring error along the wall, not a recess.
constexpr double kMeasuringError = 0.10;
// The straight line between two measured corners is itself off the wall by up to that
// error: a corner of the same wall lies within twice it of that line.
constexpr double kStraightWallTolerance = 2 * kMeasuringError;

QList<QVariantMap> metreRowMaps(const std::vector<SqlRow>& rows) {
  QList<QVariantMap> maps;
  maps.reserve(qsizetype(rows.size()));
  for (const SqlRow& row : rows) maps << row.toMap();
  return maps;
}

// The outline as encodeVertices writes it, [{"x":…,"z":…},…] (any spacing), within the
// bounds, read straight from its text: a level at the bounds is 200 outlines of 1000
// corners, read for each drawing and count. Nothing for any other text, which the JSON
// reading then accepts or refuses as it says.
std::optional<MetreVertices> readPlainVertices(QByteArrayView bytes) {
  const char* at = bytes.constData();
  const char* const end = at + bytes.size();
  const auto space = [&] {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
  };
  const auto take = [&](char c) {
    space();
    if (at == end || *at != c) return false;
    ++at;
    return true;
  };
  const auto key = [&](char name) {
    space();
    if (end - at < 3 || at[0] != '"' || at[1] != name || at[2] != '"') return false;
    at += 3;
    return take(':');
  };
  const auto digits = [&] {
    const char* from = at;
    while (at < end && *at >= '0' && *at <= '9') ++at;
    return at > from;
  };
  // A JSON number, as the JSON reader makes it a double (an integer's zero has no sign).
  const auto number = [&](double& value) {
    space();
    const char* from = at;
    if (at < end && *at == '-') ++at;
    if (at < end && *at == '0') ++at;
    else if (!(at < end && *at >= '1' && *at <= '9') || !digits()) return false;
    bool integer = true;
    if (at < end && *at == '.') {
      ++at;
      if (!digits()) return false;
      integer = false;
    }
    if (at < end && (*at == 'e' || *at == 'E')) {
      ++at;
      if (at < end && (*at == '+' || *at == '-')) ++at;
      if (!digits()) return false;
      integer = false;
    }
    const auto [stop, error] = std::from_chars(from, at, value);
    if (error != std::errc() || stop != at || !std::isfinite(value) || std::fabs(value) > kMetreMaxCoordinate)
      return false;
    if (integer && value == 0) value = 0;
    return true;
  };
  if (!take('[')) return std::nullopt;
  MetreVertices points;
  // Sized once: 1000 corners grown one by one move their points ten times.
  points.reserve(std::min<qsizetype>(std::count(at, end, '{'), kMetreMaxVertices));
  if (!take(']')) {
    do {
      double x = 0, z = 0;
      if (points.size() == kMetreMaxVertices || !take('{') || !key('x') || !number(x) || !take(',') || !key('z') ||
          !number(z) || !take('}'))
        return std::nullopt;
      points << QPointF(x, z);
    } while (take(','));
    if (!take(']')) return std::nullopt;
  }
  space();
  if (at != end) return std::nullopt;
  return points;
}

std::atomic<qint64> outlineReadsOnWindowThread{0};
std::atomic<qint64> outlineConnections{0};
std::atomic<qint64> outlineCacheHeld{0};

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
  QList<QVariantMap> rooms =
      boundedRows(db_.db(),
                  "SELECT * FROM metre_pieces WHERE niveau_id = ? AND deleted_at IS NULL ORDER BY ordre_saisie",
                  {niveauId}, kMetreMaxRoomsPerLevel, tooManyRoomsText());
  if (const QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    outlineReadsOnWindowThread += rooms.size();
  return rooms;
}

QList<QVariantMap> MetreRepository::piecesWithoutOutlines(const QString& niveauId) {
  return boundedRows(db_.db(),
                     "SELECT id, server_id, sync_status, updated_at, deleted_at, niveau_id, nom, type, "
                     "hauteur_sous_plafond, origin_door_id, closed, surface_sol, perimetre, ordre_saisie "
                     "FROM metre_pieces WHERE niveau_id = ? AND deleted_at IS NULL ORDER BY ordre_saisie",
                     {niveauId}, kMetreMaxRoomsPerLevel, tooManyRoomsText());
}

MetreOutlines readOutlines(const std::shared_ptr<DriftDb>& db, const QString& niveauId, const QStringList& ids) {
  const QString sql = QStringLiteral(
      "SELECT id, vertices_json FROM metre_pieces WHERE niveau_id = ? AND deleted_at IS NULL LIMIT ?");
  struct Decoded {
    MetreVertices outline;
    QString unreadable;
  };
  QHash<QString, Decoded> decoded;
  qint64 rows = 0;
  // Each outline is decoded from the stored bytes as it is stepped on: 8 MB at the bounds,
  // never copied into strings.
  const auto read = [&](SqliteDb& connection) {
    SqliteStatement statement(connection, sql);
    statement.bind(1, niveauId).bind(2, kMetreMaxRoomsPerLevel + 1);
    while (statement.step()) {
      ++rows;
      Decoded& d = decoded[statement.getText(0)];
      d.outline = statement.isNull(1) ? MetreRepository::decodeStoredVertices("[]", &d.unreadable)
                                      : MetreRepository::decodeStoredVertices(statement.textBytes(1), &d.unreadable);
    }
  };
  const QString path = db->path();
  if (!path.isEmpty() && !path.startsWith(QLatin1Char(':')) && QFileInfo::exists(path)) {
    // The window's connection stays free while 200 outlines of 1000 corners are read.
    SqliteDb own(path, SqliteDb::OpenMode::ReadOnly, nullptr, SqliteDb::Threads::OneThreadAtATime);
    ++outlineConnections;
    // Each page is read once: a few buffers used again rather than 8 MB of them made and dropped.
    own.exec(QStringLiteral("PRAGMA cache_size = 16"));
    read(own);
    int held = 0, highest = 0;
    if (sqlite3_db_status(own.handle(), SQLITE_DBSTATUS_CACHE_USED, &held, &highest, 0) == SQLITE_OK)
      for (qint64 was = outlineCacheHeld; was < held && !outlineCacheHeld.compare_exchange_weak(was, held);) {
      }
  } else {
    read(db->db());
  }
  if (const QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    outlineReadsOnWindowThread += rows;
  MetreOutlines out;
  out.outlines.reserve(ids.size());
  out.unreadable.reserve(ids.size());
  for (const QString& id : ids) {
    const auto found = decoded.find(id);
    if (found == decoded.end()) {
      // Gone since the list was read: nothing to draw, nothing to say until it is read again.
      out.outlines << MetreVertices{};
      out.unreadable << QString();
      continue;
    }
    out.outlines << std::move(found->outline);
    out.unreadable << found->unreadable;
  }
  return out;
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

namespace {
std::atomic<qint64> decodesOnWindowThread{0};
}  // namespace

qint64 MetreRepository::windowThreadDecodes() { return decodesOnWindowThread; }
qint64 MetreRepository::windowThreadOutlineReads() { return outlineReadsOnWindowThread; }
qint64 MetreRepository::outlineConnectionsOpened() { return outlineConnections; }
qint64 MetreRepository::outlineReadCacheHeld() { return outlineCacheHeld; }
void MetreRepository::forgetOutlineReadCache() { outlineCacheHeld = 0; }

MetreVertices MetreRepository::decodeVertices(const std::optional<QString>& text, QString* unreadable) {
  return decodeStoredVertices(text ? QByteArrayView(text->toUtf8()) : QByteArrayView("[]"), unreadable);
}

MetreVertices MetreRepository::decodeStoredVertices(QByteArrayView utf8, QString* unreadable) {
  if (const QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    ++decodesOnWindowThread;
  const auto refuse = [unreadable](const QString& why) {
    if (unreadable) *unreadable = QStringLiteral("Contour illisible : ") + why + '.';
    return MetreVertices{};
  };
  if (std::optional<MetreVertices> plain = readPlainVertices(utf8)) {
    if (plain->size() < 3) refuse(QStringLiteral("moins de 3 angles"));
    return *std::move(plain);
  }
  const Json list = json::tryParse(utf8.constData(), utf8.size());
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

QString unreadableRoomLine(const QString& nom, const QString& why) {
  return QStringLiteral("« %1 » non dessinée — %2").arg(nom, why);
}

QStringList unreadableRoomLines(const QList<QVariantMap>& rooms) {
  QStringList lines;
  for (const QVariantMap& room : rooms) {
    if (room.value("closed").toInt() != 1) continue;
    QString why;
    if (MetreRepository::decodeVertices(room.value("vertices_json").toString(), &why).size() < 3)
      lines << unreadableRoomLine(room.value("nom").toString(), why);
  }
  return lines;
}

namespace {

// The walls of one band of a level, by midpoint across, in arrays read in order.
struct BandWalls {
  qint64 band = 0;
  std::vector<double> mx, ax, ay, bx, by;
  std::vector<qint32> room;
  struct Wall {
    double across;
    qint32 room;
    qint32 corner;
  };
  std::vector<Wall> walls;

  size_t size() const { return mx.size(); }
  // The walls whose corner numbers (counted over every outline, which starts gives) the keys hold.
  void file(qint64 id, const quint64* from, const quint64* to, const QList<MetreVertices>& polygons,
            const std::vector<qsizetype>& starts) {
    band = id;
    walls.clear();
    auto room = starts.begin();
    for (const quint64* k = from; k < to; ++k) {
      // The keys of a band come by corner number.
      const auto corner = qsizetype(quint32(*k));
      room = std::upper_bound(room, starts.end(), corner) - 1;
      const auto i = qsizetype(room - starts.begin());
      const MetreVertices& p = polygons[i];
      const qsizetype a = corner - *room;
      walls.push_back({p[a].x() / 2 + p[(a + 1) % p.size()].x() / 2, qint32(i), qint32(a)});
    }
    std::sort(walls.begin(), walls.end(), [](const Wall& l, const Wall& r) { return l.across < r.across; });
    for (auto* list : {&mx, &ax, &ay, &bx, &by}) list->resize(walls.size());
    this->room.resize(walls.size());
    for (size_t s = 0; s < walls.size(); ++s) {
      const MetreVertices& p = polygons[walls[s].room];
      const qsizetype a = walls[s].corner;
      mx[s] = walls[s].across;
      ax[s] = p[a].x();
      ay[s] = p[a].y();
      bx[s] = p[(a + 1) % p.size()].x();
      by[s] = p[(a + 1) % p.size()].y();
      this->room[s] = walls[s].room;
    }
  }
};

}  // namespace

MetreVertices wallCorners(const MetreVertices& outline) {
  const qsizetype n = outline.size();
  if (n < 4) return outline;
  // Beyond the stored bounds distances overflow: such an outline is taken as it is.
  for (const QPointF& p : outline)
    if (!(std::fabs(p.x()) <= kMetreMaxCoordinate && std::fabs(p.y()) <= kMetreMaxCoordinate)) return outline;
  const auto at = [&](qsizetype k) { return outline[k % n]; };
  // The distance to the wall from a to b, not to its line: a corner beyond an end turns back.
  const auto offLine = [](QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a, ap = p - a;
    const double squared = QPointF::dotProduct(ab, ab);
    const double along = squared == 0 ? 0 : std::clamp(QPointF::dotProduct(ab, ap) / squared, 0.0, 1.0);
    const QPointF off = ap - ab * along;
    return std::hypot(off.x(), off.y());
  };
  // Whether every corner strictly between from and to (ring positions, from < to) is within
  // the tolerance of their chord; else the farthest one.
  const auto farthest = [&](qsizetype from, qsizetype to) {
    qsizetype worst = -1;
    double largest = kStraightWallTolerance;
    for (qsizetype k = from + 1; k < to; ++k) {
      const double d = offLine(at(k), at(from), at(to));
      if (d > largest) largest = d, worst = k;
    }
    return worst;
  };
  // Split the ring at two corners surely far apart (the farthest from the centre, then the
  // farthest from it), and each half where a corner lies off the chord.
  QPointF centre;
  for (const QPointF& p : outline) centre += p / double(n);
  const auto farthestFrom = [&](QPointF from) {
    qsizetype best = 0;
    for (qsizetype k = 1; k < n; ++k)
      if (QLineF(from, outline[k]).length() > QLineF(from, outline[best]).length()) best = k;
    return best;
  };
  const qsizetype first = farthestFrom(centre);
  const qsizetype second = (farthestFrom(outline[first]) - first + n) % n + first;
  std::vector<char> kept(size_t(n), 0);
  kept[size_t(first)] = 1;
  kept[size_t(second % n)] = 1;
  std::vector<std::pair<qsizetype, qsizetype>> spans{{first, second}, {second, first + n}};
  while (!spans.empty()) {
    const auto [from, to] = spans.back();
    spans.pop_back();
    const qsizetype split = farthest(from, to);
    if (split < 0) continue;
    kept[size_t(split % n)] = 1;
    spans.push_back({from, split});
    spans.push_back({split, to});
  }
  // A split corner may lie along a wall (the farthest from the centre need not be a turn).
  std::vector<qsizetype> corners;
  for (qsizetype k = 0; k < n; ++k)
    if (kept[size_t(k)]) corners.push_back(k);
  for (size_t i = 0; corners.size() > 3 && i < corners.size();) {
    const qsizetype previous = corners[(i + corners.size() - 1) % corners.size()];
    const qsizetype next = corners[(i + 1) % corners.size()];
    const qsizetype from = previous, to = next > previous ? next : next + n;
    if (farthest(from, to) < 0) corners.erase(corners.begin() + qsizetype(i));
    else ++i;
  }
  MetreVertices walls;
  walls.reserve(qsizetype(corners.size()));
  for (const qsizetype k : corners) walls << outline[k];
  return walls;
}

qint64 computeSharedWalls(const QList<MetreVertices>& measured) {
  QList<MetreVertices> polygons;
  polygons.reserve(measured.size());
  for (const MetreVertices& outline : measured) polygons << wallCorners(outline);
  // Two walls that match have midpoints at most the tolerance apart: the walls are filed
  // in bands that high by midpoint, along each band by midpoint, and each wall is
  // compared, once per pair, with the walls just after it in its band and those of the
  // band below within the tolerance across. A level at the bounds (200 rooms of 1000
  // corners) then compares a few times as many pairs as match, two bands held at a time.
  constexpr double t = kSharedWallTolerance;
  const auto finite = [](QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
  // A wall with an end at no finite place matches none.
  const auto finiteWall = [&](QPointF from, QPointF to) { return finite(from) && finite(to); };
  std::vector<qsizetype> starts{0};
  double largest = 0;
  for (const MetreVertices& p : polygons) {
    starts.push_back(starts.back() + p.size());
    for (const QPointF& corner : p)
      if (finite(corner))
        largest = std::max({largest, std::fabs(corner.x()), std::fabs(corner.y())});
  }
  // Midpoints are rounded, by a unit in the last place of the largest coordinate or so.
  const double window = t * 1.001 + 8 * std::numeric_limits<double>::epsilon() * largest;
  const double bandHeight = window * (1 + 1e-6);
  // Far outlines share the outermost bands: more walls compared there, the same count.
  constexpr double kOutermost = 1e9;
  std::vector<quint64> keys;  // band, then corner number
  keys.reserve(size_t(starts.back()));
  for (qsizetype i = 0; i < polygons.size(); ++i) {
    const MetreVertices& p = polygons[i];
    for (qsizetype a = 0; a < p.size(); ++a) {
      const QPointF from = p[a], to = p[(a + 1) % p.size()];
      if (!finiteWall(from, to)) continue;
      const double band = std::clamp(std::floor((from.y() / 2 + to.y() / 2) / bandHeight), -kOutermost, kOutermost);
      keys.push_back(quint64(band + kOutermost) << 32 | quint64(starts[size_t(i)] + a));
    }
  }
  std::sort(keys.begin(), keys.end());
  const auto bandOf = [&](size_t k) { return qint64(keys[k] >> 32); };

  // Squared distances clearly on one side of the tolerance decide; the few within
  // rounding of it are measured as the walls' lengths are.
  const double surelyIn = t * t * (1 - 1e-9), surelyOut = t * t * (1 + 1e-9);
  const auto squared = [](double dx, double dy) { return dx * dx + dy * dy; };
  const auto near = [](double x1, double y1, double x2, double y2) { return std::hypot(x1 - x2, y1 - y2) <= t; };
  const auto compare = [&](const BandWalls& w, size_t i, const BandWalls& v, size_t from, size_t to) {
    qint64 count = 0;
    bool unsure = false;
    for (size_t j = from; j < to; ++j) {
      const double same = std::max(squared(w.ax[i] - v.ax[j], w.ay[i] - v.ay[j]), squared(w.bx[i] - v.bx[j], w.by[i] - v.by[j]));
      const double reversed = std::max(squared(w.ax[i] - v.bx[j], w.ay[i] - v.by[j]), squared(w.bx[i] - v.ax[j], w.by[i] - v.ay[j]));
      const double closest = std::min(same, reversed);
      const bool other = w.room[i] != v.room[j];
      count += other & (closest < surelyIn);
      unsure |= other & (closest >= surelyIn) & (closest <= surelyOut);
    }
    if (unsure)
      for (size_t j = from; j < to; ++j) {
        if (w.room[i] == v.room[j]) continue;
        const double closest =
            std::min(std::max(squared(w.ax[i] - v.ax[j], w.ay[i] - v.ay[j]), squared(w.bx[i] - v.bx[j], w.by[i] - v.by[j])),
                     std::max(squared(w.ax[i] - v.bx[j], w.ay[i] - v.by[j]), squared(w.bx[i] - v.ax[j], w.by[i] - v.ay[j])));
        if (closest < surelyIn || closest > surelyOut) continue;
        if ((near(w.ax[i], w.ay[i], v.ax[j], v.ay[j]) && near(w.bx[i], w.by[i], v.bx[j], v.by[j])) ||
            (near(w.ax[i], w.ay[i], v.bx[j], v.by[j]) && near(w.bx[i], w.by[i], v.ax[j], v.ay[j])))
          ++count;
      }
    return count;
  };

  qint64 count = 0;
  BandWalls here, below;
  size_t next = 0;  // the first key of the band after the last one filed
  const auto fileNext = [&](BandWalls& walls) {
    size_t stop = next;
    while (stop < keys.size() && bandOf(stop) == bandOf(next)) ++stop;
    walls.file(bandOf(next), keys.data() + next, keys.data() + stop, polygons, starts);
    next = stop;
  };
  bool belowHeld = false;
  while (belowHeld || next < keys.size()) {
    if (belowHeld) std::swap(here, below);
    else fileNext(here);
    belowHeld = next < keys.size() && bandOf(next) == here.band + 1;
    if (belowHeld) fileNext(below);
    size_t ahead = 0, first = 0, last = 0;
    for (size_t i = 0; i < here.size(); ++i) {
      ahead = std::max(ahead, i + 1);
      while (ahead < here.size() && here.mx[ahead] - here.mx[i] <= window) ++ahead;
      count += compare(here, i, here, i + 1, ahead);
      if (!belowHeld) continue;
      while (first < below.size() && here.mx[i] - below.mx[first] > window) ++first;
      last = std::max(last, first);
      while (last < below.size() && below.mx[last] - here.mx[i] <= window) ++last;
      count += compare(here, i, below, first, last);
    }
  }
  return count;
}

QList<MetreVertices> decodeOutlines(const QStringList& stored) {
  QList<MetreVertices> polygons;
  polygons.reserve(stored.size());
  for (const QString& text : stored) polygons << MetreRepository::decodeVertices(text);
  return polygons;
}
