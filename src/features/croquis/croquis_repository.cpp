#include "features/croquis/croquis_repository.h"

#include "features/croquis/annotation.h"
#include "shared/clock.h"
#include "shared/random.h"

#include <stdexcept>

namespace {
const QString kPending = QStringLiteral("pending_sync");

QVariant textOrNull(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }

// What is stored must read back: an element beyond the bounds would make the sketch unreadable.
std::string checkedJson(const QString& id, const Json& data) {
  Annotation a;
  a.id = id;
  a.data = data;
  const std::string text = data.dump();
  if (const QString error = a.boundsError(qsizetype(text.size())); !error.isEmpty())
    throw std::runtime_error(QStringLiteral("élément hors limites : %1.").arg(error).toStdString());
  return text;
}
}  // namespace

CroquisRepository::CroquisRepository(DriftDb& db) : db_(&db) {}

std::vector<SqlRow> CroquisRepository::list(const QString& missionId) {
  return db_->db().select(
      "SELECT * FROM croquis WHERE mission_id = ? AND deleted_at IS NULL ORDER BY created_at DESC",
      {missionId});
}

std::optional<SqlRow> CroquisRepository::byId(const QString& id) {
  return db_->db().selectOne("SELECT * FROM croquis WHERE id = ?", {id});
}

QString CroquisRepository::create(const QString& missionId, const QString& bienId, const QString& titre) {
  const QString id = newUuid();
  const QString createdAt = timestamps::isoUtcNow();
  const QString updatedAt = timestamps::isoUtcNow();
  db_->db().execute(
      "INSERT INTO croquis (id, mission_id, bien_id, titre, sync_status, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {id, missionId, bienId, titre, kPending, createdAt, updatedAt});
  return id;
}

void CroquisRepository::remove(const QString& id) {
  const QString deletedAt = timestamps::isoUtcNow();
  const QString updatedAt = timestamps::isoUtcNow();
  db_->db().execute("UPDATE croquis SET deleted_at = ?, updated_at = ?, sync_status = ? WHERE id = ?",
                    {deletedAt, updatedAt, kPending, id});
}

std::vector<SqlRow> CroquisRepository::annotations(const QString& croquisId) {
  // rowid keeps the insertion order of elements stamped in the same microsecond. One
  // element past the bound is enough to refuse the sketch (Annotation::fromRows).
  return db_->db().select(
      "SELECT * FROM croquis_annotations WHERE croquis_id = ? AND deleted_at IS NULL "
      "ORDER BY created_at, rowid LIMIT ?",
      {croquisId, kCroquisMaxElements + 1});
}

QString CroquisRepository::addAnnotation(const QString& croquisId, const QString& diagType, const Json& data,
                                         const QString& typeElement, const QString& elementReferenceId) {
  const QString id = newUuid();
  const std::string json = checkedJson(id, data);
  const qint64 count = db_->db()
                           .selectOne("SELECT COUNT(*) AS n FROM croquis_annotations WHERE croquis_id = ? AND deleted_at IS NULL",
                                      {croquisId})
                           ->value("n")
                           .toLongLong();
  if (count >= kCroquisMaxElements)
    throw std::runtime_error(
        QStringLiteral("le croquis a déjà %1 éléments, le plus qu'il puisse en tenir.").arg(kCroquisMaxElements).toStdString());
  const QString createdAt = timestamps::isoUtcNow();
  const QString updatedAt = timestamps::isoUtcNow();
  db_->db().execute(
      "INSERT INTO croquis_annotations (id, croquis_id, diag_type, type_element, donnees_json, "
      "element_reference_id, sync_status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, croquisId, diagType, typeElement, QString::fromStdString(json), textOrNull(elementReferenceId),
       kPending, createdAt, updatedAt});
  return id;
}

void CroquisRepository::updateAnnotation(const QString& id, const Json& data) {
  const std::string json = checkedJson(id, data);
  db_->db().execute(
      "UPDATE croquis_annotations SET donnees_json = ?, updated_at = ?, sync_status = ? WHERE id = ?",
      {QString::fromStdString(json), timestamps::isoUtcNow(), kPending, id});
}

void CroquisRepository::removeAnnotation(const QString& id) {
  const QString deletedAt = timestamps::isoUtcNow();
  const QString updatedAt = timestamps::isoUtcNow();
  db_->db().execute(
      "UPDATE croquis_annotations SET deleted_at = ?, updated_at = ?, sync_status = ? WHERE id = ?",
      {deletedAt, updatedAt, kPending, id});
}
