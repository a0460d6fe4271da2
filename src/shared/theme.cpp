/*
 * Builds the application's light and dark themes and keeps the running application on one of them.
 * buildAppTheme() fills an AppTheme from fixed colour tables; palette() and styleSheet() then turn
 * that value into what Qt takes, the second by replacing @names in a template. AppThemeController
 * holds the current theme, and its apply() is where the theme is replaced and announced. install()
 * makes the first call; later calls come from the desktop's colour preference or from a theme
 * change event, which leads to a second look at the platform's palette. While the controller
 * changes the palette itself, applying_ keeps its own event filter quiet.
 */
#include "shared/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QTimer>

#include "platform/desktop_color_scheme.h"
#include "shared/font_warm_up.h"

// Style sheet hooks (dynamic properties, set before the widget is shown):
//   QPushButton  variant = "filled" | "tonal" | "text" | "danger"   (default: outlined)
//   QPushButton  chip = true (checkable filter chip)
//   QToolButton  variant = "icon" (flat round icon button)
//   QFrame       card = true (drawn by CardStyle); divider = true (a 1 px line: give it a fixed width or height)
//   QWidget      surface = "sheet" | "bar" | "card" | "page"
//   QLabel       textStyle = "headlineSmall" | "titleLarge" | "titleMedium" | "titleSmall"
//                          | "bodyLarge" | "bodySmall" | "labelSmall"
//                muted = true (secondary text colour); bold = true (weight 700, over textStyle);
//                semibold = true (weight 600); fontPx = 10 | 11 | 12 | 13 | 15 | 16 (a size, over textStyle);
//                tone = "outline" | "primary" | "danger" | "success" | "error" (a text colour)
//                emptyState = "title" | "message" (the texts of an EmptyState); bannerText = true
//                (an InfoBanner's); sectionHeader = true (a SectionHeader's title); statValue = true, statLabelPx = 11 | 12 (a StatCard's)
//                dialogTitle = true (a dialog's heading); sheetText = "title" | "subtitle" | "heading"
//                (a bottom sheet's title, the line under it, a row's heading)
//   QListView    fullHeight = true (a list as tall as its lines, on the page's background)
//   Object names: appBar, appBarTitle (the page bar), navigationRail, navigationBar.

