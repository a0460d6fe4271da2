#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/drift_db.h"

// The two image columns of a profile, written one at a time by the form.
enum class ProfileImage { Logo, Signature };

// One certification of a profile, under the names of the certification rows.
struct ProfileCertification {
  QString type;
  QString organisme;
  QString numeroCertificat;
  QString dateObtention;
  QString dateExpiration;
  bool operator==(const ProfileCertification&) const = default;
};

// Diagnostician profiles (table diagnostiqueur). The e-mail settings columns belong
// to the e-mail screens: nothing written here ever touches them.
class DiagnostiqueurRepository {
 public:
  explicit DiagnostiqueurRepository(DriftDb& db);

  std::optional<Diagnostiqueur> byId(const QString& id) const;
  // Live profiles, oldest write first.
  std::unique_ptr<LiveRows<Diagnostiqueur>> watchAll() const;
  std::unique_ptr<LiveQuery<std::optional<Diagnostiqueur>>> watchById(const QString& id) const;
  // The current profile: the first live row by rowid, or nothing.
  std::unique_ptr<LiveQuery<std::optional<Diagnostiqueur>>> watchCurrent() const;
  std::optional<Diagnostiqueur> current() const;
  // The profile's certification, one whose type contains "DPE" first whatever the order:
  // its live rows of the certifications table, else the list the profile form keeps in
  // the profile itself. Nothing when it has none.
  std::optional<ProfileCertification> dpeCertification(const Diagnostiqueur& profile) const;

  // Inserts the partial row under a new id and the current instant; returns the stored row.
  Diagnostiqueur create(DiagnostiqueursCompanion row);
  // Writes the present fields and the current instant; returns the number of rows changed.
  int update(const QString& id, DiagnostiqueursCompanion row);
  // Sets or (nothing) clears the logo or the signature.
  int updateImage(const QString& id, ProfileImage image, const std::optional<QString>& dataUri);

 private:
  static void dropEmailColumns(DiagnostiqueursCompanion& row);
  DriftDb* db_;
};
