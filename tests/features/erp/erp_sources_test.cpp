/*
 * Drives ErpSources against HTTP servers running on the local machine, then checks both the JSON
 * it builds and the exact requests it sends. ErpServices holds canned answers and builds the
 * endpoints that point at its servers; fullReport starts the asynchronous report and waits for the
 * callback. A test fills in the answers first, builds ErpSources from the endpoints, runs a call,
 * then reads the requests each server recorded. Handlers look answers up when a request arrives,
 * so a test can change an answer between two calls on the same ErpSources. The last tests also
 * cover the static parsing helpers, parcels, address calls and the PDF download.
 */
#include <QMap>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "features/erp/erp_sources.h"
#include "support/local_http_server.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

Response json(const QByteArray& body, int status = 200) { return Response{status, body}; }
Response text(const QByteArray& body) { return Response{200, body, "text/plain"}; }

// What a WMS layer answers unless a test says otherwise: a successful reply with no feature in it,
// so it is not counted as a failed source.
const QByteArray kWmsNoResults = "GetFeatureInfo results:\n\nSearch returned no results.\n";

// One local server per service, as in production: answers chosen by path.
struct ErpServices {
  // The handlers below capture this, so the object must stay where it was built: a copy or a move
  // would leave them reading the old one.
  LocalHttpServer adresse, risques, errial, wms, cadastre;
  std::map<QByteArray, Response> risquesAnswers, errialAnswers;
  std::map<QByteArray, Response> wmsAnswers;  // by layer
  // Coordinates are longitude first, as in GeoJSON: 2.25 is the longitude and 48.5 the latitude,
  // the reverse of the latlon=2.25,48.5 order only in name, since that parameter also sends
  // longitude first.
  Response adresseAnswer = json(R"({"features":[{"geometry":{"type":"Point","coordinates":[2.25,48.5]},
      "properties":{"label":"1 Rue de Rivoli 75004 Paris","citycode":"75104","city":"Paris","postcode":"75004"}}]})");
  Response cadastreAnswer = json(R"({"features":[]})");
  // Read on each request, so a test can set it after construction. When true, the risques, wms and
  // notice answers wait for releaseHeld.
  bool holdParallel = false;

  ErpServices() {
    adresse.setHandler([this](const Request&) { return adresseAnswer; });
    cadastre.setHandler([this](const Request&) { return cadastreAnswer; });
    // A path with no entry in the map gets the 404 from pick, so a test must list each risques
    // answer it wants to succeed.
    risques.setHandler([this](const Request& r) { return held(pick(risquesAnswers, r.url.path().toUtf8())); });
    errial.setHandler([this](const Request& r) {
      Response res = pick(errialAnswers, r.url.path().toUtf8());
      // The parcel lookup is answered at once even when holding, because the notice request needs
      // the code it returns. Holding it too would keep the notice from being sent, and the count
      // of seven would not be reached.
      return r.url.path().startsWith("/api/avis") ? held(res) : res;
    });
    wms.setHandler([this](const Request& r) {
      // Takes the text after the first LAYERS= and cuts it at the next &. For
      // LAYERS=ZONAGE_OLD&QUERY_LAYERS=ZONAGE_OLD this gives ZONAGE_OLD, because LAYERS comes
      // before QUERY_LAYERS in the query.
      const QByteArray layer = r.url.query(QUrl::FullyDecoded).section("LAYERS=", 1).section('&', 0, 0).toUtf8();
      return held(pick(wmsAnswers, layer, text(kWmsNoResults)));
    });
    // The default parcel code has the full 14 characters: 75104 for the commune, 000 for the
    // prefix, AB for the section and 0012 for the number. The path holds longitude, then latitude.
    errialAnswers["/api/cadastre/proximite/2.25/48.5"] = json(R"({"code":"75104000AB0012"})");
  }
  Response held(Response r) const {
    r.hold = holdParallel;
    return r;
  }
  static Response pick(const std::map<QByteArray, Response>& answers, const QByteArray& key,
                       Response otherwise = Response{404, "{}"}) {
    auto it = answers.find(key);
    return it == answers.end() ? otherwise : it->second;
  }
  // The risques server fills two slots; a test that needs its own PDF or cadastre server
  // overwrites that field before building ErpSources. The literal errial site gets no request here
  // and shows up only as the start of avisUrl.
  ErpEndpoints endpoints() const {
    return {adresse.baseUrl(), risques.baseUrl(), risques.baseUrl(), errial.baseUrl(),
            "https://errial.example", wms.baseUrl(), cadastre.baseUrl()};
  }
  // Counts the requests expected to overlap: three to risques, three to wms and the notice make 7.
  // The parcel lookup on errial is left out because it has to finish before the notice can be
  // asked.
  int parallelRequests() const {
    int n = int(risques.requests.size() + wms.requests.size());
    for (const Request& r : errial.requests) n += r.url.path() == "/api/avis";
    return n;
  }
};