namespace {

// Takes "#RRGGBB" as Qt parses it. Eight digits would be read with the alpha first, and text Qt
// cannot parse gives an invalid colour rather than an error.
QColor hex(const char* s) { return QColor(QString::fromLatin1(s)); }

// Each "on" colour is the one for text or icons drawn over the colour of the same name: palette()
// puts onPrimary on primary for selected text. Both schemes fill the same roles, so a role added
// here needs its value in darkScheme() too.
AppColorScheme lightScheme() {
  AppColorScheme s;
  s.primary = hex("#1E4D8C");
  s.onPrimary = hex("#FFFFFF");
  s.primaryContainer = hex("#D6E3FF");
  s.onPrimaryContainer = hex("#274777");
  s.secondary = hex("#555F71");
  s.onSecondary = hex("#FFFFFF");
  s.secondaryContainer = hex("#DAE2F9");
  s.onSecondaryContainer = hex("#3E4759");
  s.tertiary = hex("#6F5575");
  s.onTertiary = hex("#FFFFFF");
  s.tertiaryContainer = hex("#F9D8FD");
  s.onTertiaryContainer = hex("#563E5C");
  s.error = hex("#BA1A1A");
  s.onError = hex("#FFFFFF");
  s.errorContainer = hex("#FFDAD6");
  s.onErrorContainer = hex("#93000A");
  s.surface = hex("#FFFFFF");
  s.onSurface = hex("#191C20");
  s.onSurfaceVariant = hex("#44474E");
  // The container steps get darker from Low to Highest here, #F3F3FA down to #E2E2E9; in the dark
  // scheme the same steps get lighter.
  s.surfaceContainerLow = hex("#F3F3FA");
  s.surfaceContainer = hex("#EDEDF4");
  s.surfaceContainerHigh = hex("#E7E8EE");
  s.surfaceContainerHighest = hex("#E2E2E9");
  s.outline = hex("#74777F");
  s.outlineVariant = hex("#C4C6D0");
  s.inverseSurface = hex("#2E3036");
  s.onInverseSurface = hex("#F0F0F7");
  s.inversePrimary = hex("#A9C7FF");
  return s;
}

// The container pairs are those of the light scheme with the two colours swapped: primaryContainer
// is #274777 under #D6E3FF here, and #D6E3FF under #274777 there. The secondary, tertiary and
// error containers follow the same rule, so a change to one side breaks the symmetry unless the
// other follows.
AppColorScheme darkScheme() {
  AppColorScheme s;
  s.primary = hex("#9DC1F0");
  s.onPrimary = hex("#09305F");
  s.primaryContainer = hex("#274777");
  s.onPrimaryContainer = hex("#D6E3FF");
  s.secondary = hex("#BEC7DC");
  s.onSecondary = hex("#283141");
  s.secondaryContainer = hex("#3E4759");
  s.onSecondaryContainer = hex("#DAE2F9");
  s.tertiary = hex("#DCBCE1");
  s.onTertiary = hex("#3F2845");
  s.tertiaryContainer = hex("#563E5C");
  s.onTertiaryContainer = hex("#F9D8FD");
  s.error = hex("#FFB4AB");
  s.onError = hex("#690005");
  s.errorContainer = hex("#93000A");
  s.onErrorContainer = hex("#FFDAD6");
  s.surface = hex("#15191F");
  s.onSurface = hex("#E2E2E9");
  s.onSurfaceVariant = hex("#C4C6D0");
  // From Low to Highest these go from #191C20 up to #33353A: a raised surface is lighter in the
  // dark theme.
  s.surfaceContainerLow = hex("#191C20");
  s.surfaceContainer = hex("#1D2024");
  s.surfaceContainerHigh = hex("#282A2F");
  s.surfaceContainerHighest = hex("#33353A");
  s.outline = hex("#8E9099");
  s.outlineVariant = hex("#44474E");
  s.inverseSurface = hex("#E2E2E9");
  s.onInverseSurface = hex("#2E3036");
  s.inversePrimary = hex("#405F90");
  return s;
}

// Mixes each channel on its own, alpha included, and rounds: from 21 to 74 at t = 0.5 is 47.5, so
// 48. With t at 0 the result is a, at 1 it is b. t is not clamped, and a channel pushed outside 0
// to 255 makes the QColor invalid.
QColor lerpColor(const QColor& a, const QColor& b, double t) {
  auto mix = [t](int x, int y) { return qRound(x + (y - x) * t); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                mix(a.alpha(), b.alpha()));
}


// Replaces the alpha, whatever the colour had before. It works on its own copy, so the scheme's
// colour stays opaque. An opacity of 0.38 reads back as alpha 97, since 0.38 × 255 is 96.9.
QColor withAlpha(QColor c, double opacity) {
  c.setAlphaF(opacity);
  return c;
}

}  // namespace

