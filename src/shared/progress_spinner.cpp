#include "shared/progress_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

ProgressSpinner::ProgressSpinner(int size, ThemeColor color, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), turn_(new QVariantAnimation(this)) {
  setFixedSize(size, size);
  turn_->setStartValue(0.0);
  turn_->setEndValue(360.0);
  turn_->setDuration(1000);
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool ProgressSpinner::isTurning() const { return turn_->state() == QAbstractAnimation::Running; }

void ProgressSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  turn_->start();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
  turn_->stop();
  QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal pen = qMax(2.0, width() / 8.0);
  p.setPen(QPen(color_.resolve(), pen, Qt::SolidLine, Qt::RoundCap));
  const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  // Qt counts angles anticlockwise in sixteenths of a degree.
  const int start = int(-turn_->currentValue().toDouble() * 16);
  p.drawArc(box, start, 270 * 16);
}
