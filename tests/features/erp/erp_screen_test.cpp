// The risk report screen on a temporary Documents, its history sheet and the
// parcel picker, against a local stand-in for the public services.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/rapports/report_generation.h"

#include "features/erp/erp_history_sheet.h"
#include "features/erp/erp_parcelle_map_screen.h"
#include "features/erp/erp_results_view.h"
#include "features/erp/erp_screen.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/file_sharer.h"
#include "platform/location_service.h"
#include "platform/platform.h"
#include "services/service_urls.h"
#include "shared/bottom_sheet.h"
#include "shared/documents_paths.h"
#include "shared/snack_bar.h"
#include "shared/status_badge.h"
#include "shared/tile_map_widget.h"
#include "support/dossier_screen_fixture.h"
#include "support/light_theme_scope.h"
#include "support/local_http_server.h"
#include "support/own_style_sheets.h"
#include "support/pixels.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/program_output.h"
#include "support/real_converters.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// The geocoder's answer for a query: one address in the named town.
QByteArray erpGeocoded(const QString& query) {
  // The last word of the query is taken as the town, so the label shows which query it answers: "3
  // place Bellecour Lyon" gives "1 Rue Haute Lyon". The point, the postcode and the citycode stay
  // the same for all towns.
  const QString town = query.section(' ', -1);
  Json properties = {{"label", ("1 Rue Haute " + town).toStdString()}, {"citycode", "13004"},
                     {"city", town.toStdString()}, {"postcode", "13200"}};
  // GeoJSON puts the longitude first: 4.6278 is the longitude and 43.6766 the latitude, the
  // reverse of the order most of the screens' calls take.
  Json feature = {{"geometry", {{"type", "Point"}, {"coordinates", {4.6278, 43.6766}}}}, {"properties", properties}};
  Json answer = {{"features", Json::array({feature})}};
  return QByteArray::fromStdString(answer.dump());
}

// A square parcel around (lon, lat) with a hole in its middle.
Json erpParcel(const char* numero, double lon, double lat, double half) {
  const auto square = [](double x, double y, double h) {
    // The first corner is repeated at the end, since a GeoJSON ring has to be closed: four
    // corners, five points.
    return Json::array({{x - h, y - h}, {x + h, y - h}, {x + h, y + h}, {x - h, y + h}, {x - h, y - h}});
  };
  // The second ring is the hole, with a quarter of the half-width. With half = 0.0004 the parcel
  // reaches 0.0004 degree from its centre and the hole 0.0001, so the centre itself lies in the
  // hole.
  return {{"type", "Feature"},
          {"geometry", {{"type", "Polygon"}, {"coordinates", {square(lon, lat, half), square(lon, lat, half / 4)}}}},
          {"properties", {{"section", "AB"}, {"numero", numero}, {"code_insee", "13004"}}}};
}

