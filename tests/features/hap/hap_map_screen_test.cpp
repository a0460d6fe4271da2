/*
 * Opens the map screen of cores on a dossier and plays its outside world: one local HTTP server
 * answers for map tiles and addresses, and a fake location service gives the readings. A test
 * stores cores through the repository, opens the screen, acts on its widgets, then compares the
 * map, the requests received and the stored cores. Answers and database notices arrive through the
 * event loop, so a test has to wait or process events before it looks at their effect. The address
 * answer is shared state that a test may change between two requests.
 */
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/hap/hap_carottes.h"
#include "features/hap/hap_map_screen.h"
#include "features/hap/hap_providers.h"
#include "platform/location_service.h"
#include "services/map_tiles.h"
#include "services/service_urls.h"
#include "shared/snack_bar.h"
#include "shared/tile_map_widget.h"
#include "support/work_counts.h"
#include "support/dossier_screen_fixture.h"
#include "support/local_http_server.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// Coordinates come longitude first, as GeoJSON has them, while GeoPoint and AddressSuggestion take
// the latitude first: [4.3601,43.8367] has to become 43.8367, 4.3601.
const QByteArray kResults = R"({"features":[
  {"geometry":{"coordinates":[4.3601,43.8367]},"properties":{"label":"Place de la Maison Carrée 30000 Nîmes"}},
  {"geometry":{"coordinates":[2.3522,48.8566]},"properties":{"label":"Paris"}}]})";

// One server for the tiles and the address service.
class HapMapScreenTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  HapMapScreenTest() {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor(200, 220, 200));
    QBuffer buffer(&tile);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The handler reads addressAnswer at each request, so a test changes the service's behaviour
    // by assigning the member. A path that is not an address request gets the tile.
    server.setHandler([this](const Request& r) {
      if (r.url.path().startsWith("/search/") || r.url.path().startsWith("/reverse/")) return addressAnswer;
      return Response{200, tile, "image/png"};
    });
    // The three services share one base address, so only the path tells their requests apart.
    for (const char* key : {ServiceUrls::kAddressServiceKey, ServiceUrls::kPlanTilesKey, ServiceUrls::kSatelliteTilesKey})
      ServiceUrls::write(key, server.baseUrl());
    location = std::make_shared<FakeLocationService>();
    Platform::setLocation(location);
  }
  // Same scope and dossier id as the screen gets in open(), so what a test writes here is what the
  // screen reads.
  HapRepository& repo() { return *scope.read(hapRepoProvider, QString("m1")); }
  HapMapScreen* open() {
    auto* screen = show(new HapMapScreen(scope, "m1", nullptr, &tiles));
    // Marker positions in pixels depend on the map's size, which is therefore fixed before a test
    // looks at them.
    screen->map()->resize(800, 600);
    return screen;
  }
  // Tile requests are left out, since their number depends on what the map happens to draw.
  QList<Request> addressRequests() const {
    QList<Request> out;
    for (const Request& r : server.requests)
      if (r.url.path().startsWith("/search/") || r.url.path().startsWith("/reverse/")) out << r;
    return out;
  }
  // Types the text, then starts the search itself. The two steps together must send a single
  // request, which the search test counts.
  void search(HapMapScreen* screen, const QString& text) {
    auto* field = screen->findChild<QLineEdit*>("rechercheAdresse");
    field->clear();
    typeText(field, text);
    screen->searchAddress(field->text());
  }
  // Only a visible dialog counts, because one already answered may still be a child of the window.
  // Gives null when none is open.
  QDialog* dialog() {
    for (QDialog* d : window.findChildren<QDialog*>("nouvelleCarotteDialog"))
      if (d->isVisible()) return d;
    return nullptr;
  }

  // The handler uses tile and addressAnswer. Declared before the server, they are destroyed after
  // it.
  QByteArray tile;
  Response addressAnswer{200, kResults};
  LocalHttpServer server;
  QTemporaryDir cache;
  TileStore tiles{cache.path()};
  std::shared_ptr<FakeLocationService> location;
};

