#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "support/wait_for.h"

#include "shared/elided_label.h"
#include "shared/page_scaffold.h"
#include "shared/theme.h"
#include "support/light_theme_scope.h"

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

// Content that grows past the page does not narrow it: wrapped texts stay where they were.
TEST(PageScaffoldTest, ContentGrowingPastThePageKeepsItsWidth) {
  PageScaffold page("Page");
  QWidget* body = tallBody(100);
  page.setBody(body, true);
  page.resize(600, 500);
  page.show();
  EXPECT_EVENTUALLY_TRUE(body->width() > 0);
  const int width = body->width();
  body->setMinimumHeight(3000);
  EXPECT_EVENTUALLY_TRUE(barOf(page)->maximum() > 1000);
  EXPECT_EQ(body->width(), width);
}

// A title longer than the bar is cut with "…" and leaves the actions their room: at 600
// pixels a long section name pushed its "Tout Conforme (RAS)" button out of the window.
TEST(PageScaffoldTest, ALongTitleGivesWayToTheActions) {
  const QString title = "B1. Appareil général de commande et de protection";
  PageScaffold page(title);
  page.setBody(tallBody(100), true);
  auto* action = new QPushButton("Tout Conforme (RAS)");
  page.addActionWidget(action);
  page.addAction("print", "Imprimer");
  page.resize(600, 500);
  page.show();
  EXPECT_EVENTUALLY_TRUE(action->isVisible() && action->width() > 0);
  QWidget* bar = page.findChild<QWidget*>("appBar");
  EXPECT_LE(page.minimumSizeHint().width(), 600);
  EXPECT_GE(action->width(), action->sizeHint().width());
  EXPECT_LE(action->mapTo(bar, QPoint(action->width(), 0)).x(), bar->width());
  auto* shown = page.findChild<ElidedLabel*>("appBarTitle");
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->linesAt(shown->width()).size(), 1);
  EXPECT_TRUE(shown->linesAt(shown->width()).first().endsWith(QChar(0x2026)));
  EXPECT_LE(shown->mapTo(bar, QPoint(shown->width(), 0)).x(), action->mapTo(bar, QPoint(0, 0)).x());
  EXPECT_EQ(page.title(), title);

  // Wide enough, the title is whole.
  page.resize(1280, 500);
  EXPECT_EVENTUALLY_EQ(shown->linesAt(shown->width()), QStringList{title});
}

// A page given its title again at each refresh lays nothing out again: a layout pass
// goes down to every wrapped label of the body. Another title is laid out.
TEST(PageScaffoldTest, TheSameTitleAgainLaysNothingOut) {
  struct LayoutRequests : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      count += e->type() == QEvent::LayoutRequest;
      return false;
    }
  } requests;
  PageScaffold page("Salon");
  page.setBody(tallBody(100), true);
  page.resize(600, 500);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QCoreApplication::processEvents();
  page.installEventFilter(&requests);
  for (QWidget* w : page.findChildren<QWidget*>()) w->installEventFilter(&requests);

  page.setTitle("Salon");
  QCoreApplication::processEvents();
  EXPECT_EQ(requests.count, 0);
  page.setTitle("Salon et salle à manger");
  QCoreApplication::processEvents();
  EXPECT_GT(requests.count, 0);
  EXPECT_EQ(page.title(), QString("Salon et salle à manger"));
  auto* shown = page.findChild<ElidedLabel*>("appBarTitle");
  EXPECT_EQ(shown->linesAt(shown->width()), QStringList{"Salon et salle à manger"});
}

// A page shown again (the one over it closed) paints its own background whole: the
// window under it is not filled first, and the page keeps the theme's colour.
TEST(PageScaffoldTest, APageShownAgainIsPaintedWithoutTheWindowUnderIt) {
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      count += e->type() == QEvent::Paint;
      return false;
    }
  } windowPaints;
  LightThemeScope light;
  for (Brightness b : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(b == Brightness::Light ? "light" : "dark");
    AppThemeController::instance().apply(b);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QStackedWidget(&window);
    layout->addWidget(stack);
    auto* under = new PageScaffold("Mission");
    under->setBody(tallBody(3000), true);
    auto* over = new PageScaffold("Formulaire");
    over->setBody(tallBody(100), true);
    stack->addWidget(under);
    stack->addWidget(over);
    stack->setCurrentWidget(over);
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    window.installEventFilter(&windowPaints);
    windowPaints.count = 0;

    stack->removeWidget(over);
    delete over;
    ASSERT_TRUE(under->isVisible());
    window.repaint();
    EXPECT_EQ(windowPaints.count, 0);
    window.removeEventFilter(&windowPaints);

    const QImage look = window.grab().toImage();
    const QColor page = look.pixelColor(250, 300);
    EXPECT_EQ(page, appTheme().scaffoldBackground) << page.name().toStdString();
  }
}

}  // namespace
