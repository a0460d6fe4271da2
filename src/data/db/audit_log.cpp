#include "data/db/audit_log.h"

#include <QSet>

#include <exception>

#include "data/db/drift_db.h"
#include "shared/clock.h"
#include "shared/text_format.h"

AuditLog::AuditLog(DriftDb& db) : db_(db) {}

bool AuditLog::isNeverJournalled(const QString& field) {
  static const QSet<QString> fields = {"updated_at", "sync_status", "server_id", "points_controle",
                                       "updatedAt",  "syncStatus",  "serverId",  "pointsControle"};
  return fields.contains(field);
}

std::optional<QString> AuditLog::textOf(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: return text_format::decimal1(value.toDouble());
    default: return value.toString();
  }
}

void AuditLog::logDiff(const QString& entityId, const QString& missionId, const Fields& after,
                       const Fields& before) {
  auto find = [](const Fields& fields, const QString& name) -> QVariant {
    for (const auto& [n, v] : fields)
      if (n == name) return v;
    return {};
  };
  QStringList names;
  for (const auto& [n, v] : before)
    if (!names.contains(n)) names << n;
  for (const auto& [n, v] : after)
    if (!names.contains(n)) names << n;

  for (const QString& name : names) {
    if (isNeverJournalled(name)) continue;
    const QVariant oldValue = find(before, name);
    const QVariant newValue = find(after, name);
    if (textOf(oldValue).value_or("null") == textOf(newValue).value_or("null")) continue;
    logChange(entityId, name, missionId, newValue, oldValue);
  }
}

void AuditLog::logChange(const QString& entityId, const QString& field, const QString& missionId,
                         const QVariant& newValue, const QVariant& oldValue) {
  try {
    const auto oldText = textOf(oldValue);
    const auto newText = textOf(newValue);
    if (oldText == newText) return;
    ensureTable();
    db_.db().execute(
        "INSERT INTO audit_log (entity, entity_id, mission_id, field, old_value, new_value, "
        "timestamp) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {QStringLiteral("missions"), entityId, missionId, field,
         oldText ? QVariant(*oldText) : QVariant(), newText ? QVariant(*newText) : QVariant(),
         timestamps::isoUtcNow()});
  } catch (const std::exception&) {
    // The journal never gets in the way of the edit it records.
  }
}

void AuditLog::ensureTable() {
  if (tableReady_) return;
  SqliteDb& db = db_.db();
  db.exec(
      "CREATE TABLE IF NOT EXISTS audit_log ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "entity TEXT NOT NULL, "
      "entity_id TEXT NOT NULL, "
      "mission_id TEXT, "
      "field TEXT NOT NULL, "
      "old_value TEXT, "
      "new_value TEXT, "
      "timestamp TEXT NOT NULL)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_audit_mission ON audit_log(mission_id)");
  db.exec("CREATE INDEX IF NOT EXISTS idx_audit_entity ON audit_log(entity, entity_id)");
  tableReady_ = true;
}

QList<QVariantMap> AuditLog::rows(const QString& sql, const QVariantList& params) {
  ensureTable();
  QList<QVariantMap> out;
  for (const SqlRow& row : db_.db().select(sql, params)) out.append(row.toMap());
  return out;
}

QList<QVariantMap> AuditLog::forMission(const QString& missionId) {
  return rows("SELECT * FROM audit_log WHERE mission_id = ? ORDER BY timestamp DESC LIMIT ?",
              {missionId, kMaxRows});
}

QList<QVariantMap> AuditLog::recentAll() {
  return rows("SELECT * FROM audit_log ORDER BY timestamp DESC LIMIT ?", {kMaxRows});
}
