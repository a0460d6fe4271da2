#pragma once

#include <QString>

#include <utility>
#include <vector>

class SqliteDb;

// The folders and files a move of mission data (an import, a comparative restore, a local
// transfer) puts in place under Documents just before its rows are committed. Each move is
// noted in the move's own staging folder before it is made, with the rows whose presence
// says the commit happened; a move cut by a kill or a power cut is undone at the next start
// when those rows are not there, kept otherwise.
class MoveJournal {
 public:
  // A row of the main database the commit writes: present, with this stamp when given.
  struct Row {
    QString table;
    QString id;
    QString updatedAt;
  };

  static constexpr const char* kFileName = "deplacements.json";

  MoveJournal(QString documentsDir, QString stagingDir, std::vector<Row> committedBy);
  // Without keep(), every move is put back, the last first.
  ~MoveJournal();
  MoveJournal(const MoveJournal&) = delete;
  MoveJournal& operator=(const MoveJournal&) = delete;

  // Notes the move on disk, then renames `from` (absolute, under Documents) to `to`,
  // creating its parent folders. Throws a French message naming `to` when it cannot.
  void move(const QString& from, const QString& to);
  void keep() { kept_ = true; }
  bool empty() const { return moves_.empty(); }

  // A staging folder left by a move that did not end: its moves undone when its rows are
  // not committed, then the folder removed. A folder whose moves cannot all be put back
  // stays (it holds what was set aside). True when the folder is gone.
  static bool settle(const QString& documentsDir, const QString& stagingDir, SqliteDb& main);
  // settle over every folder of a staging root, then the root removed when emptied.
  static void settleAll(const QString& documentsDir, const QString& stagingRoot, SqliteDb& main);

 private:
  void write() const;
  static bool committed(SqliteDb& main, const std::vector<Row>& rows);

  QString documentsDir_;
  QString stagingDir_;
  std::vector<Row> rows_;
  std::vector<std::pair<QString, QString>> moves_;  // relative to Documents
  bool kept_ = false;
};

// At start, before any move begins: the imports, comparative restores, local transfers and
// archives a kill or a power cut left unfinished under Documents are undone or removed.
// Never touches a folder a mission records, unless putting back the one it recorded before.
void cleanInterruptedMoves(const QString& documentsDir, SqliteDb& main);