// Opaque #1E4D8C gives "#1e4d8c"; the light onSurface at 0.38 gives "#61191c20", 0x61 being alpha
// 97. Qt puts the alpha first, unlike the web's #rrggbbaa, so this text is for Qt style sheets
// only.
QString cssColor(const QColor& c) {
  // #aarrggbb when translucent: Qt reads a hex colour as one token, where
  // rgba() is a function whose arguments it parses again for each brush.
  return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// The values are given by position, in the order lerp() lists them: success, its text, its
// container, the container's text, the warning container and its text, info, danger. Reordering
// the members means reordering both lists here and the one in lerp(); the compiler would not
// notice, as they are all colours.
AppSemanticColors AppSemanticColors::forBrightness(Brightness b) {
  if (b == Brightness::Dark)
    return {hex("#4ADE80"), hex("#052E16"), hex("#14532D"), hex("#BBF7D0"),
            hex("#451A03"), hex("#FDE68A"), hex("#38BDF8"), hex("#F87171")};
  return {hex("#15803D"), hex("#FFFFFF"), hex("#DCFCE7"), hex("#14532D"),
          hex("#FEF3C7"), hex("#78350F"), hex("#0284C7"), hex("#DC2626")};
}

// Without another set there is nothing to mix towards, so the colours come back unchanged whatever
// t is. Otherwise t runs from this set at 0 to the other at 1, with lerpColor()'s limits on its
// range.
AppSemanticColors AppSemanticColors::lerp(const AppSemanticColors* other, double t) const {
  if (!other) return *this;
  return {lerpColor(success, other->success, t),
          lerpColor(onSuccess, other->onSuccess, t),
          lerpColor(successContainer, other->successContainer, t),
          lerpColor(onSuccessContainer, other->onSuccessContainer, t),
          lerpColor(warningContainer, other->warningContainer, t),
          lerpColor(onWarningContainer, other->onWarningContainer, t),
          lerpColor(info, other->info, t),
          lerpColor(danger, other->danger, t)};
}

// Depends on the brightness alone and touches no application state, so a theme can be built
// without being applied. Each branch sets the same fields; one set in a single branch would differ
// between themes by accident.
AppTheme buildAppTheme(Brightness brightness) {
  AppTheme t;
  t.brightness = brightness;
  t.semantic = AppSemanticColors::forBrightness(brightness);
  if (brightness == Brightness::Dark) {
    t.scheme = darkScheme();
    t.scaffoldBackground = hex("#0E1116");
    t.cardColor = hex("#1A1F27");
    t.cardLine = hex("#2A313C");
    t.inputFill = hex("#1A1F27");
    t.inputBorder = hex("#39424F");
    t.barBackground = hex("#15191F");
    t.sheetBackground = hex("#1A1F27");
  } else {
    t.scheme = lightScheme();
    t.scaffoldBackground = hex("#F4F6FA");
    // Cards, inputs, bars and sheets share the same white here, so it is cardLine, inputBorder and
    // the greyer scaffold that keep them apart. Making one of those lines white would make its
    // edge vanish.
    t.cardColor = hex("#FFFFFF");
    t.cardLine = hex("#E4E9F0");
    t.inputFill = hex("#FFFFFF");
    t.inputBorder = hex("#D6DEE8");
    t.barBackground = hex("#FFFFFF");
    t.sheetBackground = hex("#FFFFFF");
  }
  return t;
}

// The same tint as the sheet's @primaryPressed. Being translucent, it takes on whatever lies under
// it, so it suits the light and the dark bar without a colour of its own.
QColor AppTheme::navigationIndicator() const { return withAlpha(scheme.primary, 0.14); }

QPalette AppTheme::palette() const {
  const AppColorScheme& s = scheme;
  QPalette p;
  // For roles that look the same whether or not the window has focus. The Disabled group is left
  // out because those text roles get their faded colour further down.
  auto both = [&p](QPalette::ColorRole role, const QColor& c) {
    p.setColor(QPalette::Active, role, c);
    p.setColor(QPalette::Inactive, role, c);
  };
  // Gives every group a full set of background and accent roles first. The Disabled highlight
  // colours set here are replaced below, so those lines must stay after this loop.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, scaffoldBackground);
    p.setColor(group, QPalette::Base, inputFill);
    p.setColor(group, QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(group, QPalette::Button, cardColor);
    p.setColor(group, QPalette::Light, isDark() ? s.surfaceContainerHighest : QColor(Qt::white));
    p.setColor(group, QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(group, QPalette::Mid, s.outlineVariant);
    p.setColor(group, QPalette::Dark, s.outline);
    p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, isDark() ? 160 : 60));
    p.setColor(group, QPalette::Highlight, s.primary);
    p.setColor(group, QPalette::HighlightedText, s.onPrimary);
    p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(group, QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(group, QPalette::Link, s.primary);
    p.setColor(group, QPalette::LinkVisited, s.tertiary);
    p.setColor(group, QPalette::PlaceholderText, s.onSurfaceVariant);
  }
  both(QPalette::WindowText, s.onSurface);
  both(QPalette::Text, s.onSurface);
  both(QPalette::ButtonText, s.onSurface);
  both(QPalette::BrightText, s.error);
  // The text colour at 38 % rather than a fixed grey, so disabled text fades towards whatever is
  // behind it. The style sheet's @disabledText is computed the same way, which keeps widgets
  // styled by the sheet and those drawn from the palette alike.
  const QColor disabled = withAlpha(s.onSurface, 0.38);
  p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
  p.setColor(QPalette::Disabled, QPalette::Text, disabled);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
  p.setColor(QPalette::Disabled, QPalette::BrightText, disabled);
  // A disabled selection loses the primary colour and becomes a 12 % tint of the text colour. Its
  // text must change with it: onPrimary, white in the light theme, would be unreadable on so faint
  // a tint.
  p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(s.onSurface, 0.12));
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabled);
  return p;
}

