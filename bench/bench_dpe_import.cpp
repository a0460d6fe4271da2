// Importing a published observatory DPE into a mission's dossier: the largest of the folder, read,
// converted and written in one transaction, over and over into the same dossier. Goal: <= 50 ms.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "dpe_observatory.h"
#include "qt_benchmark_main.h"

#include "data/dossier/dossier_db.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/dpe_repository.h"

namespace {

QString largestDpe() {
  const QDir dir(dpeObservatoryFolder());
  const QFileInfoList files = dir.entryInfoList({"*.xml"}, QDir::Files, QDir::Size);
  if (files.isEmpty()) return {};
  QFile f(files.first().filePath());
  f.open(QIODevice::ReadOnly);
  return QString::fromUtf8(f.readAll());
}

void BM_ImportLargestDpe(benchmark::State& state) {
  const QString xml = largestDpe();
  if (xml.isEmpty()) {
    state.SkipWithError("no published DPE");
    return;
  }
  QTemporaryDir documents;
  auto dossier = DossierDb::open(documents.path(), "dossiers/bench");
  DpeRepository repo(dossier);
  importAdemeXml(xml, repo);  // warm-up: general row, statement caches
  for (auto _ : state) benchmark::DoNotOptimize(importAdemeXml(xml, repo));
  state.counters["xml_kB"] = xml.toUtf8().size() / 1024.0;
}
BENCHMARK(BM_ImportLargestDpe)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

QT_BENCHMARK_MAIN();
