#include "shared/refresh_when_shown.h"

#include <QEvent>
#include <QWidget>

RefreshWhenShown::RefreshWhenShown(QWidget* page, std::function<void()> refresh)
    : QObject(page), page_(page), refresh_(std::move(refresh)) {
  page_->installEventFilter(this);
}

void RefreshWhenShown::request() {
  if (!page_->isVisible()) {
    stale_ = true;
    return;
  }
  stale_ = false;
  refresh_();
}

bool RefreshWhenShown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ && event->type() == QEvent::Show && stale_) {
    stale_ = false;
    refresh_();
  }
  return false;
}
