/*
 * Gathers what public French services know about an address or point and merges it into one JSON
 * report. Fetchers build a URL with erpUrl, send it through the HTTP client and hand the body to a
 * static reader; on failure the caller gets a fixed fallback, and a named source is noted in a
 * list shared by copies of the object. fetchFullErpReport drives them: locate the address, find
 * the parcel, then run the remaining requests in parallel and assemble once the last has answered.
 * Coordinates must exist before the parcel lookup, and the parcel before the notice request.
 */
#include "features/erp/erp_sources.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <memory>
#include <stdexcept>

#include "features/erp/erp_json.h"
#include "features/erp/erp_synthesis.h"
#include "services/address_client.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/clock.h"
#include "shared/http_client.h"

namespace {

const HttpClient::Headers kErpAcceptJson{{"Accept", "application/json"}};
const HttpClient::Headers kErpAcceptText{{"Accept", "text/plain"}};
const HttpClient::Headers kErpAcceptPdf{{"Accept", "application/pdf"}};

// The official PDF runs to a few megabytes; far above that is no report.
constexpr qint64 kErpPdfMaxBytes = 64LL * 1024 * 1024;
// A PDF answer shorter than this is refused even with status 200; exactly 10000 bytes passes.
constexpr int kErpPdfMinBytes = 10000;

// base + path and query already encoded; invalid when the base is not one we speak to.
QUrl erpUrl(const QString& base, const QByteArray& pathAndQuery) {
  // The paths passed in start with "/", so trailing slashes of the base go first; otherwise a base
  // ending in "/" would give "//api/...".
  QString trimmed = base;
  while (trimmed.endsWith('/')) trimmed.chop(1);
  if (!VendorService::isAcceptableBase(QUrl(trimmed))) return {};
  // The parts are joined as encoded bytes, so callers must already have passed free text through
  // enc(). Strict mode yields an invalid URL instead of repairing a bad one, which is why callers
  // test isValid() before sending.
  return QUrl::fromEncoded(trimmed.toUtf8() + pathAndQuery, QUrl::StrictMode);
}

QByteArray enc(const QString& text) { return AddressClient::encodeComponent(text); }

// Gives suggestions the shape that the report's "lookup" also uses: lng becomes "lon", and
// "citycode" later serves as the commune code for the seismic request.
Json suggestionJson(const AddressSuggestion& s) {
  Json j = Json::object();
  j["label"] = json::str(s.label);
  j["lat"] = s.lat;
  j["lon"] = s.lng;
  j["citycode"] = json::str(s.citycode);
  j["city"] = json::str(s.city);
  j["postcode"] = json::str(s.postcode);
  return j;
}

// A WMS attribute as stored: its text, or null when the feature lacks it.
Json wmsAttr(const Json& feature, const char* key) {
  // Keeps a missing attribute (null) apart from one that is present but empty (""), a difference
  // the report passes on.
  const Json v = erp::at(feature, {key});
  return v.is_null() ? Json(nullptr) : Json(json::str(erp::textOf(v)));
}

// Plain-text variant for tests and filters, where callers take an empty result as "not there".
QString wmsText(const Json& feature, const char* key) { return erp::textOf(erp::at(feature, {key})); }

// What is left when every slot of the report has been filled.
struct ErpGathering {
  Json lookup;
  Json cadastre;
  // Stays null when no parcel was found, since the notice is then not requested.
  Json avis;
  Json rapport;
  // Both plan lists start as arrays because they are joined into one array at the end.
  Json pprn = Json::array();
  Json pprt = Json::array();
  Json old;
  int mvtCount = 0;
  Json rga;
  // Answers still awaited; the callback that brings it to 0 builds the report. It is a plain int,
  // so the callbacks must not run concurrently.
  int pending = 0;
};

}  // namespace

// Filled by position: the order must match the fields of ErpEndpoints. All of them are strings, so
// the compiler would not notice two swapped services.
ErpEndpoints ErpEndpoints::fromSettings() {
  return {ServiceUrls::addressService(), ServiceUrls::riskApi(),       ServiceUrls::riskPdf(),
          ServiceUrls::errialApi(),      ServiceUrls::errialSite(),    ServiceUrls::riskMapServer(),
          ServiceUrls::cadastreParcels()};
}

// The client is borrowed, not owned: it must outlive this object and the copies that pending
// requests hold. A null pointer selects the shared client.
ErpSources::ErpSources(ErpEndpoints endpoints, HttpClient* http, ErpTimeouts timeouts)
    : endpoints_(std::move(endpoints)), http_(http ? http : &HttpClient::shared()), timeouts_(timeouts) {}

QString ErpSources::coordinate(double value) { return text_format::decimal1(value); }

