/*
 * Drives the room page as a user would, from the scan button to the stored columns, with a fake
 * channel standing in for the scanner. A test registers the scanner, queues answers or errors on
 * the channel, presses widgets found by object name, then reads the snack message, the current
 * page or the room's row. The later tests skip the scan itself and start from a room that already
 * holds one, to exercise its slope zones. Queued answers must be in place before the button that
 * starts the scan is pressed.
 */
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "../mesurage/mesurage_fixture.h"
#include "features/lidar/lidar_piece_section.h"
#include "features/lidar/lidar_result_screen.h"
#include "features/lidar/lidar_scan_map.h"
#include "features/mesurage/mesurage_piece_detail_screen.h"
#include "platform/platform.h"
#include "platform/room_plan_service.h"
#include "scan_fixtures.h"
#include "shared/chips.h"
#include "shared/clickable_card.h"
#include "shared/info_banner.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/own_style_sheets.h"

namespace {

class LidarScanTest : public ::testing::Test {
 protected:
  // The scanner is registered process-wide, so it is taken away here; otherwise the next test
  // would start with this one's channel.
  ~LidarScanTest() override { Platform::setRoomPlan(nullptr); }

  // Registers a scanner that answers through the fake channel.
  void scanner(bool supported = true) { Platform::setRoomPlan(std::make_shared<RoomPlanService>(channel, supported)); }
  MesuragePieceDetailScreen* detail(const QString& id) {
    return f.open<MesuragePieceDetailScreen>("/missions/" + f.missionId + "/mesurage/piece/" + id);
  }
  // A room that holds the fixture's scan, with the given zones.
  QString scannedRoom(const QString& zones = "[]", Json scan = scan_fixtures::rectangle()) {
    // The scan is stored as the room's single part, wrapped by the same scanPart() the application
    // offers, and the zones are written in a second step.
    const QString id = f.room("Combles", "R+1", 12.0, json::dump(Json::array({lidar::scanPart(scan)})), "lidar");
    f.repo().update(id, {{"rampant_zones_json", zones}});
    return id;
  }
  // Returns the title and message of the first visible dialog joined by " | ", or an empty string
  // when none is open. The texts are read before OK is pressed, because pressing it dismisses the
  // dialog.
  QString infoDialogText() {
    for (QDialog* d : f.window->findChildren<QDialog*>())
      if (d->isVisible()) {
        const QString text = MesurageFixture::texts(d->findChildren<QLabel*>()).join(" | ");
        MesurageFixture::press(d, "OK");
        return text;
      }
    return {};
  }
  // Looks the label up by object name, which on these pages is often the caption of the value; the
  // label has to exist.
  static QString valueOf(QWidget* w, const QString& name) { return w->findChild<QLabel*>(name)->text(); }

