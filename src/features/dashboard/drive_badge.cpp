/*
 * Draws a pill-shaped button whose label, background and icon all come from dashboard::driveBadge
 * for the current status. setStatus stores the status and refreshes the text, then the geometry
 * and the pixels. sizeHint and paintEvent share one laid-out label and one font, so the measured
 * width matches what is drawn.
 */
#include "features/dashboard/drive_badge.h"

#include <QLayout>
#include <QPainter>

#include "features/dashboard/dashboard_values.h"
#include "shared/material_icons.h"

namespace {
constexpr int kIcon = 16;
constexpr int kPadH = 10;
constexpr int kPadV = 6;
constexpr int kGap = 6;
constexpr int kBadgeLabelFlags = Qt::AlignVCenter | Qt::AlignLeft;
}  // namespace

DriveBadge::DriveBadge(DriveStatus status, QWidget* parent) : QAbstractButton(parent), status_(status) {
  setObjectName("driveBadge");
  setCursor(Qt::PointingHandCursor);
  setText(dashboard::driveBadge(status).label);
}

void DriveBadge::setStatus(DriveStatus status) {
  status_ = status;
  // The text must change before updateGeometry, because sizeHint measures text().
  setText(dashboard::driveBadge(status).label);
  updateGeometry();
  // Placed again at once: painted before its row is laid out again, the new
  // label would show cut to the old one's width for a frame.
  if (QWidget* row = parentWidget(); row && row->layout()) row->layout()->activate();
  update();
}

QFont DriveBadge::labelFont() const {
  QFont f = font();
  f.setPixelSize(12);
  return f;
}

const LaidOutText* DriveBadge::label() const {
  return LaidOutText::keep(label_, text(), labelFont(), kBadgeLabelFlags);
}

QSize DriveBadge::sizeHint() const {
  const QFontMetrics fm(labelFont());
  const LaidOutText* laid = label();
  const int advance = laid ? qRound(laid->advance()) : fm.horizontalAdvance(text());
  // Across: padding, icon, gap, label, padding, so a label 60 px wide gives 10 + 16 + 6 + 60 + 10
  // = 102.
  return {kPadH + kIcon + kGap + advance + kPadH, qMax(kIcon, fm.height()) + 2 * kPadV};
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
  const QRect box(kPadH + kIcon + kGap, 0, width() - kPadH - kIcon - kGap, height());
  const LaidOutText* laid = label();
  // The laid-out text follows text(), while the look follows status_; if they differ, or the
  // layout cannot draw, QPainter draws the status's own label.
  if (!laid || laid->text() != look.label || !laid->draw(&p, box, kBadgeLabelFlags))
    p.drawText(box, kBadgeLabelFlags, look.label);
}
