/*
 * Maps the biens table to its C++ types through one column list, and gives Bien and BiensCompanion
 * their conversions on top of it. Each entry ties a SQL column name and a JSON name to the
 * matching member of the row and of the companion. The conversions hold no field names of their
 * own: they hand the object to row_codec with BiensTable as the type argument. A new column
 * therefore needs a member in both structs and an entry here, after which the conversion functions
 * stay as they are.
 */
#include "data/db/tables/biens_table.h"

#include "data/db/tables/row_codec.h"

// The order of the entries follows the fields of Bien, which is what keeps the JSON and text forms
// in field order. An entry left out still compiles, because nothing here compares the list with
// the struct; the defaulted operator== would go on comparing that field while the list knows
// nothing of it.
const std::vector<TableColumn<Bien, BiensCompanion>>& BiensTable::columns() {
  using R = Bien;
  using C = BiensCompanion;
  // Built on the first call and kept for the rest of the program; the language makes that first
  // initialisation happen once even when threads race for it. Three entries are marked Required:
  // synced_rows::create fills id and updated_at itself, so client_id is the one its caller has to
  // supply. The two member pointers of an entry must name the same field: pairing &R::ville with
  // &C::pays would compile, since both are text.
  static const std::vector<TableColumn<R, C>> list = {
      column("id", "id", &R::id, &C::id, OnInsert::Required),
      column("server_id", "serverId", &R::serverId, &C::serverId),
      column("sync_status", "syncStatus", &R::syncStatus, &C::syncStatus),
      column("updated_at", "updatedAt", &R::updatedAt, &C::updatedAt, OnInsert::Required),
      column("deleted_at", "deletedAt", &R::deletedAt, &C::deletedAt),
      column("client_id", "clientId", &R::clientId, &C::clientId, OnInsert::Required),
      column("type_bien", "typeBien", &R::typeBien, &C::typeBien),
      column("adresse_numero", "adresseNumero", &R::adresseNumero, &C::adresseNumero),
      column("adresse_rue", "adresseRue", &R::adresseRue, &C::adresseRue),
      column("code_postal", "codePostal", &R::codePostal, &C::codePostal),
      column("ville", "ville", &R::ville, &C::ville),
      column("pays", "pays", &R::pays, &C::pays),
      column("annee_construction", "anneeConstruction", &R::anneeConstruction, &C::anneeConstruction),
      column("surface_habitable", "surfaceHabitable", &R::surfaceHabitable, &C::surfaceHabitable),
      column("surface_totale", "surfaceTotale", &R::surfaceTotale, &C::surfaceTotale),
      column("nb_pieces", "nbPieces", &R::nbPieces, &C::nbPieces),
      column("nb_etages", "nbEtages", &R::nbEtages, &C::nbEtages),
      column("type_chauffage", "typeChauffage", &R::typeChauffage, &C::typeChauffage),
      column("energie_chauffage", "energieChauffage", &R::energieChauffage, &C::energieChauffage),
      column("reference_cadastrale", "referenceCadastrale", &R::referenceCadastrale, &C::referenceCadastrale),
      column("numero_lot", "numeroLot", &R::numeroLot, &C::numeroLot),
      column("photos", "photos", &R::photos, &C::photos),
      column("documents", "documents", &R::documents, &C::documents),
      column("numero_module", "numeroModule", &R::numeroModule, &C::numeroModule),
      column("numero_groupe", "numeroGroupe", &R::numeroGroupe, &C::numeroGroupe),
      column("niveau", "niveau", &R::niveau, &C::niveau),
      column("numero_porte", "numeroPorte", &R::numeroPorte, &C::numeroPorte),
      column("type_ecs", "typeEcs", &R::typeEcs, &C::typeEcs),
      column("energie_ecs", "energieEcs", &R::energieEcs, &C::energieEcs),
      column("nommage_fichier", "nommageFichier", &R::nommageFichier, &C::nommageFichier),
      column("section_cadastrale", "sectionCadastrale", &R::sectionCadastrale, &C::sectionCadastrale),
      column("nom_residence", "nomResidence", &R::nomResidence, &C::nomResidence),
      column("latitude", "latitude", &R::latitude, &C::latitude),
      column("longitude", "longitude", &R::longitude, &C::longitude),
      column("bdnb_data", "bdnbData", &R::bdnbData, &C::bdnbData),
      column("bdnb_updated_at", "bdnbUpdatedAt", &R::bdnbUpdatedAt, &C::bdnbUpdatedAt),
      column("nom_groupe", "nomGroupe", &R::nomGroupe, &C::nomGroupe),
      column("adresse_groupe", "adresseGroupe", &R::adresseGroupe, &C::adresseGroupe),
      column("code_batiment", "codeBatiment", &R::codeBatiment, &C::codeBatiment),
      column("nom_batiment", "nomBatiment", &R::nomBatiment, &C::nomBatiment),
      column("code_entree", "codeEntree", &R::codeEntree, &C::codeEntree),
      column("type_logement", "typeLogement", &R::typeLogement, &C::typeLogement),
      column("last_imported_at", "lastImportedAt", &R::lastImportedAt, &C::lastImportedAt),
      column("last_manual_edit_at", "lastManualEditAt", &R::lastManualEditAt, &C::lastManualEditAt),
      column("import_orphaned_at", "importOrphanedAt", &R::importOrphanedAt, &C::importOrphanedAt),
      column("typologie", "typologie", &R::typologie, &C::typologie),
      column("invariant_fiscal", "invariantFiscal", &R::invariantFiscal, &C::invariantFiscal),
      column("nom_locataire", "nomLocataire", &R::nomLocataire, &C::nomLocataire),
      column("tel_locataire", "telLocataire", &R::telLocataire, &C::telLocataire),
      column("email_locataire", "emailLocataire", &R::emailLocataire, &C::emailLocataire),
      column("nom_gardien", "nomGardien", &R::nomGardien, &C::nomGardien),
      column("tel_gardien", "telGardien", &R::telGardien, &C::telGardien),
      column("adresse_loge_gardien", "adresseLogeGardien", &R::adresseLogeGardien, &C::adresseLogeGardien),
      column("owner_siret", "ownerSiret", &R::ownerSiret, &C::ownerSiret),
  };
  // Returned by reference to the static list, so callers may keep the reference without copying
  // the entries.
  return list;
}

// Uses the second name of an entry: the postal code goes out as "codePostal", while its SQL column
// is code_postal.
Json Bien::toJson() const { return row_codec::toJson<BiensTable>(*this); }
// Relies on the same names as toJson, so changing a JSON name in the list also changes which
// member is read back from JSON saved earlier.
Bien Bien::fromJson(const Json& json) { return row_codec::fromJson<BiensTable>(json); }
QString Bien::toString() const { return row_codec::toText<BiensTable>(*this); }
// Defined here rather than in the struct because BiensCompanion is still incomplete where Bien is
// declared.
BiensCompanion Bien::toCompanion() const { return row_codec::toCompanion<BiensTable>(*this); }
size_t qHash(const Bien& row, size_t seed) { return row_codec::hash<BiensTable>(row, seed); }
// Uses the first name of an entry: a companion with just codePostal set to "69003" gives the
// single pair code_postal, "69003".
QList<QPair<QString, QVariant>> BiensCompanion::toColumns() const {
  return row_codec::toColumns<BiensTable>(*this);
}
