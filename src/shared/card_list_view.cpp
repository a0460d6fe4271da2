/*
 * Lays out, paints and hit-tests a list from two parallel arrays: each row's height, and its top
 * as the sum of the heights above. A full layout fills both; inserted, removed or changed rows
 * patch their own entries, then the tops from there down are summed again and the scroll range
 * follows. Painting and hit tests find rows by binary search in the tops, with the scroll bar's
 * value as the shift between content and viewport. A laid-out width of -1 marks the arrays as
 * stale, and row patches are skipped until the next layout.
 */
#include "shared/card_list_view.h"

#include <QCursor>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

// QListView's own layout is bypassed throughout: its handlers of rows coming, going or
// changing forget every row's place, so each override calls QAbstractItemView's.

CardListView::CardListView(QWidget* parent) : QListView(parent) {}

void CardListView::setModel(QAbstractItemModel* model) {
  // Also drops the rowsRemoved lambda below, which would otherwise go on patching the arrays for a
  // model no longer shown.
  if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
  heights_.clear();
  tops_.clear();
  laidOutWidth_ = -1;
  QListView::setModel(model);
  if (!model) return;
  // A delegate may give the last row room of its own: the row last after a removal is asked again.
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex& parent, int start, int) {
    // The entries went in rowsAboutToBeRemoved; the new last row can be measured only now that the
    // model has dropped the rows. With 5 rows and 3 to 4 removed, start is 3 and 3 heights remain,
    // so row 2 is measured again and places are taken from it.
    if (!laidOut() || parent != rootIndex()) return;
    int from = start;
    if (!heights_.empty() && start >= int(heights_.size())) {
      from = int(heights_.size()) - 1;
      heights_.back() = measure(from);
    }
    placeFrom(from);
  });
}

int CardListView::measure(int row) {
  // Rows of one height are asked once per layout.
  if (uniformItemSizes() && row > 0 && !heights_.empty() && laidOut()) return heights_.front();
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
  QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
  return delegate ? delegate->sizeHint(option, index).height() : 0;
}

// Needs correct heights from row on and a correct top just above it. Heights 40, 60, 30 give tops
// 0, 40, 100 and a content height of 130.
void CardListView::placeFrom(int row) {
  row = std::max(row, 0);
  for (size_t r = size_t(row); r < heights_.size(); ++r) tops_[r] = r == 0 ? 0 : tops_[r - 1] + heights_[r - 1];
  updateGeometries();
  viewport()->update();
}

void CardListView::doItemsLayout() {
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  // The scroll bar coming or going changes the width the rows are laid out at.
  for (int pass = 0; pass < 3; ++pass) {
    // Set before measuring: laidOut() must hold for measure() to reuse row 0's height when the
    // rows are uniform.
    laidOutWidth_ = viewport()->width();
    heights_.assign(size_t(rows), 0);
    tops_.assign(size_t(rows), 0);
    for (int r = 0; r < rows; ++r) heights_[size_t(r)] = measure(r);
    // Updating the scroll range here can show or hide the bar, so the viewport's width is compared
    // again afterwards.
    placeFrom(0);
    if (viewport()->width() == laidOutWidth_) break;
  }
  QAbstractItemView::doItemsLayout();
}

void CardListView::reset() {
  heights_.clear();
  tops_.clear();
  laidOutWidth_ = -1;
  QListView::reset();
}

void CardListView::forget() {
  // The arrays keep their old contents, but laidOut() is now false, so visualRect, indexAt and
  // paintEvent run the scheduled layout before reading them.
  laidOutWidth_ = -1;
  scheduleDelayedItemsLayout();
}

void CardListView::resizeEvent(QResizeEvent* event) {
  QAbstractItemView::resizeEvent(event);
  // Rows are as wide as the view: their heights follow its width.
  if (laidOut() && viewport()->width() != laidOutWidth_) doItemsLayout();
}

void CardListView::updateGeometries() {
  const int page = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(heights_.empty() ? 1 : std::max(heights_.front(), 1));
  bar->setPageStep(page);
  // The value is the content y at the viewport's top: 1300 px of rows in a 500 px viewport scroll
  // from 0 to 800.
  bar->setRange(0, std::max(0, contentHeight() - page));
  horizontalScrollBar()->setRange(0, 0);
  QAbstractItemView::updateGeometries();
}

int CardListView::rowAt(int y) const {
  if (y < 0 || y >= contentHeight()) return -1;
  // The last row whose top is at or above y. With tops 0, 40, 100, y = 40 finds the third entry as
  // the first one beyond it, so the result is row 1. A row of zero height is passed over for the
  // one sharing its top.
  return int(std::upper_bound(tops_.begin(), tops_.end(), y) - tops_.begin()) - 1;
}