  // Shared with the service made in scanner(), so that a test can queue answers and read the
  // recorded calls from outside. Being declared before f, it outlives the window when the test
  // ends.
  std::shared_ptr<FakeRoomPlanChannel> channel = std::make_shared<FakeRoomPlanChannel>();
  MesurageFixture f;
};

TEST_F(LidarScanTest, WithoutScannerEveryScanEntryExplainsAndStartsNothing) {
  scanner(false);
  // An answer is ready, so a scan started by mistake would succeed and be recorded; the empty call
  // list at the end therefore proves that neither button reached the scanner.
  channel->answers << scan_fixtures::asPlatformValue(scan_fixtures::rectangle());
  MesuragePieceDetailScreen* page = detail(f.room("Salon", "RDC"));
  ASSERT_NE(page, nullptr);
  page->findChild<ClickableCard*>("scanLidar")->clicked();
  EXPECT_EQ(infoDialogText(), QString("LiDAR non disponible | Votre appareil ne dispose pas de capteur LiDAR. Utilisez "
                                      "une autre méthode de mesure."));

  // The same refusal has to come from the rescan button of a room that already holds a scan.
  page = detail(scannedRoom());
  ASSERT_NE(page->findChild<LidarPieceSection*>(), nullptr);
  page->findChild<QPushButton*>("rescanner")->click();
  EXPECT_TRUE(infoDialogText().startsWith("LiDAR non disponible"));
  EXPECT_TRUE(channel->calls.isEmpty());
}

TEST_F(LidarScanTest, ScanWithoutWallsNeverOpensTheResult) {
  scanner();
  channel->answers << scan_fixtures::asPlatformValue(scan_fixtures::empty());
  MesuragePieceDetailScreen* page = detail(f.room("Salon", "RDC"));
  page->findChild<ClickableCard*>("scanLidar")->clicked();
  EXPECT_EQ(f.snack(), QString("Aucun mur détecté. Reculez pour cadrer les murs, éclairez la pièce et relancez le scan."));
  EXPECT_EQ(f.router->currentPage(), page);
  // The scan did run, exactly once, and carried the room's name as its title.
  ASSERT_EQ(channel->calls.size(), 1);
  EXPECT_EQ(channel->calls[0].second.value("titre").toString(), QString("Salon"));

  // From here the channel raises errors: a failure is explained in the snack bar and the user
  // stays on the room page.
  channel->errors << PlatformChannelError("SCAN_FAILED", "");
  page->findChild<ClickableCard*>("scanLidar")->clicked();
  EXPECT_EQ(f.snack(), QString("Le scan a échoué. Éloignez-vous un peu, éclairez la pièce et réessayez."));
  // For a cancelled scan only the page is checked, which must not change.
  channel->errors << PlatformChannelError("cancelled", "");
  page->findChild<ClickableCard*>("scanLidar")->clicked();
  EXPECT_EQ(f.router->currentPage(), page);
}

TEST_F(LidarScanTest, ResultPageShowsTheScanAndStoresItIntoTheRoom) {
  scanner();
  channel->answers << scan_fixtures::asPlatformValue(scan_fixtures::rectangle());
  const QString id = f.room("Combles", "R+1");
  // The room starts with a deduction of 2 m² and a zone, to show which of its settings survive a
  // new scan.
  f.repo().update(id, {{"mode_calcul", "retrancher"}, {"retranchement", 2}, {"rampant_zones_json", "[{\"wallIndex\":0}]"}});
  MesuragePieceDetailScreen* page = detail(id);
  page->findChild<ClickableCard*>("scanLidar")->clicked();
  // The result page opens through the event loop, so it is awaited before the cast below.
  waitFor([&] { return qobject_cast<LidarResultScreen*>(f.router->currentPage()) != nullptr; });
  auto* result = qobject_cast<LidarResultScreen*>(f.router->currentPage());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->title(), QString("Résultat du scan"));
  ASSERT_NE(result->findChild<InfoBanner*>(), nullptr);
  EXPECT_TRUE(result->findChild<InfoBanner*>()->text().startsWith("Hauteurs de murs très différentes"));
  EXPECT_EQ(valueOf(result, "Surface sol"), QString("12,00 m²"));
  EXPECT_EQ(valueOf(result, "Volume"), QString("26,4 m³"));
  // 0.83 × 2.04 + 1.20 × 1.15 = 1.69 + 1.38 = 3.07 m², shown as a deduction.
  EXPECT_EQ(valueOf(result, "Ouvertures (-)"), QString("-3,07 m²"));
  // The four walls add up to 4 + 3 + 4 + 3 = 14 m and 4.4 + 7.5 + 10.4 + 7.5 = 29.8 m².
  EXPECT_EQ(valueOf(result, "totalMurs"), QString("14,00 m · 29,80 m²"));
  QList<QLabel*> heights = result->findChildren<QLabel*>("hauteurMur");
  ASSERT_EQ(heights.size(), 4);
  EXPECT_EQ(heights[0]->text(), QString("1,10"));
  // Wall 0, at 1.10 m, is marked as standing under the slope; wall 1, at 2.50 m, is not.
  EXPECT_TRUE(heights[0]->property("sousPente").toBool());
  EXPECT_FALSE(heights[1]->property("sousPente").toBool());
  EXPECT_EQ(MesurageFixture::texts(result->findChildren<QLabel*>("ouvertureTitre")),
            QStringList({"Porte — 0,83 × 2,04 m", "Fenêtre — 1,20 × 1,15 m"}));

