#include "shared/status_badge.h"

#include <QPainter>
#include <QPainterPath>

#include "shared/theme.h"

namespace {
constexpr int kPadX = 8;
constexpr int kPadY = 3;
constexpr qreal kBadgeRadius = 10;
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

QFont StatusBadge::labelFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(11);
  f.setWeight(QFont::DemiBold);
  return f;
}

QSize StatusBadge::pillSize(const QString& label, const QFont& baseFont) {
  const QFontMetrics fm(labelFont(baseFont));
  return {fm.horizontalAdvance(label) + 2 * kPadX, fm.height() + 2 * kPadY};
}

void StatusBadge::paintPill(QPainter* p, const QRectF& box, const QString& label, const QColor& color,
                            const QFont& baseFont) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QPainterPath pill;
  pill.addRoundedRect(box, kBadgeRadius, kBadgeRadius);
  p->fillPath(pill, withOpacity(color, 0.14));
  p->setFont(labelFont(baseFont));
  p->setPen(color);
  p->drawText(box, Qt::AlignCenter, label);
  p->restore();
}

QSize StatusBadge::sizeHint() const { return pillSize(label_, font()); }

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPill(&p, QRectF(rect()), label_, color(), font());
}
