#include "shared/stacking_row.h"

#include <QWidget>

#include <algorithm>

namespace {

int itemHeight(const QLayoutItem* item, int width) {
  return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

StackingRow::StackingRow(QWidget* parent) : QBoxLayout(QBoxLayout::LeftToRight, parent) {}

int StackingRow::sideBySideWidth() const {
  // An item given a stretch is placed at its share of the room left by the others, and may be
  // squeezed down to its minimum (a style sheet's min-width) below the width its text asks:
  // the row is wide enough only when every such share holds the item whole.
  const QMargins m = contentsMargins();
  int width = m.left() + m.right();
  int shown = 0;
  int stretches = 0;
  for (int i = 0; i < count(); ++i) {
    if (itemAt(i)->isEmpty()) continue;
    ++shown;
    stretches += itemStretch(i);
  }
  int stretched = 0;
  for (int i = 0; i < count(); ++i) {
    const QLayoutItem* item = itemAt(i);
    if (item->isEmpty()) continue;
    const int stretch = itemStretch(i);
    if (stretch == 0)
      width += item->sizeHint().width();
    else
      stretched = std::max(stretched, (item->sizeHint().width() * stretches + stretch - 1) / stretch);
  }
  return width + stretched + std::max(0, shown - 1) * std::max(0, spacing());
}

int StackingRow::itemStretch(int index) const {
  if (const int own = stretch(index)) return own;
  const QWidget* widget = itemAt(index)->widget();
  return widget ? widget->sizePolicy().horizontalStretch() : 0;
}

QSize StackingRow::sizeHint() const {
  const QMargins m = contentsMargins();
  int height = 0;
  for (int i = 0; i < count(); ++i)
    if (!itemAt(i)->isEmpty()) height = std::max(height, itemAt(i)->sizeHint().height());
  return {sideBySideWidth(), height + m.top() + m.bottom()};
}

// As narrow as its widest item, as low as a plain row: the height a width needs comes from
// heightForWidth (a scroll area holding the page takes the minimum height as a floor at any
// width, so the stacked height here would lengthen a wide page).
QSize StackingRow::minimumSize() const {
  const QMargins m = contentsMargins();
  int width = 0, height = 0;
  for (int i = 0; i < count(); ++i) {
    const QLayoutItem* item = itemAt(i);
    if (item->isEmpty()) continue;
    width = std::max(width, item->minimumSize().width());
    height = std::max(height, item->minimumSize().height());
  }
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

bool StackingRow::held(int width) const {
  return width == decidedWidth_ && parentWidget() && parentWidget()->isVisible();
}

bool StackingRow::stackedAt(int width) const {
  return held(width) ? direction() == TopToBottom : width < sideBySideWidth();
}

int StackingRow::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int inner = width - m.left() - m.right();
  const bool stacked = stackedAt(width);
  int height = 0;
  int shown = 0;
  for (int i = 0; i < count(); ++i) {
    const QLayoutItem* item = itemAt(i);
    if (item->isEmpty()) continue;
    const int h = itemHeight(item, stacked ? inner : item->sizeHint().width());
    height = stacked ? height + h : std::max(height, h);
    ++shown;
  }
  if (stacked) height += std::max(0, shown - 1) * std::max(0, spacing());
  return height + m.top() + m.bottom();
}

void StackingRow::setGeometry(const QRect& rect) {
  const Direction wanted = stackedAt(rect.width()) ? TopToBottom : LeftToRight;
  // Turning invalidates the layout: the geometry below is then computed the new way.
  if (wanted != direction()) setDirection(wanted);
  decidedWidth_ = rect.width();
  QBoxLayout::setGeometry(rect);
}