// Records a source at most once, and only while a report is being gathered: outside of that
// failures_ is null and the call does nothing. It is const because it changes the shared list, not
// the object. A null source means the caller does not want the failure recorded.
void ErpSources::noteFailure(const char* source) const {
  if (failures_ && source && !failures_->contains(QLatin1String(source))) failures_->append(QString::fromLatin1(source));
}

void ErpSources::getJsonSafe(const QUrl& url, int timeoutMs, const QObject* context,
                             std::function<Json(const Json&)> read, Json fallback, JsonDone done, const char* source) {
  // With an unusable URL, done runs before this function returns, so callers must have set up
  // whatever their callback touches beforehand.
  if (!url.isValid()) {
    noteFailure(source);
    done(std::move(fallback));
    return;
  }
  // The request holds the shared failure list rather than this, so the sources object may be
  // destroyed before the answer comes. source is kept as a bare pointer and must outlive the
  // request; the callers pass string literals.
  http_->get(
      url, timeoutMs, context,
      [read = std::move(read), fallback = std::move(fallback), done = std::move(done), failures = failures_,
       source](const HttpResponse& r) {
        Json result = fallback;
        bool failed = r.status != 200;
        if (!failed) {
          // Only parsing and read() are guarded. done is called after the block, so an exception
          // from the caller's callback is not taken for a bad answer and cannot trigger a second
          // call.
          try {
            // The parser refuses malformed UTF-8 as it refuses malformed JSON.
            result = read(json::parse(r.body));
          } catch (const std::exception&) {
            // A reader rejects an answer of the wrong shape by throwing; that ends here as the
            // fallback plus a noted failure. A reader that returns null instead reports a valid
            // "nothing found", which is not noted.
            result = fallback;
            failed = true;
          }
        }
        if (failed && failures && source && !failures->contains(QLatin1String(source)))
          failures->append(QString::fromLatin1(source));
        done(result);
      },
      kErpAcceptJson);
}

// ---- Addresses --------------------------------------------------------------

void ErpSources::searchAddressSuggestions(const QString& query, int limit, const QObject* context, JsonDone done) {
  // Length is measured without surrounding blanks: "  ab " counts 2 and gets an empty list at
  // once, with no request. The query itself is sent untrimmed.
  if (query.trimmed().size() < 3) return done(Json::array());
  AddressClient client(endpoints_.adresse, http_, timeouts_.standard);
  client.requireStatus200();
  client.search(query, limit, context, [done](std::optional<QList<AddressSuggestion>> found) {
    Json list = Json::array();
    // A failed service and a search without matches both end as an empty list here.
    if (found)
      for (const AddressSuggestion& s : *found) list.push_back(suggestionJson(s));
    done(list);
  });
}

void ErpSources::geocodeAddress(const QString& query, const QObject* context, JsonDone done) {
  AddressClient client(endpoints_.adresse, http_, timeouts_.standard);
  client.requireStatus200();
  client.search(query, 1, context, [done](std::optional<QList<AddressSuggestion>> found) {
    // Failure and "no match" both become null. fetchFullErpReport needs to tell them apart and
    // therefore runs its own search instead of calling this.
    if (!found || found->isEmpty()) return done(nullptr);
    done(suggestionJson(found->first()));
  });
}

void ErpSources::reverseGeocode(double lat, double lon, const QObject* context,
                                std::function<void(std::optional<QString>)> done) {
  AddressClient client(endpoints_.adresse, http_, timeouts_.standard);
  client.requireStatus200();
  client.reverse(lat, lon, context, [done](std::optional<ReverseAddress> found) {
    if (!found) return done(std::nullopt);
    done(found->label);
  });
}

// Replaces accented letters by their base letter and collapses runs of blanks: " 12  rue de
// l'Église " becomes "12 rue de l'Eglise". Used for the address sent to the PDF service.
QString ErpSources::normalizeAddress(const QString& text) {
  static const QString from = QStringLiteral("àâäéèêëîïôöùûüçÀÂÄÉÈÊËÎÏÔÖÙÛÜÇ");
  // Paired with the string above by index, so both must keep the same length and order: "é" at
  // index 3 maps to "e" at index 3.
  static const QString to = QStringLiteral("aaaeeeeiioouuucAAAEEEEIIOOUUUC");
  QString out = text;
  for (qsizetype i = 0; i < from.size(); ++i) out.replace(from[i], to[i]);
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  out.replace(blanks, QStringLiteral(" "));
  return out.trimmed();
}

// ---- Cadastre ---------------------------------------------------------------

