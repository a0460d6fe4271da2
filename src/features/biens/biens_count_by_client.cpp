/*
 * Keeps the number of live properties of each client current, re-reading as few rows as it can.
 * clientOf_ remembers which client each property was counted under and value_ holds the totals, so
 * the two have to change together. compute either corrects both for the properties a write named
 * or counts everything again. upToDate_ and seenVersion_ decide between the two: they say whether
 * the last run can be built upon.
 */
#include "features/biens/biens_count_by_client.h"

#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "features/biens/biens_repository.h"

BiensCountByClient::BiensCountByClient(DriftDb& db) : LiveQuery(db.db(), {"biens"}, nullptr), db_(db) { runOnce(); }

BiensCountByClient::BiensCountByClient(DriftDb& db, Clients read, int64_t dataVersion)
    : LiveQuery(db.db(), {"biens"}, nullptr), db_(db) {
  countAll(std::move(read));
  seenVersion_ = dataVersion;
  upToDate_ = true;
}

void BiensCountByClient::compute(const TableChanges* changes) {
  SqliteDb& db = db_.db();
  // The short way needs the named keys, a complete previous run and no open transaction; without
  // one of these ids is null and the whole table is read.
  const QSet<QString>* ids = changes && upToDate_ && !db.inTransaction() ? changes->keysOf("biens") : nullptr;
  upToDate_ = false;  // until this run succeeds
  // SQLite's data_version moves when another connection commits. The named keys don't cover such
  // writes, so a new value also forces a full count.
  if (ids && dataVersion(db) == seenVersion_) {
    Clients fresh;
    read(db, " AND id IN (" + QStringList(ids->size(), "?").join(", ") + ")", QVariantList(ids->begin(), ids->end()), fresh);
    // Old entries go before fresh ones are added. A property moved from A to B lowers A and then
    // raises B; a deleted one is absent from fresh and is only taken away; a new one has no old
    // entry to remove.
    for (const QString& id : *ids) {
      auto was = clientOf_.find(id);
      if (was == clientOf_.end()) continue;
      // A client that falls to zero loses its entry, as in a full count, where only clients with a
      // property get one.
      if (--value_[was.value()] == 0) value_.remove(was.value());
      clientOf_.erase(was);
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
      clientOf_.insert(it.key(), it.value());
      ++value_[it.value()];
    }
  } else {
    countAll(readAll(db));
  }
  if (db.inTransaction()) return;  // rows that may still be rolled back: the next run is in full
  seenVersion_ = dataVersion(db);
  upToDate_ = true;
}

BiensCountByClient::AsideReader BiensCountByClient::asideReader() const {
  return [](SqliteDb& db) -> std::unique_ptr<AsideRead> {
    auto read = std::make_unique<Read>();
    read->clients = readAll(db);
    return read;
  };
}

void BiensCountByClient::adopt(AsideRead& read) {
  countAll(std::move(static_cast<Read&>(read).clients));
  seenVersion_ = dataVersion(db_.db());
  upToDate_ = true;
}

// The totals are built before the map is moved from, and both members are replaced together.
void BiensCountByClient::countAll(Clients all) {
  QHash<QString, int> counts;
  for (const QString& client : std::as_const(all)) ++counts[client];
  clientOf_ = std::move(all);
  value_ = std::move(counts);
}

BiensCountByClient::Clients BiensCountByClient::readAll(SqliteDb& db) {
  Clients all;
  read(db, {}, {}, all);
  return all;
}

QHash<QString, int> BiensCountByClient::countsOf(SqliteDb& db, const QStringList& clientIds) {
  QHash<QString, int> counts;
  if (clientIds.isEmpty()) return counts;
  const Query live = BiensRepository::listQuery();
  // The parentheses keep the live condition whole beside the added one. Its parameters are bound
  // first because its placeholders come first.
  SqliteStatement st(db, "SELECT client_id, count(*) FROM biens WHERE (" + live.where + ") AND client_id IN (" +
                             QStringList(clientIds.size(), "?").join(", ") + ") GROUP BY client_id");
  st.bindAll(live.params + QVariantList(clientIds.cbegin(), clientIds.cend()));
  while (st.step()) counts.insert(st.getText(0), int(st.getInt(1)));
  return counts;
}

void BiensCountByClient::read(SqliteDb& db, const QString& where, const QVariantList& params, Clients& into) {
  const Query live = BiensRepository::listQuery();
  SqliteStatement st(db, "SELECT id, client_id FROM biens WHERE (" + live.where + ")" + where);
  st.bindAll(live.params + params);
  while (st.step()) into.insert(st.getText(0), st.getText(1));
}

int64_t BiensCountByClient::dataVersion(SqliteDb& db) { return db.scalar("PRAGMA data_version").toLongLong(); }
