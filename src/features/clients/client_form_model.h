#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <initializer_list>
#include <optional>

#include "data/db/live_query.h"
#include "data/db/tables/clients_table.h"
#include "features/clients/client_tarif.h"
#include "features/clients/email_entry.h"
#include "features/clients/nommage_rapports.h"
#include "features/clients/telephone.h"
#include "shared/edit_session.h"
#include "shared/json.h"

class ClientsRepository;

// The state of the client form and its edit session, which stores every change 1.5 s
// after the last one; leaving the form stores what is pending. The form's page holds
// the saves of a new client until its "Enregistrer".
class ClientFormModel : public QObject {
  Q_OBJECT
 public:
  // The text fields of the form, each a trimmed column of the row.
  enum class Field { Nom, Prenom, RaisonSociale, Initiales, Siret, Numero, Rue, CodePostal, Ville, Notes };

  ClientFormModel(ClientsRepository& repo, std::optional<QString> clientId,
                  std::unique_ptr<SaveTimer> timer = std::make_unique<QtSaveTimer>(), QObject* parent = nullptr);

  // Reads the client of the route; an id without a row leaves the initial values. From
  // then on, a field the user has not touched follows the stored row as it changes.
  void load();

  // Null until the first save created the row of a new client.
  const std::optional<QString>& clientId() const { return clientId_; }
  EditSession& session() { return *session_; }
  // Saves what is pending now; false when the save failed (the edit stays pending).
  bool flush() { return session_->flush(); }

  const QString& typeClient() const { return typeClient_; }
  const QString& statut() const { return statut_; }
  const std::optional<QString>& civilite() const { return civilite_; }
  QString text(Field field) const;
  // Companies are looked up for every type but "Particulier" and "Notaire".
  bool isProfessional() const;

  void setTypeClient(const QString& type);
  void setStatut(const QString& statut);
  void setCivilite(const std::optional<QString>& civilite);
  void setText(Field field, const QString& text);

  // Contacts. The first entry added becomes the principal one; deleting it does
  // not hand the mark to another.
  const QList<Telephone>& telephones() const { return telephones_; }
  const QList<EmailEntry>& emails() const { return emails_; }
  // Ignores a blank number.
  void addTelephone(const QString& type, const QString& numero);
  // "Email invalide" for an address that is not one (nothing added); empty otherwise.
  QString addEmail(const QString& address);
  void removeTelephone(int index);
  void removeEmail(int index);
  // The number and the address typed in their entries and not added yet: they count, stored
  // with the form after its list (an address that is not one makes the store say so), and
  // the list shows them once added.
  void setTelephoneEntry(const QString& type, const QString& numero);
  void setEmailEntry(const QString& address);

  // Fills the identity and address from a company of the directory's answer.
  void pickEntreprise(const Json& company);

  // Price lines, in display order.
  const QList<ClientTarif>& tarifs() const { return tarifs_; }
  void addTarif();
  void appendTarifs(const QList<ClientTarif>& lines);
  void removeTarif(int index);
  void setTarifCode(int index, const QString& text);
  void setTarifLabel(int index, const QString& text);
  // The typed text, "," read as "."; 0 (price) or 20 (rate) when it does not read.
  void setTarifPrix(int index, const QString& text);
  void setTarifTva(int index, const QString& text);
  void setTarifType(int index, const std::optional<QString>& type);

  // Report-naming masks by diagnostic label. A blank mask removes the label's key.
  const NommageRapports& masks() const { return masks_; }
  void setMask(const QString& type, const QString& text);
  void appendMaskVariable(const QString& type, const QString& variable);

  // The columns a save writes: every one for a new client; for a stored one, those the
  // user changed (whole: every one), so that a change made elsewhere meanwhile (another
  // device, an import) stays in the others.
  ClientsCompanion companion(bool whole = true) const;

 Q_SIGNALS:
  // The state changed otherwise than by a field's own typing (a company picked,
  // a type switched, a line added...): the screen refreshes.
  void stateChanged();

 private:
  // An edit of the columns named (the companion's member names).
  void touched(std::initializer_list<const char*> keys);
  // touched() for a change the screen must redraw.
  void reshaped(std::initializer_list<const char*> keys);
  void editTarif(int index, const std::function<void(ClientTarif&)>& edit);
  void save();
  QString& textRef(Field field);
  // From now on, the fields not touched follow the stored row.
  void followStored();
  // Shows the stored row in every field, or (only) in those not touched.
  void take(const Client& c, bool onlyUntouched);

  ClientsRepository& repo_;
  std::optional<QString> clientId_;
  EditSession* session_;
  QString typeClient_ = QStringLiteral("Particulier");
  QString statut_ = QStringLiteral("Actif");
  std::optional<QString> civilite_;
  QString nom_, prenom_, raisonSociale_, initiales_, siret_, numero_, rue_, codePostal_, ville_, notes_;
  QList<Telephone> telephones_;
  QList<EmailEntry> emails_;
  Telephone telephoneEntry_;
  QString emailEntry_;
  QList<ClientTarif> tarifs_;
  NommageRapports masks_;
  std::unique_ptr<LiveQuery<std::optional<Client>>> stored_;
};
