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

struct ClientsCompanion;

// A client of the firm. One row of the table clients, fields in column order.
struct Client {
  QString id;
  std::optional<QString> serverId;
  QString syncStatus = "local_only";
  QString updatedAt;
  std::optional<QString> deletedAt;
  QString typeClient = "Particulier";
  std::optional<QString> civilite;
  QString nom;
  QString prenom;
  QString raisonSociale;
  QString siret;
  QString adresseFacturationNumero;
  QString adresseFacturationRue;
  QString codePostal;
  QString ville;
  QString pays = "France";
  QString telephones = "[]";
  QString emails = "[]";
  QString notes;
  QString statut = "Actif";
  QString nommageRapport;
  QString nommageRapports = "{}";
  QString tarifsClient = "[]";
  QString initiales;

  // {"id": ..., "serverId": ..., ...}: one member per field, in field order.
  Json toJson() const;
  static Client fromJson(const Json& json);
  // Client(id: ..., serverId: ..., ...)
  QString toString() const;
  // A write record carrying every field.
  ClientsCompanion toCompanion() const;
  bool operator==(const Client&) const = default;
};
size_t qHash(const Client& row, size_t seed = 0);

// A partial row of clients for inserts and updates: only the present fields are written.
struct ClientsCompanion {
  Value<QString> id;
  Value<std::optional<QString>> serverId;
  Value<QString> syncStatus;
  Value<QString> updatedAt;
  Value<std::optional<QString>> deletedAt;
  Value<QString> typeClient;
  Value<std::optional<QString>> civilite;
  Value<QString> nom;
  Value<QString> prenom;
  Value<QString> raisonSociale;
  Value<QString> siret;
  Value<QString> adresseFacturationNumero;
  Value<QString> adresseFacturationRue;
  Value<QString> codePostal;
  Value<QString> ville;
  Value<QString> pays;
  Value<QString> telephones;
  Value<QString> emails;
  Value<QString> notes;
  Value<QString> statut;
  Value<QString> nommageRapport;
  Value<QString> nommageRapports;
  Value<QString> tarifsClient;
  Value<QString> initiales;

  // SQL column names and values of the present fields.
  QList<QPair<QString, QVariant>> toColumns() const;
  bool operator==(const ClientsCompanion&) const = default;
};

struct ClientsTable {
  using Row = Client;
  using Companion = ClientsCompanion;
  static constexpr const char* name = "clients";
  static constexpr const char* rowName = "Client";
  static const std::vector<TableColumn<Client, ClientsCompanion>>& columns();
};
