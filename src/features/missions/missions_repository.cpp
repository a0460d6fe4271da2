#include "features/missions/missions_repository.h"

#include <algorithm>

#include <QRegularExpression>

#include "data/db/drift_db.h"
#include "features/missions/mission_labels.h"
#include "shared/clock.h"
#include "shared/random.h"
#include "shared/state_error.h"

namespace {

// Microseconds since the epoch of a stored ISO-8601 instant, keeping the
// digits below the millisecond that QDateTime drops.
std::optional<int64_t> isoMicros(const QString& text) {
  const QDateTime dt = timestamps::parseIso(text);
  if (!dt.isValid()) return std::nullopt;
  int64_t micros = dt.toMSecsSinceEpoch() * 1000;
  static const QRegularExpression fraction(QStringLiteral(R"(:\d{2}[.,]\d{3}(\d{1,3}))"));
  const auto m = fraction.match(text);
  if (m.hasMatch()) micros += (m.captured(1) + "00").left(3).toInt();
  return micros;
}

// Whole seconds from a start instant to now, truncated toward zero; 0 when unreadable.
int64_t runningSeconds(const QString& start) {
  const auto startMicros = isoMicros(start);
  if (!startMicros) return 0;
  return (Clock::now().time_since_epoch().count() - *startMicros) / 1000000;
}

}  // namespace

MissionsRepository::MissionsRepository(DriftDb& db) : db_(db) {}

std::optional<Mission> MissionsRepository::byId(const QString& id) const { return db_.missions().byId(id); }

Query MissionsRepository::listQuery() { return {.where = "deleted_at IS NULL", .orderBy = "updated_at DESC"}; }

std::unique_ptr<LiveRows<Mission>> MissionsRepository::watchAll() const {
  return db_.missions().watch(listQuery());
}

Query MissionsRepository::namingBienQuery(const QString& bienId) {
  // An id that JSON writes as it is (a UUID...) is looked for as plain text, the
  // cheapest test; another one through the JSON itself, a list that is not valid JSON
  // naming nothing.
  const bool plain = std::all_of(bienId.cbegin(), bienId.cend(), [](QChar c) {
    return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\' && c != u'/';
  });
  if (plain && !bienId.isEmpty())
    return {.where = "deleted_at IS NULL AND instr(biens, ?) > 0", .params = {bienId}, .orderBy = "updated_at DESC"};
  return {.where = "deleted_at IS NULL AND CASE WHEN json_valid(biens) THEN EXISTS (SELECT 1 FROM json_each(biens) "
                   "WHERE json_each.type = 'object' AND json_extract(json_each.value, '$.bien_id') = ?) ELSE 0 END",
          .params = {bienId},
          .orderBy = "updated_at DESC"};
}

std::unique_ptr<LiveRows<Mission>> MissionsRepository::watchNamingBien(const QString& bienId) const {
  return db_.missions().watch(namingBienQuery(bienId));
}

std::unique_ptr<LiveQuery<std::optional<Mission>>> MissionsRepository::watchById(const QString& id) const {
  return db_.missions().watchById(id);
}

std::unique_ptr<LiveRows<Mission>> MissionsRepository::watchDeleted() const {
  return db_.missions().watch({.where = "deleted_at IS NOT NULL", .orderBy = "deleted_at DESC"});
}

Mission MissionsRepository::create(MissionsCompanion values) {
  const QString id = newUuid();
  values.id = id;
  values.updatedAt = std::optional<QString>(timestamps::isoUtcNow());
  values.syncStatus = std::optional<QString>(QStringLiteral("pending_sync"));
  db_.missions().insert(values);
  auto row = byId(id);
  if (!row) throw StateError(QStringLiteral("Mission créée introuvable : ") + id);
  return *row;
}

void MissionsRepository::update(const QString& id, MissionsCompanion values) {
  values.updatedAt = std::optional<QString>(timestamps::isoUtcNow());
  values.syncStatus = std::optional<QString>(QStringLiteral("pending_sync"));
  db_.missions().update(values, {.where = "id = ?", .params = {id}});
}

void MissionsRepository::setBiens(const QString& id, const QList<MissionBien>& biens) {
  MissionsCompanion c;
  c.biens = encodeMissionBiens(biens);
  c.prixHtTotal = std::optional<double>(prixHtTotal(biens));
  update(id, c);
}

void MissionsRepository::timerStart(const QString& id, const QString& at) {
  MissionsCompanion c;
  c.timerStart = std::optional<QString>(at.isEmpty() ? timestamps::isoUtcNow() : at);
  update(id, c);
}

void MissionsRepository::timerPause(const QString& id) {
  const auto mission = byId(id);
  if (!mission || !mission->timerStart) return;
  MissionsCompanion c;
  c.timerStart = std::optional<QString>();
  c.timerElapsedSeconds = mission->timerElapsedSeconds + runningSeconds(*mission->timerStart);
  update(id, c);
}

void MissionsRepository::timerReset(const QString& id) {
  MissionsCompanion c;
  c.timerStart = std::optional<QString>();
  c.timerElapsedSeconds = int64_t(0);
  update(id, c);
}

void MissionsRepository::softDelete(const QString& id) {
  MissionsCompanion c;
  c.deletedAt = std::optional<QString>(timestamps::isoUtcNow());
  update(id, c);
}

void MissionsRepository::restore(const QString& id) {
  MissionsCompanion c;
  c.deletedAt = std::optional<QString>();
  update(id, c);
}

void MissionsRepository::clore(const QString& id) {
  MissionsCompanion c;
  c.statut = mission_labels::kTerminee;
  update(id, c);
}

int64_t missionTimerSeconds(const Mission& mission) {
  if (!mission.timerStart) return mission.timerElapsedSeconds;
  return mission.timerElapsedSeconds + runningSeconds(*mission.timerStart);
}
