#include "data/db/table_write_watch.h"

#include <QObject>

#include <sqlite3.h>

#include "data/db/sqlite_db.h"

namespace {

void returnsNull(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

}  // namespace

struct TableWriteWatch::Sign {
  std::shared_ptr<Closings> closings;
  void* connection;
};

TableWriteWatch::TableWriteWatch(SqliteDb& db, QString table)
    : db_(db), table_(std::move(table)), sign_("write_watch_" + QByteArray::number(quintptr(this), 16)) {
  // Direct: a write from another thread counts before that write returns.
  written_ = QObject::connect(
      &db_, &SqliteDb::rowWritten, &db_,
      [this](const QString& table, qint64) {
        if (table.compare(table_, Qt::CaseInsensitive) == 0) ++writes_;
      },
      Qt::DirectConnection);
}

TableWriteWatch::~TableWriteWatch() {
  QObject::disconnect(written_);
  if (sqlite3* connection = db_.handle(); connection && closings_->signedOn == connection)
    sqlite3_create_function_v2(connection, sign_.constData(), 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
}

void TableWriteWatch::onClosed(void* sign) {
  auto* closed = static_cast<Sign*>(sign);
  void* connection = closed->connection;
  closed->closings->signedOn.compare_exchange_strong(connection, nullptr);
  ++closed->closings->count;
  delete closed;
}

TableWriteWatch::Look TableWriteWatch::look() {
  sqlite3* connection = db_.handle();
  if (connection && closings_->signedOn != connection) {
    // Another connection than the one signed: that one closed, even if SQLite keeps it a
    // while for a statement not finished.
    if (closings_->signedOn) ++closings_->count;
    closings_->signedOn = connection;
    // When it cannot be made, SQLite lets go of the data at once: counted as a closing.
    sqlite3_create_function_v2(connection, sign_.constData(), 0, SQLITE_UTF8, new Sign{closings_, connection},
                               &returnsNull, nullptr, nullptr, &TableWriteWatch::onClosed);
  }
  Look now;
  now.writes = writes_.load();
  now.closings = closings_->count.load();
  now.elsewhere = db_.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
  return now;
}
