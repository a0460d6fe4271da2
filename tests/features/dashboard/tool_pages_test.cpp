// The dashboard's tools and the settings' transfer pages open as the router opens them,
// under the application's style sheet: each widget is made inside the navigator that shows
// it, so none is styled a second time when the page is placed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <functional>
#include <memory>

#include "data/db/drift_db.h"
#include "services/providers.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "support/light_theme_scope.h"
#include "support/main_db_fixture.h"
#include "support/work_counts.h"

namespace {

void settleTools() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ToolPages, EachWidgetIsStyledOnceWhenThePageOpens) {
  LightThemeScope theme;
  MainDbFixture main;
  ProviderScope scope;
  scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1100, 900);
  routed->show();
  settleTools();
  // A tool as the dashboard opens it (built, then pushed above it); a settings page by its route.
  const auto tool = [&router](const char* screen) {
    return [&router, screen] { router.pushPage(router.buildScreen(QString::fromLatin1(screen))); };
  };
  const auto route = [&router](const char* location) {
    return [&router, location] { router.push(QString::fromLatin1(location)); };
  };
  const struct {
    const char* name;
    std::function<void()> open;
  } cases[] = {
      {"SurfaceCalculatorScreen", tool("SurfaceCalculatorScreen")},
      {"MemoNormesScreen", tool("MemoNormesScreen")},
      {"GlazingTestScreen", tool("GlazingTestScreen")},
      {"SolarMaskScreen", tool("SolarMaskScreen")},
      {"BdnbScreen", tool("BdnbScreen")},
      {"ErpScreen", tool("ErpScreen")},
      {"/reglages/patrimoine", route("/reglages/patrimoine")},
      {"/reglages/localsend", route("/reglages/localsend")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    router.go(QStringLiteral("/dashboard"));
    settleTools();
    QWidget* before = router.currentPage();
    RestyleCount restyled(routed.get());
    c.open();
    settleTools();
    ASSERT_NE(router.currentPage(), before);
    ASSERT_NE(router.currentPage()->metaObject()->className(), QByteArray("PlaceholderPage"));
    EXPECT_EQ(restyled.count(), 0) << restyled.which().toStdString();
  }
}

}  // namespace
