/*
 * Fetches the gas network lines inside a box and keeps the last good answer for each box on disk.
 * fetchGaz names the cache file from Bbox::key(), asks the service, and turns to gazFromCache when
 * the address is refused or the answer is unusable. Fresh and cached records go through the same
 * parser, so both give lines of the same form.
 */
#include "features/dashboard/tools/gaz_network_service.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>

#include <cmath>

#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/documents_paths.h"
#include "shared/http_client.h"
#include "platform/error_text.h"

namespace {

constexpr double kHalfSideM = 400;
constexpr double kMetresPerDegree = 111320;
const char* const kRecordsPath = "/api/explore/v2.1/catalog/datasets/cartographie-du-reseau-grdf-en-service/records";

// The shortest decimal text that reads back to the same number, never in exponent form.
QByteArray gazDecimal(double value) {
  return QString::number(value, 'f', QLocale::FloatingPointShortest).toLatin1();
}

GazFetch gazFailure(const QString& message) { return GazFetch{{}, message}; }

// The cached records of a box, parsed; a failure when the file does not read.
GazFetch gazFromCache(const QString& file, const QString& serviceError) {
  QFile f(file);
  // Without a cached file the service's error is reported; with an unreadable one the cache's
  // error replaces it. A good file gives a success marked fromCache, and the service's error is
  // dropped.
  if (!f.exists()) return gazFailure(serviceError);
  if (!f.open(QIODevice::ReadOnly))
    return gazFailure(QStringLiteral("Cache du réseau illisible : %1 (%2)").arg(file, fileErrorText(f)));
  const Json records = json::tryParse(f.readAll());
  if (records.is_discarded() || !records.is_array())
    return gazFailure(QStringLiteral("Cache du réseau illisible : %1").arg(file));
  GazFetch out{parseGazFeatures(records), std::nullopt};
  out.fromCache = true;
  return out;
}

}  // namespace

QString Bbox::key() const {
  // Three decimals group boxes that nearly coincide: edges at 45.76403 and 45.76398 both read
  // 45.764 and share a file.
  const auto three = [](double v) { return QString::number(v, 'f', 3); };
  return three(minLat) + '_' + three(minLng) + '_' + three(maxLat) + '_' + three(maxLng);
}

Bbox bboxAround(double lat, double lng) {
  const double dLat = kHalfSideM / kMetresPerDegree;
  // A degree of longitude shrinks with the cosine of the latitude: at 60° the cosine is 0.5, so
  // dLng is about 0.0072 where dLat is 0.0036.
  const double dLng = kHalfSideM / (std::abs(std::cos(lat * M_PI / 180)) * kMetresPerDegree);
  return Bbox{lat - dLat, lng - dLng, lat + dLat, lng + dLng};
}

GazOptions GazOptions::fromSettings() {
  GazOptions o;
  o.baseUrl = ServiceUrls::gasNetwork();
  return o;
}

// GeoJSON puts longitude first and GeoPoint takes latitude first, so [4.85, 45.76] becomes {45.76,
// 4.85}. Unusable points are skipped and their neighbours joined; values after the second are
// ignored.
GazLine gazLineOf(const Json& pairs) {
  GazLine line;
  if (!pairs.is_array()) return line;
  for (const Json& p : pairs)
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
      line << GeoPoint{p[1].get<double>(), p[0].get<double>()};
  return line;
}

// A malformed record is skipped without losing the others, and other geometry types are ignored. A
// MultiLineString adds one line per part; a line with no usable point is still added, empty.
QList<GazLine> parseGazFeatures(const Json& records) {
  QList<GazLine> lines;
  if (!records.is_array()) return lines;
  for (const Json& record : records) {
    if (!record.is_object()) continue;
    const auto shape = record.find("geo_shape");
    if (shape == record.end() || !shape->is_object()) continue;
    const auto geometry = shape->find("geometry");
    if (geometry == shape->end() || !geometry->is_object()) continue;
    const QString type = json::text(*geometry, "type");
    const auto coordinates = geometry->find("coordinates");
    if (coordinates == geometry->end() || !coordinates->is_array()) continue;
    if (type == "LineString") {
      lines << gazLineOf(*coordinates);
    } else if (type == "MultiLineString") {
      for (const Json& part : *coordinates)
        if (part.is_array()) lines << gazLineOf(part);
    }
  }
  return lines;
}

void fetchGaz(const Bbox& box, const QObject* context, std::function<void(GazFetch)> done,
              const GazOptions& options) {
  QString dir = options.cacheDir;
  try {
    if (dir.isEmpty()) dir = DocumentsPaths::ensureDir(QStringLiteral("reseaux/gaz-cache"));
    else QDir().mkpath(dir);
  } catch (const UnsafePathError& e) {
    // Without a usable folder there is neither a cache to read nor a place to write, so the
    // request is not sent.
    return done(gazFailure(e.text()));
  }
  const QString file = dir + '/' + box.key() + ".json";

  // The records path begins with a slash, so those at the end of the base are removed to avoid a
  // double one.
  QString base = options.baseUrl;
  while (base.endsWith('/')) base.chop(1);
  if (!VendorService::isAcceptableBase(QUrl(base)))
    return done(gazFromCache(file, QStringLiteral("Adresse du service réseau refusée : %1").arg(base)));
  // The box goes as minimum latitude, minimum longitude, then the two maxima, and at most 100
  // records are asked for. The text is already encoded, so fromEncoded keeps its %20 as it is.
  const QUrl url = QUrl::fromEncoded(base.toUtf8() + kRecordsPath + "?where=in_bbox(geo_shape," +
                                     gazDecimal(box.minLat) + ',' + gazDecimal(box.minLng) + ',' +
                                     gazDecimal(box.maxLat) + ',' + gazDecimal(box.maxLng) +
                                     ")&limit=100&refine=etat_serv:En%20service");
  HttpClient& http = options.http ? *options.http : HttpClient::shared();
  http.get(url, options.timeoutMs, context, [done, file](const HttpResponse& r) {
    if (r.status == 0) return done(gazFromCache(file, r.error));
    if (r.status != 200) return done(gazFromCache(file, QStringLiteral("HTTP %1").arg(r.status)));
    const Json doc = json::tryParse(r.body);
    if (doc.is_discarded() || !doc.is_object())
      return done(gazFromCache(file, QStringLiteral("Réponse illisible du service réseau.")));
    const auto it = doc.find("results");
    // A missing or null list counts as an empty area: a success that also replaces the cached
    // records. Any other type that is not a list falls back to the cache.
    const Json records = it == doc.end() || it->is_null() ? Json::array() : *it;
    if (!records.is_array()) return done(gazFromCache(file, QStringLiteral("Réponse illisible du service réseau.")));
    // The fresh answer is shown even when it cannot be kept: the cache only stands in later.
    QSaveFile cache(file);
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous cache whole.
    if (cache.open(QIODevice::WriteOnly)) {
      cache.write(QByteArray::fromStdString(records.dump()));
      cache.commit();
    }
    done(GazFetch{parseGazFeatures(records), std::nullopt});
  });
}
