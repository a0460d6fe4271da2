#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

class DriftDb;

// Field-level journal of mission edits (table audit_log). Writing is best
// effort: a failure to journal never disturbs the edit, so the writers swallow
// their errors; the reads report theirs.
class AuditLog {
 public:
  // Field name to value, in the caller's order; a null QVariant is a null value.
  using Fields = std::vector<std::pair<QString, QVariant>>;
  static constexpr int kMaxRows = 500;

  explicit AuditLog(DriftDb& db);

  // One row per field whose text differs between before and after; fields in
  // the order of `before`, then those only in `after`.
  void logDiff(const QString& entityId, const QString& missionId, const Fields& after,
               const Fields& before);
  // One row unless the two texts are equal.
  void logChange(const QString& entityId, const QString& field, const QString& missionId,
                 const QVariant& newValue, const QVariant& oldValue);

  // Newest first, at most 500 rows, as column name -> value.
  QList<QVariantMap> forMission(const QString& missionId);
  QList<QVariantMap> recentAll();

  // The stored text of a value (150.0 for a real, "true" for a flag); nothing for null.
  static std::optional<QString> textOf(const QVariant& value);
  static bool isNeverJournalled(const QString& field);

 private:
  void ensureTable();
  QList<QVariantMap> rows(const QString& sql, const QVariantList& params);
  DriftDb& db_;
  bool tableReady_ = false;
};
