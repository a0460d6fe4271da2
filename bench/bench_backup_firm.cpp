// A firm's year through the backup screen's calls: a generated firm of N missions (the
// argument) of 30 photos each, plus 3,000 further missions in the main database. For each
// size: the full archive (made as the screen makes it, off the window's thread), the check
// of that archive, the full restore over the same data (checked tree put in place), over
// data whose every photo changed since, and on a new computer (an empty Documents folder),
// the comparison, each beside `zip -r` / `unzip -q` of the same data. For each, the
// window's thread: its longest wait between two turns of its loop, beside the most
// processor time it spent in one stretch (a wait far above that one is the thread
// waiting for a processor, not working); the longest time the progress shown stood
// still (a step shown busy, its spinner turning, counted apart); and, for the restores,
// the bytes written to the disk per byte of data. The firm goes into the temporary
// folder (TMPDIR) and is deleted after each size.
// BENCH_FIRM_MAX_MISSIONS (256 by default) skips larger sizes.
// The window's waits are its own work plus its time queued for a processor. Where the
// kernel groups processes by session (/proc/sys/kernel/sched_autogroup_enabled), `nice`
// ranks the threads inside the session only: beside other sessions' work, run it in a
// session of its own raised as a whole (setsid, then `echo -15 > /proc/self/autogroup`).
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "firm_data.h"
#include "loop_watch.h"
#include "proc_status.h"
#include "qt_benchmark_main.h"
#include "services/backup_compare_service.h"
#include "services/backup_job.h"
#include "services/backup_restore.h"
#include "services/backup_service.h"
#include "support/main_db_fixture.h"

namespace {

constexpr int kPhotosPerMission = 30;
constexpr int kFurtherMissions = 3000;

// Real JPEGs of noise, about the size a camera photo has once the program stored it.
const std::vector<QByteArray>& pictures() {
  static const std::vector<QByteArray> made = [] {
    std::vector<QByteArray> out;
    for (int k = 0; k < 6; ++k) {
      QImage noise(1000, 750, QImage::Format_RGB32);
      for (int y = 0; y < noise.height(); ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      noise.save(&buffer, "JPG", 70);
      out.push_back(bytes);
    }
    return out;
  }();
  return made;
}

struct Firm {
  int missions_;
  std::unique_ptr<MainDbFixture> main;
  qint64 dataBytes = 0;

  explicit Firm(int missions) : missions_(missions) {
    main = std::make_unique<MainDbFixture>();
    auto db = main->open();
    firm_data::fillPlannedMissions(*db, missions + kFurtherMissions);
    for (int i = 0; i < missions; ++i) {
      DossierDb::open(main->docs.root(), folder(i));
      for (int p = 0; p < kPhotosPerMission; ++p) dataBytes += writePhoto(i, p, 0);
    }
    // Changed here since the backup: the comparison has conflicts to show.
    db->execute("UPDATE missions SET updated_at = '2026-02-01T08:00:00' WHERE rowid % 7 = 0");
  }
  static QString folder(int mission) { return QString("dossiers/2026/M-%1").arg(mission, 5, 10, QChar('0')); }
  // Writes one of the pictures, shifted by `turn`, as photo p of the mission; returns its size.
  qint64 writePhoto(int mission, int p, int turn) {
    const QByteArray& photo = pictures()[size_t((mission + p + turn) % int(pictures().size()))];
    const QString dir = main->docs.path(folder(mission) + "/photos");
    QDir().mkpath(dir);
    QFile f(dir + QString("/photo_%1.jpg").arg(p));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(photo) != photo.size())
      throw std::runtime_error("écriture");
    return photo.size();
  }
  void changeEveryPhoto() {
    for (int i = 0; i < missions_; ++i)
      for (int p = 0; p < kPhotosPerMission; ++p) writePhoto(i, p, 1);
  }
  QString docs() const { return main->docs.root(); }
};

double runTool(const QString& program, const QStringList& args, const QString& dir) {
  ::sync();
  QElapsedTimer t;
  t.start();
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitCode() != 0) throw std::runtime_error(program.toStdString() + " a échoué");
  return double(t.nsecsElapsed()) / 1e9;
}

