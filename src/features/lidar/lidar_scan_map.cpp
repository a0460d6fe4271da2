/*
 * Translates between the loosely typed scan map and what a room stores. The functions share no
 * state: scanColumns() computes the areas and wraps the part built by scanPart(), and both lean on
 * number() and listOf() to get past absent or mistyped fields.
 */
#include "features/lidar/lidar_scan_map.h"

#include <algorithm>

#include "shared/text_format.h"

namespace lidar {

double number(const Json& obj, const char* key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : 0.0;
}

Json listOf(const Json& obj, const char* key) {
  if (!obj.is_object()) return Json::array();
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : Json::array();
}

Json scanPart(const Json& scan) {
  auto value = [&](const Json& obj, const char* key) {
    auto it = obj.find(key);
    // An absent field is stored as null, which keeps "not measured" apart from 0; only the surface
    // falls back to 0.
    return it != obj.end() ? *it : Json();
  };
  Json summaries = Json::array();
  const Json walls = listOf(scan, "murs");
  for (size_t i = 0; i < walls.size(); ++i) {
    // A wall that is not an object still gets a summary, with null fields, so "Mur 3" stays the
    // third entry of "murs".
    const Json& wall = walls[i].is_object() ? walls[i] : Json::object();
    Json s = Json::object();
    s["id"] = value(wall, "id");
    s["label"] = json::str(QStringLiteral("Mur %1").arg(i + 1));
    s["orientation"] = value(wall, "orientation");
    s["longueur"] = value(wall, "longueur");
    s["hauteur"] = value(wall, "hauteur");
    s["surface"] = value(wall, "surface");
    summaries.push_back(s);
  }
  Json part = Json::object();
  const Json surface = value(scan, "surface_sol");
  part["surface"] = surface.is_number() ? surface : Json(0.0);
  part["type"] = "lidar_scan";
  part["result"] = scan;
  part["murs_dpe"] = summaries;
  part["hauteur_min"] = value(scan, "hauteur_min");
  return part;
}

// With 20 gross and an adjustment of 2.5, "ajouter" gives 22.5 net and any other mode 17.5;
// subtracting 25 gives 0.
ColumnValues scanColumns(const SqlRow& room, const Json& scan) {
  const double gross = number(scan, "surface_sol");
  const double adjustment = room.value("retranchement").toDouble();
  // Never below 0, whichever way the room's adjustment goes.
  const double net = room.value("mode_calcul").toString() == QLatin1String("ajouter")
                         ? std::max(0.0, gross + adjustment)
                         : std::max(0.0, gross - adjustment);
  auto height = scan.find("hauteur_sous_plafond");
  // parties_json holds this one part, so writing it replaces the room's earlier parts. A height
  // that is not a number is written as an invalid QVariant, not as 0.
  return {{"methode", "lidar"},
          {"surface_brute", gross},
          {"surface_nette", net},
          {"hauteur_sous_plafond", height != scan.end() && height->is_number() ? QVariant(height->get<double>()) : QVariant()},
          {"parties_json", json::dump(Json::array({scanPart(scan)}))}};
}

Json rampantZone(int wallIndex, const QString& heightLow, const QString& heightHigh, const QString& runDistance) {
  auto read = [](const QString& t) { return text_format::parseDecimal(t).value_or(0.0); };
  Json zone = Json::object();
  zone["wallIndex"] = wallIndex;
  zone["heightLow"] = read(heightLow);
  zone["heightHigh"] = read(heightHigh);
  zone["runDistance"] = read(runDistance);
  return zone;
}

}  // namespace lidar
