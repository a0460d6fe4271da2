#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "shared/page_scaffold.h"
#include "features/metre_laser/assembly_geometry.h"
#include "shared/zoom_pan_view.h"

class ProviderScope;
class QLabel;

// A room of the level where the architectural view draws it, in metres.
struct ArchiRoom {
  QString nom;
  double surface = 0;
  MetreVertices placed;
  bool fromAssembly = false;
};

// Rooms with a saved placement where the assembly put them; the others (of 3 corners or
// more) in a row, tops at z = 0, 0.5 m apart, after them.
QList<ArchiRoom> layoutArchiRooms(const QList<QVariantMap>& rooms, const QHash<QString, RoomPlacement>& placements);
// The same with the rooms' outlines already decoded, in the rooms' order.
QList<ArchiRoom> layoutArchiRooms(const QList<QVariantMap>& rooms, const QList<MetreVertices>& outlines,
                                  const QHash<QString, RoomPlacement>& placements);

// The level drawn to fit the view, every room with its walls and dimensions; the wheel
// zooms (0.3 to 10) and a drag pans. A level at the bounds takes longer to draw than a
// frame lasts: the plan is pictured off the window thread at the zoom and size it is shown
// at, over what the view shows and half as much on each side. Meanwhile the last picture
// stands in its place (scaled after a zoom or a resize), nothing before the first; a pan
// within the picture and a frame of the same view draw nothing again.
class ArchiPlanView : public ZoomPanView {
  Q_OBJECT
 public:
  explicit ArchiPlanView(QWidget* parent = nullptr);
  void setRooms(QList<ArchiRoom> rooms);

  // The plan as a view of viewSize shows it at zoom 1, in the view's coordinates, on any
  // painter and thread; it stops between two rooms once `stop` says so.
  static void paintPlan(QPainter& painter, const QList<ArchiRoom>& rooms, QSizeF viewSize, bool dark,
                        const std::function<bool()>& stop = {});
  // Whether a picture asked for is still being drawn.
  bool drawing() const { return asked_ != shown_; }
  // How many pictures were drawn and shown.
  int pictures() const { return pictures_; }

 protected:
  void paintDrawing(QPainter& painter) override;

 private:
  // What a picture shows: device pixels `area` of a painter whose view of the plan was
  // `scale` device pixels a unit moved by `at`.
  struct Shot {
    quint64 rooms = 0;  // the rooms' version
    QSize view;
    bool dark = false;
    QString font;  // described: a font's shared innards are not for two threads
    double scale = 0;
    QPointF at;
    QRect area;
    // Whether the picture of this shot, moved by whole pixels, shows the device pixels
    // `shown` as `wanted` would.
    bool serves(const Shot& wanted, const QRect& shown) const;
  };
  struct Picture {
    Shot shot;
    QImage image;
  };
  struct Job {
    quint64 generation = 0;
    Shot shot;
    QList<ArchiRoom> rooms;
  };
  // Asks for the picture of a shot; one is drawn at a time, and one asked meanwhile waits
  // in place of any that waited.
  void ask(const Shot& shot);
  void start(Job job);
  // The last picture where the plan it showed stands now, scaled if need be.
  void paintLast(QPainter& painter, const Shot& now) const;

  QList<ArchiRoom> rooms_;
  quint64 version_ = 0;
  std::optional<QRectF> bounds_;  // of every room, metres
  Picture picture_;
  Shot asking_;  // the shot asked for last
  bool running_ = false;
  std::optional<Job> waiting_;
  quint64 asked_ = 0, shown_ = 0;  // generations
  // The generation asked for last, for a worker to stop drawing a picture no one will show.
  std::shared_ptr<std::atomic<quint64>> latest_ = std::make_shared<std::atomic<quint64>>(0);
  int pictures_ = 0;
};

// The assembled level, read-only, large, with its dimensions.
class MetreLaserArchiScreen : public PageScaffold {
  Q_OBJECT
 public:
  MetreLaserArchiScreen(ProviderScope& scope, const QString& missionId, const QString& niveauId,
                        const QString& bienId, QWidget* parent = nullptr);
  ArchiPlanView* view() const { return view_; }
  // Empty until the outlines are read, off the window's thread.
  const QList<ArchiRoom>& rooms() const { return rooms_; }

 private:
  void load();

  ProviderScope& scope_;
  QString missionId_;
  QString niveauId_;
  QString bienId_;
  QList<ArchiRoom> rooms_;
  QLabel* unreadable_;  // the rooms that cannot be drawn, said so
  ArchiPlanView* view_;
};
