#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <initializer_list>
#include <optional>

#include "data/db/live_query.h"
#include "data/db/row_map.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/missions/devis.h"
#include "features/missions/mission_bien.h"
#include "shared/edit_session.h"

class DriftDb;
class MissionsRepository;

// What the form reads at the moment it saves or draws.
struct MissionFormSources {
  std::function<RowMap<Client>()> clients;
  std::function<RowMap<Bien>()> biens;
  // Live profiles, each with "id", "nom" and "prenom", in the order they come.
  std::function<QList<QVariantMap>()> diagnostiqueurs;
  // Global tariff rows: "type_diagnostic", "prix_ht", "tva".
  std::function<QList<QVariantMap>()> tarifs;
  std::function<QString()> namingMask;
};

struct MissionFormState {
  std::optional<QString> missionId;
  QString currentReference;
  bool manualReference = false;
  QString referenceText;
  std::optional<QString> clientId;
  std::optional<QString> diagnostiqueurId;
  QString statut = QStringLiteral("Brouillon");
  std::optional<QDate> dateRdv;
  std::optional<QString> heureRdv;
  QString duree;
  QString tva = QStringLiteral("20");
  QString donneurOrdre;
  QString numeroBonCommande;
  QString notes;
  QList<MissionBien> biens;
  QString remiseType = QStringLiteral("percent");
  double remiseValeur = 0.0;
  bool operator==(const MissionFormState&) const = default;
};

// The state and saving of the mission form, without its widgets. Every edit
// saves the whole mission 1.5 s after the last change; on an existing mission
// six fields go to the audit journal.
class MissionFormController : public QObject {
  Q_OBJECT
 public:
  MissionFormController(MissionsRepository& repo, DriftDb& db, MissionFormSources sources,
                        std::optional<QString> missionId, std::optional<QString> clientId = std::nullopt,
                        std::optional<QString> bienId = std::nullopt, QObject* parent = nullptr,
                        std::unique_ptr<SaveTimer> timer = std::make_unique<QtSaveTimer>());

  const MissionFormState& state() const { return state_; }
  bool isNew() const { return isNew_; }
  bool clientLocked() const { return clientLocked_; }
  EditSession& session() { return *session_; }

  // Replaces every field by the stored values (nothing when the row is missing); from then
  // on, a field the user has not touched follows the stored mission as it changes.
  void load();
  // As a form opened anew: the reference shown, not typed by hand, and every field stored;
  // stateChanged only when that differs from what the form held.
  void reopen();

  void setClientId(const std::optional<QString>& id);
  void setDiagnostiqueurId(const std::optional<QString>& id);
  void setStatut(const QString& statut);
  void setDateRdv(const std::optional<QDate>& date);
  void setHeureRdv(const std::optional<QString>& heure);
  void setDuree(const QString& text);
  void setTva(const QString& text);
  void setDonneurOrdre(const QString& text);
  void setNumeroBonCommande(const QString& text);
  void setNotes(const QString& text);
  void setRemise(const QString& type, double value);
  // Manual reference: entering it starts no save; typing and leaving it do.
  void enterManualReference();
  void setReferenceText(const QString& text);
  void resetAutoReference();

  // The quote of what the form holds now.
  Devis devis() const;
  double tvaValue() const;
  // The profile shown and stored when none is chosen: the first one offered.
  std::optional<QString> effectiveDiagnostiqueurId() const;

  // Saves at once; false when the save failed (reported through
  // session().failed). A new mission has no id until a client is chosen.
  bool saveNow();
  const std::optional<QString>& missionId() const { return state_.missionId; }

 Q_SIGNALS:
  void stateChanged();
  void savingChanged(bool saving);

 private:
  // The stored values into the fields (or only those not touched); false when the row is missing.
  bool read(bool onlyUntouched = false);
  // From now on, the fields not touched follow the stored mission.
  void followStored();
  // An edit of the columns named (the companion's member names).
  void changed(std::initializer_list<const char*> keys);
  void saveOnce();

  MissionsRepository& repo_;
  DriftDb& db_;
  MissionFormSources sources_;
  MissionFormState state_;
  bool isNew_;
  bool clientLocked_;
  EditSession* session_;
  std::unique_ptr<LiveQuery<std::optional<Mission>>> stored_;
};
