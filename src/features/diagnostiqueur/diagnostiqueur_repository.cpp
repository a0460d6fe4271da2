/*
 * Reads and writes diagnostician profiles through the Drift database it is given, which has to
 * outlive it because only a pointer is kept. The three write paths stamp updated_at, the column
 * watchAll() sorts by, so a saved profile moves to the end of that list. create() and update()
 * first strip the e-mail settings from the row they receive. The certification lookup asks the
 * certifications table first and parses the profile's own JSON list only when the table has no
 * live row.
 */
#include "features/diagnostiqueur/diagnostiqueur_repository.h"

#include "shared/clock.h"
#include "shared/json.h"
#include "shared/random.h"
#include "shared/state_error.h"

DiagnostiqueurRepository::DiagnostiqueurRepository(DriftDb& db) : db_(&db) {}

std::optional<Diagnostiqueur> DiagnostiqueurRepository::byId(const QString& id) const {
  return db_->diagnostiqueurs().byId(id);
}

std::unique_ptr<LiveRows<Diagnostiqueur>> DiagnostiqueurRepository::watchAll() const {
  return db_->diagnostiqueurs().watch({.where = "deleted_at IS NULL", .orderBy = "updated_at"});
}

std::unique_ptr<LiveQuery<std::optional<Diagnostiqueur>>> DiagnostiqueurRepository::watchById(const QString& id) const {
  return db_->diagnostiqueurs().watchById(id);
}

std::unique_ptr<LiveQuery<std::optional<Diagnostiqueur>>> DiagnostiqueurRepository::watchCurrent() const {
  return db_->watchCurrentDiagnostiqueur();
}

std::optional<Diagnostiqueur> DiagnostiqueurRepository::current() const {
  return db_->currentDiagnostiqueur();
}

namespace {

bool isDpeType(const QString& type) {
  return type.contains(QLatin1String("DPE"), Qt::CaseInsensitive);
}

// The text under rowKey is handed over as the fallback for key, so an entry may use the form's
// name ("numero") or the table's ("numero_certificat").
QString certificationText(const Json& c, const char* key, const char* rowKey = nullptr) {
  return json::getString(c, key, rowKey ? json::getString(c, rowKey) : QString());
}

// The list of the profile form: {type, organisme, numero, debut, fin}.
std::optional<ProfileCertification> certificationFromProfileList(const QString& listJson) {
  const Json list = json::tryParse(listJson);
  if (!list.is_array()) return std::nullopt;
  std::optional<ProfileCertification> chosen;
  for (const Json& c : list) {
    if (!c.is_object()) continue;
    ProfileCertification cert{certificationText(c, "type"), certificationText(c, "organisme"),
                              certificationText(c, "numero", "numero_certificat"),
                              certificationText(c, "debut", "date_obtention"),
                              certificationText(c, "fin", "date_expiration")};
    // The first DPE entry ends the search at once; otherwise the first object of the list is kept.
    // With types "Gaz", "Amiante", "dpe mention" the third is returned, without it "Gaz".
    if (isDpeType(cert.type)) return cert;
    if (!chosen) chosen = cert;
  }
  return chosen;
}

}  // namespace

std::optional<ProfileCertification> DiagnostiqueurRepository::dpeCertification(const Diagnostiqueur& profile) const {
  // The LIKE test yields 1 or 0, so descending order puts a DPE row first and rowid settles ties
  // by age of insertion. SQLite's LIKE ignores ASCII case, as isDpeType() does for the JSON list.
  const auto row = db_->db().selectOne(
      "SELECT type, organisme, numero_certificat, date_obtention, date_expiration FROM certifications "
      "WHERE diagnostiqueur_id = ? AND deleted_at IS NULL ORDER BY (type LIKE '%DPE%') DESC, rowid LIMIT 1",
      {profile.id});
  // Any live row wins over the JSON list, even when that row is not a DPE and the list holds one.
  if (row)
    return ProfileCertification{row->value("type").toString(), row->value("organisme").toString(),
                                row->value("numero_certificat").toString(),
                                row->value("date_obtention").toString(), row->value("date_expiration").toString()};
  return certificationFromProfileList(profile.certificationsJson);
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
  // Replaces any id the caller put in the row, so create() cannot overwrite an existing profile.
  row.id = newUuid();
  row.updatedAt = timestamps::isoUtcNow();
  db_->diagnostiqueurs().insert(row);
  // Read back so the caller also gets the values of columns the partial row left absent.
  auto stored = byId(row.id.get());
  if (!stored) throw StateError(QStringLiteral("Le profil créé est introuvable"));
  return *stored;
}

int DiagnostiqueurRepository::update(const QString& id, DiagnostiqueursCompanion row) {
  dropEmailColumns(row);
  // With the id absent, the statement cannot rename the row its WHERE clause selects.
  row.id.reset();
  row.updatedAt = timestamps::isoUtcNow();
  return db_->diagnostiqueurs().update(row, {.where = "id = ?", .params = {id}});
}

int DiagnostiqueurRepository::updateImage(const QString& id, ProfileImage image,
                                          const std::optional<QString>& dataUri) {
  // Holds one image and the instant, so the other image is left alone. An empty dataUri is still
  // assigned, which clears the column instead of skipping it.
  DiagnostiqueursCompanion row;
  if (image == ProfileImage::Logo)
    row.logoUri = dataUri;
  else
    row.signatureUri = dataUri;
  row.updatedAt = timestamps::isoUtcNow();
  return db_->diagnostiqueurs().update(row, {.where = "id = ?", .params = {id}});
}
