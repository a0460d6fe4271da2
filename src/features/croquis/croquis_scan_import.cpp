#include "features/croquis/croquis_scan_import.h"

#include <QLineF>
#include <QPointF>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "data/db/drift_db.h"
#include "features/croquis/annotation.h"
#include "features/croquis/croquis_geometry.h"
#include "features/croquis/croquis_repository.h"
#include "features/mesurage/mesurage_repository.h"

namespace {

// Stacked rooms keep their true size; a single scan fills the page inside its margin.
constexpr double kRoomScale = 100;
constexpr double kStackLeft = 50;
constexpr double kStackTop = 50;
constexpr double kStackGap = 150;
constexpr double kFitMargin = 80;
constexpr double kFitWidth = 634;
constexpr double kFitHeight = 963;
constexpr double kFitMinSpan = 0.5;
constexpr double kDefaultOpeningWidth = 0.8;

double scanNumber(const Json& obj, const char* key, const char* what) {
  auto it = obj.is_object() ? obj.find(key) : obj.end();
  if (!obj.is_object() || it == obj.end() || !it->is_number())
    throw std::runtime_error(QStringLiteral("Scan illisible : %1 n'est pas un nombre (%2).")
                                 .arg(QString::fromUtf8(what), QString::fromUtf8(key))
                                 .toStdString());
  return it->get<double>();
}

Json scanList(const Json& scan, const char* key) {
  auto it = scan.find(key);
  return it != scan.end() && it->is_array() ? *it : Json::array();
}

struct ScanWall {
  QPointF a;
  QPointF b;
};

}  // namespace

void importScansIntoCroquis(DriftDb& db, const QString& croquisId, const QList<CroquisScan>& scans, bool multiRoom) {
  CroquisRepository repo(db);
  double cursor = kStackTop;
  double storedScale = kRoomScale;
  for (const CroquisScan& room : scans) {
    const Json murs = room.scan.is_object() ? scanList(room.scan, "murs") : Json::array();
    if (murs.empty()) continue;
    QList<ScanWall> walls;
    double minX = std::numeric_limits<double>::infinity(), minZ = minX;
    double maxX = -minX, maxZ = -minX;
    for (const Json& w : murs) {
      const QPointF a(scanNumber(w, "start_x", "une extrémité de mur"), scanNumber(w, "start_z", "une extrémité de mur"));
      const QPointF b(scanNumber(w, "end_x", "une extrémité de mur"), scanNumber(w, "end_z", "une extrémité de mur"));
      walls.append({a, b});
      for (const QPointF& p : {a, b}) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minZ = std::min(minZ, p.y());
        maxZ = std::max(maxZ, p.y());
      }
    }

    double scale = kRoomScale, offX = 0, offY = 0;
    if (multiRoom) {
      offX = kStackLeft - minX * kRoomScale;
      offY = cursor - minZ * kRoomScale;
    } else {
      const double w = std::max(maxX - minX, kFitMinSpan);
      const double h = std::max(maxZ - minZ, kFitMinSpan);
      scale = std::min(kFitWidth / w, kFitHeight / h);
      offX = kFitMargin - minX * scale + (kFitWidth - w * scale) / 2;
      offY = kFitMargin - minZ * scale + (kFitHeight - h * scale) / 2;
      storedScale = scale;
    }
    auto toPage = [&](QPointF p) { return QPointF(p.x() * scale + offX, p.y() * scale + offY); };

    QList<ScanWall> drawn;
    for (const ScanWall& w : walls) {
      const ScanWall m{toPage(w.a), toPage(w.b)};
      drawn.append(m);
      Json data = Json::object();
      data["stroke"] = "#000000";
      data["strokeWidth"] = 3;
      data["pattern"] = "SOLID";
      data["d"] = buildPathD({m.a, m.b}).toStdString();
      repo.addAnnotation(croquisId, kCroquisBaseLayer, data, "PATH");
    }

    for (const Json& o : scanList(room.scan, "ouvertures")) {
      const QPointF c = toPage(QPointF(scanNumber(o, "position_x", "le centre d'une ouverture"),
                                       scanNumber(o, "position_z", "le centre d'une ouverture")));
      double largeur = kDefaultOpeningWidth;
      if (auto it = o.find("largeur"); it != o.end() && !it->is_null())
        largeur = scanNumber(o, "largeur", "la largeur d'une ouverture");
      const double half = largeur * scale / 2;
      double best = std::numeric_limits<double>::infinity();
      QPointF direction(1, 0);
      for (const ScanWall& w : drawn) {
        const double d = distToSegmentLocal(c, w.a, w.b);
        if (d >= best) continue;
        best = d;
        const double length = QLineF(w.a, w.b).length();
        if (length != 0) direction = (w.b - w.a) / length;
      }
      const auto type = o.find("type");
      const bool door = type != o.end() && type->is_string() && type->get<std::string>() == "porte";
      Json data = Json::object();
      const QPointF p1 = c - direction * half, p2 = c + direction * half;
      data["x1"] = p1.x();
      data["y1"] = p1.y();
      data["x2"] = p2.x();
      data["y2"] = p2.y();
      data["stroke"] = "#000000";
      data["strokeWidth"] = door ? 5 : 8;
      repo.addAnnotation(croquisId, kCroquisBaseLayer, data, door ? "DOOR" : "WINDOW");
    }

    if (!room.name.isEmpty()) {
      const QPointF centre = toPage(QPointF((minX + maxX) / 2, (minZ + maxZ) / 2));
      Json data = Json::object();
      data["x"] = centre.x();
      data["y"] = centre.y();
      data["text"] = room.name.toStdString();
      data["color"] = "#111827";
      repo.addAnnotation(croquisId, kCroquisBaseLayer, data, "TEXT");
    }
    if (multiRoom) cursor += (maxZ - minZ) * kRoomScale + kStackGap;
  }
  db.db().execute("UPDATE croquis SET pixels_per_meter = ? WHERE id = ?", {storedScale, croquisId});
}

QString createCroquisFromScans(DriftDb& db, const QString& missionId, const QString& bienId, const QString& titre,
                               const QList<CroquisScan>& scans, bool multiRoom, const QString& usdzUri) {
  SqliteTransaction tx(db.db());
  const QString id = CroquisRepository(db).create(missionId, bienId, titre);
  importScansIntoCroquis(db, id, scans, multiRoom);
  if (!usdzUri.isEmpty()) db.db().execute("UPDATE croquis SET modele_3d_uri = ? WHERE id = ?", {usdzUri, id});
  tx.commit();
  return id;
}

QList<CroquisScan> lidarScansOf(MesurageRepository& mesurage) {
  QList<CroquisScan> scans;
  for (const SqlRow& room : mesurage.pieces()) {
    if (room.value("methode").toString() != QLatin1String("lidar")) continue;
    for (const Json& part : MesurageRepository::partiesOf(room)) {
      if (!part.is_object() || part.value("type", Json()) != "lidar_scan") continue;
      auto result = part.find("result");
      if (result != part.end() && result->is_object()) scans.append({room.value("nom").toString(), *result});
      break;  // only the first scanned part counts
    }
  }
  return scans;
}