// Runs one report to its end. On a timeout it records a failure and returns a JSON string, which
// is neither an object nor null, so a missing answer cannot pass for an unknown address.
Json fullReport(ErpSources& sources, const QString& address, std::optional<ErpLocation> location = {},
                const std::function<void()>& whileWaiting = {}) {
  QObject context;
  std::optional<Json> out;
  sources.fetchFullErpReport(address, location, &context, [&](Json r) { out = std::move(r); });
  EXPECT_TRUE(waitFor(
      [&] {
        // Runs before each check of the result, which lets a test act on the servers while the
        // report is still pending.
        if (whileWaiting) whileWaiting();
        return out.has_value();
      },
      20000));
  return out.value_or(Json("no answer"));
}

// Uses the target as sent, with its percent-encoding, so the comparisons also cover how parameters
// are escaped.
QStringList targets(const LocalHttpServer& server) {
  QStringList out;
  for (const Request& r : server.requests) out << QString::fromUtf8(r.target);
  return out;
}

// Keys come out in the order Json iterates them. The expected lists are not alphabetical, so these
// checks rely on Json keeping insertion order.
QStringList keysOf(const Json& object) {
  QStringList keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys << QString::fromStdString(it.key());
  return keys;
}

// The notice fails with 500 while the other services answer, some with nothing to report. The
// failed slot must stay in the report as null, and its absence must trigger the fallback request
// for the commune's seismic zone.
TEST(ErpSourcesTest, AReportWithFailingServicesKeepsItsSlotsAndAsksEachServiceExactly) {
  ErpServices s;
  s.errialAnswers["/api/avis"] = json("oops", 500);
  // An empty 204 is a real answer, not a failure: rga must be absent from sourcesEnEchec and its
  // tile must read class 0.
  s.risquesAnswers["/api/v1/rga"] = Response{204, {}};
  // The count is the number of entries in data, whatever they contain, so three empty objects give
  // mvtCount 3.
  s.risquesAnswers["/api/v1/mvt"] = json(R"({"data":[{},{},{}]})");
  s.risquesAnswers["/api/v1/resultats_rapport_risque"] =
      json(R"({"risquesNaturels":{"inondation":{"present":true}}})");
  s.risquesAnswers["/api/v1/zonage_sismique"] = json(R"({"data":[{"zone_sismicite":"1 - Très faible"}]})");
  ErpSources sources(s.endpoints());

  const Json report = fullReport(sources, "1 rue de Rivoli, Paris");
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(keysOf(report), (QStringList{"lookup", "cadastre", "avis", "rapport", "pprsWms", "old", "mvtCount",
                                          "synth", "sourcesEnEchec", "fetchedAt"}))
      << "no notice, so no notice page";
  EXPECT_EQ(report["sourcesEnEchec"], Json::array({"avis"}));
  EXPECT_EQ(report["lookup"]["citycode"], "75104");
  EXPECT_EQ(report["lookup"]["lat"], 48.5);
  // 75104000AB0012 is rearranged as prefix, section and number, then the commune after the @. The
  // number loses its leading zeros: 0012 becomes 12.
  EXPECT_EQ(report["cadastre"]["codeErrial"], "000-AB-12@75104");
  EXPECT_TRUE(report["avis"].is_null());
  EXPECT_EQ(report["rapport"]["risquesNaturels"]["inondation"]["present"], true);
  EXPECT_EQ(report["pprsWms"], Json::array());
  EXPECT_EQ(report["old"], Json::parse(R"({"inOld":false})"));
  EXPECT_EQ(report["mvtCount"], 3);
  ASSERT_EQ(report["synth"].size(), 12u);
  EXPECT_EQ(report["synth"][0]["value"], "1/5 — Très faible") << "the commune's zoning stands in for the notice";
  EXPECT_EQ(report["synth"][6]["value"], "Non concerné") << "204 from the clay service is class 0";
  EXPECT_EQ(report["synth"][3]["status"], "concerned");

  EXPECT_EQ(targets(s.adresse), QStringList{"/search/?q=1%20rue%20de%20Rivoli%2C%20Paris&limit=1"});
  // Not sorted, unlike the lists below: the notice needs the parcel code, so these two requests
  // have a fixed order. value() gives an empty string when an entry is missing, so the check fails
  // instead of reading past the end.
  QStringList errial = targets(s.errial);
  EXPECT_EQ(errial.value(0), "/api/cadastre/proximite/2.25/48.5") << "longitude first";
  EXPECT_EQ(errial.value(1),
            "/api/avis?codeINSEE=75104&codeParcelle=000-AB-12%4075104&nomAdresse=1%20Rue%20de%20Rivoli%2075004%20Paris");
  QStringList risques = targets(s.risques);
  // These requests are sent together and may arrive in any order, so both sides are compared
  // sorted.
  risques.sort();
  EXPECT_EQ(risques, (QStringList{"/api/v1/mvt?latlon=2.25,48.5&rayon=1000&page_size=100",
                                  "/api/v1/resultats_rapport_risque?latlon=2.25,48.5", "/api/v1/rga?latlon=2.25,48.5",
                                  "/api/v1/zonage_sismique?code_insee=75104"}));
  QStringList wms = targets(s.wms);
  wms.sort();
  ASSERT_EQ(wms.size(), 3);
  for (const char* layer : {"PPRN_COMMUNE_RISQFEU", "PPRT_COMMUNE_RISQIND", "ZONAGE_OLD"}) {
    // The box is the point plus or minus 0.001 degree, latitude first as WMS 1.3.0 wants for
    // EPSG:4326. With 101 pixels a side counted from 0, I=50 and J=50 hit the middle pixel, which
    // is the point itself. arg() replaces both %1 marks with the layer.
    const QString expected =
        QString("/wxs/georisques/risques?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&LAYERS=%1&QUERY_LAYERS=%1"
                "&CRS=EPSG:4326&BBOX=48.499,2.249,48.501,2.251&WIDTH=101&HEIGHT=101&I=50&J=50&FORMAT=image/png"
                "&INFO_FORMAT=text/plain&FEATURE_COUNT=20")
            .arg(layer);
    EXPECT_TRUE(wms.contains(expected)) << layer;
  }
  for (const Request& r : s.wms.requests) EXPECT_EQ(r.headers.value("accept"), "text/plain");
  for (const Request& r : s.risques.requests) EXPECT_EQ(r.headers.value("accept"), "application/json");
  for (const Request& r : s.errial.requests) EXPECT_EQ(r.headers.value("accept"), "application/json");
  EXPECT_EQ(s.adresse.requests.value(0).headers.value("accept"), "application/json");
}

