#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class SqliteDb;

// Tells, without reading a table, whether it may have been written between two looks:
// a write of this connection to any of its rows (committed, pending or undone since), a
// commit of another connection to the file, or the connection closed (a restore opens
// another file into it) all change the look. A look is taken before the read it vouches
// for. The connection outlives the watch.
class TableWriteWatch {
 public:
  struct Look {
    std::uint64_t writes = 0;    // rows of the table this connection wrote
    std::int64_t elsewhere = 0;  // PRAGMA data_version: commits of other connections
    std::uint64_t closings = 0;
    bool operator==(const Look&) const = default;
  };

  // table as SQLite names it, from the caller's own fixed name.
  TableWriteWatch(SqliteDb& db, QString table);
  ~TableWriteWatch();
  TableWriteWatch(const TableWriteWatch&) = delete;
  TableWriteWatch& operator=(const TableWriteWatch&) = delete;

  // One PRAGMA; no row of the table read.
  Look look();
  // The rows of the table this connection wrote: what a look holds of this connection's writes.
  std::uint64_t writes() const { return writes_.load(); }

 private:
  // SQLite lets go of a function's data when its connection closes: a function of no use
  // but that, made on the connection open now, says when it closes. Its data is shared
  // with the function, which may outlive the watch.
  struct Closings {
    std::atomic<std::uint64_t> count{0};
    std::atomic<void*> signedOn{nullptr};  // the connection the function is made on
  };
  struct Sign;
  static void onClosed(void* sign);
  SqliteDb& db_;
  QString table_;
  std::atomic<std::uint64_t> writes_{0};
  std::shared_ptr<Closings> closings_ = std::make_shared<Closings>();
  QByteArray sign_;
  QMetaObject::Connection written_;
};
