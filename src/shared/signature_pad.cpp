#include "shared/signature_pad.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme.h"

SignaturePad::SignaturePad(QWidget* parent) : QWidget(parent) {
  setObjectName("signaturePad");
  setCursor(Qt::CrossCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAccessibleName("Cadre de signature");
}

void SignaturePad::clear() {
  strokes_.clear();
  update();
  Q_EMIT changed();
}

void SignaturePad::paintStrokes(QPainter& p) const {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  for (const Stroke& stroke : strokes_) {
    if (stroke.size() == 1) {
      p.drawEllipse(stroke.first(), 1.5, 1.5);
      continue;
    }
    QPainterPath path(stroke.first());
    for (qsizetype i = 1; i < stroke.size(); ++i) path.lineTo(stroke[i]);
    p.drawPath(path);
  }
}

QImage SignaturePad::toImage() const {
  QImage image(size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  paintStrokes(p);
  return image;
}

QString SignaturePad::toDataUri() const {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !toImage().save(&buffer, "PNG") || png.isEmpty()) return {};
  return QString(kDataUriPrefix) + QString::fromLatin1(png.toBase64());
}

void SignaturePad::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.save();
  p.setClipPath(box);
  p.fillRect(rect(), Qt::white);
  paintStrokes(p);
  p.restore();
  p.setPen(QPen(appTheme().scheme.outline, 1));
  p.drawPath(box);
}

void SignaturePad::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  strokes_.append(Stroke{event->position()});
  update();
  Q_EMIT changed();
}

void SignaturePad::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || strokes_.isEmpty()) return;
  strokes_.last().append(event->position());
  update();
  Q_EMIT changed();
}
