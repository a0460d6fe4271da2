#include "shared/action_card_list.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

ActionCardList::ActionCardList(int actions, int deleteAction, int gap, QWidget* parent)
    : QListView(parent), actions_(actions), deleteAction_(deleteAction), gap_(gap) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAutoScroll(false);
  setResizeMode(QListView::Adjust);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

void ActionCardList::fit() {
  hovered_.reset();
  pressed_.reset();
  // Hidden, the list has no width of its own yet: its lines are measured once it is shown,
  // not once for the width it has before and again for the page's.
  if (!isVisible()) {
    fittedWidth_ = -1;
    return;
  }
  int width = viewport()->width();
  fittedWidth_ = width;
  barAwaitedAt_ = -1;
  if (!model()) return;
  // Taller than the page's viewport, the list brings the page's scroll bar, which narrows it:
  // its lines are measured for that width at once, not for this one and again for that. Not
  // while the page places its children: the bar is asked for at once below.
  const Scrolled scrolled = resizing_ || !barTrusted_ ? Scrolled{} : onceScrolled();
  int height = 0;
  for (int row = 0; row < model()->rowCount(); ++row) {
    height += lineHeight(row, width);
    if (scrolled.area && width != scrolled.width && height > scrolled.room) {
      barAwaitedAt_ = width;
      width = scrolled.width;
      fittedWidth_ = width;
      height = 0;
      row = -1;
    }
  }
  setFixedHeight(height);
  if (barAwaitedAt_ < 0) return;
  // The page shows its bar now, and gives the list the width its lines were measured for.
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(scrolled.area, &request);
  barAwaitedAt_ = -1;
  if (viewport()->width() == fittedWidth_) return;
  // It does not (the page keeps its width): measured for the width the list has.
  barTrusted_ = false;
  fit();
}

ActionCardList::Scrolled ActionCardList::onceScrolled() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      QScrollBar* bar = area->verticalScrollBar();
      QStyle* style = area->style();
      // A bar over the content (transient, overlapping) leaves its width as it is.
      if (!area->widgetResizable() || area->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || bar->isVisible() ||
          style->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar) ||
          style->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar) > 0)
        return {};
      int taken = bar->sizeHint().width();
      if (style->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, area))
        taken += style->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, area);
      return {area, viewport()->width() - taken, area->viewport()->height()};
    }
  return {};
}

void ActionCardList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  if (viewport()->width() == fittedWidth_) {
    // Measured ahead for this width, as the page's scroll bar came: placed now.
    if (placedWidth_ != fittedWidth_) scheduleDelayedItemsLayout();
    return;
  }
  // Made taller first: the bar comes as the page takes the new height.
  if (viewport()->width() == barAwaitedAt_) return;
  if (fittedWidth_ < 0) {
    fitLater();
    return;
  }
  // Texts wrap anew: each line takes its height for this width.
  resizing_ = true;
  fit();
  resizing_ = false;
  scheduleDelayedItemsLayout();
}

void ActionCardList::doItemsLayout() {
  // Lines are placed at the width they were measured for only: placing them for another
  // measures each for nothing, and the fit to come places them again.
  if (fittedWidth_ != viewport()->width()) return;
  placedWidth_ = fittedWidth_;
  QListView::doItemsLayout();
}

void ActionCardList::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  if (fittedWidth_ < 0) fitLater();
}

void ActionCardList::fitLater() {
  if (fitPending_) return;
  fitPending_ = true;
  // Just shown, the list may not have its place in the page yet: the layouts waiting are
  // done first, then its lines measured for the width they gave, before the paint.
  QMetaObject::invokeMethod(
      this,
      [this] {
        fitPending_ = false;
        if (fittedWidth_ >= 0 || !isVisible()) return;
        fit();
        scheduleDelayedItemsLayout();
      },
      Qt::QueuedConnection);
}

bool ActionCardList::focusedOn(int row, int action) const {
  return hasFocus() && currentIndex().row() == row && focused_ == action;
}

void ActionCardList::setHovered(std::optional<Hit> hovered) {
  if (hovered == hovered_ || !model()) return;
  if (hovered_) update(model()->index(hovered_->first, 0));
  hovered_ = hovered;
  if (hovered_) update(model()->index(hovered_->first, 0));
  if (hovered_) viewport()->setCursor(Qt::PointingHandCursor);
  else viewport()->unsetCursor();
}

bool ActionCardList::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) setHovered(std::nullopt);
  return QListView::viewportEvent(event);
}

void ActionCardList::mouseMoveEvent(QMouseEvent* event) { setHovered(hitAt(event->position().toPoint())); }

void ActionCardList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !model()) return;
  setFocus(Qt::MouseFocusReason);
  pressed_ = hitAt(event->position().toPoint());
  if (pressed_) {
    setCurrentIndex(model()->index(pressed_->first, 0));
    focused_ = pressed_->second;
    update(model()->index(pressed_->first, 0));
  }
}

void ActionCardList::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ActionCardList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_ || !model()) return;
  const Hit pressed = *pressed_;
  pressed_.reset();
  update(model()->index(pressed.first, 0));
  // Like a button: it runs when released over what was pressed.
  if (hitAt(event->position().toPoint()) == pressed) run(pressed.first, pressed.second);
}

void ActionCardList::run(int row, int action) {
  if (!model() || row < 0 || row >= model()->rowCount() || !isCard(row)) return;
  runAction(row, action);
}

void ActionCardList::moveCard(int step) {
  if (!model()) return;
  const int rows = model()->rowCount();
  int row = currentIndex().isValid() ? currentIndex().row() : (step > 0 ? -1 : rows);
  for (row += step; row >= 0 && row < rows; row += step)
    if (isCard(row)) break;
  if (row < 0 || row >= rows) return;
  const QModelIndex previous = currentIndex();
  setCurrentIndex(model()->index(row, 0));
  if (previous.isValid()) update(previous);
  update(currentIndex());
  // The page around scrolls it into sight.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      const QRect r = visualRect(currentIndex());
      const QPoint at = viewport()->mapTo(area->widget(), r.center());
      area->ensureVisible(at.x(), at.y(), 0, r.height() / 2 + gap_);
      break;
    }
}

void ActionCardList::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  if (!currentIndex().isValid() || !isCard(currentIndex().row())) moveCard(1);
  viewport()->update();
}

void ActionCardList::keyPressEvent(QKeyEvent* event) {
  const int row = currentIndex().isValid() ? currentIndex().row() : -1;
  switch (event->key()) {
    case Qt::Key_Up:
      moveCard(-1);
      return;
    case Qt::Key_Down:
      moveCard(1);
      return;
    case Qt::Key_Left:
    case Qt::Key_Right:
      focused_ = (focused_ + (event->key() == Qt::Key_Left ? actions_ - 1 : 1)) % actions_;
      if (row >= 0) update(currentIndex());
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      run(row, focused_);
      return;
    case Qt::Key_Delete:
      run(row, deleteAction_);
      return;
    default:
      break;
  }
  // Tab and the rest leave the list to the page.
  event->ignore();
}

void ActionCardList::wheelEvent(QWheelEvent* event) {
  // The list is as tall as its cards: the page scrolls.
  event->ignore();
}
