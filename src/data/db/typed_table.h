#pragma once

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>

#include "data/db/live_query.h"
#include "data/db/row_list.h"
#include "data/db/row_map.h"
#include "data/db/row_order.h"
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

// A live list of a table's rows in its query's order (see TypedTable::watch).
template <class Row>
class LiveRows : public LiveQuery<RowList<Row>> {
 public:
  const Query& query() const { return query_; }
  // Runs the list with another query (a new search text, ...) and emits updated().
  void setQuery(Query q) {
    query_ = std::move(q);
    this->refresh();
  }
  using LiveQuery<RowList<Row>>::setQuery;
  // The rowids of the value's rows, in its order; empty when not known (a list
  // run by a Compute of its own).
  const std::vector<int64_t>& rowids() const { return rowids_; }
  // The row of the value with that rowid, found without walking the list; none when
  // it is not in the list or the rowids are not known.
  const std::shared_ptr<const Row>* rowOfRowid(int64_t rowid) const {
    const auto it = byRowid_.find(rowid);
    return it == byRowid_.end() ? nullptr : &it->second;
  }

 protected:
  LiveRows(SqliteDb& db, const QStringList& tables, Query q)
      : LiveQuery<RowList<Row>>(db, tables, nullptr), query_(std::move(q)) {}
  // The index of the rows by rowid, made anew from the value.
  void indexByRowid() {
    byRowid_.clear();
    if (rowids_.size() != this->value_.size()) return;
    byRowid_.reserve(rowids_.size());
    for (size_t i = 0; i < rowids_.size(); ++i) byRowid_.insert_or_assign(rowids_[i], this->value_.ptr(i));
  }
  Query query_;
  std::vector<int64_t> rowids_;  // of the rows of the value, in its order
  std::unordered_map<int64_t, std::shared_ptr<const Row>> byRowid_;  // kept with rowids_
};

// Typed access to one table of the main database: rows in, rows out, and live
// queries that follow the writes.
//
// Rows are decoded once and shared: a row stays decoded until SQLite reports a
// write to it, and the live lists and maps of the table hold the same decoded
// rows. After a write, a live list or map whose ORDER BY names columns only (or
// is empty) reads again just the rows the write touched, by their ids, and puts
// them in place; other live queries run again in full.
template <class Table>
class TypedTable {
 public:
  using Row = typename Table::Row;
  using Companion = typename Table::Companion;
  using Connection = std::function<SqliteDb&()>;
  using RowPtr = std::shared_ptr<const Row>;

  explicit TypedTable(Connection connection) : connection_(std::move(connection)) {}

  static QString tableName() { return QString::fromLatin1(Table::name); }

  // The rows the query matches. A row whose stored values do not fit its fields is
  // left out rather than failing the whole list; unreadableRows() says which.
  std::vector<Row> get(const Query& q = {}) const {
    forgetSkipped();
    SqliteDb& db = connection_();
    std::vector<Row> rows;
    for (const auto& [rowid, row] : sharedRows(db, q)) rows.push_back(*row);
    return rows;
  }

  // Called by the owner when the connection opens: writes to the table name the
  // ids of their rows, and forget the decoded rows they touch.
  void attach(SqliteDb& db) {
    cache_.clear();
    db.trackKey(tableName(), QStringLiteral("id"));
    QObject::connect(&db, &SqliteDb::rowWritten, &db, [this](const QString& table, qint64 rowid) {
      if (table.compare(tableName(), Qt::CaseInsensitive) == 0) {
        cache_.erase(rowid);
        unreadable_.erase(rowid);
      }
    });
  }
  void detach() {
    cache_.clear();
    unreadable_.clear();
  }

  // Why rows were left out of the last read ("Ligne illisible dans ..."), one per row.
  const QStringList& unreadableRows() const { return skipped_; }

  // The one row the query matches; an error when there is none or several, or
  // when it cannot be read.
  Row getSingle(const Query& q) const {
    auto rows = strictGet(q);
    if (rows.size() != 1)
      throw StateError(QStringLiteral("Une ligne attendue dans %1, %2 trouvée(s)")
                           .arg(tableName())
                           .arg(rows.size()));
    return std::move(rows.front());
  }

