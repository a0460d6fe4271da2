#include "shared/toggle_switch.h"

#include <QPainter>

#include "shared/theme.h"

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setFixedSize(sizeHint());
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, qOverload<>(&QWidget::update));
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  const AppColorScheme& s = appTheme().scheme;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const bool on = isChecked();
  p.setPen(on ? Qt::NoPen : QPen(s.outline, 2));
  p.setBrush(on ? s.primary : s.surfaceContainerHighest);
  if (!isEnabled()) p.setOpacity(0.38);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal diameter = on ? 24 : 16;
  const qreal cx = on ? track.right() - 4 - 12 : track.left() + 4 + 12;
  p.setPen(Qt::NoPen);
  p.setBrush(on ? s.onPrimary : s.outline);
  p.drawEllipse(QPointF(cx, track.center().y()), diameter / 2, diameter / 2);
  if (hasFocus()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(s.primary, 1, Qt::DotLine));
    p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), track.height() / 2, track.height() / 2);
  }
}
