#pragma once

#include <QMetaType>

// A WGS 84 position in degrees.
struct GeoPoint {
  double lat = 0;
  double lng = 0;
  bool operator==(const GeoPoint&) const = default;
};
Q_DECLARE_METATYPE(GeoPoint)