  // The row the query matches, or nothing; an error when there are several.
  std::optional<Row> getSingleOrNull(const Query& q) const {
    auto rows = strictGet(q);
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

  // Live list. A query that also reads other tables (a sub-select) names them in
  // alsoReads; a write to one of them runs the list in full. Rows that sort
  // equal come in rowid order.
  std::unique_ptr<LiveRows<Row>> watch(const Query& q = {}, const QStringList& alsoReads = {}) const {
    return std::make_unique<List>(*this, q, alsoReads);
  }

  // Live map of the matching rows by id.
  std::unique_ptr<LiveQuery<RowMap<Row>>> watchMapById(const Query& q = {}) const {
    return std::make_unique<Map>(*this, q);
  }

  // Live map of the rows with these ids that the query matches: a page that shows a few
  // rows reads those, and follows only the writes that name them.
  std::unique_ptr<LiveQuery<RowMap<Row>>> watchMapByIds(const QStringList& ids, const Query& q = {}) const {
    return std::make_unique<Map>(*this, withIds(ids, q));
  }

  // The rows with these ids that the query's condition matches (none when there is no
  // id), in no order.
  template <class Ids>
  static Query withIds(const Ids& ids, const Query& q) {
    QStringList marks;
    QVariantList params;
    for (const QString& id : ids) {
      marks << QStringLiteral("?");
      params << id;
    }
    QString where = "id IN (" + marks.join(", ") + ")";
    if (!q.where.isEmpty()) where += " AND (" + q.where + ")";
    return {.where = where, .params = params + q.params};
  }

  // Live map by id of the matching rows with only `columns` read, the other fields
  // at their defaults: for a list that shows a few fields of many rows. Such rows
  // are the map's own, never handed to the table's other queries. Unknown column
  // names are refused.
  std::unique_ptr<LiveQuery<RowMap<Row>>> watchPartialMapById(const Query& q, const QStringList& columns) const {
    return std::make_unique<PartialMap>(*this, q, columns);
  }

  // What a live list or partial map holds, read through one table object (a worker
  // thread's, on a connection of its own) and taken over by a live query of another
  // (the window's) with nothing read again: the caller makes sure no write reached
  // the file in between.
  struct ListState {
    RowList<Row> rows;
    std::vector<int64_t> rowids;
    QList<std::pair<QString, QString>> skipped;  // id, cause
  };
  struct MapState {
    RowMap<Row> rows;
    QHash<QString, QString> skipped;  // id -> cause
  };
  ListState readList(const Query& q) const {
    List list(*this, q, QStringList());
    if (list.hasError()) throw StateError(list.error());
    return list.take();
  }
  std::unique_ptr<LiveRows<Row>> watchFrom(const Query& q, ListState state) const {
    return std::unique_ptr<LiveRows<Row>>(new List(*this, q, std::move(state)));
  }
  MapState readPartialMap(const Query& q, const QStringList& columns) const {
    PartialMap map(*this, q, columns);
    if (map.hasError()) throw StateError(map.error());
    return map.take();
  }
  std::unique_ptr<LiveQuery<RowMap<Row>>> watchPartialMapFrom(const Query& q, const QStringList& columns,
                                                             MapState state) const {
    return std::unique_ptr<LiveQuery<RowMap<Row>>>(new PartialMap(*this, q, columns, std::move(state)));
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
  // Beyond this many rows written at once, a live list runs in full.
  static constexpr qsizetype kMaxPatchedRows = 200;
  static constexpr size_t kMaxCachedRows = 200'000;
  static constexpr qsizetype kFetchChunk = 500;

  using Found = std::vector<std::pair<int64_t, RowPtr>>;

  static QStringList tablesRead(const QStringList& alsoReads) {
    return QStringList{tableName()} + alsoReads;
  }

  std::vector<Row> strictGet(const Query& q) const {
    auto rows = get(q);
    if (!skipped_.isEmpty()) throw SqliteError(SQLITE_MISMATCH, skipped_.first().toStdString());
    return rows;
  }

  // Decodes the row a statement stands on, or notes why it cannot be and gives nothing.
  RowPtr decode(SqliteStatement& st, int64_t rowid) const {
    try {
      return std::make_shared<const Row>(row_codec::read<Table>(st, 1));
    } catch (const SqliteError& e) {
      if (e.primaryCode() != SQLITE_MISMATCH) throw;
      const QByteArray id = st.textBytes(1).toByteArray();
      if (unreadable_.insert_or_assign(rowid, Unreadable{id, e.text()}).second) qWarning().noquote() << e.text();
      noteSkipped(rowid, id, e.text());
      return nullptr;
    }
  }

  // A row known not to read and not written since: left out again, without decoding.
  bool skipIfKnownUnreadable(SqliteStatement& st, int64_t rowid) const {
    const auto bad = unreadable_.find(rowid);
    if (bad == unreadable_.end() || bad->second.id != st.textBytes(1)) return false;
    noteSkipped(rowid, bad->second.id, bad->second.why);
    return true;
  }

  void noteSkipped(int64_t rowid, const QByteArray& id, const QString& why) const {
    if (!skippedRowids_.insert(rowid).second) return;
    skipped_ << why;
    skippedIds_.append({QString::fromUtf8(id), why});
    LiveQueryBase::noteUnreadableRow(why);
  }
  void forgetSkipped() const {
    skipped_.clear();
    skippedRowids_.clear();
    skippedIds_.clear();
  }

  struct Cached {
    QByteArray id;  // UTF-8, as stored: guards against rowids renumbered by a VACUUM
    RowPtr row;
  };

  // The rows the query matches, in its order, with their rowids: the decoded ones
  // reused, the others decoded and kept. Inside a transaction a row may still be
  // rolled back: then every row is decoded afresh and nothing is kept.
  Found sharedRows(SqliteDb& db, const Query& q) const {
    if (db.inTransaction()) return readRows(db, q, false);
    forgetIfWrittenElsewhere(db);
    if (cache_.empty()) return readRows(db, q, true);

    // Which rows, then the decoded rows for the ones not already decoded.
    Found found;
    QList<int64_t> missing;
    {
      SqliteStatement st(db, selectSql(q, QStringLiteral("SELECT rowid, id FROM ") + tableName()));
      st.bindAll(q.params);
      while (st.step()) {
        const int64_t rowid = st.getInt(0);
        if (skipIfKnownUnreadable(st, rowid)) continue;
        auto it = cache_.find(rowid);
        const bool usable = it != cache_.end() && it->second.id == st.textBytes(1);
        found.emplace_back(rowid, usable ? it->second.row : nullptr);
        if (!usable) missing.append(rowid);
      }
    }
    if (missing.isEmpty()) return found;
    if (missing.size() * 4 > qsizetype(found.size())) return readRows(db, q, true);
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
    Found readable;
    readable.reserve(found.size());
    for (auto& [rowid, row] : found) {
      if (!row) {
        auto it = cache_.find(rowid);
        if (it == cache_.end()) {
          if (unreadable_.count(rowid)) continue;  // left out, noted by the read above
          return readRows(db, q, false);           // vanished meanwhile
        }
        row = it->second.row;
      }
      readable.emplace_back(rowid, std::move(row));
    }
    return readable;
  }

  // Every matching row decoded from the file, kept for later reads when `keep`.
  Found readRows(SqliteDb& db, const Query& q, bool keep) const {
    if (keep && cache_.size() > kMaxCachedRows) cache_.clear();
    SqliteStatement st(db, selectSql(q));
    st.bindAll(q.params);
    Found found;
    while (st.step()) {
      const int64_t rowid = st.getInt(0);
      RowPtr row = decode(st, rowid);
      if (!row) continue;
      if (keep) cache_.insert_or_assign(rowid, Cached{row->id.toUtf8(), row});
      found.emplace_back(rowid, std::move(row));
    }
    return found;
  }

  int64_t dataVersion(SqliteDb& db) const { return db.scalar("PRAGMA data_version").toLongLong(); }

  // Another connection's commit (a restore...) reports no row: start afresh.
  void forgetIfWrittenElsewhere(SqliteDb& db) const {
    const int64_t version = dataVersion(db);
    if (version != dataVersion_) {
      cache_.clear();
      unreadable_.clear();
    }
    dataVersion_ = version;
  }

  // What a live query needs to follow a write: the ids it touched, when every one
  // of them is known and the query has read the file since.
  const QSet<QString>* patchable(SqliteDb& db, const TableChanges* changes, const QStringList& otherTables,
                                 int64_t seenVersion) const {
    if (!changes || db.inTransaction()) return nullptr;
    for (const QString& t : changes->tables)
      if (otherTables.contains(t, Qt::CaseInsensitive)) return nullptr;
    const QSet<QString>* ids = changes->keysOf(tableName());
    if (!ids || ids->size() > kMaxPatchedRows || dataVersion(db) != seenVersion) return nullptr;
    return ids;
  }

  // The rows among `ids` that the query matches now, in no order.
  Found rowsWithIds(SqliteDb& db, const Query& q, const QSet<QString>& ids) const {
    if (ids.isEmpty()) return {};
    return sharedRowsByRowid(db, withIds(ids, q));
  }

  // The query's rows, decoded once whoever asks first.
  Found sharedRowsByRowid(SqliteDb& db, const Query& q) const {
    SqliteStatement st(db, selectSql(q));
    st.bindAll(q.params);
    Found found;
    while (st.step()) {
      const int64_t rowid = st.getInt(0);
      auto it = cache_.find(rowid);
      if (it != cache_.end() && it->second.id == st.textBytes(1)) {
        found.emplace_back(rowid, it->second.row);
        continue;
      }
      if (skipIfKnownUnreadable(st, rowid)) continue;
      RowPtr row = decode(st, rowid);
      if (!row) continue;
      cache_.insert_or_assign(rowid, Cached{row->id.toUtf8(), row});
      found.emplace_back(rowid, std::move(row));
    }
    return found;
  }

  // Whether a row's id is among a few written ones (most writes touch one row).
  class IdSet {
   public:
    explicit IdSet(const QSet<QString>& ids) : set_(ids) {
      if (ids.size() <= 8) few_ = QList<QString>(ids.cbegin(), ids.cend());
    }
    bool contains(const QString& id) const {
      if (set_.size() > 8) return set_.contains(id);
      for (const QString& x : few_)
        if (x == id) return true;
      return false;
    }

   private:
    const QSet<QString>& set_;
    QList<QString> few_;
  };

  using Skipped = QList<std::pair<QString, QString>>;  // id, cause

  // The rows a live query left out before a write and the write did not touch,
  // noted again for this run, with those the last read left out.
  Skipped carrySkipped(const Skipped& before, const IdSet& written) const {
    Skipped now;
    for (const auto& [id, why] : before) {
      if (written.contains(id)) continue;
      now.append({id, why});
      LiveQueryBase::noteUnreadableRow(why);
    }
    return now + skippedIds_;
  }

  class List final : public LiveRows<Row> {
   public:
    List(const TypedTable& table, Query q, const QStringList& alsoReads)
        : LiveRows<Row>(table.connection_(), tablesRead(alsoReads), std::move(q)),
          table_(table),
          otherTables_(alsoReads) {
      this->runOnce();
    }
    List(const TypedTable& table, Query q, ListState state)
        : LiveRows<Row>(table.connection_(), tablesRead({}), std::move(q)), table_(table) {
      takeOver(std::move(state));
    }
    ListState take() {
      byRowid_.clear();
      return {std::move(this->value_), std::move(rowids_), std::move(skipped_)};
    }

   protected:
    typename LiveQueryBase::AsideReader asideReader() const override {
      if (this->hasCompute()) return {};
      return [q = this->query_](SqliteDb& db) -> std::unique_ptr<LiveQueryBase::AsideRead> {
        auto read = std::make_unique<Read>();
        read->state = TypedTable([&db]() -> SqliteDb& { return db; }).readList(q);
        return read;
      };
    }
    void adopt(LiveQueryBase::AsideRead& read) override { takeOver(std::move(static_cast<Read&>(read).state)); }

   private:
    struct Read : LiveQueryBase::AsideRead {
      ListState state;
    };
    // The rows read through another connection, as they stand in the file now.
    void takeOver(ListState state) {
      SqliteDb& db = table_.connection_();
      order_.reset();
      if (this->query_.limit < 0) order_ = row_order::RowOrder<Table>::of(db, this->query_.orderBy);
      this->value_ = std::move(state.rows);
      rowids_ = std::move(state.rowids);
      skipped_ = std::move(state.skipped);
      this->indexByRowid();
      QStringList causes;
      for (const auto& [id, why] : std::as_const(skipped_)) causes << why;
      this->setUnreadableRows(causes);
      seenVersion_ = table_.dataVersion(db);
      upToDate_ = true;
    }

   protected:
    void compute(const TableChanges* changes) override {
      if (this->hasCompute()) {
        rowids_.clear();
        byRowid_.clear();
        return LiveRows<Row>::compute(changes);
      }
      table_.forgetSkipped();
      SqliteDb& db = table_.connection_();
      const bool wasPatchable = order_ && upToDate_;
      upToDate_ = false;  // until this run succeeds
      if (const QSet<QString>* ids = wasPatchable ? table_.patchable(db, changes, otherTables_, seenVersion_) : nullptr)
        patch(db, *ids, changes->rowidsOf(tableName()));
      else
        runInFull(db);
    }

   private:
    void runInFull(SqliteDb& db) {
      const Query& q = this->query_;
      order_.reset();
      if (q.limit < 0) order_ = row_order::RowOrder<Table>::of(db, q.orderBy);
      // A list in a column order is read in the file's order and sorted here: SQLite
      // would sort whole rows, decoded fields compare for much less.
      Query ordered = q;
      if (order_) ordered.orderBy = QStringLiteral("rowid");
      const bool inTransaction = db.inTransaction();
      Found found = table_.sharedRows(db, ordered);
      if (order_)
        std::sort(found.begin(), found.end(), [this](const auto& a, const auto& b) {
          return order_->less(*a.second, a.first, *b.second, b.first);
        });
      skipped_ = table_.skippedIds_;
      std::vector<RowPtr> rows;
      rows.reserve(found.size());
      rowids_.clear();
      rowids_.reserve(found.size());
      for (auto& [rowid, row] : found) {
        rowids_.push_back(rowid);
        rows.push_back(std::move(row));
      }
      this->value_ = RowList<Row>(std::move(rows));
      this->indexByRowid();
      if (inTransaction) return;  // rows that may still be rolled back: the next run is in full
      seenVersion_ = table_.dataVersion(db);
      upToDate_ = true;
    }

    void patch(SqliteDb& db, const QSet<QString>& ids, const QHash<qint64, RowEvent>* writtenRowids) {
      Found fresh = table_.rowsWithIds(db, this->query_, ids);  // the only step that may throw
      std::vector<RowPtr>& rows = this->value_.ptrs();
      const IdSet written(ids);
      skipped_ = table_.carrySkipped(skipped_, written);
      // The rows written are found by rowid when every one is known: a long list is
      // looked through by number rather than by text.
      std::vector<int64_t> byRowid;
      if (writtenRowids) {
        for (auto it = writtenRowids->cbegin(); it != writtenRowids->cend(); ++it) byRowid.push_back(it.key());
        std::sort(byRowid.begin(), byRowid.end());
      }
      auto wasWritten = [&](size_t i) {
        return writtenRowids ? std::binary_search(byRowid.begin(), byRowid.end(), rowids_[i])
                             : written.contains(rows[i]->id);
      };
      size_t kept = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        if (wasWritten(i)) {
          byRowid_.erase(rowids_[i]);
          continue;
        }
        if (kept != i) {
          rows[kept] = std::move(rows[i]);
          rowids_[kept] = rowids_[i];
        }
        ++kept;
      }
      rows.resize(kept);
      rowids_.resize(kept);
      for (auto& [rowid, row] : fresh) {
        size_t lo = 0, hi = rows.size();
        while (lo < hi) {
          const size_t mid = (lo + hi) / 2;
          if (order_->less(*row, rowid, *rows[mid], rowids_[mid]))
            hi = mid;
          else
            lo = mid + 1;
        }
        byRowid_.insert_or_assign(rowid, row);
        rows.insert(rows.begin() + qsizetype(lo), std::move(row));
        rowids_.insert(rowids_.begin() + qsizetype(lo), rowid);
      }
      upToDate_ = true;
    }

    using LiveRows<Row>::rowids_;
    using LiveRows<Row>::byRowid_;
    const TypedTable& table_;
    QStringList otherTables_;
    Skipped skipped_;              // rows left out of the value
    std::optional<row_order::RowOrder<Table>> order_;  // none: the query cannot be followed row by row
    bool upToDate_ = false;  // the value holds the query's rows as of seenVersion_
    int64_t seenVersion_ = -1;
  };

  class Map final : public LiveQuery<RowMap<Row>> {
   public:
    Map(const TypedTable& table, Query q)
        : LiveQuery<RowMap<Row>>(table.connection_(), tablesRead({}), nullptr),
          table_(table),
          query_(std::move(q)) {
      // A map has no order: SQLite would sort whole rows for nothing.
      if (query_.limit < 0) query_.orderBy.clear();
      this->runOnce();
    }

   protected:
    void compute(const TableChanges* changes) override {
      if (this->hasCompute()) return LiveQuery<RowMap<Row>>::compute(changes);
      table_.forgetSkipped();
      SqliteDb& db = table_.connection_();
      const bool wasUpToDate = upToDate_;
      upToDate_ = false;
      const QSet<QString>* ids = wasUpToDate ? table_.patchable(db, changes, {}, seenVersion_) : nullptr;
      if (!ids) return runInFull(db);
      const Found fresh = table_.rowsWithIds(db, query_, *ids);  // the only step that may throw
      skipped_ = table_.carrySkipped(skipped_, IdSet(*ids));
      auto& byId = this->value_.ptrs();
      for (const QString& id : *ids) byId.remove(id);
      for (const auto& [rowid, row] : fresh) byId.insert(row->id, row);
      upToDate_ = true;
    }

   private:
    void runInFull(SqliteDb& db) {
      const bool inTransaction = db.inTransaction();
      const Found found = table_.sharedRows(db, query_);
      skipped_ = table_.skippedIds_;
      RowMap<Row> byId;
      byId.ptrs().reserve(qsizetype(found.size()));
      for (const auto& [rowid, row] : found) byId.ptrs().insert(row->id, row);
      this->value_ = std::move(byId);
      if (inTransaction) return;
      seenVersion_ = table_.dataVersion(db);
      upToDate_ = true;
    }

    const TypedTable& table_;
    Query query_;
    Skipped skipped_;
    bool upToDate_ = false;
    int64_t seenVersion_ = -1;
  };

  class PartialMap final : public LiveQuery<RowMap<Row>> {
   public:
    PartialMap(const TypedTable& table, Query q, const QStringList& columns)
        : PartialMap(table, std::move(q), columns, Unread{}) {
      this->runOnce();
    }
    PartialMap(const TypedTable& table, Query q, const QStringList& columns, MapState state)
        : PartialMap(table, std::move(q), columns, Unread{}) {
      takeOver(std::move(state));
    }
    MapState take() { return {std::move(this->value_), std::move(skipped_)}; }

   protected:
    typename LiveQueryBase::AsideReader asideReader() const override {
      return [q = query_, columns = columns_](SqliteDb& db) -> std::unique_ptr<LiveQueryBase::AsideRead> {
        auto read = std::make_unique<Read>();
        read->state = TypedTable([&db]() -> SqliteDb& { return db; }).readPartialMap(q, columns);
        return read;
      };
    }
    void adopt(LiveQueryBase::AsideRead& read) override { takeOver(std::move(static_cast<Read&>(read).state)); }

   private:
    struct Read : LiveQueryBase::AsideRead {
      MapState state;
    };
    // The rows read through another connection, as they stand in the file now.
    void takeOver(MapState state) {
      this->value_ = std::move(state.rows);
      skipped_ = std::move(state.skipped);
      this->setUnreadableRows(QStringList(skipped_.cbegin(), skipped_.cend()));
      seenVersion_ = table_.dataVersion(table_.connection_());
      upToDate_ = true;
    }
    struct Unread {};
    PartialMap(const TypedTable& table, Query q, const QStringList& columns, Unread)
        : LiveQuery<RowMap<Row>>(table.connection_(), tablesRead({}), nullptr),
          table_(table),
          query_(std::move(q)),
          columns_(columns) {
      if (query_.limit < 0) query_.orderBy.clear();
      const auto& all = Table::columns();
      QStringList names{QStringLiteral("rowid"), QStringLiteral("id")};
      for (const QString& name : columns) {
        size_t at = 0;
        while (at < all.size() && all[at].name != name) ++at;
        if (at == all.size())
          throw std::invalid_argument(
              QStringLiteral("Colonne inconnue dans %1 : %2").arg(tableName(), name).toStdString());
        picked_.push_back(at);
        names << name;
      }
      head_ = "SELECT " + names.join(", ") + " FROM " + tableName();
    }

   public:

   protected:
    void compute(const TableChanges* changes) override {
      SqliteDb& db = table_.connection_();
      const bool wasUpToDate = upToDate_;
      upToDate_ = false;
      const QSet<QString>* ids = wasUpToDate ? table_.patchable(db, changes, {}, seenVersion_) : nullptr;
      const bool inTransaction = db.inTransaction();
      if (!ids) {
        RowMap<Row> byId;
        QHash<QString, QString> skipped;
        read(db, query_, byId, skipped);
        this->value_ = std::move(byId);
        skipped_ = std::move(skipped);
      } else if (!ids->isEmpty()) {
        RowMap<Row> fresh;
        QHash<QString, QString> skipped;
        read(db, withIds(*ids, query_), fresh, skipped);  // the only step that may throw
        auto& byId = this->value_.ptrs();
        for (const QString& id : *ids) {
          byId.remove(id);
          skipped_.remove(id);
        }
        for (auto it = fresh.ptrs().cbegin(); it != fresh.ptrs().cend(); ++it) byId.insert(it.key(), it.value());
        skipped_.insert(skipped);
      }
      for (const QString& why : std::as_const(skipped_)) LiveQueryBase::noteUnreadableRow(why);
      if (inTransaction) return;  // rows that may still be rolled back: the next run is in full
      seenVersion_ = table_.dataVersion(db);
      upToDate_ = true;
    }

   private:
    // The rows `q` matches into `into`; a row whose values do not fit its fields is
    // left out, its cause noted by id in `skipped`.
    void read(SqliteDb& db, const Query& q, RowMap<Row>& into, QHash<QString, QString>& skipped) const {
      SqliteStatement st(db, selectSql(q, head_));
      st.bindAll(q.params);
      const auto& all = Table::columns();
      while (st.step()) {
        auto row = std::make_shared<Row>();
        try {
          row_codec::readValue(row->id, st, 1, Table::name, QStringLiteral("id"));
          for (size_t k = 0; k < picked_.size(); ++k) {
            const auto& column = all[picked_[k]];
            std::visit(
                [&](const auto& b) { row_codec::readValue((*row).*(b.row), st, int(k) + 2, Table::name, column.name); },
                column.binding);
          }
        } catch (const SqliteError& e) {
          if (e.primaryCode() != SQLITE_MISMATCH) throw;
          skipped.insert(QString::fromUtf8(st.textBytes(1).toByteArray()), e.text());
          continue;
        }
        const QString id = row->id;
        into.ptrs().insert(id, std::move(row));
      }
    }

    const TypedTable& table_;
    Query query_;
    QStringList columns_;
    std::vector<size_t> picked_;  // indexes in Table::columns()
    QString head_;
    QHash<QString, QString> skipped_;  // id -> why, rows left out of the value
    bool upToDate_ = false;
    int64_t seenVersion_ = -1;
  };

  Connection connection_;
  mutable std::unordered_map<int64_t, Cached> cache_;
  struct Unreadable {
    QByteArray id;  // as stored, like the cache's
    QString why;
  };
  mutable std::unordered_map<int64_t, Unreadable> unreadable_;  // until written
  // Left out of the last read: causes, rowids, and ids with their cause.
  mutable QStringList skipped_;
  mutable std::unordered_set<int64_t> skippedRowids_;
  mutable QList<std::pair<QString, QString>> skippedIds_;
  mutable int64_t dataVersion_ = -1;
};