QRect CardListView::visualRect(const QModelIndex& index) const {
  // A const query may come while a layout is still due, and answering from stale arrays would give
  // wrong places; hence the cast.
  if (!laidOut()) const_cast<CardListView*>(this)->executeDelayedItemsLayout();
  if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn() ||
      index.row() >= int(heights_.size()))
    return {};
  const auto row = size_t(index.row());
  return QRect(-horizontalOffset(), tops_[row] - verticalOffset(), viewport()->width(), heights_[row]);
}

QModelIndex CardListView::indexAt(const QPoint& point) const {
  if (!laidOut()) const_cast<CardListView*>(this)->executeDelayedItemsLayout();
  const int row = rowAt(point.y() + verticalOffset());
  if (row < 0 || point.x() < 0 || point.x() >= viewport()->width()) return {};
  return model()->index(row, modelColumn(), rootIndex());
}

void CardListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  const QRect rect = visualRect(index);
  if (rect.isEmpty()) return;
  const int page = viewport()->height();
  int top = verticalOffset();
  // Back from viewport to content coordinates, which is what the scroll bar's value is in.
  const int y = rect.top() + top;
  switch (hint) {
    case PositionAtTop:
      top = y;
      break;
    case PositionAtBottom:
      top = y + rect.height() - page;
      break;
    case PositionAtCenter:
      top = y + rect.height() / 2 - page / 2;
      break;
    // A row already in full view leaves the position alone. One taller than the page is shown from
    // its top: at y 300, 150 high in a page of 100, its bottom would ask for 350, and the smaller
    // 300 wins.
    case EnsureVisible:
      if (rect.top() < 0) top = y;
      else if (rect.bottom() >= page) top = std::min(y, y + rect.height() - page);
      break;
  }
  verticalScrollBar()->setValue(top);
}

void CardListView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

int CardListView::horizontalOffset() const { return horizontalScrollBar()->value(); }

int CardListView::verticalOffset() const { return verticalScrollBar()->value(); }

QModelIndex CardListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
  const int rows = int(heights_.size());
  if (rows == 0) return {};
  const QModelIndex current = currentIndex();
  // With no current row, -1 makes both a step up and a step down land on row 0.
  int row = current.isValid() ? current.row() : -1;
  const int page = viewport()->height();
  switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
      row = std::max(row - 1, 0);
      break;
    case MoveDown:
    case MoveNext:
      row = std::min(row + 1, rows - 1);
      break;
    case MoveHome:
      row = 0;
      break;
    case MoveEnd:
      row = rows - 1;
      break;
    case MovePageUp:
      // Goes to the row found one page above this row's top, held at 0 so that the search can't
      // fall off the start.
      row = row < 0 ? 0 : std::max(rowAt(std::max(tops_[size_t(row)] - page, 0)), 0);
      break;
    case MovePageDown:
      // Held to the last pixel of the content, since rowAt() gives -1 beyond it.
      row = row < 0 ? 0 : rowAt(std::min(tops_[size_t(row)] + page, contentHeight() - 1));
      break;
    default:
      break;
  }
  return row < 0 ? QModelIndex() : model()->index(row, modelColumn(), rootIndex());
}

void CardListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (!selectionModel()) return;
  const QRect r = rect.normalized();
  const int last = int(heights_.size()) - 1;
  const int first = r.top() + verticalOffset() < 0 ? 0 : rowAt(r.top() + verticalOffset());
  const int end = rowAt(r.bottom() + verticalOffset());
  QItemSelection selection;
  if (first >= 0)
    selection.select(model()->index(first, modelColumn(), rootIndex()),
                     model()->index(end < 0 ? last : end, modelColumn(), rootIndex()));
  // Sent even when no row was hit, so that a command that clears still drops the old selection.
  selectionModel()->select(selection, command);
}

QRegion CardListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  // Rows lie one under the other without gaps, so the first and last rectangles united cover the
  // whole range.
  for (const QItemSelectionRange& range : selection)
    if (range.parent() == rootIndex() && range.left() <= modelColumn() && range.right() >= modelColumn())
      region += visualRect(model()->index(range.top(), modelColumn(), rootIndex()))
                    .united(visualRect(model()->index(range.bottom(), modelColumn(), rootIndex())));
  return region;
}

QSize CardListView::viewportSizeHint() const { return {viewport()->width(), contentHeight()}; }

