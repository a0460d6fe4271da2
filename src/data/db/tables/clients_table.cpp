/*
 * Supplies the column list of the clients table and, through row_codec, the conversions of Client
 * and ClientsCompanion. Every conversion names ClientsTable as its type argument, so the list is
 * the one place here where fields are spelled out.
 */
#include "data/db/tables/clients_table.h"

#include "data/db/tables/row_codec.h"

// Entries stand in the field order of Client, which the JSON form promises to keep.
const std::vector<TableColumn<Client, ClientsCompanion>>& ClientsTable::columns() {
  using R = Client;
  using C = ClientsCompanion;
  // Only id and updated_at are Required, and synced_rows::create fills both, so it leaves no
  // Required column to its caller. Both pointers of an entry must name the same field; nom paired
  // with prenom would compile unnoticed, as both are text.
  static const std::vector<TableColumn<R, C>> list = {
      column("id", "id", &R::id, &C::id, OnInsert::Required),
      column("server_id", "serverId", &R::serverId, &C::serverId),
      column("sync_status", "syncStatus", &R::syncStatus, &C::syncStatus),
      column("updated_at", "updatedAt", &R::updatedAt, &C::updatedAt, OnInsert::Required),
      column("deleted_at", "deletedAt", &R::deletedAt, &C::deletedAt),
      column("type_client", "typeClient", &R::typeClient, &C::typeClient),
      column("civilite", "civilite", &R::civilite, &C::civilite),
      column("nom", "nom", &R::nom, &C::nom),
      column("prenom", "prenom", &R::prenom, &C::prenom),
      column("raison_sociale", "raisonSociale", &R::raisonSociale, &C::raisonSociale),
      column("siret", "siret", &R::siret, &C::siret),
      column("adresse_facturation_numero", "adresseFacturationNumero", &R::adresseFacturationNumero, &C::adresseFacturationNumero),
      column("adresse_facturation_rue", "adresseFacturationRue", &R::adresseFacturationRue, &C::adresseFacturationRue),
      column("code_postal", "codePostal", &R::codePostal, &C::codePostal),
      column("ville", "ville", &R::ville, &C::ville),
      column("pays", "pays", &R::pays, &C::pays),
      column("telephones", "telephones", &R::telephones, &C::telephones),
      column("emails", "emails", &R::emails, &C::emails),
      column("notes", "notes", &R::notes, &C::notes),
      column("statut", "statut", &R::statut, &C::statut),
      column("nommage_rapport", "nommageRapport", &R::nommageRapport, &C::nommageRapport),
      column("nommage_rapports", "nommageRapports", &R::nommageRapports, &C::nommageRapports),
      column("tarifs_client", "tarifsClient", &R::tarifsClient, &C::tarifsClient),
      column("initiales", "initiales", &R::initiales, &C::initiales),
  };
  return list;
}

Json Client::toJson() const { return row_codec::toJson<ClientsTable>(*this); }
Client Client::fromJson(const Json& json) { return row_codec::fromJson<ClientsTable>(json); }
QString Client::toString() const { return row_codec::toText<ClientsTable>(*this); }
// The result includes id and the old updatedAt. create overwrites those two, but updateById writes
// them as they stand.
ClientsCompanion Client::toCompanion() const { return row_codec::toCompanion<ClientsTable>(*this); }
size_t qHash(const Client& row, size_t seed) { return row_codec::hash<ClientsTable>(row, seed); }
// Lists present fields only: the companion built by softDelete gives three pairs, for deleted_at,
// updated_at and sync_status.
QList<QPair<QString, QVariant>> ClientsCompanion::toColumns() const {
  return row_codec::toColumns<ClientsTable>(*this);
}