// Gives each test a local server in place of the public services, plus a fake position source and
// a fake file sharer. The flags and publicPdf are read when a request arrives, so a test steers
// the answers by changing them, before the screen opens or between two gatherings.
class ErpScreenTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  ErpScreenTest() {
    // The order of the branches matters. The addresses, the public PDF and the parcel list are
    // answered before risksDown is looked at, so they keep working while the risk services fail;
    // the exact paths come before the wider "/api/" prefix that would swallow them.
    server.setHandler([this](const Request& r) {
      const QString path = r.url.path();
      if (path.startsWith("/search/")) {
        if (addressDown) return Response{503, "{}"};
        const QString q = QUrlQuery(r.url).queryItemValue("q", QUrl::FullyDecoded);
        Response answer{200, erpGeocoded(q)};
        // A query naming Lyon is kept waiting until the test calls releaseHeld(), which lets a
        // later request overtake it.
        answer.hold = q.contains("Lyon");
        return answer;
      }
      // A search by position gives a label in Nîmes whatever the point, so an address found from
      // coordinates can be told from one that was typed.
      if (path.startsWith("/reverse/")) return Response{200, erpGeocoded("Nîmes")};
      if (path == "/api/v1/rapport_pdf") return publicPdf;
      if (path == "/api/cadastre/parcelle") {
        // The centres are 0.002 degree of longitude apart and each parcel reaches 0.0004 to either
        // side: 4.6274 to 4.6282 and 4.6294 to 4.6302. They do not touch, so a point belongs to
        // one of them at most.
        const Json parcels = {{"type", "FeatureCollection"},
                              {"features", {erpParcel("0001", 4.6278, 43.6766, 0.0004),
                                            erpParcel("0002", 4.6298, 43.6766, 0.0004)}}};
        return Response{200, QByteArray::fromStdString(parcels.dump())};
      }
      // The risk services answer, with nothing to report, unless they are down; the
      // address lies on a parcel unless told otherwise.
      if (risksDown) return Response{503, "{}"};
      if (path.startsWith("/api/cadastre/proximite/"))
        return Response{200, noParcel ? QByteArray("{}") : QByteArray(R"({"code":"13004000AB0012"})")};
      // 204 has no body. This line has to stay above the general "/api/" one, which would answer
      // with an empty JSON object instead.
      if (path == "/api/v1/rga") return Response{204, {}};
      if (path.startsWith("/api/")) return Response{200, "{}"};
      if (path.startsWith("/wxs/")) return Response{200, "Search returned no results.", "text/plain"};
      // A path not foreseen above fails with 404 rather than passing for an empty answer.
      return Response{404, "{}"};
    });
    // All the services share one base URL, so the handler can tell them apart by path alone. The
    // addresses are written in the constructor, before a test creates its first screen.
    for (const char* key : {ServiceUrls::kAddressServiceKey, ServiceUrls::kRiskApiKey, ServiceUrls::kRiskPdfKey,
                            ServiceUrls::kErrialApiKey, ServiceUrls::kErrialSiteKey, ServiceUrls::kRiskMapServerKey,
                            ServiceUrls::kCadastreParcelsKey, ServiceUrls::kOsmWmsKey, ServiceUrls::kPlanTilesKey,
                            ServiceUrls::kAerialImageryKey})
      ServiceUrls::write(key, server.baseUrl());
    // The fixture keeps its own pointer to each fake: tests set the next position through one and
    // read the share requests from the other.
    location = std::make_shared<FakeLocationService>();
    Platform::setLocation(location);
    sharer = std::make_shared<FakeFileSharer>();
    Platform::setFileSharer(sharer);
  }

  // The button is found by its visible text. Null means that the alert offers no way to insist, so
  // callers check the result before clicking.
  static QPushButton* insistButton(QDialog* alert) {
    for (QPushButton* b : alert->findChildren<QPushButton*>())
      if (b->text() == "Générer quand même") return b;
    return nullptr;
  }
  // Every text of the alert, one after another.
  static QString alertText(QDialog* alert) {
    QStringList texts;
    for (QLabel* l : alert->findChildren<QLabel*>()) texts << l->text();
    return texts.join(" | ");
  }
  // Counts the address searches received since the server was created, suggestions included. Tests
  // compare the count before and after an action to learn whether the network was asked; reverse
  // searches are not counted.
  int geocodings() const {
    int n = 0;
    for (const Request& r : server.requests) n += r.url.path().startsWith("/search/");
    return n;
  }
  // Stores the property b1 and attaches it to the mission m1, with the ERP as its diagnostic. The
  // mission has to exist already, since an UPDATE on a missing row changes nothing, and this has
  // to come before the screen is opened on it.
  void setMissionAddress(const QString& numero, const QString& rue, const QString& ville) {
    const QString client = addClient("Martin", "Paul", "");
    mainDb().execute(
        "INSERT INTO biens (id, updated_at, client_id, adresse_numero, adresse_rue, ville) VALUES ('b1', ?, ?, ?, ?, ?)",
        {kStamp, client, numero, rue, ville});
    mainDb().execute(R"(UPDATE missions SET biens = '[{"bien_id":"b1","diagnostics":["ERP"]}]' WHERE id = 'm1')");
  }
  ErpScreen* open(std::optional<QString> missionId) { return show(new ErpScreen(scope, std::move(missionId))); }
  // A screen without mission gathering the address, its documents printed as the radon
  // sheet; htmls, when given, keeps the pages it prints.
  ErpScreen* openAt(const QString& address, std::shared_ptr<QStringList> htmls = nullptr) {
    ErpPdfServices pdf;
    // Stands in for the HTML conversion. It answers from a zero timer, thus from the event loop
    // and after the call has returned, so a test can look at the screen while it is generating.
    // The timer is tied to ctx and does not fire once that object is destroyed. The bytes are a
    // real PDF from the resources, whatever the HTML was.
    pdf.htmlToPdf = [htmls](const QString& html, const QString&, const QObject* ctx, PdfBytesDone done) {
      // The pages are kept in the order they are converted, which the tests rely on: 0 is the
      // cover, 1 the form, 2 the signed conclusion.
      if (htmls) *htmls << html;
      QTimer::singleShot(0, ctx, [done] {
        QFile sheet(":/assets/erp/Fiche-radon.pdf");
        sheet.open(QIODevice::ReadOnly);
        done(sheet.readAll());
      });
    };
    auto* screen = show(new ErpScreen(scope, std::nullopt, nullptr, pdf));
    screen->addressField()->setText(address);
    screen->submitAddress();
    // A timeout is recorded but the screen is still returned, so callers go on to check its data
    // themselves.
    EXPECT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
    return screen;
  }

  // The parties asked before generating: the seller named; true once the document is made.
  bool nameSellerAndGenerate(ErpScreen* screen) {
    // The dialog has to be open already, through askPartiesAndGenerate() and, when data is
    // missing, after insisting in the alert. False means either that no dialog was found or that
    // the generation was still running after 60 seconds.
    QDialog* parties = window.findChild<QDialog*>("erpPartiesDialog");
    if (!parties) return false;
    parties->findChild<QLineEdit*>("erpVendeurField")->setText("SCI Les Arènes");
    parties->accept();
    return waitFor([&] { return !screen->isGenerating(); }, 60000);
  }

  // Nine bytes of header and 20000 of filling make the 20009 bytes that the download test expects
  // to find on disk.
  Response publicPdf{200, "%PDF-1.7\n" + QByteArray(20000, 'x'), "application/pdf"};
  bool risksDown = false;
  bool addressDown = false;
  bool noParcel = false;
  // Declared after the flags and publicPdf: members are destroyed in reverse order, so the server
  // is gone before the values its handler reads.
  LocalHttpServer server;
  std::shared_ptr<FakeLocationService> location;
  std::shared_ptr<FakeFileSharer> sharer;
};

TEST_F(ErpScreenTest, ASecondOpeningOfTheMissionComesFromItsCacheUntilRefreshed) {
  // The number is a single space and not an empty text, to check that blank parts are dropped
  // after trimming and leave no leading space in the address.
  setMissionAddress(" ", "Rue de la République", "Arles");
  ErpScreen* first = open(QString("m1"));
  EXPECT_EQ(first->buildAddress(), "Rue de la République Arles") << "blank parts are left out";
  ASSERT_TRUE(waitFor([&] { return !first->isLoading(); }, 20000));
  EXPECT_FALSE(first->isFromCache());
  EXPECT_EQ(first->data()["lookup"]["label"], "1 Rue Haute Arles");
  EXPECT_TRUE(QFile::exists(dossierDir() + "/erp_cache.json"));
  // The first screen is destroyed before the second opens, so what the second shows can only come
  // from the stored file.
  delete first;
  settle();

  const int asked = geocodings();
  ErpScreen* second = open(QString("m1"));
  // No wait here: with a cache the data is there as soon as the screen is open, and the unchanged
  // count below shows that no address was searched.
  EXPECT_FALSE(second->isLoading());
  EXPECT_TRUE(second->isFromCache());
  EXPECT_TRUE(second->findChild<QWidget*>("erpCacheBanner"));
  EXPECT_EQ(second->address(), "Rue de la République Arles");
  EXPECT_EQ(geocodings(), asked);

  second->findChild<QToolButton*>("erpRefreshButton")->click();
  ASSERT_TRUE(waitFor([&] { return !second->isLoading(); }, 20000));
  settle();
  EXPECT_FALSE(second->isFromCache());
  EXPECT_FALSE(second->findChild<QWidget*>("erpCacheBanner"));
  // Exactly one more search: the refresh goes past the cache and geocodes the address once.
  EXPECT_EQ(geocodings(), asked + 1);
}

