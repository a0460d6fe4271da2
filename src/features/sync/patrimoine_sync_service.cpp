#include "features/sync/patrimoine_sync_service.h"

#include <QHash>
#include <QRegularExpression>

#include <stdexcept>

#include "data/db/drift_db.h"
#include "data/db/incoming_rows.h"
#include "shared/clock.h"
#include "features/sync/register_rows.h"
#include "shared/json_variant.h"

namespace {

const char kInvalid[] = "Snapshot patrimoine invalide.";

// Every row of one table is an object whose keys are columns of the table and whose
// values fit them, before anything is written.
void checkRows(const Json& list, const IncomingTable& table) {
  for (const Json& row : list)
    if (!row.is_object() || row.empty()) throw std::runtime_error(kInvalid);
  for (const Json& row : list) table.check(row);
}

bool isNewer(const Json& incoming, const Json& local) {
  return incomingIsNewer(rowText(incoming, "updated_at"), rowText(local, "updated_at"));
}

}  // namespace

QString MergeResult::summary() const {
  return QStringLiteral("Clients : +%1, MàJ %2, ignorés %3\nLogements : +%4, MàJ %5, ignorés %6")
      .arg(clientsAdded)
      .arg(clientsUpdated)
      .arg(clientsIgnored)
      .arg(biensAdded)
      .arg(biensUpdated)
      .arg(biensIgnored);
}

QString normalizeRegisterText(const Json& value) {
  QString text = value.is_null() ? QString()
                 : value.is_string() ? QString::fromStdString(value.get<std::string>())
                                     : QString::fromStdString(value.dump());
  if (text.isEmpty()) return text;
  text = text.toLower();
  static const QList<QPair<QString, QChar>> folds{{QStringLiteral("àâäáã"), 'a'}, {QStringLiteral("éèêë"), 'e'},
                                                  {QStringLiteral("îïíì"), 'i'},  {QStringLiteral("ôöóòõ"), 'o'},
                                                  {QStringLiteral("ûüúù"), 'u'},  {QStringLiteral("ç"), 'c'},
                                                  {QStringLiteral("ñ"), 'n'}};
  for (QChar& c : text)
    for (const auto& [from, to] : folds)
      if (from.contains(c)) c = to;
  static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  return text.trimmed().replace(blanks, QStringLiteral(" "));
}

std::optional<QString> clientFingerprint(const Json& client) {
  const QString siret = rowText(client, "siret").trimmed();
  if (rowText(client, "type_client") != QLatin1String("Particulier") && !siret.isEmpty())
    return QStringLiteral("siret:") + siret;
  const auto field = [&](const char* key) {
    return normalizeRegisterText(client.is_object() && client.contains(key) ? client.at(key) : Json());
  };
  const QString nom = field("nom");
  const QString prenom = field("prenom");
  const QString cp = field("code_postal");
  const QString rue = field("adresse_facturation_rue");
  if (nom.isEmpty() || (cp.isEmpty() && rue.isEmpty())) return std::nullopt;
  return QStringLiteral("np:") + nom + '|' + prenom + '|' + cp + '|' + rue;
}

QStringList bienFingerprints(const Json& bien, const std::function<const Json*(const QString& id)>& clientById) {
  QStringList out;
  const QString invariant = rowText(bien, "invariant_fiscal").trimmed();
  if (!invariant.isEmpty()) out << QStringLiteral("inv:") + invariant;
  const QString lot = normalizeRegisterText(bien.contains("numero_lot") ? bien.at("numero_lot") : Json());
  if (!lot.isEmpty()) {
    if (const Json* client = clientById(rowText(bien, "client_id")))
      if (const auto fp = clientFingerprint(*client)) out << QStringLiteral("cfp-lot:") + *fp + '|' + lot;
  }
  return out;
}

PatrimoineSyncService::PatrimoineSyncService(std::shared_ptr<DriftDb> db) : db_(std::move(db)) {}

std::vector<Json> PatrimoineSyncService::rows(const QString& table, const QStringList& columns) {
  QStringList quoted;
  for (const QString& c : columns) quoted << SqliteDb::quoteIdentifier(c);
  std::vector<Json> out;
  for (const SqlRow& row : db_->db().select(QStringLiteral("SELECT %1 FROM %2 WHERE deleted_at IS NULL ORDER BY updated_at")
                                                .arg(columns.isEmpty() ? QStringLiteral("*") : quoted.join(','),
                                                     SqliteDb::quoteIdentifier(table)))) {
    Json object = Json::object();
    for (size_t i = 0; i < row.names.size(); ++i) object[row.names[i].toStdString()] = jsonFromVariant(row.values[i]);
    out.push_back(std::move(object));
  }
  return out;
}

