#pragma once

#include <QCache>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QUrl>

class HttpClient;

// One tile service: 256-pixel Web-Mercator tiles under a base URL (a setting).
struct TileLayer {
  QString id;            // names the layer's cache folder
  QString baseUrl;       // without the final "/"
  QString pathTemplate;  // with {z}, {x} and {y}
  QString attribution;
  int maxZoom = 19;

  QUrl tileUrl(int z, int x, int y) const;
  // https only; plain http for this machine's loopback address alone.
  bool isUsable() const;
};

// Fetches tiles through the HTTP client (a time limit each, no retry, the application's
// User-Agent), keeps them on disk and the recent ones in memory. A tile that failed is
// not asked again by this store.
class TileStore : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTimeoutMs = 15000;
  static constexpr int kParallel = 6;
  static constexpr int kMemoryTiles = 256;

  explicit TileStore(QString cacheDir = defaultCacheDir(), HttpClient* http = nullptr, QObject* parent = nullptr);

  // "<user cache>/tiles", or the folder set for tests.
  static QString defaultCacheDir();
  static void setDefaultCacheDir(const QString& dir);

  // The tile when it is in memory or on disk (null otherwise); a missing tile is queued once.
  QPixmap tile(const TileLayer& layer, int z, int x, int y);
  // Drops the queued requests not sent yet: each frame queues again what it shows.
  void dropQueued();
  // Requests sent so far.
  int requestsSent() const { return sent_; }
  QString cacheDir() const { return cacheDir_; }

 Q_SIGNALS:
  // A tile came in: whatever shows tiles paints again.
  void tileArrived();

 private:
  struct Pending {
    QString key;
    QUrl url;
    QString file;
  };
  QString keyFor(const TileLayer& layer, int z, int x, int y) const;
  void pump();

  QString cacheDir_;
  HttpClient* http_;
  QCache<QString, QPixmap> memory_;
  QList<Pending> queue_;
  QSet<QString> queued_;
  QSet<QString> inFlight_;
  QSet<QString> failed_;
  int sent_ = 0;
  bool pumpScheduled_ = false;
};
