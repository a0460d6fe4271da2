/*
 * Checks that the global ScreenRegistry finds screens registered as the program loaded and one
 * registered after it was first read, then builds a page with the builder it returned.
 */
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "shared/provider_scope.h"

TEST(ScreenRegistry, RegistrationsMadeBeforeAndAfterTheFirstReadAreFound) {
  // The library's screens, registered as it loaded.
  ScreenRegistry& screens = ScreenRegistry::global();
  for (const char* screen : {"DashboardScreen", "ClientsScreen", "ReglagesScreen"})
    EXPECT_TRUE(screens.contains(screen)) << screen;

  // One registered once the registry has been read (a library loaded later).
  static const ScreenRegistration late("LateTestScreen", [](const ScreenContext&, const RouteArgs& args) {
    return new QLabel(args.text("id"));
  });
  const ScreenRegistry::Builder* build = ScreenRegistry::global().find("LateTestScreen");
  ASSERT_NE(build, nullptr);

  ProviderScope scope;
  // The router gets an empty registry, so the labelled page below can only come from the global
  // builder. The page is declared last and so is deleted before the window and the router.
  ScreenRegistry none;
  Router router(scope, RouteTable::app(), none);
  std::unique_ptr<QWidget> window(router.widget());
  std::unique_ptr<QWidget> page((*build)(ScreenContext{scope, router}, RouteArgs(QVariantMap{{"id", "m42"}})));
  auto* label = qobject_cast<QLabel*>(page.get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "m42");
}
