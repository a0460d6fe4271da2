#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "shared/json.h"
#include "shared/web_mercator.h"

class HttpClient;

// A latitude/longitude box in degrees.
struct Bbox {
  double minLat = 0;
  double minLng = 0;
  double maxLat = 0;
  double maxLng = 0;
  // The four bounds with three decimals joined by "_": the name of the box's cache file.
  QString key() const;
};

// 400 m each way around a point.
Bbox bboxAround(double lat, double lng);

// One pipe segment of the network: its positions in order.
using GazLine = QList<GeoPoint>;

// The gas network in a box, or why it could not be had.
struct GazFetch {
  QList<GazLine> lines;
  std::optional<QString> error;
  bool fromCache = false;
  bool failed() const { return error.has_value(); }
};

struct GazOptions {
  static constexpr int kTimeoutMs = 12000;
  QString baseUrl;   // the distributor's open-data portal
  QString cacheDir;  // Documents/reseaux/gaz-cache when empty
  int timeoutMs = kTimeoutMs;
  HttpClient* http = nullptr;  // the shared client when null

  static GazOptions fromSettings();
};

// The segments in service inside the box. The last answer of each box is kept in the
// cache folder and stands in when the service fails; the failure is passed on only
// when there is no such answer. done is dropped when context is destroyed first.
void fetchGaz(const Bbox& box, const QObject* context, std::function<void(GazFetch)> done,
              const GazOptions& options = GazOptions::fromSettings());

// The lines of the service's records: one per LineString, one per part of a
// MultiLineString; anything else adds nothing.
QList<GazLine> parseGazFeatures(const Json& records);
// The positions of [longitude, latitude] pairs; an element that is not such a pair is skipped.
GazLine gazLineOf(const Json& pairs);
