#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <initializer_list>
#include <optional>

#include "features/diagnostiqueur/diag_annuaire_entry.h"
#include "features/diagnostiqueur/diagnostiqueur_repository.h"
#include "features/diagnostiqueur/entreprise_result.h"
#include "shared/edit_session.h"
#include "shared/json.h"

// The state of the diagnostician form and its saving, free of widgets: the screen
// shows it and reports every edit here. Edits are saved 1.5 s after the last one;
// flush() writes what is pending when the page is left, so nothing typed is lost.
class DiagnostiqueurFormModel : public QObject {
  Q_OBJECT
 public:
  static const QStringList& civilites();
  static const QStringList& formesJuridiques();
  static const QStringList& certificationTypes();

  DiagnostiqueurFormModel(DiagnostiqueurRepository& repo, std::optional<QString> profileId,
                          std::unique_ptr<SaveTimer> timer = std::make_unique<QtSaveTimer>(),
                          QObject* parent = nullptr);

  // Reads the profile (nothing for a new one). False when the id matches no profile. From
  // then on, a field the user has not touched follows the stored profile as it changes.
  bool load();

  const std::optional<QString>& profileId() const { return profileId_; }
  EditSession& session() { return *session_; }

  QString civilite() const { return civilite_; }
  QString formeJuridique() const { return formeJuridique_; }
  QString text(const QString& column) const { return texts_.value(column); }
  const Json& certifications() const { return certifications_; }
  const Json& assurance() const { return assurance_; }
  const Json& appareilXrf() const { return xrf_; }
  const std::optional<QString>& logo() const { return logo_; }
  const std::optional<QString>& signature() const { return signature_; }
  static QString jsonText(const Json& object, const QString& key);

  // Edits made by the user (each schedules a save).
  void setText(const QString& column, const QString& text);
  void setCivilite(const QString& value);          // empty: "M."
  void setFormeJuridique(const QString& value);    // empty: "EI"
  void setAssurance(const QString& key, const QString& text);
  void setXrf(const QString& key, const QString& text);
  void setAssurancePdf(const std::optional<QString>& storedPath);  // nothing removes it
  void addCertification(const Json& certification);
  void replaceCertification(int index, const Json& certification);
  void removeCertification(int index);

  // An inline company answer (raw company object) picked under "Raison sociale":
  // name, SIRET, APE, VAT and address are all overwritten.
  void applyInlineCompany(const Json& company);
  // A company chosen in the search sheet: only its non-empty values are taken.
  void applyCompany(const EntrepriseResult& company);
  // A person of the directory: identity, the empty contact fields, and each
  // certificate whose number is not already listed. Returns how many were added.
  int applyAnnuaire(const DiagAnnuaireEntry& person);

  // Logo or signature, written at once in its own column; for a new profile it waits
  // to be stored with the profile. False when it could not be written; failed() tells why.
  bool setImage(ProfileImage image, const std::optional<QString>& dataUri);

  // Writes now whatever is pending (leaving the page, closing it).
  bool flush() { return session_->flush(); }

 Q_SIGNALS:
  // The state changed by something else than typing in a field (fill-ins, load, images):
  // the screen refreshes every field.
  void stateChanged();
  // An image write failed: "Enregistrement impossible : <cause>" (a save's failure is
  // the session's).
  void failed(const QString& message);

 private:
  // An edit of the fields named: a column, or "assurance/<key>", "xrf/<key>", "certifications".
  void touched(std::initializer_list<QString> keys);
  void save();
  // The stored profile with the fields touched taken from the form.
  Json mergedOver(const Diagnostiqueur& stored) const;
  void follow(const Diagnostiqueur& stored);
  // From now on, the fields not touched follow the stored profile.
  void followStored();

  DiagnostiqueurRepository* repo_;
  std::optional<QString> profileId_;
  EditSession* session_;
  QString civilite_ = "M.";
  QString formeJuridique_ = "EI";
  QMap<QString, QString> texts_;
  Json certifications_ = Json::array();
  Json assurance_ = Json::object();
  Json xrf_ = Json::object();
  std::optional<QString> logo_;
  std::optional<QString> signature_;
  std::unique_ptr<LiveQuery<std::optional<Diagnostiqueur>>> stored_;
};
