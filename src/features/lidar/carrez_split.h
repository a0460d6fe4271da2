#pragma once

#include <QList>

#include "data/db/sqlite_db.h"
#include "shared/json.h"

// Floor under a ceiling lower than 1.80 m does not count in the Carrez surface. A scanned
// room describes its sloped ceilings as zones on its walls, stored in rampant_zones_json:
// {"wallIndex", "heightLow", "heightHigh", "runDistance"} (metres).

struct CarrezSplit {
  double carrez = 0;         // m², Carrez surface
  bool hasRampantes = false; // the zones were applied
  double horsCarrez = 0;     // m², under less than 1.80 m
  double surfaceSol = 0;     // m², the surface the split starts from
};

// The room's net surface (its gross one when the net is 0) split by its zones over the walls
// of its scan. Without a zone or a scan the whole surface is Carrez.
CarrezSplit calculateCarrezSplit(const SqlRow& room);

// A sloped ceiling seen from the wall heights: from the lowest wall to its best parallel
// partner.
struct CeilingPlane {
  int wallIndex = 0;
  double heightLow = 0;
  double heightHigh = 0;
  double runDistance = 0;
};

// Empty, or the one plane the walls show (heights spread by at least 0.30 m and a wall
// roughly parallel to the lowest).
QList<CeilingPlane> extractCeilingsFromWalls(const Json& walls);
// The zone proposals of those planes whose foot is under 1.80 m, numbers to two decimals.
Json suggestRampantZones(const Json& walls);

// The stored zones of a room: an empty list for a missing or unreadable column.
Json rampantZonesOf(const SqlRow& room);
// The "result" object of the room's scan part (first stored part of type "lidar_scan"),
// or a null Json when the room holds no scan.
Json scanOf(const SqlRow& room);