Json ErpSources::cadastreFromCode(const QString& code) {
  // Fixed layout: 5 characters of commune code, 3 of prefix, 2 of section, 4 of number, 14 in all.
  // Shorter codes give null; anything beyond 14 survives only in codeFull.
  if (code.size() < 14) return nullptr;
  bool ok = false;
  // Going through an integer drops leading zeros ("0012" becomes 12) and rejects a number part
  // that is not numeric.
  const int numero = code.mid(10, 4).toInt(&ok);
  if (!ok) return nullptr;
  const QString insee = code.left(5), prefixe = code.mid(5, 3), section = code.mid(8, 2);
  Json c = Json::object();
  c["codeFull"] = json::str(code);
  // The form the notice service is queried with. "75056000AB0012" splits into 75056, 000, AB and
  // 0012, giving "000-AB-12@75056".
  c["codeErrial"] = json::str(prefixe + '-' + section + '-' + QString::number(numero) + '@' + insee);
  c["codeInsee"] = json::str(insee);
  c["prefixe"] = json::str(prefixe);
  c["section"] = json::str(section);
  c["numero"] = json::str(QString::number(numero));
  return c;
}

void ErpSources::fetchCadastreAtPoint(double lat, double lon, const QObject* context, JsonDone done) {
  // This path takes longitude before latitude.
  const QUrl url = erpUrl(endpoints_.errialApi, "/api/cadastre/proximite/" + coordinate(lon).toUtf8() + "/" +
                                                    coordinate(lat).toUtf8());
  getJsonSafe(
      url, timeouts_.standard, context,
      [](const Json& answer) {
        const Json code = erp::at(answer, {"code"});
        // An answer without a code means no parcel at this point: null, but no failure. Only the
        // failure list tells this null from that of a service that did not answer.
        if (!code.is_string()) return Json(nullptr);
        return cadastreFromCode(json::qstr(code.get<std::string>()));
      },
      nullptr, std::move(done), "cadastre");
}

// Turns a GeoJSON feature collection into parcels. A missing "features" gives an empty list, while
// a wrong type or a malformed point throws, so one bad point rejects the whole answer. lat and lon
// are the queried point, used only where a parcel has no points of its own.
QList<ParcelleFeature> ErpSources::parcellesFromGeoJson(const Json& answer, double lat, double lon) {
  QList<ParcelleFeature> out;
  const Json features = erp::at(answer, {"features"});
  if (features.is_null()) return out;
  if (!features.is_array()) throw std::runtime_error("features");
  for (const Json& feature : features) {
    Json properties = erp::at(feature, {"properties"});
    Json geometry = erp::at(feature, {"geometry"});
    if (properties.is_null()) properties = Json::object();
    if (geometry.is_null()) geometry = Json::object();
    const QString type = erp::textOf(erp::at(geometry, {"type"}));
    const Json coordinates = erp::at(geometry, {"coordinates"});
    // Polygon and MultiPolygon are flattened to one list of rings, the latter having one more
    // nesting level. Other geometry types leave the list empty and the feature is skipped, so
    // p.rings.first() below always exists.
    QList<Json> ringsJson;
    if (type == QLatin1String("Polygon")) {
      for (const Json& ring : coordinates) ringsJson << ring;
    } else if (type == QLatin1String("MultiPolygon")) {
      for (const Json& polygon : coordinates)
        for (const Json& ring : polygon) ringsJson << ring;
    }
    if (ringsJson.isEmpty()) continue;
    ParcelleFeature p;
    for (const Json& ring : ringsJson) {
      QList<QPointF> points;
      for (const Json& point : ring) points << QPointF(point.at(0).get<double>(), point.at(1).get<double>());
      p.rings << points;
    }
    p.section = erp::textOf(erp::at(properties, {"section"}));
    p.numero = erp::textOf(erp::at(properties, {"numero"}));
    const Json insee = erp::at(properties, {"code_insee"});
    // Without a full commune code it is joined from its two halves: "75" and "056" give "75056".
    p.codeInsee = insee.is_null() ? erp::textOf(erp::at(properties, {"code_dep"})) +
                                        erp::textOf(erp::at(properties, {"code_com"}))
                                  : erp::textOf(insee);
    const QList<QPointF>& first = p.rings.first();
    // An empty first ring would mean dividing by zero, so the queried point stands in.
    if (first.isEmpty()) {
      p.lat = lat;
      p.lon = lon;
    } else {
      double sx = 0, sy = 0;
      for (const QPointF& pt : first) {
        sx += pt.x();
        sy += pt.y();
      }
      // Plain mean of the listed points, a repeated closing point included: (0,0), (2,0), (2,2),
      // (0,2), (0,0) gives 4/5 = 0.8 on both axes.
      p.lon = sx / first.size();
      p.lat = sy / first.size();
    }
    out << p;
  }
  return out;
}