// Works in three steps whose order matters: the template, then the rules registered through
// AppStyleRules, then the replacement of the @names over the whole text. The result holds plain
// colours, so it is valid for this theme only and is made again for each change.
QString AppTheme::styleSheet() const {
  const AppColorScheme& s = scheme;
  // Sizes here depend on each other. A focused field's border grows from 1 to 2 px while its
  // padding drops from 13 to 12, so the text stays 14 px from the edge; text edits go from 1 + 8
  // to 2 + 7. A chip is 30 px plus two 1 px borders, 32 in all, and its radius of 16 rounds the
  // ends fully. A radio button is 16 + 2 × 2 = 20 px with a radius of 10. Change such numbers
  // together.
  QString css = QStringLiteral(R"(
QToolTip { color: @onInverseSurface; background: @inverseSurface; border: none; padding: 6px 8px; border-radius: 6px; }

QWidget[surface="page"] { background: @scaffold; }
QWidget[surface="card"] { background: @card; }
QWidget[surface="sheet"] { background: @sheet; }
QWidget[surface="bar"] { background: @bar; }

QWidget#appBar { background: @bar; }
QLabel#appBarTitle { color: @onSurface; font-size: 20px; font-weight: 700; }

/* Cards (QFrame, card = true): drawn by CardStyle, with the same colours. */
QFrame[divider="true"] { background: @cardLine; border: none; }

QLabel[textStyle="headlineSmall"] { font-size: 24px; font-weight: 400; color: @onSurface; }
QLabel[textStyle="titleLarge"] { font-size: 22px; font-weight: 400; color: @onSurface; }
QLabel[textStyle="titleMedium"] { font-size: 16px; font-weight: 600; color: @onSurface; }
QLabel[textStyle="titleSmall"] { font-size: 14px; font-weight: 600; color: @onSurface; }
QLabel[textStyle="bodyLarge"] { font-size: 16px; }
QLabel[textStyle="bodySmall"] { font-size: 12px; color: @onSurfaceVariant; }
QLabel[textStyle="labelSmall"] { font-size: 11px; font-weight: 600; color: @onSurfaceVariant; }
QLabel[muted="true"] { color: @onSurfaceVariant; }
QLabel[bold="true"] { font-weight: 700; }
QLabel[semibold="true"] { font-weight: 600; }
QLabel[fontPx="10"] { font-size: 10px; }
QLabel[fontPx="11"] { font-size: 11px; }
QLabel[fontPx="12"] { font-size: 12px; }
QLabel[fontPx="13"] { font-size: 13px; }
QLabel[fontPx="15"] { font-size: 15px; }
QLabel[fontPx="16"] { font-size: 16px; }
QLabel[tone="outline"] { color: @outline; }
QLabel[tone="primary"] { color: @primary; }
QLabel[tone="danger"] { color: @danger; }
QLabel[tone="success"] { color: @success; }
QLabel[tone="error"] { color: @error; }
QLabel[emptyState="title"] { font-size: 16px; font-weight: 700; }
QLabel[emptyState="message"] { font-size: 13px; }
QLabel[bannerText="true"] { font-size: 13px; }
QLabel[sectionHeader="true"] { font-size: 16px; font-weight: 700; }
QLabel[statValue="true"] { font-size: 20px; font-weight: 700; }
QLabel[statLabelPx="11"] { font-size: 11px; }
QLabel[statLabelPx="12"] { font-size: 12px; }
QLabel[fieldError="true"] { font-size: 12px; color: @error; }
QLabel[dialogTitle="true"] { font-size: 18px; font-weight: 600; }
QLabel[sheetText="title"] { font-size: 16px; font-weight: 700; }
QLabel[sheetText="subtitle"] { font-size: 13px; }
QLabel[sheetText="heading"] { font-size: 16px; }

QPushButton {
  min-height: 46px; min-width: 46px; padding: 0 20px; border-radius: 12px;
  font-size: 15px; font-weight: 600;
  color: @primary; background: transparent; border: 1px solid @outline;
}
QPushButton:hover { background: @primaryHover; }
QPushButton:pressed { background: @primaryPressed; }
QPushButton:focus { border-color: @primary; }
QPushButton:disabled { color: @disabledText; border-color: @disabledFill; }
QPushButton[variant="filled"] { color: @onPrimary; background: @primary; border: none; }
QPushButton[variant="filled"]:hover { background: @primaryHigh; }
QPushButton[variant="filled"]:pressed { background: @primaryHigher; }
QPushButton[variant="filled"]:disabled { color: @disabledText; background: @disabledFill; }
QPushButton[variant="danger"] { color: @onError; background: @danger; border: none; }
QPushButton[variant="danger"]:disabled { color: @disabledText; background: @disabledFill; }
QPushButton[variant="tonal"] { color: @onSecondaryContainer; background: @secondaryContainer; border: none; }
QPushButton[variant="tonal"]:hover { background: @secondaryContainerHigh; }
QPushButton[variant="tonal"]:disabled { color: @disabledText; background: @disabledFill; }
QPushButton[variant="text"] {
  min-height: 44px; min-width: 44px; padding: 0 12px; font-size: 14px;
  border: none; background: transparent; color: @primary;
}
QPushButton[variant="text"]:hover { background: @primaryHover; }
QPushButton[variant="text"]:pressed { background: @primaryPressed; }
QPushButton[variant="text"]:disabled { color: @disabledText; background: transparent; }

QPushButton[chip="true"] {
  min-height: 30px; min-width: 0; padding: 0 14px; border-radius: 16px;
  font-size: 14px; font-weight: 500;
  color: @onSurface; background: transparent; border: 1px solid @inputBorder;
}
QPushButton[chip="true"]:hover { background: @onSurfaceHover; }
QPushButton[chip="true"]:checked { color: @onPrimary; background: @primary; border-color: @primary; }

QToolButton { color: @onSurfaceVariant; background: transparent; border: none; border-radius: 20px; padding: 8px; }
QToolButton:hover { background: @onSurfaceHover; }
QToolButton:pressed { background: @onSurfacePressed; }
QToolButton:checked { color: @primary; background: @primaryHover; }
QToolButton:disabled { color: @disabledText; }

QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {
  background: @inputFill; color: @onSurface;
  border: 1px solid @inputBorder; border-radius: 12px;
  padding: 13px; font-size: 14px;
  selection-background-color: @primary; selection-color: @onPrimary;
}
QTextEdit, QPlainTextEdit { padding: 8px; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus {
  border: 2px solid @primary; padding: 12px;
}
QTextEdit:focus, QPlainTextEdit:focus { padding: 7px; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
  color: @disabledText; border-color: @disabledFill;
}
QLineEdit[error="true"], QAbstractSpinBox[error="true"] { border: 2px solid @error; padding: 12px; }
/* A drop-down shows focus and errors by colour and keeps its 1 px border: Qt sizes the open
   list by the border of the moment, and a wider one hid the last entry under a scroll arrow. */
QComboBox:focus, QComboBox:on { border-color: @primary; }
QComboBox[error="true"] { border-color: @error; }
QComboBox { padding-right: 36px; }
QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: 36px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/theme/expand_more_@mode.svg); width: 20px; height: 20px; }
QComboBox::down-arrow:disabled { image: none; }
QAbstractSpinBox { padding-right: 32px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
  subcontrol-origin: border; width: 28px; border: none; background: transparent;
}
QAbstractSpinBox::up-button { subcontrol-position: top right; margin: 6px 4px 0 0; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin: 0 4px 6px 0; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: @onSurfaceHover; border-radius: 6px; }
QAbstractSpinBox::up-arrow { image: url(:/theme/expand_less_@mode.svg); width: 18px; height: 18px; }
QAbstractSpinBox::down-arrow { image: url(:/theme/expand_more_@mode.svg); width: 18px; height: 18px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off,
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: none; }
QComboBox QAbstractItemView {
  background: @card; color: @onSurface; border: 1px solid @cardLine; border-radius: 8px; padding: 4px;
  selection-background-color: @primaryHover; selection-color: @onSurface; outline: none;
}

QCheckBox, QRadioButton { spacing: 10px; color: @onSurface; }
QCheckBox::indicator, QRadioButton::indicator {
  width: 16px; height: 16px; border: 2px solid @onSurfaceVariant; background: transparent;
}
QCheckBox::indicator { border-radius: 3px; }
QRadioButton::indicator { border-radius: 10px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: @onSurface; }
QCheckBox::indicator:checked { background: @primary; border-color: @primary; image: url(:/theme/check_@mode.svg); }
QRadioButton::indicator:checked { border-color: @primary; background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 @primary, stop:0.45 @primary, stop:0.5 transparent); }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: @disabledText; }
QCheckBox::indicator:checked:disabled { background: @disabledText; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget#qt_scrollarea_viewport > QWidget { background: transparent; }
/* Scroll bars: their size and margin only, so that ScrollBarStyle draws them. */
QScrollBar:vertical { width: 10px; margin: 2px; }
QScrollBar:horizontal { height: 10px; margin: 2px; }

QAbstractItemView {
  background: @card; color: @onSurface; border: 1px solid @cardLine; border-radius: 12px;
  alternate-background-color: @surfaceLow; selection-background-color: @primaryHover; selection-color: @onSurface;
  outline: none;
}
QAbstractItemView::item { padding: 10px 12px; }
QListView[fullHeight="true"] { background: transparent; border: none; }
QHeaderView::section {
  background: @surfaceLow; color: @onSurfaceVariant; border: none; border-bottom: 1px solid @cardLine;
  padding: 8px 12px; font-weight: 600;
}

QCalendarWidget QWidget#qt_calendar_navigationbar { background: @primary; }
QCalendarWidget QWidget#qt_calendar_navigationbar QToolButton {
  color: @onPrimary; background: transparent; font-size: 15px; font-weight: 600; border-radius: 8px; padding: 6px 10px;
}
QCalendarWidget QWidget#qt_calendar_navigationbar QToolButton:hover { background: #28808080; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }
QCalendarWidget QWidget#qt_calendar_navigationbar QSpinBox {
  color: @onPrimary; background: @primary; border: 1px solid @onPrimary; border-radius: 6px; padding: 2px 20px 2px 6px;
  selection-background-color: @onPrimary; selection-color: @primary;
}
QCalendarWidget QAbstractItemView::item { padding: 0; }

