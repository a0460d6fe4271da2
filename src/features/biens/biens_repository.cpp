/*
 * Builds the one query that defines a live property list and passes it to the typed table for
 * single reads, live lists and lists restored from rows already read. Because they share
 * listQuery, they agree on filter and order. Writes go through synced_rows, which works on the
 * same table.
 */
#include "features/biens/biens_repository.h"

#include "shared/text_notifier.h"

#include "data/db/search_condition.h"
#include "data/db/synced_rows.h"

Query BiensRepository::listQuery(const std::optional<QString>& clientId, const QString& search) {
  Query q{.where = "deleted_at IS NULL", .orderBy = "updated_at DESC"};
  // The condition and its parameter are added together, before the search adds its own, since the
  // placeholders are bound by position.
  if (clientId) {
    q.where += " AND client_id = ?";
    q.params << *clientId;
  }
  addSearchCondition(q, {"adresse_rue", "ville", "nom_residence", "code_postal"}, search);
  return q;
}

std::vector<Bien> BiensRepository::getAll(const std::optional<QString>& clientId, const QString& search) const {
  return db_.biens().get(listQuery(clientId, search));
}

std::unique_ptr<LiveRows<Bien>> BiensRepository::watchAll(const std::optional<QString>& clientId,
                                                                        const QString& search) const {
  return db_.biens().watch(listQuery(clientId, search));
}

std::unique_ptr<LiveRows<Bien>> BiensRepository::watchAllFrom(TypedTable<BiensTable>::ListState rows,
                                                              const QString& search) const {
  return db_.biens().watchFrom(listQuery(std::nullopt, search), std::move(rows));
}

// Fits only a list of every client, because each new query is built without a client id. The list
// is the connection's context object, so the captured pointer is not used once the list is gone.
void BiensRepository::followSearch(LiveRows<Bien>& list, TextNotifier& search, const QString& searched) {
  // A new search text re-runs the same live list with it.
  QObject::connect(&search, &TextNotifier::changed, &list, [list = &list](const QString& s) {
    list->setQuery(listQuery(std::nullopt, s));
  });
  // Catches up with typing done during the read: if the list was read for "li" and the field now
  // holds "lille", no further change signal would bring it.
  if (search.value() != searched) list.setQuery(listQuery(std::nullopt, search.value()));
}

std::optional<Bien> BiensRepository::byId(const QString& id) const { return db_.biens().byId(id); }

std::unique_ptr<LiveQuery<std::optional<Bien>>> BiensRepository::watchById(const QString& id) const {
  return db_.biens().watchById(id);
}

Bien BiensRepository::create(BiensCompanion values) { return synced_rows::create(db_.biens(), std::move(values)); }

void BiensRepository::update(const QString& id, BiensCompanion values) {
  // Both stamps replace whatever the caller put in these fields. The new updated_at also moves the
  // property to the head of the lists.
  values.updatedAt = timestamps::isoUtcNow();
  values.lastManualEditAt = timestamps::isoUtcNow();
  synced_rows::updateById(db_.biens(), id, values);
}

void BiensRepository::softDelete(const QString& id) { synced_rows::softDelete(db_.biens(), id); }
