#pragma once

#include <QString>

#include <functional>

#include "data/db/sqlite_db.h"
#include "shared/zip_writer.h"

// A backup archive ("tarvelinko.db" at its root) at zipPath, holding a copy of a
// database as it is now, changed by edit on the copy.
inline QString backupArchiveOf(SqliteDb& db, const QString& zipPath,
                               const std::function<void(SqliteDb&)>& edit = {}) {
  const QString copy = zipPath + ".db";
  db.vacuumInto(copy);
  if (edit) {
    SqliteDb changed(copy);
    edit(changed);
  }
  ZipWriter writer(zipPath);
  writer.addFile("tarvelinko.db", copy);
  writer.commit();
  return zipPath;
}