QString PatrimoineSyncService::buildSnapshotJson() {
  Json snapshot = Json::object();
  snapshot["snapshot_id"] = "patrimoine";
  snapshot["exported_at"] = timestamps::isoUtcNow().toStdString();
  snapshot["exported_by_device"] = "Tarvelinko";
  snapshot["format_version"] = 1;
  snapshot["clients"] = Json(rows(QStringLiteral("clients")));
  snapshot["biens"] = Json(rows(QStringLiteral("biens")));
  return QString::fromStdString(snapshot.dump());
}

MergeResult PatrimoineSyncService::mergeSnapshotJson(const QString& text) {
  return mergeSnapshot(json::tryParse(text));
}

MergeResult PatrimoineSyncService::mergeSnapshot(Json snapshot) {
  if (!snapshot.is_object() || !snapshot.contains("clients") || !snapshot.at("clients").is_array() ||
      !snapshot.contains("biens") || !snapshot.at("biens").is_array())
    throw std::runtime_error(kInvalid);
  SqliteDb& db = db_->db();
  Json& clients = snapshot["clients"];
  Json& biens = snapshot["biens"];
  IncomingTable clientsTable(db, QStringLiteral("clients"));
  IncomingTable biensTable(db, QStringLiteral("biens"));
  checkRows(clients, clientsTable);
  checkRows(biens, biensTable);
  const auto persist = [&](IncomingTable& table, const Json& row) {
    table.upsert(row);
    checkIncomingRowReadsBack(*db_, table.name(), incomingRowId(row));
  };

  SqliteTransaction tx(db);
  // Only what recognising a record and comparing its date needs.
  const std::vector<Json> localClientRows = rows(QStringLiteral("clients"), {"id", "updated_at", "type_client", "siret",
                                                                            "nom", "prenom", "code_postal",
                                                                            "adresse_facturation_rue"});
  const std::vector<Json> localBienRows =
      rows(QStringLiteral("biens"), {"id", "updated_at", "client_id", "invariant_fiscal", "numero_lot"});
  QHash<QString, const Json*> localClients;
  QHash<QString, QString> localClientByFingerprint;
  for (const Json& c : localClientRows) {
    localClients.insert(rowText(c, "id"), &c);
    if (const auto fp = clientFingerprint(c); fp && !localClientByFingerprint.contains(*fp))
      localClientByFingerprint.insert(*fp, rowText(c, "id"));
  }
  QHash<QString, const Json*> localBiens;
  QHash<QString, const Json*> localBienByFingerprint;
  const auto localClient = [&](const QString& id) { return localClients.value(id, nullptr); };
  for (const Json& b : localBienRows) {
    localBiens.insert(rowText(b, "id"), &b);
    for (const QString& fp : bienFingerprints(b, localClient))
      if (!localBienByFingerprint.contains(fp)) localBienByFingerprint.insert(fp, &b);
  }
  // Read before any change: each incoming row is compared with the local register as it was.
  QHash<QString, const Json*> incomingClients;
  for (const Json& c : clients) incomingClients.insert(rowText(c, "id"), &c);
  const auto incomingClient = [&](const QString& id) { return incomingClients.value(id, nullptr); };

  MergeResult result;
  // A client known here under another id (same SIRET, or same name and address) is merged
  // into the local one, and its properties follow it.
  QHash<QString, QString> clientIdFor;
  for (Json& c : clients) {
    const QString id = rowText(c, "id");
    const Json* local = localClients.value(id, nullptr);
    if (!local) {
      if (const auto fp = clientFingerprint(c); fp && localClientByFingerprint.contains(*fp)) {
        const QString localId = localClientByFingerprint.value(*fp);
        clientIdFor.insert(id, localId);
        c["id"] = localId.toStdString();
        local = localClients.value(localId);
      }
    }
    if (!local) {
      persist(clientsTable, c);
      ++result.clientsAdded;
    } else if (isNewer(c, *local)) {
      persist(clientsTable, c);
      ++result.clientsUpdated;
    } else {
      ++result.clientsIgnored;
    }
  }

  for (Json& b : biens) {
    const QString clientId = rowText(b, "client_id");
    if (b.contains("owner_siret")) {
      const Json* owner = localClients.value(clientId, nullptr);
      if (!owner) owner = incomingClient(clientId);
      if (owner) {
        const QString siret = rowText(*owner, "siret").trimmed();
        if (!siret.isEmpty()) b["owner_siret"] = siret.toStdString();
      }
    }
    const Json* local = localBiens.value(rowText(b, "id"), nullptr);
    if (!local) {
      for (const QString& fp : bienFingerprints(b, incomingClient)) {
        if (const Json* found = localBienByFingerprint.value(fp, nullptr)) {
          local = found;
          b["id"] = rowText(*found, "id").toStdString();
          break;
        }
      }
    }
    if (clientIdFor.contains(clientId)) b["client_id"] = clientIdFor.value(clientId).toStdString();
    if (!local) {
      persist(biensTable, b);
      ++result.biensAdded;
    } else if (isNewer(b, *local)) {
      persist(biensTable, b);
      ++result.biensUpdated;
    } else {
      ++result.biensIgnored;
    }
  }
  tx.commit();
  return result;
}
