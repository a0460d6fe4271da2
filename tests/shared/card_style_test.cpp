#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPaintEngine>
#include <QPixmap>
#include <QScreen>
#include <QPainterPath>
#include <QtMath>
#include <QVBoxLayout>
#include <QWidget>

#include <climits>
#include <memory>

#include <gtest/gtest.h>

#include "shared/card_style.h"
#include "shared/theme.h"
#include "shared/theme_color.h"
#include "support/light_theme_scope.h"
#include "support/program_style_scope.h"
#include "support/work_counts.h"

namespace {

// A device that keeps, for each antialiased shape with a curve in it painted on it (a
// rounded outline, an arc), the lines of pixels it spans: what the rasterizer pays for.
class CurvedShapeRecorder final : public QPaintDevice {
 public:
  explicit CurvedShapeRecorder(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const QList<int>& linesSpanned() const { return engine_.lines; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        return size_.width() * 254 / 960;
      case PdmHeightMM:
        return size_.height() * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  struct Engine final : QPaintEngine {
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyHints) antialiased = state.renderHints() & QPainter::Antialiasing;
    }
    void drawPath(const QPainterPath& path) override {
      if (!antialiased) return;
      for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).type == QPainterPath::CurveToElement) {
          lines.append(qCeil(path.controlPointRect().bottom()) - qFloor(path.controlPointRect().top()));
          return;
        }
      }
    }
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF&, const QTextItem&) override {}
    bool antialiased = false;
    QList<int> lines;
  };
  QSize size_;
  mutable Engine engine_;
};

// A card in a window, a child filling it edge to edge.
struct CardWindow {
  QWidget window;
  QFrame* card = new QFrame(&window);
  QWidget* content = new QWidget;
  explicit CardWindow(QSize size) {
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    card->setGeometry(QRect(QPoint(10, 10), size));
    window.resize(size + QSize(20, 20));
    window.show();
    QApplication::processEvents();
  }
};

// What a paint of region of card shows, without the window's background (which is not
// the same colour for two windows).
QImage painted(QFrame* card, const QRegion& region) {
  QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  card->render(&image, QPoint(), region, QWidget::RenderFlags());
  return image;
}

}  // namespace

// A card's rounded background is filled from shapes no taller than its corners: an
// antialiased shape costs for each line it spans, and the sheet filled one as tall as the
// card. A paint of a strip of the card away from its corners draws no such shape.
TEST(CardStyleTest, ItsRoundedShapesSpanOnlyTheLinesOfItsCorners) {
  LightThemeScope light;
  ProgramStyleScope style;
  CardWindow page(QSize(400, 300));
  CurvedShapeRecorder whole(page.card->size());
  page.card->render(&whole, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  ASSERT_FALSE(whole.linesSpanned().isEmpty()) << "the corners are rounded";
  for (const int lines : whole.linesSpanned()) EXPECT_LE(lines, CardStyle::kRadius + 1);
  CurvedShapeRecorder strip(page.card->size());
  page.card->render(&strip, QPoint(), QRegion(0, 100, 400, 30), QWidget::DrawWindowBackground);
  EXPECT_TRUE(strip.linesSpanned().isEmpty());
}

// The card the style draws is, pixel for pixel, the one the style sheet drew from the rule
// cards had, in both themes, as tall as its corners or shorter (no rounding then), and
// its content sits inside its 1 px line as before. A card already shown takes the other
// theme's colours at a switch.
TEST(CardStyleTest, ItHasTheSheetRulesPixelsInBothThemes) {
  LightThemeScope light;
  ProgramStyleScope style;
  CardWindow shown(QSize(300, 200));
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark, Brightness::Light}) {
    AppThemeController::instance().apply(brightness);
    QApplication::processEvents();
    const AppTheme& theme = appTheme();
    SCOPED_TRACE(theme.isDark() ? "dark" : "light");
    const QImage shownCard = shown.window.grab().toImage();
    EXPECT_EQ(shownCard.pixelColor(160, 110), theme.cardColor);
    EXPECT_EQ(shownCard.pixelColor(160, 10), theme.cardLine);
    const QString rule = QString("QFrame { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(cssColor(theme.cardColor), cssColor(theme.cardLine));
    for (const QSize size : {QSize(400, 300), QSize(123, 25), QSize(61, 24), QSize(200, 23), QSize(23, 90)}) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      CardWindow drawn(size);
      CardWindow bySheet(size);
      bySheet.card->setProperty("card", false);
      bySheet.card->setStyleSheet(rule);
      QApplication::processEvents();
      EXPECT_EQ(drawn.content->geometry(), QRect(QPoint(1, 1), size - QSize(2, 2)));
      EXPECT_EQ(bySheet.content->geometry(), drawn.content->geometry());
      const QImage card = drawn.window.grab().toImage();
      EXPECT_TRUE(card == bySheet.window.grab().toImage());
      EXPECT_EQ(card.pixelColor(10 + size.width() / 2, 10 + size.height() / 2), theme.cardColor);
      EXPECT_EQ(card.pixelColor(10 + size.width() / 2, 10), theme.cardLine);
    }
  }
}

