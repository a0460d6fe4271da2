#include "shared/scroll_area.h"

#include <QEvent>

bool ScrollArea::event(QEvent* event) {
  // Never polished: never shown, and its first show sends the resize that sizes it.
  if (event->type() == QEvent::StyleChange && !testAttribute(Qt::WA_WState_Polished))
    return QAbstractScrollArea::event(event);
  return QScrollArea::event(event);
}