void CardListView::paintEvent(QPaintEvent* event) {
  if (!laidOut()) executeDelayedItemsLayout();
  if (heights_.empty()) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  QPainter painter(viewport());
  const QModelIndex current = currentIndex();
  const QItemSelectionModel* selections = selectionModel();
  const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
  const QStyle::State state = option.state;
  const bool enabled = state & QStyle::State_Enabled;
  const QRect dirty = event->rect();
  // Only rows touching the dirty area are painted: with tops 0, 40, 100 and no scrolling, a strip
  // from y 50 to 90 paints row 1 alone.
  int row = rowAt(std::max(dirty.top() + verticalOffset(), 0));
  const int last = rowAt(dirty.bottom() + verticalOffset());
  if (row < 0) return;
  // A dirty area reaching below the last row has no row at its bottom, so painting runs to the end
  // of the list.
  for (const int end = last < 0 ? int(heights_.size()) - 1 : last; row <= end; ++row) {
    const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
    if (isIndexHidden(index)) continue;
    option.rect = visualRect(index);
    // One option serves all the rows, so the state starts afresh or a selected row's flags would
    // carry over to the next.
    option.state = state;
    if (selections && selections->isSelected(index)) option.state |= QStyle::State_Selected;
    if (enabled) {
      const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
      option.state.setFlag(QStyle::State_Enabled, itemEnabled);
      option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
    }
    if (focus && current == index) {
      option.state |= QStyle::State_HasFocus;
      if (this->state() == EditingState) option.state |= QStyle::State_Editing;
    }
    option.state.setFlag(QStyle::State_MouseOver, index == hover_);
    option.features.setFlag(QStyleOptionViewItem::Alternate, alternatingRowColors() && row % 2 == 1);
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
}

void CardListView::setHover(const QModelIndex& index) {
  if (index == hover_) return;
  // The old row is repainted before hover_ moves on. If its row has left the model, the persistent
  // index is invalid and its rectangle empty.
  viewport()->update(visualRect(hover_));
  hover_ = index;
  viewport()->update(visualRect(hover_));
}

bool CardListView::viewportEvent(QEvent* event) {
  const bool handled = QAbstractItemView::viewportEvent(event);
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
      setHover(indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()));
      break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
      setHover({});
      break;
    default:
      break;
  }
  return handled;
}

void CardListView::mouseMoveEvent(QMouseEvent* event) {
  QAbstractItemView::mouseMoveEvent(event);
  if (state() != ExpandingState && state() != CollapsingState) setHover(indexAt(event->position().toPoint()));
}

void CardListView::verticalScrollbarValueChanged(int value) {
  QAbstractItemView::verticalScrollbarValueChanged(value);
  // Scrolling moves rows under a pointer that stays still and so sends no move event; the hovered
  // row is looked up again from the cursor's position.
  const QPoint under = viewport()->mapFromGlobal(QCursor::pos());
  if (viewport()->rect().contains(under)) setHover(indexAt(under));
}

void CardListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
  if (laidOut() && topLeft.isValid() && topLeft.parent() == rootIndex()) {
    // The first row whose height really changed. Tops are summed once from there, after the loop,
    // and not at all when the heights stay the same.
    int moved = -1;
    for (int row = topLeft.row(); row <= bottomRight.row() && row < int(heights_.size()); ++row) {
      const int height = measure(row);
      if (height == heights_[size_t(row)]) continue;
      heights_[size_t(row)] = height;
      if (moved < 0) moved = row;
    }
    if (moved >= 0) placeFrom(moved);
  }
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void CardListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  // Rows starting beyond those known mean the arrays are out of step with the model. forget()
  // makes laidOut() false, so the patch below is skipped and a full layout follows.
  if (laidOut() && parent == rootIndex() && start > int(heights_.size())) forget();
  if (laidOut() && parent == rootIndex()) {
    const int count = end - start + 1;
    // Gaps are opened in both arrays before measuring, so that indexes match the model's rows
    // again and uniform rows can read row 0.
    heights_.insert(heights_.begin() + start, size_t(count), 0);
    tops_.insert(tops_.begin() + start, size_t(count), 0);
    for (int row = start; row <= end; ++row) heights_[size_t(row)] = measure(row);
    int from = start;
    // Rows added after the last one: it may lose room of its own.
    if (end == int(heights_.size()) - 1 && start > 0) heights_[size_t(--from)] = measure(start - 1);
    placeFrom(from);
  }
  QAbstractItemView::rowsInserted(parent, start, end);
}

void CardListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  // Runs while the arrays still match the model, which holds the rows until this handler has
  // returned.
  QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
  if (!laidOut() || parent != rootIndex()) return;
  if (end >= int(heights_.size())) return forget();
  // The tops left below the gap are still the old ones until rowsRemoved sums them again: removing
  // row 1 from tops 0, 40, 100 leaves 0, 100, and then 0, 40.
  heights_.erase(heights_.begin() + start, heights_.begin() + end + 1);
  tops_.erase(tops_.begin() + start, tops_.begin() + end + 1);
}