QTabWidget::pane { border: none; }
QTabBar { qproperty-drawBase: 0; }
QTabBar::tab {
  background: transparent; color: @onSurfaceVariant; padding: 10px 16px; border: none;
  border-bottom: 2px solid transparent; font-weight: 600;
}
QTabBar::tab:selected { color: @primary; border-bottom-color: @primary; }
QTabBar::tab:hover { background: @onSurfaceHover; }
QTabBar::scroller { width: 64px; }
QTabBar QToolButton { background: @scaffold; border-radius: 0; padding: 0; }

QProgressBar { background: @surfaceHighest; border: none; border-radius: 3px; max-height: 6px; text-align: center; color: transparent; }
QProgressBar::chunk { background: @primary; border-radius: 3px; }

QMenu { background: @card; color: @onSurface; border: 1px solid @cardLine; border-radius: 8px; padding: 6px 0; }
QMenu::item { padding: 8px 20px; }
QMenu::item:selected { background: @primaryHover; }
QMenu::separator { height: 1px; background: @cardLine; margin: 4px 0; }

QDialog, QMessageBox { background: @sheet; }
QDialogButtonBox QPushButton { min-width: 88px; }
)");
  // Added before the replacement, so registered rules may use the same @names as the template.
  // They also come after it in the sheet, and between selectors of equal weight the later rule
  // wins.
  css += AppStyleRules::all(*this);
  // States are derived from the base colours, so a new primary needs no new hover colour. Filled
  // buttons get darker when hovered in the light theme and lighter in the dark one. For the tonal
  // button the dark factor is 80: darker() with a factor under 100 lightens, here by 100/80,
  // taking #3E4759's brightest channel from 89 to about 111.
  const std::pair<const char*, QColor> vars[] = {
      // longer names first, so that no name is replaced inside a longer one
      {"@onSecondaryContainer", s.onSecondaryContainer},
      {"@secondaryContainerHigh", s.secondaryContainer.darker(isDark() ? 80 : 106)},
      {"@secondaryContainer", s.secondaryContainer},
      {"@onInverseSurface", s.onInverseSurface},
      {"@inverseSurface", s.inverseSurface},
      {"@onSurfaceVariant", s.onSurfaceVariant},
      {"@onSurfaceHover", withAlpha(s.onSurface, 0.08)},
      {"@onSurfacePressed", withAlpha(s.onSurface, 0.12)},
      {"@onSurface", s.onSurface},
      {"@onPrimary", s.onPrimary},
      {"@onError", s.onError},
      {"@primaryHover", withAlpha(s.primary, 0.08)},
      {"@primaryPressed", withAlpha(s.primary, 0.14)},
      {"@primaryHigher", isDark() ? s.primary.lighter(116) : s.primary.darker(125)},
      {"@primaryHigh", isDark() ? s.primary.lighter(108) : s.primary.darker(112)},
      {"@primary", s.primary},
      {"@disabledText", withAlpha(s.onSurface, 0.38)},
      {"@disabledFill", withAlpha(s.onSurface, 0.12)},
      {"@surfaceHighest", s.surfaceContainerHighest},
      {"@surfaceLow", isDark() ? s.surfaceContainer : s.surfaceContainerLow},
      {"@scaffold", scaffoldBackground},
      {"@cardLine", cardLine},
      {"@card", cardColor},
      {"@sheet", sheetBackground},
      {"@bar", barBackground},
      {"@inputFill", inputFill},
      {"@inputBorder", inputBorder},
      {"@outline", s.outline},
      {"@error", s.error},
      {"@danger", semantic.danger},
      {"@success", semantic.success},
  };
  // Each pass replaces a name everywhere in the text. With @card ahead of @cardLine, a light
  // divider would read "#ffffffLine", which is no colour. A name absent from the table stays in
  // the sheet as it is, so a new @name needs its entry here, placed before any name it starts
  // with.
  for (const auto& [name, colour] : vars) css.replace(QLatin1String(name), cssColor(colour));
  css.replace(QLatin1String("@mode"), isDark() ? QLatin1String("dark") : QLatin1String("light"));
  return css;
}

