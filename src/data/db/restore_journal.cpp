/*
 * Replaces files under a Documents folder as one unit that can be finished or undone after a cut.
 * plan writes the list of moves to disk, apply carries them out by renames, and markComplete
 * flushes the disk and then drops a mark file; finish or finishBeside cleans up after that, while
 * rollBack is for a restore without the mark. At the next start, recover reads what lies in each
 * staging folder (journal, mark, staged and kept files) to choose between these ends.
 */
#include "data/db/restore_journal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/error_text.h"
#include "shared/documents_paths.h"
#include "shared/json.h"

namespace {

const QString kJournalName = QStringLiteral("journal.json");
// Only the presence of this file counts, its content is never read: with it a restore is finished,
// without it undone.
const QString kCompleteName = QStringLiteral("termine");

[[noreturn]] void restoreFailure(const QString& message) { throw std::runtime_error(message.toStdString()); }

// A file, or a link even when it leads nowhere.
bool present(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// A rename reaches the disk with its folder's entry: the folder is flushed too.
void flushToDisk(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void writeSynced(const QString& path, const QByteArray& bytes) {
  QSaveFile out(path);
  // QSaveFile writes beside the path and renames on commit, so a cut leaves either no new file or
  // a whole one, never half a journal.
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    restoreFailure("Écriture impossible de " + path + " : " + fileErrorText(out));
  flushToDisk(QFileInfo(path).absolutePath());
}

}  // namespace

RestoreJournal::RestoreJournal(QString documentsDir, QString stagingDir)
    : documentsDir_(std::move(documentsDir)), stagingDir_(std::move(stagingDir)) {}

void RestoreJournal::plan(std::vector<Move> moves, const QString& safetyArchive, const QString& safetyTarget) {
  // The moves stay in memory as well, so apply and rollBack work in the same run without load.
  moves_ = std::move(moves);
  safetyArchive_ = safetyArchive;
  safetyTarget_ = safetyTarget;
  Json list = Json::array();
  for (const Move& m : moves_)
    list.push_back({{"target", json::str(m.target)}, {"staged", json::str(m.staged)}, {"kept", json::str(m.kept)}});
  const Json journal = {{"moves", list},
                        {"safety_archive", json::str(safetyArchive_)},
                        {"safety_target", json::str(safetyTarget_)}};
  writeSynced(stagingDir_ + "/" + kJournalName, QByteArray::fromStdString(journal.dump()));
}

void RestoreJournal::apply(const std::function<void()>& afterEachRename,
                           const std::function<void(const QString& target)>& beforeSettingAside,
                           const Progress& progress) {
  for (size_t i = 0; i < moves_.size(); ++i) {
    applyMove(moves_[i], afterEachRename, beforeSettingAside);
    if (progress) progress(int(i + 1), int(moves_.size()));
  }
}

void RestoreJournal::applyMove(const Move& m, const std::function<void()>& afterEachRename,
                               const std::function<void(const QString& target)>& beforeSettingAside) {
  const QString target = documentsDir_ + "/" + m.target;
  const QFileInfo existing(target);
  // A real folder is refused before this move renames anything. A link to a folder passes and is
  // set aside as a link.
  if (existing.isDir() && !existing.isSymLink())
    restoreFailure("Remplacement impossible de " + m.target + " : un dossier porte ce nom.");
  if (present(target)) {
    const QString kept = stagingDir_ + "/" + m.kept;
    // m.kept may hold subfolders, which a rename does not create.
    if (!QDir().mkpath(QFileInfo(kept).absolutePath())) restoreFailure("Remplacement impossible de " + m.target);
    if (beforeSettingAside) beforeSettingAside(m.target);
    // A journal that its own transaction removed in between (a write refused while the
    // restore holds the data) leaves nothing to keep aside.
    if (QFile::rename(target, kept)) {
      if (afterEachRename) afterEachRename();
    } else if (present(target)) {
      restoreFailure("Remplacement impossible de " + m.target);
    }
  }
  // With no staged file the move is over: the target has only been taken away, as for a file that
  // the restored state does not have.
  if (m.staged.isEmpty()) return;
  const QString parent = QFileInfo(target).absolutePath();
  if (!QDir().mkpath(parent) || !QFileInfo(parent).isDir()) restoreFailure("Création du dossier impossible : " + parent);
  // QFile::rename does not overwrite an existing file, so the target has to be set aside before
  // this point.
  if (!QFile::rename(stagingDir_ + "/" + m.staged, target)) restoreFailure("Remplacement impossible de " + m.target);
  if (afterEachRename) afterEachRename();
}

void RestoreJournal::flushDisk(const QString& documentsDir) {
  const int fd = ::open(QFile::encodeName(documentsDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // syncfs writes back the whole filesystem that holds the folder, so one call covers all the
  // renamed files.
  const bool flushed = fd >= 0 && ::syncfs(fd) == 0;
  // Saved before close, which may change errno.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!flushed)
    restoreFailure("Écriture impossible sur le disque de " + documentsDir + " : " + QString::fromLocal8Bit(::strerror(error)));
}

void RestoreJournal::markComplete(const DiskFlush& flush) {
  // The restored files' bytes and every rename on disk before the mark that makes them
  // final, in one pass over the disk rather than a wait per file: a cut after the mark
  // must find them whole, not empty.
  if (flush)
    flush(documentsDir_);
  else
    flushDisk(documentsDir_);
  // Has to stay after the flush: from the moment this file exists, recover no longer puts the old
  // files back.
  writeSynced(stagingDir_ + "/" + kCompleteName, "1");
}

void RestoreJournal::placeSafetyArchive() {
  const QString archive = stagingDir_ + "/" + safetyArchive_;
  // The existence test lets a cut finish run again: an archive already moved out is simply
  // skipped.
  if (!safetyArchive_.isEmpty() && !safetyTarget_.isEmpty() && QFileInfo::exists(archive)) {
    const QString target = documentsDir_ + "/" + safetyTarget_;
    QDir().mkpath(QFileInfo(target).absolutePath());
    QString free = target;
    // Takes the first free name, and counts on a target ending in a four-character extension such
    // as ".zip": "a.zip" becomes "a_2.zip", then "a_3.zip".
    for (int i = 2; present(free); ++i) free = target.chopped(4) + QStringLiteral("_%1.zip").arg(i);
    if (QFile::rename(archive, free)) flushToDisk(QFileInfo(free).absolutePath());
  }
}

void RestoreJournal::finishBeside() {
  placeSafetyArchive();
  // The safety archive must be out of the folder by now: without a journal, recover deletes
  // everything left in it.
  QFile::remove(stagingDir_ + "/" + kJournalName);
  // The task holds its own copy of the path, so this object may be gone before it runs.
  QThreadPool::globalInstance()->start([staging = stagingDir_] { QDir(staging).removeRecursively(); });
}

void RestoreJournal::finish() {
  placeSafetyArchive();
  QDir(stagingDir_).removeRecursively();
}

bool RestoreJournal::rollBack() {
  bool allBack = true;
  // Last move first, the reverse of apply, so each rename is undone from the state it left.
  for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
    const QString target = documentsDir_ + "/" + it->target;
    // The staged file is gone from the staging folder only once it took the target's place.
    if (!it->staged.isEmpty() && !present(stagingDir_ + "/" + it->staged) && present(target) &&
        !QFile::remove(target))
      allBack = false;
    const QString kept = stagingDir_ + "/" + it->kept;
    // A move cut between its two renames still has its staged file, so the target is not removed
    // and only the kept file returns. A move never reached has no kept file and changes nothing
    // here.
    if (present(kept) && !QFile::rename(kept, target)) allBack = false;
  }
  if (allBack) QDir(stagingDir_).removeRecursively();
  return allBack;
}

bool RestoreJournal::load() {
  QFile file(stagingDir_ + "/" + kJournalName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // With exceptions turned off, invalid text gives a discarded value, which the is_object test
  // below turns away.
  const Json journal = Json::parse(file.readAll().toStdString(), nullptr, false);
  if (!journal.is_object() || !journal.contains("moves") || !journal["moves"].is_array()) return false;
  // A missing key or a value that is not a string reads as empty, and the path checks decide
  // whether that is acceptable.
  auto text = [](const Json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string() ? json::qstr(object[key]) : QString();
  };
  // Only paths that stay inside their folders are ever renamed.
  auto safeOrEmpty = [](const QString& path) { return path.isEmpty() || DocumentsPaths::isSafeRelative(path); };
  moves_.clear();
  for (const Json& m : journal["moves"]) {
    Move move{text(m, "target"), text(m, "staged"), text(m, "kept")};
    // One bad path rejects the whole journal. moves_ may then be partly filled, so after false the
    // object must not be applied or rolled back.
    if (!DocumentsPaths::isSafeRelative(move.target) || !DocumentsPaths::isSafeRelative(move.kept) ||
        !safeOrEmpty(move.staged))
      return false;
    moves_.push_back(std::move(move));
  }
  safetyArchive_ = text(journal, "safety_archive");
  safetyTarget_ = text(journal, "safety_target");
  return safeOrEmpty(safetyArchive_) && safeOrEmpty(safetyTarget_);
}

int RestoreJournal::recover(const QString& documentsDir) {
  const QDir documents(documentsDir);
  // The prefix starts with a dot, so QDir::Hidden is needed to see these folders.
  const QStringList left =
      documents.entryList({stagingPrefix() + "*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString& name : left) {
    RestoreJournal journal(documents.absolutePath(), documents.absoluteFilePath(name));
    if (!QFileInfo::exists(journal.stagingDir_ + "/" + kJournalName)) {
      // Cut while reading the backup: nothing had moved yet.
      QDir(journal.stagingDir_).removeRecursively();
    } else if (!journal.load()) {
      // Unreadable: kept as it is rather than guessed at.
      continue;
    } else if (QFileInfo::exists(journal.stagingDir_ + "/" + kCompleteName)) {
      journal.finish();
    } else {
      journal.rollBack();
    }
  }
  // Counts the folders found, including those left in place because their journal was unreadable
  // or a file did not go back.
  return int(left.size());
}