  result->saveButton()->click();
  // Only the pointer is compared, so the check does not depend on the result page still being
  // alive.
  EXPECT_EVENTUALLY_TRUE(f.router->currentPage() != result);
  const SqlRow room = *f.repo().byId(id);
  EXPECT_EQ(room.value("methode").toString(), QString("lidar"));
  EXPECT_DOUBLE_EQ(room.value("surface_brute").toDouble(), 12.0);
  // The room's own deduction is applied to the scanned floor: 12 - 2 = 10.
  EXPECT_DOUBLE_EQ(room.value("surface_nette").toDouble(), 10.0);
  EXPECT_DOUBLE_EQ(room.value("hauteur_sous_plafond").toDouble(), 2.5);
  // Saving a scan leaves the zones column as it was.
  EXPECT_EQ(room.value("rampant_zones_json").toString(), QString("[{\"wallIndex\":0}]"));
  const Json parts = json::parse(room.value("parties_json").toString());
  ASSERT_EQ(parts.size(), 1u);
  // Collected in iteration order, so the comparison fixes the order in which the keys are written
  // as well as their names.
  QStringList keys;
  for (auto it = parts[0].begin(); it != parts[0].end(); ++it) keys << json::qstr(it.key());
  EXPECT_EQ(keys, QStringList({"surface", "type", "result", "murs_dpe", "hauteur_min"}));
  // The fourth wall has no orientation in the fixture, and the stored copy says so with an
  // explicit null instead of dropping the key. Labels count from 1 while ids count from 0.
  EXPECT_EQ(json::dump(parts[0]["murs_dpe"][3]),
            QString(R"({"id":"w3","label":"Mur 4","orientation":null,"longueur":3.0,"hauteur":2.5,"surface":7.5})"));
  EXPECT_EQ(parts[0]["result"]["nb_murs"], 4);
  EXPECT_EQ(json::dump(parts[0]["hauteur_min"]), QString("1.1"));

  // Back on the room page, the scan is shown in place of the parts.
  page = detail(id);
  ASSERT_NE(page->findChild<LidarPieceSection*>(), nullptr);
}

TEST_F(LidarScanTest, NetSurfaceOfAScanNeverGoesBelowZero) {
  const struct {
    const char* mode;
    double adjustment;
    double floor;
    double net;
  } cases[] = {{"retrancher", 2, 1.5, 0}, {"ajouter", 1.5, 10, 11.5}, {"ajouter", -20, 10, 0}, {"retrancher", 1, 10, 9}};
  // The results are clamped at zero whichever way they turn negative: 1.5 - 2 and 10 + (-20) both
  // give 0, while 10 + 1.5 = 11.5 and 10 - 1 = 9 pass through.
  for (const auto& c : cases) {
    SqlRow room;
    room.names = {"mode_calcul", "retranchement"};
    room.values = {c.mode, c.adjustment};
    Json scan = scan_fixtures::rectangle();
    scan["surface_sol"] = c.floor;
    const ColumnValues cols = lidar::scanColumns(room, scan);
    EXPECT_DOUBLE_EQ(columnValue(cols, "surface_nette").toDouble(), c.net) << c.mode << " " << c.adjustment;
  }
  SqlRow plain;
  // The empty scan carries no ceiling height, and the column becomes null rather than 0. The row
  // without columns also shows that a room need not have a calculation mode.
  EXPECT_TRUE(columnValue(lidar::scanColumns(plain, scan_fixtures::empty()), "hauteur_sous_plafond").isNull());
}

