#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "shared/json.h"

class HttpClient;

// Where the public risk services answer. Each is a preference defaulting to the
// public host (ServiceUrls); the paths below each host are fixed.
struct ErpEndpoints {
  QString adresse;     // "/search/", "/reverse/"
  QString risquesApi;  // "/api/v1/..."
  QString risquesPdf;  // "/api/v1/rapport_pdf"
  QString errialApi;   // "/api/avis", "/api/cadastre/proximite/..."
  QString errialSite;  // notice pages "/#/avis/<code>"
  QString wms;         // "/wxs/georisques/risques"
  QString cadastre;    // "/api/cadastre/parcelle"
  static ErpEndpoints fromSettings();
};

// Time limits of the requests, in milliseconds.
struct ErpTimeouts {
  int standard = 25000;
  int rga = 15000;
  int pdf = 120000;
};

// One cadastral parcel near a point. rings: every ring of every polygon, outer rings
// and holes alike, points as (x = longitude, y = latitude); lat/lon: the mean of the
// first ring's points.
struct ParcelleFeature {
  QString section;
  QString numero;
  QString codeInsee;
  QList<QList<QPointF>> rings;
  double lat = 0;
  double lon = 0;
};

// A located point given by the user in place of geocoding an address.
struct ErpLocation {
  QString label;
  double lat = 0;
  double lon = 0;
};

// The public risk services about one address or point: the national address
// service, the risk API and its per-parcel notice (ERRIAL), the BRGM risk map
// server and the cadastral parcels. Every fetcher gives a fixed fallback on any
// failure (no answer, another status, a body that does not read or has another
// shape): nothing is logged or retried. Only downloadErpPdfBytes reports failures.
// Callbacks are dropped when their context object is destroyed.
class ErpSources {
 public:
  explicit ErpSources(ErpEndpoints endpoints = ErpEndpoints::fromSettings(), HttpClient* http = nullptr,
                      ErpTimeouts timeouts = {});

  using JsonDone = std::function<void(Json)>;

  // The whole report of an address (or of the given location), its keys in a fixed
  // order: lookup, cadastre, avis, rapport, pprsWms, old, mvtCount, synth,
  // [avisUrl], [sourcesEnEchec], fetchedAt. sourcesEnEchec lists the services that
  // did not answer or answered something unreadable (keys of sourceLabel). Null when
  // the address is not known; {"sourcesEnEchec": ["adresse"]} when the address
  // service itself failed.
  void fetchFullErpReport(const QString& address, const std::optional<ErpLocation>& location,
                          const QObject* context, JsonDone done);

  // First suggestion {label, lat, lon, citycode, city, postcode}, or null.
  void geocodeAddress(const QString& query, const QObject* context, JsonDone done);
  // List of suggestions; a query shorter than 3 characters asks nothing.
  void searchAddressSuggestions(const QString& query, int limit, const QObject* context, JsonDone done);
  // The address label of a point, or nothing.
  void reverseGeocode(double lat, double lon, const QObject* context,
                      std::function<void(std::optional<QString>)> done);

  // {codeFull, codeErrial, codeInsee, prefixe, section, numero} or null.
  void fetchCadastreAtPoint(double lat, double lon, const QObject* context, JsonDone done);
  void fetchParcellesAround(double lat, double lon, const QObject* context,
                            std::function<void(QList<ParcelleFeature>)> done);
  void fetchAvisByParcelle(const QString& codeInsee, const QString& codeParcelle, const QString& nomAdresse,
                           const QObject* context, JsonDone done);
  void fetchRapportRisque(double lat, double lon, const QObject* context, JsonDone done);
  // {zone, label}; {zone: null, label: "—"} when unknown.
  void fetchSismiciteCommune(const QString& codeInsee, const QObject* context, JsonDone done);
  // Clay exposure class: an integer, 0 when the point is not exposed, null when unknown.
  void fetchRgaAtPoint(double lat, double lon, const QObject* context, JsonDone done);
  // Ground-movement events within 1000 m.
  void fetchMvtAtPoint(double lat, double lon, const QObject* context, std::function<void(int)> done);
  // {inOld: false} or {inOld: true, dateArrete, urlPrefecture}.
  void fetchOldAtPoint(double lat, double lon, const QObject* context, JsonDone done);
  // Prevention plans of the commune, technological and natural layers.
  void fetchPprtByCommuneWms(double lat, double lon, const QObject* context, JsonDone done);
  void fetchPprnByCommuneWms(double lat, double lon, const QObject* context, JsonDone done);
  // Natural-disaster decrees of a commune.
  void fetchCatNat(const QString& codeInsee, const QObject* context, JsonDone done);
  // The official PDF of the risk service for an address; on failure the bytes are
  // empty and error holds a French message.
  void downloadErpPdfBytes(const QString& address, const QObject* context,
                           std::function<void(std::optional<QByteArray> pdf, QString error)> done);

  // What a failed source is called in a message: "avis" -> "l'avis ERRIAL de la parcelle".
  static QString sourceLabel(const QString& key);
  // The report's failed sources by name, or empty.
  static QStringList failedSources(const Json& report);
  // Whether the report lacks the parcel's notice: no parcel was found at the address, or
  // the cadastre or the notice did not answer. Nothing it would say is then known.
  static bool noticeUnknown(const Json& report);

  // Features of one map-server layer around a point.
  void wmsGetFeatureInfo(const QString& layer, double lat, double lon, const QObject* context, JsonDone done);

  // Readers of the answers, public for their tests.
  static Json parseWmsTextPlain(const QString& text);
  static Json toIsoFromDM(const Json& date);
  static QString normalizeAddress(const QString& text);
  static Json cadastreFromCode(const QString& code);
  static QList<ParcelleFeature> parcellesFromGeoJson(const Json& answer, double lat, double lon);
  static Json sismiciteFromAnswer(const Json& answer);
  static Json pprFromWmsFeature(const Json& feature, bool technological);
  // Coordinates in their shortest exact decimal form ("2.0", "48.8566").
  static QString coordinate(double value);

 private:
  // GET of a JSON document: status 200, strict UTF-8 and JSON; read() turns it into
  // the result. Any failure on the way (also one thrown by read) gives fallback.
  void getJsonSafe(const QUrl& url, int timeoutMs, const QObject* context, std::function<Json(const Json&)> read,
                   Json fallback, JsonDone done, const char* source = nullptr);
  void wmsFeatures(const QString& layer, double lat, double lon, const QObject* context, const char* source,
                   JsonDone done);
  void noteFailure(const char* source) const;

  ErpEndpoints endpoints_;
  HttpClient* http_;
  ErpTimeouts timeouts_;
  std::shared_ptr<QStringList> failures_;  // set while a full report is gathered
};
