#pragma once

#include <QString>

#include <functional>
#include <vector>

// The moves a full restore is about to make under a Documents folder, written in its
// staging folder before the first one. A restore cut at any point (power, kill) is
// finished or undone from it at the next start, before the main database is opened;
// the staging folder goes only then.
//
// Each move sets the target aside into the staging folder (when it exists), then
// renames the staged file onto it. Either rename is atomic, so the presence of the
// staged and kept files tells how far a move went.
class RestoreJournal {
 public:
  struct Move {
    QString target;  // relative to Documents
    QString staged;  // relative to the staging folder; empty when the target is only set aside
    QString kept;    // relative to the staging folder: where the replaced file waits
  };

  // Staging folders are "Documents/.restauration-<uuid>".
  static QString stagingPrefix() { return QStringLiteral(".restauration-"); }

  RestoreJournal(QString documentsDir, QString stagingDir);

  // Writes the journal, flushed to disk, before anything moves. safetyArchive is a
  // file of the staging folder that becomes safetyTarget (relative to Documents)
  // once the restore is complete; both may be empty.
  void plan(std::vector<Move> moves, const QString& safetyArchive, const QString& safetyTarget);
  // Follows a long step: how many of its files are done, out of how many.
  using Progress = std::function<void(int done, int total)>;

  // Carries the moves out in order; throws a French message at the first that fails
  // (nothing is undone: rollBack does it). afterEachRename runs after every rename;
  // beforeSettingAside just before a target found in place is set aside.
  void apply(const std::function<void()>& afterEachRename = {},
             const std::function<void(const QString& target)>& beforeSettingAside = {},
             const Progress& progress = {});
  // Writes back every file and folder of that Documents disk (the restored files' bytes,
  // the renames). Throws a French message when the disk reports a failure.
  using DiskFlush = std::function<void(const QString& documentsDir)>;
  static void flushDisk(const QString& documentsDir);
  // Every move done and checked: from here a cut restore is finished, not undone. What
  // the moves put in place reaches the disk first, through flush (flushDisk if empty).
  void markComplete(const DiskFlush& flush = {});
  // Moves the safety archive to its place and removes the staging folder, with the
  // files replaced: as long as they took to write.
  void finish();
  // As finish(), the staging folder removed beside what comes next, by the global thread
  // pool. Its journal goes first: a start meanwhile finds a folder left to remove.
  void finishBeside();
  // Puts every file back as it was; the staging folder is removed when all went
  // back, else kept for the next start. True when all went back.
  bool rollBack();

  // At start: finishes or undoes every restore left under documentsDir and removes
  // its staging folder. Returns how many there were.
  static int recover(const QString& documentsDir);

 private:
  bool load();
  void placeSafetyArchive();
  void applyMove(const Move& move, const std::function<void()>& afterEachRename,
                 const std::function<void(const QString& target)>& beforeSettingAside);

  QString documentsDir_;
  QString stagingDir_;
  std::vector<Move> moves_;
  QString safetyArchive_;
  QString safetyTarget_;
};
