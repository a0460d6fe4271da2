#include "shared/status_badge.h"

#include <QPainter>
#include <QPainterPath>

#include "app/theme.h"

namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 3;
constexpr qreal kRadius = 10;
}  // namespace

StatusBadge::StatusBadge(const QString& label, ThemeColor color, QWidget* parent)
    : QWidget(parent), label_(label), color_(std::move(color)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, qOverload<>(&QWidget::update));
}

void StatusBadge::setLabel(const QString& label) {
  label_ = label;
  setAccessibleName(label);
  updateGeometry();
  update();
}

void StatusBadge::setColor(ThemeColor color) {
  color_ = std::move(color);
  update();
}

QFont StatusBadge::labelFont() const {
  QFont f = font();
  f.setPixelSize(11);
  f.setWeight(QFont::DemiBold);
  return f;
}

QSize StatusBadge::sizeHint() const {
  const QFontMetrics fm(labelFont());
  return {fm.horizontalAdvance(label_) + 2 * kPadX, fm.height() + 2 * kPadY};
}

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = color();
  QPainterPath pill;
  pill.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.fillPath(pill, withOpacity(c, 0.14));
  p.setFont(labelFont());
  p.setPen(c);
  p.drawText(rect(), Qt::AlignCenter, label_);
}
