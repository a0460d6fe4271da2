/*
 * Describes a mission in three linked forms: a full row, a write record that knows which fields
 * are present, and the descriptor through which generic table code reaches both. Reads fill a
 * Mission; writes take a MissionsCompanion, either set field by field or made from a whole row by
 * toCompanion(). Dates and times are carried as text, and nothing here checks their format.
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

struct MissionsCompanion;

// A mission ordered by a client. One row of the table missions.
struct Mission {
  QString id;
  std::optional<QString> serverId;
  // Nullable here, while Diagnostiqueur has plain strings under the names syncStatus and
  // updatedAt: a NULL in these columns reads as an empty optional and does not make the row
  // unreadable.
  std::optional<QString> syncStatus;
  std::optional<QString> updatedAt;
  std::optional<QString> deletedAt;
  QString clientId;
  QString reference;
  QString statut = "Brouillon";
  std::optional<QString> dateRdv;
  std::optional<QString> heureRdv;
  std::optional<int64_t> dureeEstimee;
  QString biens = "[]";
  // Empty and 0.0 are distinct: the first is written as NULL, and as null in JSON, the second as a
  // number.
  std::optional<double> prixHtTotal;
  double tva = 20.0;
  QString notes;
  QString donneurOrdre;
  std::optional<QString> diagnostiqueurId;
  std::optional<QString> timerStart;
  int64_t timerElapsedSeconds = 0;
  std::optional<QString> signatureClientUri;
  QString numeroBonCommande;
  std::optional<QString> dateVisite;
  QString dossierPath;
  QString remiseType = "percent";
  double remiseValeur = 0.0;
  QString ownerDeviceId;
  QString ownerDeviceName;
  std::optional<QString> transferredAt;

  // {"id": ..., "serverId": ..., ...}: one member per field, in field order.
  Json toJson() const;
  // The member initialisers do not fill gaps in the input. {"id": "a", "clientId": "b"} passes the
  // nullable fields as empty, then throws at reference, which is missing and not nullable; statut
  // would be refused likewise despite its "Brouillon".
  static Mission fromJson(const Json& json);
  // Mission(id: ..., serverId: ..., ...)
  QString toString() const;
  // A write record carrying every field.
  MissionsCompanion toCompanion() const;
  bool operator==(const Mission&) const = default;
};
size_t qHash(const Mission& row, size_t seed = 0);

// A partial row of missions for inserts and updates: only the present fields are written.
struct MissionsCompanion {
  // TypedTable::insert() refuses a record in which id or clientId is absent; update() makes no
  // such check.
  Value<QString> id;
  Value<std::optional<QString>> serverId;
  Value<std::optional<QString>> syncStatus;
  Value<std::optional<QString>> updatedAt;
  Value<std::optional<QString>> deletedAt;
  Value<QString> clientId;
  Value<QString> reference;
  Value<QString> statut;
  Value<std::optional<QString>> dateRdv;
  Value<std::optional<QString>> heureRdv;
  Value<std::optional<int64_t>> dureeEstimee;
  Value<QString> biens;
  Value<std::optional<double>> prixHtTotal;
  Value<double> tva;
  Value<QString> notes;
  Value<QString> donneurOrdre;
  Value<std::optional<QString>> diagnostiqueurId;
  Value<std::optional<QString>> timerStart;
  Value<int64_t> timerElapsedSeconds;
  Value<std::optional<QString>> signatureClientUri;
  Value<QString> numeroBonCommande;
  Value<std::optional<QString>> dateVisite;
  Value<QString> dossierPath;
  Value<QString> remiseType;
  Value<double> remiseValeur;
  Value<QString> ownerDeviceId;
  Value<QString> ownerDeviceName;
  Value<std::optional<QString>> transferredAt;

  // SQL column names and values of the present fields.
  QList<QPair<QString, QVariant>> toColumns() const;
  bool operator==(const MissionsCompanion&) const = default;
};

struct MissionsTable {
  using Row = Mission;
  using Companion = MissionsCompanion;
  static constexpr const char* name = "missions";
  static constexpr const char* rowName = "Mission";
  static const std::vector<TableColumn<Mission, MissionsCompanion>>& columns();
};
