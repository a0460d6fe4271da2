/*
 * Draws an icon over a tinted disc of the same colour, in a widget whose fixed size follows from
 * the icon's, and repaints when the theme changes.
 */
#include "shared/icon_circle.h"

#include <QPainter>

#include "shared/theme.h"
#include "shared/material_icons.h"

namespace {
constexpr int kPadding = 16;
}

IconCircle::IconCircle(const QString& icon, ThemeColor color, int iconSize, double tintOpacity, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(std::move(color)), iconSize_(iconSize), tintOpacity_(tintOpacity) {
  setFixedSize(sizeHint());
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, qOverload<>(&QWidget::update));
}

// The padding counts on both sides: a 24 px icon gives a 56 by 56 widget, and drawing it at (16,
// 16) centres it.
QSize IconCircle::sizeHint() const { return {iconSize_ + 2 * kPadding, iconSize_ + 2 * kPadding}; }

void IconCircle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = color();
  p.setPen(Qt::NoPen);
  p.setBrush(withOpacity(c, tintOpacity_));
  p.drawEllipse(rect());
  p.drawPixmap(kPadding, kPadding, MaterialIcons::pixmap(icon_, iconSize_, c));
}
