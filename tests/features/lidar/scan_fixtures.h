/*
 * Supplies the scans shared by the lidar tests, one full room and one without walls, as parsed
 * JSON or in the variant form a platform channel delivers. Each call parses a new copy, so a test
 * may alter its own.
 */
#pragma once

#include <QString>
#include <QVariant>

#include "shared/json.h"
#include "shared/json_variant.h"

// Scan maps as the room scanner returns them.
namespace scan_fixtures {

// A 4 × 3 m room whose wall 0 stands under a slope: heights 1.10, 2.50, 2.60, 2.50.
inline Json rectangle() {
  // The totals agree with the lists: 29.8 m² of walls less 3.07 m² of openings gives 26.73. Wall
  // w3 and the window carry no orientation, which exercises the missing-key case.
  return json::parse(QStringLiteral(R"({
    "murs": [
      {"id": "w0", "start_x": 0, "start_z": 0, "end_x": 4, "end_z": 0, "longueur": 4.0, "hauteur": 1.1, "surface": 4.4, "orientation": "Nord"},
      {"id": "w1", "start_x": 4, "start_z": 0, "end_x": 4, "end_z": 3, "longueur": 3.0, "hauteur": 2.5, "surface": 7.5, "orientation": "Est"},
      {"id": "w2", "start_x": 4, "start_z": 3, "end_x": 0, "end_z": 3, "longueur": 4.0, "hauteur": 2.6, "surface": 10.4, "orientation": "Sud"},
      {"id": "w3", "start_x": 0, "start_z": 3, "end_x": 0, "end_z": 0, "longueur": 3.0, "hauteur": 2.5, "surface": 7.5}
    ],
    "ouvertures": [
      {"type": "porte", "position_x": 4, "position_z": 1.5, "largeur": 0.83, "hauteur": 2.04, "orientation": "Est"},
      {"type": "fenetre", "position_x": 2, "position_z": 3, "largeur": 1.2, "hauteur": 1.15}
    ],
    "surface_sol": 12.0, "hauteur_sous_plafond": 2.5, "hauteur_min": 1.1, "perimetre": 14.0, "volume": 26.4,
    "surface_murs_brute": 29.8, "surface_murs_nette": 26.73, "surface_vitree": 1.38, "has_rampant": true,
    "usdz_uri": "", "nb_murs": 4
  })"));
}

// A scan that saw no wall.
inline Json empty() {
  // The ceiling height is left out altogether, not set to 0.
  return json::parse(QStringLiteral(R"({"murs": [], "ouvertures": [], "surface_sol": 0.0, "nb_murs": 0})"));
}

inline QVariant asPlatformValue(const Json& scan) { return variantFromJson(scan); }

}  // namespace scan_fixtures
