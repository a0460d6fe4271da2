#include "features/diagnostiqueur/diagnostiqueur_repository.h"

#include "shared/clock.h"
#include "shared/random.h"
#include "shared/state_error.h"

DiagnostiqueurRepository::DiagnostiqueurRepository(DriftDb& db) : db_(&db) {}

std::optional<Diagnostiqueur> DiagnostiqueurRepository::byId(const QString& id) const {
  return db_->diagnostiqueurs().byId(id);
}

std::unique_ptr<LiveRows<Diagnostiqueur>> DiagnostiqueurRepository::watchAll() const {
  return db_->diagnostiqueurs().watch({.where = "deleted_at IS NULL", .orderBy = "updated_at"});
}

std::unique_ptr<LiveQuery<std::optional<Diagnostiqueur>>> DiagnostiqueurRepository::watchCurrent() const {
  return db_->watchCurrentDiagnostiqueur();
}

void DiagnostiqueurRepository::dropEmailColumns(DiagnostiqueursCompanion& row) {
  row.smtpHost.reset();
  row.smtpPort.reset();
  row.smtpSecure.reset();
  row.smtpEmail.reset();
  row.smtpPassword.reset();
  row.smtpFromName.reset();
  row.smtpEnabled.reset();
  row.emailTemplatesJson.reset();
}

Diagnostiqueur DiagnostiqueurRepository::create(DiagnostiqueursCompanion row) {
  dropEmailColumns(row);
  row.id = newUuid();
  row.updatedAt = timestamps::isoUtcNow();
  db_->diagnostiqueurs().insert(row);
  auto stored = byId(row.id.get());
  if (!stored) throw StateError(QStringLiteral("Le profil créé est introuvable"));
  return *stored;
}

int DiagnostiqueurRepository::update(const QString& id, DiagnostiqueursCompanion row) {
  dropEmailColumns(row);
  row.id.reset();
  row.updatedAt = timestamps::isoUtcNow();
  return db_->diagnostiqueurs().update(row, {.where = "id = ?", .params = {id}});
}

int DiagnostiqueurRepository::updateImage(const QString& id, ProfileImage image,
                                          const std::optional<QString>& dataUri) {
  DiagnostiqueursCompanion row;
  if (image == ProfileImage::Logo)
    row.logoUri = dataUri;
  else
    row.signatureUri = dataUri;
  row.updatedAt = timestamps::isoUtcNow();
  return db_->diagnostiqueurs().update(row, {.where = "id = ?", .params = {id}});
}
