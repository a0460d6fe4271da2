/*
 * Describes the diagnostiqueurs table as one list of columns and derives the conversions of
 * Diagnostiqueur and DiagnostiqueursCompanion from it. The row and companion methods at the end
 * pass themselves to row_codec with DiagnostiqueursTable as the type argument, and the list
 * supplies the SQL names, the JSON names and the members to read or fill. Adding a field means
 * extending both structs and the list together, since the methods mention no field.
 */
#include "data/db/tables/diagnostiqueurs_table.h"

#include "data/db/tables/row_codec.h"

// Gives generic code a view of the table without knowing its fields: an entry carries two names
// and two member pointers, one into the row and one into the companion.
const std::vector<TableColumn<Diagnostiqueur, DiagnostiqueursCompanion>>& DiagnostiqueursTable::columns() {
  using R = Diagnostiqueur;
  using C = DiagnostiqueursCompanion;
  // Created once, on the first call, and shared by later ones. id and updated_at are the Required
  // entries, the same pair that synced_rows::create stamps. The SQL and JSON names are written out
  // separately and nothing derives one from the other, so a rename has to be made in both:
  // tva_intracommunautaire goes with tvaIntracommunautaire.
  static const std::vector<TableColumn<R, C>> list = {
      column("id", "id", &R::id, &C::id, OnInsert::Required),
      column("server_id", "serverId", &R::serverId, &C::serverId),
      column("sync_status", "syncStatus", &R::syncStatus, &C::syncStatus),
      column("updated_at", "updatedAt", &R::updatedAt, &C::updatedAt, OnInsert::Required),
      column("deleted_at", "deletedAt", &R::deletedAt, &C::deletedAt),
      column("civilite", "civilite", &R::civilite, &C::civilite),
      column("nom", "nom", &R::nom, &C::nom),
      column("prenom", "prenom", &R::prenom, &C::prenom),
      column("raison_sociale", "raisonSociale", &R::raisonSociale, &C::raisonSociale),
      column("forme_juridique", "formeJuridique", &R::formeJuridique, &C::formeJuridique),
      column("siret", "siret", &R::siret, &C::siret),
      column("code_ape", "codeApe", &R::codeApe, &C::codeApe),
      column("tva_intracommunautaire", "tvaIntracommunautaire", &R::tvaIntracommunautaire, &C::tvaIntracommunautaire),
      column("rib", "rib", &R::rib, &C::rib),
      column("iban", "iban", &R::iban, &C::iban),
      column("bic", "bic", &R::bic, &C::bic),
      column("logo_uri", "logoUri", &R::logoUri, &C::logoUri),
      column("signature_uri", "signatureUri", &R::signatureUri, &C::signatureUri),
      column("adresse_numero", "adresseNumero", &R::adresseNumero, &C::adresseNumero),
      column("adresse_rue", "adresseRue", &R::adresseRue, &C::adresseRue),
      column("code_postal", "codePostal", &R::codePostal, &C::codePostal),
      column("ville", "ville", &R::ville, &C::ville),
      column("pays", "pays", &R::pays, &C::pays),
      column("telephone_fixe", "telephoneFixe", &R::telephoneFixe, &C::telephoneFixe),
      column("telephone_mobile", "telephoneMobile", &R::telephoneMobile, &C::telephoneMobile),
      column("email", "email", &R::email, &C::email),
      column("site_web", "siteWeb", &R::siteWeb, &C::siteWeb),
      column("conditions_paiement", "conditionsPaiement", &R::conditionsPaiement, &C::conditionsPaiement),
      column("mentions_legales", "mentionsLegales", &R::mentionsLegales, &C::mentionsLegales),
      column("pied_de_page", "piedDePage", &R::piedDePage, &C::piedDePage),
      column("numero_depart_factures", "numeroDepartFactures", &R::numeroDepartFactures, &C::numeroDepartFactures),
      column("numero_depart_devis", "numeroDepartDevis", &R::numeroDepartDevis, &C::numeroDepartDevis),
      column("prefixe_numerotation", "prefixeNumerotation", &R::prefixeNumerotation, &C::prefixeNumerotation),
      column("certifications_json", "certificationsJson", &R::certificationsJson, &C::certificationsJson),
      column("assurance_json", "assuranceJson", &R::assuranceJson, &C::assuranceJson),
      column("appareil_xrf_json", "appareilXrfJson", &R::appareilXrfJson, &C::appareilXrfJson),
      column("smtp_host", "smtpHost", &R::smtpHost, &C::smtpHost),
      column("smtp_port", "smtpPort", &R::smtpPort, &C::smtpPort),
      column("smtp_secure", "smtpSecure", &R::smtpSecure, &C::smtpSecure),
      column("smtp_email", "smtpEmail", &R::smtpEmail, &C::smtpEmail),
      column("smtp_password", "smtpPassword", &R::smtpPassword, &C::smtpPassword),
      column("smtp_from_name", "smtpFromName", &R::smtpFromName, &C::smtpFromName),
      column("smtp_enabled", "smtpEnabled", &R::smtpEnabled, &C::smtpEnabled),
      column("email_templates_json", "emailTemplatesJson", &R::emailTemplatesJson, &C::emailTemplatesJson),
  };
  // The static list outlives the call, which makes returning a reference valid.
  return list;
}

// Members are named by the second string of an entry, so smtp_port appears as "smtpPort".
Json Diagnostiqueur::toJson() const { return row_codec::toJson<DiagnostiqueursTable>(*this); }
// Shares its names with toJson; the two stay in step as long as both go through the same list.
Diagnostiqueur Diagnostiqueur::fromJson(const Json& json) { return row_codec::fromJson<DiagnostiqueursTable>(json); }
QString Diagnostiqueur::toString() const { return row_codec::toText<DiagnostiqueursTable>(*this); }
// Turns a whole row into a write record, so an update made with it touches far more than the
// edited field. For a small change, a companion with just the wanted fields set leaves the other
// columns alone.
DiagnostiqueursCompanion Diagnostiqueur::toCompanion() const { return row_codec::toCompanion<DiagnostiqueursTable>(*this); }
// Must stay consistent with the equality of Diagnostiqueur, or hash containers would miss rows
// they hold.
size_t qHash(const Diagnostiqueur& row, size_t seed) { return row_codec::hash<DiagnostiqueursTable>(row, seed); }
// Returns SQL names, not JSON ones: a companion with only siteWeb set yields one pair, named
// site_web.
QList<QPair<QString, QVariant>> DiagnostiqueursCompanion::toColumns() const {
  return row_codec::toColumns<DiagnostiqueursTable>(*this);
}
