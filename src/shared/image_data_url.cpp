/*
 * Turns an image file into base64 data URL text, with helpers that pick the MIME type from the
 * file name, check the first bytes and work out the text's length.
 */
#include "shared/image_data_url.h"

#include <QFile>

namespace image_data_url {

QString mimeFor(const QString& path) {
  return path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? QStringLiteral("image/png")
                                                                     : QStringLiteral("image/jpeg");
}

bool hasImageSignature(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(8);
  return head.startsWith("\xFF\xD8\xFF") || head == QByteArray("\x89PNG\r\n\x1A\n", 8);
}

qint64 length(const QString& mime, qint64 fileSize) {
  // 5 for "data:", 8 for ";base64,", then four characters for each started group of three bytes:
  // image/png and 10 bytes give 5 + 9 + 8 + 16 = 38.
  return 5 + mime.size() + 8 + (fileSize + 2) / 3 * 4;
}

bool append(QByteArray& out, const QString& path, const QString& mime) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  // readAll returns what it got even when the read fails midway, so the error is checked before
  // out is touched.
  if (file.error() != QFileDevice::NoError) return false;
  out += "data:";
  out += mime.toLatin1();
  out += ";base64,";
  out += bytes.toBase64();
  return true;
}

}  // namespace image_data_url
