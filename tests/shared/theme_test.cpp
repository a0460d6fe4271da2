/*
 * Checks the theme in three stages: the values built for a brightness, the same values once
 * AppThemeController has applied them to the application, and last the geometry and pixels of real
 * widgets. The controller and the application's palette and style sheet are shared by the whole
 * process, so an applied brightness outlasts its test. For that reason the tests that switch to
 * dark finish in light.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGlyphRun>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTextLayout>
#include <QSignalSpy>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "shared/date_picker_dialog.h"
#include "shared/theme.h"
#include "support/program_style_scope.h"

TEST(Theme, SemanticColoursPerBrightness) {
  const auto light = AppSemanticColors::forBrightness(Brightness::Light);
  const auto dark = AppSemanticColors::forBrightness(Brightness::Dark);
  EXPECT_EQ(light.success, QColor("#15803D"));
  EXPECT_EQ(light.onWarningContainer, QColor("#78350F"));
  EXPECT_EQ(light.danger, QColor("#DC2626"));
  EXPECT_EQ(dark.success, QColor("#4ADE80"));
  EXPECT_EQ(dark.warningContainer, QColor("#451A03"));
  EXPECT_EQ(dark.info, QColor("#38BDF8"));
}

// Without another set of colours the receiver comes back unchanged, whatever the fraction. At 0
// and 1 the result must equal the ends exactly, so rounding may not shift a colour there.
TEST(Theme, LerpInterpolatesEveryColourAndKeepsReceiverWithoutOther) {
  const auto light = AppSemanticColors::forBrightness(Brightness::Light);
  const auto dark = AppSemanticColors::forBrightness(Brightness::Dark);
  EXPECT_EQ(light.lerp(nullptr, 0.5), light);
  EXPECT_EQ(light.lerp(&dark, 0.0), light);
  EXPECT_EQ(light.lerp(&dark, 1.0), dark);
  // For success, red runs from 21 to 74, whose middle 47.5 becomes 48; green from 128 to 222 gives
  // 175; blue from 61 to 128 gives 94.5, which becomes 95.
  const auto half = light.lerp(&dark, 0.5);
  // #15803D and #4ADE80 meet half way; halves round up
  EXPECT_EQ(half.success, QColor(48, 175, 95));
  EXPECT_EQ(half.onSuccess, QColor(130, 151, 139));
}

TEST(Theme, SchemeKeepsBrandPrimaryAndSurface) {
  const AppTheme light = buildAppTheme(Brightness::Light);
  const AppTheme dark = buildAppTheme(Brightness::Dark);
  EXPECT_EQ(light.scheme.primary, QColor("#1E4D8C"));
  EXPECT_EQ(light.scheme.surface, QColor("#FFFFFF"));
  EXPECT_EQ(dark.scheme.primary, QColor("#9DC1F0"));
  EXPECT_EQ(dark.scheme.surface, QColor("#15191F"));
  EXPECT_EQ(light.scaffoldBackground, QColor("#F4F6FA"));
  EXPECT_EQ(dark.scaffoldBackground, QColor("#0E1116"));
  EXPECT_EQ(dark.cardLine, QColor("#2A313C"));
  EXPECT_EQ(light.inputBorder, QColor("#D6DEE8"));
  // The palette repeats values of the theme: Window has the colour of scaffoldBackground, and Text
  // that of the scheme's onSurface.
  EXPECT_EQ(light.palette().color(QPalette::Window), QColor("#F4F6FA"));
  EXPECT_EQ(dark.palette().color(QPalette::Text), dark.scheme.onSurface);
}

TEST(Theme, StyleSheetCarriesThemeColoursAndNoUnresolvedName) {
  for (auto b : {Brightness::Light, Brightness::Dark}) {
    const AppTheme t = buildAppTheme(b);
    const QString css = t.styleSheet();
    // Names in the sheet are marked with '@'; one that was not replaced by its value would still
    // carry the mark. The sheet can therefore hold no '@' for another purpose.
    EXPECT_FALSE(css.contains('@')) << css.toStdString();
    // Colours as #rrggbb, translucent ones as #aarrggbb (read faster than rgba()).
    const QColor p = t.scheme.primary;
    // These checks look for the text of a rule as written, spaces and order of properties
    // included, so reformatting the sheet means changing them too.
    EXPECT_TRUE(css.contains(QStringLiteral("QPushButton[variant=\"filled\"] { color: %1; background: %2;")
                                 .arg(t.scheme.onPrimary.name(), p.name())))
        << css.toStdString();
    // The alpha comes first in this notation: 0.08 of 255 is 20, or 14 in hexadecimal, so the
    // light primary #1E4D8C becomes #141e4d8c.
    QColor hover = p;
    hover.setAlphaF(0.08);
    EXPECT_TRUE(css.contains(QStringLiteral("QPushButton:hover { background: %1; }").arg(hover.name(QColor::HexArgb))))
        << css.toStdString();
    EXPECT_FALSE(css.contains("rgba(")) << css.toStdString();
  }
}

// Qt reads a translucent colour of the sheet with its alpha: a disabled button's
// text is the text colour at 38 %, as the sheet asks.
TEST(Theme, TranslucentColoursOfTheSheetKeepTheirAlpha) {
  for (auto b : {Brightness::Light, Brightness::Dark}) {
    const AppTheme t = buildAppTheme(b);
    QWidget host;
    host.setPalette(QPalette(Qt::red));  // the colour can come from the sheet only
    host.setStyleSheet(t.styleSheet());
    host.ensurePolished();  // Qt forgets the sheet it read for a polished widget only, as it goes
    // Declared after its parent, so it is destroyed first and leaves the host nothing to delete;
    // the other way round the host would delete an object on the stack.
    QPushButton button("Enregistrer", &host);
    button.setEnabled(false);
    // Applies the sheet to the button without showing it; until then its palette does not have the
    // colours of the sheet.
    button.ensurePolished();
    const QColor shown = button.palette().color(QPalette::Disabled, QPalette::ButtonText);
    // rgb() leaves the alpha out, so the colour and its transparency are checked one after the
    // other.
    EXPECT_EQ(shown.rgb(), t.scheme.onSurface.rgb());
    EXPECT_EQ(shown.alpha(), 97);  // 0.38 of 255
  }
}

// A round trip: the palette built for a brightness has to be read back as that same brightness.
TEST(Theme, BrightnessInferredFromPalette) {
  EXPECT_EQ(brightnessOfPalette(buildAppTheme(Brightness::Dark).palette()), Brightness::Dark);
  EXPECT_EQ(brightnessOfPalette(buildAppTheme(Brightness::Light).palette()), Brightness::Light);
}

namespace {

// What a line of text is drawn with: per run, the family, glyphs and their places.
struct DrawnRun {
  // Glyph indexes mean something only within their own font, so the family is compared along with
  // them.
  QString family;
  QList<quint32> glyphs;
  QList<QPointF> positions;
  bool operator==(const DrawnRun&) const = default;
  // GoogleTest finds this function by its name and argument, and prints a short summary instead of
  // the bytes of the object when a comparison fails.
  friend void PrintTo(const DrawnRun& run, std::ostream* out) {
    *out << run.family.toStdString() << " (" << run.glyphs.size() << " glyphs)";
  }
};

// Lays the text out on one line and returns its runs. Characters taken from different fonts end up
// in different runs, which is how a fallback font becomes visible.
std::vector<DrawnRun> drawnRuns(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  std::vector<DrawnRun> runs;
  for (const QGlyphRun& run : layout.glyphRuns())
    runs.push_back({run.rawFont().familyName(), run.glyphIndexes(), run.positions()});
  return runs;
}

}  // namespace

TEST(Theme, EmojiFamilyDrawsAsTheSystemsFallbackAndKeepsItForOtherCharacters) {
  QFont plain(themeFontFamily());
  plain.setPixelSize(15);
  plain.setWeight(QFont::Bold);
  const QFont withEmoji = withEmojiFamily(plain);
  EXPECT_EQ(withEmoji.families(), QStringList({"Roboto", "Noto Color Emoji"}));
  // Asking twice must not add the emoji family a second time.
  EXPECT_EQ(withEmojiFamily(withEmoji).families(), withEmoji.families());

  // An emoji, and a name with letters and a sign that neither family has.
  const QString text = QStringLiteral("Bienvenue 👋 Dvořák שרה ∰");
  const std::vector<DrawnRun> runs = drawnRuns(text, withEmoji);
  // Naming the emoji family may not alter the drawing: the same fonts, glyphs and positions have
  // to come out as when the system finds the fallback by itself.
  EXPECT_EQ(runs, drawnRuns(text, plain));
  QStringList families;
  for (const DrawnRun& run : runs) {
    families << run.family;
    // Glyph 0 is the one a font shows for a character it does not have.
    EXPECT_FALSE(run.glyphs.contains(0u)) << run.family.toStdString() << ": a character drawn as a box";
  }
  EXPECT_TRUE(families.contains("Roboto")) << families.join(", ").toStdString();
  EXPECT_TRUE(families.contains("Noto Color Emoji")) << families.join(", ").toStdString();
  // What is left after taking out the two named families is the fallback for the other characters,
  // so this test depends on the fonts installed where it runs.
  families.removeAll("Roboto");
  families.removeAll("Noto Color Emoji");
  EXPECT_FALSE(families.isEmpty()) << "the Hebrew name and the sign come from another installed font";
}

TEST(Theme, ControllerAppliesPaletteAndStyleSheetToTheApplication) {
  auto& c = AppThemeController::instance();
  // Connected before the first apply(), so that both switches are counted: one signal for dark and
  // one for light.
  QSignalSpy spy(&c, &AppThemeController::changed);
  c.apply(Brightness::Dark);
  EXPECT_EQ(appTheme().brightness, Brightness::Dark);
  EXPECT_EQ(semanticColors().success, QColor("#4ADE80"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#0E1116"));
  EXPECT_EQ(qApp->styleSheet(), appTheme().styleSheet());
  c.apply(Brightness::Light);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#F4F6FA"));
  EXPECT_EQ(spy.count(), 2);
}

TEST(Theme, ThemeChangeOfTheSystemRereadsTheSystemPalette) {
  auto& c = AppThemeController::instance();
  // The event below is sent to an ordinary widget, not to the controller; install() is what lets
  // the controller learn of it.
  c.install(*qApp);
  c.apply(Brightness::Dark);
  ASSERT_EQ(appTheme().brightness, Brightness::Dark);
  // The offscreen platform's own palette is light: a theme change brings the light theme back.
  QWidget w;
  // Dark was applied by hand just before, so ending in light shows that the palette was read
  // again. Events are processed before the check, so that work queued by the change is done.
  QEvent change(QEvent::ThemeChange);
  QCoreApplication::sendEvent(&w, &change);
  QCoreApplication::processEvents();
  EXPECT_EQ(appTheme().brightness, Brightness::Light);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#F4F6FA"));
}

namespace {

// How many pixels of an image are close to a colour.
int pixelsNear(const QImage& image, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Adds up the differences of the three channels and ignores alpha: 20, 20 and 19 make 59 and
      // count as near, 20 each make 60 and do not. The margin lets slightly blended pixels count.
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) < 60)
        ++n;
    }
  return n;
}

}  // namespace

// Opened, a list shows every entry down to its last one whole without being scrolled,
// under the program's own style as under Fusion; a long list scrolls to its last entry.
TEST(Theme, DropDownListsShowTheirLastEntryWhole) {
  for (const bool programStyle : {true, false}) {
  SCOPED_TRACE(programStyle ? "program style" : "Fusion");
  // Lives for one round of the loop. It is set up before the window is created and, being declared
  // earlier, ends after the window and its lists are destroyed.
  std::optional<ProgramStyleScope> style;
  if (programStyle) style.emplace();
  AppThemeController::instance().apply(Brightness::Light);
  QWidget window;
  auto* shortList = new QComboBox(&window);
  shortList->addItems({"Brouillon", "Planifiée", "En cours", "Terminée", "Annulée"});
  auto* longList = new QComboBox(&window);
  // 19 entries are more than the 10 a combo box shows by default, so this list has to scroll while
  // the one with five does not.
  for (int i = 1; i <= 19; ++i) longList->addItem(QString("Diagnostic %1").arg(i));
  longList->move(0, 60);
  window.resize(400, 700);
  window.show();
  // A widget gets the keyboard focus only in an active window, and the loop below insists on that
  // focus.
  window.activateWindow();
  QApplication::processEvents();
  for (QComboBox* combo : {shortList, longList}) {
    // Focused, as a click leaves it: the list is sized with the border of the moment.
    combo->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(combo->hasFocus());
    combo->showPopup();
    QApplication::processEvents();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    // Decided by the combo's own limit. Where everything fits, a scroll range of 0 proves that no
    // entry is hidden; a longer list is first scrolled to its end.
    const bool fits = combo->count() <= combo->maxVisibleItems();
    if (fits) {
      EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << combo->count() << " entries scroll";
    } else {
      list->scrollToBottom();
      QApplication::processEvents();
    }
    // The rectangle is in viewport coordinates, and bottom() is the last row of pixels inside it:
    // an entry at y = 80 with a height of 20 ends at 99, which just fits a viewport 100 high.
    const QRect last = list->visualRect(list->model()->index(combo->count() - 1, 0));
    EXPECT_LE(last.bottom(), list->viewport()->height() - 1)
        << combo->count() << " entries: " << last.y() << "+" << last.height() << " in " << list->viewport()->height();
    // Closed before the next list takes its turn, as an open popup would hold on to the input.
    combo->hidePopup();
  }
  }
}

TEST(Theme, CalendarHeaderReadsInBothThemes) {
  for (Brightness b : {Brightness::Light, Brightness::Dark}) {
    AppThemeController::instance().apply(b);
    // Made without a parent, so the pointer owns it. The brightness is applied beforehand, so the
    // calendar is built under the theme being checked.
    std::unique_ptr<QCalendarWidget> calendar(makeCalendar(nullptr, QDate(2026, 3, 5)));
    calendar->resize(420, 320);
    calendar->show();
    QApplication::processEvents();
    // This is the object name Qt gives the header inside its calendar. It is no part of the public
    // interface, hence the ASSERT before the header is used.
    auto* header = calendar->findChild<QWidget*>("qt_calendar_navigationbar");
    ASSERT_NE(header, nullptr);
    const QImage look = header->grab().toImage();
    const AppColorScheme& s = appTheme().scheme;
    // The background must cover more than half of the header. The writing takes far less room, so
    // 20 pixels in its colour are enough to show that it is there and readable.
    EXPECT_GT(pixelsNear(look, s.primary), look.width() * look.height() / 2) << "header on the primary colour";
    EXPECT_GT(pixelsNear(look, s.onPrimary), 20) << "month name in the colour made to read on it";
  }
  AppThemeController::instance().apply(Brightness::Light);
}
