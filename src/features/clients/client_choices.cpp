#include "features/clients/client_choices.h"

#include "data/db/sqlite_db.h"
#include "data/db/tables/clients_table.h"
#include "features/clients/client_display_name.h"

const QStringList& ClientChoices::columns() {
  static const QStringList columns{"type_client", "nom", "prenom", "raison_sociale", "updated_at"};
  return columns;
}

ClientChoices::ClientChoices(std::shared_ptr<LiveQuery<RowMap<Client>>> rows, Order order)
    : KeyedChoicesModel(order), rows_(std::move(rows)) {
  resetAll();
  connect(rows_.get(), &LiveQueryBase::updated, this, &ClientChoices::follow);
}

KeyedChoicesModel::Item ClientChoices::itemOf(const Client& client) {
  return {client.id, clientDisplayName(client), client.updatedAt};
}

void ClientChoices::resetAll() {
  QList<Item> items;
  const RowMap<Client>& clients = rows_->value();
  items.reserve(clients.size());
  for (const Client& c : clients) items.append(itemOf(c));
  reset(std::move(items));
}

void ClientChoices::follow() {
  const TableChanges* changes = rows_->lastChanges();
  const QSet<QString>* written = changes ? changes->keysOf(QStringLiteral("clients")) : nullptr;
  if (!written) {
    resetAll();
    return;
  }
  const RowMap<Client>& clients = rows_->value();
  for (const QString& id : *written) {
    if (const Client* c = clients.row(id))
      put(itemOf(*c));
    else
      remove(id);
  }
  // A row the writes did not name (written through another connection): every item anew.
  if (count() != clients.size()) resetAll();
}
