#include "shared/stacking_row.h"

#include <algorithm>

namespace {

int itemHeight(const QLayoutItem* item, int width) {
  return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

StackingRow::StackingRow(QWidget* parent) : QBoxLayout(QBoxLayout::LeftToRight, parent) {}

int StackingRow::sideBySideWidth() const {
  const QMargins m = contentsMargins();
  int width = m.left() + m.right();
  int shown = 0;
  for (int i = 0; i < count(); ++i) {
    const QLayoutItem* item = itemAt(i);
    if (item->isEmpty()) continue;
    width += item->sizeHint().width();
    ++shown;
  }
  return width + std::max(0, shown - 1) * std::max(0, spacing());
}

QSize StackingRow::sizeHint() const {
  const QMargins m = contentsMargins();
  int height = 0;
  for (int i = 0; i < count(); ++i)
    if (!itemAt(i)->isEmpty()) height = std::max(height, itemAt(i)->sizeHint().height());
  return {sideBySideWidth(), height + m.top() + m.bottom()};
}

QSize StackingRow::minimumSize() const {
  const QMargins m = contentsMargins();
  int width = 0;
  for (int i = 0; i < count(); ++i)
    if (!itemAt(i)->isEmpty()) width = std::max(width, itemAt(i)->minimumSize().width());
  return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

int StackingRow::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const int inner = width - m.left() - m.right();
  const bool stacked = width < sideBySideWidth();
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
  const Direction wanted = rect.width() < sideBySideWidth() ? TopToBottom : LeftToRight;
  // Turning invalidates the layout: the geometry below is then computed the new way.
  if (wanted != direction()) setDirection(wanted);
  QBoxLayout::setGeometry(rect);
}
