#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

// Turns the mouse wheel over the centre of a widget, as the window system
// would: the event starts at the widget and climbs to its parents while
// nobody takes it (events sent by hand do not climb).
// At that point of the widget, its own widget under it taking it first.
inline bool turnWheelAt(QWidget* widget, QPoint local, int notches = -1) {
  if (QWidget* under = widget->childAt(local)) {
    local = under->mapFrom(widget, local);
    widget = under;
  }
  QWheelEvent event(local, widget->mapToGlobal(QPointF(local)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  return qApp->notify(widget, &event);
}
inline bool turnWheel(QWidget* widget, int notches = -1) {
  const QPointF local = QRectF(widget->rect()).center();
  QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  return qApp->notify(widget, &event);
}
