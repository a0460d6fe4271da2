#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <stdexcept>
#include <vector>

#include "data/db/live_query.h"
#include "data/db/sqlite_db.h"
#include "data/db/tables/row_codec.h"
#include "shared/state_error.h"

// Which rows, in which order. `where` is SQL written by the caller with "?"
// placeholders; every value from outside goes into `params`, never into the text.
//   {.where = "deleted_at IS NULL AND (nom LIKE ? OR ville LIKE ?)", .params = {p, p},
//    .orderBy = "updated_at DESC", .limit = 50}
struct Query {
  QString where;
  QVariantList params;
  QString orderBy;
  int limit = -1;
};

enum class InsertMode { Insert, InsertOrReplace, InsertOrIgnore };

// Typed access to one table of the main database: rows in, rows out, live
// queries that re-run when the table changes.
template <class Table>
class TypedTable {
 public:
  using Row = typename Table::Row;
  using Companion = typename Table::Companion;
  using Connection = std::function<SqliteDb&()>;

  explicit TypedTable(Connection connection) : connection_(std::move(connection)) {}

  static QString tableName() { return QString::fromLatin1(Table::name); }

  std::vector<Row> get(const Query& q = {}) const {
    SqliteDb& db = connection_();
    // Inside a transaction a row may still be rolled back: read without the cache.
    if (db.inTransaction()) return readRows(db, q, false);
    const auto decoded = decodedRows(db, q);
    std::vector<Row> rows;
    rows.reserve(decoded.size());
    for (const Decoded* d : decoded) rows.push_back(d->row);
    return rows;
  }

  // Decoded rows are kept by rowid and forgotten when SQLite reports a write
  // to them; called by the owner when the connection opens.
  void attach(SqliteDb& db) {
    cache_.clear();
    QObject::connect(&db, &SqliteDb::rowWritten, &db, [this](const QString& table, qint64 rowid) {
      if (table.compare(tableName(), Qt::CaseInsensitive) == 0) cache_.erase(rowid);
    });
  }
  void detach() { cache_.clear(); }

  // The one row the query matches; an error when there is none or several.
  Row getSingle(const Query& q) const {
    auto rows = get(q);
    if (rows.size() != 1)
      throw StateError(QStringLiteral("Une ligne attendue dans %1, %2 trouvée(s)")
                           .arg(tableName())
                           .arg(rows.size()));
    return std::move(rows.front());
  }

  // The row the query matches, or nothing; an error when there are several.
  std::optional<Row> getSingleOrNull(const Query& q) const {
    auto rows = get(q);
    if (rows.empty()) return std::nullopt;
    if (rows.size() > 1)
      throw StateError(QStringLiteral("Au plus une ligne attendue dans %1, %2 trouvées")
                           .arg(tableName())
                           .arg(rows.size()));
    return std::move(rows.front());
  }

  // The row with that id, deleted or not.
  std::optional<Row> byId(const QString& id) const {
    return getSingleOrNull({.where = "id = ?", .params = {id}});
  }

  // Live list. A query that also reads other tables (a sub-select) names them in alsoReads.
  // After a write the rows not decoded again since the last run move from the
  // last list into the new one instead of being copied.
  std::unique_ptr<LiveQuery<std::vector<Row>>> watch(const Query& q = {},
                                                     const QStringList& alsoReads = {}) const {
    // The rowid and decoding of each row of the last list, in its order.
    auto held = std::make_shared<std::vector<std::pair<int64_t, uint64_t>>>();
    typename LiveQuery<std::vector<Row>>::Update update = [this, q, held](std::vector<Row>& rows) {
      SqliteDb& db = connection_();
      if (db.inTransaction()) {
        rows = readRows(db, q, false);
        held->clear();
        return;
      }
      const auto decoded = decodedRows(db, q);  // the only step that may throw
      std::unordered_map<int64_t, size_t> at;
      if (held->size() == rows.size()) {
        at.reserve(held->size());
        for (size_t i = 0; i < held->size(); ++i) at.emplace((*held)[i].first, i);
      }
      std::vector<Row> next;
      std::vector<std::pair<int64_t, uint64_t>> nextHeld;
      next.reserve(decoded.size());
      nextHeld.reserve(decoded.size());
      for (const Decoded* d : decoded) {
        auto it = at.find(d->rowid);
        if (it != at.end() && (*held)[it->second].second == d->stamp) {
          next.push_back(std::move(rows[it->second]));
          at.erase(it);
        } else {
          next.push_back(d->row);
        }
        nextHeld.emplace_back(d->rowid, d->stamp);
      }
      rows = std::move(next);
      *held = std::move(nextHeld);
    };
    return std::make_unique<LiveQuery<std::vector<Row>>>(connection_(), tablesRead(alsoReads), std::move(update));
  }

