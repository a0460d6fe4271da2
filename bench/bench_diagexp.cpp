// The .diagexp bundle of a mission of 30, 120 and 480 photos: its export and its import
// onto another machine, each timed, with the growth of the peak resident size over the
// call beside the size of the largest photo (the bundle is written and read a slice at a
// time: the growth stays under twice the largest photo plus a fixed bound, whatever the
// number of photos). BENCH_DIAGEXP_KB sets the size of a photo (default 1024).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <memory>

#include "data/db/drift_db.h"
#include "data/dossier/dossier_db.h"
#include "features/missions/exports/diagexp_service.h"
#include "support/main_db_fixture.h"

namespace {

const QString kDossier = QStringLiteral("dossiers/2026/BENCH");

int photoKb() {
  const int kb = qEnvironmentVariableIntValue("BENCH_DIAGEXP_KB");
  return kb > 0 ? kb : 1024;
}

long statusKb(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
  return 0;
}

// Resets the peak to the present size; returns that size.
long resetPeakKb() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
  return statusKb("VmRSS:");
}

struct Machine {
  MainDbFixture main;
  DriftDb db{main.path()};
  QString documents() const { return QDir::cleanPath(QFileInfo(main.path()).absolutePath() + "/.."); }
};

// A mission whose gas appliances hold count photos of random bytes (as incompressible as JPEG).
struct BenchMission {
  Machine a;
  Mission mission;
  qint64 largest = 0;

  explicit BenchMission(int count) {
    SqliteDb& db = a.db.db();
    db.execute("INSERT INTO clients (id, updated_at, nom) VALUES ('c1', 'u', 'Martin')");
    db.execute("INSERT INTO missions (id, updated_at, client_id, reference, biens, dossier_path) "
               "VALUES ('m1', 'u', 'c1', 'BENCH', '[]', ?)",
               {kDossier});
    mission = *a.db.missions().byId("m1");
    auto dossier = DossierDb::open(a.documents(), kDossier);
    QDir().mkpath(dossier->dir() + "/photos");
    const int bytes = photoKb() * 1024;
    for (int i = 0; i < count; ++i) {
      const QString relative = kDossier + QStringLiteral("/photos/p%1.jpg").arg(i);
      QByteArray content(bytes + (i % 7) * 1024, Qt::Uninitialized);
      QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
      QFile f(a.documents() + "/" + relative);
      f.open(QIODevice::WriteOnly);
      f.write(content);
      largest = std::max<qint64>(largest, content.size());
      dossier->db().execute("INSERT INTO gaz_appareils (id, updated_at, photos) VALUES (?, 'u', ?)",
                            {QStringLiteral("a%1").arg(i), "[\"" + relative + "\"]"});
    }
    dossier->close();
  }

  QString exportBundle() {
    auto dossier = DossierDb::open(a.documents(), kDossier);
    const DiagexpService::Plan plan = DiagexpService(a.db).collect(a.documents(), *dossier, mission);
    dossier->close();
    return DiagexpService::write(plan, a.documents()).path;
  }
};

void BM_DiagexpExport(benchmark::State& state) {
  BenchMission m(int(state.range(0)));
  long peak = 0;
  qint64 size = 0;
  for (auto _ : state) {
    const long start = resetPeakKb();
    const QString file = m.exportBundle();
    peak = std::max(peak, statusKb("VmHWM:") - start);
    size = QFileInfo(file).size();
    QFile::remove(file);
  }
  state.counters["photos"] = double(state.range(0));
  state.counters["largest_photo_MB"] = double(m.largest) / (1 << 20);
  state.counters["bundle_MB"] = double(size) / (1 << 20);
  state.counters["peak_MB_above_start"] = double(peak) / 1024;
}
BENCHMARK(BM_DiagexpExport)->Arg(30)->Arg(120)->Arg(480)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DiagexpImport(benchmark::State& state) {
  BenchMission m(int(state.range(0)));
  const QString file = m.exportBundle();
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<Machine>();
    state.ResumeTiming();
    const long start = resetPeakKb();
    const DiagexpImport done = DiagexpService(b->db).importBundle(file, b->documents());
    peak = std::max(peak, statusKb("VmHWM:") - start);
    benchmark::DoNotOptimize(done);
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
  state.counters["photos"] = double(state.range(0));
  state.counters["largest_photo_MB"] = double(m.largest) / (1 << 20);
  state.counters["peak_MB_above_start"] = double(peak) / 1024;
}
BENCHMARK(BM_DiagexpImport)->Arg(30)->Arg(120)->Arg(480)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
