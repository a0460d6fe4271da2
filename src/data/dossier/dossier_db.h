#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/db/sqlite_db.h"

// The open "dossier.db" of one mission and the mission's folder.
//
// While open, the file is in write-ahead-log mode: a commit appends to "dossier.db-wal"
// and flushes it once, and "dossier.db-shm" indexes that log. Whatever moves, copies
// or removes a dossier's file handles those two with it, or works on a closed dossier:
// on closing, the log is written back and the file is one file again.
class DossierDb {
 public:
  static constexpr const char* kFileName = "dossier.db";
  // What SQLite keeps beside an open (or cut) database: "-wal", "-shm", "-journal".
  static const std::vector<QString>& companionSuffixes();

  // Creates <documentsDir>/<relativePath> when missing, opens (or creates) its dossier.db
  // and brings it to the current schema. The relative path must stay inside documentsDir.
  // While a restore holds the data, a dossier that would have to be made or brought to
  // this version is refused with DataHold::refusedText(), its files untouched.
  // `prepared` runs on the dossier before any restore can close it (a restore waits for
  // the whole open); a dossier it throws on is closed again. Any thread may open.
  static std::shared_ptr<DossierDb> open(const QString& documentsDir, const QString& relativePath,
                                         const std::function<void(const std::shared_ptr<DossierDb>&)>& prepared = {});
  // The same for a dossier a worker builds aside for its own use (an import's staging
  // folder, a received mission's): no restore replaces its folder, so none closes it
  // (AllClosed skips it); its connection is the worker's alone, which closes it.
  static std::shared_ptr<DossierDb> openAside(const QString& documentsDir, const QString& relativePath);
  ~DossierDb();
  DossierDb(const DossierDb&) = delete;
  DossierDb& operator=(const DossierDb&) = delete;

  SqliteDb& db() { return *db_; }
  // Absolute path of the mission's folder.
  const QString& dir() const { return dir_; }
  QString file() const { return dir_ + '/' + kFileName; }
  void close();
  // Whether a cell of any table holds the text (a photo's file name, for instance).
  bool mentions(const QString& text);
  bool isOpen() const { return db_->isOpen(); }

  // Closes every dossier this process holds open, for as long as it lives (a restore
  // replaces their files): each is opened again afterwards on the file then in place,
  // brought to the current schema, into the same objects, so that the repositories
  // and screens holding them read the new data. A dossier that cannot be opened again
  // stays closed (its reads and writes then fail with SQLite's message).
  class AllClosed {
   public:
    // Given a folder (absolute), only the dossiers of that folder, or under it.
    explicit AllClosed(const QString& under = {});
    ~AllClosed();
    AllClosed(const AllClosed&) = delete;
    AllClosed& operator=(const AllClosed&) = delete;
    int count() const { return int(closed_.size()); }

   private:
    std::vector<std::weak_ptr<DossierDb>> closed_;
  };

 private:
  DossierDb(std::unique_ptr<SqliteDb> db, QString dir) : db_(std::move(db)), dir_(std::move(dir)) {}
  static std::shared_ptr<DossierDb> openOne(const QString& documentsDir, const QString& relativePath,
                                            const std::function<void(const std::shared_ptr<DossierDb>&)>& prepared,
                                            bool listed);
  // The file's mode while it is open; see above.
  static void prepare(SqliteDb& db);
  std::unique_ptr<SqliteDb> db_;
  QString dir_;
};