TEST_F(ErpScreenTest, FailedRiskSourcesKeepTheCacheShowDashesAndRefuseTheOfficialForm) {
  setMissionAddress("1", "Rue Haute", "Arles");
  ErpScreen* screen = open(QString("m1"));
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  ASSERT_FALSE(screen->data().contains("sourcesEnEchec")) << screen->data().dump();
  const QString cache = dossierDir() + "/erp_cache.json";
  QFile before(cache);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  // The bytes are kept to be compared after the failed refresh; an equal content shows that the
  // incomplete results did not overwrite the good ones.
  const QByteArray cached = before.readAll();
  before.close();

  // The services go down: a refresh keeps what was gathered.
  risksDown = true;
  screen->findChild<QToolButton*>("erpRefreshButton")->click();
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  settle();
  // The screen falls back on the stored results, which is why it counts as fed from the cache and
  // its data lists no failed source, although the refresh itself failed.
  EXPECT_TRUE(screen->isFromCache());
  EXPECT_FALSE(screen->data().contains("sourcesEnEchec"));
  EXPECT_TRUE(SnackBar::current(screen)->message().startsWith("Actualisation incomplète (")) 
      << SnackBar::current(screen)->message().toStdString();
  QFile after(cache);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), cached);

  // Without earlier data the tiles of the failed sources say nothing, and no form is drawn.
  ASSERT_TRUE(QFile::remove(cache));
  // The screen still holds the earlier results in memory, but the fallback relies on the file.
  // With the file removed, this second refresh has to show the incomplete data.
  screen->findChild<QToolButton*>("erpRefreshButton")->click();
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  settle();
  const Json data = screen->data();
  ASSERT_TRUE(data.contains("sourcesEnEchec")) << data.dump();
  // Incomplete results are not stored; otherwise the next opening would show them as a finished
  // gathering.
  EXPECT_FALSE(QFile::exists(cache));
  for (const Json& t : data["synth"]) {
    if (t["status"] == "concerned") continue;
    EXPECT_EQ(t["value"], "—") << t.dump();
  }
  // The seller is passed in, so no parties dialog comes up. The generation must not start before
  // the user has answered the alert, hence isGenerating() is false straight after the call.
  screen->generateOfficial(QString("SCI"), std::nullopt);
  EXPECT_FALSE(screen->isGenerating());
  QDialog* alert = window.findChild<QDialog*>("erpIncompleteDialog");
  ASSERT_NE(alert, nullptr);
  const QString texts = alertText(alert);
  EXPECT_TRUE(texts.contains("le rapport de risques Géorisques")) << texts.toStdString();
  EXPECT_TRUE(texts.contains("« Information indisponible », jamais « non »"));
  alert->reject();
  settle();
  EXPECT_FALSE(screen->isGenerating());
  // A folder that does not exist also lists as empty, so the check holds whether or not rapports/
  // was created.
  EXPECT_TRUE(QDir(dossierDir() + "/rapports").entryList(QDir::Files).isEmpty());
}

// Insisting draws the form all the same: every answer of a failed source prints
// "Information indisponible", none "non".
TEST_F(ErpScreenTest, InsistingPrintsUnavailableForWhatCouldNotBeFetched) {
  // Set before the screen gathers its data, as the failed sources are recorded during the
  // gathering and not when the form is drawn.
  risksDown = true;
  auto htmls = std::make_shared<QStringList>();
  ErpScreen* screen = openAt("1 Rue Haute Arles", htmls);
  ASSERT_TRUE(screen->data().contains("sourcesEnEchec")) << screen->data().dump();

  // Two dialogs follow each other: first the alert about the missing data, then, once the user
  // insists, the one asking for the parties.
  screen->askPartiesAndGenerate();
  QDialog* alert = window.findChild<QDialog*>("erpIncompleteDialog");
  ASSERT_NE(alert, nullptr);
  QPushButton* insist = insistButton(alert);
  ASSERT_NE(insist, nullptr);
  insist->click();
  settle();
  ASSERT_TRUE(nameSellerAndGenerate(screen));
  ASSERT_EQ(htmls->size(), 3) << "the cover, the form and the signed conclusion";
  const QString form = htmls->at(1);
  EXPECT_TRUE(htmls->at(2).contains("Signature de l'opérateur"));
  EXPECT_TRUE(form.contains("Information indisponible"));
  // The searched text is a "non" box with its tick. None may be ticked, since a source that did
  // not answer proves no absence of risk.
  EXPECT_EQ(form.count(R"(data-v="non">✓)"), 0);
  // Three pages are converted but a single document ends up in the history.
  EXPECT_EQ(ErpHistorySheet::pdfFiles(ErpScreen::erpHistoryDir()).size(), 1);
}

// An address on no cadastral parcel: nothing failed, but the property could not be placed
// against the parcel's plans; generating says so first, and insisting prints those
// answers "Information indisponible", never "non".
TEST_F(ErpScreenTest, WithoutAParcelTheOfficialFormWarnsAndNeverSaysNo) {
  noParcel = true;
  auto htmls = std::make_shared<QStringList>();
  ErpScreen* screen = openAt("1 Rue Haute Arles", htmls);
  // A missing parcel is an empty answer with status 200, so no source counts as failed. The alert
  // must therefore come from the missing parcel itself and not from the list of failures.
  ASSERT_FALSE(screen->data().contains("sourcesEnEchec")) << screen->data().dump();
  screen->generateOfficial(QString("SCI"), std::nullopt);
  EXPECT_FALSE(screen->isGenerating());
  QDialog* alert = window.findChild<QDialog*>("erpIncompleteDialog");
  ASSERT_NE(alert, nullptr);
  const QString texts = alertText(alert);
  EXPECT_TRUE(texts.contains("Aucune parcelle cadastrale n'est connue pour cette adresse")) << texts.toStdString();
  QPushButton* insist = insistButton(alert);
  ASSERT_NE(insist, nullptr);
  insist->click();
  // With the seller already given, insisting starts the generation directly and no parties dialog
  // has to be filled in.
  ASSERT_TRUE(waitFor([&] { return !screen->isGenerating(); }, 60000));
  ASSERT_EQ(htmls->size(), 3) << "the cover, the form and the signed conclusion";
  EXPECT_TRUE(htmls->at(1).contains("Information indisponible"));
  EXPECT_TRUE(htmls->at(2).contains("Information indisponible</strong> pour : ")) << "the conclusion says so too";
}