void ErpSources::fetchParcellesAround(double lat, double lon, const QObject* context,
                                      std::function<void(QList<ParcelleFeature>)> done) {
  // Half the side of the search square, in degrees: about 120 m north and south, and less east and
  // west as longitude degrees shrink away from the equator.
  constexpr double d = 0.0011;
  // GeoJSON requires a closed ring with longitude first, hence five points, the last repeating the
  // first.
  const Json ring = Json::array({Json::array({lon - d, lat - d}), Json::array({lon + d, lat - d}),
                                 Json::array({lon + d, lat + d}), Json::array({lon - d, lat + d}),
                                 Json::array({lon - d, lat - d})});
  Json polygon = Json::object();
  polygon["type"] = "Polygon";
  polygon["coordinates"] = Json::array({ring});
  const QUrl url = erpUrl(endpoints_.cadastre, "/api/cadastre/parcelle?geom=" + enc(json::dump(polygon)) +
                                                   "&_limit=500");
  // The parcels travel as JSON between the two steps: the fallback machinery speaks JSON.
  auto parcels = std::make_shared<QList<ParcelleFeature>>();
  // The list itself goes through the shared pointer; only a true/false marker passes through the
  // JSON result. Reading assigns the list in one go, so an answer rejected halfway leaves it
  // empty. No source name is given, so a failure here is not recorded.
  getJsonSafe(
      url, timeouts_.standard, context,
      [parcels, lat, lon](const Json& answer) {
        *parcels = parcellesFromGeoJson(answer, lat, lon);
        return Json(true);
      },
      false, [parcels, done](const Json& ok) { done(ok.is_boolean() && ok.get<bool>() ? *parcels : QList<ParcelleFeature>{}); });
}

// ---- Risk API and notice -----------------------------------------------------

void ErpSources::fetchAvisByParcelle(const QString& codeInsee, const QString& codeParcelle, const QString& nomAdresse,
                                     const QObject* context, JsonDone done) {
  // codeParcelle is expected in the "codeErrial" form built by cadastreFromCode. Its "@" and the
  // free text of the address are why each value is encoded separately.
  const QUrl url = erpUrl(endpoints_.errialApi, "/api/avis?codeINSEE=" + enc(codeInsee) + "&codeParcelle=" +
                                                    enc(codeParcelle) + "&nomAdresse=" + enc(nomAdresse));
  getJsonSafe(
      url, timeouts_.standard, context,
      [](const Json& answer) {
        // Valid JSON that is not an object counts as a failure, so later steps see either an
        // object or null.
        if (!answer.is_object()) throw std::runtime_error("avis");
        return answer;
      },
      nullptr, std::move(done), "avis");
}

void ErpSources::fetchRapportRisque(double lat, double lon, const QObject* context, JsonDone done) {
  // Despite its name, the latlon parameter is filled with longitude first, as in "2.35,48.85". The
  // other risk API calls by point do the same; swapping the two would ask about another place
  // without any error.
  const QUrl url = erpUrl(endpoints_.risquesApi, "/api/v1/resultats_rapport_risque?latlon=" +
                                                     coordinate(lon).toUtf8() + "," + coordinate(lat).toUtf8());
  getJsonSafe(
      url, timeouts_.standard, context,
      [](const Json& answer) {
        if (!answer.is_object()) throw std::runtime_error("rapport");
        return answer;
      },
      nullptr, std::move(done), "rapport");
}

// Reads the zone from the first entry of "data" only. A missing, empty or unreadable answer gives
// the "unknown" object, never null.
Json ErpSources::sismiciteFromAnswer(const Json& answer) {
  Json none = Json::object();
  none["zone"] = nullptr;
  none["label"] = "—";
  const Json data = erp::at(answer, {"data"});
  if (!data.is_array() || data.empty()) return none;
  const Json& first = data.front();
  Json zone = erp::at(first, {"code_zone"});
  // "code_zone" wins when present. Otherwise the leading digits of the "zone_sismicite" text are
  // used: "3 - MODEREE" gives 3, while text that does not begin with a digit gives unknown.
  if (zone.is_null()) {
    zone = erp::at(first, {"zone_sismicite"});
    if (zone.is_string()) {
      static const QRegularExpression digits(QStringLiteral("^(\\d+)"));
      const auto m = digits.match(json::qstr(zone.get<std::string>()));
      zone = m.hasMatch() ? Json(json::str(m.captured(1))) : Json(nullptr);
    }
  }
  const std::optional<int> n = erp::intOf(zone);
  if (!n) return none;
  Json out = Json::object();
  out["zone"] = *n;
  out["label"] = json::str(erp::sismiciteLabel(*n));
  return out;
}

void ErpSources::fetchSismiciteCommune(const QString& codeInsee, const QObject* context, JsonDone done) {
  const QUrl url = erpUrl(endpoints_.risquesApi, "/api/v1/zonage_sismique?code_insee=" + enc(codeInsee));
  // The reader applied to null yields the "unknown" object, which makes it the fallback too, so
  // callers see one shape in both cases.
  getJsonSafe(url, timeouts_.standard, context, sismiciteFromAnswer, sismiciteFromAnswer(nullptr), std::move(done),
              "sismicite");
}

