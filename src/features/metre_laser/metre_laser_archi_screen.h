#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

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
// zooms (0.3 to 10) and a drag pans.
class ArchiPlanView : public ZoomPanView {
  Q_OBJECT
 public:
  explicit ArchiPlanView(QWidget* parent = nullptr);
  void setRooms(QList<ArchiRoom> rooms);

 protected:
  void paintDrawing(QPainter& painter) override;

 private:
  QList<ArchiRoom> rooms_;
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