TEST_F(LidarScanTest, ScannedRoomDetectsAddsAndRemovesItsZones) {
  MesuragePieceDetailScreen* page = detail(scannedRoom());
  auto* section = page->findChild<LidarPieceSection*>();
  ASSERT_NE(section, nullptr);
  // Without zones the whole floor counts, even though wall 0 is only 1.10 m high: areas are taken
  // off for stored zones, not for low walls.
  EXPECT_EQ(valueOf(section, QStringLiteral("Carrez ≥ 1,80 m")), QString("12,00 m²"));
  EXPECT_NE(section->findChild<QLabel*>("aucuneZone"), nullptr);
  EXPECT_EQ(MesurageFixture::texts(section->findChildren<QLabel*>("murDimensions")).first(),
            QString("4,00 × 1,10 m · 4,40 m²"));
  section->findChild<QPushButton*>("detecterRampantes")->click();
  EXPECT_EQ(f.snack(), QString("1 zone(s) < 1,80 m détectée(s) — vérifiez les valeurs."));
  const QString id = f.repo().pieces().front().value("id").toString();
  EXPECT_EQ(f.repo().byId(id)->value("rampant_zones_json").toString(),
            QString(R"([{"wallIndex":0,"heightLow":1.1,"heightHigh":2.6,"runDistance":3.0}])"));

  // Storing a zone replaces the section widget, so the old pointer must be dropped and the new
  // section looked up before going on.
  EXPECT_EVENTUALLY_TRUE(page->findChild<LidarPieceSection*>() != section);
  section = page->findChild<LidarPieceSection*>();
  // Detection is no longer offered once the room has a zone.
  EXPECT_EQ(section->findChild<QPushButton*>("detecterRampantes"), nullptr);
  EXPECT_EQ(MesurageFixture::texts(section->findChildren<QLabel*>("zoneTitre")),
            QStringList({QStringLiteral("M1 · pied 1.1 m → faîte 2.6 m")}));
  EXPECT_EQ(ownStyleSheets(section).join('\n').toStdString(), "");
  // 4 m wall, 3 m deep slope from 1.10 to 2.60: 0.7 / 1.5 of it under 1.80 m.
  EXPECT_EQ(valueOf(section, QStringLiteral("Hors-Carrez < 1,80 m")), QString("5,60 m²"));
  EXPECT_EQ(valueOf(section, QStringLiteral("Carrez ≥ 1,80 m")), QString("6,40 m²"));

  section->findChild<QPushButton*>("ajouterZone")->click();
  QDialog* dialog = f.dialog("zoneDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLineEdit*>("h2")->text(), QString("2,50"));
  dialog->findChild<ChoiceChips*>("murZone")->chipFor("2")->click();
  // Field h2 starts at 2,50 and the run is left at its default of 2. The low height is typed with
  // a decimal comma, and the text "abc" is accepted and stored as 0.0.
  dialog->findChild<QLineEdit*>("h1")->clear();
  typeText(dialog->findChild<QLineEdit*>("h1"), "1,10");
  dialog->findChild<QLineEdit*>("h2")->setText("abc");
  MesurageFixture::press(dialog, "Ajouter");
  // The row is read without waiting: pressing the button has already written the zone.
  const Json zones = json::parse(f.repo().byId(id)->value("rampant_zones_json").toString());
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(json::dump(zones[1]), QString(R"({"wallIndex":2,"heightLow":1.1,"heightHigh":0.0,"runDistance":2.0})"));

  // The widgets follow later than the row, so the second zone is awaited before its list is used.
  EXPECT_EVENTUALLY_EQ(page->findChildren<QWidget*>("zoneRampant").size(), 2);
  // Removing the first entry must leave the other one untouched, with its wall index still 2.
  page->findChildren<QToolButton*>("supprimerZone").first()->click();
  EXPECT_EQ(json::dump(json::parse(f.repo().byId(id)->value("rampant_zones_json").toString())),
            QString(R"([{"wallIndex":2,"heightLow":1.1,"heightHigh":0.0,"runDistance":2.0}])"));
}

TEST_F(LidarScanTest, NewZoneTypedIsAskedAboutBeforeEscapeOrLeavingThePageDropsIt) {
  const QString id = scannedRoom();
  MesuragePieceDetailScreen* page = detail(id);
  auto* section = page->findChild<LidarPieceSection*>();
  ASSERT_NE(section, nullptr);
  section->findChild<QPushButton*>("ajouterZone")->click();
  QDialog* dialog = f.dialog("zoneDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->reject();  // untouched, it goes without a question
  EXPECT_EQ(f.dialog("abandonDialog"), nullptr);
  EXPECT_EQ(f.dialog("zoneDialog"), nullptr);

  section->findChild<QPushButton*>("ajouterZone")->click();
  dialog = f.dialog("zoneDialog");
  ASSERT_NE(dialog, nullptr);
  auto* h1 = dialog->findChild<QLineEdit*>("h1");
  h1->clear();
  typeText(h1, "1,30");
  // Now a value has been typed, so the same reject() has to raise a question instead of closing
  // the dialog.
  dialog->reject();
  QDialog* ask = f.dialog("abandonDialog");
  ASSERT_NE(ask, nullptr);
  MesurageFixture::press(ask, "Non");
  // Answering no keeps the very same dialog, with the typed text still in it.
  ASSERT_EQ(f.dialog("zoneDialog"), dialog);
  EXPECT_EQ(h1->text(), QString("1,30"));

  // Leaving the page raises the same question, and a refusal keeps both the page's dialog and its
  // input.
  EXPECT_TRUE(f.leave(page, "Non"));
  EXPECT_EQ(f.dialog("zoneDialog"), dialog);
  dialog->reject();
  MesurageFixture::press(f.dialog("abandonDialog"), "Oui");
  EXPECT_EQ(f.dialog("zoneDialog"), nullptr);
  // Neither the abandoned input nor the questions wrote anything to the room.
  EXPECT_EQ(f.repo().byId(id)->value("rampant_zones_json").toString(), QString("[]"));
}

TEST_F(LidarScanTest, DetectionWithoutSuggestionAndThreeDimensionalViewFailure) {
  Json flat = scan_fixtures::rectangle();
  for (auto& wall : flat["murs"]) wall["hauteur"] = 2.5;
  flat["murs"][0]["hauteur"] = 1.9;  // a slope, but its foot stands above 1.80 m
  // A model address makes the 3D button appear. Since this test registers no scanner, pressing it
  // can only report that the view is impossible.
  flat["usdz_uri"] = "file:///scans/combles.usdz";
  MesuragePieceDetailScreen* page = detail(scannedRoom("[]", flat));
  auto* section = page->findChild<LidarPieceSection*>();
  ASSERT_NE(section, nullptr);
  section->findChild<QPushButton*>("detecterRampantes")->click();
  EXPECT_EQ(f.snack(), QString("Aucune sous-pente exploitable détectée — ajoutez la zone manuellement."));
  EXPECT_EQ(f.repo().pieces().front().value("rampant_zones_json").toString(), QString("[]"));

  section->findChild<QPushButton*>("vue3d")->click();
  EXPECT_EQ(f.snack(), QString("Vue 3D impossible : aucun scanner de pièce n'est installé sur cet ordinateur."));

  Json calm = scan_fixtures::rectangle();
  // The wall heights still differ here, so the missing detection button follows this flag and not
  // the heights. The 3D button is absent because the fixture's model address is empty.
  calm["has_rampant"] = false;
  page = detail(scannedRoom("[]", calm));
  EXPECT_EQ(page->findChild<QPushButton*>("detecterRampantes"), nullptr);
  EXPECT_EQ(page->findChild<QPushButton*>("vue3d"), nullptr);
}

}  // namespace
