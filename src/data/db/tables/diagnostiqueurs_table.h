/*
 * Holds a diagnostician profile as a typed row, a matching write record in which a field may be
 * absent, and a descriptor that ties both to the SQL table. Generic code such as row_codec and
 * TypedTable takes the descriptor as its template argument and goes through columns() to move
 * values between SQL, row and record. A field therefore lives in three places that must agree: the
 * row, the record and the column list. An std::optional member stands for a nullable column; a
 * NULL read into a plain member makes the row unreadable.
 */
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

#include "data/db/tables/table_column.h"
#include "shared/json.h"

struct DiagnostiqueursCompanion;

// A diagnostician profile. One row of the table diagnostiqueur, fields in column order.
struct Diagnostiqueur {
  QString id;
  std::optional<QString> serverId;
  // The initialisers in this struct apply to rows built in C++, including the unread fields of a
  // partial map. The write record has none, so an insert that leaves syncStatus absent takes the
  // default of the SQL column instead.
  QString syncStatus = "local_only";
  QString updatedAt;
  std::optional<QString> deletedAt;
  QString civilite = "M.";
  QString nom;
  QString prenom;
  QString raisonSociale;
  QString formeJuridique = "EI";
  QString siret;
  QString codeApe;
  QString tvaIntracommunautaire;
  QString rib;
  QString iban;
  QString bic;
  std::optional<QString> logoUri;
  std::optional<QString> signatureUri;
  QString adresseNumero;
  QString adresseRue;
  QString codePostal;
  QString ville;
  QString pays = "France";
  QString telephoneFixe;
  QString telephoneMobile;
  QString email;
  QString siteWeb;
  QString conditionsPaiement;
  QString mentionsLegales;
  QString piedDePage;
  int64_t numeroDepartFactures = 1;
  int64_t numeroDepartDevis = 1;
  QString prefixeNumerotation = "DIAG";
  QString certificationsJson = "[]";
  std::optional<QString> assuranceJson;
  QString appareilXrfJson = "{}";
  QString smtpHost;
  int64_t smtpPort = 587;
  QString smtpSecure = "tls";
  QString smtpEmail;
  QString smtpPassword;
  QString smtpFromName;
  // An integer because the column bindings cover text, integer and real values, with no bool.
  int64_t smtpEnabled = 0;
  QString emailTemplatesJson = "{}";

  // {"id": ..., "serverId": ..., ...}: one member per field, in field order.
  Json toJson() const;
  static Diagnostiqueur fromJson(const Json& json);
  // Diagnostiqueur(id: ..., serverId: ..., ...)
  QString toString() const;
  // A write record carrying every field.
  DiagnostiqueursCompanion toCompanion() const;
  bool operator==(const Diagnostiqueur&) const = default;
};
// Must stay in step with operator==: QHash and QSet need equal rows to give equal hashes.
size_t qHash(const Diagnostiqueur& row, size_t seed = 0);

// A partial row of diagnostiqueur for inserts and updates: only the present fields are written.
struct DiagnostiqueursCompanion {
  Value<QString> id;
  Value<std::optional<QString>> serverId;
  Value<QString> syncStatus;
  Value<QString> updatedAt;
  Value<std::optional<QString>> deletedAt;
  Value<QString> civilite;
  Value<QString> nom;
  Value<QString> prenom;
  Value<QString> raisonSociale;
  Value<QString> formeJuridique;
  Value<QString> siret;
  Value<QString> codeApe;
  Value<QString> tvaIntracommunautaire;
  Value<QString> rib;
  Value<QString> iban;
  Value<QString> bic;
  Value<std::optional<QString>> logoUri;
  Value<std::optional<QString>> signatureUri;
  Value<QString> adresseNumero;
  Value<QString> adresseRue;
  Value<QString> codePostal;
  Value<QString> ville;
  Value<QString> pays;
  Value<QString> telephoneFixe;
  Value<QString> telephoneMobile;
  Value<QString> email;
  Value<QString> siteWeb;
  Value<QString> conditionsPaiement;
  Value<QString> mentionsLegales;
  Value<QString> piedDePage;
  Value<int64_t> numeroDepartFactures;
  Value<int64_t> numeroDepartDevis;
  Value<QString> prefixeNumerotation;
  Value<QString> certificationsJson;
  Value<std::optional<QString>> assuranceJson;
  Value<QString> appareilXrfJson;
  Value<QString> smtpHost;
  Value<int64_t> smtpPort;
  Value<QString> smtpSecure;
  Value<QString> smtpEmail;
  Value<QString> smtpPassword;
  Value<QString> smtpFromName;
  Value<int64_t> smtpEnabled;
  Value<QString> emailTemplatesJson;

  // SQL column names and values of the present fields.
  QList<QPair<QString, QVariant>> toColumns() const;
  bool operator==(const DiagnostiqueursCompanion&) const = default;
};

struct DiagnostiqueursTable {
  using Row = Diagnostiqueur;
  using Companion = DiagnostiqueursCompanion;
  // Goes into SQL text unquoted, so it must be a plain identifier; rowName serves the text form of
  // a row.
  static constexpr const char* name = "diagnostiqueur";
  static constexpr const char* rowName = "Diagnostiqueur";
  // Callers keep references to this list and indexes into it, so it must outlive them and keep its
  // order.
  static const std::vector<TableColumn<Diagnostiqueur, DiagnostiqueursCompanion>>& columns();
};
