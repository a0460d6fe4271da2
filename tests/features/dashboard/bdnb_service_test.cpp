/*
 * Drives fetchBdnbByAddress against a local HTTP server that plays both the address service and
 * the buildings service. A typical test builds a Services, takes its options and calls lookup,
 * which turns the asynchronous callback into a returned value by running the event loop. The
 * server's request log then tells how far the chain went: one request means it stopped after the
 * address, two that the building was asked for. The mapping from a usage text to a property type
 * is checked apart, without a server.
 */
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "features/dashboard/tools/bdnb_service.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// The second feature has another id and postcode, so a lookup that took anything but the first
// would send "other" as the key or return "99999".
const QByteArray kAddressFound = R"({"type": "FeatureCollection", "features": [
  {"properties": {"id": "75056_1234_00012", "label": "12 Rue de Rivoli 75004 Paris", "postcode": "75004"}},
  {"properties": {"id": "other", "postcode": "99999"}}]})";
const QByteArray kBuilding =
    R"({"batiment_groupe_id": "bdnb-bg-1", "construction": {"annee": 1930, "surface_m2": 120.0, "nb_niveau": 5, "usage": "Résidentiel collectif"}})";

// One server standing for both outside services: "/search/" answers as the
// address service, the buildings path with `building`.
struct Services {
  // The handler captures this and reads the answers when a request arrives, so a test may still
  // alter them after construction. It also ties the server to this object's address: a Services
  // must not be copied or moved.
  explicit Services(Response building, QByteArray address = kAddressFound)
      : server([this](const Request& r) {
          if (r.url.path() == "/search/") return addressAnswer;
          return buildingAnswer;
        }) {
    addressAnswer = Response{200, std::move(address)};
    buildingAnswer = std::move(building);
  }
  // The "/vendeur" prefix shows that a path in the vendor base is kept, and keeps building
  // requests apart from "/search/".
  BdnbOptions options(int timeoutMs = 15000) {
    BdnbOptions o;
    o.addressBase = server.baseUrl();
    o.vendorBase = QUrl(server.baseUrl() + "/vendeur");
    o.timeoutMs = timeoutMs;
    o.addressTimeoutMs = timeoutMs;
    return o;
  }
  Response addressAnswer;
  Response buildingAnswer;
  LocalHttpServer server;
};

// Runs the event loop until the callback has filled `out`, for at most 10 seconds. Without an
// answer it returns a failure reading "no answer" instead of reading an empty optional.
BdnbLookup lookup(const QString& address, const BdnbOptions& options) {
  QObject context;
  std::optional<BdnbLookup> out;
  fetchBdnbByAddress(address, &context, [&](BdnbLookup r) { out = std::move(r); }, options);
  EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
  return out.value_or(BdnbLookup{std::nullopt, QString("no answer")});
}

TEST(BdnbServiceTest, FoundBuildingCarriesTheRecordAndThePostcode) {
  Services s(Response{200, kBuilding});
  // An unescaped "&" would end the q parameter after "Paris ", so this address also checks the
  // encoding of the query.
  const BdnbLookup r = lookup("12 rue de Rivoli, Paris & co", s.options());
  ASSERT_FALSE(r.failed()) << r.error->toStdString();
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->data, Json::parse(kBuilding.toStdString()));
  EXPECT_EQ(r.result->data.begin().key(), "batiment_groupe_id");
  EXPECT_EQ(r.result->postcode, "75004");

  ASSERT_EQ(s.server.requests.size(), 2);
  const QUrl address = s.server.requests[0].url;
  EXPECT_EQ(address.path(), "/search/");
  EXPECT_EQ(QUrlQuery(address).queryItemValue("q", QUrl::FullyDecoded), "12 rue de Rivoli, Paris & co");
  EXPECT_EQ(QUrlQuery(address).queryItemValue("limit"), "1");
  const QUrl building = s.server.requests[1].url;
  EXPECT_EQ(building.path(), "/vendeur/batiments/api/batiment");
  EXPECT_EQ(QUrlQuery(building).queryItemValue("cle", QUrl::FullyDecoded), "75056_1234_00012");
}