// Proves overlap rather than speed: answers are held until all the requests have arrived. If one
// request waited for another's answer, the count would stay below 7, nothing would be released and
// the flag would stay false.
TEST(ErpSourcesTest, TheSevenRequestsAreInFlightTogetherAndTheNoticeGivesItsPage) {
  ErpServices s;
  s.holdParallel = true;
  // The notice carries its own seismic zone, 3, and clay level, 2. The clay service answers 1
  // below, so the 2/3 expected in the tile can only come from the notice.
  s.errialAnswers["/api/avis"] =
      json(R"({"summary":{"codeUrl":"abc123","commune":{"codeZoneSismicite":"3"}},"niveauArgile":2})");
  s.risquesAnswers["/api/v1/rga"] = json(R"({"codeExposition":"1"})");
  s.risquesAnswers["/api/v1/mvt"] = json(R"({"data":[]})");
  s.risquesAnswers["/api/v1/resultats_rapport_risque"] = json("{}");
  s.wmsAnswers["ZONAGE_OLD"] =
      text("Layer 'ZONAGE_OLD'\nFeature 1:\n  dat_ap_old = '12-05-2020'\n  url = 'https://pref.example/old'\n");
  s.wmsAnswers["PPRN_COMMUNE_RISQFEU"] = text(
      "Layer 'PPRN_COMMUNE_RISQFEU_APPROUV'\nFeature 7:\n  cod_nat = '75DDT001'\n  lib_pprn = 'PPR Seine'\n"
      "  num_risque = '11'\n  lib_risque = 'Inondation'\n  dat_approbation = '03-07-2019'\n");
  // Has neither a label line nor an approval date, which is why the expected plan is named PPRT
  // and its state is prescrit.
  s.wmsAnswers["PPRT_COMMUNE_RISQIND"] =
      text("Layer 'PPRT_COMMUNE_RISQIND'\nFeature 2:\n  cod_nat = '75DDT099'\n  num_risque = '21'\n");
  ErpSources sources(s.endpoints());

  bool released = false;
  const Json report = fullReport(sources, "1 rue de Rivoli Paris", {}, [&] {
    // The flag makes the release happen once, although this hook runs on each pass of the wait.
    if (!released && s.parallelRequests() == 7) {
      released = true;
      for (LocalHttpServer* server : {&s.risques, &s.errial, &s.wms}) server->releaseHeld();
    }
  });
  EXPECT_TRUE(released) << "all seven requests arrived before any was answered";
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["avisUrl"], "https://errial.example/#/avis/abc123");
  // Skips the seven slots from lookup to mvtCount, already checked in the previous test. With no
  // failed source sourcesEnEchec is left out, and avisUrl comes in just before fetchedAt.
  EXPECT_EQ(keysOf(report).mid(7), (QStringList{"synth", "avisUrl", "fetchedAt"}));
  // The decree date keeps the day-first form of the map, while the plan's approval date below is
  // turned into ISO form: 03-07-2019 becomes 2019-07-03.
  EXPECT_EQ(report["old"], Json::parse(R"({"inOld":true,"dateArrete":"12-05-2020","urlPrefecture":"https://pref.example/old"})"));
  ASSERT_EQ(report["pprsWms"].size(), 2u);
  // Comparing the dumped text also fixes the key order and shows that attributes missing from the
  // map stay as explicit nulls.
  EXPECT_EQ(report["pprsWms"][0].dump(),
            R"({"codNational":"75DDT001","libelle":"PPR Seine","nomCommune":null,"numRisque":"11","libRisque":"Inondation","libAlea":null,"datePrescription":null,"dateApprobation":"2019-07-03","etat":"approuve"})");
  EXPECT_EQ(report["pprsWms"][1]["libelle"], "PPRT") << "technological plans come after the natural ones";
  EXPECT_EQ(report["pprsWms"][1]["etat"], "prescrit");
  EXPECT_EQ(report["synth"][0]["value"], "3/5 — Modérée");
  EXPECT_EQ(report["synth"][6]["value"], "2/3 — Moyen") << "the notice's clay level wins over the clay service";
  // The notice already gave the zone, so the fallback asked for in the first test must not be
  // sent.
  for (const Request& r : s.risques.requests) EXPECT_NE(r.url.path(), "/api/v1/zonage_sismique");
}

TEST(ErpSourcesTest, AStalledServiceEndsAtItsLimitWithItsFallback) {
  ErpServices s;
  // Accepts the request but leaves it unanswered, so only the client's own limit can end it.
  s.risquesAnswers["/api/v1/rga"] = Response{.stall = true};
  s.risquesAnswers["/api/v1/mvt"] = json(R"({"data":[{}]})");
  ErpTimeouts limits;
  // Only this limit is shortened; the others keep their defaults. The report must still complete,
  // with the movement count from the service that did answer.
  limits.rga = 200;
  ErpSources sources(s.endpoints(), nullptr, limits);
  // A location passed in replaces the address, which is left empty. It has no commune code, so
  // lookup holds just the label and the two coordinates.
  const Json report = fullReport(sources, {}, ErpLocation{"Point choisi", 48.5, 2.25});
  ASSERT_TRUE(report.is_object());
  EXPECT_TRUE(s.adresse.requests.isEmpty()) << "a given location is not geocoded";
  EXPECT_EQ(report["lookup"].dump(), R"({"label":"Point choisi","lat":48.5,"lon":2.25})");
  EXPECT_EQ(report["synth"][6]["status"], "unknown") << "no clay class came";
  EXPECT_EQ(report["mvtCount"], 1);
}

TEST(ErpSourcesTest, AShortCadastreCodeAsksNoNoticeAndAnUnknownAddressAsksNothingElse) {
  ErpServices s;
  // One character short, 13 instead of 14, so it cannot be split into commune, prefix, section and
  // number. The cadastre slot becomes null and the parcel lookup remains the single errial
  // request.
  s.errialAnswers["/api/cadastre/proximite/2.25/48.5"] = json(R"({"code":"75104000AB001"})");
  ErpSources sources(s.endpoints());
  const Json report = fullReport(sources, "1 rue de Rivoli Paris");
  ASSERT_TRUE(report.is_object());
  EXPECT_TRUE(report["cadastre"].is_null());
  EXPECT_TRUE(report["avis"].is_null());
  EXPECT_EQ(s.errial.requests.size(), 1);

  s.adresseAnswer = json(R"({"features":[]})");
  // The servers keep their records between reports, so the second report is judged by whether the
  // total grows, not by the total itself.
  const int before = int(s.risques.requests.size() + s.errial.requests.size());
  EXPECT_TRUE(fullReport(sources, "nulle part").is_null());
  EXPECT_EQ(int(s.risques.requests.size() + s.errial.requests.size()), before);
}

// Separates a service that answered with nothing to report from one that failed. The first gives
// Non concerné, the second a dash, since no answer must not read as no risk.
TEST(ErpSourcesTest, ServicesThatFailAreNamedAndTheirTilesSayNothing) {
  ErpServices s;
  s.errialAnswers["/api/avis"] = json(R"({"summary":{"commune":{"codeZoneSismicite":"2"}}})");
  s.risquesAnswers["/api/v1/resultats_rapport_risque"] = json("{}");
  s.risquesAnswers["/api/v1/mvt"] = json(R"({"data":[]})");
  s.risquesAnswers["/api/v1/rga"] = json("panne", 502);
  s.wmsAnswers["ZONAGE_OLD"] = Response{500, "erreur", "text/plain"};
  s.wmsAnswers["PPRT_COMMUNE_RISQIND"] = Response{503, "erreur", "text/plain"};
  ErpSources sources(s.endpoints());
  const Json report = fullReport(sources, "1 rue de Rivoli Paris");
  ASSERT_TRUE(report.is_object());
  QStringList failed = ErpSources::failedSources(report);
  failed.sort();
  EXPECT_EQ(failed, (QStringList{"old", "pprt", "rga"}));
  EXPECT_EQ(ErpSources::sourceLabel("old"), "la carte des obligations de débroussaillement");
  QMap<QString, QString> values;
  // Tiles are indexed by key so the checks don't depend on their position. A missing tile reads as
  // an empty string, which differs from the dash and so still fails. Before ::, the compiler
  // ignores the json() helper above and finds the namespace.
  for (const Json& t : report["synth"]) values[json::text(t, "key")] = json::text(t, "value");
  EXPECT_EQ(values["old"], "—") << "the brush-clearing map did not answer";
  EXPECT_EQ(values["rga"], "—");
  EXPECT_EQ(values["tech"], "—");
  EXPECT_EQ(values["cote"], "Non concerné") << "the notice answered";
  EXPECT_EQ(values["seisme"], "2/5 — Faible");

  // The address service down is not an unknown address.
  s.adresseAnswer = json("panne", 503);
  // An outage gives an object holding only the failed source, while an address with no match gives
  // null. Callers can thus tell the user to try again or to correct the address.
  EXPECT_EQ(fullReport(sources, "1 rue de Rivoli Paris"), Json::parse(R"({"sourcesEnEchec":["adresse"]})"));
  s.adresseAnswer = json(R"({"features":[]})");
  EXPECT_TRUE(fullReport(sources, "nulle part").is_null());
}

TEST(ErpSourcesTest, WmsTextReader) {
  EXPECT_EQ(ErpSources::parseWmsTextPlain(""), Json::array());
  EXPECT_EQ(ErpSources::parseWmsTextPlain(QString::fromUtf8(kWmsNoResults)), Json::array());
  // Covers the reader's rules in one text with CRLF line ends. An attribute before any feature is
  // dropped, the layer name carries over to both features, and a line without an equals sign is
  // ignored. A repeated cod_nat keeps its first place but takes the last value, A2, and the
  // doubled quote stays doubled.
  const Json two = ErpSources::parseWmsTextPlain(
      "GetFeatureInfo results:\r\n\r\n  stray = 'before any feature'\r\nLayer 'PPRT_COMMUNE_RISQIND'\r\n"
      "  Feature 1: \r\n    cod_nat = 'A1'\r\n    lib_pprt = 'L''usine'\r\n    cod_nat = 'A2'\r\n"
      "  Feature 2: \r\n    cod_nat = 'B'\r\n  not an attribute\r\n");
  EXPECT_EQ(two.dump(),
            R"([{"layer":"PPRT_COMMUNE_RISQIND","cod_nat":"A2","lib_pprt":"L''usine"},{"layer":"PPRT_COMMUNE_RISQIND","cod_nat":"B"}])");
  // A feature with no layer line above it is still kept, with an empty layer name.
  const Json noLayer = ErpSources::parseWmsTextPlain("Feature 3:\n  x = ''\n");
  EXPECT_EQ(noLayer.dump(), R"([{"layer":"","x":""}])");
}

TEST(ErpSourcesTest, SmallReaders) {
  EXPECT_EQ(ErpSources::cadastreFromCode("75104000AB0012").dump(),
            R"({"codeFull":"75104000AB0012","codeErrial":"000-AB-12@75104","codeInsee":"75104","prefixe":"000","section":"AB","numero":"12"})");
  EXPECT_TRUE(ErpSources::cadastreFromCode("75104000AB001").is_null());
  // Only two-digit day and month are rearranged. A date already in ISO form, or one like 3-7-2019,
  // comes back unchanged rather than being guessed at.
  EXPECT_EQ(ErpSources::toIsoFromDM("03-07-2019"), "2019-07-03");
  EXPECT_EQ(ErpSources::toIsoFromDM("2019-07-03"), "2019-07-03");
  EXPECT_EQ(ErpSources::toIsoFromDM("3-7-2019"), "3-7-2019");
  EXPECT_TRUE(ErpSources::toIsoFromDM("").is_null());
  EXPECT_TRUE(ErpSources::toIsoFromDM(nullptr).is_null());
  // Trims the ends, turns each run of spaces, tabs or line breaks into one space and strips the
  // accents, but keeps upper and lower case.
  EXPECT_EQ(ErpSources::normalizeAddress("  12  rue de l'Église\t à\nÇa  "), "12 rue de l'Eglise a Ca");
  // The numeric code_zone wins over the text field: 4 against "2" gives zone 4, and the label
  // follows from the chosen zone.
  EXPECT_EQ(ErpSources::sismiciteFromAnswer(Json::parse(R"({"data":[{"code_zone":4,"zone_sismicite":"2"}]})")).dump(),
            R"({"zone":4,"label":"Moyenne"})");
  // Text with no digit gives a null zone and a dash instead of an error.
  EXPECT_EQ(ErpSources::sismiciteFromAnswer(Json::parse(R"({"data":[{"zone_sismicite":"zone forte"}]})")).dump(),
            R"({"zone":null,"label":"—"})");
  // zone_sismicite may come as a number as well as text, and both forms are read.
  EXPECT_EQ(ErpSources::sismiciteFromAnswer(Json::parse(R"({"data":[{"zone_sismicite":5}]})"))["zone"], 5);
}

TEST(ErpSourcesTest, ParcelsAroundAPointKeepEveryRing) {
  LocalHttpServer cadastre([](const Request&) {
    // Three shapes in one answer: a multi-polygon whose first polygon has a hole, a point with no
    // rings, and a polygon whose single ring is empty. The last also has a numeric parcel number
    // and its commune code split in two.
    return json(R"({"features":[
      {"properties":{"section":"AB","numero":"0012","code_insee":"75104"},
       "geometry":{"type":"MultiPolygon","coordinates":[
         [[[0,0],[4,0],[4,4],[0,4],[0,0]],[[1,1],[2,1],[2,2],[1,1]]],
         [[[10,10],[11,10],[11,11],[10,10]]]]}},
      {"properties":{"section":"AC"},"geometry":{"type":"Point","coordinates":[1,2]}},
      {"properties":{"section":"AD","numero":7,"code_dep":"75","code_com":"104"},
       "geometry":{"type":"Polygon","coordinates":[[]]}}]})");
  });
  ErpServices s;
  ErpEndpoints endpoints = s.endpoints();
  endpoints.cadastre = cadastre.baseUrl();
  ErpSources sources(endpoints);
  QObject context;
  std::optional<QList<ParcelleFeature>> found;
  sources.fetchParcellesAround(48.5, 2.25, &context, [&](QList<ParcelleFeature> p) { found = p; });
  ASSERT_TRUE(waitFor([&] { return found.has_value(); }, 10000));
  ASSERT_EQ(found->size(), 2) << "a feature without rings is left out";
  const ParcelleFeature& p = (*found)[0];
  EXPECT_EQ(p.section, "AB");
  EXPECT_EQ(p.numero, "0012");
  EXPECT_EQ(p.codeInsee, "75104");
  ASSERT_EQ(p.rings.size(), 3) << "outer rings and the hole";
  // Rings are flattened in document order: first outline, its hole, second outline. Index 1 is
  // therefore the hole.
  EXPECT_EQ(p.rings[1][2], QPointF(2, 2));
  // The centre is the mean of the first ring's points, with the closing point counted again:
  // (0+4+4+0+0)/5 = 1.6, not the 2 of the square's true centre.
  EXPECT_DOUBLE_EQ(p.lon, 8.0 / 5);
  EXPECT_DOUBLE_EQ(p.lat, 8.0 / 5);
  // Without code_insee, the commune code is built by joining code_dep and code_com: 75 and 104
  // give 75104.
  EXPECT_EQ((*found)[1].codeInsee, "75104");
  EXPECT_EQ((*found)[1].numero, "7");
  EXPECT_EQ((*found)[1].lat, 48.5) << "an empty first ring centres on the point";
  ASSERT_EQ(cadastre.requests.size(), 1);
  EXPECT_EQ(cadastre.requests[0].url.path(), "/api/cadastre/parcelle");
  // The search area is a closed square reaching 0.0011 degree each way from the point, longitude
  // first: 2.25 - 0.0011 = 2.2489. The first corner is repeated at the end, as GeoJSON requires.
  EXPECT_EQ(cadastre.requests[0].url.query(QUrl::FullyDecoded),
            R"(geom={"type":"Polygon","coordinates":[[[2.2489,48.4989],[2.2511,48.4989],[2.2511,48.5011],[2.2489,48.5011],[2.2489,48.4989]]]}&_limit=500)");
  EXPECT_FALSE(cadastre.requests[0].target.contains('{')) << "the polygon travels percent-encoded";
}

