#include "shared/window_overlay.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

QWidget* WindowOverlay::windowOf(QWidget* context) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) window = QApplication::activeWindow();
  if (!window) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) return w;
  }
  return window;
}

WindowOverlay::WindowOverlay(QWidget* context) : QWidget(windowOf(context)), window_(parentWidget()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  if (window_) window_->installEventFilter(this);
}

void WindowOverlay::present() {
  previousFocus_ = QApplication::focusWidget();
  if (window_) setGeometry(window_->rect());
  raise();
  show();
  setFocus(Qt::PopupFocusReason);
}

void WindowOverlay::closeOverlay() {
  if (previousFocus_) previousFocus_->setFocus(Qt::OtherFocusReason);
  close();
}

bool WindowOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) setGeometry(window_->rect());
  return QWidget::eventFilter(watched, event);
}

void WindowOverlay::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}