void ErpSources::fetchRgaAtPoint(double lat, double lon, const QObject* context, JsonDone done) {
  const QUrl url = erpUrl(endpoints_.risquesApi, "/api/v1/rga?latlon=" + coordinate(lon).toUtf8() + "," +
                                                     coordinate(lat).toUtf8());
  // Does not use getJsonSafe because an empty answer is a valid result here, whereas that function
  // would count status 204, or a body that does not parse, as a failure.
  if (!url.isValid()) {
    noteFailure("rga");
    return done(nullptr);
  }
  // The callback holds a copy of this object, which shares the failure list, so noteFailure still
  // reaches the report even if the original is gone.
  http_->get(
      url, timeouts_.rga, context,
      [done, self = *this](const HttpResponse& r) {
        // No content: the point lies outside every exposure zone.
        if (r.status == 204 || (r.status == 200 && r.body.isEmpty())) return done(0);
        if (r.status != 200) {
          self.noteFailure("rga");
          return done(nullptr);
        }
        std::optional<int> level;
        try {
          level = erp::intOf(erp::at(json::parse(r.body), {"codeExposition"}));
        } catch (const std::exception&) {
          level.reset();
        }
        // A body that does not parse and one without a usable class are treated alike: null, and
        // noted. Null must stay distinct from 0, which states that the point is not exposed.
        if (!level) self.noteFailure("rga");
        level ? done(*level) : done(nullptr);
      },
      kErpAcceptJson);
}

void ErpSources::fetchMvtAtPoint(double lat, double lon, const QObject* context, std::function<void(int)> done) {
  const QUrl url = erpUrl(endpoints_.risquesApi, "/api/v1/mvt?latlon=" + coordinate(lon).toUtf8() + "," +
                                                     coordinate(lat).toUtf8() + "&rayon=1000&page_size=100");
  getJsonSafe(
      url, timeouts_.standard, context,
      [](const Json& answer) {
        const Json data = erp::at(answer, {"data"});
        // No "data" counts as zero events. The fallback is 0 as well, so only a noted "mvt" tells
        // a failed request from a place without events.
        if (data.is_null()) return Json(0);
        if (!data.is_array()) throw std::runtime_error("data");
        // Counts the rows received, not a total announced by the service; the request asks for a
        // single page of 100.
        return Json(int(data.size()));
      },
      0, [done](const Json& count) { done(count.get<int>()); }, "mvt");
}

void ErpSources::fetchCatNat(const QString& codeInsee, const QObject* context, JsonDone done) {
  const QUrl url =
      erpUrl(endpoints_.risquesApi, "/api/v1/gaspar/catnat?code_insee=" + enc(codeInsee) + "&page_size=100");
  getJsonSafe(
      url, timeouts_.standard, context,
      [](const Json& answer) {
        const Json data = erp::at(answer, {"data"});
        Json out = Json::array();
        if (data.is_null()) return out;
        if (!data.is_array()) throw std::runtime_error("data");
        for (const Json& decree : data) {
          // One entry of the wrong type rejects the whole list, so callers never get a silently
          // shortened one. The fallback is an empty list, and as no source is named the failure is
          // not recorded.
          if (!decree.is_object()) throw std::runtime_error("decree");
          out.push_back(decree);
        }
        return out;
      },
      Json::array(), std::move(done));
}

void ErpSources::downloadErpPdfBytes(const QString& address, const QObject* context,
                                     std::function<void(std::optional<QByteArray>, QString)> done) {
  const QUrl url = erpUrl(endpoints_.risquesPdf, "/api/v1/rapport_pdf?adresse=" + enc(normalizeAddress(address)));
  if (!url.isValid())
    return done(std::nullopt, QStringLiteral("Adresse du service Géorisques invalide : %1").arg(endpoints_.risquesPdf));
  http_->get(
      url, timeouts_.pdf, context,
      [done](const HttpResponse& r) {
        // Status 0 means no HTTP answer came, so the client's own error text is passed on. The
        // checks below go from transport to status to content, so the message names the first
        // thing that went wrong.
        if (r.status == 0) return done(std::nullopt, r.error);
        if (r.status != 200) return done(std::nullopt, QStringLiteral("Géorisques PDF HTTP %1").arg(r.status));
        if (r.body.size() < kErpPdfMinBytes)
          return done(std::nullopt, QStringLiteral("Le PDF téléchargé semble invalide (trop petit)."));
        // An error page of the right size is no report either.
        if (!r.body.startsWith("%PDF-")) return done(std::nullopt, QStringLiteral("Le PDF téléchargé semble invalide."));
        done(r.body, {});
      },
      kErpAcceptPdf, kErpPdfMaxBytes);
}

// ---- Map server --------------------------------------------------------------

