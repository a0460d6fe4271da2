/*
 * Decodes pictures into small images on worker threads and keeps the results in a cache bounded by
 * bytes. A request passes through start() to the pool, and its result returns by queued call to
 * done(), which stores and announces it. The pending set and the cache have no lock, so requests
 * belong on this object's thread.
 */
#include "shared/thumbnail_cache.h"

#include <QCoreApplication>
#include <QImageReader>

#include <atomic>
#include <cmath>

#include "platform/image_limits.h"

namespace {

// Atomic because two pool threads may count at once.
std::atomic<int> thumbnailDecodes{0};

}  // namespace

ThumbnailCache& ThumbnailCache::instance() {
  static ThumbnailCache* cache = new ThumbnailCache(QCoreApplication::instance());
  return *cache;
}

ThumbnailCache::ThumbnailCache(QObject* parent) : QObject(parent) {
  pool_.setMaxThreadCount(2);
  images_.setMaxCost(48 * 1024 * 1024);
}

// Running jobs still use this object, so they must finish first.
ThumbnailCache::~ThumbnailCache() { pool_.waitForDone(); }

int ThumbnailCache::decodeCount() { return thumbnailDecodes; }

QImage ThumbnailCache::coverSquare(const QString& file, int side) {
  QImageReader reader(file);
  reader.setAutoTransform(true);
  // Beyond the limits (or without a size) nothing is decoded: the thumbnail says so.
  if (!image_limits::fits(reader)) return {};
  const QSize stored = reader.size();
  // The shorter side sets the scale: 4000×3000 for side 200 decodes at about 267×200, then loses
  // some 33 columns left and right.
  const double scale = double(side) / qMin(stored.width(), stored.height());
  if (scale < 1)
    reader.setScaledSize(QSize(qMax(side, int(std::ceil(stored.width() * scale))),
                               qMax(side, int(std::ceil(stored.height() * scale)))));
  QImage image = image_limits::decode(reader);
  ++thumbnailDecodes;
  if (image.isNull()) return {};
  image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

QImage ThumbnailCache::fitInside(const QString& file, QSize box) {
  QImageReader reader(file);
  reader.setAutoTransform(true);
  if (!image_limits::fits(reader) || box.isEmpty()) return {};
  // The scaled size applies to the picture as stored, before it is turned upright.
  const QSize stored = reader.size();
  const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
  const QSize upright = turned ? stored.transposed() : stored;
  // A stored 4000×3000 turned upright in a 300×300 box gives 0.075, so about 300×225 is decoded
  // before turning.
  const double scale = qMin(double(box.width()) / upright.width(), double(box.height()) / upright.height());
  if (scale < 1)
    reader.setScaledSize(QSize(qMax(1, int(std::floor(stored.width() * scale))),
                               qMax(1, int(std::floor(stored.height() * scale)))));
  QImage image = image_limits::decode(reader);
  ++thumbnailDecodes;
  return image;
}

void ThumbnailCache::request(const QString& key, const QString& file, int side) {
  start(key, [file, side] { return coverSquare(file, side); });
}

void ThumbnailCache::requestFitting(const QString& key, const QString& file, QSize box) {
  start(key, [file, box] { return fitInside(file, box); });
}

void ThumbnailCache::start(const QString& key, std::function<QImage()> decode) {
  // Only the key counts: a repeat while pending is dropped, even at another size.
  if (pending_.contains(key)) return;
  pending_.insert(key);
  pool_.start([this, key, decode = std::move(decode)] {
    const QImage image = decode();
    QMetaObject::invokeMethod(this, [this, key, image] { done(key, image); }, Qt::QueuedConnection);
  });
}

void ThumbnailCache::done(const QString& key, const QImage& image) {
  pending_.remove(key);
  // Failures are not cached, so a later request tries again.
  if (!image.isNull()) images_.insert(key, new QImage(image), int(qMin<qsizetype>(image.sizeInBytes(), INT_MAX)));
  // Also emitted with a null image, so waiting receivers learn of a failure.
  Q_EMIT decoded(key, image);
}
