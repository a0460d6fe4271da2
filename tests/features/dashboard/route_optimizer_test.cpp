/*
 * Checks the route planner at two levels: the static functions for distance, greedy ordering and
 * link building run on bare coordinates, while the screen runs as a real widget against a local
 * HTTP server. In the screen tests an address goes from the dialog to the server, comes back as a
 * GeoJSON feature and becomes the start or a stop. The fixture points the address, directions and
 * tile URLs at test values before it builds the screen, and a recording launcher keeps the links
 * that would have been opened. Replies arrive through the event loop, so the tests wait for a
 * condition after a valid answer instead of reading the state at once.
 */
#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "features/dashboard/tools/route_optimizer_screen.h"
#include "shared/edit_session.h"
#include "platform/url_launcher.h"
#include "services/map_tiles.h"
#include "services/service_urls.h"
#include "shared/elided_label.h"
#include "shared/json.h"
#include "shared/snack_bar.h"
#include "shared/tile_map_widget.h"
#include "support/light_theme_scope.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/own_style_sheets.h"

namespace {

// Latitude comes first here, as in GeoPoint; the GeoJSON reply built in SetUp has the opposite
// order.
RouteStop at(const QString& label, double lat, double lng) { return {label, {lat, lng}}; }

QStringList labelsOf(const QList<RouteStop>& stops) {
  QStringList out;
  for (const RouteStop& s : stops) out << s.label;
  return out;
}

TEST(RouteOrdering, HaversineDistances) {
  EXPECT_DOUBLE_EQ(RouteOptimizerScreen::haversineKm({45.75, 4.85}, {45.75, 4.85}), 0);
  EXPECT_NEAR(RouteOptimizerScreen::haversineKm({0, 0}, {0, 1}), 111.19, 0.01);
  EXPECT_NEAR(RouteOptimizerScreen::haversineKm({0, 1}, {0, 0}), 111.19, 0.01);
}

TEST(RouteOrdering, NearestNeighbourFromTheStart) {
  // Along the equator: the greedy walk goes 1, 2, then back to -3 (7 degrees in all).
  const RouteOrdering o = RouteOptimizerScreen::orderByNearest(
      {0, 0}, {at("far", 0, -3), at("two", 0, 2), at("one", 0, 1)});
  EXPECT_EQ(labelsOf(o.route), QStringList({"one", "two", "far"}));
  // The legs are 1 + 1 + 5 degrees, with no leg back to the start. A shorter walk does not exist
  // to the east first, but the order is chosen leg by leg and not by comparing whole routes.
  EXPECT_NEAR(o.totalKm, 7 * 111.195, 0.05);

  // Equal distances: the stop entered first wins.
  const RouteOrdering tie =
      RouteOptimizerScreen::orderByNearest({0, 0}, {at("east", 0, 1), at("west", 0, -1)});
  EXPECT_EQ(labelsOf(tie.route), QStringList({"east", "west"}));

  const RouteOrdering single = RouteOptimizerScreen::orderByNearest({0, 0}, {at("only", 0, 1)});
  EXPECT_EQ(labelsOf(single.route), QStringList({"only"}));
  EXPECT_NEAR(single.totalKm, 111.19, 0.01);
  // With no stops the result is an empty route, so callers can use emptiness to mean "not
  // ordered".
  EXPECT_TRUE(RouteOptimizerScreen::orderByNearest({0, 0}, {}).route.isEmpty());
}

TEST(RouteOrdering, DirectionsLink) {
  // With a single stop, that stop is the destination and the link has no waypoints item at all.
  // The URL is decoded before the comparison so that the test does not depend on which characters
  // are percent-encoded.
  const QUrl one = RouteOptimizerScreen::directionsUrl("https://maps.example", {45.75, 4.85}, {at("a", 45.1, 4.2)});
  EXPECT_EQ(QUrl::fromPercentEncoding(one.toEncoded()),
            "https://maps.example/maps/dir/?api=1&origin=45.75,4.85&destination=45.1,4.2&travelmode=driving");

  // The last stop becomes the destination and the ones before it become waypoints joined by "|",
  // so the order of the list is the order of the drive. The sum 0.1 + 0.2 needs 17 significant
  // digits to be written without loss, while -1 and 5 must come out with no decimal part; together
  // they fix the number format at the shortest text that reads back to the same double.
  const QUrl three = RouteOptimizerScreen::directionsUrl(
      "https://maps.example", {0.1 + 0.2, -1}, {at("a", 1, 2), at("b", 3.5, 4), at("c", 5, 6.25)});
  const QUrlQuery q(three);
  EXPECT_EQ(three.path(), "/maps/dir/");
  EXPECT_EQ(q.queryItemValue("origin", QUrl::FullyDecoded), "0.30000000000000004,-1");
  EXPECT_EQ(q.queryItemValue("destination", QUrl::FullyDecoded), "5,6.25");
  EXPECT_EQ(q.queryItemValue("waypoints", QUrl::FullyDecoded), "1,2|3.5,4");
  EXPECT_EQ(q.queryItemValue("travelmode"), "driving");
}

// The address service answers from a table of known addresses; anything else is unknown.
class RouteScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler plays both services on one port. Tiles get a 404, "lent" holds the connection
    // open without a reply, and other searches get a 200. An unknown address is therefore a
    // successful reply with an empty features array, not an HTTP error.
    server.setHandler([this](const LocalHttpServer::Request& r) {
      if (r.url.path().startsWith("/tiles/")) return LocalHttpServer::Response{.status = 404};
      const QString q = QUrlQuery(r.url).queryItemValue("q", QUrl::FullyDecoded);
      if (q == "lent") return LocalHttpServer::Response{.stall = true};
      Json features = Json::array();
      if (known.contains(q)) {
        // GeoJSON puts longitude before latitude. If these two were swapped, Lyon would land near
        // latitude 4.8 and the map and ordering checks would fail.
        const GeoPoint p = known.value(q);
        features.push_back({{"geometry", {{"type", "Point"}, {"coordinates", {p.lng, p.lat}}}},
                            {"properties", {{"label", q.toStdString()}}}});
      }
      return LocalHttpServer::Response{200, QByteArray::fromStdString(Json{{"features", features}}.dump())};
    });
    // The addresses, the launcher and the tile store are put in place before the screen exists, so
    // nothing it does from construction onwards can reach a real service.
    ServiceUrls::write(ServiceUrls::kAddressServiceKey, server.baseUrl());
    ServiceUrls::write(ServiceUrls::kMapsDirectionsKey, "https://maps.example");
    ServiceUrls::write(ServiceUrls::kPlanTilesKey, server.baseUrl() + "/tiles");
    Platform::setUrlLauncher(launcher);
    tiles = std::make_unique<TileStore>(tileDir.path());
    screen = std::make_unique<RouteOptimizerScreen>(nullptr, tiles.get());
    screen->resize(600, 800);
    screen->show();
  }

  // Map tiles are requested from the same server, so the path is tested before a request is
  // counted.
  int geocoderCalls() const {
    int n = 0;
    for (const auto& r : server.requests) n += r.url.path() == "/search/";
    return n;
  }

  QDialog* prompt() const { return screen->findChild<QDialog*>("adressePrompt"); }

  // Types an address in the open dialog and confirms it.
  void answer(const QString& text, bool withEnter = false) {
    // The dialog must already be open, which is why addStop comes before this call. A failed
    // ASSERT leaves this helper but not the test that called it.
    QDialog* dialog = prompt();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>("adresse");
    typeText(field, text);
    if (withEnter)
      Q_EMIT field->returnPressed();
    else
      dialog->findChild<QPushButton*>("ajouter")->click();
    QApplication::processEvents();
  }

  void addPoint(bool isStart, const QString& text) {
    // The count is read before the dialog opens, because the wait below looks for one stop more
    // than that. The start has no count, so its label is compared instead; the server echoes the
    // query as the label, which makes the comparison hold for addresses listed in known.
    const int before = screen->stops().size();
    screen->addStop(isStart);
    answer(text);
    if (isStart)
      EXPECT_EVENTUALLY_TRUE(screen->start() && screen->start()->label == text);
    else
      EXPECT_EVENTUALLY_EQ(screen->stops().size(), before + 1);
  }

  // The labels are read from the widgets and not from stops() or route(), so they show the order
  // the user sees.
  QStringList cardLabels() const {
    QStringList out;
    for (auto* l : screen->findChildren<ElidedLabel*>("etapeLabel")) out << l->text();
    return out;
  }

  LightThemeScope light;
  TempDocuments docs;
  QTemporaryDir tileDir;
  LocalHttpServer server;
  QHash<QString, GeoPoint> known{{"Place Bellecour, Lyon", {45.7578, 4.8320}},
                                 {"Part-Dieu, Lyon", {45.7606, 4.8593}},
                                 {"Croix-Rousse, Lyon", {45.7745, 4.8320}},
                                 {"Gerland, Lyon", {45.7270, 4.8300}},
                                 {"Vaise, Lyon", {45.7750, 4.8050}}};
  // Shared with the platform layer, so the fixture can still read the opened links after handing
  // the launcher over.
  std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
  // Declared before the screen, which holds a bare pointer to it: members are destroyed in reverse
  // order, so the screen goes first and cannot be left with a dangling store.
  std::unique_ptr<TileStore> tiles;
  std::unique_ptr<RouteOptimizerScreen> screen;
};

