#pragma once

#include <QString>

#include <functional>

#include "data/db/sqlite_db.h"

// What a write through a worker's own connection did: the rows it wrote, or why it could not.
struct WrittenBeside {
  QString failure;  // empty when written
  TableChanges written;
};

// Runs write through a connection of its own to the database file, on the calling thread (a
// worker's), so that its commit and flush to disk never hold the window; the connection
// that follows the file on the window then hears the rows with noteWrittenElsewhere().
WrittenBeside writeBeside(const QString& file, const std::function<void(SqliteDb&)>& write);
