/*
 * Declares the three types that describe the biens table: Bien is a whole row in memory,
 * BiensCompanion is a set of values to write, and BiensTable binds the two to the table name and
 * the column list. Generic code such as synced_rows takes BiensTable as its template argument and
 * reaches the other two through Row and Companion. Both structs carry the same field names in the
 * same order, a pairing that the column list relies on.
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

// Needed before Bien because toCompanion names it as a return type; a declaration may return an
// incomplete type, and the full definition follows below.
struct BiensCompanion;

// A property (bien) of a client. One row of the table biens, fields in column order.
struct Bien {
  QString id;
  std::optional<QString> serverId;
  // This default and the others below apply to a Bien built in memory. BiensCompanion repeats none
  // of them, so a companion that leaves pays unset does not carry "France", whereas toCompanion on
  // a fresh Bien does.
  QString syncStatus = "local_only";
  QString updatedAt;
  // Stays nullopt while the row is live; synced_rows::softDelete sets it and leaves the row in the
  // table.
  std::optional<QString> deletedAt;
  QString clientId;
  QString typeBien = "Appartement";
  QString adresseNumero;
  QString adresseRue;
  QString codePostal;
  QString ville;
  QString pays = "France";
  // nullopt means no value and is distinct from 0, for this and the other optional numbers.
  std::optional<int64_t> anneeConstruction;
  std::optional<double> surfaceHabitable;
  std::optional<double> surfaceTotale;
  std::optional<int64_t> nbPieces;
  std::optional<int64_t> nbEtages;
  std::optional<QString> typeChauffage;
  std::optional<QString> energieChauffage;
  QString referenceCadastrale;
  QString numeroLot;
  // Text holding an empty JSON array, so a new row parses as a list without elements, which an
  // empty string would not.
  QString photos = "[]";
  QString documents = "[]";
  QString numeroModule;
  QString numeroGroupe;
  QString niveau;
  QString numeroPorte;
  QString typeEcs;
  QString energieEcs;
  QString nommageFichier;
  QString sectionCadastrale;
  QString nomResidence;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<QString> bdnbData;
  std::optional<QString> bdnbUpdatedAt;
  QString nomGroupe;
  QString adresseGroupe;
  QString codeBatiment;
  QString nomBatiment;
  QString codeEntree;
  QString typeLogement;
  QString lastImportedAt;
  QString lastManualEditAt;
  QString importOrphanedAt;
  QString typologie;
  QString invariantFiscal;
  QString nomLocataire;
  QString telLocataire;
  QString emailLocataire;
  QString nomGardien;
  QString telGardien;
  QString adresseLogeGardien;
  QString ownerSiret;

  // {"id": ..., "serverId": ..., ...}: one member per field, in field order.
  Json toJson() const;
  static Bien fromJson(const Json& json);
  // Bien(id: ..., serverId: ..., ...)
  QString toString() const;
  // A write record carrying every field.
  BiensCompanion toCompanion() const;
  // Compares all fields, bookkeeping included: two rows that differ only in updatedAt are not
  // equal.
  bool operator==(const Bien&) const = default;
};
// Kept in the same namespace as Bien so that QHash and QSet find it by argument lookup. Rows that
// compare equal must hash alike.
size_t qHash(const Bien& row, size_t seed = 0);

// A partial row of biens for inserts and updates: only the present fields are written.
struct BiensCompanion {
  Value<QString> id;
  // The two layers say different things: an absent Value leaves the column out of the write, while
  // a present Value holding nullopt clears it.
  Value<std::optional<QString>> serverId;
  Value<QString> syncStatus;
  // synced_rows::updateById passes the companion on as it is, so a caller that wants a new stamp
  // must set this field; create and softDelete set it themselves.
  Value<QString> updatedAt;
  Value<std::optional<QString>> deletedAt;
  Value<QString> clientId;
  Value<QString> typeBien;
  Value<QString> adresseNumero;
  Value<QString> adresseRue;
  Value<QString> codePostal;
  Value<QString> ville;
  Value<QString> pays;
  Value<std::optional<int64_t>> anneeConstruction;
  Value<std::optional<double>> surfaceHabitable;
  Value<std::optional<double>> surfaceTotale;
  Value<std::optional<int64_t>> nbPieces;
  Value<std::optional<int64_t>> nbEtages;
  Value<std::optional<QString>> typeChauffage;
  Value<std::optional<QString>> energieChauffage;
  Value<QString> referenceCadastrale;
  Value<QString> numeroLot;
  Value<QString> photos;
  Value<QString> documents;
  Value<QString> numeroModule;
  Value<QString> numeroGroupe;
  Value<QString> niveau;
  Value<QString> numeroPorte;
  Value<QString> typeEcs;
  Value<QString> energieEcs;
  Value<QString> nommageFichier;
  Value<QString> sectionCadastrale;
  Value<QString> nomResidence;
  Value<std::optional<double>> latitude;
  Value<std::optional<double>> longitude;
  Value<std::optional<QString>> bdnbData;
  Value<std::optional<QString>> bdnbUpdatedAt;
  Value<QString> nomGroupe;
  Value<QString> adresseGroupe;
  Value<QString> codeBatiment;
  Value<QString> nomBatiment;
  Value<QString> codeEntree;
  Value<QString> typeLogement;
  Value<QString> lastImportedAt;
  Value<QString> lastManualEditAt;
  Value<QString> importOrphanedAt;
  Value<QString> typologie;
  Value<QString> invariantFiscal;
  Value<QString> nomLocataire;
  Value<QString> telLocataire;
  Value<QString> emailLocataire;
  Value<QString> nomGardien;
  Value<QString> telGardien;
  Value<QString> adresseLogeGardien;
  Value<QString> ownerSiret;

  // SQL column names and values of the present fields.
  QList<QPair<QString, QVariant>> toColumns() const;
  bool operator==(const BiensCompanion&) const = default;
};

// Has static members only and is used as a type argument, not as an object. synced_rows depends on
// the names Row and Companion, and on the companion having id, updatedAt, deletedAt and
// syncStatus.
struct BiensTable {
  using Row = Bien;
  using Companion = BiensCompanion;
  static constexpr const char* name = "biens";
  static constexpr const char* rowName = "Bien";
  static const std::vector<TableColumn<Bien, BiensCompanion>>& columns();
};
