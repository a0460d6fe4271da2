/*
 * Exercises the data behind the ERP cover page, from picture downloads to the finished HTML. Two
 * tests run fetchCoverPictures against local HTTP servers whose addresses are written into the
 * service settings, then wait for its callback. The others feed fixed inputs to plain functions,
 * ending with a gathered report that buildErpCoverData turns into one Json map for
 * renderErpCoverHtml. The settings are shared state, so a scope has to be in place before the
 * fetch starts, and the local that the callback fills may be read only once the wait has
 * succeeded.
 */
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/erp/erp_cover.h"
#include "features/erp/erp_cover_data.h"
#include "services/service_urls.h"
#include "support/local_http_server.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// Points one service setting elsewhere for one test.
struct ServiceUrlScope {
  // Only the pointer is kept, so the key's text must outlive the scope.
  const char* key;
  ServiceUrlScope(const char* k, const QString& url) : key(k) { ServiceUrls::write(key, url); }
  // Writes an empty value and not the earlier one, so nested scopes on the same key would not
  // bring the outer address back.
  ~ServiceUrlScope() { ServiceUrls::write(key, {}); }
};

TEST(ErpCoverDataTest, AerialViewAndOverlayAreAskedTogetherAndTheLogoReadFromItsFile) {
  LocalHttpServer imagery([](const Request&) { return Response{200, "JPEGDATA", "image/jpeg", {}, false, -1, false, true}; });
  LocalHttpServer brgm([](const Request&) { return Response{500, "down", "text/plain", {}, false, -1, false, true}; });
  // Declared after the servers, so the scopes are destroyed first and the settings stop naming a
  // server before it goes away.
  ServiceUrlScope a(ServiceUrls::kAerialImageryKey, imagery.baseUrl());
  // The added slash checks the joining of base and path: the target expected below still starts
  // with a single slash.
  ServiceUrlScope b(ServiceUrls::kRiskMapServerKey, brgm.baseUrl() + "/");
  QTemporaryDir dir;
  QFile logo(dir.filePath("logo.png"));
  ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
  logo.write("PNG!");
  // Closing flushes the four buffered bytes, so the fetch finds the whole file on disk.
  logo.close();

  QObject context;
  std::optional<ErpCoverPictures> pictures;
  ErpDiagProfile profile;
  profile.logoPath = "file://" + logo.fileName();
  erp::fetchCoverPictures(48.5, 2.25, profile, &context, [&](ErpCoverPictures p) { pictures = p; });
  // If the second download waited for the first answer, both counts could never be 1 together and
  // this wait would run out.
  ASSERT_TRUE(waitFor([&] { return imagery.heldCount() == 1 && brgm.heldCount() == 1; }, 10000))
      << "both downloads in flight before either is answered";
  imagery.releaseHeld();
  brgm.releaseHeld();
  ASSERT_TRUE(waitFor([&] { return pictures.has_value(); }, 10000));
  EXPECT_EQ(pictures->satellite, "data:image/jpeg;base64,SlBFR0RBVEE=");
  EXPECT_TRUE(pictures->zonage.is_null()) << "an answer other than 200 gives no overlay";
  EXPECT_EQ(pictures->logo, "data:image/png;base64,UE5HIQ==");
  // The box is centred on the point, latitude first: 48.5 ± 0.002125 and 2.25 ± 0.0025. Both
  // requests must share box and size so that the overlay lies exactly on the aerial view.
  EXPECT_EQ(imagery.requests[0].target,
            "/wms-r/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=ORTHOIMAGERY.ORTHOPHOTOS&STYLES=&CRS=EPSG:4326"
            "&BBOX=48.497875,2.2475,48.502125,2.2525&WIDTH=700&HEIGHT=600&FORMAT=image/jpeg");
  EXPECT_EQ(brgm.requests[0].target,
            "/wxs/georisques/risques?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=ALEARG&STYLES=&CRS=EPSG:4326"
            "&BBOX=48.497875,2.2475,48.502125,2.2525&WIDTH=700&HEIGHT=600&FORMAT=image/png&TRANSPARENT=true");

  EXPECT_TRUE(erp::fileToDataUrl(dir.filePath("absent.png")).is_null());
  EXPECT_TRUE(erp::fileToDataUrl("").is_null());
  EXPECT_EQ(erp::fileToDataUrl("data:image/png;base64,AA=="), "data:image/png;base64,AA==")
      << "a logo stored as image data is used as it is";
}

