#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "shared/theme.h"
#include "support/light_theme_scope.h"
#include "support/program_style_scope.h"

namespace {

// A colour laid over an opaque one, as the window's painter blends it.
QColor over(const QColor& below, const QColor& colour) {
  QImage pixel(1, 1, QImage::Format_RGB32);
  pixel.fill(below);
  QPainter painter(&pixel);
  painter.fillRect(0, 0, 1, 1, colour);
  painter.end();
  return pixel.pixelColor(0, 0);
}

// Equal within one step of a channel: rounding of a translucent colour's blend.
::testing::AssertionResult sameColour(const QColor& actual, const QColor& expected) {
  if (std::abs(actual.red() - expected.red()) <= 1 && std::abs(actual.green() - expected.green()) <= 1 &&
      std::abs(actual.blue() - expected.blue()) <= 1)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.name().toStdString() << " where " << expected.name().toStdString()
                                       << " was expected";
}

// A window scrolling content ten times its height, its bar at the top.
struct ScrolledWindow {
  QWidget window;
  QScrollArea* area = new QScrollArea(&window);
  ScrolledWindow() {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    auto* content = new QWidget;
    content->setMinimumHeight(3000);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    window.resize(400, 300);
    window.show();
    QApplication::processEvents();
  }
  QScrollBar* bar() const { return area->verticalScrollBar(); }
  // The window's pixel at a point of the bar.
  QColor at(QPoint inBar) {
    return window.grab().toImage().pixelColor(bar()->mapTo(&window, inBar));
  }
};

}  // namespace

// Drawn by ScrollBarStyle, a bar is its handle on the page's background and nothing else;
// the handle turns to the outline colour under the pointer, and both follow a theme switch.
TEST(ScrollBarStyleTest, TheHandleIsDrawnInTheThemesColoursAndFollowsASwitch) {
  LightThemeScope light;
  ProgramStyleScope style;
  ScrolledWindow page;
  QScrollBar* bar = page.bar();
  ASSERT_EQ(bar->width(), 10);
  // The handle is at least 32 px long, inside a margin of 2 px; below it the bar is empty.
  const QPoint inHandle(bar->width() / 2, 18), belowHandle(bar->width() / 2, 200), inMargin(0, 18);
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark, Brightness::Light}) {
    AppThemeController::instance().apply(brightness);
    QApplication::processEvents();
    const AppTheme& theme = appTheme();
    SCOPED_TRACE(theme.isDark() ? "dark" : "light");
    QColor handle = theme.scheme.onSurfaceVariant;
    handle.setAlphaF(0.35);
    EXPECT_TRUE(sameColour(page.at(inHandle), over(theme.scaffoldBackground, handle)));
    EXPECT_EQ(page.at(belowHandle), theme.scaffoldBackground);
    EXPECT_EQ(page.at(inMargin), theme.scaffoldBackground);
    QTest::mouseMove(bar, inHandle);
    QApplication::processEvents();
    EXPECT_EQ(page.at(inHandle), theme.scheme.outline) << "under the pointer";
    QTest::mouseMove(&page.window, QPoint(20, 20));
    QApplication::processEvents();
    EXPECT_TRUE(sameColour(page.at(inHandle), over(theme.scaffoldBackground, handle))) << "the pointer gone";
  }
}