Brightness brightnessOfPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF()
             ? Brightness::Dark
             : Brightness::Light;
}

// A complete light theme from the start, so code that asks for colours before install() gets real
// ones. It is not yet applied to the application; apply() takes this into account.
AppThemeController::AppThemeController() : theme_(buildAppTheme(Brightness::Light)) {}

// Created at the first call and never deleted, so no destructor of this QObject runs after the
// application object is gone.
AppThemeController& AppThemeController::instance() {
  static AppThemeController* controller = new AppThemeController();
  return *controller;
}

QString themeFontFamily() { return QStringLiteral("Roboto"); }

// Appends the emoji family last, so it serves only for characters the earlier families lack. A
// font with no family list first gets its single family as the list, since setFamilies() would
// otherwise leave the emoji font alone. Calling it twice adds nothing.
QFont withEmojiFamily(QFont font) {
  const QString emoji = QStringLiteral("Noto Color Emoji");
  QStringList families = font.families();
  if (families.isEmpty()) families.append(font.family());
  if (!families.contains(emoji)) families.append(emoji);
  font.setFamilies(families);
  return font;
}

// Only the first call counts; later ones return at once.
void AppThemeController::install(QApplication& app, FontWarmUp* fonts) {
  if (app_) return;
  app_ = &app;
  QFont font = QApplication::font();
  const QString family = themeFontFamily();
  // The warm-up object answers when there is one, otherwise the font database is asked. If the
  // family is not installed, the platform's family stays and only the size changes.
  if (fonts ? fonts->themeFamilyInstalled() : QFontDatabase::hasFamily(family)) font.setFamily(family);
  font.setPixelSize(14);
  QApplication::setFont(font);
  app.installEventFilter(this);
  // Must be read before apply(), which puts the theme's palette in place of the platform's. Read
  // afterwards, it would report the theme's own brightness.
  systemBrightness_ = brightnessOfPalette(QApplication::palette());
  apply(preferredBrightness());
}