TEST(ErpCoverDataTest, AStalledDownloadEndsAtItsLimitWithoutItsPicture) {
  LocalHttpServer imagery([](const Request&) { return Response{.stall = true}; });
  ServiceUrlScope a(ServiceUrls::kAerialImageryKey, imagery.baseUrl());
  ServiceUrlScope b(ServiceUrls::kRiskMapServerKey, "http://example.org");  // plain http elsewhere: not asked
  QObject context;
  std::optional<ErpCoverPictures> pictures;
  // The stalled server sends no answer, so the callback depends on the limit of 200 passed here.
  // Without a profile there is no logo path either.
  erp::fetchCoverPictures(48.5, 2.25, std::nullopt, &context, [&](ErpCoverPictures p) { pictures = p; }, 200);
  ASSERT_TRUE(waitFor([&] { return pictures.has_value(); }, 10000));
  EXPECT_TRUE(pictures->satellite.is_null());
  EXPECT_TRUE(pictures->zonage.is_null());
  EXPECT_TRUE(pictures->logo.is_null());
}

TEST(ErpCoverDataTest, DatesOrderNumberAndSplitting) {
  struct Case {
    QDate today;
    QDate end;
  };
  // Six months on, keeping the day where the month has it and otherwise taking the month's last
  // day: 31 August gives 28 or 29 February. 29 February gives 29 August, so a month end does not
  // stay a month end.
  const Case cases[] = {
      {QDate(2026, 8, 31), QDate(2027, 2, 28)},
      {QDate(2027, 8, 31), QDate(2028, 2, 29)},
      {QDate(2026, 12, 31), QDate(2027, 6, 30)},
      {QDate(2028, 2, 29), QDate(2028, 8, 29)},
      {QDate(2026, 3, 5), QDate(2026, 9, 5)},
  };
  for (const Case& c : cases) EXPECT_EQ(erp::validityEnd(c.today), c.end) << c.today.toString().toStdString();

  // The digits are the millisecond count in upper-case base 36; for instance 1765650000123 leaves
  // 27 when divided by 36, hence the final R.
  EXPECT_EQ(erp::orderNumber(1765650000123), "ERP-MJ4MF7CR");
  EXPECT_TRUE(QRegularExpression("^ERP-[0-9A-Z]+$").match(erp::orderNumber(QDateTime::currentMSecsSinceEpoch())).hasMatch());

  EXPECT_EQ(erp::splitDate("2013-01-07"), (QStringList{"07", "01", "2013"}));
  EXPECT_EQ(erp::splitDate("7/1/2013"), (QStringList{"07", "01", "2013"}));
  EXPECT_EQ(erp::splitDate("07-1-2013 et suite"), (QStringList{"07", "01", "2013"}));
  // Text without a date still gives three entries, so a caller can index day, month and year
  // unchecked.
  EXPECT_EQ(erp::splitDate("janvier 2013"), (QStringList{"", "", ""}));
  EXPECT_EQ(erp::splitDate(""), (QStringList{"", "", ""}));
}

