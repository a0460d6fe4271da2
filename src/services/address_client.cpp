/*
 * Queries the address service over HTTP and turns its GeoJSON features into suggestions or one
 * address. Both look-ups refuse an unacceptable base before sending, build an already encoded URL,
 * and read the answer through featuresOf. search is searchWithReason with the reason dropped. The
 * callbacks hold copies of what they need, not the client itself.
 */
#include "services/address_client.h"

#include <QUrl>

#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/http_client.h"
#include "shared/json.h"

namespace {

// The "features" list of a GeoJSON answer (empty when absent); nothing when the body
// is not a JSON object or features is not a list.
std::optional<Json> featuresOf(const QByteArray& body) {
  const Json doc = json::tryParse(body);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("features");
  // A missing or null list counts as no match, so a search succeeds with zero suggestions instead
  // of reporting an unreadable answer.
  if (it == doc.end() || it->is_null()) return Json::array();
  if (!it->is_array()) return std::nullopt;
  return *it;
}

const HttpClient::Headers kAddressAcceptJson{{"Accept", "application/json"}};

}  // namespace

// Trailing slashes go because the request paths begin with one: a base ending in "//" loses both.
AddressClient::AddressClient(QString baseUrl, HttpClient* http, int timeoutMs)
    : base_(baseUrl.isEmpty() ? ServiceUrls::addressService() : std::move(baseUrl)),
      http_(http ? http : &HttpClient::shared()), timeoutMs_(timeoutMs) {
  while (base_.endsWith('/')) base_.chop(1);
}

QByteArray AddressClient::encodeComponent(const QString& text) { return QUrl::toPercentEncoding(text, "!~*'()"); }

void AddressClient::search(const QString& query, int limit, const QObject* context, SearchDone done) {
  searchWithReason(query, limit, context, [done](AddressSearch r) {
    if (r.error) return done(std::nullopt);
    done(std::move(r.found));
  });
}

void AddressClient::searchWithReason(const QString& query, int limit, const QObject* context,
                                     std::function<void(AddressSearch)> done) {
  const auto failed = [done](const QString& reason) { done(AddressSearch{{}, reason}); };
  // done runs before this method returns when the base is refused.
  if (!VendorService::isAcceptableBase(QUrl(base_)))
    return failed(QStringLiteral("Adresse du service d'adresses refusée : %1").arg(base_));
  // The text is encoded already, so the URL is built from its encoded form: "rue de l'Église"
  // travels as "rue%20de%20l'%C3%89glise".
  const QUrl url = QUrl::fromEncoded(base_.toUtf8() + "/search/?q=" + encodeComponent(query) +
                                         "&limit=" + QByteArray::number(limit),
                                     QUrl::StrictMode);
  // onlyStatus200_ is copied at sending, so a later requireStatus200() does not affect a request
  // under way.
  http_->get(url, timeoutMs_, context, [done, failed, onlyOk = onlyStatus200_](const HttpResponse& r) {
    if (r.status == 0) return failed(r.error);
    if (onlyOk && r.status != 200)
      return failed(QStringLiteral("Service d'adresses : HTTP %1").arg(r.status));
    const auto features = featuresOf(r.body);
    const QString unreadable = QStringLiteral("Réponse illisible du service d'adresses.");
    if (!features) return failed(unreadable);
    QList<AddressSuggestion> out;
    for (const Json& f : *features) {
      // GeoJSON puts the longitude first.
      const Json* coordinates = nullptr;
      // Each level is checked before it is indexed, since [] on a const Json must not be given a
      // missing key.
      if (f.is_object() && f.contains("geometry") && f["geometry"].is_object() &&
          f["geometry"].contains("coordinates"))
        coordinates = &f["geometry"]["coordinates"];
      // One feature without two numbers fails the whole search; no partial list is given.
      if (!coordinates || !coordinates->is_array() || coordinates->size() < 2 || !(*coordinates)[0].is_number() ||
          !(*coordinates)[1].is_number())
        return failed(unreadable);
      const Json properties = f.value("properties", Json::object());
      // Coordinates [2.35, 48.85] become lat 48.85 and lng 2.35.
      out << AddressSuggestion{json::text(properties, "label"), (*coordinates)[1].get<double>(),
                               (*coordinates)[0].get<double>(), json::text(properties, "citycode"),
                               json::text(properties, "city"), json::text(properties, "postcode")};
    }
    done(AddressSearch{out, std::nullopt});
  }, kAddressAcceptJson);
}

void AddressClient::reverse(double lat, double lng, const QObject* context, ReverseDone done) {
  if (!VendorService::isAcceptableBase(QUrl(base_))) return done(std::nullopt);
  const QUrl url = QUrl::fromEncoded(base_.toUtf8() + "/reverse/?lat=" + text_format::decimal1(lat).toUtf8() +
                                         "&lon=" + text_format::decimal1(lng).toUtf8(),
                                     QUrl::StrictMode);
  http_->get(url, timeoutMs_, context, [done, onlyOk = onlyStatus200_](const HttpResponse& r) {
    if (r.status == 0 || (onlyOk && r.status != 200)) return done(std::nullopt);
    const auto features = featuresOf(r.body);
    // An empty list is a success for a search, but here it means that there is no address to give.
    if (!features || features->empty()) return done(std::nullopt);
    const Json& first = features->front();
    // value() throws on anything but an object, hence the check first.
    const Json properties = first.is_object() ? first.value("properties", Json::object()) : Json::object();
    done(ReverseAddress{json::text(properties, "name"), json::text(properties, "postcode"), json::text(properties, "city"),
                        json::text(properties, "label")});
  }, kAddressAcceptJson);
}