Json ErpSources::parseWmsTextPlain(const QString& text) {
  Json out = Json::array();
  if (text.isEmpty() || text.contains(QLatin1String("Search returned no results"))) return out;
  static const QRegularExpression layerLine(QStringLiteral("^Layer '([^']+)'"));
  static const QRegularExpression featureLine(QStringLiteral("^\\s*Feature\\s+[0-9]+:"));
  // The value runs to the last quote on the line, so apostrophes inside survive: "  lib_commune =
  // 'L'Isle'" gives "L'Isle".
  static const QRegularExpression attributeLine(QStringLiteral("^\\s+([A-Za-z0-9_]+)\\s*=\\s*'([^\\n]*)'\\s*$"));
  QString layer;
  std::optional<Json> feature;
  for (const QString& line : text.split('\n')) {
    if (const auto m = layerLine.match(line); m.hasMatch()) {
      layer = m.captured(1);
    } else if (featureLine.match(line).hasMatch()) {
      // A feature is complete only when the next one starts, so it is stored here; the last one
      // has no successor and is stored after the loop. Attribute lines before any feature are
      // ignored.
      if (feature) out.push_back(*feature);
      feature = Json::object();
      (*feature)["layer"] = json::str(layer);
    } else if (const auto a = attributeLine.match(line); a.hasMatch() && feature) {
      (*feature)[json::str(a.captured(1))] = json::str(a.captured(2));
    }
  }
  if (feature) out.push_back(*feature);
  return out;
}

void ErpSources::wmsGetFeatureInfo(const QString& layer, double lat, double lon, const QObject* context,
                                   JsonDone done) {
  // The null source keeps failures of this general query out of the failure list.
  wmsFeatures(layer, lat, lon, context, nullptr, std::move(done));
}

void ErpSources::wmsFeatures(const QString& layer, double lat, double lon, const QObject* context, const char* source,
                             JsonDone done) {
  constexpr double d = 0.001;
  // WMS 1.3.0 in EPSG:4326 takes the latitude first.
  const QByteArray bbox = coordinate(lat - d).toUtf8() + "," + coordinate(lon - d).toUtf8() + "," +
                          coordinate(lat + d).toUtf8() + "," + coordinate(lon + d).toUtf8();
  const QByteArray l = enc(layer);
  const QUrl url = erpUrl(endpoints_.wms, "/wxs/georisques/risques?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&LAYERS=" +
                                              l + "&QUERY_LAYERS=" + l + "&CRS=EPSG:4326&BBOX=" + bbox +
                                              "&WIDTH=101&HEIGHT=101&I=50&J=50&FORMAT=image/png&INFO_FORMAT=text/plain"
                                              "&FEATURE_COUNT=20");
  if (!url.isValid()) {
    noteFailure(source);
    return done(Json::array());
  }
  http_->get(
      url, timeouts_.standard, context,
      [done, source, self = *this](const HttpResponse& r) {
        // Only the status decides on failure. A 200 answer in which the parser recognises nothing
        // counts as "no features".
        if (r.status != 200) {
          self.noteFailure(source);
          return done(Json::array());
        }
        done(parseWmsTextPlain(QString::fromUtf8(r.body)));
      },
      kErpAcceptText);
}

// Turns day-month-year into ISO order: "05-03-2019" becomes "2019-03-05". Null and empty text give
// null, and text in another form is returned unchanged. Only the digit pattern is checked, not
// whether the date exists.
Json ErpSources::toIsoFromDM(const Json& date) {
  if (date.is_null()) return nullptr;
  const QString text = erp::textOf(date);
  if (text.isEmpty()) return nullptr;
  static const QRegularExpression dm(QStringLiteral("^([0-9]{2})-([0-9]{2})-([0-9]{4})$"));
  const auto m = dm.match(text);
  if (!m.hasMatch()) return json::str(text);
  return json::str(m.captured(3) + '-' + m.captured(2) + '-' + m.captured(1));
}

// Maps one parsed map feature to a plan entry of the report. Technological and natural plans
// differ only in how the title is found.
Json ErpSources::pprFromWmsFeature(const Json& feature, bool technological) {
  Json p = Json::object();
  p["codNational"] = wmsAttr(feature, "cod_nat");
  if (technological) {
    // The title is the first non-empty one of lib_pprt, lib_pprn and the literal "PPRT", so a
    // technological plan always has one.
    QString libelle = wmsText(feature, "lib_pprt");
    if (libelle.isEmpty()) libelle = wmsText(feature, "lib_pprn");
    if (libelle.isEmpty()) libelle = QStringLiteral("PPRT");
    p["libelle"] = json::str(libelle);
  } else {
    p["libelle"] = wmsAttr(feature, "lib_pprn");
  }
  p["nomCommune"] = wmsAttr(feature, "lib_commune");
  p["numRisque"] = wmsAttr(feature, "num_risque");
  p["libRisque"] = wmsAttr(feature, "lib_risque");
  p["libAlea"] = wmsAttr(feature, "lib_alea");
  p["datePrescription"] = toIsoFromDM(erp::at(feature, {"dat_prescription"}));
  p["dateApprobation"] = toIsoFromDM(erp::at(feature, {"dat_approbation"}));
  // The state comes from the layer name that parseWmsTextPlain stored with the feature: "APPROUV"
  // anywhere in it, in any case, means approved. Any other name, or none, counts as prescribed.
  p["etat"] = wmsText(feature, "layer").contains(QLatin1String("APPROUV"), Qt::CaseInsensitive) ? "approuve" : "prescrit";
  return p;
}