TEST_F(ErpScreenTest, AnUnreachableAddressServiceIsNotAnUnknownAddress) {
  ErpScreen* screen = open(std::nullopt);
  // The search now answers 503. The message has to blame the connection: told that the address is
  // unknown, the user would start correcting a right one.
  addressDown = true;
  screen->addressField()->setText("1 Rue Haute Arles");
  screen->submitAddress();
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  ASSERT_TRUE(screen->error().has_value());
  EXPECT_EQ(*screen->error(), "Service d'adresses injoignable : vérifiez la connexion internet puis réessayez.");
}

TEST_F(ErpScreenTest, AMissionWithoutPropertyAsksForItsAddress) {
  // setMissionAddress() was not called, so the mission has no property to read. The error is there
  // at once, without waiting for the network.
  ErpScreen* screen = open(QString("m1"));
  ASSERT_TRUE(screen->error());
  EXPECT_EQ(*screen->error(), "Adresse manquante — renseignez l'adresse du bien d'abord.");
  EXPECT_TRUE(screen->findChild<QPushButton*>("erpRetry"));

  // Opened without a mission, an empty address is the normal start and no error. It becomes one
  // when the user submits it.
  ErpScreen* standalone = open(std::nullopt);
  EXPECT_FALSE(standalone->isLoading());
  EXPECT_FALSE(standalone->error());
  standalone->submitAddress();
  EXPECT_EQ(standalone->error().value_or(""), "Saisissez une adresse.");
}

TEST_F(ErpScreenTest, OnlyTheLatestGatheringSetsTheData) {
  ErpScreen* screen = open(std::nullopt);
  screen->addressField()->setText("3 place Bellecour Lyon");
  screen->submitAddress();  // held by the geocoder
  // The first request has to be held by the server before the second is sent; otherwise it might
  // not have left yet and the test would show nothing about late answers.
  ASSERT_TRUE(waitFor([&] { return server.heldCount() == 1; }, 10000));
  screen->addressField()->setText("2 rue Caumartin Paris");
  screen->submitAddress();
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  EXPECT_EQ(screen->data()["lookup"]["label"], "1 Rue Haute Paris");

  server.releaseHeld();
  // The condition is never true: this is a plain pause of 300 ms during which the released answer
  // can arrive. Its result is of no interest.
  waitFor([] { return false; }, 300);
  EXPECT_EQ(screen->data()["lookup"]["label"], "1 Rue Haute Paris") << "the earlier answer came late and is dropped";
  EXPECT_EQ(screen->address(), "2 rue Caumartin Paris");
}

TEST_F(ErpScreenTest, SuggestionsNeedThreeCharactersAndNotTheAddressJustPicked) {
  ErpScreen* screen = open(std::nullopt);
  // Two characters are below the minimum of three, so the address service must not be asked.
  screen->suggest("Ar");
  EXPECT_EQ(geocodings(), 0);
  screen->suggest("Place Arles");
  ASSERT_TRUE(waitFor([&] { return !screen->suggestions().isEmpty(); }, 10000));
  EXPECT_EQ(screen->suggestions(), QStringList{"1 Rue Haute Arles"});

  screen->chooseSuggestion("1 Rue Haute Arles");
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  const int asked = geocodings();
  // The trailing space checks that the text is compared with the picked address once trimmed.
  // Without that, picking a suggestion would open the list again and cost a further search.
  screen->suggest("1 Rue Haute Arles ");
  EXPECT_TRUE(screen->suggestions().isEmpty());
  EXPECT_EQ(geocodings(), asked);
}

TEST_F(ErpScreenTest, LocaliserSaysWhyItCannotAndFillsTheAddressWhenItCan) {
  ErpScreen* screen = open(std::nullopt);
  // The fake returns whatever is in next. Both failures are checked right after the call, and the
  // second carries the reason of the reading into the message.
  location->next = PositionReading::denied();
  screen->localiser();
  EXPECT_EQ(SnackBar::current(screen)->message(), "Autorisez la localisation pour utiliser « Localiser ».");
  EXPECT_FALSE(screen->isLocating());
  location->next = PositionReading::unavailable("aucune source de position");
  screen->localiser();
  EXPECT_EQ(SnackBar::current(screen)->message(), "Localisation impossible : aucune source de position");

  location->next = PositionReading::at({43.8367, 4.3601});
  screen->localiser();
  // The data is tested along with isLoading(), which is also false before the gathering has begun:
  // on its own it could end the wait too early.
  ASSERT_TRUE(waitFor([&] { return !screen->data().is_null() && !screen->isLoading(); }, 20000));
  EXPECT_EQ(screen->address(), "1 Rue Haute Nîmes");
  EXPECT_EQ(screen->addressField()->text(), "1 Rue Haute Nîmes");
  EXPECT_FALSE(screen->isLocating());
}

