/*
 * Drives the building lookup screen through its real widgets against a local HTTP server that
 * plays both services. A search first asks for the address, then uses the returned id to fetch the
 * building record, which fills the section cards or leads to an error message. Tests set the
 * canned replies in the fixture, run a search that waits for the finish signal, then read the
 * labels by object name.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "shared/navigation/screen_registry.h"
#include "features/dashboard/tools/bdnb_screen.h"
#include "support/light_theme_scope.h"
#include "support/local_http_server.h"
#include "support/own_style_sheets.h"
#include "support/pixels.h"
#include "support/temp_documents.h"
#include "support/type_text.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// The id becomes the key of the buildings request and the label is what the screen shows as the
// address found.
const QByteArray kAddress = R"({"features":[{"properties":{"id":"69123_0001","label":"3 Rue Mercière 69002 Lyon",
  "postcode":"69002"}}]})";

// The address service and the buildings service on one local server.
class BdnbScreenTest : public ::testing::Test {
 protected:
  // The handler reads the reply fields at each request, so a test can change them between searches
  // without a new server. The path separates the two services, since both base addresses point to
  // the same server.
  BdnbScreenTest() {
    server.setHandler([this](const Request& r) {
      if (r.url.path() == "/search/") return Response{.status = 200, .body = address, .stall = addressStalls};
      return building;
    });
    BdnbOptions o;
    o.addressBase = server.baseUrl();
    o.vendorBase = QUrl(server.baseUrl());
    o.timeoutMs = 1500;  // the stalled cases wait this long
    o.addressTimeoutMs = 1500;
    screen = new BdnbScreen(nullptr, o);
    screen->resize(700, 900);
    screen->show();
  }
  // The screen has no parent, so the fixture owns it. Deleting it here, before the members are
  // destroyed, means it goes while the server and theme still exist.
  ~BdnbScreenTest() override { delete screen; }

  // Runs one whole search. The signal is connected before the click so that an early finish is not
  // missed, and disconnected afterwards because the lambda refers to a local variable.
  void search(const QString& text) {
    screen->findChild<QLineEdit*>("adresse")->setText(text);
    bool done = false;
    auto c = QObject::connect(screen, &BdnbScreen::lookupFinished, [&] { done = true; });
    screen->findChild<QPushButton*>("chercher")->click();
    EXPECT_TRUE(screen->isLoading());
    EXPECT_FALSE(screen->findChild<QPushButton*>("chercher")->isEnabled());
    EXPECT_TRUE(waitFor([&] { return done; }, 10000));
    QObject::disconnect(c);
    QApplication::processEvents();
    // Processing events alone may leave widgets released with deleteLater alive, and a lookup by
    // name could then find a card from the previous search.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Returns an empty string when the label is hidden, so leftover text in a hidden label does not
  // count as an error.
  QString error() {
    auto* l = screen->findChild<QLabel*>("erreur");
    return l->isVisibleTo(screen) ? l->text() : QString();
  }
  // A section without a card gives an empty list, which differs from a card whose values are all
  // dashes.
  QStringList values(const QString& section) {
    QStringList out;
    if (auto* card = screen->findChild<QWidget*>(section))
      for (QLabel* l : card->findChildren<QLabel*>("valeur")) out << l->text();
    return out;
  }

  TempDocuments docs;
  LightThemeScope light;
  LocalHttpServer server;
  QByteArray address = kAddress;
  bool addressStalls = false;
  Response building{200, "{}"};
  BdnbScreen* screen;
};

// A null value and a missing key both show as a dash, while false shows as "Non". A section absent
// from the reply, here "risques", gets no card at all.
TEST_F(BdnbScreenTest, TheRecordShowsOnlyItsSections) {
  building = Response{200, R"({"construction":{"annee":1890,"usage":"Résidentiel collectif","nb_log":null,
    "surface_m2":412.5},"dpe":{"classe_bilan":"d","conso_ep":231},"dvf":{"prix_m2_local":4100},
    "reseaux":{"reseau_chaleur":false}})"};
  search("  3 rue Mercière Lyon ");
  EXPECT_EQ(error(), QString());
  EXPECT_EQ(screen->findChild<QLabel*>("adresseTrouvee")->text(), "3 Rue Mercière 69002 Lyon");
  EXPECT_EQ(values("construction"), QStringList({"1890", "Résidentiel collectif", "—", "—", "—", "—", "412.5"}));
  EXPECT_EQ(values("dvf"), QStringList({"—", "4100", "—", "—"}));
  EXPECT_EQ(values("reseaux"), QStringList({"—", "—", "Non"}));
  EXPECT_EQ(screen->findChild<QWidget*>("risques"), nullptr);
  const auto badges = screen->findChild<QWidget*>("dpe")->findChildren<QLabel*>("badgeDpe");
  ASSERT_EQ(badges.size(), 1);  // no GES class, no GES badge
  EXPECT_EQ(badges[0]->text(), "Énergie D");
  // The badge is filled with its class's colour, from the application's sheet.
  const QImage badge = badges[0]->grab().toImage();
  // The class letter covers part of the badge, so the test asks for more than half the pixels
  // instead of all.
  EXPECT_GT(pixelsNear(badge, badge.rect(), QColor("#FFED00"), 12), badge.width() * badge.height() / 2);
  EXPECT_EQ(ownStyleSheets(screen).join('\n').toStdString(), "");
  EXPECT_EQ(BdnbScreen::classColor("d"), QColor("#FFED00"));
  EXPECT_EQ(BdnbScreen::classColor("H"), QColor("#9E9E9E"));
  // Request 0 is the address search, so request 1 is the building lookup, carrying the id found in
  // the first reply.
  EXPECT_EQ(server.requests[1].target, "/batiments/api/batiment?cle=69123_0001");
  EXPECT_TRUE(ScreenRegistry::global().contains("BdnbScreen"));
}

TEST_F(BdnbScreenTest, EachFailureHasItsMessage) {
  struct Case {
    QByteArray address;
    Response building;
    QString message;
  };
  const QList<Case> cases = {
      {R"({"features":[]})", Response{200, "{}"}, "Adresse introuvable."},
      {kAddress, Response{404, "{}"}, "Bâtiment non trouvé pour cette adresse."},
      {kAddress, Response{500, "panne"}, "Erreur BDNB (500)."},
      {kAddress, Response{200, "pas du json"}, "Erreur : Réponse BDNB illisible."},
  };
  // All cases reuse one screen, so each search must also replace the message left by the one
  // before. In the first case the address list is empty and the search ends there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    address = c.address;
    building = c.building;
    search("3 rue Mercière");
    EXPECT_EQ(error(), c.message);
    EXPECT_FALSE(screen->record().has_value());
  }
  // A stalled service ends at the time limit and the search is possible again.
  building = Response{200, "{}", "application/json", {}, /*stall=*/true};
  // The stall ends at the 1500 ms limit set in the fixture, well inside the 10 seconds that the
  // search helper waits.
  search("3 rue Mercière");
  EXPECT_TRUE(error().startsWith("Erreur : BDNB injoignable")) << error().toStdString();
  EXPECT_TRUE(screen->findChild<QPushButton*>("chercher")->isEnabled());
  // So does a stalled address service.
  addressStalls = true;
  // The building reply still stalls too, so the message shows that the search stopped at the
  // address step.
  search("3 rue Mercière");
  EXPECT_EQ(error(), "Erreur : Service d'adresses injoignable : Délai dépassé");
  EXPECT_TRUE(screen->findChild<QPushButton*>("chercher")->isEnabled());
  addressStalls = false;

  // Blank input must not start a search, so the request count stays the same. The click is made
  // directly because the helper expects loading to begin.
  const int before = server.requests.size();
  screen->findChild<QLineEdit*>("adresse")->setText("   ");
  screen->findChild<QPushButton*>("chercher")->click();
  EXPECT_FALSE(screen->isLoading());
  EXPECT_EQ(server.requests.size(), before);
}

}  // namespace