TEST_F(HapMapScreenTest, MarkersForLocatedCoresAndTheInitialView) {
  auto* empty = open();
  EXPECT_EQ(empty->title(), QString("Carte des carottes"));
  // Without a located core the map falls back on a fixed view, and there is nothing to reframe.
  EXPECT_EQ(empty->map()->center(), (GeoPoint{46.5, 2.5}));
  EXPECT_EQ(empty->map()->zoom(), 6);
  EXPECT_FALSE(empty->findChild<QToolButton*>("recadrer")->isEnabled());
  // The initial view is chosen when the screen opens, so the cores saved below need a new screen.
  delete empty;

  Json nowhere = HapRepository::newCarotte(0);
  Json first = HapRepository::newCarotte(1, 43.8367, 4.3601);
  first["done"] = true;
  Json second = HapRepository::newCarotte(2, 43.84, 4.37);
  repo().saveCarottes({nowhere, first, second});
  auto* screen = open();
  EXPECT_EQ(screen->map()->center(), (GeoPoint{43.8367, 4.3601}));
  EXPECT_EQ(screen->map()->zoom(), 17);
  const QList<MapMarker> markers = screen->map()->markers();
  ASSERT_EQ(markers.size(), 2) << "a core at 0, 0 has no marker";
  // The label follows the place in the whole list, the colour the rank among located cores. The
  // unlocated core holds place 0, so the first marker is "Carotte 02", and the last one takes the
  // second colour. A core that is done has the success colour instead.
  EXPECT_EQ(markers[0].label, QString("Carotte 02"));
  EXPECT_EQ(markers[0].color, appTheme().semantic.success);
  EXPECT_EQ(markers[1].color, QColor("#1E88E5")) << "second of the located cores";

  auto* recadrer = screen->findChild<QToolButton*>("recadrer");
  ASSERT_TRUE(recadrer->isEnabled());
  recadrer->click();
  // Reframing leaves a margin of 60 pixels: on this 800 by 600 map, x lies within 60 to 740 and y
  // within 60 to 540. The 1e-6 allows for rounding in the projection.
  for (const MapMarker& m : markers) {
    const QPointF at = screen->map()->positionOf(m.position);
    EXPECT_GE(at.x(), 60 - 1e-6);
    EXPECT_LE(at.x(), screen->map()->width() - 60 + 1e-6);
    EXPECT_GE(at.y(), 60 - 1e-6);
    EXPECT_LE(at.y(), screen->map()->height() - 60 + 1e-6);
  }

  auto* layer = screen->findChild<QToolButton*>("coucheCarte");
  // The tooltip names the layer a click would bring, not the one shown.
  EXPECT_EQ(layer->toolTip(), QString("Satellite"));
  layer->click();
  EXPECT_EQ(layer->toolTip(), QString("Plan"));
  EXPECT_TRUE(screen->isSatellite());
  // Painting the map makes it ask for the tiles of the new layer.
  screen->map()->grab();
  EXPECT_EVENTUALLY_TRUE(std::any_of(server.requests.begin(), server.requests.end(), [](const Request& r) {
    return r.url.path().startsWith("/ArcGIS/rest/services/World_Imagery/MapServer/tile/");
  }));
}

TEST_F(HapMapScreenTest, AddressSearchShowsResultsAndKeepsThemOnFailure) {
  auto* screen = open();
  search(screen, "Maison Carrée Nîmes");
  EXPECT_EVENTUALLY_EQ(screen->results().size(), 2);
  ASSERT_EQ(addressRequests().size(), 1);
  // The text is sent as UTF-8, percent-encoded: a space gives %20 and "é" gives %C3%A9.
  EXPECT_EQ(addressRequests()[0].target, QByteArray("/search/?q=Maison%20Carr%C3%A9e%20N%C3%AEmes&limit=5"));
  EXPECT_EQ(screen->results()[0], (AddressSuggestion{"Place de la Maison Carrée 30000 Nîmes", 43.8367, 4.3601}));
  EXPECT_EQ(screen->findChildren<QPushButton*>("resultatAdresse").size(), 2);

  // Two kinds of failure: an error status, and a success whose body is not JSON.
  for (const Response& failing : {Response{500, "<html>Erreur</html>", "text/html"}, Response{200, "rien"}}) {
    addressAnswer = failing;
    const int before = addressRequests().size();
    search(screen, "rue de la Paix");
    EXPECT_EVENTUALLY_EQ(addressRequests().size(), before + 1);
    // A failure changes nothing that could be waited for, so the screen gets 100 ms to handle the
    // answer.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(screen->results().size(), 2) << "the previous results stay";
  }

  const int before = addressRequests().size();
  // Three characters, but the trailing space does not count. Unlike a failure, a text too short
  // empties the list at once.
  search(screen, "ab ");
  EXPECT_TRUE(screen->results().isEmpty());
  waitFor([] { return false; }, 100);
  EXPECT_EQ(addressRequests().size(), before) << "too short: nothing sent";

  addressAnswer = Response{200, kResults};
  search(screen, "Nîmes");
  EXPECT_EVENTUALLY_EQ(screen->findChildren<QPushButton*>("resultatAdresse").size(), 2);
  screen->findChildren<QPushButton*>("resultatAdresse")[0]->click();
  DossierScreenFixture::settle();
  EXPECT_EQ(screen->map()->center(), (GeoPoint{43.8367, 4.3601}));
  EXPECT_EQ(screen->map()->zoom(), 17);
  EXPECT_TRUE(screen->findChild<QLineEdit*>("rechercheAdresse")->text().isEmpty());
  EXPECT_TRUE(screen->results().isEmpty());
}