TEST_F(ErpScreenTest, GeneratedDocumentGoesToTheHistoryWithTheOverlayMeanwhile) {
  ErpPdfServices pdf;
  // This converter answers nothing, and does so inside the call itself, so the screen also has to
  // cope with a callback that runs before htmlToPdf returns.
  pdf.htmlToPdf = [](const QString&, const QString&, const QObject*, PdfBytesDone done) { done(std::nullopt); };
  auto* screen = show(new ErpScreen(scope, std::nullopt, nullptr, pdf));
  screen->addressField()->setText("1 Rue Haute Arles");
  screen->submitAddress();
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  screen->generateOfficial(QString("SCI"), std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !screen->isGenerating(); }, 20000));
  EXPECT_EQ(SnackBar::current(screen)->message(),
            "Échec de la génération : Conversion HTML→PDF indisponible sur cette plateforme.");

  // The converter of this screen answers later, from the event loop, so the overlay, the first
  // step and its 10 % can be read right after the call, before anything else has run.
  ErpScreen* second = openAt("1 Rue Haute Arles");
  second->generateOfficial(QString("SCI"), std::nullopt);
  EXPECT_TRUE(second->isGenerating());
  EXPECT_TRUE(second->progressOverlay()->isVisible());
  EXPECT_EQ(second->generationStep(), "Téléchargement de la vue satellite");
  EXPECT_EQ(second->progressBar()->value(), 10);
  // The screen must carry no style sheet of its own, so that its look comes from the application's
  // sheet and follows the theme.
  EXPECT_EQ(ownStyleSheets(second).join('\n').toStdString(), "");
  ASSERT_TRUE(waitFor([&] { return !second->isGenerating(); }, 60000));
  EXPECT_FALSE(second->progressOverlay()->isVisible());
  const QFileInfoList files = ErpHistorySheet::pdfFiles(ErpScreen::erpHistoryDir());
  // One file for two generations: the failed one left nothing in the history. The single share
  // request below shows the same for the sharer.
  ASSERT_EQ(files.size(), 1);
  // The name in the history has more after the address, so only its start is checked; the shared
  // copy has a fixed name without that ending.
  EXPECT_TRUE(files[0].fileName().startsWith("ERP_1_rue_haute_arles_"));
  EXPECT_TRUE(SnackBar::current(second)->message().startsWith("ERP enregistré dans l'historique ("));
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_TRUE(sharer->requests[0].path.endsWith("/ERP_officiel_1_rue_haute_arles.pdf"));
}

TEST_F(ErpScreenTest, ThePublicPdfOfAMissionGoesToItsReports) {
  setMissionAddress("1", "Rue Haute", "Arles");
  ErpScreen* screen = open(QString("m1"));
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  screen->downloadPdf();
  EXPECT_TRUE(screen->isDownloading());
  // The button is off for as long as the download runs, so a second one cannot be started over it;
  // it has to come back after a failure too, as checked at the end.
  EXPECT_FALSE(screen->results()->downloadButton()->isEnabled());
  ASSERT_TRUE(waitFor([&] { return !screen->isDownloading(); }, 20000));
  const QString file = dossierDir() + "/rapports/RapportRisques_1_rue_haute_arles.pdf";
  EXPECT_EQ(QFileInfo(file).size(), 20009);
  // The size is cut down to whole units: 20009 / 1024 = 19.54 gives 19 Ko.
  EXPECT_EQ(SnackBar::current(screen)->message(), "PDF enregistré dans rapports/ (19 Ko)");
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(sharer->requests[0].path, file);

  // These 14 bytes begin like a real PDF, so it is the size and not the header that gets them
  // refused.
  publicPdf = Response{200, "%PDF-1.7 court", "application/pdf"};
  screen->downloadPdf();
  ASSERT_TRUE(waitFor([&] { return !screen->isDownloading(); }, 20000));
  EXPECT_EQ(SnackBar::current(screen)->message(),
            "Échec du téléchargement : Le PDF téléchargé semble invalide (trop petit).");
  EXPECT_TRUE(screen->results()->downloadButton()->isEnabled());
}

TEST_F(ErpScreenTest, SectionsShowTenSitesAndCountThemAll) {
  Json data = Json::parse(R"({"lookup":{"label":"1 Rue Haute Arles","lat":43.6766,"lon":4.6278,"citycode":"13004"},
    "cadastre":{"section":"AB","numero":"0012","codeFull":"13004000AB0012"},
    "pprsWms":[{"libelle":"PPR inondation","libRisque":"Inondation","etat":"prescrit","datePrescription":"2019-07-03"}],
    "avis":{}, "synth":[{"key":"radon","title":"Radon","status":"concerned","value":"3/3","detail":"Significatif"}],
    "fetchedAt":"2026-03-05T09:15:30.123456"})");
  // Twelve sites against a limit of ten: ten cards, a line for the 2 others, and a badge that
  // still shows the full 12.
  for (int i = 0; i < 12; ++i) data["avis"]["siteIndustrielBasiasRayonParcelleDTOs"].push_back({{"raisonSociale", "Garage"}});
  ErpResultsView view(data, false);
  QWidget* basias = nullptr;
  QWidget* ppr = nullptr;
  // All sections share one object name, so the two of interest are recognised by their accessible
  // name, which is their title.
  for (QWidget* section : view.findChildren<QWidget*>("erpSection")) {
    if (section->accessibleName() == "Anciens sites industriels (BASIAS / CASIAS)") basias = section;
    if (section->accessibleName() == "Plans de Prévention des Risques (PPR)") ppr = section;
  }
  ASSERT_TRUE(basias && ppr);
  EXPECT_EQ(basias->findChildren<QWidget*>("erpItemCard").size(), 10);
  EXPECT_EQ(basias->findChild<QLabel*>("erpMoreSites")->text(), "… et 2 autres");
  EXPECT_EQ(basias->findChild<StatusBadge*>("erpSectionBadge")->label(), "12");
  QStringList pprTexts;
  for (QLabel* label : ppr->findChildren<QLabel*>()) pprTexts << label->text();
  EXPECT_TRUE(pprTexts.contains("Prescrit"));
  EXPECT_FALSE(pprTexts.contains("Aléa")) << "no hazard, no row";
  // The coordinates are written with five decimals, so 43.6766 reads 43.67660, and the parcel
  // number keeps its leading zeros.
  EXPECT_EQ(view.findChild<QLabel*>("erpAddressSubtitle")->text(),
            "INSEE 13004 · 43.67660, 4.62780\nCadastre : AB 0012 (13004000AB0012)");
  // The stored time goes down to the microsecond; the note shows the day and the minute, so
  // 09:15:30.123456 becomes 09:15.
  EXPECT_TRUE(view.findChild<QLabel*>("erpSourceNote")->text().endsWith("récupérées le 05/03/2026 à 09:15."));
  EXPECT_EQ(view.findChildren<ErpRiskMapView*>().size(), 11);
  EXPECT_FALSE(view.findChild<QPushButton*>("erpAvisOnline"));
  EXPECT_EQ(ownStyleSheets(&view).join('\n').toStdString(), "");
}

