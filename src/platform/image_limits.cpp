#include "platform/image_limits.h"

#include <QIODevice>
#include <QImageReader>

namespace image_limits {

QString unreadableText() { return QStringLiteral("Photo illisible"); }

bool fits(QImageReader& reader) {
  const QIODevice* device = reader.device();
  if (!device || device->size() <= 0 || device->size() > kMaxBytes) return false;
  const QSize size = reader.size();
  return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() <= kMaxPixels;
}

}  // namespace image_limits
