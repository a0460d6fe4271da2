// The global providers of the property rows (declared in app/providers.h).
#include "services/providers.h"
#include "features/biens/biens_repository.h"

namespace {

std::shared_ptr<BiensRepository> repoOf(ProviderScope& scope) { return scope.read(biensRepositoryProvider); }

// The live properties counted by client. A write names the properties it
// touched: only those are read again, their former client known from the last
// run, instead of counting the whole table at each autosave.
class BiensCountByClient final : public LiveQuery<QHash<QString, int>> {
 public:
  explicit BiensCountByClient(DriftDb& db) : LiveQuery(db.db(), {"biens"}, nullptr), db_(db) { runOnce(); }

 protected:
  void compute(const TableChanges* changes) override {
    SqliteDb& db = db_.db();
    const QSet<QString>* ids = changes && upToDate_ && !db.inTransaction() ? changes->keysOf("biens") : nullptr;
    upToDate_ = false;  // until this run succeeds
    if (ids && dataVersion(db) == seenVersion_) {
      QHash<QString, QString> fresh;
      read(db, " AND id IN (" + QStringList(ids->size(), "?").join(", ") + ")", QVariantList(ids->begin(), ids->end()), fresh);
      for (const QString& id : *ids) {
        auto was = clientOf_.find(id);
        if (was == clientOf_.end()) continue;
        if (--value_[was.value()] == 0) value_.remove(was.value());
        clientOf_.erase(was);
      }
      for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        clientOf_.insert(it.key(), it.value());
        ++value_[it.value()];
      }
    } else {
      QHash<QString, QString> all;
      read(db, {}, {}, all);
      QHash<QString, int> counts;
      for (const QString& client : std::as_const(all)) ++counts[client];
      clientOf_ = std::move(all);
      value_ = std::move(counts);
    }
    if (db.inTransaction()) return;  // rows that may still be rolled back: the next run is in full
    seenVersion_ = dataVersion(db);
    upToDate_ = true;
  }

 private:
  // The client of every live property matching `where`, by property id.
  static void read(SqliteDb& db, const QString& where, const QVariantList& params, QHash<QString, QString>& into) {
    const Query live = BiensRepository::listQuery();
    SqliteStatement st(db, "SELECT id, client_id FROM biens WHERE (" + live.where + ")" + where);
    st.bindAll(live.params + params);
    while (st.step()) into.insert(st.getText(0), st.getText(1));
  }
  static int64_t dataVersion(SqliteDb& db) { return db.scalar("PRAGMA data_version").toLongLong(); }

  DriftDb& db_;
  QHash<QString, QString> clientOf_;  // live property id -> client id, as of the last run
  bool upToDate_ = false;
  int64_t seenVersion_ = -1;
};

}  // namespace

const Provider<BiensRepository> biensRepositoryProvider{
    "biensRepository",
    [](ProviderScope& scope) { return std::make_shared<BiensRepository>(*scope.read(driftDbProvider)); }};

const Provider<LiveList<Bien>> biensListProvider{
    "biensList", [](ProviderScope& scope) {
      auto search = scope.read(biensSearchProvider);
      std::shared_ptr<LiveRows<Bien>> list = repoOf(scope)->watchAll(std::nullopt, search->value());
      BiensRepository::followSearch(*list, *search, search->value());
      return list;
    }};

const Provider<LiveQuery<RowMap<Bien>>> biensByIdProvider{
    "biensById", [](ProviderScope& scope) {
      auto db = scope.read(driftDbProvider);
      // The map keeps the connection alive with it.
      return std::shared_ptr<LiveQuery<RowMap<Bien>>>(
          db->biens().watchMapById(BiensRepository::listQuery(std::nullopt, {})).release(),
          [db](auto* q) { delete q; });
    }};

const FamilyProvider<LiveList<Bien>, QString> biensOfClientProvider{
    "biensOfClient", [](ProviderScope& scope, const QString& clientId) {
      return std::shared_ptr<LiveList<Bien>>(repoOf(scope)->watchAll(clientId));
    }};

const Provider<LiveQuery<QHash<QString, int>>> biensCountByClientProvider{
    "biensCountByClient", [](ProviderScope& scope) -> std::shared_ptr<LiveQuery<QHash<QString, int>>> {
      auto db = scope.read(driftDbProvider);
      // The counts keep the connection alive with them.
      return std::shared_ptr<BiensCountByClient>(new BiensCountByClient(*db), [db](auto* q) { delete q; });
    }};