// What a paint of part of a card shows (the corners it reaches or not, the sides cut to
// it) is what the sheet's rule showed there.
TEST(CardStyleTest, APaintOfPartOfACardShowsWhatTheSheetShowed) {
  LightThemeScope light;
  ProgramStyleScope style;
  const AppTheme& theme = appTheme();
  CardWindow drawn(QSize(300, 200));
  CardWindow bySheet(QSize(300, 200));
  bySheet.card->setProperty("card", false);
  bySheet.card->setStyleSheet(QString("QFrame { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                  .arg(cssColor(theme.cardColor), cssColor(theme.cardLine)));
  QApplication::processEvents();
  for (const QRect strip : {QRect(0, 5, 300, 10), QRect(280, 0, 20, 200), QRect(5, 90, 40, 20), QRect(100, 190, 50, 10)}) {
    SCOPED_TRACE(std::to_string(strip.x()) + "," + std::to_string(strip.y()));
    EXPECT_TRUE(painted(drawn.card, strip) == painted(bySheet.card, strip));
  }
}

// A card with an accent (a left line of its own width and colour, a fill of its own or the
// theme's) is, pixel for pixel, the card the sheet drew from the rule such cards had, in
// both themes, whatever its size, its lines opaque or not; its content sits inside its
// lines as before, and moves when the accent takes another width.
TEST(CardStyleTest, AnAccentedCardHasTheSheetRulesPixels) {
  LightThemeScope light;
  ProgramStyleScope style;
  struct Accent {
    QColor edge;
    int width;
    QColor fill;
  };
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(brightness);
    QApplication::processEvents();
    const AppTheme& theme = appTheme();
    SCOPED_TRACE(theme.isDark() ? "dark" : "light");
    const Accent accents[] = {{theme.semantic.success, 4, {}},
                              {QColor("#DC2626"), 5, {}},
                              {theme.semantic.info, 5, withOpacity(theme.semantic.info, 0.04)},
                              {theme.scheme.primary, 3, theme.scheme.primaryContainer},
                              {withOpacity(theme.semantic.danger, 0.5), 4, {}},
                              {QColor(Qt::transparent), 5, {}}};
    for (const Accent& accent : accents) {
      SCOPED_TRACE(accent.edge.name(QColor::HexArgb).toStdString() + " " + std::to_string(accent.width));
      const QString rule =
          QString("QFrame { background: %1; border: 1px solid %2; border-left: %3px solid %4; border-radius: 12px; }")
              .arg(cssColor(accent.fill.isValid() ? accent.fill : theme.cardColor), cssColor(theme.cardLine))
              .arg(accent.width)
              .arg(cssColor(accent.edge));
      for (const QSize size : {QSize(400, 300), QSize(123, 25), QSize(61, 24), QSize(200, 23), QSize(23, 90)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        CardWindow drawn(size);
        CardStyle::setAccent(drawn.card, accent.edge, accent.width, accent.fill);
        CardWindow bySheet(size);
        bySheet.card->setProperty("card", false);
        bySheet.card->setStyleSheet(rule);
        QApplication::processEvents();
        EXPECT_EQ(drawn.content->geometry(), QRect(QPoint(accent.width, 1), size - QSize(accent.width + 1, 2)));
        EXPECT_EQ(bySheet.content->geometry(), drawn.content->geometry());
        EXPECT_TRUE(drawn.window.grab().toImage() == bySheet.window.grab().toImage());
      }
    }
  }
}

// An edge that changes colour is painted again alone: what the card holds past its corners
// is not; a new fill paints the card whole.
TEST(CardStyleTest, AnEdgeOfAnotherColourPaintsTheEdgeAlone) {
  LightThemeScope light;
  ProgramStyleScope style;
  const AppTheme& theme = appTheme();
  // A card of that edge, holding a widget past its corners.
  struct Holding {
    CardWindow card{QSize(300, 200)};
    QWidget* inside = new QWidget(card.content);
    explicit Holding(const QColor& edge) {
      CardStyle::setAccent(card.card, edge, 4);
      inside->setGeometry(20, 20, 100, 40);
      inside->show();
      QApplication::processEvents();
    }
    QImage onScreen() {
      return card.window.screen()->grabWindow(card.window.winId()).toImage().copy(QRect(10, 10, 300, 200));
    }
  };
  Holding drawn(theme.scheme.outline);
  PaintCount paints(drawn.inside);
  PaintCount cardPaints(drawn.card.card);
  CardStyle::setAccent(drawn.card.card, theme.semantic.danger, 4);
  QApplication::processEvents();
  EXPECT_EQ(paints.take(), 0);
  EXPECT_EQ(cardPaints.take(), 1);
  // On screen, as a card made with that edge.
  Holding fresh(theme.semantic.danger);
  EXPECT_TRUE(drawn.onScreen() == fresh.onScreen());
  CardStyle::setAccent(drawn.card.card, theme.semantic.danger, 4, theme.scheme.primaryContainer);
  QApplication::processEvents();
  EXPECT_EQ(paints.take(), 1);
}

// An accented card is filled from shapes no taller than its corners too, and a paint of
// part of it shows what the sheet's rule showed there.
TEST(CardStyleTest, AnAccentedCardSpansOnlyItsCornersAndPaintsInPartsAsTheSheet) {
  LightThemeScope light;
  ProgramStyleScope style;
  const AppTheme& theme = appTheme();
  CardWindow drawn(QSize(300, 200));
  CardStyle::setAccent(drawn.card, theme.semantic.success, 5);
  CardWindow bySheet(QSize(300, 200));
  bySheet.card->setProperty("card", false);
  bySheet.card->setStyleSheet(
      QString("QFrame { background: %1; border: 1px solid %2; border-left: 5px solid %3; border-radius: 12px; }")
          .arg(cssColor(theme.cardColor), cssColor(theme.cardLine), cssColor(theme.semantic.success)));
  QApplication::processEvents();
  CurvedShapeRecorder whole(drawn.card->size());
  drawn.card->render(&whole, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  ASSERT_FALSE(whole.linesSpanned().isEmpty()) << "the corners are rounded";
  for (const int lines : whole.linesSpanned()) EXPECT_LE(lines, CardStyle::kRadius + 1);
  for (const QRect strip : {QRect(0, 5, 300, 10), QRect(0, 0, 20, 200), QRect(2, 90, 40, 20), QRect(0, 190, 50, 10)}) {
    SCOPED_TRACE(std::to_string(strip.x()) + "," + std::to_string(strip.y()));
    EXPECT_TRUE(painted(drawn.card, strip) == painted(bySheet.card, strip));
  }
}

// A card of a named fill takes that fill for the theme shown, at a switch too, with the
// pixels of the sheet's rule for it; a name nobody made leaves the theme's card colour.
TEST(CardStyleTest, ACardOfANamedFillTakesItForTheThemeShown) {
  static const CardStyle::Fill tint("cardStyleTestTint",
                                    [](const AppTheme& t) { return withOpacity(t.semantic.success, 0.12); });
  LightThemeScope light;
  ProgramStyleScope style;
  CardWindow drawn(QSize(300, 200));
  CardStyle::setFill(drawn.card, "cardStyleTestTint");
  CardWindow unknown(QSize(300, 200));
  CardStyle::setFill(unknown.card, "nobodysTint");
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(brightness);
    const AppTheme& theme = appTheme();
    SCOPED_TRACE(theme.isDark() ? "dark" : "light");
    CardWindow bySheet(QSize(300, 200));
    bySheet.card->setProperty("card", false);
    bySheet.card->setStyleSheet(QString("QFrame { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                    .arg(cssColor(withOpacity(theme.semantic.success, 0.12)), cssColor(theme.cardLine)));
    QApplication::processEvents();
    EXPECT_TRUE(drawn.window.grab().toImage() == bySheet.window.grab().toImage());
    EXPECT_EQ(unknown.window.grab().toImage().pixelColor(160, 110), theme.cardColor);
  }
}

// A card of another shape (corners of another radius, or no line round its fill) is,
// pixel for pixel, the card the sheet drew from the rule of that shape, in both themes,
// whatever its size, painted whole or in parts; its content sits inside its line, or
// reaches its sides when it has none.
TEST(CardStyleTest, ACardOfAnotherShapeHasTheSheetRulesPixels) {
  static const CardStyle::Fill tint("cardStyleTestShapeTint", [](const AppTheme& t) { return t.scheme.primaryContainer; });
  LightThemeScope light;
  ProgramStyleScope style;
  struct Shape {
    int radius;
    bool lined;
    const char* fill;
  };
  const Shape shapes[] = {{10, true, nullptr}, {12, false, "cardStyleTestShapeTint"}, {10, false, nullptr}};
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(brightness);
    QApplication::processEvents();
    const AppTheme& theme = appTheme();
    SCOPED_TRACE(theme.isDark() ? "dark" : "light");
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(std::to_string(shape.radius) + (shape.lined ? " lined" : " unlined"));
      const QColor fill = shape.fill ? theme.scheme.primaryContainer : theme.cardColor;
      const QString border = shape.lined ? QString("1px solid %1").arg(cssColor(theme.cardLine)) : QString("none");
      const QString rule = QString("QFrame { background: %1; border: %2; border-radius: %3px; }")
                               .arg(cssColor(fill), border)
                               .arg(shape.radius);
      for (const QSize size : {QSize(400, 300), QSize(168, 58), QSize(61, 24), QSize(200, 19), QSize(19, 90)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        CardWindow drawn(size);
        if (shape.fill) CardStyle::setFill(drawn.card, shape.fill);
        CardStyle::setShape(drawn.card, shape.radius, shape.lined);
        CardWindow bySheet(size);
        bySheet.card->setProperty("card", false);
        bySheet.card->setStyleSheet(rule);
        QApplication::processEvents();
        const int line = shape.lined ? 1 : 0;
        EXPECT_EQ(drawn.content->geometry(), QRect(QPoint(line, line), size - QSize(2 * line, 2 * line)));
        EXPECT_EQ(bySheet.content->geometry(), drawn.content->geometry());
        EXPECT_TRUE(drawn.window.grab().toImage() == bySheet.window.grab().toImage());
        for (const QRect strip : {QRect(0, 3, size.width(), 8), QRect(size.width() - 9, 0, 9, size.height()),
                                  QRect(2, size.height() / 2, 30, 6), QRect(5, size.height() - 4, 50, 4)}) {
          SCOPED_TRACE(std::to_string(strip.x()) + "," + std::to_string(strip.y()));
          EXPECT_TRUE(painted(drawn.card, strip) == painted(bySheet.card, strip));
        }
      }
    }
  }
}