  // Live map of the matching rows by id. After a write only the rows decoded
  // again since the last run are copied into it; the others stay as they are.
  std::unique_ptr<LiveQuery<QHash<QString, Row>>> watchMapById(const Query& q = {}) const {
    // rowid -> the id and decoding the map holds for it.
    struct Held {
      QString id;
      uint64_t stamp = 0;
      uint64_t run = 0;
    };
    auto held = std::make_shared<std::unordered_map<int64_t, Held>>();
    auto runs = std::make_shared<uint64_t>(0);
    typename LiveQuery<QHash<QString, Row>>::Update update = [this, q, held, runs](QHash<QString, Row>& byId) {
      SqliteDb& db = connection_();
      if (db.inTransaction()) {
        QHash<QString, Row> fresh;
        for (Row& row : readRows(db, q, false)) fresh.insert(row.id, std::move(row));
        held->clear();
        byId = std::move(fresh);
        return;
      }
      const auto decoded = decodedRows(db, q);  // the only step that may throw
      if (held->empty()) {
        byId.clear();
        byId.reserve(qsizetype(decoded.size()));
      }
      const uint64_t run = ++*runs;
      std::vector<std::pair<int64_t, const Decoded*>> changed;
      for (const Decoded* d : decoded) {
        auto it = held->find(d->rowid);
        if (it != held->end() && it->second.stamp == d->stamp) {
          it->second.run = run;
          continue;
        }
        changed.emplace_back(d->rowid, d);
      }
      // Rows gone or changed leave first, so a row that now has another row's id replaces it.
      for (auto it = held->begin(); it != held->end();) {
        if (it->second.run == run) {
          ++it;
          continue;
        }
        byId.remove(it->second.id);
        it = held->erase(it);
      }
      for (const auto& [rowid, d] : changed) {
        byId.insert(d->row.id, d->row);
        held->insert_or_assign(rowid, Held{d->row.id, d->stamp, run});
      }
    };
    return std::make_unique<LiveQuery<QHash<QString, Row>>>(connection_(), tablesRead({}), std::move(update));
  }

  std::unique_ptr<LiveQuery<std::optional<Row>>> watchSingleOrNull(
      const Query& q, const QStringList& alsoReads = {}) const {
    return std::make_unique<LiveQuery<std::optional<Row>>>(
        connection_(), tablesRead(alsoReads), [this, q] { return getSingleOrNull(q); });
  }

  std::unique_ptr<LiveQuery<std::optional<Row>>> watchById(const QString& id) const {
    return watchSingleOrNull({.where = "id = ?", .params = {id}});
  }

  // Inserts the present fields; absent ones take the column defaults. Refused,
  // before any SQL runs, when a field every row needs is absent. Returns the rowid.
  int64_t insert(const Companion& c, InsertMode mode = InsertMode::Insert) {
    for (const auto& col : Table::columns()) {
      if (!col.requiredOnInsert) continue;
      const bool present =
          std::visit([&](const auto& b) { return (c.*(b.companion)).present(); }, col.binding);
      if (!present)
        throw std::invalid_argument(
            QStringLiteral("Insertion impossible dans %1 : le champ %2 est obligatoire")
                .arg(tableName(), col.field)
                .toStdString());
    }
    const auto columns = row_codec::toColumns<Table>(c);
    QStringList names, marks;
    QVariantList values;
    for (const auto& [name, value] : columns) {
      names << name;
      marks << QStringLiteral("?");
      values << value;
    }
    const char* verb = mode == InsertMode::InsertOrReplace  ? "INSERT OR REPLACE INTO "
                       : mode == InsertMode::InsertOrIgnore ? "INSERT OR IGNORE INTO "
                                                            : "INSERT INTO ";
    SqliteDb& db = connection_();
    db.execute(QString::fromLatin1(verb) + tableName() + " (" + names.join(", ") + ") VALUES (" +
                   marks.join(", ") + ")",
               values);
    return db.lastInsertRowId();
  }

  // Writes the present fields into the rows the query matches (every row when
  // `where` is empty); returns how many rows changed. Nothing present: no write.
  int update(const Companion& c, const Query& where) {
    const auto columns = row_codec::toColumns<Table>(c);
    if (columns.isEmpty()) return 0;
    QStringList sets;
    QVariantList values;
    for (const auto& [name, value] : columns) {
      sets << name + " = ?";
      values << value;
    }
    QString sql = "UPDATE " + tableName() + " SET " + sets.join(", ");
    if (!where.where.isEmpty()) sql += " WHERE " + where.where;
    values += where.params;
    return connection_().execute(sql, values);
  }

  int deleteWhere(const Query& where) {
    QString sql = "DELETE FROM " + tableName();
    if (!where.where.isEmpty()) sql += " WHERE " + where.where;
    return connection_().execute(sql, where.params);
  }