TEST(BdnbServiceTest, AnswersOfTheTwoServices) {
  struct Case {
    const char* what;
    QByteArray address;
    Response building;
    bool found;
    std::optional<QString> error;
    int requests;
  };
  // An unknown building (404) or an address without features is a normal empty answer: no result
  // and no error. Other refusals and unreadable bodies carry an error. The request count is 1
  // where the address answer already ends the lookup.
  const Case cases[] = {
      {"building unknown", kAddressFound, Response{404, "{}"}, false, std::nullopt, 2},
      {"server error", kAddressFound, Response{500, "{}"}, false, QString("Erreur BDNB (500)"), 2},
      {"forbidden", kAddressFound, Response{403, "nope"}, false, QString("Erreur BDNB (403)"), 2},
      {"building answer not an object", kAddressFound, Response{200, "[1, 2]"}, false,
       QString("Réponse BDNB illisible."), 2},
      {"no features", R"({"features": []})", Response{200, kBuilding}, false, std::nullopt, 1},
      {"features absent", R"({"type": "FeatureCollection"})", Response{200, kBuilding}, false, std::nullopt, 1},
      {"address answer not JSON", "<html>", Response{200, kBuilding}, false,
       QString("Réponse illisible du service d'adresses."), 1},
      {"postcode absent", R"({"features": [{"properties": {"id": "k1"}}]})", Response{200, kBuilding}, true,
       std::nullopt, 2},
  };
  for (const Case& c : cases) {
    TempDocuments docs;
    Services s(c.building, c.address);
    const BdnbLookup r = lookup("1 rue X", s.options());
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.result.has_value(), c.found) << c.what;
    // The one row that finds a building has no postcode in its address, which must give an empty
    // text and not a failure.
    if (r.result) EXPECT_EQ(r.result->postcode, "") << c.what;
    EXPECT_EQ(s.server.requests.size(), c.requests) << c.what;
  }
}

TEST(BdnbServiceTest, EachRequestHasItsTimeLimit) {
  for (bool stallAddress : {true, false}) {
    // Exactly one of the two answers stalls in each pass. A stalled address stops the chain at one
    // request; a stalled building is reached as the second.
    Services s(Response{200, kBuilding, "application/json", {}, !stallAddress});
    s.addressAnswer.stall = stallAddress;
    const BdnbLookup r = lookup("1 rue X", s.options(300));
    ASSERT_TRUE(r.failed()) << stallAddress;
    EXPECT_TRUE(r.error->contains("Délai dépassé")) << r.error->toStdString();
    EXPECT_EQ(s.server.requests.size(), stallAddress ? 1 : 2);
  }
}

TEST(BdnbServiceTest, NoServerGivesAFailureNotNothing) {
  BdnbOptions o;
  {
    // The server ends with this block, so its URLs point at a port where nothing listens any more.
    LocalHttpServer gone;
    o.addressBase = gone.baseUrl();
    o.vendorBase = QUrl(gone.baseUrl());
  }
  const BdnbLookup r = lookup("1 rue X", o);
  ASSERT_TRUE(r.failed());
  EXPECT_TRUE(r.error->startsWith("Service d'adresses injoignable")) << r.error->toStdString();
}

TEST(BdnbServiceTest, BaseUrlsComeFromTheSettingsAndMustBeSafe) {
  TempDocuments docs;
  ServiceUrls::write(ServiceUrls::kAddressServiceKey, "http://127.0.0.1:9/");
  docs.preferences->setString(VendorService::kBaseUrlKey, "http://127.0.0.1:10/base");
  const BdnbOptions o = BdnbOptions::fromSettings();
  EXPECT_EQ(o.addressBase, "http://127.0.0.1:9");
  EXPECT_EQ(o.vendorBase, QUrl("http://127.0.0.1:10/base"));
  EXPECT_EQ(o.timeoutMs, 15000);
  EXPECT_EQ(o.addressTimeoutMs, 25000);

  Services s(Response{200, kBuilding});
  BdnbOptions plain = s.options();
  // Plain http is accepted for the loopback server of the other tests but refused for this host,
  // and before the address request leaves: the server sees nothing.
  plain.vendorBase = QUrl("http://example.com");
  const BdnbLookup r = lookup("1 rue X", plain);
  ASSERT_TRUE(r.failed());
  EXPECT_TRUE(r.error->startsWith("Adresse du service BDNB refusée")) << r.error->toStdString();
  EXPECT_TRUE(s.server.requests.isEmpty());
}

TEST(BdnbServiceTest, DestroyedContextGetsNoCallback) {
  Services s(Response{200, kBuilding});
  bool called = false;
  {
    QObject context;
    // The context dies at the end of this block, before the event loop runs, so the answer can
    // only arrive after it is gone.
    fetchBdnbByAddress("1 rue X", &context, [&](BdnbLookup) { called = true; }, s.options());
  }
  // Leaves the local answer time to arrive; without this wait the flag would be false whatever the
  // code did.
  QTest::qWait(300);
  EXPECT_FALSE(called);
}

TEST(BdnbServiceTest, TypeBienFromUsage) {
  // Absent and empty usages give no type, and case is ignored. Where both words occur, as in
  // "habitat individuel collectif", the individual one wins and gives "maison".
  const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
      {std::nullopt, std::nullopt},
      {QString(""), std::nullopt},
      {QString("Résidentiel individuel"), QString("maison")},
      {QString("MAISON"), QString("maison")},
      {QString("Résidentiel collectif"), QString("immeuble")},
      {QString("Immeuble de bureaux"), QString("immeuble")},
      {QString("habitat individuel collectif"), QString("maison")},
      {QString("Tertiaire"), std::nullopt},
  };
  for (const auto& [usage, expected] : cases)
    EXPECT_EQ(typeBienFromUsage(usage), expected) << usage.value_or("(absent)").toStdString();
}

}  // namespace