// Listeners of aboutToChange() still see the old theme; those of changed() run once the new theme,
// palette and style sheet are all in place.
void AppThemeController::apply(Brightness brightness) {
  // theme_ is already light before anything is applied, so comparing brightness alone would skip
  // the first call on a light system. An empty style sheet shows that nothing has been applied
  // yet.
  const bool first = !app_ || qApp->styleSheet().isEmpty();
  if (!first && brightness == theme_.brightness) return;
  Q_EMIT aboutToChange();
  theme_ = buildAppTheme(brightness);
  // Changing the palette can bring theme change events back to eventFilter(). With this flag set
  // they are ignored; without it the controller could answer its own changes.
  applying_ = true;
  QApplication::setPalette(theme_.palette());
  qApp->setStyleSheet(theme_.styleSheet());
  applying_ = false;
  Q_EMIT changed(theme_);
}

// Deleting the previous watcher also drops its connection, so an earlier bus can no longer change
// the theme; on the first call the pointer is null and the delete does nothing. This call applies
// nothing itself: the theme moves when the watcher reports a change, or at the next apply().
void AppThemeController::followDesktop(const QDBusConnection& bus) {
  delete desktop_;
  desktop_ = new DesktopColorScheme(bus, this);
  connect(desktop_, &DesktopColorScheme::changed, this, [this] { apply(preferredBrightness()); });
}

