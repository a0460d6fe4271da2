#include "shared/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

namespace {

QPointer<WheelGuard>& installed() {
  static QPointer<WheelGuard> guard;
  return guard;
}

// Widgets whose value the wheel changes; scroll bars are there to be wheeled.
bool editsOnWheel(const QObject* o) {
  if (qobject_cast<const QScrollBar*>(o)) return false;
  return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
         qobject_cast<const QAbstractSlider*>(o);
}

}  // namespace

void WheelGuard::install() {
  if (installed() || !qApp) return;
  auto* guard = new WheelGuard(qApp);
  qApp->installEventFilter(guard);
  installed() = guard;
}

bool WheelGuard::isInstalled() { return !installed().isNull(); }

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::Wheel && type != QEvent::Polish) return false;
  if (!editsOnWheel(watched)) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (type == QEvent::Polish) {
    // Turning the wheel over it must not take the focus either.
    if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
    return false;
  }
  // Ignored and consumed: the application passes it on to the parent, up to the scroll area.
  event->ignore();
  return true;
}