TEST_F(HapMapScreenTest, ALongPressPlacesACoreWithTheAddressFoundThere) {
  // One core is already stored, without a position: the next name offered is "Carotte 02", and the
  // map starts without markers.
  repo().saveCarottes({HapRepository::newCarotte(0)});
  auto* screen = open();
  addressAnswer = Response{200, R"({"features":[{"properties":{"name":"1 Rue Neuve","postcode":"30000","city":"Nîmes"}}]})"};
  int told = 0;
  QObject::connect(&dossierDb(), &SqliteDb::changed, screen, [&](const TableChanges&) { ++told; });
  screen->addCarotteAt({48.8566, 2.0});
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->findChild<QLineEdit*>("referenceNouvelleCarotte")->text(), QString("Carotte 02"));
  ASSERT_TRUE(answer("Ajouter"));
  EXPECT_EVENTUALLY_EQ(repo().carottes().size(), 2);
  ASSERT_EQ(addressRequests().size(), 1);
  // A whole coordinate keeps its decimal: 2.0 is not shortened to 2.
  EXPECT_EQ(addressRequests()[0].target, QByteArray("/reverse/?lat=48.8566&lon=2.0"));
  const Json placed = repo().carottes()[1];
  EXPECT_EQ(placed["reference"], "Carotte 02");
  EXPECT_EQ(placed["lat"], 48.8566);
  EXPECT_EQ(placed["adresse"], "1 Rue Neuve");
  EXPECT_EQ(placed["cp"], "30000");
  EXPECT_EQ(placed["commune"], "Nîmes");
  EXPECT_GT(told, 0) << "the other screens are told";
  EXPECT_EVENTUALLY_EQ(screen->map()->markers().size(), 1);
  EXPECT_EQ(screen->buildCount(), 1) << "the core placed is shown in place";

  // A core located elsewhere: the row read once, its marker added, nothing built.
  {
    QList<Json> cores = repo().carottes();
    cores[0]["lat"] = 43.5;
    cores[0]["lng"] = 4.5;
    repo().saveCarottes(cores);
    // Counting starts after the save, so only what the screen reads once told is counted.
    StatementCount reads(dossierDb());
    QApplication::processEvents();  // the dossier tells its pages of the writes
    EXPECT_EQ(screen->buildCount(), 1);
    EXPECT_EQ(screen->inPlaceCount(), 1);
    EXPECT_EQ(reads.rowsNaming("diag_hap"), 1);
    EXPECT_EQ(screen->map()->markers().size(), 2);
    EXPECT_EQ(screen->map()->markers()[0].label, QString("Carotte 01"));
  }
  // A write of the survey that leaves the cores as they were sets no marker again.
  repo().updateDiag({{"labo_nom", "Labo Sud"}});
  // The list's data keeps its address as long as the list is not replaced. Comparing contents
  // would not notice equal markers being set again.
  const MapMarker* shown = screen->map()->markers().constData();
  QApplication::processEvents();
  EXPECT_EQ(screen->inPlaceCount(), 2);
  EXPECT_EQ(screen->map()->markers().constData(), shown) << "the markers are not set again";

  // A failing service leaves the address empty; an empty reference or "Annuler" adds nothing.
  addressAnswer = Response{500, "<html></html>", "text/html"};
  screen->addCarotteAt({43.0, 4.0});
  auto* reference = dialog()->findChild<QLineEdit*>("referenceNouvelleCarotte");
  // The field opens with a proposed name, which would otherwise stay in front of the typed text.
  // The spaces around "Parking" are dropped on saving.
  reference->clear();
  typeText(reference, "  Parking  ");
  ASSERT_TRUE(answer("Ajouter"));
  EXPECT_EVENTUALLY_EQ(repo().carottes().size(), 3);
  EXPECT_EQ(repo().carottes()[2]["reference"], "Parking");
  EXPECT_EQ(repo().carottes()[2]["adresse"], "");
  screen->addCarotteAt({43.0, 4.0});
  dialog()->findChild<QLineEdit*>("referenceNouvelleCarotte")->setText("   ");
  ASSERT_TRUE(answer("Ajouter"));
  screen->addCarotteAt({43.0, 4.0});
  ASSERT_TRUE(answer("Annuler"));
  // Leaves time for an unwanted write to show before the cores are counted.
  waitFor([] { return false; }, 100);
  EXPECT_EQ(repo().carottes().size(), 3);
}

TEST_F(HapMapScreenTest, MaPositionMovesTheMapOrSaysWhyNot) {
  auto* screen = open();
  auto* gps = screen->findChild<QToolButton*>("maPosition");
  // The fake gives this reading at the next click, and the result is checked without waiting.
  location->next = PositionReading::denied();
  gps->click();
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("Autorisation de localisation refusée"));
  location->next = PositionReading::unavailable("délai dépassé");
  gps->click();
  EXPECT_EQ(SnackBar::current(&window)->message(), QString("GPS : délai dépassé"));
  // Neither refusal moved the map: the zoom is still the one it opened with.
  EXPECT_EQ(screen->map()->zoom(), 6);
  location->next = PositionReading::at({45.75, 4.85});
  gps->click();
  EXPECT_EQ(screen->map()->center(), (GeoPoint{45.75, 4.85}));
  EXPECT_EQ(screen->map()->zoom(), 18);
  EXPECT_EQ(location->reads, 3);
}

}  // namespace
