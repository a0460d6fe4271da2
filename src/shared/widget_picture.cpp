#include "shared/widget_picture.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QStylePainter>
#include <QWidget>

#include <cstring>
#include <optional>

namespace {

// The pixels of the painter's device in `at` (device pixels), when they can be read.
std::optional<QImage> pixelsUnder(QPainter& painter, const QRect& at) {
  QPaintEngine* engine = painter.paintEngine();
  QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  if (!device) return std::nullopt;
  QImage under;
  if (device->devType() == QInternal::Image) under = static_cast<QImage*>(device)->copy(at);
  else if (device->devType() == QInternal::Pixmap) under = static_cast<QPixmap*>(device)->copy(at).toImage();
  if (under.size() != at.size()) return std::nullopt;
  return under;
}

// Byte for byte, line by line: QImage's == walks an RGB32 image (a window's pixels) pixel
// by pixel, masking each one, where a picture may be as wide as the page. Bytes that differ
// only where RGB32 leaves them unused redraw a face that was right, no more.
bool samePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.format() != b.format()) return false;
  const size_t bytes = size_t(a.width()) * size_t(a.depth()) / 8;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0) return false;
  return true;
}

}  // namespace

void WidgetPicture::paint(QWidget* widget, const Look& look, const std::function<void(QStylePainter&)>& draw,
                          Under under) {
  if (under == Under::Painted) return paintOverWhatIsUnder(widget, look, draw);
  if (picture_.isNull() || !(look == look_)) {
    QPixmap picture(look.size * look.ratio);
    picture.setDevicePixelRatio(look.ratio);
    if (under == Under::Transparent) picture.fill(Qt::transparent);
    // The widget's font, pen and style, as when it paints itself.
    QStylePainter painter(&picture, widget);
    draw(painter);
    painter.end();
    picture_ = picture;
    look_ = look;
    ++drawn_;
  }
  QPainter(widget).drawPixmap(0, 0, picture_);
}

std::optional<QImage> WidgetPicture::readUnder(QPainter& painter, const QWidget* widget, const Look& look, QRect* at) {
  const QTransform toDevice = painter.deviceTransform();
  *at = toDevice.mapRect(QRectF(widget->rect())).toAlignedRect();
  if (toDevice.type() <= QTransform::TxScale && qFuzzyCompare(toDevice.m11(), look.ratio) &&
      qFuzzyCompare(toDevice.m22(), look.ratio) && at->size() == look.size * look.ratio)
    return pixelsUnder(painter, *at);
  return std::nullopt;
}

void WidgetPicture::paintKept(QWidget* widget, const Look& look, const QRegion& exposed,
                              const std::function<void()>& paintItself) {
  QRect at;
  std::optional<QImage> under;
  {
    QPainter painter(widget);
    under = readUnder(painter, widget, look, &at);
    if (under && !face_.isNull() && look == look_ && samePixels(*under, under_)) {
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(QPointF(0, 0), face_);
      return;
    }
  }
  paintItself();
  ++drawn_;
  // Kept from a paint of the whole widget only: elsewhere, what it left is not its face.
  if (!under || !exposed.contains(widget->rect())) return;
  QPainter painter(widget);
  QRect now;
  std::optional<QImage> face = readUnder(painter, widget, look, &now);
  if (!face || now != at) return;
  face->setDevicePixelRatio(look.ratio);
  under_ = *under;
  face_ = *face;
  look_ = look;
}

void WidgetPicture::paintOverWhatIsUnder(QWidget* widget, const Look& look,
                                         const std::function<void(QStylePainter&)>& draw) {
  QPainter painter(widget);
  QRect at;
  std::optional<QImage> under = readUnder(painter, widget, look, &at);
  if (!under) {
    // Drawn on the spot where what is under it cannot be read.
    painter.end();
    QStylePainter direct(widget);
    draw(direct);
    ++drawn_;
    return;
  }
  if (face_.isNull() || !(look == look_) || !samePixels(*under, under_)) {
    QImage face = under->copy();
    face.setDevicePixelRatio(look.ratio);
    QStylePainter facePainter(&face, widget);
    draw(facePainter);
    facePainter.end();
    under_ = *under;
    face_ = face;
    look_ = look;
    ++drawn_;
  }
  // The face holds what was under it: its pixels replace those.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPointF(0, 0), face_);
}

bool WidgetPicture::changesFace(const QEvent* event) {
  switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::DynamicPropertyChange:
    case QEvent::LayoutDirectionChange:
      return true;
    default:
      return false;
  }
}
