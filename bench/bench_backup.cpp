// Backup of a firm's photos: the full archive against `zip -r` of the same folder,
// and the full restore (its reading and checks included) against `unzip` into an
// empty folder, with the peak memory each adds. BENCH_BACKUP_MB sets the volume
// (1024 by default), spread over 200 dossiers of JPEG-sized photos.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "proc_status.h"
#include "qt_benchmark_main.h"
#include "services/backup_service.h"
#include "support/main_db_fixture.h"

namespace {

constexpr int kDossiers = 200;

qint64 totalBytes() {
  const qint64 mb = qEnvironmentVariableIntValue("BENCH_BACKUP_MB");
  return (mb > 0 ? mb : 1024) * 1024 * 1024;
}

// Each timed run starts without the writes of the one before still going to disk.
void settleDisk(benchmark::State& state) {
  state.PauseTiming();
  ::sync();
  state.ResumeTiming();
}

struct PhotoFirm {
  MainDbFixture main;
  QString archive;
  QTemporaryDir scratch;

  PhotoFirm() {
    // Real JPEGs of noise, hardly compressible, as photos are (the restore decodes each).
    std::vector<QByteArray> pictures;
    for (int k = 0; k < 8; ++k) {
      QImage noise(700, 520, QImage::Format_RGB32);
      for (int y = 0; y < noise.height(); ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      noise.save(&buffer, "JPG", 85);
      pictures.push_back(bytes);
    }
    const qint64 photos = totalBytes() / pictures.front().size();
    for (qint64 i = 0; i < photos; ++i) {
      const QByteArray& photo = pictures[size_t(i % qint64(pictures.size()))];
      const QString dir = main.docs.path(QString("dossiers/2025/MISSION_%1/photos").arg(i % kDossiers, 3, 10, QChar('0')));
      QDir().mkpath(dir);
      QFile f(dir + QString("/photo_%1.jpg").arg(i));
      if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size()) throw std::runtime_error("écriture");
    }
  }
  QString dossiers() const { return main.docs.path("dossiers"); }
};

PhotoFirm& firm() {
  static PhotoFirm instance;
  return instance;
}

void runTool(benchmark::State& state, const QString& program, const QStringList& args, const QString& dir) {
  QProcess p;
  p.setWorkingDirectory(dir);
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitCode() != 0) state.SkipWithError((program + " a échoué").toUtf8().constData());
}

void reportMemory(benchmark::State& state, double startMb) {
  state.counters["peak_MB_above_start"] = statusMb("VmHWM:") - startMb;
  state.counters["GB"] = double(totalBytes()) / (1 << 30);
}

void BM_CreateBackupZip(benchmark::State& state) {
  PhotoFirm& f = firm();
  const double start = statusMb("VmRSS:");
  resetPeak();
  for (auto _ : state) {
    QFile::remove(f.archive);
    settleDisk(state);
    f.archive = BackupService(f.main.docs.root()).createBackupZip();
  }
  reportMemory(state, start);
}
BENCHMARK(BM_CreateBackupZip)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(2);

void BM_ZipR(benchmark::State& state) {
  PhotoFirm& f = firm();
  const QString zip = f.scratch.path() + "/zip-r.zip";
  for (auto _ : state) {
    QFile::remove(zip);
    settleDisk(state);
    runTool(state, "zip", {"-r", "-q", zip, "dossiers"}, f.main.docs.root());
  }
  QFile::remove(zip);
}
BENCHMARK(BM_ZipR)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(2);

void BM_FullRestore(benchmark::State& state) {
  PhotoFirm& f = firm();
  if (f.archive.isEmpty()) f.archive = BackupService(f.main.docs.root()).createBackupZip();
  const double start = statusMb("VmRSS:");
  resetPeak();
  for (auto _ : state) {
    settleDisk(state);
    BackupService(f.main.docs.root()).fullRestore(f.archive, {});
  }
  reportMemory(state, start);
}
BENCHMARK(BM_FullRestore)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(2);

void BM_Unzip(benchmark::State& state) {
  PhotoFirm& f = firm();
  if (f.archive.isEmpty()) f.archive = BackupService(f.main.docs.root()).createBackupZip();
  for (auto _ : state) {
    state.PauseTiming();
    const QString out = f.scratch.path() + "/unzip";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    ::sync();
    state.ResumeTiming();
    runTool(state, "unzip", {"-q", f.archive, "-d", out}, out);
  }
  QDir(f.scratch.path() + "/unzip").removeRecursively();
}
BENCHMARK(BM_Unzip)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(2);

}  // namespace

QT_BENCHMARK_MAIN();
