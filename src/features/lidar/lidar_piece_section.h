#pragma once

#include <QWidget>

#include <functional>

#include "data/db/sqlite_db.h"
#include "features/mesurage/mesurage_repository.h"
#include "shared/json.h"

// The page of a scanned room: its plan, its Carrez split, its zones under 1.80 m (added by
// hand or detected from the wall heights), its walls and wall surfaces, and a new scan.
class LidarPieceSection : public QWidget {
  Q_OBJECT
 public:
  // Writes columns of the room; false when the write failed (the writer said why).
  using ChangeCallback = std::function<bool(const ColumnValues& columns)>;

  LidarPieceSection(const SqlRow& room, ChangeCallback onChange, std::function<void()> onRescan,
                    QWidget* parent = nullptr);

  // The dialog that adds a zone; it appends the zone when accepted.
  void addZone();
  // Replaces the zones by those the wall heights suggest.
  void detectZones();
  void removeZone(int index);

 private:
  bool saveZones(const Json& zones);

  Json scan_;
  Json zones_;
  ChangeCallback onChange_;
};
