#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "data/db/drift_db.h"
#include "shared/json.h"

// Sketches (table croquis) and their elements (table croquis_annotations) in the
// main database. Removal is soft; every write marks the row 'pending_sync'.
class CroquisRepository {
 public:
  explicit CroquisRepository(DriftDb& db);

  // Live sketches of a mission, newest first.
  std::vector<SqlRow> list(const QString& missionId);
  // The sketch, removed or not.
  std::optional<SqlRow> byId(const QString& id);
  QString create(const QString& missionId, const QString& bienId, const QString& titre);
  void remove(const QString& id);

  // Live elements of a sketch in drawing order (one more than the bound at most).
  std::vector<SqlRow> annotations(const QString& croquisId);
  QString addAnnotation(const QString& croquisId, const QString& diagType, const Json& data,
                        const QString& typeElement, const QString& elementReferenceId = QString());
  void updateAnnotation(const QString& id, const Json& data);
  void removeAnnotation(const QString& id);

 private:
  DriftDb* db_;
};
