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
    if (QLayout* layout = w->layout()) layout->activate();
    QWidget* viewport = w->parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    if (area && area->widget() == w) {
      QEvent request(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(area, &request);
      return;
    }
  }
}
