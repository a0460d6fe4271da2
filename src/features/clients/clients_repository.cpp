#include "features/clients/clients_repository.h"

#include <algorithm>
#include <vector>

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

namespace {

// The live clients' ids, most recently written first, kept in order write by write.
class ClientIdsQuery : public LiveQuery<QStringList> {
 public:
  ClientIdsQuery(SqliteDb& db, Query query) : LiveQuery<QStringList>(db, {"clients"}, nullptr), db_(db), query_(std::move(query)) {
    runOnce();
  }

 protected:
  void compute(const TableChanges* changes) override {
    if (hasCompute()) return LiveQuery<QStringList>::compute(changes);
    const QHash<qint64, RowEvent>* written = changes ? changes->rowidsOf(QStringLiteral("clients")) : nullptr;
    if (!written || written->size() > kMostFollowed) return readAll();
    QList<qint64> rowids;
    for (auto it = written->begin(); it != written->end(); ++it) rowids << it.key();
    Query q = query_;
    q.where = "(" + q.where + ") AND rowid IN (" + QStringList(rowids.size(), QStringLiteral("?")).join(',') + ")";
    for (qint64 rowid : rowids) q.params << rowid;
    const std::vector<Row> fresh = read(db_, q);
    // Rows written where they stand (a name changed) leave the list as it was, shared
    // with those who hold it.
    const bool inPlace = qsizetype(fresh.size()) == written->size() &&
                         std::all_of(fresh.cbegin(), fresh.cend(), [this](const Row& row) {
                           return std::any_of(rows_.cbegin(), rows_.cend(), [&](const Row& was) {
                             return was.rowid == row.rowid && was.id == row.id && was.updatedAt == row.updatedAt;
                           });
                         });
    if (inPlace) return;
    for (qsizetype i = rows_.size() - 1; i >= 0; --i)
      if (written->contains(rows_[i].rowid)) {
        rows_.removeAt(i);
        value_.removeAt(i);
      }
    for (const Row& row : fresh) {
      // After the rows written at the same instant or later.
      const auto at = std::upper_bound(rows_.cbegin(), rows_.cend(), row,
                                       [](const Row& a, const Row& b) { return a.updatedAt > b.updatedAt; });
      const qsizetype index = at - rows_.cbegin();
      rows_.insert(index, row);
      value_.insert(index, row.id);
    }
  }

  AsideReader asideReader() const override {
    if (hasCompute()) return {};
    return [q = query_](SqliteDb& db) -> std::unique_ptr<AsideRead> {
      auto out = std::make_unique<Read>();
      out->rows = read(db, q);
      return out;
    };
  }
  void adopt(AsideRead& done) override { take(std::move(static_cast<Read&>(done).rows)); }

 private:
  struct Row {
    qint64 rowid = 0;
    QString id;
    QString updatedAt;
  };
  // Beyond this many clients written at once, the list is read whole.
  static constexpr qsizetype kMostFollowed = 50;

  struct Read : AsideRead {
    std::vector<Row> rows;
  };

  static std::vector<Row> read(SqliteDb& db, const Query& q) {
    SqliteStatement st(db, TypedTable<ClientsTable>::selectSql(q, QStringLiteral("SELECT rowid, id, updated_at FROM clients")));
    st.bindAll(q.params);
    std::vector<Row> rows;
    while (st.step()) rows.push_back({st.getInt(0), st.getText(1), st.getText(2)});
    return rows;
  }
  void readAll() { take(read(db_, query_)); }
  void take(std::vector<Row> rows) {
    rows_.clear();
    value_.clear();
    for (Row& row : rows) {
      value_ << row.id;
      rows_ << std::move(row);
    }
  }

  SqliteDb& db_;
  const Query query_;
  QList<Row> rows_;  // as value_, with what places each
};

}  // namespace

std::unique_ptr<LiveQuery<QStringList>> ClientsRepository::watchIds(const QString& search) const {
  return std::make_unique<ClientIdsQuery>(db_.db(), listQuery(search));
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
