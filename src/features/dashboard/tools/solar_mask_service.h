#pragma once

#include <QList>
#include <QString>

#include <map>

// The four orientations of a bay, in the order the far-mask table lists them.
enum class OrientationSecteur { sud, est, ouest, nord };

// "Sud", "Est", "Ouest", "Nord".
QString sectorName(OrientationSecteur sector);
// The four sectors in table order.
const QList<OrientationSecteur>& allSectors();

// One obstacle top: degrees above the horizontal and degrees from north clockwise,
// both rounded to 0.1.
struct MaskCapture {
  double elevation = 0;
  double azimuth = 0;
  bool operator==(const MaskCapture&) const = default;
};

struct SolarMaskResult {
  QList<MaskCapture> captures;
  std::map<OrientationSecteur, double> maxElevationBySector;  // 0.0 for a sector without capture
  std::map<OrientationSecteur, double> fe1BySector;
  double fe1 = 1.0;  // of the bay's sector, rounded to 2 decimals
  OrientationSecteur facade = OrientationSecteur::sud;
};

// "N", "NE", "E", "SE", "S", "SO", "O", "NO".
QString azimuthToCardinal(double azimuth);
OrientationSecteur azimuthToSector(double azimuth);
// The far-mask factor Fe1 of the 3CL method for the highest obstacle of a sector,
// interpolated between the table's 10° rows.
double lookupFe1(OrientationSecteur sector, double elevation);
// Keeps the highest capture of each sector and reads the bay's Fe1.
SolarMaskResult computeFe1FromCaptures(const QList<MaskCapture>& captures, OrientationSecteur facade);
