/*
 * Gathers what the cover page is drawn from. fetchCoverPictures reads the logo and downloads the
 * two map pictures for the same ground box, then reports them together; buildErpCoverData combines
 * those pictures with the gathered report, the profile and the parties into one flat map. A
 * picture that fails becomes null rather than an error, so the cover can still be drawn. The
 * remaining functions derive single values such as dates, the order number and the risk zones.
 */
#include "features/erp/erp_cover_data.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>

#include "features/erp/erp_form.h"
#include "features/erp/erp_json.h"
#include "features/erp/erp_sources.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/http_client.h"
#include "shared/text_format.h"

namespace erp {

namespace {

// The box is 0.00425° high and 0.005° wide, close to the 600 to 700 proportion of the pictures, so
// a pixel covers nearly the same angle both ways. Around 46.5, 2.5 it runs from 46.497875 to
// 46.502125 and from 2.4975 to 2.5025. Change it together with WIDTH and HEIGHT, or the picture is
// stretched.
QByteArray coverBox(double lat, double lon) {
  const auto c = [](double v) { return text_format::decimal1(v).toUtf8(); };
  return c(lat - 0.002125) + "," + c(lon - 0.0025) + "," + c(lat + 0.002125) + "," + c(lon + 0.0025);
}

QString coverDataText(const Json& map, const char* key) { return str(at(map, {key})); }

// Candidates are listed by preference, and an empty one counts as missing.
QString coverDataFirst(std::initializer_list<QString> candidates) {
  for (const QString& c : candidates)
    if (!c.isEmpty()) return c;
  return {};
}

}  // namespace

QUrl serviceRequestUrl(QString base, const QByteArray& pathAndQuery) {
  while (base.endsWith('/')) base.chop(1);
  // A refused base gives an invalid URL, which fetchAsDataUrl answers with null without sending a
  // request.
  if (!VendorService::isAcceptableBase(QUrl(base))) return {};
  // Base and path are joined as encoded bytes, so existing percent escapes are not encoded twice.
  // Strict mode makes a malformed address invalid instead of repairing it.
  return QUrl::fromEncoded(base.toUtf8() + pathAndQuery, QUrl::StrictMode);
}

QUrl ignOrthoUrl(double lat, double lon) {
  return serviceRequestUrl(ServiceUrls::aerialImagery(),
                     "/wms-r/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=ORTHOIMAGERY.ORTHOPHOTOS&STYLES="
                     "&CRS=EPSG:4326&BBOX=" +
                         coverBox(lat, lon) + "&WIDTH=700&HEIGHT=600&FORMAT=image/jpeg");
}

// PNG with transparency, because this picture is laid over the aerial view. Box and size must stay
// equal to those of ignOrthoUrl for the two to line up.
QUrl rgaOverlayUrl(double lat, double lon) {
  return serviceRequestUrl(ServiceUrls::riskMapServer(),
                     "/wxs/georisques/risques?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=ALEARG&STYLES="
                     "&CRS=EPSG:4326&BBOX=" +
                         coverBox(lat, lon) + "&WIDTH=700&HEIGHT=600&FORMAT=image/png&TRANSPARENT=true");
}

// The media type written into the result is the caller's, not the one the server announces, so it
// has to match the FORMAT of the request.
void fetchAsDataUrl(const QUrl& url, const QString& mediaType, int timeoutMs, const QObject* context,
                    std::function<void(Json)> done, HttpClient* http) {
  // Here done runs before the method returns; callers must be ready for that.
  if (!url.isValid()) return done(nullptr);
  (http ? http : &HttpClient::shared())->get(url, timeoutMs, context, [mediaType, done](const HttpResponse& r) {
    if (r.status != 200) return done(nullptr);
    done(json::str(QStringLiteral("data:%1;base64,").arg(mediaType) + QString::fromLatin1(r.body.toBase64())));
  });
}

Json fileToDataUrl(const QString& path) {
  // Image data already in its final form is returned unchanged and keeps its own media type.
  if (path.startsWith(QLatin1String("data:"))) return json::str(path);
  QString local = path;
  const qsizetype scheme = local.indexOf(QLatin1String("file://"));
  if (scheme >= 0) local.remove(scheme, 7);
  QFile file(local);
  if (local.isEmpty() || !file.open(QIODevice::ReadOnly)) return nullptr;
  return json::str(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(file.readAll().toBase64()));
}

void fetchCoverPictures(double lat, double lon, const std::optional<ErpDiagProfile>& profile, const QObject* context,
                        std::function<void(ErpCoverPictures)> done, int timeoutMs, HttpClient* http) {
  auto pictures = std::make_shared<ErpCoverPictures>();
  // The count is set to two before either request starts. An invalid URL answers at once, and
  // counting up per request would then reach zero after the first and report too early. Counter
  // and pictures are shared by the callbacks because they outlive this call.
  auto pending = std::make_shared<int>(2);
  pictures->logo = profile && !profile->logoPath.isEmpty() ? fileToDataUrl(profile->logoPath) : Json(nullptr);
  auto arrived = [pictures, pending, done] {
    if (--*pending == 0) done(*pictures);
  };
  fetchAsDataUrl(ignOrthoUrl(lat, lon), QStringLiteral("image/jpeg"), timeoutMs, context,
                 [pictures, arrived](Json url) {
                   pictures->satellite = std::move(url);
                   arrived();
                 },
                 http);
  fetchAsDataUrl(rgaOverlayUrl(lat, lon), QStringLiteral("image/png"), timeoutMs, context,
                 [pictures, arrived](Json url) {
                   pictures->zonage = std::move(url);
                   arrived();
                 },
                 http);
}

// The patterns are tied to the start only, so "2024-03-05T10:00" gives 05, 03, 2024 and "5/3/2024"
// gives the same. The digits are not checked against the calendar. The list has three entries in
// each case, so callers can index it directly.
QStringList splitDate(const QString& date) {
  static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
  static const QRegularExpression dmy(QStringLiteral("^(\\d{1,2})[/\\-](\\d{1,2})[/\\-](\\d{4})"));
  if (const auto m = iso.match(date); m.hasMatch()) return {m.captured(3), m.captured(2), m.captured(1)};
  if (const auto m = dmy.match(date); m.hasMatch())
    return {m.captured(1).rightJustified(2, '0'), m.captured(2).rightJustified(2, '0'), m.captured(3)};
  return {QString(), QString(), QString()};
}

// QDate::addMonths keeps within the target month: 31 August gives the end of February.
QDate validityEnd(const QDate& today) { return today.addMonths(6); }

// For example, 1700000000000 gives ERP-LOYW3V28. Two numbers made in the same millisecond are
// equal.
QString orderNumber(qint64 millisSinceEpoch) {
  return QStringLiteral("ERP-") + QString::number(millisSinceEpoch, 36).toUpper();
}

// The tile is asked first, so the zone follows what the cover shows even where the notice differs.
int seismicZoneOf(const Json& report) {
  if (const auto n = tileNumber(at(report, {"synth"}), "seisme", 5)) return *n;
  return intOf(at(report, {"avis", "summary", "commune", "codeZoneSismicite"})).value_or(-1);
}

int radonClassOf(const Json& report) {
  if (const auto n = tileNumber(at(report, {"synth"}), "radon", 3)) return *n;
  return intOf(at(report, {"avis", "summary", "commune", "classePotentielRadon"})).value_or(-1);
}

// Dates and order number all come from the one instant passed in, so they agree even around
// midnight and the result can be reproduced.
Json buildErpCoverData(const Json& report, const std::optional<ErpDiagProfile>& profile, const QString& vendeurNom,
                       const QString& acquereurNom, const ErpCoverPictures& pictures, const QDateTime& now) {
  const Json lookup = at(report, {"lookup"});
  const Json cadastre = at(report, {"cadastre"});
  const Json commune = at(report, {"avis", "summary", "commune"});
  const QString housenumber = coverDataText(lookup, "housenumber"), street = coverDataText(lookup, "street");
  const QString label = coverDataText(lookup, "label");

  Json cover = Json::object();
  if (profile) {
    Json diag = Json::object();
    diag["raisonSociale"] = json::str(profile->raisonSociale);
    diag["prenom"] = json::str(profile->prenom);
    diag["nom"] = json::str(profile->nom);
    diag["adresse"] = json::str(profile->adresse);
    diag["codePostal"] = json::str(profile->codePostal);
    diag["ville"] = json::str(profile->ville);
    diag["siret"] = json::str(profile->siret);
    diag["logoDataUrl"] = pictures.logo;
    cover["diag"] = diag;
  } else {
    cover["diag"] = nullptr;
  }
  const QDate today = now.date();
  cover["dateCommande"] = json::str(today.toString(QStringLiteral("dd/MM/yyyy")));
  cover["dateValiditeFin"] = json::str(validityEnd(today).toString(QStringLiteral("dd/MM/yyyy")));
  cover["numeroCommande"] = json::str(orderNumber(now.toMSecsSinceEpoch()));
  // Without both house number and street, the label is cut at its first comma. A label without a
  // comma stays whole and may include the town, which the conclusion page allows for.
  cover["adresse"] = json::str(!housenumber.isEmpty() && !street.isEmpty() ? housenumber + ' ' + street
                                                                           : label.section(',', 0, 0));
  cover["commune"] = json::str(coverDataFirst({coverDataText(commune, "nomCommune"), coverDataText(lookup, "city")}));
  cover["codePostal"] =
      json::str(coverDataFirst({coverDataText(commune, "codePostal"), coverDataText(lookup, "postcode")}));
  // Here the address lookup comes before the notice, the reverse of the town and postcode above;
  // the cadastre is the last resort.
  cover["codeInsee"] = json::str(coverDataFirst({coverDataText(lookup, "citycode"), coverDataText(commune, "codeINSEE"),
                                                 coverDataText(cadastre, "codeInsee")}));
  // Copied as JSON values, not as text: the cover prints coordinates only when they are numbers.
  cover["lat"] = at(lookup, {"lat"});
  cover["lon"] = at(lookup, {"lon"});
  cover["parcelleCode"] = at(cadastre, {"codeFull"});
  cover["parcelleSection"] = at(cadastre, {"section"});
  cover["parcelleNumero"] = at(cadastre, {"numero"});
  cover["parcellePrefixe"] = at(cadastre, {"prefixe"});
  cover["vendeurNom"] = json::str(vendeurNom);
  cover["acquereurNom"] = json::str(acquereurNom);
  cover["satelliteDataUrl"] = pictures.satellite;
  cover["zonageDataUrl"] = pictures.zonage;
  cover["synth"] = at(report, {"synth"});
  // The services that did not answer: the cover says why their tiles show nothing.
  Json unavailable = Json::array();
  for (const QString& source : ErpSources::failedSources(report))
    unavailable.push_back(json::str(ErpSources::sourceLabel(source)));
  cover["sourcesIndisponibles"] = unavailable;
  return cover;
}

}  // namespace erp