// Nothing is stored: the points entered are held as a new element that no way out drops
// without asking, until none is left.
TEST_F(RouteScreenTest, ThePointsEnteredAreHeldUntilNoneIsLeft) {
  EXPECT_FALSE(EditSession::holdsNewElementUnder(screen.get()));
  addPoint(false, "Gerland, Lyon");
  EXPECT_TRUE(EditSession::holdsNewElementUnder(screen.get()));
  addPoint(false, "Vaise, Lyon");
  // Gerland leaves index 0 and Vaise moves into its place, so the same index removes the second
  // stop further down. One remaining stop is enough to keep the hold.
  screen->removeStop(0);
  EXPECT_TRUE(EditSession::holdsNewElementUnder(screen.get()));
  screen->removeStop(0);
  EXPECT_FALSE(EditSession::holdsNewElementUnder(screen.get()));
  // A start without stops counts as entered data too.
  addPoint(true, "Place Bellecour, Lyon");
  EXPECT_TRUE(EditSession::holdsNewElementUnder(screen.get()));
  EXPECT_FALSE(EditSession::flushAll(screen.get(), true)) << "the window cannot close without asking";
}

TEST_F(RouteScreenTest, OrdersTheStopsDrawsThemAndOpensTheDirections) {
  EXPECT_TRUE(labelTexts(screen.get()).contains("Définir le point de départ"));
  EXPECT_FALSE(screen->findChild<QPushButton*>("optimiser")->isEnabled());

  addPoint(true, "Place Bellecour, Lyon");
  EXPECT_NEAR(screen->map()->center().lat, 45.7578, 1e-9);
  EXPECT_EQ(screen->map()->zoom(), 13);
  addPoint(false, "Croix-Rousse, Lyon");
  addPoint(false, "Gerland, Lyon");
  addPoint(false, "Part-Dieu, Lyon");
  const QString address = "/search/?q=Part-Dieu%2C%20Lyon&limit=1";
  QByteArray lastSearch;
  // Later matches overwrite earlier ones, leaving the search for the last stop added. The raw
  // target is kept, not the parsed URL, so the check covers the encoding on the wire: %2C for the
  // comma and %20 for the space.
  for (const auto& r : server.requests)
    if (r.url.path() == "/search/") lastSearch = r.target;
  EXPECT_EQ(lastSearch, address.toUtf8());
  EXPECT_EQ(cardLabels(), QStringList({"Croix-Rousse, Lyon", "Gerland, Lyon", "Part-Dieu, Lyon"}));
  EXPECT_EQ(screen->findChildren<QWidget*>("supprimerEtape").size(), 3);
  EXPECT_TRUE(screen->map()->polylines().isEmpty());

  screen->findChild<QPushButton*>("optimiser")->click();
  QApplication::processEvents();
  // From Bellecour the distances are about 1.9 km to Croix-Rousse, 2.1 km to Part-Dieu and 3.4 km
  // to Gerland, so Croix-Rousse comes first. From there Part-Dieu is about 2.6 km away and Gerland
  // 5.3 km, which puts Gerland last although it was entered second.
  EXPECT_EQ(labelsOf(screen->route()), QStringList({"Croix-Rousse, Lyon", "Part-Dieu, Lyon", "Gerland, Lyon"}));
  EXPECT_EQ(cardLabels(), labelsOf(screen->route()));
  // An ordered route is read-only on the cards, and ordering stays disabled until the points
  // change.
  EXPECT_TRUE(screen->findChildren<QWidget*>("supprimerEtape").isEmpty());
  EXPECT_FALSE(screen->findChild<QPushButton*>("optimiser")->isEnabled());
  EXPECT_TRUE(screen->findChild<QPushButton*>("naviguer")->isVisibleTo(screen.get()));
  const QString total = "Distance optimisée : " + QString::number(screen->totalKm(), 'f', 1) + " km (à vol d'oiseau)";
  EXPECT_TRUE(labelTexts(screen.get()).contains(total));
  EXPECT_EQ(ownStyleSheets(screen.get()).join('\n').toStdString(), "");

  // The map: start "D" in green, then the ordered stops numbered in the primary colour, one line through all.
  const QList<MapMarker> markers = screen->map()->markers();
  ASSERT_EQ(markers.size(), 4);
  EXPECT_EQ(markers[0].label, "D");
  EXPECT_EQ(markers[0].color, QColor("#4CAF50"));
  EXPECT_EQ(markers[1].label, "1");
  EXPECT_EQ(markers[3].label, "3");
  EXPECT_EQ(markers[1].color, appTheme().scheme.primary);
  EXPECT_EQ(markers[3].position.lat, 45.727);
  ASSERT_EQ(screen->map()->polylines().size(), 1);
  // Four points make three legs: the start and the three stops, with no return to the start.
  EXPECT_EQ(screen->map()->polylines()[0].points.size(), 4);
  EXPECT_EQ(screen->map()->polylines()[0].width, 3);

  screen->findChild<QPushButton*>("naviguer")->click();
  ASSERT_EQ(launcher->opened.size(), 1);
  const QUrlQuery q(launcher->opened[0]);
  EXPECT_EQ(launcher->opened[0].host(), "maps.example");
  // The trailing zero of 4.8320 is gone, since the link carries the shortest form of the number.
  EXPECT_EQ(q.queryItemValue("origin"), "45.7578,4.832");
  EXPECT_EQ(q.queryItemValue("destination"), "45.727,4.83");
  EXPECT_EQ(q.queryItemValue("waypoints", QUrl::FullyDecoded), "45.7745,4.832|45.7606,4.8593");

  // A stop added after the ordering brings back the entry order and the delete buttons;
  // the previous total stays until the next ordering.
  const double before = screen->totalKm();
  addPoint(false, "Vaise, Lyon");
  EXPECT_TRUE(screen->route().isEmpty());
  EXPECT_EQ(cardLabels().first(), "Croix-Rousse, Lyon");
  EXPECT_EQ(screen->findChildren<QWidget*>("supprimerEtape").size(), 4);
  EXPECT_FALSE(screen->findChild<QPushButton*>("naviguer")->isVisibleTo(screen.get()));
  EXPECT_TRUE(screen->findChild<QPushButton*>("optimiser")->isEnabled());
  EXPECT_EQ(screen->totalKm(), before);
  EXPECT_TRUE(screen->map()->polylines().isEmpty());

  // A new start after an ordering empties it too.
  screen->optimize();
  // Without a filled route here, the wait for an empty one below would pass without testing
  // anything.
  ASSERT_FALSE(screen->route().isEmpty());
  screen->addStop(true);
  answer("Vaise, Lyon", true);
  EXPECT_EVENTUALLY_TRUE(screen->route().isEmpty());
  EXPECT_EQ(screen->start()->label, "Vaise, Lyon");
}

