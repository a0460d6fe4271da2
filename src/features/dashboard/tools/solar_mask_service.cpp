/*
 * Turns captured obstacle tops into the shading factor of a bay. Each azimuth is folded into 0 to
 * 360 and assigned to a sector, the highest elevation per sector is kept, and the factor is
 * interpolated from a constant table. The functions keep no state between calls.
 */
#include "features/dashboard/tools/solar_mask_service.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct Fe1Row {
  double elevation;
  std::array<double, 4> fe1;  // sud, est, ouest, nord
};

// Columns follow the order of OrientationSecteur, whose value is the index in lookupFe1(). Rows
// must rise from 0 to 90 without a gap.
constexpr std::array<Fe1Row, 10> kFe1Table{{
    {0, {1.00, 1.00, 1.00, 1.00}},
    {10, {0.90, 0.87, 0.87, 0.98}},
    {20, {0.76, 0.74, 0.74, 0.95}},
    {30, {0.60, 0.60, 0.60, 0.91}},
    {40, {0.44, 0.47, 0.47, 0.86}},
    {50, {0.30, 0.35, 0.35, 0.80}},
    {60, {0.19, 0.26, 0.26, 0.72}},
    {70, {0.10, 0.19, 0.19, 0.60}},
    {80, {0.05, 0.12, 0.12, 0.45}},
    {90, {0.00, 0.00, 0.00, 0.00}},
}};

// The inner fmod keeps the sign, so 360 is added and folded again: -90 gives 270, 450 gives 90.
double normalisedAzimuth(double azimuth) { return std::fmod(std::fmod(azimuth, 360.0) + 360.0, 360.0); }

}  // namespace

QString sectorName(OrientationSecteur sector) {
  switch (sector) {
    case OrientationSecteur::sud:
      return QStringLiteral("Sud");
    case OrientationSecteur::est:
      return QStringLiteral("Est");
    case OrientationSecteur::ouest:
      return QStringLiteral("Ouest");
    case OrientationSecteur::nord:
      break;
  }
  return QStringLiteral("Nord");
}

const QList<OrientationSecteur>& allSectors() {
  static const QList<OrientationSecteur> sectors{OrientationSecteur::sud, OrientationSecteur::est,
                                                 OrientationSecteur::ouest, OrientationSecteur::nord};
  return sectors;
}

QString azimuthToCardinal(double azimuth) {
  static const QStringList names{"N", "NE", "E", "SE", "S", "SO", "O", "NO"};
  const double a = normalisedAzimuth(azimuth);
  if (std::isnan(a)) return names[0];
  // 350 / 45 rounds to 8, which the modulo brings back to "N".
  return names[int(std::lround(a / 45.0)) % 8];
}

OrientationSecteur azimuthToSector(double azimuth) {
  const double a = normalisedAzimuth(azimuth);
  if (a >= 315 || a < 45) return OrientationSecteur::nord;
  if (a < 135) return OrientationSecteur::est;
  if (a < 225) return OrientationSecteur::sud;
  if (a < 315) return OrientationSecteur::ouest;
  return OrientationSecteur::nord;  // not a number
}

double lookupFe1(OrientationSecteur sector, double elevation) {
  if (elevation <= 0) return 1.0;
  if (elevation >= 90) return 0.0;
  const auto column = std::size_t(sector);
  for (std::size_t i = 0; i + 1 < kFe1Table.size(); ++i) {
    const Fe1Row& row = kFe1Table[i];
    const Fe1Row& next = kFe1Table[i + 1];
    // For sud at 25°: 0.76 + 0.5 × (0.60 - 0.76) = 0.68.
    if (row.elevation <= elevation && elevation <= next.elevation)
      return row.fe1[column] + (elevation - row.elevation) / (next.elevation - row.elevation) *
                                   (next.fe1[column] - row.fe1[column]);
  }
  // Reached when the elevation is not a number, since the rows cover the rest.
  return 1.0;
}

SolarMaskResult computeFe1FromCaptures(const QList<MaskCapture>& captures, OrientationSecteur facade) {
  SolarMaskResult result;
  result.captures = captures;
  result.facade = facade;
  // Starting at 0 gives each sector an entry and ignores tops below the horizontal.
  for (OrientationSecteur s : allSectors()) result.maxElevationBySector[s] = 0.0;
  for (const MaskCapture& c : captures) {
    double& max = result.maxElevationBySector[azimuthToSector(c.azimuth)];
    max = std::max(max, c.elevation);
  }
  for (OrientationSecteur s : allSectors()) result.fe1BySector[s] = lookupFe1(s, result.maxElevationBySector[s]);
  // Only the bay's own factor is rounded; fe1BySector keeps full precision.
  result.fe1 = std::round(result.fe1BySector[facade] * 100) / 100;
  return result;
}