void ErpSources::fetchPprtByCommuneWms(double lat, double lon, const QObject* context, JsonDone done) {
  // Features without a national code are dropped. A missing title is no reason to drop one, as
  // pprFromWmsFeature supplies a default.
  wmsFeatures(QStringLiteral("PPRT_COMMUNE_RISQIND"), lat, lon, context, "pprt", [done](const Json& features) {
    Json plans = Json::array();
    for (const Json& f : features)
      if (!wmsText(f, "cod_nat").isEmpty()) plans.push_back(pprFromWmsFeature(f, true));
    done(plans);
  });
}

void ErpSources::fetchPprnByCommuneWms(double lat, double lon, const QObject* context, JsonDone done) {
  // Stricter than the technological variant: a title is required too, because natural plans get no
  // default one.
  wmsFeatures(QStringLiteral("PPRN_COMMUNE_RISQFEU"), lat, lon, context, "pprn", [done](const Json& features) {
    Json plans = Json::array();
    for (const Json& f : features)
      if (!wmsText(f, "cod_nat").isEmpty() && !wmsText(f, "lib_pprn").isEmpty())
        plans.push_back(pprFromWmsFeature(f, false));
    done(plans);
  });
}

void ErpSources::fetchOldAtPoint(double lat, double lon, const QObject* context, JsonDone done) {
  wmsFeatures(QStringLiteral("ZONAGE_OLD"), lat, lon, context, "old", [done](const Json& features) {
    Json old = Json::object();
    // A failed request also arrives as an empty list and so reads as false; in a full report the
    // noted "old" source shows the difference. When several features match, only the first is
    // reported.
    old["inOld"] = !features.empty();
    if (!features.empty()) {
      old["dateArrete"] = wmsAttr(features.front(), "dat_ap_old");
      old["urlPrefecture"] = wmsAttr(features.front(), "url");
    }
    done(old);
  });
}

// ---- The whole report ---------------------------------------------------------

