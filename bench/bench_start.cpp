// From launching the program to its first painted frame, and its peak memory
// then: the application's own main() over an empty main database and over a busy
// firm's (10,000 clients, 10,000 properties, 10,000 missions), against a bare
// window of the same size and style. The three are launched in turn, offscreen,
// each in a fresh process, so they share the machine's load.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <ctime>
#include <optional>
#include <vector>

#include "firm_home.h"
#include "interleaved.h"
#include "qt_benchmark_main.h"

namespace {

struct Start {
  double ms = 0;
  double peakMb = 0;
};

std::optional<Start> launch(const QString& program, const QString& home, const QString& firstPaintOf) {
  QProcessEnvironment env = firm_home::environment(home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TARVELINKO_FIRST_PAINT", firstPaintOf);
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.setStandardErrorFile(QProcess::nullDevice());
  timespec started{};
  clock_gettime(CLOCK_MONOTONIC, &started);
  process.start(program, {});
  QByteArray out;
  while (!out.contains('\n') && process.waitForReadyRead(60'000)) out += process.readAllStandardOutput();
  if (!process.waitForFinished(20'000)) process.kill(), process.waitForFinished();
  // "first-paint <peak kB> <monotonic ns when the frame was done>"
  const QList<QByteArray> fields = out.trimmed().split(' ');
  if (fields.size() != 3 || fields[0] != "first-paint") return std::nullopt;
  const double ms = (fields[2].toLongLong() - (started.tv_sec * 1'000'000'000LL + started.tv_nsec)) / 1e6;
  return Start{ms, fields[1].toDouble() / 1024.0};
}

void BM_StartToFirstPaint(benchmark::State& state) {
  const QString dir = QCoreApplication::applicationDirPath();
  const QString app = dir + "/start_probe_app";
  const QString bare = dir + "/start_probe_bare";
  if (!QFileInfo(app).isExecutable() || !QFileInfo(bare).isExecutable()) {
    state.SkipWithError("start_probe_app or start_probe_bare missing");
    return;
  }
  QTemporaryDir root;
  // For profiling one start by hand: the two homes stay in this folder.
  const QString kept = qEnvironmentVariable("TARVELINKO_BENCH_HOMES");
  if (!kept.isEmpty()) QDir().mkpath(kept);
  const QString rootPath = kept.isEmpty() ? root.path() : kept;
  const QString emptyHome = firm_home::prepare(rootPath, false);
  const QString firmHome = firm_home::prepare(rootPath, true);
  const double dbMb = QFileInfo(firmHome + "/Documents/SQLite/tarvelinko.db").size() / 1048576.0;

  Interleaved empty, firm;
  std::vector<double> bareMb, emptyMb, firmMb;
  for (auto _ : state) {
    const auto b = launch(bare, emptyHome, "QLabel");
    const auto e = launch(app, emptyHome, "DashboardScreen");
    const auto f = launch(app, firmHome, "DashboardScreen");
    if (!b || !e || !f) {
      state.SkipWithError("a program did not report its first frame");
      return;
    }
    empty.add(e->ms, b->ms);
    firm.add(f->ms, b->ms);
    bareMb.push_back(b->peakMb);
    emptyMb.push_back(e->peakMb);
    firmMb.push_back(f->peakMb);
    state.SetIterationTime(f->ms / 1e3);
  }
  firm.report(state, "bare");  // median_ms, bare_ms, ratio: the busy firm's start against the bare window
  const Interleaved::Medians emptyStart = empty.medians();
  state.counters["empty_ms"] = emptyStart.subject;
  state.counters["empty_ratio"] = emptyStart.ratio;
  state.counters["bare_peak_mb"] = Interleaved::median(bareMb);
  state.counters["empty_peak_mb"] = Interleaved::median(emptyMb);
  state.counters["firm_peak_mb"] = Interleaved::median(firmMb);
  state.counters["firm_db_mb"] = dbMb;
  state.counters["peak_goal_mb"] = 2 * Interleaved::median(bareMb) + dbMb;
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

QT_BENCHMARK_MAIN()