TEST(ErpSourcesTest, AddressCallsAndDecrees) {
  ErpServices s;
  // The address server ignores the path, so this one answer serves both the search and the reverse
  // lookup. City and postcode are missing on purpose: they must come out as empty strings.
  s.adresseAnswer = json(R"({"features":[{"geometry":{"coordinates":[4.36,43.83]},
      "properties":{"label":"Rue de l'Église 30000 Nîmes","name":"Rue de l'Église","citycode":"30189"}}]})");
  s.risquesAnswers["/api/v1/gaspar/catnat"] = json(R"({"data":[{"libelle_risque_jo":"Inondations"}]})");
  ErpSources sources(s.endpoints());
  QObject context;
  std::optional<Json> list, decrees;
  // The outer optional says whether the callback ran, the inner one whether an address was found.
  // The wait below tests the outer one.
  std::optional<std::optional<QString>> label;
  sources.searchAddressSuggestions(" ab ", 6, &context, [&](Json r) { list = r; });
  ASSERT_TRUE(list.has_value()) << "a short query is answered at once";
  EXPECT_EQ(*list, Json::array());
  EXPECT_TRUE(s.adresse.requests.isEmpty());
  list.reset();
  sources.searchAddressSuggestions("rue de l'Église", 6, &context, [&](Json r) { list = r; });
  sources.reverseGeocode(43.83, 4.36, &context, [&](std::optional<QString> r) { label = r; });
  sources.fetchCatNat("30189", &context, [&](Json r) { decrees = r; });
  ASSERT_TRUE(waitFor([&] { return list && label && decrees; }, 10000));
  EXPECT_EQ(list->dump(),
            R"([{"label":"Rue de l'Église 30000 Nîmes","lat":43.83,"lon":4.36,"citycode":"30189","city":"","postcode":""}])");
  EXPECT_EQ(label->value_or("none"), "Rue de l'Église 30000 Nîmes");
  EXPECT_EQ(decrees->dump(), R"([{"libelle_risque_jo":"Inondations"}])");
  QStringList asked = targets(s.adresse);
  asked.sort();
  // The search keeps case and accents, sending É as %C3%89, whereas the PDF request further down
  // strips the accents first.
  EXPECT_EQ(asked, (QStringList{"/reverse/?lat=43.83&lon=4.36", "/search/?q=rue%20de%20l'%C3%89glise&limit=6"}));
  EXPECT_EQ(targets(s.risques), QStringList{"/api/v1/gaspar/catnat?code_insee=30189&page_size=100"});

  // The body is a usable address, so the empty list can come only from the 500 status.
  s.adresseAnswer = json(R"({"features":[{"geometry":{"coordinates":[1,2]},"properties":{"label":"x"}}]})", 500);
  // Clears the earlier result; otherwise the wait would succeed at once on the old list.
  list.reset();
  sources.searchAddressSuggestions("rue de la Paix", 6, &context, [&](Json r) { list = r; });
  ASSERT_TRUE(waitFor([&] { return list.has_value(); }, 10000));
  EXPECT_EQ(*list, Json::array()) << "an answer other than 200 counts as a failure";
}