TEST(ErpCoverDataTest, CoverMapOfAGatheredReport) {
  // Sources disagree on purpose, to show which one wins: the city is "Arles-ville" in the lookup
  // but "Arles" in the commune record, and the seismic zone is 3 in the tile but 2 in that record.
  const Json report = Json::parse(R"({
    "lookup":{"label":"4 Rue de la République, 13200 Arles","lat":43.6766,"lon":4.6278,"citycode":"","city":"Arles-ville","postcode":"13200"},
    "cadastre":{"codeFull":"13004000AB0012","codeErrial":"000-AB-12@13004","codeInsee":"13004","prefixe":"000","section":"AB","numero":"12"},
    "avis":{"summary":{"commune":{"nomCommune":"Arles","codeINSEE":"13004","codeZoneSismicite":"2","classePotentielRadon":"3"}}},
    "synth":[{"key":"seisme","title":"Séisme","status":"moderate","value":"3/5 — Modérée"}]})");
  ErpDiagProfile profile{"Diag & Co", "Marie", "Durand", "12 bd des Lices", "13200", "Arles", "812", ""};
  ErpCoverPictures pictures{Json("data:image/jpeg;base64,AAA"), nullptr, nullptr};
  const QDateTime now(QDate(2026, 8, 31), QTime(10, 0));
  const Json cover = erp::buildErpCoverData(report, profile, "SCI Les Arènes", "", pictures, now);
  // Comparing the dumped text pins the order of the keys too, so Json has to keep insertion order.
  EXPECT_EQ(cover["diag"].dump(),
            R"({"raisonSociale":"Diag & Co","prenom":"Marie","nom":"Durand","adresse":"12 bd des Lices","codePostal":"13200","ville":"Arles","siret":"812","logoDataUrl":null})");
  EXPECT_EQ(cover["dateCommande"], "31/08/2026");
  EXPECT_EQ(cover["dateValiditeFin"], "28/02/2027");
  EXPECT_EQ(cover["numeroCommande"], erp::orderNumber(now.toMSecsSinceEpoch()).toStdString());
  // With no separate street in the lookup, the address is the label without its ", 13200 Arles"
  // ending.
  EXPECT_EQ(cover["adresse"], "4 Rue de la République");
  EXPECT_EQ(cover["commune"], "Arles");
  EXPECT_EQ(cover["codePostal"], "13200");
  EXPECT_EQ(cover["codeInsee"], "13004") << "an empty citycode gives way to the commune's code";
  EXPECT_EQ(cover["lat"], 43.6766);
  EXPECT_EQ(cover["parcelleCode"], "13004000AB0012");
  EXPECT_EQ(cover["parcelleNumero"], "12");
  EXPECT_EQ(cover["vendeurNom"], "SCI Les Arènes");
  EXPECT_EQ(cover["satelliteDataUrl"], "data:image/jpeg;base64,AAA");
  EXPECT_TRUE(cover["zonageDataUrl"].is_null());
  EXPECT_EQ(cover["synth"].size(), 1u);
  EXPECT_TRUE(erp::buildErpCoverData(report, std::nullopt, "", "", {}, now)["diag"].is_null());
  EXPECT_EQ(cover["sourcesIndisponibles"], Json::array());
  EXPECT_FALSE(erp::renderErpCoverHtml(cover).contains("Information indisponible"));

  // Services that did not answer are named under the tiles they leave empty.
  Json failed = report;
  // Set on a copy, since later checks need the report unchanged. Each key becomes a French name,
  // in the order given.
  failed["sourcesEnEchec"] = Json::array({"avis", "old"});
  const Json partial = erp::buildErpCoverData(failed, profile, "", "", pictures, now);
  EXPECT_EQ(partial["sourcesIndisponibles"],
            Json::array({"l'avis ERRIAL de la parcelle", "la carte des obligations de débroussaillement"}));
  EXPECT_TRUE(erp::renderErpCoverHtml(partial).contains(
      "<b>Information indisponible</b> : l'avis ERRIAL de la parcelle, la carte des obligations de "
      "débroussaillement n'ont pas répondu"))
      << erp::renderErpCoverHtml(partial).toStdString();

  // The zone is the figure before the slash in "3/5 — Modérée".
  EXPECT_EQ(erp::seismicZoneOf(report), 3) << "the tile wins over the commune record";
  EXPECT_EQ(erp::radonClassOf(report), 3) << "no radon tile: the commune record";
  EXPECT_EQ(erp::seismicZoneOf(Json::object()), -1);

  Json byStreet = report;
  byStreet["lookup"]["housenumber"] = "4";
  byStreet["lookup"]["street"] = "Rue Neuve";
  // Without the commune record, the city has to come from the lookup and the code from the parcel.
  byStreet["avis"] = nullptr;
  const Json other = erp::buildErpCoverData(byStreet, std::nullopt, "", "", {}, now);
  // House number and street take precedence over the label, which still names Rue de la
  // République.
  EXPECT_EQ(other["adresse"], "4 Rue Neuve");
  EXPECT_EQ(other["commune"], "Arles-ville");
  EXPECT_EQ(other["codeInsee"], "13004") << "then the parcel's";
}

}  // namespace
