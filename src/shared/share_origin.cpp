#include "shared/share_origin.h"

#include <QApplication>
#include <QWidget>

QRectF shareOrigin(const QWidget* context) {
  const QWidget* window = context ? context->window() : nullptr;
  if (!window) {
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* w : windows)
      if (w->isVisible() && w->isWindow()) {
        window = w;
        break;
      }
  }
  if (!window) return {};
  const QSizeF size = window->size();
  return {size.width() / 2 - 0.5, size.height() / 2 - 0.5, 1, 1};
}