void ErpSources::fetchFullErpReport(const QString& address, const std::optional<ErpLocation>& location,
                                    const QObject* context, JsonDone done) {
  // Shared by the callbacks below and freed with the last of them. If context is destroyed midway,
  // the pending callbacks are dropped and done is never called.
  auto g = std::make_shared<ErpGathering>();
  // The sources object may go before the answers: every step works on a copy, which
  // notes the services that failed this report.
  auto self = std::make_shared<ErpSources>(*this);
  // A fresh list for each report keeps reports running side by side from mixing their failures,
  // and leaves the original object recording nothing.
  self->failures_ = std::make_shared<QStringList>();

  auto finish = [self, g, context, done] {
    // Natural plans first, then technological ones; the synthesis and the report receive the same
    // joined list.
    Json pprsWms = g->pprn;
    for (const Json& p : g->pprt) pprsWms.push_back(p);
    auto assemble = [self, g, pprsWms, done](const Json& sismiciteFallback) {
      Json report = Json::object();
      report["lookup"] = g->lookup;
      report["cadastre"] = g->cadastre;
      report["avis"] = g->avis;
      report["rapport"] = g->rapport;
      report["pprsWms"] = pprsWms;
      report["old"] = g->old;
      report["mvtCount"] = g->mvtCount;
      // Read only now, after the optional seismic request, so that a failure of that last step is
      // listed as well.
      const QStringList failed = *self->failures_;
      report["synth"] =
          erp::buildSynthesis(g->avis, g->mvtCount, g->old, pprsWms, g->rapport, g->rga, sismiciteFallback, failed);
      const Json codeUrl = erp::at(g->avis, {"summary", "codeUrl"});
      if (!codeUrl.is_null()) {
        // The site setting may end in slashes, which would double the one that starts "/#/avis/".
        QString site = self->endpoints_.errialSite;
        while (site.endsWith('/')) site.chop(1);
        report["avisUrl"] = json::str(site + "/#/avis/" + erp::textOf(codeUrl));
      }
      if (!failed.isEmpty()) {
        Json list = Json::array();
        for (const QString& f : failed) list.push_back(json::str(f));
        report["sourcesEnEchec"] = std::move(list);
      }
      report["fetchedAt"] = json::str(timestamps::isoLocal(Clock::now()));
      done(report);
    };
    // The notice normally carries the seismic zone. The commune service is asked only when it does
    // not and a commune code is known; otherwise the report is assembled at once with no fallback
    // zone.
    const QString zone = erp::textOf(erp::at(g->avis, {"summary", "commune", "codeZoneSismicite"}));
    QString insee = erp::textOf(erp::at(g->lookup, {"citycode"}));
    // A location given by the caller has no "citycode", so the parcel's commune code takes its
    // place.
    if (insee.isEmpty()) insee = erp::textOf(erp::at(g->cadastre, {"codeInsee"}));
    if (zone.isEmpty() && !insee.isEmpty())
      self->fetchSismiciteCommune(insee, context, assemble);
    else
      assemble(nullptr);
  };

  auto gather = [self, g, context, finish] {
    // lookup must already hold numeric coordinates; both paths at the end of this function fill it
    // before calling gather.
    const double lat = g->lookup["lat"].get<double>(), lon = g->lookup["lon"].get<double>();
    self->fetchCadastreAtPoint(lat, lon, context, [self, g, context, finish, lat, lon](const Json& cadastre) {
      g->cadastre = cadastre;
      // Six requests always run, and the notice makes seven when there is a parcel. The count is
      // set before the first one starts because a fetcher with an invalid URL answers immediately;
      // counting up along the way could reach 0 too early and finish twice.
      g->pending = cadastre.is_null() ? 6 : 7;
      auto arrived = [g, finish] {
        if (--g->pending == 0) finish();
      };
      if (!cadastre.is_null())
        self->fetchAvisByParcelle(erp::textOf(erp::at(cadastre, {"codeInsee"})),
                                  erp::textOf(erp::at(cadastre, {"codeErrial"})),
                                  erp::textOf(erp::at(g->lookup, {"label"})), context,
                                  [g, arrived](const Json& v) { g->avis = v; arrived(); });
      self->fetchRapportRisque(lat, lon, context, [g, arrived](const Json& v) { g->rapport = v; arrived(); });
      self->fetchPprnByCommuneWms(lat, lon, context, [g, arrived](const Json& v) { g->pprn = v; arrived(); });
      self->fetchPprtByCommuneWms(lat, lon, context, [g, arrived](const Json& v) { g->pprt = v; arrived(); });
      self->fetchOldAtPoint(lat, lon, context, [g, arrived](const Json& v) { g->old = v; arrived(); });
      self->fetchMvtAtPoint(lat, lon, context, [g, arrived](int v) { g->mvtCount = v; arrived(); });
      self->fetchRgaAtPoint(lat, lon, context, [g, arrived](const Json& v) { g->rga = v; arrived(); });
    });
  };

  // A given location skips geocoding altogether, and address is then not used.
  if (location) {
    g->lookup = Json::object();
    g->lookup["label"] = json::str(location->label);
    g->lookup["lat"] = location->lat;
    g->lookup["lon"] = location->lon;
    gather();
    return;
  }
  // An address service that does not answer is told apart from an address it does not know.
  AddressClient client(endpoints_.adresse, http_, timeouts_.standard);
  client.requireStatus200();
  client.search(address, 1, context, [g, gather, done](std::optional<QList<AddressSuggestion>> found) {
    // Three outcomes: no usable answer gives an object holding only the failed source, an unknown
    // address gives null, and a match starts the gathering.
    if (!found) return done(Json{{"sourcesEnEchec", Json::array({"adresse"})}});
    if (found->isEmpty()) return done(nullptr);
    g->lookup = suggestionJson(found->first());
    gather();
  });
}

QString ErpSources::sourceLabel(const QString& key) {
  static const QHash<QString, QString> labels{
      {"adresse", QStringLiteral("le service d'adresses")},
      {"cadastre", QStringLiteral("le cadastre")},
      {"avis", QStringLiteral("l'avis ERRIAL de la parcelle")},
      {"rapport", QStringLiteral("le rapport de risques Géorisques")},
      {"pprn", QStringLiteral("les plans de prévention des risques naturels")},
      {"pprt", QStringLiteral("les plans de prévention des risques technologiques")},
      {"old", QStringLiteral("la carte des obligations de débroussaillement")},
      {"mvt", QStringLiteral("les mouvements de terrain")},
      {"rga", QStringLiteral("le retrait-gonflement des argiles")},
      {"sismicite", QStringLiteral("le zonage sismique")},
  };
  // An unknown key is returned as it is, so a message can still name the source.
  return labels.value(key, key);
}

bool ErpSources::noticeUnknown(const Json& report) {
  const QStringList failed = failedSources(report);
  // A failed cadastre counts too: without a parcel the notice is never requested, so its absence
  // says nothing about the risks.
  return !erp::at(report, {"avis"}).is_object() || failed.contains(QLatin1String("avis")) ||
         failed.contains(QLatin1String("cadastre"));
}

QStringList ErpSources::failedSources(const Json& report) {
  QStringList out;
  const Json list = erp::at(report, {"sourcesEnEchec"});
  // The key is only written when something failed, so a report without it gives an empty list.
  if (list.is_array())
    for (const Json& key : list) out << erp::textOf(key);
  return out;
}
