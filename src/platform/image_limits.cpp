/*
 * Bounds and counts picture decoding. A caller checks the header with fits() and, for JPEG bytes,
 * the marker chain with jpegReachesItsEnd(), then passes the reader to decode(), which checks
 * neither itself. The counters are atomic, as decodes may run on several threads.
 */
#include "platform/image_limits.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QImageReader>
#include <QThread>

#include <atomic>

namespace image_limits {

namespace {

std::atomic<int> decoded{0}, decodedOnWindowThread{0};

}  // namespace

QImage decode(QImageReader& reader) {
  ++decoded;
  const QCoreApplication* app = QCoreApplication::instance();
  // Without an application object only the total rises.
  if (app && QThread::currentThread() == app->thread()) ++decodedOnWindowThread;
  return reader.read();
}

int decodes() { return decoded; }

int windowThreadDecodes() { return decodedOnWindowThread; }

QString unreadableText() { return QStringLiteral("Photo illisible"); }

bool fits(QImageReader& reader) {
  const QIODevice* device = reader.device();
  if (!device || device->size() <= 0 || device->size() > kMaxBytes) return false;
  const QSize size = reader.size();
  // Widened before multiplying: 60000 x 60000 is 3.6 billion, beyond a 32-bit int.
  return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= kMaxPixels;
}

bool jpegReachesItsEnd(const QByteArray& bytes) {
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype n = bytes.size();
  if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) return true;
  qsizetype i = 2;
  while (i + 1 < n) {
    if (b[i] != 0xFF) return false;
    const uchar marker = b[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0xD9) return true;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (i + 2 > n) return false;
    const qsizetype length = (qsizetype(b[i]) << 8) | b[i + 1];
    if (length < 2) return false;
    // The length counts its own two bytes: FF E0 at 2 with length 16 moves i from 4 to 20, the
    // next marker.
    i += length;
    if (marker != 0xDA) continue;
    // Entropy-coded data runs to the next marker: a 0xFF followed by neither 0 (a stuffed
    // byte) nor a restart marker.
    while (i + 1 < n) {
      if (b[i] != 0xFF) {
        ++i;
        continue;
      }
      const uchar next = b[i + 1];
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        i += 2;
        continue;
      }
      if (next == 0xFF) {
        ++i;
        continue;
      }
      // i stays on the 0xFF, so the outer loop reads this marker, be it another segment or the
      // end.
      break;
    }
  }
  return false;
}

}  // namespace image_limits
