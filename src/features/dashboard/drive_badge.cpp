#include "features/dashboard/drive_badge.h"

#include <QPainter>

#include "features/dashboard/dashboard_values.h"
#include "shared/material_icons.h"

namespace {
constexpr int kIcon = 16;
constexpr int kPadH = 10;
constexpr int kPadV = 6;
constexpr int kGap = 6;
}  // namespace

DriveBadge::DriveBadge(DriveStatus status, QWidget* parent) : QAbstractButton(parent), status_(status) {
  setObjectName("driveBadge");
  setCursor(Qt::PointingHandCursor);
  setText(dashboard::driveBadge(status).label);
}

void DriveBadge::setStatus(DriveStatus status) {
  status_ = status;
  setText(dashboard::driveBadge(status).label);
  updateGeometry();
  update();
}

QFont DriveBadge::labelFont() const {
  QFont f = font();
  f.setPixelSize(12);
  return f;
}

QSize DriveBadge::sizeHint() const {
  const QFontMetrics fm(labelFont());
  return {kPadH + kIcon + kGap + fm.horizontalAdvance(text()) + kPadH, qMax(kIcon, fm.height()) + 2 * kPadV};
}

void DriveBadge::paintEvent(QPaintEvent*) {
  const dashboard::DriveBadgeLook look = dashboard::driveBadge(status_);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(look.background);
  p.drawRoundedRect(QRectF(rect()), 16, 16);
  const int y = (height() - kIcon) / 2;
  p.drawPixmap(kPadH, y, MaterialIcons::pixmap(look.icon, kIcon, Qt::white));
  p.setPen(Qt::white);
  p.setFont(labelFont());
  p.drawText(QRect(kPadH + kIcon + kGap, 0, width() - kPadH - kIcon - kGap, height()),
             Qt::AlignVCenter | Qt::AlignLeft, look.label);
}