// Does nothing unless followDesktop() was called first. Waiting before install() lets the first
// theme applied use the desktop's answer, rather than a light theme followed by a dark one.
void AppThemeController::waitForDesktop() {
  if (desktop_) desktop_->waitForFirstReading();
}

// A choice stated by the desktop wins over the platform's palette: with a light palette and a
// desktop that asks for dark, the result is Dark. Without a watcher, or when the desktop has no
// preference, the brightness last read from the palette decides.
Brightness AppThemeController::preferredBrightness() const {
  switch (desktop_ ? desktop_->preference() : DesktopColorScheme::Preference::NoPreference) {
    case DesktopColorScheme::Preference::Dark:
      return Brightness::Dark;
    case DesktopColorScheme::Preference::Light:
      return Brightness::Light;
    case DesktopColorScheme::Preference::NoPreference:
      break;
  }
  return systemBrightness_;
}

// A palette with no role set resolves entirely to the platform's own palette,
// which tells whether the system is now light or dark.
void AppThemeController::followSystem() {
  // Cleared first, so that a theme change arriving after this check can queue another one.
  recheckQueued_ = false;
  applying_ = true;
  QPalette system;
  system.setResolveMask(0);
  QApplication::setPalette(system);
  systemBrightness_ = brightnessOfPalette(QApplication::palette());
  // Puts the theme's palette back before apply(), which returns early when the brightness has not
  // changed. Without this line, such a case would leave the application in the platform's colours
  // under the theme's style sheet.
  QApplication::setPalette(theme_.palette());
  applying_ = false;
  apply(preferredBrightness());
}

// Installed on the application, so it sees events sent to any of its objects. One system change
// can reach many of them; recheckQueued_ folds the burst into a single check. The event itself
// goes on to its receiver.
bool AppThemeController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ThemeChange && !applying_ && !recheckQueued_) {
    Q_UNUSED(watched);
    recheckQueued_ = true;
    // Runs once control is back in the event loop, not in the middle of delivering the event, as
    // followSystem() changes the application's palette and may restyle every widget.
    QTimer::singleShot(0, this, [this] { followSystem(); });
  }
  return QObject::eventFilter(watched, event);
}

// Follows the chain from last_ through next_ and calls each maker with the theme, so fragments are
// made afresh for every sheet. An empty chain gives an empty text. The line break keeps one
// fragment's end apart from the next one's start.
QString AppStyleRules::all(const AppTheme& theme) {
  QString css;
  for (const AppStyleRules* r = last_; r; r = r->next_) css += r->make_(theme) + '\n';
  return css;
}

// Creates the controller if need be, so it can be called before install(). Colours copied from it
// go stale at the next theme change; code that keeps them should read them again on changed().
const AppTheme& appTheme() { return AppThemeController::instance().theme(); }
const AppSemanticColors& semanticColors() { return appTheme().semantic; }