// The longest time the progress shown (its label and the bar's value, in thousandths)
// stood still while the operation ran, its end included.
class StillWatch {
 public:
  void start() {
    clock_.start();
    longest_ = 0;
    longestBusy_ = 0;
    shown_ = -1;
    label_.clear();
    longestFrom_.clear();
  }
  void seen(const QString& label, double fraction) {
    const int value = fraction < 0 ? kBusy : int(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000));
    if (value == shown_ && label == label_) return;
    stop();
    clock_.restart();
    shown_ = value;
    label_ = label;
  }
  void stop() {
    const qint64 stood = clock_.nsecsElapsed();
    // A step shown busy turns its spinner: the longest is counted apart.
    if (shown_ == kBusy) {
      longestBusy_ = std::max(longestBusy_, stood);
      return;
    }
    if (stood <= longest_) return;
    longest_ = stood;
    longestFrom_ = QStringLiteral("%1 %2 ‰").arg(label_).arg(shown_);
  }
  double longestS() const { return double(longest_) / 1e9; }
  double longestBusyS() const { return double(longestBusy_) / 1e9; }
  // What was shown while it stood still longest.
  const QString& longestFrom() const { return longestFrom_; }
  BackupService::Progress follow() {
    return [this](const QString& label, double fraction) { seen(label, fraction); };
  }

 private:
  static constexpr int kBusy = -2;
  QElapsedTimer clock_;
  qint64 longest_ = 0;
  qint64 longestBusy_ = 0;
  int shown_ = -1;
  QString label_;
  QString longestFrom_;
};
StillWatch still;

struct Timed {
  double seconds = 0;
  double waitMs = 0;  // longest stretch without a turn of the window's loop
  double busyMs = 0;  // most processor time the window's thread spent in one stretch
  double written = 0;  // bytes sent to the disk
  double waitAtS = 0; // when the longest stretch began, from the operation's start
  double stillS = 0;   // longest time the progress stood still
  double busyStepS = 0;  // longest step shown busy (its spinner turning)
  double waitQueuedMs = 0;  // of the longest wait, the time spent waiting for a processor
};

const Timed& longerWait(const Timed& a, const Timed& b) { return a.waitMs >= b.waitMs ? a : b; }

// Bytes of the files under a folder.
double treeBytes(const QString& root) {
  double total = 0;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    total += double(it.fileInfo().size());
  }
  return total;
}

// Runs work on the window's thread as the screen does, timing it and watching the loop.
template <typename Work>
Timed timed(Work work) {
  ::sync();
  LoopWatch watch;
  QElapsedTimer t;
  const double writtenBefore = writtenBytes();
  watch.start();
  still.start();
  t.start();
  work();
  const double seconds = double(t.nsecsElapsed()) / 1e9;
  still.stop();
  watch.stop();
  if (still.longestS() > 0.5)
    std::fprintf(stderr, "progress still %.2f s at: %s\n", still.longestS(), qPrintable(still.longestFrom()));
  // What the operation left to the thread pool (the files a restore replaced, removed
  // beside what comes next) ends before the next one, and what is still in the
  // system's cache counts too.
  QThreadPool::globalInstance()->waitForDone();
  ::sync();
  Timed timed{seconds, watch.longestMs(), watch.mostCpuMs()};
  timed.written = writtenBytes() - writtenBefore;
  timed.waitAtS = watch.longestAtMs() / 1000;
  timed.stillS = still.longestS();
  timed.busyStepS = still.longestBusyS();
  timed.waitQueuedMs = watch.longestQueuedMs();
  return timed;
}

