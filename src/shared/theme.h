#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

class DesktopColorScheme;
class FontWarmUp;
class QApplication;
class QDBusConnection;

enum class Brightness { Light, Dark };

// Status colours that the colour scheme lacks; every screen takes them from here.
struct AppSemanticColors {
  QColor success;
  QColor onSuccess;
  QColor successContainer;
  QColor onSuccessContainer;
  QColor warningContainer;
  QColor onWarningContainer;
  QColor info;
  QColor danger;

  static AppSemanticColors forBrightness(Brightness b);
  // Every colour interpolated towards other's at t; without other, this set.
  AppSemanticColors lerp(const AppSemanticColors* other, double t) const;
  bool operator==(const AppSemanticColors&) const = default;
};

// The Material 3 colour roles generated from the seed colour #1E4D8C
// (tonal-spot scheme), with primary and surface replaced by the brand values.
struct AppColorScheme {
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, onSurfaceVariant;
  QColor surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
  QColor outline, outlineVariant;
  QColor inverseSurface, onInverseSurface, inversePrimary;
};

// One complete look for a brightness: scheme, the app's own surface colours and
// the semantic colours. palette() and styleSheet() turn it into Qt terms.
struct AppTheme {
  Brightness brightness = Brightness::Light;
  AppColorScheme scheme;
  QColor scaffoldBackground;  // page background
  QColor cardColor;
  QColor cardLine;  // card borders and dividers
  QColor inputFill;
  QColor inputBorder;  // inputs and chips
  QColor barBackground;  // app bar, navigation bar and rail
  QColor sheetBackground;
  AppSemanticColors semantic;

  bool isDark() const { return brightness == Brightness::Dark; }
  // Primary at 14 % opacity: the selected navigation destination.
  QColor navigationIndicator() const;
  QPalette palette() const;
  // The one application style sheet. Widgets opt into the variants with dynamic
  // properties, listed at the top of theme.cpp.
  QString styleSheet() const;
};

AppTheme buildAppTheme(Brightness brightness);

// The family of the application's text, when installed.
QString themeFontFamily();

// The font with the colour emoji family after its own: an emoji is then taken
// from there at once, where Qt would ask fontconfig about every installed family
// in turn until one has it. For a text of letters and emoji only: a symbol both
// fonts lack falls back to the system's fonts as before, but one the emoji font
// has (♥, ✓, ↔) is then drawn in colour.
QFont withEmojiFamily(QFont font);

// Dark when the palette's window is darker than its text.
Brightness brightnessOfPalette(const QPalette& palette);

// The theme in force. It follows the light or dark preference the desktop
// publishes (followDesktop), else the system's palette (Qt 6.4 reads no
// colour-scheme setting: its palette stays light on a dark GNOME or KDE), and
// re-applies itself when either changes.
class AppThemeController : public QObject {
  Q_OBJECT
 public:
  static AppThemeController& instance();

  const AppTheme& theme() const { return theme_; }
  // Reads the system palette, then applies the matching theme to the application
  // and keeps following the system. The text family is looked up by fonts when
  // given (the lookup done ahead), else here.
  void install(QApplication& app, FontWarmUp* fonts = nullptr);
  // Follows the preference the desktop's portal publishes on this bus (the session
  // bus in the program) from its first answer on; while it states none, the system
  // palette decides. A second call replaces the first.
  void followDesktop(const QDBusConnection& bus);
  // Before the first window shows: applies the desktop's first answer if it comes within
  // a short bound (DesktopColorScheme::waitForFirstReading).
  void waitForDesktop();
  // Applies a brightness (also used by tests and screenshots).
  void apply(Brightness brightness);

 Q_SIGNALS:
  // Emitted just before the application's palette and style sheet change, and after.
  void aboutToChange();
  void changed(const AppTheme& theme);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AppThemeController();
  void followSystem();
  // The desktop's preference, else the system palette's brightness last read.
  Brightness preferredBrightness() const;

  AppTheme theme_;
  QApplication* app_ = nullptr;
  DesktopColorScheme* desktop_ = nullptr;
  Brightness systemBrightness_ = Brightness::Light;
  bool applying_ = false;
  bool recheckQueued_ = false;
};

// Rules a feature adds to the application's style sheet, for looks its widgets name by
// object name or dynamic property instead of each carrying a style sheet (parsed and
// matched again for every widget):
//   const AppStyleRules rules([](const AppTheme& t) { return QStringLiteral("QLabel#x { ... }"); });
// Made at load time, before the theme is installed; the text may use the theme's colour
// names (@card, @cardLine, @danger, ...). They come after the theme's own rules.
class AppStyleRules {
 public:
  using Make = QString (*)(const AppTheme&);
  explicit AppStyleRules(Make make) : make_(make), next_(last_) { last_ = this; }
  AppStyleRules(const AppStyleRules&) = delete;
  AppStyleRules& operator=(const AppStyleRules&) = delete;
  // The rules of every feature for that theme.
  static QString all(const AppTheme& theme);

 private:
  Make make_;
  const AppStyleRules* next_;
  static inline const AppStyleRules* last_ = nullptr;
};

// Shorthands for screens.
const AppTheme& appTheme();
const AppSemanticColors& semanticColors();
// A colour as the application's style sheet writes it.
QString cssColor(const QColor& c);