TEST_F(RouteScreenTest, OneStopDeletedBeforeOrdering) {
  addPoint(true, "Place Bellecour, Lyon");
  addPoint(false, "Gerland, Lyon");
  addPoint(false, "Part-Dieu, Lyon");
  // Gerland was entered first, so the first delete button is its own. Part-Dieu then remains as
  // the destination, and the link has no waypoint to list.
  screen->findChildren<QAbstractButton*>("supprimerEtape")[0]->click();
  QApplication::processEvents();
  EXPECT_EQ(labelsOf(screen->stops()), QStringList({"Part-Dieu, Lyon"}));
  screen->optimize();
  screen->navigate();
  ASSERT_EQ(launcher->opened.size(), 1);
  EXPECT_FALSE(QUrlQuery(launcher->opened[0]).hasQueryItem("waypoints"));
}

// An address typed is not dropped by Escape without a question; "Annuler" drops it.
TEST_F(RouteScreenTest, AnAddressTypedIsAskedAboutBeforeEscapeDropsIt) {
  screen->addStop(false);
  // A closed dialog may be deleted, in which case QPointer turns null, so the checks below can
  // tell a dead dialog from a hidden one.
  QPointer<QDialog> dialog = prompt();
  ASSERT_NE(dialog, nullptr);
  auto* field = dialog->findChild<QLineEdit*>("adresse");
  typeText(field, "5 rue de la Paix");
  QTest::keyClick(field, Qt::Key_Escape);
  QApplication::processEvents();
  QDialog* asked = screen->findChild<QDialog*>("abandonDialog");
  ASSERT_NE(asked, nullptr);
  // The button is found by its text. The loop ends right after the click, because closing the
  // question may invalidate the other buttons in the list.
  for (QPushButton* b : asked->findChildren<QPushButton*>())
    if (b->text() == "Non") {
      b->click();
      break;
    }
  QApplication::processEvents();
  // This must hold before field is read again: field is a plain pointer to a child of the dialog
  // and dies with it.
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_EQ(field->text(), "5 rue de la Paix");
  dialog->findChild<QPushButton*>("annuler")->click();
  QApplication::processEvents();
  EXPECT_TRUE(!dialog || !dialog->isVisible());
  EXPECT_EQ(geocoderCalls(), 0);
}