// Every section and map card of the results shows a 4 px bar of its colour down the
// left of its header, in both themes, and nothing of that colour beside it.
TEST_F(ErpScreenTest, SectionAndMapHeadersCarryTheirColouredBar) {
  Json data = Json::parse(R"({"lookup":{"label":"1 Rue Haute Arles","lat":43.6766,"lon":4.6278,"citycode":"13004"},
    "pprsWms":[], "avis":{"installationNucleaireDTOS":[{"nom_installation":"Centrale"}]}, "synth":[]})");
  ErpResultsView view(data, false);
  // The view gets a size and is shown so that the layout places the headers: their geometry is
  // used below to find the pixels to read.
  view.resize(1000, 4000);
  view.show();
  QList<QFrame*> headers = view.findChildren<QFrame*>("erpSectionHeader");
  ASSERT_EQ(headers.size(), 6);
  headers += view.findChildren<QFrame*>("erpMapHeader");
  // Six section headers and eleven map headers. The exact count keeps the loop below from passing
  // over a header that was not found.
  ASSERT_EQ(headers.size(), 17);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(brightness);
    // Lets the restyling that follows the change of theme take place before the cards are drawn
    // into images.
    QCoreApplication::processEvents();
    for (QFrame* header : headers) {
      QWidget* card = header->parentWidget();
      // The expected colour is read from the header's own property, so the test checks that the
      // bar is painted in the colour the header announces, whichever it is.
      const QColor accent(header->property("accent").toString());
      SCOPED_TRACE(card->accessibleName().toStdString() + " " + accent.name().toStdString() +
                   (brightness == Brightness::Dark ? " dark" : " light"));
      // The card is drawn and not the header alone, because header->geometry() is given in the
      // card's coordinates and the pixels around the header are needed too.
      const QImage look = card->grab().toImage();
      const QRect edge = header->geometry();
      // Below the card's rounded corner: the header's rows from its 8th down.
      const QRect bar(edge.left(), edge.top() + 8, 4, edge.height() - 8);
      // All the pixels of the 4 px bar must be near the accent, within a tolerance of 12. The next
      // line looks at the 4 px to its right and wants none, which fixes the width of the bar at 4.
      EXPECT_EQ(pixelsNear(look, bar, accent, 12), bar.width() * bar.height());
      EXPECT_EQ(pixelsNear(look, bar.translated(4, 0), accent, 12), 0);
      // One row of pixels just under the header, from the card's left edge to the end of the bar's
      // width.
      EXPECT_EQ(pixelsNear(look, QRect(0, edge.bottom() + 1, edge.left() + 4, 1), accent, 12), 0)
          << "the bar stays in the header";
    }
  }
}

// Each synthesis tile's texts take its status colour from the application's sheet.
TEST_F(ErpScreenTest, SynthesisTilesShowTheirStatusColours) {
  LightThemeScope light;
  const Json data = Json::parse(R"({"lookup":{"label":"1 Rue Haute Arles","lat":43.6766,"lon":4.6278,"citycode":"13004"},
    "avis":{}, "synth":[{"key":"radon","title":"Radon","status":"concerned","value":"3/3","detail":"Significatif"},
      {"key":"seisme","title":"Séisme","status":"moderate","value":"2/5","detail":"Modéré"},
      {"key":"argiles","title":"Argiles","status":"ok","value":"0","detail":"Faible"},
      {"key":"autre","title":"Autre","status":"","value":"?"}]})");
  // The same four colours are expected in the light and the dark theme; the empty status has its
  // own grey.
  const QHash<QString, QColor> expected{
      {"concerned", QColor("#991B1B")}, {"moderate", QColor("#92400E")}, {"ok", QColor("#065F46")}, {"", QColor("#6B7280")}};
  for (Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(brightness);
    ErpResultsView view(data, false);
    // A style sheet reaches a widget's palette when the widget is polished, which showing it
    // brings about; the label colours are read after that.
    view.show();
    const QList<QWidget*> tiles = view.findChildren<QWidget*>("erpSynthTile");
    ASSERT_EQ(tiles.size(), 4);
    int texts = 0;
    for (QWidget* tile : tiles)
      for (QLabel* label : tile->findChildren<QLabel*>()) {
        SCOPED_TRACE((tile->property("statut").toString() + ' ' + label->text()).toStdString());
        EXPECT_EQ(label->palette().color(label->foregroundRole()), expected.value(tile->property("statut").toString()));
        ++texts;
      }
    // Three tiles have a title, a value and a detail, the fourth has no detail: 3 x 3 + 2 = 11.
    // Without this count, tiles with no label at all would pass.
    EXPECT_EQ(texts, 11);
  }
}

TEST(ErpScreenNamesTest, SlugsAndHistoryLabels) {
  // Letters lose their accents and capitals, and each run of spaces or punctuation becomes one
  // underscore: ", " between Église and 75001 gives a single one. None is left at the ends, as the
  // next case shows with its leading spaces.
  EXPECT_EQ(erp::erpSlug("Rue de l'Église, 75001 Paris"), "rue_de_l_eglise_75001_paris");
  EXPECT_EQ(erp::erpSlug("  12 Bd  Gambetta 30000 Nîmes"), "12_bd_gambetta_30000_nimes");
  // The 13-digit ending is dropped as a time stamp while the 9 digits of the third name are kept
  // as part of the address. ERP_ is removed even in the middle of a name, and the extension in
  // either case.
  const std::pair<const char*, const char*> labels[] = {
      {"ERP_rue_de_la_paix_1718000000000.pdf", "rue de la paix"},
      {"ERP_officiel_rue_haute.pdf", "officiel rue haute"},
      {"ERP_place_du_8_mai_123456789.pdf", "place du 8 mai 123456789"},
      {"mon_ERP_2024.PDF", "mon 2024"},
  };
  for (const auto& [file, label] : labels) EXPECT_EQ(ErpHistorySheet::label(file), label) << file;
}

