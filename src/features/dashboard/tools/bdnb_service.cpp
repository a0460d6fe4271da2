/*
 * Finds a building's record with two chained requests: the address service turns free text into an
 * identifier, postcode and label, and fetchBuilding sends that identifier to the buildings
 * service. Both base addresses are checked before anything is sent. The outcome reaches done as a
 * record, an empty lookup for "unknown", or a message.
 */
#include "features/dashboard/tools/bdnb_service.h"

#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/http_client.h"

namespace {

BdnbLookup failure(const QString& message) { return BdnbLookup{std::nullopt, message}; }

// Refuses valid JSON that is not an object, such as a list, so callers can use find() directly.
std::optional<Json> objectOf(const QByteArray& body) {
  Json doc = json::tryParse(body);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// A JSON scalar as text: strings as they are, numbers as written; anything else empty.
QString textOf(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null() || it->is_object() || it->is_array()) return {};
  if (it->is_string()) return json::qstr(it->get<std::string>());
  // A postcode sent as the number 69003 becomes the text "69003".
  return json::qstr(it->dump());
}

// Encodes separators too: "A&B" becomes "A%26B", so user text cannot start another query
// parameter.
QByteArray component(const QString& text) { return QUrl::toPercentEncoding(text); }

void fetchBuilding(const QString& key, const QString& postcode, const QString& label, const QObject* context,
                   std::function<void(BdnbLookup)> done, const BdnbOptions& options, HttpClient& http) {
  QUrl url = VendorService::resolve(options.vendorBase, QStringLiteral("/batiments/api/batiment"));
  url.setQuery(QString::fromLatin1("cle=" + component(key)), QUrl::StrictMode);
  http.get(url, options.timeoutMs, context, [done, postcode, label](const HttpResponse& r) {
    // Stamps each ending with the address and the status, so even a failed building request tells
    // the caller that the address was found.
    const auto found = [&](BdnbLookup lookup) {
      lookup.addressFound = true;
      lookup.addressLabel = label;
      lookup.vendorStatus = r.status;
      done(std::move(lookup));
    };
    if (r.status == 0) return found(failure(QStringLiteral("BDNB injoignable : %1").arg(r.error)));
    // A 404 means the building is unknown, not that the service failed: no result and no error.
    if (r.status == 404) return found({});
    if (r.status != 200) return found(failure(QStringLiteral("Erreur BDNB (%1)").arg(r.status)));
    auto data = objectOf(r.body);
    if (!data) return found(failure(QStringLiteral("Réponse BDNB illisible.")));
    found(BdnbLookup{BdnbResult{std::move(*data), postcode}, std::nullopt});
  });
}

}  // namespace

BdnbOptions BdnbOptions::fromSettings() {
  BdnbOptions o;
  o.addressBase = ServiceUrls::addressService();
  o.vendorBase = VendorService::baseUrl();
  return o;
}

void fetchBdnbByAddress(const QString& address, const QObject* context, std::function<void(BdnbLookup)> done,
                        const BdnbOptions& options) {
  HttpClient& http = options.http ? *options.http : HttpClient::shared();
  const QUrl addressBase(options.addressBase);
  // On a refusal done runs at once, before this function returns, so callers must have their state
  // ready.
  if (!VendorService::isAcceptableBase(addressBase))
    return done(failure(QStringLiteral("Adresse du service d'adresses refusée : %1").arg(options.addressBase)));
  if (!VendorService::isAcceptableBase(options.vendorBase))
    return done(failure(
        QStringLiteral("Adresse du service BDNB refusée : %1").arg(options.vendorBase.toDisplayString())));

  QUrl url = VendorService::resolve(addressBase, QStringLiteral("/search/"));
  url.setQuery(QString::fromLatin1("q=" + component(address) + "&limit=1"), QUrl::StrictMode);
  // The callback outlives this call, so it copies the options and the callback; only the client is
  // held by reference and must last until the answer.
  http.get(url, options.addressTimeoutMs, context, [=, &http](const HttpResponse& r) {
    if (r.status == 0) return done(failure(QStringLiteral("Service d'adresses injoignable : %1").arg(r.error)));
    const auto doc = objectOf(r.body);
    if (!doc) return done(failure(QStringLiteral("Réponse illisible du service d'adresses.")));
    auto features = doc->find("features");
    // An empty lookup leaves addressFound false, which marks the address as unknown.
    if (features == doc->end() || !features->is_array() || features->empty()) return done({});
    const Json& first = features->front();
    // Falls back to an empty object, so that textOf can search it and return empty texts.
    const Json properties = first.is_object() && first.contains("properties") && first["properties"].is_object()
                                ? first["properties"]
                                : Json::object();
    fetchBuilding(textOf(properties, "id"), textOf(properties, "postcode"), textOf(properties, "label"), context, done,
                  options, http);
  });
}

std::optional<QString> typeBienFromUsage(const std::optional<QString>& usage) {
  const QString text = usage.value_or(QString()).toLower();
  if (text.isEmpty()) return std::nullopt;
  // Tested first, so a text naming both kinds gives "maison"; "Résidentiel collectif" matches only
  // the second test and gives "immeuble".
  if (text.contains("individ") || text.contains("maison")) return QStringLiteral("maison");
  if (text.contains("collect") || text.contains("immeuble")) return QStringLiteral("immeuble");
  return std::nullopt;
}
