#pragma once

#include <QString>

#include "data/db/sqlite_db.h"
#include "features/mesurage/mesurage_repository.h"
#include "shared/json.h"

// The scan map a room scan returns (walls "murs", openings "ouvertures", surfaces, heights,
// "has_rampant", "usdz_uri", "nb_murs") and what a room keeps of it.
namespace lidar {

// A number of the map, 0 when absent or not a number.
double number(const Json& obj, const char* key);
// The list under that key, empty when absent.
Json listOf(const Json& obj, const char* key);

// The part a scanned room stores: surface, type "lidar_scan", the whole result, the wall
// summaries ("Mur 1"…) and the lowest ceiling height.
Json scanPart(const Json& scan);
// What saving a scan writes into the room, in order: methode, surface_brute, surface_nette
// (the room's own adjustment applied, never below 0), hauteur_sous_plafond, parties_json.
ColumnValues scanColumns(const SqlRow& room, const Json& scan);
// A zone typed by hand; "," reads as "." and what does not read counts 0.
Json rampantZone(int wallIndex, const QString& heightLow, const QString& heightHigh, const QString& runDistance);

}  // namespace lidar