TEST(ErpParcelleTest, PointInRingCountsEachRingAndTheFirstParcelWins) {
  // Unlike the rings sent by the server, these do not repeat their first corner, so pointInRing
  // has to join the last corner to the first by itself.
  const QList<QPointF> outer{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const QList<QPointF> hole{{4, 4}, {6, 4}, {6, 6}, {4, 6}};
  EXPECT_TRUE(erp::pointInRing(outer, 5, 5));
  EXPECT_FALSE(erp::pointInRing(outer, 11, 5));
  // A ring is tested on its own: the function does not know that this one is a hole, so a point
  // inside it counts as inside.
  EXPECT_TRUE(erp::pointInRing(hole, 5, 5));
  EXPECT_FALSE(erp::pointInRing({{0, 0}, {10, 0}}, 5, 0)) << "a flat ring holds nothing";

  ParcelleFeature withHole{"AB", "1", "13004", {outer, hole}, 5, 5};
  // Both parcels cover the point (5, 5), so the order of the list alone decides which one is
  // found; the two checks below swap it.
  ParcelleFeature overlapping{"AB", "2", "13004", {outer}, 5, 5};
  EXPECT_EQ(erp::parcelleAt({withHole, overlapping}, 5, 5)->numero, "1") << "inside the hole, still the parcel";
  EXPECT_EQ(erp::parcelleAt({overlapping, withHole}, 5, 5)->numero, "2");
  EXPECT_FALSE(erp::parcelleAt({withHole}, 20, 20));
}

TEST_F(ErpScreenTest, HistoryListsPdfsNewestFirstAndDeletesAfterConfirmation) {
  const QString dir = ErpScreen::erpHistoryDir();
  // The files are created straight in this folder without making it first, so it has to exist once
  // erpHistoryDir() has returned.
  EXPECT_EQ(dir, DocumentsPaths::root() + "/ERP");
  const auto make = [&](const QString& name, int minutesAgo) {
    QFile file(dir + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(3000, 'x'));
    // The bytes are written out before the time is set; left in the buffer, they would be written
    // on closing and move the modification time back to now.
    file.flush();
    // Explicit times are needed because files made one right after the other could carry the same
    // one and have no sure order.
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime);
  };
  make("ERP_ancien_1700000000000.pdf", 60);
  make("ERP_recent_1718000000000.PDF", 1);
  // The newest entry of all, yet left out because of its extension. The folder made next ends in
  // .pdf and is left out because it is no file, so two entries remain out of four.
  make("notes.txt", 0);
  QDir(dir).mkdir("sous.pdf");
  auto* sheet = show(new ErpHistorySheet(dir));
  ASSERT_EQ(sheet->files().size(), 2);
  EXPECT_EQ(sheet->files()[0].fileName(), "ERP_recent_1718000000000.PDF");
  // 3000 bytes / 1024 = 2.93, cut down to 2 Ko.
  EXPECT_TRUE(ErpHistorySheet::meta(sheet->files()[0]).endsWith(" · 2 Ko"));

  sheet->askDelete(sheet->files()[0]);
  ASSERT_TRUE(answer("Supprimer"));
  EXPECT_FALSE(QFile::exists(dir + "/ERP_recent_1718000000000.PDF"));
  ASSERT_EQ(sheet->files().size(), 1);
  EXPECT_EQ(sheet->files()[0].fileName(), "ERP_ancien_1700000000000.pdf");
}

TEST_F(ErpScreenTest, HistorySheetShowsItsListWithAFewOrManyDocuments) {
  const QString dir = ErpScreen::erpHistoryDir();
  window.show();
  // Two documents leave room in the sheet, thirty need scrolling; the rows have to stay inside the
  // panel in both cases.
  for (int count : {2, 30}) {
    SCOPED_TRACE(count);
    for (int i = 0; i < count; ++i) {
      // The second round writes the first two names again, so the folder ends with 30 files and
      // not 32. The index is padded to five digits to complete a 13-digit ending: 7 gives
      // 1700000000007.
      QFile file(dir + QString("/ERP_%1_rue_des_Lilas_17000000%2.pdf").arg(i).arg(i, 5, 10, QChar('0')));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("%PDF-1.4\n");
    }
    BottomSheet* sheet = ErpHistorySheet::open(&window, dir);
    settle();
    EXPECT_EQ(window.findChild<ErpHistorySheet*>()->files().size(), count);
    EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
    // The sheet is closed and the events are handled before the next round, where findChild()
    // could otherwise return the old sheet with its two files.
    sheet->done(BottomSheet::kDismissed);
    settle();
  }
}

TEST_F(ErpScreenTest, ParcelPickerSelectsTheParcelUnderThePointAndUnderATap) {
  auto* picker = show(new ErpParcelleMapScreen(43.6766, 4.6278));
  EXPECT_EQ(picker->selectionText(), "Aucune parcelle sélectionnée");
  EXPECT_FALSE(picker->useButton()->isEnabled());
  EXPECT_EQ(ownStyleSheets(picker).join('\n').toStdString(), "");
  ASSERT_TRUE(waitFor([&] { return !picker->isLoading(); }, 10000));
  // The parcel around the starting point is selected as soon as the parcels arrive, without a tap,
  // even though that point lies in the middle of its hole.
  EXPECT_EQ(picker->selectionText(), "Parcelle AB 0001 · 13004");
  // Two parcels with an outer ring and a hole each: 2 x 2 = 4.
  EXPECT_EQ(picker->map()->polygons().size(), 4) << "one polygon per ring";
  EXPECT_EQ(picker->map()->polygons()[0].borderWidth, 3);
  EXPECT_EQ(picker->map()->zoom(), 18);
  // The zoom asked for is beyond the limit, and the map stops at 20.
  picker->map()->moveTo(picker->map()->center(), 25);
  EXPECT_EQ(picker->map()->zoom(), 20);

  // A tap on the second parcel, then one outside both.
  settle();
  // The place on screen is worked out after the zoom has changed and the layout has settled, since
  // both move it. The longitude 4.6299 is within the second parcel, which runs from 4.6294 to
  // 4.6302.
  const QPoint onSecond = picker->map()->positionOf({43.6766, 4.6299}).toPoint();
  QTest::mouseClick(picker->map(), Qt::LeftButton, {}, onSecond);
  EXPECT_EQ(picker->selectionText(), "Parcelle AB 0002 · 13004");
  // This latitude is 0.002 degree north of the centres while the parcels reach only 0.0004: the
  // tap hits nothing and must leave the selection as it was.
  QTest::mouseClick(picker->map(), Qt::LeftButton, {}, picker->map()->positionOf({43.6786, 4.6299}).toPoint());
  EXPECT_EQ(picker->selectionText(), "Parcelle AB 0002 · 13004");

  std::optional<ParcelleFeature> chosen;
  QObject::connect(picker, &ErpParcelleMapScreen::chosen, [&](const ParcelleFeature& p) { chosen = p; });
  picker->useButton()->click();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->numero, "0002");
}

