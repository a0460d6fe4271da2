#include "shared/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/text_label.h"
#include "shared/theme.h"

namespace {
const AppStyleRules switchTileRules([](const AppTheme&) {
  return QStringLiteral("QLabel[switchTileTitle=\"true\"] { font-size: 15px; font-weight: 500; }");
});
}  // namespace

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

SwitchTile::SwitchTile(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), title_(new TextLabel(title)), switch_(new ToggleSwitch) {
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(16);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // Laid out once: a page's layout asks a wrapped text its height at every pass, and a
  // QLabel shapes it again each time.
  title_->setWordWrap(true);
  title_->setProperty("switchTileTitle", true);
  texts->addWidget(title_);
  if (!subtitle.isEmpty()) {
    auto* detail = new TextLabel(subtitle);
    detail->setWordWrap(true);
    detail->setProperty("textStyle", "bodySmall");
    texts->addWidget(detail);
  }
  row->addLayout(texts, 1);
  row->addWidget(switch_, 0, Qt::AlignVCenter);
  switch_->setAccessibleName(title);
  connect(switch_, &ToggleSwitch::toggled, this, &SwitchTile::toggled);
}

bool SwitchTile::isChecked() const { return switch_->isChecked(); }
void SwitchTile::setChecked(bool on) { switch_->setChecked(on); }
QString SwitchTile::title() const { return title_->text(); }

void SwitchTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) switch_->toggle();
  QWidget::mouseReleaseEvent(event);
}
