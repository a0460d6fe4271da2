#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "support/wait_for.h"

#include "shared/page_scaffold.h"

namespace {

QWidget* tallBody(int height) {
  auto* body = new QWidget;
  body->setMinimumHeight(height);
  return body;
}

// The bar of the body shown now (the one replaced may still wait for its deletion).
QScrollBar* barOf(const PageScaffold& page) {
  QWidget* w = page.body();
  while (w && !qobject_cast<QScrollArea*>(w)) w = w->parentWidget();
  return qobject_cast<QScrollArea*>(w)->verticalScrollBar();
}

// A page rebuilding its scrolled content (fresh data, another theme) keeps the
// reader where they were; a shorter content stops at its end.
TEST(PageScaffoldTest, ARebuiltScrolledBodyKeepsItsPosition) {
  PageScaffold page("Page");
  page.setBody(tallBody(3000), true);
  page.resize(600, 500);
  page.show();
  EXPECT_EVENTUALLY_TRUE(barOf(page)->maximum() > 1000);
  barOf(page)->setValue(900);

  page.setBody(tallBody(3000), true);
  EXPECT_EVENTUALLY_EQ(barOf(page)->value(), 900);

  page.setBody(tallBody(800), true);
  EXPECT_EVENTUALLY_TRUE(barOf(page)->maximum() > 0 && barOf(page)->value() == barOf(page)->maximum());

  page.setBody(tallBody(3000), false);  // an unscrolled body in between forgets the place
  page.setBody(tallBody(3000), true);
  QTest::qWait(20);
  EXPECT_EQ(barOf(page)->value(), 0);
}

}  // namespace