TEST_F(ErpScreenTest, AChosenParcelIsGatheredAtItsCentre) {
  setMissionAddress("1", "Rue Haute", "Arles");
  ErpScreen* screen = open(QString("m1"));
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  // The parcel has no ring, only its centre: applying it needs nothing else. That centre differs
  // from the geocoder's 43.6766, so the source of the latitude found later is certain.
  ParcelleFeature parcelle{"AB", "0002", "13004", {}, 43.68, 4.63};
  screen->applyParcelle(parcelle);
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }, 20000));
  EXPECT_EQ(screen->address(), "1 Rue Haute Nîmes") << "the label found at the parcel's centre";
  // The latitude stays that of the parcel's centre and is not replaced by the 43.6766 that comes
  // with the label of the reverse search.
  EXPECT_DOUBLE_EQ(screen->data()["lookup"]["lat"].get<double>(), 43.68);
  QFile cache(dossierDir() + "/erp_cache.json");
  ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
  // The stored results are replaced too, so the next opening of the mission starts from the chosen
  // parcel and not from the address first gathered.
  EXPECT_DOUBLE_EQ(Json::parse(cache.readAll().toStdString())["lookup"]["lat"].get<double>(), 43.68);
}

// The signed conclusion carries the profile's stamp and signature as every report does:
// pictures inside Documents, read there; one outside Documents is left out. Printed for
// real, the page holds the pictures.
TEST_F(ErpScreenTest, TheConclusionCarriesTheStampAndSignatureOfTheProfile) {
  const auto picture = [](const QString& relative, const QColor& color) {
    const QString path = DocumentsPaths::root() + "/" + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  };
  picture("profil/logo.png", Qt::darkBlue);
  picture("profil/signature.png", Qt::darkRed);
  QTemporaryDir outside;
  const QString elsewhere = outside.filePath("signature.png");
  // A real, readable picture, so that only its place outside Documents can explain why it is left
  // out of the conclusion.
  QImage(60, 30, QImage::Format_RGB32).save(elsewhere, "PNG");
  mainDb().execute("INSERT INTO diagnostiqueur (id, updated_at, prenom, nom, ville, logo_uri, signature_uri) "
                   "VALUES ('d1', 'x', 'Marie', 'Durand', 'Arles', 'profil/logo.png', 'profil/signature.png')");
  struct Case {
    const char* signature;
    int pictures;
  };
  // The null signature stands for the picture outside Documents: only the stamp is then left to
  // print, hence one picture instead of two.
  for (const Case& c : {Case{"profil/signature.png", 2}, Case{nullptr, 1}}) {
    SCOPED_TRACE(c.pictures);
    // The profile is changed before the screen of this round is created, so the screen cannot have
    // read the earlier signature.
    mainDb().execute("UPDATE diagnostiqueur SET signature_uri = ?", {c.signature ? QString(c.signature) : elsewhere});
    settle();
    auto htmls = std::make_shared<QStringList>();
    ErpScreen* screen = openAt("1 Rue Haute Arles", htmls);
    screen->askPartiesAndGenerate();
    settle();
    // A signature that cannot be printed is said before the document is made.
    QLabel* unsigned_ = nullptr;
    for (QDialog* d : window.findChildren<QDialog*>("erpPartiesDialog"))
      if (d->isVisible()) unsigned_ = d->findChild<QLabel*>("erpSansSignature");
    EXPECT_EQ(unsigned_ != nullptr, c.pictures == 1);
    if (unsigned_) EXPECT_EQ(unsigned_->text(), QString::fromUtf8(kMissingSignature));
    ASSERT_TRUE(nameSellerAndGenerate(screen));
    ASSERT_EQ(htmls->size(), 3);
    const QString conclusion = htmls->at(2);
    // The pictures are embedded in the page as base64 data, so counting these tags counts the
    // pictures, and the page needs no file beside it.
    EXPECT_EQ(conclusion.count("<img src=\"data:image/png;base64,"), c.pictures);
    EXPECT_TRUE(conclusion.contains("Marie Durand"));
    // The real conversion takes seconds, so it is done only for the round that has both pictures.
    if (c.pictures == 2) {
      ConversionSetupScope installed{realConvertersSetup()};
      ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
      std::optional<QByteArray> pdf;
      bool done = false;
      QObject context;
      htmlToPdf(conclusion, &context, [&](std::optional<QByteArray> bytes) {
        pdf = std::move(bytes);
        done = true;
      });
      ASSERT_TRUE(waitFor([&] { return done; }, kRealConversionWaitMs));
      ASSERT_TRUE(pdf);
      QTemporaryDir work;
      QFile file(work.filePath("conclusion.pdf"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(*pdf);
      // Closed before pdfimages runs: another process reads the file, and bytes still in the
      // buffer would be missing for it.
      file.close();
      const QStringList lines = programOutput("pdfimages", {"-list", file.fileName()}).split('\n', Qt::SkipEmptyParts);
      // A heading of two lines, then one line per picture.
      EXPECT_EQ(lines.size() - 2, 2) << lines.join('\n').toStdString();
      EXPECT_TRUE(programOutput("pdftotext", {file.fileName(), "-"}).contains("Signature de l'opérateur"));
    }
    // Each round opens its own screen, so this one is destroyed before the profile changes again.
    delete screen;
    settle();
  }
}

}  // namespace
