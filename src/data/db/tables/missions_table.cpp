/*
 * Binds each column of the missions table to its member in the row and in the write record, and
 * builds the conversions of Mission on that list. The methods are one-line calls into row_codec
 * templates, which walk columns() in order. A new field has to be added to the row, the record and
 * this list; SQL, JSON, text and hash then follow by themselves.
 */
#include "data/db/tables/missions_table.h"

#include "data/db/tables/row_codec.h"

const std::vector<TableColumn<Mission, MissionsCompanion>>& MissionsTable::columns() {
  using R = Mission;
  using C = MissionsCompanion;
  // Built on the first call and shared from then on. Its order is the SELECT order: with rowid at
  // position 0, id is read at 1, server_id at 2 and client_id at 6. column() deduces one T from
  // both member pointers, so differing row and record types fail to compile, but a name paired
  // with the wrong member of the same type goes unnoticed.
  static const std::vector<TableColumn<R, C>> list = {
      column("id", "id", &R::id, &C::id, OnInsert::Required),
      column("server_id", "serverId", &R::serverId, &C::serverId),
      column("sync_status", "syncStatus", &R::syncStatus, &C::syncStatus),
      column("updated_at", "updatedAt", &R::updatedAt, &C::updatedAt),
      column("deleted_at", "deletedAt", &R::deletedAt, &C::deletedAt),
      column("client_id", "clientId", &R::clientId, &C::clientId, OnInsert::Required),
      column("reference", "reference", &R::reference, &C::reference),
      column("statut", "statut", &R::statut, &C::statut),
      column("date_rdv", "dateRdv", &R::dateRdv, &C::dateRdv),
      column("heure_rdv", "heureRdv", &R::heureRdv, &C::heureRdv),
      column("duree_estimee", "dureeEstimee", &R::dureeEstimee, &C::dureeEstimee),
      column("biens", "biens", &R::biens, &C::biens),
      column("prix_ht_total", "prixHtTotal", &R::prixHtTotal, &C::prixHtTotal),
      column("tva", "tva", &R::tva, &C::tva),
      column("notes", "notes", &R::notes, &C::notes),
      column("donneur_ordre", "donneurOrdre", &R::donneurOrdre, &C::donneurOrdre),
      column("diagnostiqueur_id", "diagnostiqueurId", &R::diagnostiqueurId, &C::diagnostiqueurId),
      column("timer_start", "timerStart", &R::timerStart, &C::timerStart),
      column("timer_elapsed_seconds", "timerElapsedSeconds", &R::timerElapsedSeconds, &C::timerElapsedSeconds),
      column("signature_client_uri", "signatureClientUri", &R::signatureClientUri, &C::signatureClientUri),
      column("numero_bon_commande", "numeroBonCommande", &R::numeroBonCommande, &C::numeroBonCommande),
      column("date_visite", "dateVisite", &R::dateVisite, &C::dateVisite),
      column("dossier_path", "dossierPath", &R::dossierPath, &C::dossierPath),
      column("remise_type", "remiseType", &R::remiseType, &C::remiseType),
      column("remise_valeur", "remiseValeur", &R::remiseValeur, &C::remiseValeur),
      column("owner_device_id", "ownerDeviceId", &R::ownerDeviceId, &C::ownerDeviceId),
      column("owner_device_name", "ownerDeviceName", &R::ownerDeviceName, &C::ownerDeviceName),
      column("transferred_at", "transferredAt", &R::transferredAt, &C::transferredAt),
  };
  return list;
}

// The table is spelled out in these calls because the templates take Table::Row, from which Table
// cannot be deduced.
Json Mission::toJson() const { return row_codec::toJson<MissionsTable>(*this); }
// Throws std::invalid_argument when the input is not an object or a member has the wrong kind of
// value.
Mission Mission::fromJson(const Json& json) { return row_codec::fromJson<MissionsTable>(json); }
QString Mission::toString() const { return row_codec::toText<MissionsTable>(*this); }
MissionsCompanion Mission::toCompanion() const { return row_codec::toCompanion<MissionsTable>(*this); }
size_t qHash(const Mission& row, size_t seed) { return row_codec::hash<MissionsTable>(row, seed); }
// A record with nothing present gives an empty list, on which TypedTable::update() returns 0
// without running SQL.
QList<QPair<QString, QVariant>> MissionsCompanion::toColumns() const {
  return row_codec::toColumns<MissionsTable>(*this);
}
