#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>

// Pictures decoded at the size they are shown (square thumbnails, or the viewer's
// box), on threads of their own, and kept by a key the caller makes of the file, its
// modification time and the size.
// Each key is decoded once, however many ask for it meanwhile; decoded() says when
// it is ready (a null image when the file does not read as a picture).
class ThumbnailCache : public QObject {
  Q_OBJECT
 public:
  static ThumbnailCache& instance();
  // The picture reduced to cover a square of side pixels, then cropped to it; the
  // reader decodes a JPEG at about that size rather than whole.
  static QImage coverSquare(const QString& file, int side);
  // The picture reduced, if larger, to fit inside box pixels, its proportions kept
  // (upright, as its orientation tag says); the reader decodes a JPEG at about that size.
  static QImage fitInside(const QString& file, QSize box);
  // How many pictures were decoded so far.
  static int decodeCount();

  const QImage* find(const QString& key) const { return images_.object(key); }
  // Whether every picture asked for was decoded and said (decoded() sent).
  bool idle() const { return pending_.isEmpty(); }
  void request(const QString& key, const QString& file, int side);
  void requestFitting(const QString& key, const QString& file, QSize box);

 Q_SIGNALS:
  void decoded(const QString& key, const QImage& image);

 private:
  explicit ThumbnailCache(QObject* parent);
  ~ThumbnailCache() override;
  void start(const QString& key, std::function<QImage()> decode);
  void done(const QString& key, const QImage& image);

  QThreadPool pool_;
  QCache<QString, QImage> images_;
  QSet<QString> pending_;
};
