#include "features/lidar/carrez_split.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "shared/text_format.h"

namespace {

constexpr double kCarrezHeight = 1.8;

double numberOr(const Json& obj, const char* key, double fallback = 0) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  return it != obj.end() && it->is_number() ? it->get<double>() : fallback;
}

// Half away from zero, as money and surfaces are rounded everywhere.
double round2(double v) { return std::round(v * 100) / 100; }

Json decodeList(const QVariant& column) {
  const Json decoded = json::tryParse(column.isNull() ? QStringLiteral("[]") : column.toString());
  return !decoded.is_discarded() && decoded.is_array() ? decoded : Json::array();
}

Json wallsOf(const SqlRow& room) {
  const Json scan = scanOf(room);
  if (!scan.is_object()) return Json::array();
  auto it = scan.find("murs");
  return it != scan.end() && it->is_array() ? *it : Json::array();
}

struct Direction {
  double x = 0, z = 0;
};
Direction directionOf(const Json& wall) {
  const double dx = numberOr(wall, "end_x") - numberOr(wall, "start_x");
  const double dz = numberOr(wall, "end_z") - numberOr(wall, "start_z");
  const double length = std::sqrt(dx * dx + dz * dz);
  return length == 0 ? Direction{} : Direction{dx / length, dz / length};
}

}  // namespace

Json rampantZonesOf(const SqlRow& room) { return decodeList(room.value("rampant_zones_json")); }

Json scanOf(const SqlRow& room) {
  const Json parts = decodeList(room.value("parties_json"));
  if (parts.empty() || !parts.front().is_object()) return {};
  const Json& first = parts.front();
  if (json::getString(first, "type") != QLatin1String("lidar_scan")) return {};
  auto result = first.find("result");
  return result != first.end() && result->is_object() ? *result : Json();
}

CarrezSplit calculateCarrezSplit(const SqlRow& room) {
  bool netOk = false;
  const double nette = room.value("surface_nette").toDouble(&netOk);
  const double base = netOk && nette != 0 ? nette : room.value("surface_brute").toDouble();
  const Json zones = rampantZonesOf(room);
  const Json walls = wallsOf(room);
  if (zones.empty() || walls.empty()) return {base, false, 0, base};

  double excluded = 0;
  for (const Json& zone : zones) {
    if (!zone.is_object()) continue;
    const double index = numberOr(zone, "wallIndex", -1);
    const long wallIndex = long(index);
    if (wallIndex < 0 || wallIndex >= long(walls.size())) continue;
    const double low = numberOr(zone, "heightLow");
    const double high = numberOr(zone, "heightHigh");
    const double run = numberOr(zone, "runDistance");
    if (!(high - low > 0) || !(low < kCarrezHeight)) continue;
    const double share = std::clamp((kCarrezHeight - low) / (high - low), 0.0, 1.0);
    const Json& wall = walls[size_t(wallIndex)];
    const double length = std::hypot(numberOr(wall, "end_x") - numberOr(wall, "start_x"),
                                     numberOr(wall, "end_z") - numberOr(wall, "start_z"));
    excluded += run * share * length;
  }
  const double capped = std::min(excluded, base);
  return {round2(base - capped), true, round2(capped), base};
}

QList<CeilingPlane> extractCeilingsFromWalls(const Json& walls) {
  if (!walls.is_array() || walls.size() < 2) return {};
  double lowest = numberOr(walls[0], "hauteur"), highest = lowest;
  size_t low = 0;
  for (size_t i = 1; i < walls.size(); ++i) {
    const double h = numberOr(walls[i], "hauteur");
    if (h < lowest) {
      lowest = h;
      low = i;
    }
    highest = std::max(highest, h);
  }
  if (highest - lowest < 0.3) return {};

  const Direction lowDir = directionOf(walls[low]);
  std::optional<size_t> partner;
  double best = 0;
  for (size_t i = 0; i < walls.size(); ++i) {
    if (i == low) continue;
    const Direction d = directionOf(walls[i]);
    const double parallelism = std::abs(lowDir.x * d.x + lowDir.z * d.z);
    if (!(parallelism > 0.7)) continue;
    const double score = 1.5 * parallelism + 0.5 * (numberOr(walls[i], "hauteur") - lowest);
    if (!partner || score > best) {
      partner = i;
      best = score;
    }
  }
  if (!partner) return {};

  auto midpoint = [&](const Json& w) {
    return std::pair{(numberOr(w, "start_x") + numberOr(w, "end_x")) / 2, (numberOr(w, "start_z") + numberOr(w, "end_z")) / 2};
  };
  const auto [ax, az] = midpoint(walls[low]);
  const auto [bx, bz] = midpoint(walls[*partner]);
  double run = std::hypot(bx - ax, bz - az);
  if (run == 0) run = 1.0;
  return {CeilingPlane{int(low), lowest, numberOr(walls[*partner], "hauteur"), run}};
}

Json suggestRampantZones(const Json& walls) {
  Json zones = Json::array();
  auto two = [](double v) { return text_format::parseDecimal(text_format::fixed(v, 2)).value_or(0.0); };
  for (const CeilingPlane& plane : extractCeilingsFromWalls(walls)) {
    if (!(plane.heightLow < kCarrezHeight)) continue;
    Json zone = Json::object();
    zone["wallIndex"] = plane.wallIndex;
    zone["heightLow"] = two(plane.heightLow);
    zone["heightHigh"] = two(plane.heightHigh);
    zone["runDistance"] = two(plane.runDistance);
    zones.push_back(zone);
  }
  return zones;
}
