#include "shared/scroll_area.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>

bool ScrollArea::event(QEvent* event) {
  // Never polished: never shown, and its first show sends the resize that sizes it.
  if (event->type() == QEvent::StyleChange && !testAttribute(Qt::WA_WState_Polished))
    return QAbstractScrollArea::event(event);
  if (event->type() == QEvent::Resize) makeRoomForTheBar();
  return QScrollArea::event(event);
}

void ScrollArea::makeRoomForTheBar() {
  QWidget* content = widget();
  if (!content || !widgetResizable() || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded) return;
  if (verticalScrollBar()->maximum() > 0 || !content->layout() || !content->layout()->hasHeightForWidth()) return;
  const QSize room = maximumViewportSize();
  // A range shows the bar as the area places its parts for the new size; the
  // content's own measure then sets the true range.
  if (content->heightForWidth(room.width()) > room.height()) verticalScrollBar()->setRange(0, 1);
}

void ScrollArea::layOutNow(QWidget* inside) {
  // Each level's layout, from the part up, tells the one above it that it changed.
  for (QWidget* w = inside; w; w = w->parentWidget()) {
    QWidget* viewport = w->parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    if (area && area->widget() == w) {
      // The area sizes the content for what it now holds before the content places its
      // parts: placed at the old size first, every part would be squeezed and moved, and
      // painted again, then moved back.
      QEvent request(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(area, &request);
      if (QLayout* layout = w->layout()) layout->activate();
      return;
    }
    if (QLayout* layout = w->layout()) layout->activate();
  }
}

void ScrollArea::setPartShown(QWidget* part, bool shown) {
  if (part->isHidden() != shown) return;
  // Nothing is painted or laid out for a page not shown: it is laid out once when shown.
  if (!part->parentWidget() || !part->parentWidget()->isVisible()) {
    part->setVisible(shown);
    return;
  }
  QList<QLayout*> held;
  for (QWidget* w = part->parentWidget(); w; w = w->parentWidget()) {
    if (QLayout* layout = w->layout(); layout && layout->isEnabled()) {
      layout->setEnabled(false);
      held << layout;
    }
    QWidget* viewport = w->parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    if (area && area->widget() == w) break;
  }
  part->setVisible(shown);
  for (QLayout* layout : held) layout->setEnabled(true);
  // The area sizes the content for what it now holds, then each level places its parts at
  // its new size, from the content down. Placed at its old size first, a level would squeeze
  // or stretch the parts beside the one shown or hidden, above it too, and they would be
  // painted again for a move taken back.
  QList<QWidget*> levels;
  for (QWidget* w = part->parentWidget(); w; w = w->parentWidget()) {
    levels.prepend(w);
    QWidget* viewport = w->parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    if (area && area->widget() == w) {
      QEvent request(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(area, &request);
      for (QWidget* level : levels)
        if (QLayout* layout = level->layout()) layout->activate();
      return;
    }
    // The level above measures this one again.
    w->updateGeometry();
  }
  // Not in a scroll area.
  layOutNow(part);
}
