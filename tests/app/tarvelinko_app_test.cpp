/*
 * Builds the application's root widget and checks what its start shows: the gate page, the update
 * banner, the sync banner or just the dashboard. A gate result reaches the widget in two ways:
 * from a status document asked over HTTP, where the outcome is read after gateChecked, or handed
 * straight to applyGateResult with the check turned off. The URL launcher, the laser switch and
 * the wheel guard belong to the whole process and not to one widget.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/router.h"
#include "app/tarvelinko_app.h"
#include "features/shared/gate_screen.h"
#include "features/sync/sync_banner.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/leica_disto.h"
#include "shared/wheel_guard.h"
#include "support/local_http_server.h"
#include "support/own_style_sheets.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

const QString kMarker = "marqueur-de-test-0001";

class TarvelinkoAppTest : public ::testing::Test {
 protected:
  // Starts the root widget against a status document served on 127.0.0.1.
  void start(const QByteArray& members) {
    // members is the inside of a JSON object, without braces and not empty, as it follows a comma:
    // "status":"blocked" is served as {"token":"marqueur-de-test-0001","status":"blocked"}. It is
    // captured by value because the server keeps the handler after start() returns.
    server.setHandler([members](const LocalHttpServer::Request&) {
      LocalHttpServer::Response r;
      r.body = "{\"token\":\"" + kMarker.toUtf8() + "\"," + members + "}";
      return r;
    });
    TarvelinkoApp::Options o;
    AppGateOptions gate;
    gate.baseUrl = QUrl(server.baseUrl());
    gate.version = "1.0.0";
    gate.platform = "linux";
    gate.marker = kMarker;
    o.gate = gate;
    app = std::make_unique<TarvelinkoApp>(o);
    app->resize(1000, 700);
    app->show();
    // the first frame does not wait for the gate
    EXPECT_FALSE(app->isGated());
    QSignalSpy checked(app.get(), &TarvelinkoApp::gateChecked);
    EXPECT_TRUE(checked.wait(5000));
    EXPECT_EQ(server.requests.size(), 1);
  }

  // Members are destroyed in reverse order: the widget goes first, while the server and the
  // documents still exist.
  TempDocuments docs;
  LocalHttpServer server;
  std::unique_ptr<TarvelinkoApp> app;
};

TEST_F(TarvelinkoAppTest, BlockedVersionReplacesTheApplicationByTheGatePage) {
  start(R"("status":"blocked")");
  ASSERT_TRUE(app->isGated());
  auto* gate = qobject_cast<GateScreen*>(app->gateScreen());
  ASSERT_NE(gate, nullptr);
  EXPECT_TRUE(gate->isVisible());
  EXPECT_FALSE(app->router().widget()->isVisible());
  EXPECT_EQ(gate->findChild<QLabel*>("gateTitle")->text(), "Application désactivée");
  EXPECT_EQ(gate->findChild<QLabel*>("gateMessage")->text(), "L'application est temporairement indisponible.");
  EXPECT_EQ(gate->findChild<QPushButton*>("gateAction"), nullptr);
  // no way back for the rest of the run
  app->applyGateResult(GateResult::allowedResult());
  EXPECT_TRUE(app->isGated());
}

TEST_F(TarvelinkoAppTest, NewerVersionShowsTheUpdateBannerAboveEveryPage) {
  // The linux entry is the one for gate.platform, and 2.0.0 is above the 1.0.0 set in start(),
  // which brings the banner up.
  start(R"("platforms":{"linux":{"url":"https://exemple.fr/tvk.deb"}},"latest_version":"2.0.0")");
  EXPECT_FALSE(app->isGated());
  UpdateBanner* banner = app->updateBanner();
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), "Mise à jour 2.0.0 disponible.");
  ASSERT_NE(banner->actionButton(), nullptr);
  EXPECT_EQ(banner->actionButton()->text(), "Télécharger");
  EXPECT_EQ(ownStyleSheets(banner).join('\n').toStdString(), "");

  auto launcher = std::make_shared<RecordingUrlLauncher>();
  // Put in place before the click, so the address is recorded and no browser opens.
  Platform::setUrlLauncher(launcher);
  QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
  EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl("https://exemple.fr/tvk.deb")});

  const int bannerBottom = banner->mapTo(app.get(), QPoint(0, banner->height())).y();
  app->router().go("/missions/m1/gaz");
  QTest::qWait(20);  // layouts settle
  EXPECT_TRUE(banner->isVisible());
  EXPECT_LE(bannerBottom, app->router().currentPage()->mapTo(app.get(), QPoint(0, 0)).y());

  QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
  QTest::qWait(10);
  EXPECT_EQ(app->updateBanner(), nullptr);
  // dismissed for the run
  GateResult again{true, AppGateConfig{}, true};
  // The same kind of result brings a banner up in the next test, where none was closed before.
  app->applyGateResult(again);
  EXPECT_EQ(app->updateBanner(), nullptr);
}

TEST_F(TarvelinkoAppTest, BannerWithoutVersionOrAddress) {
  TarvelinkoApp::Options o;
  o.checkGate = false;
  app = std::make_unique<TarvelinkoApp>(o);
  app->show();
  AppGateConfig c;
  app->applyGateResult({true, c, true});
  ASSERT_NE(app->updateBanner(), nullptr);
  EXPECT_EQ(app->updateBanner()->text(), "Mise à jour  disponible.");
  EXPECT_EQ(app->updateBanner()->actionButton(), nullptr);

  // a document address that is not a web address gets no button
  TarvelinkoApp other(o);
  c.url = "file:///etc/passwd";
  other.applyGateResult({true, c, true});
  EXPECT_EQ(other.updateBanner()->actionButton(), nullptr);
}

TEST_F(TarvelinkoAppTest, LoadsTheLaserMetrePreferenceAtStart) {
  // Written before the widget is built, since the switch is checked right after the constructor
  // with no turn of the event loop between.
  docs.preferences->setBool(LeicaDisto::kPreferenceKey, true);
  TarvelinkoApp::Options o;
  o.checkGate = false;
  app = std::make_unique<TarvelinkoApp>(o);
  EXPECT_TRUE(LeicaDisto::enabled());
  // The switch is static: it is put back so that a later test in the same process does not start
  // with it on.
  LeicaDisto::setEnabled(false);
}

TEST_F(TarvelinkoAppTest, ScrollingNeverEditsAnywhereInTheApplication) {
  TarvelinkoApp::Options o;
  o.checkGate = false;
  app = std::make_unique<TarvelinkoApp>(o);
  EXPECT_TRUE(WheelGuard::isInstalled());
  // The guard hangs on the application object, not on a window, so a second root widget in the
  // process must not add another.
  EXPECT_EQ(qApp->findChildren<WheelGuard*>().size(), 1);
}

TEST_F(TarvelinkoAppTest, RefusalWithoutConfigurationKeepsTheApplication) {
  TarvelinkoApp::Options o;
  o.checkGate = false;
  app = std::make_unique<TarvelinkoApp>(o);
  app->applyGateResult({false, std::nullopt, false});
  EXPECT_FALSE(app->isGated());
  EXPECT_EQ(app->router().location(), "/dashboard");
}

TEST_F(TarvelinkoAppTest, UnreachableServiceStartsNormally) {
  TarvelinkoApp::Options o;
  AppGateOptions gate;
  // Nothing normally listens on port 1, so the connection is refused; gateChecked still has to
  // come, within five seconds.
  gate.baseUrl = QUrl("http://127.0.0.1:1");
  gate.version = "1.0.0";
  gate.platform = "linux";
  gate.marker = kMarker;
  o.gate = gate;
  app = std::make_unique<TarvelinkoApp>(o);
  QSignalSpy checked(app.get(), &TarvelinkoApp::gateChecked);
  EXPECT_TRUE(checked.wait(5000));
  EXPECT_FALSE(app->isGated());
  EXPECT_EQ(app->updateBanner(), nullptr);
  EXPECT_EQ(app->router().location(), "/dashboard");
}

TEST_F(TarvelinkoAppTest, TheSyncBannerTakesItsPlaceOnceTheFirstFrameIsPainted) {
  TarvelinkoApp::Options o;
  o.checkGate = false;
  app = std::make_unique<TarvelinkoApp>(o);
  app->resize(1000, 700);
  app->show();
  // The test has not run the event loop since show(), so what is put off until after the first
  // paint must not exist yet.
  EXPECT_EQ(app->findChild<SyncBanner*>(), nullptr) << "nothing of it in the first frame";
  EXPECT_EVENTUALLY_TRUE(app->findChild<SyncBanner*>() != nullptr);
  auto* banner = app->findChild<SyncBanner*>();
  EXPECT_EQ(banner->parentWidget()->objectName(), "syncBannerSlot");
  EXPECT_EQ(banner->periodMs(), SyncBanner::kPeriodMs);
  EXPECT_FALSE(banner->isVisible()) << "no changes from another device";
  // It stands above the pages, in the place kept for it.
  const QWidget* slot = banner->parentWidget();
  // The slot is measured and not the banner, which is hidden here and may have no laid-out size.
  EXPECT_LE(slot->mapTo(app.get(), QPoint(0, slot->height())).y(),
            app->router().currentPage()->mapTo(app.get(), QPoint(0, 0)).y());
}

}  // namespace