TEST_F(RouteScreenTest, UnknownBlankCancelledAndStalledAddressesChangeNothing) {
  // Spaces only, or cancelled: the geocoder is not called.
  screen->addStop(false);
  answer("   ");
  screen->addStop(false);
  ASSERT_NE(prompt(), nullptr);
  prompt()->findChild<QPushButton*>("annuler")->click();
  QApplication::processEvents();
  // One count covers both the blank and the cancelled dialog, and it has to be taken before the
  // next address, which does reach the server.
  EXPECT_EQ(geocoderCalls(), 0);

  screen->addStop(false);
  answer("Nulle part");
  // The reply is a 200 without features, so this is the path for an address that was not found,
  // not for a network failure.
  EXPECT_EVENTUALLY_TRUE(SnackBar::current(screen.get()) != nullptr);
  EXPECT_TRUE(labelTexts(SnackBar::current(screen.get())).contains("Adresse introuvable."));
  EXPECT_TRUE(screen->stops().isEmpty());
  EXPECT_FALSE(screen->busy());

  // A geocoder that never answers ends at the limit and frees the add button.
  screen->setGeocodeTimeoutMs(200);
  screen->addStop(false);
  answer("lent");
  // Checked straight after the answer, while the 200 ms limit is still running. The server holds
  // this request open, so the limit is what ends the wait.
  EXPECT_TRUE(screen->busy());
  EXPECT_FALSE(buttonWithText(screen.get(), "Ajouter une étape")->isEnabled());
  EXPECT_EVENTUALLY_TRUE(!screen->busy());
  // The button is looked up again at each evaluation and tested for null, so the wait also holds
  // if the screen rebuilds it when the search ends.
  EXPECT_EVENTUALLY_TRUE(buttonWithText(screen.get(), "Ajouter une étape") &&
                         buttonWithText(screen.get(), "Ajouter une étape")->isEnabled());
  EXPECT_TRUE(screen->stops().isEmpty());
}

}  // namespace