TEST(ErpSourcesTest, OfficialPdfMustBeAPdfOfTenThousandBytesAtLeast) {
  // The handler reads this by reference, so it must be set before each request. The download
  // helper does so first.
  std::optional<Response> answer;
  LocalHttpServer pdf([&](const Request&) { return *answer; });
  ErpServices s;
  ErpEndpoints endpoints = s.endpoints();
  endpoints.risquesPdf = pdf.baseUrl();
  ErpSources sources(endpoints);
  auto download = [&](Response r) {
    answer = r;
    QObject context;
    // The outer optional marks that the callback ran; inside, the bytes are absent on failure and
    // the text carries the reason.
    std::optional<std::pair<std::optional<QByteArray>, QString>> out;
    sources.downloadErpPdfBytes(" 1 rue de l'Église  Nîmes", &context,
                                [&](std::optional<QByteArray> bytes, QString error) { out = {bytes, error}; });
    EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 10000));
    return out.value_or(std::pair<std::optional<QByteArray>, QString>{});
  };
  // The header takes 9 bytes, so the filler brings the total to exactly 10000, the smallest size
  // accepted.
  const QByteArray pdf10000 = "%PDF-1.7\n" + QByteArray(10000 - 9, 'x');
  struct Case {
    Response response;
    bool gives;
    QString error;
  };
  // The second case is one byte short of the limit, 9999. The HTML page is large enough, so it is
  // refused for what it is, not for its size. The last carries a valid PDF, which shows that the
  // status alone is enough to refuse it.
  const Case cases[] = {
      {Response{200, pdf10000, "application/pdf"}, true, ""},
      {Response{200, pdf10000.left(9999), "application/pdf"}, false, "Le PDF téléchargé semble invalide (trop petit)."},
      {Response{200, "<html>" + QByteArray(20000, ' '), "text/html"}, false, "Le PDF téléchargé semble invalide."},
      {Response{503, pdf10000, "application/pdf"}, false, "Géorisques PDF HTTP 503"},
  };
  for (const Case& c : cases) {
    const auto [bytes, error] = download(c.response);
    EXPECT_EQ(bytes.has_value(), c.gives) << c.error.toStdString();
    EXPECT_EQ(error, c.error);
    if (c.gives) EXPECT_EQ(bytes->size(), 10000);
  }
  ASSERT_FALSE(pdf.requests.isEmpty());
  // The address is normalized before being encoded: outer space gone, the double space reduced to
  // one and the accents removed.
  EXPECT_EQ(pdf.requests[0].target, "/api/v1/rapport_pdf?adresse=1%20rue%20de%20l'Eglise%20Nimes");
  EXPECT_EQ(pdf.requests[0].headers.value("accept"), "application/pdf");
}

}  // namespace
