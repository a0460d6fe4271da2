#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "data/db/typed_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/mission_bien.h"

class DriftDb;

// The one way whole mission rows are read and written. Every write stamps
// updated_at with the current instant and sets sync_status to "pending_sync".
// Nothing is ever physically deleted: the trash is deleted_at not null.
class MissionsRepository {
 public:
  explicit MissionsRepository(DriftDb& db);

  // The row, live or in the trash.
  std::optional<Mission> byId(const QString& id) const;
  // Live missions, most recently updated first.
  // The live missions, most recently updated first.
  static Query listQuery();
  std::unique_ptr<LiveRows<Mission>> watchAll() const;
  std::unique_ptr<LiveQuery<std::optional<Mission>>> watchById(const QString& id) const;
  // The live missions whose property list may name that property, most recently
  // updated first: every one that names it, and seldom one that only holds its id
  // elsewhere (bien_texts::missionsOf keeps the right ones). Only these rows are read.
  static Query namingBienQuery(const QString& bienId);
  std::unique_ptr<LiveRows<Mission>> watchNamingBien(const QString& bienId) const;
  // The trash, most recently deleted first.
  std::unique_ptr<LiveRows<Mission>> watchDeleted() const;

  // Inserts with a new random id and returns the stored row; client_id is required.
  Mission create(MissionsCompanion values);
  // An id that matches no row changes nothing.
  void update(const QString& id, MissionsCompanion values);
  // Writes the list and its price total together.
  void setBiens(const QString& id, const QList<MissionBien>& biens);

  // Started at `at` (ISO-8601 UTC), now when empty.
  void timerStart(const QString& id, const QString& at = {});
  // Adds the running interval to the stored seconds and stops; nothing when stopped.
  void timerPause(const QString& id);
  void timerReset(const QString& id);
  void softDelete(const QString& id);
  void restore(const QString& id);
  // Closes the mission: status "Terminée".
  void clore(const QString& id);

 private:
  DriftDb& db_;
};

// Visit time in whole seconds: the finished runs plus the running one, if any
// (an unreadable start counts as stopped).
int64_t missionTimerSeconds(const Mission& mission);
