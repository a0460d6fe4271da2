#pragma once

#include <QCoreApplication>
#include <QList>
#include <QStringList>
#include <QWidget>

// Where widgets are on the screen ("name x,y w×h", global), once the pending layout has
// run: the same list before and after an action means nothing moved under the pointer.
inline QStringList screenPlaces(const QList<QWidget*>& widgets) {
  QCoreApplication::processEvents();
  QStringList out;
  for (const QWidget* w : widgets) {
    const QPoint at = w->mapToGlobal(QPoint());
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    out << QStringLiteral("%1 %2,%3 %4×%5").arg(name).arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
  }
  return out;
}
