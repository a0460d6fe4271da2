#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "data/db/live_query.h"

class DriftDb;
class SqliteDb;

// The live properties counted by client. A write names the properties it
// touched: only those are read again, their former client known from the last
// run, instead of counting the whole table at each autosave.
class BiensCountByClient final : public LiveQuery<QHash<QString, int>> {
 public:
  // Live property id -> its client id.
  using Clients = QHash<QString, QString>;

  explicit BiensCountByClient(DriftDb& db);
  // Starts from the properties read through another connection (a worker's) of the same
  // file, which held them when this connection's data_version was `dataVersion`.
  BiensCountByClient(DriftDb& db, Clients read, int64_t dataVersion);

  // The client of every live property, through any connection.
  static Clients readAll(SqliteDb& db);
  // The counts of these clients alone, from an index: a list's first rows.
  static QHash<QString, int> countsOf(SqliteDb& db, const QStringList& clientIds);

 protected:
  void compute(const TableChanges* changes) override;
  AsideReader asideReader() const override;
  void adopt(AsideRead& read) override;

 private:
  struct Read : AsideRead {
    Clients clients;
  };
  // The client of every live property matching `where`, by property id.
  static void read(SqliteDb& db, const QString& where, const QVariantList& params, Clients& into);
  static int64_t dataVersion(SqliteDb& db);
  void countAll(Clients all);

  DriftDb& db_;
  Clients clientOf_;  // as of the last run
  bool upToDate_ = false;
  int64_t seenVersion_ = -1;
};
