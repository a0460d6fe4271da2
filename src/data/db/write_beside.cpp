/*
 * Runs one write on a private connection, gathers the changes it signals into the outcome, and
 * turns a std::exception into failure text instead of passing it on.
 */
#include "data/db/write_beside.h"

#include "platform/error_text.h"

WrittenBeside writeBeside(const QString& file, const std::function<void(SqliteDb&)>& write) {
  WrittenBeside outcome;
  try {
    SqliteDb own(file, SqliteDb::OpenMode::ReadWrite, nullptr, SqliteDb::Threads::OneThreadAtATime);
    QObject::connect(&own, &SqliteDb::changed,
                     [&outcome](const TableChanges& changes) { outcome.written.merge(changes); });
    write(own);
    own.flushChanges();
  } catch (const std::exception& e) {
    outcome.failure = userErrorText(e);
  }
  return outcome;
}
