#include "features/clients/clients_repository.h"

#include "data/db/search_condition.h"
#include "data/db/synced_rows.h"

Query ClientsRepository::listQuery(const QString& search) {
  Query q{.where = "deleted_at IS NULL", .orderBy = "updated_at DESC"};
  addSearchCondition(q, {"nom", "prenom", "raison_sociale", "ville"}, search);
  return q;
}

std::vector<Client> ClientsRepository::getAll(const QString& search) const {
  return db_.clients().get(listQuery(search));
}

std::unique_ptr<LiveRows<Client>> ClientsRepository::watchAll(const QString& search) const {
  return db_.clients().watch(listQuery(search));
}

QStringList ClientsRepository::ids(const QString& search) const {
  const Query q = listQuery(search);
  SqliteStatement st(db_.db(), TypedTable<ClientsTable>::selectSql(q, QStringLiteral("SELECT id FROM clients")));
  st.bindAll(q.params);
  QStringList out;
  while (st.step()) out << st.getText(0);
  return out;
}

std::optional<Client> ClientsRepository::byId(const QString& id) const { return db_.clients().byId(id); }

std::unique_ptr<LiveQuery<std::optional<Client>>> ClientsRepository::watchById(const QString& id) const {
  return db_.clients().watchById(id);
}

Client ClientsRepository::create(ClientsCompanion values) { return synced_rows::create(db_.clients(), std::move(values)); }

bool ClientsRepository::update(const QString& id, ClientsCompanion values) {
  values.updatedAt = timestamps::isoUtcNow();
  return synced_rows::updateById(db_.clients(), id, values) > 0;
}

void ClientsRepository::softDelete(const QString& id) { synced_rows::softDelete(db_.clients(), id); }

void ClientsRepository::softDeleteWithBiens(const QString& id) {
  SqliteTransaction tx(db_.db());
  for (const Bien& bien : db_.biens().get({.where = "client_id = ? AND deleted_at IS NULL", .params = {id}}))
    synced_rows::softDelete(db_.biens(), bien.id);
  synced_rows::softDelete(db_.clients(), id);
  tx.commit();
}
