#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QLibraryInfo>
#include <QLocale>
#include <QToolButton>
#include <QTranslator>
#include <QWidget>

#include <climits>
#include <functional>

#include "host/app_look.h"
#include "shared/theme.h"

// The widgets a page shows cut at the right: each shown widget whose right edge lies past
// what its parents let be seen, with no scroll bar to reach it. Only the deepest of them,
// each named by class, object name and text.
inline QStringList widgetsCutAtTheRight(QWidget* page) {
  QStringList cut;
  // limit: how far to the right the widget can be seen, in its own coordinates.
  std::function<bool(QWidget*, int)> visit = [&](QWidget* w, int limit) {
    bool inside = false;
    const auto* area = w->parentWidget() ? qobject_cast<QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    const bool scrolls = area && area->viewport() == w && area->horizontalScrollBar()->isVisible();
    for (QObject* o : w->children()) {
      auto* child = qobject_cast<QWidget*>(o);
      if (!child || child->isWindow() || !child->isVisible() || child->width() <= 0 || child->height() <= 0) continue;
      const int childLimit = scrolls ? INT_MAX : std::min(limit, w->width()) - child->x();
      if (child->width() <= childLimit) {
        visit(child, childLimit);
        continue;
      }
      inside = true;
      if (visit(child, childLimit)) continue;
      QString text;
      if (const auto* label = qobject_cast<QLabel*>(child)) text = label->text();
      if (const auto* button = qobject_cast<QAbstractButton*>(child)) text = button->text();
      if (const auto* field = qobject_cast<QLineEdit*>(child)) text = field->placeholderText();
      cut << QStringLiteral("%1#%2 \"%3\" (%4 px past)")
                 .arg(QString::fromLatin1(child->metaObject()->className()), child->objectName(), text)
                 .arg(child->width() - std::max(childLimit, 0));
    }
    return inside;
  };
  visit(page, page->width());
  return cut;
}

// The scroll areas of a page that scroll down and also sideways: a page taller than the
// window scrolls down, and a widget wider than the window should give way (wrap, stack)
// rather than make the whole page scroll sideways. Strips that scroll sideways only (no
// vertical scrolling) are meant to; each area is named by class and object name.
inline QStringList areasScrollingSideways(QWidget* page) {
  QStringList sideways;
  for (const QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) {
    if (!area->isVisible() || !area->horizontalScrollBar()->isVisible() ||
        area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
      continue;
    sideways << QStringLiteral("%1#%2 (%3 px sideways)")
                    .arg(QString::fromLatin1(area->metaObject()->className()), area->objectName())
                    .arg(area->horizontalScrollBar()->maximum());
  }
  return sideways;
}

// The buttons a page shows smaller than their text asks, the text cut inside them: every
// shown push button, and every tool button showing a text, each named by class, object name
// and text with how many pixels it lacks.
inline QStringList buttonsWithTextCutInside(QWidget* page) {
  QStringList cut;
  for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || button->text().isEmpty()) continue;
    const auto* tool = qobject_cast<QToolButton*>(button);
    if (!qobject_cast<QPushButton*>(button) && !(tool && tool->toolButtonStyle() != Qt::ToolButtonIconOnly))
      continue;
    // A button whose text goes onto more lines needs only its widest word, and the height of
    // its lines at its width.
    const bool wraps = button->hasHeightForWidth();
    const int lacking = (wraps ? button->minimumSizeHint() : button->sizeHint()).width() - button->width();
    const int lackingHeight = wraps ? button->heightForWidth(button->width()) - button->height() : 0;
    if (lacking <= 0 && lackingHeight <= 0) continue;
    cut << QStringLiteral("%1#%2 \"%3\" (%4 px short, %5 px too low)")
               .arg(QString::fromLatin1(button->metaObject()->className()), button->objectName(), button->text())
               .arg(std::max(lacking, 0))
               .arg(std::max(lackingHeight, 0));
  }
  return cut;
}

// The program's own font while it lives (the tests run with Qt's): widths as the user sees them.
struct ProgramFontScope {
  ProgramFontScope() : before(QApplication::font()) {
    QFont font = before;
    if (QFontDatabase::hasFamily(themeFontFamily())) font.setFamily(themeFontFamily());
    font.setPixelSize(14);
    QApplication::setFont(font);
  }
  ~ProgramFontScope() { QApplication::setFont(before); }
  ProgramFontScope(const ProgramFontScope&) = delete;
  ProgramFontScope& operator=(const ProgramFontScope&) = delete;
  QFont before;
};

// The program's whole look while it lives, as it installs it at start: its style, Qt's own
// French texts, its font, and the palette and application style sheet of the brightness
// asked. The tests' look (Fusion, Qt's font and texts, no sheet) comes back at its end.
class AppLookScope {
 public:
  explicit AppLookScope(Brightness brightness = Brightness::Light)
      : palette_(QApplication::palette()), sheet_(qApp->styleSheet()) {
    QApplication::setStyle(newAppStyle());
    if (translator_.load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QApplication::installTranslator(&translator_);
    AppThemeController::instance().apply(brightness);
  }
  ~AppLookScope() {
    QApplication::removeTranslator(&translator_);
    AppThemeController::instance().apply(Brightness::Light);
    qApp->setStyleSheet(sheet_);
    QApplication::setPalette(palette_);
    QApplication::setStyle(QStringLiteral("Fusion"));
  }
  AppLookScope(const AppLookScope&) = delete;
  AppLookScope& operator=(const AppLookScope&) = delete;

 private:
  ProgramFontScope font_;
  QPalette palette_;
  QString sheet_;
  QTranslator translator_;
};
