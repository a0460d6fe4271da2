#include "shared/print_photo.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

#include "platform/image_limits.h"

namespace print_photo {

std::optional<Photo> forReport(const QByteArray& original) {
  QByteArray source = original;
  QBuffer input(&source);
  input.open(QIODevice::ReadOnly);
  QImageReader reader(&input);
  const QSize size = reader.size();
  if (!size.isValid()) return std::nullopt;
  if (std::max(size.width(), size.height()) <= kLongSide) return Photo{original, false};

  // Decoded straight at the print size (a JPEG decodes at a fraction of its pixels),
  // turned as the camera says, since the copy carries no orientation of its own.
  reader.setAutoTransform(true);
  reader.setScaledSize(size.scaled(kLongSide, kLongSide, Qt::KeepAspectRatio));
  QImage image = image_limits::decode(reader);
  if (image.isNull()) return std::nullopt;
  if (image.hasAlphaChannel()) {
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    image = flat;
  }
  QByteArray bytes;
  QBuffer output(&bytes);
  output.open(QIODevice::WriteOnly);
  QImageWriter writer(&output, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(image)) return std::nullopt;
  return Photo{bytes, true};
}

}  // namespace print_photo
