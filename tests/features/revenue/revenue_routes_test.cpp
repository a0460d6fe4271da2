/*
 * Checks that going to /ca, in a router built without explicit routes or screens, shows the
 * revenue page on branch 4.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "shared/page_scaffold.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "data/db/drift_db.h"
#include "features/revenue/revenue_screen.h"
#include "support/main_db_fixture.h"

namespace {

TEST(RevenueRoutesTest, TheRevenueBranchShowsTheRevenueScreen) {
  MainDbFixture main;
  ProviderScope scope;
  // Set before the router exists, so that the page it builds finds the fixture's database.
  scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  Router router(scope);
  std::unique_ptr<QWidget> window(router.widget());
  window->show();
  router.go("/ca");
  QTest::qWait(1);
  auto* screen = qobject_cast<RevenueScreen*>(router.currentPage());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->title(), "Chiffre d'affaires");
  EXPECT_EQ(router.currentBranch(), 4);
}

}  // namespace
