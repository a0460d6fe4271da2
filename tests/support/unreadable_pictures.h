#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <utility>
#include <vector>

// A real JPEG picture of that size.
inline QByteArray jpegBytes(QSize size, Qt::GlobalColor color = Qt::red) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG");
  return bytes;
}

// A small JPEG whose header declares another size (what a hostile file does to be
// decoded at 60000 x 60000).
inline QByteArray jpegDeclaring(QSize declared) {
  QByteArray bytes = jpegBytes({16, 16});
  const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
  if (frame < 0) return {};
  // marker, length (2), precision (1), height (2), width (2)
  bytes[frame + 5] = char(declared.height() >> 8);
  bytes[frame + 6] = char(declared.height() & 0xff);
  bytes[frame + 7] = char(declared.width() >> 8);
  bytes[frame + 8] = char(declared.width() & 0xff);
  return bytes;
}

// What must never be taken for a photo: an empty file, a truncated JPEG (its header
// only), text, and a picture declaring 60000 x 60000 pixels.
inline std::vector<std::pair<const char*, QByteArray>> unreadablePictures() {
  return {{"vide", QByteArray()},
          {"tronquée", jpegBytes({640, 480}).left(120)},
          {"texte", QByteArray("pas une image")},
          {"60000 x 60000", jpegDeclaring({60000, 60000})}};
}
