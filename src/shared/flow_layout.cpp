#include "shared/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

namespace {

// An item whose text wraps may be narrower than it asks, down to its widest word.
int narrowest(const QLayoutItem* item) {
  if (item->hasHeightForWidth() && item->widget()) return item->widget()->minimumSizeHint().width();
  return item->minimumSize().width();
}

}  // namespace

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_)
    size = size.expandedTo(QSize(narrowest(item), item->minimumSize().height()));
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const int needed = place(rect, true);
  // Layouts above this one do not all ask for the height at a width: hold the rows open.
  if (QWidget* owner = parentWidget(); owner && owner->minimumHeight() != needed) owner->setMinimumHeight(needed);
}

int FlowLayout::place(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;
    QSize hint = item->sizeHint();
    // Wider than a whole row: it takes the row, its text wrapping.
    const bool narrowed = hint.width() > area.width() && narrowest(item) < hint.width() && item->hasHeightForWidth();
    if (narrowed) hint = QSize(std::max(area.width(), narrowest(item)), 0);
    if (narrowed) hint.setHeight(item->heightForWidth(hint.width()));
    if (x + hint.width() > area.right() + 1 && rowHeight > 0) {
      x = area.x();
      y += rowHeight + vSpacing_;
      rowHeight = 0;
    }
    // The item's own placing would hold a fixed item to the height it asks on one line.
    if (apply && narrowed && item->widget())
      item->widget()->setGeometry(QRect(QPoint(x, y), hint));
    else if (apply)
      item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + hSpacing_;
    rowHeight = qMax(rowHeight, hint.height());
  }
  return y + rowHeight - rect.y() + m.bottom();
}
