#include "shared/tile_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include "platform/package_info.h"
#include "shared/http_client.h"

namespace {
QString& cacheDirOverride() {
  static QString dir;
  return dir;
}
}  // namespace

QUrl TileLayer::tileUrl(int z, int x, int y) const {
  QString path = pathTemplate;
  path.replace("{z}", QString::number(z)).replace("{x}", QString::number(x)).replace("{y}", QString::number(y));
  return QUrl(baseUrl + path);
}

bool TileLayer::isUsable() const { return HttpClient::isAcceptableBase(QUrl(baseUrl)); }

TileStore::TileStore(QString cacheDir, HttpClient* http, QObject* parent)
    : QObject(parent), cacheDir_(std::move(cacheDir)), http_(http ? http : &HttpClient::shared()),
      memory_(kMemoryTiles) {}

QString TileStore::defaultCacheDir() {
  if (!cacheDirOverride().isEmpty()) return cacheDirOverride();
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/tiles";
}

void TileStore::setDefaultCacheDir(const QString& dir) { cacheDirOverride() = dir; }

QString TileStore::keyFor(const TileLayer& layer, int z, int x, int y) const {
  // Another address is another set of tiles: its cache folder carries a digest of it.
  const QByteArray source = (layer.baseUrl + layer.pathTemplate).toUtf8();
  const QString digest = QCryptographicHash::hash(source, QCryptographicHash::Sha1).toHex().left(10);
  return QString("%1-%2/%3/%4/%5").arg(layer.id, digest).arg(z).arg(x).arg(y);
}

QPixmap TileStore::tile(const TileLayer& layer, int z, int x, int y) {
  const QString key = keyFor(layer, z, x, y);
  if (QPixmap* hit = memory_.object(key)) return *hit;
  const QString file = cacheDir_ + "/" + key + ".png";
  QPixmap pixmap;
  if (QFileInfo::exists(file) && pixmap.load(file)) {
    memory_.insert(key, new QPixmap(pixmap));
    return pixmap;
  }
  if (!layer.isUsable() || failed_.contains(key) || inFlight_.contains(key) || queued_.contains(key)) return {};
  queue_.append({key, layer.tileUrl(z, x, y), file});
  queued_.insert(key);
  if (!pumpScheduled_) {
    pumpScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      pumpScheduled_ = false;
      pump();
    });
  }
  return {};
}

void TileStore::dropQueued() {
  queue_.clear();
  queued_.clear();
}

void TileStore::pump() {
  static const QByteArray userAgent = (PackageInfo::appName() + "/" + PackageInfo::version()).toUtf8();
  while (inFlight_.size() < kParallel && !queue_.isEmpty()) {
    const Pending next = queue_.takeFirst();
    queued_.remove(next.key);
    inFlight_.insert(next.key);
    ++sent_;
    http_->get(next.url, kTimeoutMs, this, [this, next](const HttpResponse& r) {
      inFlight_.remove(next.key);
      QPixmap pixmap;
      if (r.status == 200 && pixmap.loadFromData(r.body)) {
        memory_.insert(next.key, new QPixmap(pixmap));
        // The disk copy is a convenience: a full disk only costs a later download.
        if (QDir().mkpath(QFileInfo(next.file).path())) {
          QSaveFile out(next.file);
          if (out.open(QIODevice::WriteOnly) && out.write(r.body) == r.body.size()) out.commit();
        }
        Q_EMIT tileArrived();
      } else {
        failed_.insert(next.key);
      }
      pump();
    }, {{"User-Agent", userAgent}});
  }
}