void BM_FirmBackup(benchmark::State& state) {
  const int missions = int(state.range(0));
  const int most = qEnvironmentVariableIntValue("BENCH_FIRM_MAX_MISSIONS");
  if (missions > (most > 0 ? most : 256)) return state.SkipWithError("taille écartée (BENCH_FIRM_MAX_MISSIONS)");
  Firm firm(missions);
  QString archive;
  for (auto _ : state) {
    state.PauseTiming();
    // Full archive, off the window's thread as the screen makes it.
    const Timed archiving = timed([&] {
      std::optional<BackupJob::Result> made;
      BackupJob::Handlers handlers;
      handlers.progress = [](double fraction) { still.seen({}, fraction); };
      handlers.done = [&](const BackupJob::Result& r) { made = r; };
      QObject context;
      auto job = BackupJob::start(BackupJob::Kind::full, firm.docs(), &context, handlers);
      while (!made) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
      if (!made->error.isEmpty()) throw std::runtime_error(made->error.toStdString());
      archive = made->archive;
    });
    const QString scratch = firm.main->docs.outside();
    const double zipS = runTool("zip", {"-r", "-q", scratch + "/zip-r.zip", "dossiers", "SQLite"}, firm.docs());
    QFile::remove(scratch + "/zip-r.zip");

    const Timed check = timed([&] { BackupService(firm.docs()).checkBackup(archive, still.follow()); });

    // The full restore as the screen runs it: checked, then that tree put in place.
    std::shared_ptr<BackupRestore> staged;
    const Timed stage = timed([&] { staged = BackupService(firm.docs()).stageBackup(archive, still.follow()); });
    const Timed install = timed([&] { BackupService(firm.docs()).installStaged(std::move(staged), still.follow()); });
    // The same archive over data where every photo has changed since: each file is replaced
    // and kept aside in the safety archive.
    firm.changeEveryPhoto();
    std::shared_ptr<BackupRestore> stagedOverChanged;
    const Timed stageChanged = timed([&] { stagedOverChanged = BackupService(firm.docs()).stageBackup(archive, still.follow()); });
    const Timed installChanged =
        timed([&] { BackupService(firm.docs()).installStaged(std::move(stagedOverChanged), still.follow()); });
    // The same archive restored on a new computer: nothing here, nothing to keep aside.
    const QString newComputer = scratch + "/nouvel_ordinateur";
    const Timed fresh = timed([&] { BackupService(newComputer).fullRestore(archive, still.follow()); });
    // The data a full restore puts back: the main database and the dossiers.
    const double restoredBytes = treeBytes(newComputer + "/SQLite") + treeBytes(newComputer + "/dossiers");
    QDir(newComputer).removeRecursively();
    double safetyBytes = 0;
    for (const QString& name : QDir(firm.docs() + "/backups").entryList({"tarvelinko_avant_restauration_*"}))
      safetyBytes = std::max(safetyBytes, double(QFileInfo(firm.docs() + "/backups/" + name).size()));
    const double unzipS = [&] {
      const QString out = scratch + "/unzip";
      QDir().mkpath(out);
      const double s = runTool("unzip", {"-q", archive, "-d", out}, out);
      QDir(out).removeRecursively();
      return s;
    }();
    // Safety archives of the restores: the next run starts from the same disk.
    for (const QString& name : QDir(firm.docs() + "/backups").entryList({"tarvelinko_avant_restauration_*"}))
      QFile::remove(firm.docs() + "/backups/" + name);

    // The comparison as the screen runs it: beside the window, on a connection of its own.
    const Timed compare = timed([&] {
      DriftDb live(firm.main->path());
      std::atomic<bool> done = false;
      QThreadPool::globalInstance()->start([&] {
        SqliteDb reader(firm.main->path(), SqliteDb::OpenMode::ReadOnly);
        BackupCompareService(live, firm.docs()).compare(archive, reader);
        done = true;
      });
      while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    });
    state.ResumeTiming();

    state.counters["data_GB"] = double(firm.dataBytes) / (1 << 30);
    state.counters["archive_s"] = archiving.seconds;
    state.counters["zip_r_s"] = zipS;
    state.counters["archive_wait_ms"] = archiving.waitMs;
    state.counters["archive_wait_queued_ms"] = archiving.waitQueuedMs;
    state.counters["archive_busy_ms"] = archiving.busyMs;
    state.counters["archive_wait_at_s"] = archiving.waitAtS;
    state.counters["archive_still_s"] = archiving.stillS;
    state.counters["check_s"] = check.seconds;
    state.counters["check_wait_ms"] = check.waitMs;
    state.counters["check_wait_queued_ms"] = check.waitQueuedMs;
    state.counters["check_busy_ms"] = check.busyMs;
    state.counters["check_wait_at_s"] = check.waitAtS;
    state.counters["check_still_s"] = check.stillS;
    state.counters["check_busy_step_s"] = check.busyStepS;
    state.counters["restore_s"] = stage.seconds + install.seconds;
    state.counters["restore_wait_ms"] = std::max(stage.waitMs, install.waitMs);
    state.counters["restore_wait_queued_ms"] = longerWait(stage, install).waitQueuedMs;
    state.counters["restore_busy_ms"] = std::max(stage.busyMs, install.busyMs);
    state.counters["restore_still_s"] = std::max(stage.stillS, install.stillS);
    state.counters["restore_busy_step_s"] = std::max(stage.busyStepS, install.busyStepS);
    state.counters["unzip_q_s"] = unzipS;
    state.counters["restore_per_unzip"] = (stage.seconds + install.seconds) / unzipS;
    state.counters["restore_all_changed_s"] = stageChanged.seconds + installChanged.seconds;
    state.counters["restore_all_changed_per_unzip"] = (stageChanged.seconds + installChanged.seconds) / unzipS;
    state.counters["restore_all_changed_wait_ms"] = std::max(stageChanged.waitMs, installChanged.waitMs);
    state.counters["restore_all_changed_wait_queued_ms"] = longerWait(stageChanged, installChanged).waitQueuedMs;
    state.counters["restore_all_changed_busy_ms"] = std::max(stageChanged.busyMs, installChanged.busyMs);
    state.counters["restore_all_changed_still_s"] = std::max(stageChanged.stillS, installChanged.stillS);
    state.counters["restore_all_changed_safety_and_moves_s"] = installChanged.seconds;
    state.counters["restore_new_computer_s"] = fresh.seconds;
    state.counters["restore_new_computer_per_unzip"] = fresh.seconds / unzipS;
    state.counters["restore_new_computer_wait_ms"] = fresh.waitMs;
    // Bytes written to the disk per byte of data restored; over changed data, the safety
    // archive (the largest made) is counted apart.
    state.counters["restored_GB"] = restoredBytes / (1 << 30);
    state.counters["restore_written_per_data"] = (stage.written + install.written) / restoredBytes;
    state.counters["restore_all_changed_written_per_data"] = (stageChanged.written + installChanged.written) / restoredBytes;
    state.counters["restore_all_changed_safety_archive_per_data"] = safetyBytes / restoredBytes;
    state.counters["restore_new_computer_written_per_data"] = fresh.written / restoredBytes;
    state.counters["restore_new_computer_wait_queued_ms"] = fresh.waitQueuedMs;
    state.counters["restore_new_computer_busy_ms"] = fresh.busyMs;
    state.counters["restore_new_computer_still_s"] = fresh.stillS;
    // The restore's two halves: the checked extraction, then the safety archive of the data
    // replaced (here the databases: the other files are already as the backup holds them)
    // and the moves.
    state.counters["restore_check_extract_s"] = stage.seconds;
    state.counters["restore_safety_and_moves_s"] = install.seconds;
    state.counters["compare_s"] = compare.seconds;
    state.counters["compare_wait_ms"] = compare.waitMs;
    state.counters["compare_wait_queued_ms"] = compare.waitQueuedMs;
    state.counters["compare_busy_ms"] = compare.busyMs;
  }
  QFile::remove(archive);
}
BENCHMARK(BM_FirmBackup)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

QT_BENCHMARK_MAIN();
