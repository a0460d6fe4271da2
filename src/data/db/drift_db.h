#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

#include "data/db/live_query.h"
#include "data/db/sqlite_db.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/diagnostiqueurs_table.h"
#include "data/db/tables/missions_table.h"
#include "data/db/typed_table.h"

class QThread;

extern template class TypedTable<ClientsTable>;
extern template class TypedTable<BiensTable>;
extern template class TypedTable<MissionsTable>;
extern template class TypedTable<DiagnostiqueursTable>;

// The typed connection to the main database: typed rows of clients, biens,
// missions and diagnostiqueur, and raw SQL with bound parameters on the same
// connection for every other table. It only opens a file the start-up already
// created and migrated; it never changes the schema nor user_version. One thread
// uses it at a time (the window's, once the start-up hands it over): its calls take
// no lock. Work on other threads opens connections of its own.
class DriftDb {
 public:
  explicit DriftDb(QString path);
  // Takes over a connection already open on the prepared file (the start-up's own).
  DriftDb(QString path, std::unique_ptr<SqliteDb> connection);
  ~DriftDb();
  DriftDb(const DriftDb&) = delete;
  DriftDb& operator=(const DriftDb&) = delete;

  const QString& path() const { return path_; }

  // The connection, opened on first use. Throws (every time) when the file is
  // missing or was never prepared by the start-up (user_version 0).
  SqliteDb& db();
  // Closes the connection; the next db() opens the file again into the same connection
  // object, so that what follows its changes goes on following them.
  void close();
  // Hands the open connection to the thread that uses it from now on; called on
  // the thread that opened it, which uses it no longer.
  void moveToThread(QThread* thread);

  TypedTable<ClientsTable>& clients() { return clients_; }
  TypedTable<BiensTable>& biens() { return biens_; }
  TypedTable<MissionsTable>& missions() { return missions_; }
  TypedTable<DiagnostiqueursTable>& diagnostiqueurs() { return diagnostiqueurs_; }

  // Raw SQL kept current: re-runs after writes to the tables it reads (name them all).
  std::unique_ptr<LiveQuery<std::vector<SqlRow>>> watchSql(const QString& sql,
                                                           const QVariantList& params,
                                                           const QStringList& readsTables);

  // Any computation over this connection kept current the same way.
  template <class T>
  std::unique_ptr<LiveQuery<T>> watch(const QStringList& readsTables,
                                      typename LiveQuery<T>::Compute compute) {
    return std::make_unique<LiveQuery<T>>(db(), readsTables, std::move(compute));
  }

  // The current diagnostician profile: the first live diagnostiqueur row by rowid.
  static Query currentDiagnostiqueurQuery();
  std::optional<Diagnostiqueur> currentDiagnostiqueur();
  std::unique_ptr<LiveQuery<std::optional<Diagnostiqueur>>> watchCurrentDiagnostiqueur();

 private:
  SqliteDb& take(std::unique_ptr<SqliteDb> db);
  // Readies the connection just opened, or throws when the start-up did not prepare its file.
  SqliteDb& prepare();
  QString path_;
  std::unique_ptr<SqliteDb> db_;
  TypedTable<ClientsTable> clients_;
  TypedTable<BiensTable> biens_;
  TypedTable<MissionsTable> missions_;
  TypedTable<DiagnostiqueursTable> diagnostiqueurs_;
};
