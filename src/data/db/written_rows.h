#pragma once

#include <QSet>
#include <QString>

#include "data/db/live_query.h"
#include "data/db/sqlite_db.h"

// The rows of one table written since a page last showed them: the keys the writes
// named, or all of them when a write did not name its rows (a refresh, a bulk write).
// A page notes each run of its live query here and, once shown, patches those rows only.
struct WrittenRows {
  QSet<QString> keys;
  bool all = false;

  // Notes the writes of the query's last run on `table`; returns whether any row of it
  // may have changed.
  bool note(const LiveQueryBase& query, const QString& table) {
    const TableChanges* changes = query.lastChanges();
    if (!changes) {
      all = true;
      return true;
    }
    if (!changes->touches(table)) return false;
    const QSet<QString>* written = changes->keysOf(table);
    if (!written) {
      all = true;
      return true;
    }
    if (all) return true;
    keys.unite(*written);
    return !written->isEmpty();
  }
  bool isEmpty() const { return !all && keys.isEmpty(); }
  bool mayConcern(const QString& key) const { return all || keys.contains(key); }
  void clear() {
    keys.clear();
    all = false;
  }
};
