/*
 * Keeps the editable copy of one mission between its widgets and the database. Loading fills the
 * state from the stored row and then follows later writes to it; the setters change the state and
 * mark their field in the edit session, whose callback saves. A mission without an id is inserted
 * by the first save that has a client, and is followed from then on. After that, an incoming write
 * replaces only fields the session does not count as touched, and a save drops most untouched
 * columns, so edits made in two places can coexist. This rests on the key strings: a field needs
 * the same key when it is marked, taken from the row and saved.
 */
#include "features/missions/mission_form_controller.h"

#include "data/db/audit_log.h"
#include "data/db/drift_db.h"
#include "features/clients/client_tarif.h"
#include "features/missions/mission_reference.h"
#include "features/missions/missions_repository.h"
#include "services/app_settings.h"
#include "shared/clock.h"
#include "shared/text_format.h"

#include <type_traits>

namespace {

// An absent value becomes an invalid QVariant, which stays distinct from an empty string or 0.
QVariant optionalVariant(const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant optionalVariant(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant(); }

}  // namespace

// Empty client and property ids count as absent. isNew_ and clientLocked_ come from the arguments,
// not from the state, so the first save, which gives the state an id, does not alter them.
MissionFormController::MissionFormController(MissionsRepository& repo, DriftDb& db, MissionFormSources sources,
                                             std::optional<QString> missionId, std::optional<QString> clientId,
                                             std::optional<QString> bienId, QObject* parent,
                                             std::unique_ptr<SaveTimer> timer)
    : QObject(parent),
      repo_(repo),
      db_(db),
      sources_(std::move(sources)),
      isNew_(!missionId),
      clientLocked_(!missionId && clientId && !clientId->isEmpty()),
      session_(new EditSession(this, [this] { saveOnce(); })) {
  state_.missionId = missionId;
  if (clientId && !clientId->isEmpty()) state_.clientId = clientId;
  if (bienId && !bienId->isEmpty()) state_.biens = {MissionBien(*bienId)};
  session_->setAutoSubmit(std::move(timer));
  session_->begin(false);
  connect(session_, &EditSession::savingChanged, this, &MissionFormController::savingChanged);
}

// A new mission has no id yet, so read() fails and nothing is emitted or followed here; saveOnce()
// starts the following once the row exists.
void MissionFormController::load() {
  if (!read()) return;
  Q_EMIT stateChanged();
  followStored();
}

// Both load() and saveOnce() may call this; the check on stored_ keeps it to one query and one
// connection.
void MissionFormController::followStored() {
  if (stored_ || !state_.missionId) return;
  stored_ = repo_.watchById(*state_.missionId);
  connect(stored_.get(), &LiveQueryBase::updated, this, [this] {
    // The copy must be taken before read(), which changes state_ in place. Comparing the two keeps
    // an update that brings nothing new, such as the echo of this form's own save, from emitting.
    const MissionFormState shown = state_;
    if (read(true) && !(state_ == shown)) Q_EMIT stateChanged();
  });
}

// Returns false and leaves the state alone when there is no id or no row. The row is first laid
// over a copy of the state, so what it does not hold, such as the manual reference text, survives.
bool MissionFormController::read(bool onlyUntouched) {
  if (!state_.missionId) return false;
  const auto row = repo_.byId(*state_.missionId);
  if (!row) return false;
  MissionFormState s = state_;
  s.currentReference = row->reference;
  // The stored empty id becomes nullopt because saveOnce() tests only whether the optional is set.
  s.clientId = row->clientId.isEmpty() ? std::nullopt : std::optional<QString>(row->clientId);
  s.diagnostiqueurId = row->diagnostiqueurId;
  s.statut = row->statut;
  s.donneurOrdre = row->donneurOrdre;
  s.numeroBonCommande = row->numeroBonCommande;
  s.notes = row->notes;
  // Cleared first, since s starts as a copy: a null or unreadable stored date would otherwise
  // leave the previous one standing.
  s.dateRdv = std::nullopt;
  if (row->dateRdv) {
    const QDate d = timestamps::parseIsoDate(*row->dateRdv);
    if (d.isValid()) s.dateRdv = d;
  }
  s.heureRdv = row->heureRdv;
  s.duree = row->dureeEstimee ? QString::number(*row->dureeEstimee) : QString();
  s.tva = text_format::compact(row->tva);
  s.biens = parseMissionBiens(row->biens);
  s.remiseType = row->remiseType;
  s.remiseValeur = row->remiseValeur;
  // The full read overwrites touched fields too; only the live query asks for the careful one.
  if (!onlyUntouched) {
    state_ = std::move(s);
    return true;
  }
  const auto take = [&](const char* key, auto member) {
    if (session_->touched(QLatin1String(key))) return;
    // s.*member is an lvalue, so decltype yields a reference and std::decay_t must strip it for
    // the comparison to match. Only plain QString members go through showsStored(); when it
    // returns true the form keeps its own text.
    if constexpr (std::is_same_v<std::decay_t<decltype(s.*member)>, QString>)
      if (EditSession::showsStored(state_.*member, s.*member)) return;
    state_.*member = s.*member;
  };
  take("reference", &MissionFormState::currentReference);
  take("clientId", &MissionFormState::clientId);
  take("diagnostiqueurId", &MissionFormState::diagnostiqueurId);
  take("statut", &MissionFormState::statut);
  take("donneurOrdre", &MissionFormState::donneurOrdre);
  take("numeroBonCommande", &MissionFormState::numeroBonCommande);
  take("notes", &MissionFormState::notes);
  take("dateRdv", &MissionFormState::dateRdv);
  take("heureRdv", &MissionFormState::heureRdv);
  take("dureeEstimee", &MissionFormState::duree);
  take("tva", &MissionFormState::tva);
  take("biens", &MissionFormState::biens);
  take("remiseType", &MissionFormState::remiseType);
  take("remiseValeur", &MissionFormState::remiseValeur);
  return true;
}

// Leaves manual reference mode by hand, because read() does not touch those two fields, then
// reloads everything else from the row.
void MissionFormController::reopen() {
  MissionFormState shown = state_;
  // No profile chosen shows, and stores, the first one offered.
  shown.diagnostiqueurId = effectiveDiagnostiqueurId();
  state_.manualReference = false;
  state_.referenceText.clear();
  read();
  if (!(state_ == shown)) Q_EMIT stateChanged();
}

// Setters store their value before calling this, so listeners read the new one. Several keys share
// a single stateChanged here, as with the two discount fields.
void MissionFormController::changed(std::initializer_list<const char*> keys) {
  for (const char* key : keys) session_->changedField(QLatin1String(key));
  Q_EMIT stateChanged();
}

void MissionFormController::setClientId(const std::optional<QString>& id) {
  state_.clientId = id;
  changed({"clientId"});
}
void MissionFormController::setDiagnostiqueurId(const std::optional<QString>& id) {
  state_.diagnostiqueurId = id;
  changed({"diagnostiqueurId"});
}
void MissionFormController::setStatut(const QString& statut) {
  state_.statut = statut.isEmpty() ? QStringLiteral("Brouillon") : statut;
  changed({"statut"});
}
void MissionFormController::setDateRdv(const std::optional<QDate>& date) {
  state_.dateRdv = date;
  changed({"dateRdv"});
}
void MissionFormController::setHeureRdv(const std::optional<QString>& heure) {
  state_.heureRdv = heure;
  changed({"heureRdv"});
}
void MissionFormController::setDuree(const QString& text) {
  state_.duree = text;
  changed({"dureeEstimee"});
}
void MissionFormController::setTva(const QString& text) {
  state_.tva = text;
  changed({"tva"});
}
void MissionFormController::setDonneurOrdre(const QString& text) {
  state_.donneurOrdre = text;
  changed({"donneurOrdre"});
}
void MissionFormController::setNumeroBonCommande(const QString& text) {
  state_.numeroBonCommande = text;
  changed({"numeroBonCommande"});
}
void MissionFormController::setNotes(const QString& text) {
  state_.notes = text;
  changed({"notes"});
}
void MissionFormController::setRemise(const QString& type, double value) {
  state_.remiseType = type;
  state_.remiseValeur = value;
  changed({"remiseType", "remiseValeur"});
}
// Switching to manual mode does not mark the reference as touched; only typing or resetting does.
void MissionFormController::enterManualReference() {
  state_.manualReference = true;
  state_.referenceText = state_.currentReference;
  Q_EMIT stateChanged();
}
void MissionFormController::setReferenceText(const QString& text) {
  state_.referenceText = text;
  changed({"reference"});
}
// With the existing reference cleared and manual mode off, the next save resolves one afresh, and
// the mark lets it replace the stored one.
void MissionFormController::resetAutoReference() {
  state_.manualReference = false;
  state_.currentReference.clear();
  state_.referenceText.clear();
  changed({"reference"});
}

// Accepts a decimal comma: "5,5" becomes "5.5" and gives 5.5. Text that cannot be parsed gives
// 20.0, for the quote and the save alike.
double MissionFormController::tvaValue() const {
  QString t = state_.tva;
  t.replace(',', '.');
  return text_format::parseDecimal(t).value_or(20.0);
}

// The fallback is worked out at each call and not put into state_, so the state may hold no
// profile while the saved column has one.
std::optional<QString> MissionFormController::effectiveDiagnostiqueurId() const {
  if (state_.diagnostiqueurId) return state_.diagnostiqueurId;
  const auto profiles = sources_.diagnostiqueurs ? sources_.diagnostiqueurs() : QList<QVariantMap>{};
  if (profiles.isEmpty()) return std::nullopt;
  return profiles.first().value("id").toString();
}

// Computed from the form's state rather than the stored row, so it reflects unsaved edits. A
// missing source or an unknown client just means no tariffs from there.
Devis MissionFormController::devis() const {
  QList<TarifMap> clientTarifs;
  if (state_.clientId && sources_.clients) {
    const auto clients = sources_.clients();
    if (auto it = clients.find(*state_.clientId); it != clients.end()) clientTarifs = clientTarifMaps(it->tarifsClient);
  }
  const QList<TarifMap> global = sources_.tarifs ? sources_.tarifs() : QList<TarifMap>{};
  return buildDevis(state_.biens, clientTarifs, state_.remiseType, state_.remiseValeur, global, tvaValue());
}

bool MissionFormController::saveNow() { return session_->submit(); }

// Runs as the session's submit callback. Without a client it returns having written nothing;
// without an id it inserts all columns; otherwise it updates a reduced set.
void MissionFormController::saveOnce() {
  MissionFormState& s = state_;
  if (!s.clientId) return;

  const auto clients = sources_.clients ? sources_.clients() : RowMap<Client>{};
  const auto biens = sources_.biens ? sources_.biens() : RowMap<Bien>{};
  QString mask = sources_.namingMask ? sources_.namingMask() : QString();
  if (mask.isEmpty()) mask = AppSettings::kDefaultMask;

  MissionReferenceInputs in;
  // Only the first property supplies the address for the reference; with none, or one not found,
  // in.bien keeps its default.
  if (!s.biens.isEmpty())
    if (auto it = biens.find(s.biens.first().bienId); it != biens.end()) in.bien = referenceAddressOf(*it);
  if (auto it = clients.find(*s.clientId); it != clients.end()) in.client = referenceNamesOf(*it);
  in.existing = s.currentReference;
  if (s.manualReference) in.manual = s.referenceText;
  in.numeroBonCommande = s.numeroBonCommande.trimmed();
  // Put back into the state so that the next save passes it on as the existing reference.
  s.currentReference = resolveMissionReference(mask, in);

  const std::optional<QString> dateText =
      s.dateRdv ? std::optional<QString>(s.dateRdv->toString(Qt::ISODate)) : std::nullopt;
  bool dureeOk = false;
  // The whole trimmed text must be an integer: " 90 " stores 90, while "1h30" or an empty field
  // stores null.
  const qlonglong duree = s.duree.trimmed().toLongLong(&dureeOk);
  // Reaches the database only on insertion; the update path drops it again.
  const double total = prixHtTotal(s.biens);

  MissionsCompanion c;
  c.clientId = *s.clientId;
  c.reference = s.currentReference;
  c.statut = s.statut;
  c.dateRdv = dateText;
  c.heureRdv = s.heureRdv;
  c.dureeEstimee = dureeOk ? std::optional<int64_t>(duree) : std::nullopt;
  c.biens = encodeMissionBiens(s.biens);
  c.prixHtTotal = std::optional<double>(total);
  c.tva = tvaValue();
  c.notes = s.notes.trimmed();
  c.donneurOrdre = s.donneurOrdre.trimmed();
  c.numeroBonCommande = s.numeroBonCommande.trimmed();
  c.diagnostiqueurId = effectiveDiagnostiqueurId();
  c.remiseType = s.remiseType;
  c.remiseValeur = s.remiseValeur;

  if (!s.missionId) {
    // The id has to be in the state before followStored(), which returns at once without it.
    s.missionId = repo_.create(c).id;
    followStored();
    Q_EMIT stateChanged();
    return;
  }
  // The journal entry and the edit it records are written together or not at all.
  SqliteTransaction tx(db_.db());
  // Read inside the transaction, so the old values in the journal are the ones the update
  // replaces. If the row is gone, no entry is made and no column is dropped.
  if (const auto stored = repo_.byId(*s.missionId)) {
    // Only what the user changed: a change made elsewhere meanwhile (the mission's page,
    // its properties, another device) stays in the other columns.
    const auto mine = [&](const char* key) { return session_->touched(QLatin1String(key)); };
    const auto leave = [&](auto& column, const char* key) {
      if (!mine(key)) column.reset();
    };
    leave(c.clientId, "clientId");
    leave(c.statut, "statut");
    leave(c.dateRdv, "dateRdv");
    leave(c.heureRdv, "heureRdv");
    leave(c.dureeEstimee, "dureeEstimee");
    leave(c.tva, "tva");
    leave(c.notes, "notes");
    leave(c.donneurOrdre, "donneurOrdre");
    leave(c.numeroBonCommande, "numeroBonCommande");
    leave(c.remiseType, "remiseType");
    leave(c.remiseValeur, "remiseValeur");
    // The properties and their price are the property choice's own.
    c.biens.reset();
    c.prixHtTotal.reset();
    // An untouched reference is still written when the stored one is empty, so the mission gets
    // the resolved one.
    if (!mine("reference") && !stored->reference.isEmpty()) c.reference.reset();
    // No profile chosen stores the first one offered, over none only.
    if (!mine("diagnostiqueurId") && stored->diagnostiqueurId) c.diagnostiqueurId.reset();
    const AuditLog::Fields before{{"statut", stored->statut},
                                  {"date_rdv", optionalVariant(stored->dateRdv)},
                                  {"heure_rdv", optionalVariant(stored->heureRdv)},
                                  {"notes", stored->notes},
                                  {"donneur_ordre", stored->donneurOrdre},
                                  {"prix_ht_total", optionalVariant(stored->prixHtTotal)}};
    // An untouched field repeats its stored value, so the journal sees no difference: with "a"
    // stored and an older "b" in the form, both sides say "a".
    const auto after = [&](const char* key, const QVariant& mineValue, const QVariant& storedValue) {
      return mine(key) ? mineValue : storedValue;
    };
    // Must mirror what the update writes: the same trimming as the companion, and the stored price
    // on both sides because that column is left out.
    const AuditLog::Fields written{
        {"statut", after("statut", s.statut, stored->statut)},
        {"date_rdv", after("dateRdv", optionalVariant(dateText), optionalVariant(stored->dateRdv))},
        {"heure_rdv", after("heureRdv", optionalVariant(s.heureRdv), optionalVariant(stored->heureRdv))},
        {"notes", after("notes", s.notes.trimmed(), stored->notes)},
        {"donneur_ordre", after("donneurOrdre", s.donneurOrdre.trimmed(), stored->donneurOrdre)},
        {"prix_ht_total", optionalVariant(stored->prixHtTotal)}};
    AuditLog(db_).logDiff(*s.missionId, *s.missionId, written, before);
  }
  repo_.update(*s.missionId, c);
  tx.commit();
  // Emitted after the commit, so listeners that query the database find the new values.
  Q_EMIT stateChanged();
}
