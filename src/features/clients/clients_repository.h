#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/drift_db.h"

// Every read and write of client rows by the screens. No cache: reads go to the
// database, and the live lists re-run after any write to clients.
class ClientsRepository {
 public:
  explicit ClientsRepository(DriftDb& db) : db_(db) {}

  // Live clients, most recently written first; a non-blank search keeps those
  // whose nom, prenom, raison_sociale or ville holds it.
  static Query listQuery(const QString& search = {});
  std::vector<Client> getAll(const QString& search = {}) const;
  std::unique_ptr<LiveRows<Client>> watchAll(const QString& search = {}) const;
  // The ids of the same clients in the same order, without decoding them (a
  // keystroke over thousands of clients).
  QStringList ids(const QString& search = {}) const;
  // The same ids, kept current: a write of a few clients reads those clients alone and
  // puts each in its place, the others left in their order.
  std::unique_ptr<LiveQuery<QStringList>> watchIds(const QString& search = {}) const;

  // The client with that id, deleted or not.
  std::optional<Client> byId(const QString& id) const;
  std::unique_ptr<LiveQuery<std::optional<Client>>> watchById(const QString& id) const;

  // Gives the row a new id and updated_at, inserts it and returns it as stored.
  Client create(ClientsCompanion values);
  // Writes the present fields and updated_at; an unknown id changes nothing (false).
  bool update(const QString& id, ClientsCompanion values);
  // Marks the client deleted (its properties are the caller's business).
  void softDelete(const QString& id);
  // Marks the client's live properties, then the client, deleted, in one
  // transaction: on a failure nothing is deleted. Its missions are left as they are.
  void softDeleteWithBiens(const QString& id);

 private:
  DriftDb& db_;
};
