/*
 * Builds pill buttons and lays them over the bottom right corner of a content widget, in the same
 * grid cell. A holder comes from over() or holderFor(); addOver() puts the buttons in it and has
 * keepLastRowClear() extend the scroll range of each list found in the content, so the last row
 * can be scrolled out from under them. Pills with a look take their colours from application style
 * rules matched by a property, and are restyled when the theme changes.
 */
#include "shared/floating_actions.h"

#include <QAbstractItemView>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "shared/theme.h"
#include "shared/material_icons.h"

namespace floating_actions {

namespace {

QString pillRule(const QString& selector, const QColor& bg, const QColor& fg) {
  return QStringLiteral("%1 { background: %2; color: %3; border: none; border-radius: 22px;"
                        " padding: 0 20px; min-height: 44px; max-height: 44px; font-weight: 600; }"
                        "%1:hover { background: %4; }")
      .arg(selector, bg.name(), fg.name(), bg.darker(112).name());
}

// Rule and button both build the key from the colours, so a theme that changes them changes the
// key, and the button then matches the new rule.
QString pillKey(const QColor& bg, const QColor& fg) { return bg.name() + '-' + fg.name(); }

// A look's background and text colours; each look is a rule of the application's style
// sheet that a pill names by a property.
std::pair<QColor, QColor> pillColours(PillLook look, const AppTheme& t) {
  switch (look) {
    case PillLook::Tonal: return {t.scheme.primaryContainer, t.scheme.onPrimaryContainer};
    case PillLook::Primary: return {t.scheme.primary, t.scheme.onPrimary};
    case PillLook::Success: return {t.semantic.success, t.semantic.onSuccess};
    case PillLook::Info: return {t.semantic.info, t.scheme.onPrimary};
  }
  return {};
}

const AppStyleRules pillRules([](const AppTheme& theme) {
  QString css;
  for (PillLook look : {PillLook::Tonal, PillLook::Primary, PillLook::Success, PillLook::Info}) {
    const auto [bg, fg] = pillColours(look, theme);
    css += pillRule(QString("QPushButton[floatingPill=\"true\"][pillLook=\"%1\"]").arg(pillKey(bg, fg)), bg, fg) + '\n';
  }
  return css;
});

}  // namespace

QPushButton* pill(const QString& text, const QString& icon, PillLook look) {
  auto* b = new QPushButton(text);
  b->setIconSize(QSize(20, 20));
  b->setCursor(Qt::PointingHandCursor);
  auto style = [b, icon, look] {
    const auto [bg, fg] = pillColours(look, appTheme());
    b->setIcon(MaterialIcons::icon(icon, 20, fg));
    const QString key = pillKey(bg, fg);
    // Same colours, same rule: only the icon needed redoing, and the costlier restyling is
    // skipped.
    if (b->property("pillLook").toString() == key) return;
    b->setProperty("floatingPill", true);
    b->setProperty("pillLook", key);
    // The button alone is styled again.
    if (b->testAttribute(Qt::WA_WState_Polished)) {
      b->style()->unpolish(b);
      b->style()->polish(b);
    }
  };
  style();
  QObject::connect(&AppThemeController::instance(), &AppThemeController::changed, b, style);
  return b;
}

// This pill sets no look property, so the rules above leave it alone; a theme change repaints just
// its icon.
QPushButton* pill(const QString& text, const QString& icon, ThemeColor iconColor) {
  auto* b = new QPushButton(text);
  b->setIconSize(QSize(20, 20));
  b->setCursor(Qt::PointingHandCursor);
  auto paintIcon = [b, icon, iconColor = std::move(iconColor)] { b->setIcon(MaterialIcons::icon(icon, 20, iconColor.resolve())); };
  paintIcon();
  QObject::connect(&AppThemeController::instance(), &AppThemeController::changed, b, paintIcon);
  return b;
}

QWidget* over(QWidget* content, const QList<QPushButton*>& buttons, QWidget* parent) {
  auto* body = new QWidget(parent);
  auto* grid = new QGridLayout(body);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(content, 0, 0);
  addOver(body, buttons);
  return body;
}

QWidget* holderFor(QWidget* content, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* grid = new QGridLayout(holder);
  grid->setContentsMargins(0, 0, 0, 0);
  content->setParent(holder);
  grid->addWidget(content, 0, 0);
  return holder;
}

void addOver(QWidget* holder, const QList<QPushButton*>& buttons) {
  // The holder must have a grid with the content in cell (0, 0), as over() and holderFor() make
  // it.
  auto* grid = static_cast<QGridLayout*>(holder->layout());
  QWidget* content = grid->itemAtPosition(0, 0)->widget();
  // Created after the content joined the holder, so it is stacked above it.
  auto* actions = new QWidget(holder);
  actions->setObjectName(QStringLiteral("floatingActions"));
  auto* col = new QVBoxLayout(actions);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  for (QPushButton* b : buttons) col->addWidget(b, 0, Qt::AlignRight);
  grid->addWidget(actions, 0, 0, Qt::AlignRight | Qt::AlignBottom);
  QList<QAbstractItemView*> lists = content->findChildren<QAbstractItemView*>();
  // findChildren() leaves out the content itself, which may be the list. Lists created later are
  // not covered.
  if (auto* self = qobject_cast<QAbstractItemView*>(content)) lists << self;
  for (QAbstractItemView* list : lists) keepLastRowClear(list, actions);
}

QWidget* buttonsOf(QWidget* holder) {
  // Direct children only, so that a holder nested in the content does not answer with its own
  // buttons. Null before addOver().
  return holder->findChild<QWidget*>(QStringLiteral("floatingActions"), Qt::FindDirectChildrenOnly);
}

void keepLastRowClear(QAbstractItemView* list, QWidget* buttons) {
  QScrollBar* bar = list->verticalScrollBar();
  // Shared because the slot outlives this function and needs a flag it can change.
  auto adjusting = std::make_shared<bool>(false);
  QPointer<QWidget> floating(buttons);
  QObject::connect(bar, &QScrollBar::rangeChanged, list, [list, bar, floating, adjusting](int, int max) {
    if (*adjusting || !floating || floating->isHidden() || !list->model()) return;
    const int rows = list->model()->rowCount(list->rootIndex());
    if (rows == 0) return;
    const QRect last = list->visualRect(list->model()->index(rows - 1, 0, list->rootIndex()));
    if (!last.isValid()) return;  // not laid out yet
    // visualRect() is relative to the viewport, so the scroll value is added back to get the
    // position in the content; this counts the value in pixels.
    const int contentBottom = last.bottom() + 1 + bar->value();
    const int viewportBottom = list->viewport()->mapToGlobal(QPoint(0, list->viewport()->height())).y();
    // Global coordinates, as the list and the buttons have different parents. The overlap is never
    // below zero, and 8 pixels are added in either case.
    const int room = qMax(0, viewportBottom - floating->mapToGlobal(QPoint(0, 0)).y()) + 8;
    // With rows ending at 980, a viewport 400 high and buttons starting 76 above its bottom, room
    // is 84 and wanted is 980 + 84 - 400 = 664, where the rows alone need 580.
    const int wanted = contentBottom + room - list->viewport()->height();
    // Only ever more room than the list asks for itself.
    if (wanted <= max) return;
    *adjusting = true;
    // setRange() emits rangeChanged again from inside this slot; the flag makes that nested call
    // return at once.
    bar->setRange(0, wanted);
    *adjusting = false;
  });
}

}  // namespace floating_actions