  static QString selectSql(const Query& q, const QString& head = row_codec::selectColumns<Table>()) {
    QString sql = head;
    if (!q.where.isEmpty()) sql += " WHERE " + q.where;
    if (!q.orderBy.isEmpty()) sql += " ORDER BY " + q.orderBy;
    if (q.limit >= 0) sql += " LIMIT " + QString::number(q.limit);
    return sql;
  }

 private:
  static QStringList tablesRead(const QStringList& alsoReads) {
    return QStringList{tableName()} + alsoReads;
  }
  struct Decoded {
    int64_t rowid;
    QByteArray id;   // UTF-8, as stored
    uint64_t stamp;  // a new one each time the row is decoded
    Row row;
  };

  // The decoded rows the query matches, in its order, reusing the kept ones.
  // Pointers into the cache: valid until the next read. Not inside a transaction.
  std::vector<const Decoded*> decodedRows(SqliteDb& db, const Query& q) const {
    apart_.clear();
    forgetIfWrittenElsewhere(db);
    if (cache_.empty()) readRows(db, q, true);

    // Which rows, then the decoded rows for the ones not already decoded.
    std::vector<int64_t> rowids;
    std::vector<const Decoded*> decoded;
    QList<int64_t> missing;
    {
      SqliteStatement st(db, selectSql(q, QStringLiteral("SELECT rowid, id FROM ") + tableName()));
      st.bindAll(q.params);
      while (st.step()) {
        const int64_t rowid = st.getInt(0);
        auto it = cache_.find(rowid);
        // The id guards against rowids renumbered by a VACUUM.
        const bool usable = it != cache_.end() && it->second.id == st.textBytes(1);
        rowids.push_back(rowid);
        decoded.push_back(usable ? &it->second : nullptr);
        if (!usable) missing.append(rowid);
      }
    }
    if (missing.isEmpty()) return decoded;
    const uint64_t clearsBefore = clears_;
    if (missing.size() * 4 > qsizetype(rowids.size())) {
      readRows(db, q, true);
    } else {
      for (qsizetype at = 0; at < missing.size(); at += kFetchChunk) {
        const QList<int64_t> chunk = missing.mid(at, kFetchChunk);
        QStringList marks;
        QVariantList ids;
        for (int64_t rowid : chunk) {
          marks << QStringLiteral("?");
          ids << QVariant::fromValue<qlonglong>(rowid);
        }
        readRows(db, {.where = "rowid IN (" + marks.join(", ") + ")", .params = ids}, true);
      }
    }
    for (size_t i = 0; i < rowids.size(); ++i) {
      if (decoded[i] && clears_ == clearsBefore) continue;
      auto it = cache_.find(rowids[i]);
      if (it == cache_.end()) return decodeAfresh(db, q);  // vanished meanwhile
      decoded[i] = &it->second;
    }
    return decoded;
  }

  // Every matching row decoded again, held apart from the cache until the next read.
  std::vector<const Decoded*> decodeAfresh(SqliteDb& db, const Query& q) const {
    apart_.clear();
    SqliteStatement st(db, selectSql(q));
    st.bindAll(q.params);
    while (st.step()) {
      const int64_t rowid = st.getInt(0);
      Row row = row_codec::read<Table>(st, 1);
      QByteArray id = row.id.toUtf8();
      apart_.push_back(Decoded{rowid, std::move(id), ++stamps_, std::move(row)});
    }
    std::vector<const Decoded*> decoded;
    for (const Decoded& d : apart_) decoded.push_back(&d);
    return decoded;
  }

  std::vector<Row> readRows(SqliteDb& db, const Query& q, bool keep) const {
    if (keep && cache_.size() > kMaxCachedRows) {
      cache_.clear();
      ++clears_;
    }
    SqliteStatement st(db, selectSql(q));
    st.bindAll(q.params);
    std::vector<Row> rows;
    while (st.step()) {
      rows.push_back(row_codec::read<Table>(st, 1));
      if (keep) {
        const int64_t rowid = st.getInt(0);
        cache_.insert_or_assign(rowid, Decoded{rowid, rows.back().id.toUtf8(), ++stamps_, rows.back()});
      }
    }
    return rows;
  }

  // Another connection's commit (a restore...) reports no row: start afresh.
  void forgetIfWrittenElsewhere(SqliteDb& db) const {
    const int64_t version = db.scalar("PRAGMA data_version").toLongLong();
    if (version != dataVersion_) {
      cache_.clear();
      ++clears_;
    }
    dataVersion_ = version;
  }

  static constexpr size_t kMaxCachedRows = 200'000;
  static constexpr qsizetype kFetchChunk = 500;
  Connection connection_;
  mutable std::unordered_map<int64_t, Decoded> cache_;
  mutable std::deque<Decoded> apart_;
  mutable uint64_t stamps_ = 0;
  mutable uint64_t clears_ = 0;
  mutable int64_t dataVersion_ = -1;
};
