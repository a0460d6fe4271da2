/*
 * Tests the gas network lookup, from the geometry helpers up to the screen that draws the pipes. A
 * search turns an address into a point, puts a box around it, asks the gas service for records in
 * that box and turns them into lines for the map. Successful answers are kept in a file named
 * after the rounded box, and a later failure for that box falls back on it. GazServer plays the
 * address, gas and tile services on one local server, and tests change its gas answer between
 * requests to force each outcome.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "shared/navigation/screen_registry.h"
#include "features/dashboard/tools/gaz_network_service.h"
#include "features/dashboard/tools/reseaux_screen.h"
#include "services/map_tiles.h"
#include "services/service_urls.h"
#include "shared/tile_map_widget.h"
#include "support/light_theme_scope.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/own_style_sheets.h"

namespace {

using Response = LocalHttpServer::Response;

// Half the height of the box in degrees of latitude: 400 / 111320 ≈ 0.0035932. The half width in
// longitude has the same value only at the equator.
constexpr double kHalfLat = 400.0 / 111320;

// A LineString, a MultiLineString of three parts (its second has a one-number pair) and a Point.
const Json kRecords = Json::parse(R"([
  {"geo_shape": {"type": "Feature", "geometry": {"type": "LineString",
    "coordinates": [[4.85, 45.75], [4.851, 45.751]]}}, "etat_serv": "En service"},
  {"geo_shape": {"geometry": {"type": "MultiLineString", "coordinates": [
    [[4.852, 45.752], [4.853, 45.753]],
    [[4.854, 45.754], [4.855], [4.856, 45.756]],
    [[4.857, 45.757], [4.858, 45.758]]]}}},
  {"geo_shape": {"geometry": {"type": "Point", "coordinates": [4.85, 45.75]}}}
])");

// Wraps the records in the "results" member the parser of the service answer looks for.
QByteArray recordsBody(const Json& records) { return QByteArray::fromStdString(Json{{"results", records}}.dump()); }

TEST(GazNetwork, BoxAroundAPointAndItsKey) {
  const Bbox equator = bboxAround(0, 0);
  EXPECT_DOUBLE_EQ(equator.maxLat, 0.0035932446999640674);
  EXPECT_DOUBLE_EQ(equator.minLat, -kHalfLat);
  EXPECT_DOUBLE_EQ(equator.maxLng, kHalfLat);
  EXPECT_DOUBLE_EQ(equator.minLng, -kHalfLat);

  // Meridians draw closer towards the poles, so the longitude half width is divided by the cosine
  // of the latitude: cos 60° = 0.5 doubles it.
  const Bbox north = bboxAround(60, 10);
  EXPECT_NEAR(north.maxLat - 60, kHalfLat, 1e-12);
  EXPECT_NEAR(north.maxLng - 10, 2 * kHalfLat, 1e-12);
  EXPECT_NEAR(10 - north.minLng, 2 * kHalfLat, 1e-12);

  // The key lists south, west, north and east, each rounded to three decimals, for example 4.84487
  // to 4.845. Boxes that differ only beyond that share a key and so a cache file, as the next
  // check shows.
  EXPECT_EQ((Bbox{45.74640676, 4.84487, 45.75359324, 4.85513}).key(), "45.746_4.845_45.754_4.855");
  EXPECT_EQ(bboxAround(45.75, 4.85).key(), "45.746_4.845_45.754_4.855");
  EXPECT_EQ((Bbox{-0.5, -1.25, 0.0004, 2}).key(), "-0.500_-1.250_0.000_2.000");
}

TEST(GazNetwork, RecordsBecomeLines) {
  const QList<GazLine> lines = parseGazFeatures(kRecords);
  ASSERT_EQ(lines.size(), 4);  // one, then three parts; the point adds nothing
  // GeoJSON gives longitude before latitude, while a GazLine point holds latitude first, so each
  // pair is swapped.
  EXPECT_EQ(lines[0], GazLine({{45.75, 4.85}, {45.751, 4.851}}));
  EXPECT_EQ(lines[2], GazLine({{45.754, 4.854}, {45.756, 4.856}}));  // the one-number pair is left out
  EXPECT_EQ(lines[3].size(), 2);

  // Records that are not objects, or lack a geometry, are skipped; a line too short to
  // draw stays; a part that is not a list adds nothing.
  const Json odd = Json::parse(R"([
    "texte", {"geo_shape": null}, {"geo_shape": {"geometry": 3}}, {"autre": 1},
    {"geo_shape": {"geometry": {"type": "LineString", "coordinates": [["a", "b"], [1]]}}},
    {"geo_shape": {"geometry": {"type": "MultiLineString", "coordinates": [7, [[1, 2, 300]]]}}},
    {"geo_shape": {"geometry": {"type": "LineString", "coordinates": "x"}}}
  ])");
  // The empty line comes from the LineString whose two pairs are unusable. The other comes from
  // [1, 2, 300], swapped to {2, 1} with its third number dropped.
  EXPECT_EQ(parseGazFeatures(odd), QList<GazLine>({GazLine{}, GazLine({{2, 1}})}));
  // Anything but a list of records gives no lines.
  EXPECT_TRUE(parseGazFeatures(Json::object()).isEmpty());
}

// The gas service and the address service on one local server.
class GazServer {
 public:
  // The handler captures this and reads places and gas at each request, so assigning to gas
  // affects the requests that arrive afterwards. The service addresses are stored here, before a
  // test reads the options or builds a screen.
  GazServer() {
    server.setHandler([this](const LocalHttpServer::Request& r) {
      // Answers map tiles first, so they cannot receive the gas answer meant for a search.
      if (r.url.path().startsWith("/tiles/")) return Response{.status = 404};
      if (r.url.path() == "/search/") {
        const QString q = QUrlQuery(r.url).queryItemValue("q", QUrl::FullyDecoded);
        // The search texts "lent" and "illisible" trigger special answers: one that never comes,
        // and one that is not JSON.
        if (q == "lent") return Response{.stall = true};
        if (q == "illisible") return Response{200, "<html>"};
        Json features = Json::array();
        // An address that is not in places still gets a valid answer, with an empty feature list.
        if (places.contains(q)) {
          const GeoPoint p = places.value(q);
          features.push_back({{"geometry", {{"type", "Point"}, {"coordinates", {p.lng, p.lat}}}},
                              {"properties", {{"label", q.toStdString()}}}});
        }
        return Response{200, QByteArray::fromStdString(Json{{"features", features}}.dump())};
      }
      return gas;
    });
    ServiceUrls::write(ServiceUrls::kAddressServiceKey, server.baseUrl());
    // The trailing slash is deliberate input: the request path must still start with a single
    // slash, or gasRequests() would miss it.
    ServiceUrls::write(ServiceUrls::kGasNetworkKey, server.baseUrl() + "/");
    ServiceUrls::write(ServiceUrls::kPlanTilesKey, server.baseUrl() + "/tiles");
    ServiceUrls::write(ServiceUrls::kSatelliteTilesKey, server.baseUrl() + "/tiles");
  }

  QList<LocalHttpServer::Request> gasRequests() const {
    QList<LocalHttpServer::Request> out;
    for (const auto& r : server.requests)
      if (r.url.path().startsWith("/api/explore/")) out << r;
    return out;
  }

  QHash<QString, GeoPoint> places{{"Place Bellecour, Lyon", {45.75, 4.85}}, {"Vieux Port, Marseille", {43.295, 5.374}}};
  Response gas{200, recordsBody(kRecords)};
  // Declared after places and gas, so it is destroyed before the data its handler reads.
  LocalHttpServer server;
};

// Turns the callback of fetchGaz() into a return value by running events until it arrives. The
// default options are evaluated at each call, so they reflect the addresses stored at that moment.
GazFetch fetchNow(const Bbox& box, const GazOptions& options = GazOptions::fromSettings()) {
  QObject context;
  std::optional<GazFetch> out;
  fetchGaz(box, &context, [&](GazFetch f) { out = std::move(f); }, options);
  EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 10000));
  // If nothing arrives within ten seconds, a failed result is returned, so callers can go on to
  // check it.
  return out.value_or(GazFetch{{}, QStringLiteral("no answer")});
}

TEST(GazNetwork, FetchKeepsTheAnswerAndFallsBackOnIt) {
  TempDocuments docs;
  GazServer s;
  const Bbox box = bboxAround(45.75, 4.85);
  const QString cacheFile = docs.path("reseaux/gaz-cache/45.746_4.845_45.754_4.855.json");

  // A failure with no cached answer is passed on.
  s.gas = Response{500, "panne"};
  GazFetch failed = fetchNow(box);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(*failed.error, "HTTP 500");
  // A failed answer must not create a cache file, or a later failure would fall back on it.
  EXPECT_FALSE(QFile::exists(cacheFile));

  s.gas = Response{200, recordsBody(kRecords)};
  const GazFetch fresh = fetchNow(box);
  ASSERT_FALSE(fresh.failed());
  EXPECT_EQ(fresh.lines.size(), 4);
  EXPECT_FALSE(fresh.fromCache);
  const auto requests = s.gasRequests();
  // One request per fetch, the failed one included: a failure is not retried. Index 1 is therefore
  // the successful fetch.
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[1].url.path(), "/api/explore/v2.1/catalog/datasets/cartographie-du-reseau-grdf-en-service/records");
  // The box goes out with full precision, latitude before longitude, and only the cache key is
  // rounded. Of the characters here, just the space is percent-encoded.
  EXPECT_EQ(requests[1].url.query(QUrl::FullyEncoded).toStdString(),
            "where=in_bbox(geo_shape,45.746406755300036,4.844850539084786,45.753593244699964,4.8551494609152135)"
            "&limit=100&refine=etat_serv:En%20service");
  QFile cached(cacheFile);
  ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
  // The file holds the raw records, including the Point that yields no line, so the fallback goes
  // through the same parsing as a fresh answer.
  EXPECT_EQ(json::tryParse(cached.readAll()), kRecords);  // the records as received
  cached.close();

  // The service fails: the kept answer stands in, whatever the failure.
  for (const Response& down : {Response{500, "panne"}, Response{200, "pas du json"}}) {
    s.gas = down;
    const GazFetch fallback = fetchNow(box);
    ASSERT_FALSE(fallback.failed());
    EXPECT_TRUE(fallback.fromCache);
    EXPECT_EQ(fallback.lines, fresh.lines);
  }
  GazOptions quick = GazOptions::fromSettings();
  // Shortens the limit so that the answer that never comes ends quickly.
  quick.timeoutMs = 200;
  s.gas = Response{.stall = true};
  EXPECT_EQ(fetchNow(box, quick).lines, fresh.lines);

  // An answer without records empties the kept one; a broken kept file is a failure.
  s.gas = Response{200, "{}"};
  // A valid answer without "results" means there are no pipes. It is not a failure, so the
  // fallback is not used and the file is overwritten with an empty list.
  EXPECT_TRUE(fetchNow(box).lines.isEmpty());
  ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
  EXPECT_EQ(cached.readAll(), "[]");
  cached.close();
  ASSERT_TRUE(cached.open(QIODevice::WriteOnly | QIODevice::Truncate));
  cached.write("{tronqué");
  cached.close();
  // The kept file is read only when the service fails, so a failure is needed to reach the
  // truncated text.
  s.gas = Response{503, ""};
  const GazFetch broken = fetchNow(box);
  ASSERT_TRUE(broken.failed());
  EXPECT_TRUE(broken.error->startsWith("Cache du réseau illisible")) << broken.error->toStdString();
}

TEST(GazNetwork, OnlyASafeServiceAddressIsAsked) {
  TempDocuments docs;
  GazServer s;
  // Must follow the GazServer constructor, which stores its own address under the same key.
  ServiceUrls::write(ServiceUrls::kGasNetworkKey, "http://example.com");
  const GazFetch r = fetchNow(bboxAround(45.75, 4.85));
  ASSERT_TRUE(r.failed());
  EXPECT_TRUE(r.error->startsWith("Adresse du service réseau refusée")) << r.error->toStdString();
  EXPECT_TRUE(s.gasRequests().isEmpty());
}

// Shows a new screen for each test. The service addresses are stored when s is constructed, before
// SetUp() creates the screen. The screen uses the tile store through a plain pointer, so it is
// declared after it and destroyed first.
class ReseauxScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tiles = std::make_unique<TileStore>(tileDir.path());
    screen = std::make_unique<ReseauxScreen>(nullptr, tiles.get());
    screen->resize(600, 800);
    screen->show();
  }

  // Types the address and presses "Chercher" (or Enter), then waits for the end.
  void searchFor(const QString& text, bool withEnter = false) {
    auto* field = screen->findChild<QLineEdit*>("adresse");
    field->clear();
    typeText(field, text);
    bool done = false;
    // Connected before the search starts, so an early end is not missed. It is disconnected below
    // because the lambda refers to a local variable.
    auto c = QObject::connect(screen.get(), &ReseauxScreen::finished, [&] { done = true; });
    // Emitting the signal directly also works while the button is disabled, which the overlapping
    // search test needs.
    if (withEnter)
      Q_EMIT field->returnPressed();
    else
      chercher()->click();
    EXPECT_TRUE(waitFor([&] { return done; }, 10000));
    QObject::disconnect(c);
  }
  QPushButton* chercher() const { return screen->findChild<QPushButton*>("chercher"); }
  // An empty string stands for a hidden status line, so one comparison covers both its visibility
  // and its text.
  QString shownStatus() const {
    return screen->findChild<QWidget*>("statut")->isVisibleTo(screen.get())
               ? screen->findChild<QLabel*>("statutTexte")->text()
               : QString();
  }

  TempDocuments docs;
  LightThemeScope light;
  GazServer s;
  QTemporaryDir tileDir;
  std::unique_ptr<TileStore> tiles;
  std::unique_ptr<ReseauxScreen> screen;
};

TEST_F(ReseauxScreenTest, DrawsTheNetworkAroundTheAddressInRed) {
  EXPECT_TRUE(ScreenRegistry::global().contains("ReseauxScreen"));
  EXPECT_EQ(shownStatus(), "");
  EXPECT_EQ(screen->map()->zoom(), 6);
  EXPECT_EQ(screen->map()->center(), GeoPoint({46.5, 2.5}));

  searchFor("Place Bellecour, Lyon");
  // Four lines from three records: one, then three parts, and none for the point.
  EXPECT_EQ(shownStatus(), "4 tronçon(s) gaz.");
  EXPECT_EQ(ownStyleSheets(screen.get()).join('\n').toStdString(), "");
  EXPECT_EQ(screen->map()->center(), GeoPoint({45.75, 4.85}));
  EXPECT_EQ(screen->map()->zoom(), 17);
  EXPECT_TRUE(screen->map()->markers().isEmpty());
  const auto drawn = screen->map()->polylines();
  ASSERT_EQ(drawn.size(), 4);
  for (const MapPolyline& line : drawn) {
    EXPECT_EQ(line.color, QColor("#E74C3C"));
    EXPECT_EQ(line.width, 4);
  }
  // The map lines keep the order of lines().
  EXPECT_EQ(drawn[1].points, screen->lines()[1]);
  EXPECT_TRUE(chercher()->isEnabled());
  EXPECT_EQ(chercher()->text(), "Chercher");

  // The service fails: the kept answer of that box is shown with the usual message.
  s.gas = Response{500, "panne"};
  // The same address gives the same box and key, so the answer kept by the first search is found.
  searchFor("Place Bellecour, Lyon", true);
  EXPECT_EQ(shownStatus(), "4 tronçon(s) gaz.");
  EXPECT_EQ(screen->lines().size(), 4);

  // Elsewhere, with no kept answer: the message, and the lines shown stay.
  searchFor("Vieux Port, Marseille");
  EXPECT_EQ(shownStatus(), "Réseau indisponible (et pas de cache).");
  EXPECT_EQ(screen->map()->polylines().size(), 4);
  // The map moves once the address is found, whatever the gas service answers. The Lyon lines
  // therefore stay in the list although the view is now on Marseille.
  EXPECT_EQ(screen->map()->center(), GeoPoint({43.295, 5.374}));

  s.gas = Response{200, R"({"results": []})"};
  searchFor("Vieux Port, Marseille");
  // An empty answer clears the old lines and has its own message, unlike a failure, which leaves
  // them.
  EXPECT_EQ(shownStatus(), "Aucun tracé gaz dans cette zone.");
  EXPECT_TRUE(screen->map()->polylines().isEmpty());
}

TEST_F(ReseauxScreenTest, AddressFailuresHaveTheirMessages) {
  searchFor("Nulle part");
  EXPECT_EQ(shownStatus(), "Adresse introuvable.");
  searchFor("illisible");
  EXPECT_EQ(shownStatus(), "Erreur : Réponse illisible du service d'adresses.");
  // Both address failures end the search before the gas service is asked.
  EXPECT_TRUE(s.gasRequests().isEmpty());

  // A geocoder that never answers ends at the limit and frees the button; the previous
  // message stays meanwhile.
  screen->setGeocodeTimeoutMs(200);
  auto* field = screen->findChild<QLineEdit*>("adresse");
  // searchFor() would wait for the end, but the state in between is what matters here, so the
  // click is made directly.
  field->setText("lent");
  chercher()->click();
  EXPECT_TRUE(screen->isLoading());
  EXPECT_FALSE(chercher()->isEnabled());
  EXPECT_EQ(chercher()->text(), "");
  EXPECT_EQ(shownStatus(), "Erreur : Réponse illisible du service d'adresses.");
  EXPECT_EVENTUALLY_EQ(shownStatus(), "Erreur : Délai dépassé");
  EXPECT_FALSE(screen->isLoading());
  EXPECT_TRUE(chercher()->isEnabled());

  // Blank text asks nothing.
  const int before = s.server.requests.size();
  field->setText("   ");
  chercher()->click();
  Q_EMIT field->returnPressed();
  EXPECT_FALSE(screen->isLoading());
  // Neither the button nor Enter sends a request for text made of spaces.
  EXPECT_EQ(s.server.requests.size(), before);
}

TEST_F(ReseauxScreenTest, OnlyTheLatestSearchSetsTheLines) {
  // The first search's network answer is held back until the second search is over.
  s.gas = Response{200, recordsBody(kRecords)};
  s.gas.hold = true;
  auto* field = screen->findChild<QLineEdit*>("adresse");
  typeText(field, "Place Bellecour, Lyon");
  chercher()->click();
  // The first gas request must have reached the server before s.gas changes below. Otherwise it
  // would receive the answer meant for Marseille.
  EXPECT_EVENTUALLY_EQ(s.server.heldCount(), 1);
  EXPECT_FALSE(chercher()->isEnabled());

  // Enter still searches while the button waits.
  s.gas = Response{200, R"({"results": [{"geo_shape": {"geometry": {"type": "LineString",
    "coordinates": [[5.37, 43.29], [5.38, 43.30]]}}}]})"};
  // Returns when the second search ends, as the first one's answer is still held by the server.
  searchFor("Vieux Port, Marseille", true);
  EXPECT_EQ(shownStatus(), "1 tronçon(s) gaz.");

  s.server.releaseHeld();
  const QString lyonCache = docs.path("reseaux/gaz-cache/" + bboxAround(45.75, 4.85).key() + ".json");
  // The cache file serves as the sign that the late answer was handled. Checking the screen
  // without this wait could pass merely because the answer had not arrived.
  EXPECT_EVENTUALLY_TRUE(QFile::exists(lyonCache));  // the late answer came in and was kept
  // Gives any screen update caused by the late answer a chance to run before the checks.
  QApplication::processEvents();
  EXPECT_EQ(shownStatus(), "1 tronçon(s) gaz.");
  // The late answer carries four lines, so a single one shows that it was kept on disk but not
  // drawn.
  ASSERT_EQ(screen->lines().size(), 1);
  EXPECT_EQ(screen->map()->polylines().size(), 1);
  EXPECT_EQ(screen->map()->center(), GeoPoint({43.295, 5.374}));
  EXPECT_FALSE(screen->isLoading());
}

TEST_F(ReseauxScreenTest, SatelliteSwitch) {
  auto* toggle = screen->findChild<QToolButton*>("coucheCarte");
  ASSERT_NE(toggle, nullptr);
  // The tool tip names the view a click leads to, not the one on display.
  EXPECT_EQ(toggle->toolTip(), "Vue satellite");
  EXPECT_EQ(screen->map()->layer().pathTemplate, map_tiles::plan().pathTemplate);
  toggle->click();
  EXPECT_TRUE(screen->satellite());
  EXPECT_EQ(toggle->toolTip(), "Vue plan");
  // The satellite path puts the row {y} before the column {x}.
  EXPECT_EQ(screen->map()->layer().pathTemplate, "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}");
  toggle->click();
  EXPECT_EQ(toggle->toolTip(), "Vue satellite");
  EXPECT_EQ(screen->map()->layer().pathTemplate, map_tiles::plan().pathTemplate);
}

}  // namespace
