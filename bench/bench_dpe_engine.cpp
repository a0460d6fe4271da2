// The 3CL engine bundle in Qt's JavaScript runtime: loading it (the first calculation of a run
// pays for it), one calculation of each published observatory DPE (its XML read by the engine)
// and of a house described by hand (the program's own input), with the same bundle under node
// measured in the same run as the floor. Goals: load <= 1 s, a calculation <= 0.3 s and
// <= 3 x node.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "dpe_observatory.h"
#include "qt_benchmark_main.h"

#include "features/dpe/dpe_calc_service.h"
#include "shared/asset_bundle.h"

namespace {

std::vector<QString> xmls() {
  std::vector<QString> out;
  const QDir dir(dpeObservatoryFolder());
  for (const QString& name : dir.entryList({"*.xml"}, QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::ReadOnly)) out.push_back(QString::fromUtf8(f.readAll()));
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_EngineLoad(benchmark::State& state) {
  DpeCalcService::setTimeLimit(std::chrono::minutes(10));
  for (auto _ : state) {
    DpeCalcService::setScriptSource({});
    benchmark::DoNotOptimize(DpeCalcService::instance().get());
  }
}
BENCHMARK(BM_EngineLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// One pass over the files, each calculated once after a warm-up pass; figures as counters.
void BM_EngineCalculation(benchmark::State& state) {
  const auto files = xmls();
  const auto service = DpeCalcService::instance();
  QFile dossierFile(QStringLiteral(TEST_SOURCE_DIR "/bench/dpe_dossier_maison.json"));
  dossierFile.open(QIODevice::ReadOnly);
  const Json dossier = Json::parse(dossierFile.readAll().toStdString());
  std::vector<double> qtMs, qtDossierMs;
  int exact = 0, withinOne = 0, computed = 0;
  for (auto _ : state) {
    for (const auto& xml : files) {
      try { service->calculerXml(xml); } catch (...) {}
    }
    qtMs.clear();
    for (const auto& xml : files) {
      QElapsedTimer t;
      t.start();
      try {
        const Json r = service->calculerXml(xml);
        qtMs.push_back(t.nsecsElapsed() / 1e6);
        const QString published = QRegularExpression("<classe_bilan_dpe>([A-G])<").match(xml).captured(1);
        const QString classe = json::getString(r, "classe_dpe");
        if (published.isEmpty() || classe.isEmpty()) continue;
        ++computed;
        const int gap = std::abs(published[0].unicode() - classe[0].unicode());
        exact += gap == 0;
        withinOne += gap <= 1;
      } catch (...) {
        qtMs.push_back(t.nsecsElapsed() / 1e6);
      }
    }
    service->calculer(dossier);
    for (int i = 0; i < 20; ++i) {
      QElapsedTimer t;
      t.start();
      service->calculer(dossier);
      qtDossierMs.push_back(t.nsecsElapsed() / 1e6);
    }
  }

  QTemporaryDir tmp;
  const QString bundle = tmp.filePath("dpe_calc.js");
  QFile out(bundle);
  out.open(QIODevice::WriteOnly);
  out.write(AssetBundle::bytes(DpeCalcService::kEngineAsset));
  out.close();
  QProcess node;
  node.start("node", {QStringLiteral(TEST_SOURCE_DIR "/bench/dpe_engine_node.cjs"), bundle, dpeObservatoryFolder(),
                      dossierFile.fileName()});
  node.waitForFinished(300000);
  const Json floor = Json::parse(node.readAllStandardOutput().toStdString(), nullptr, false);
  std::vector<double> nodeMs, nodeDossierMs;
  if (floor.is_object()) {
    for (const auto& v : floor["calcMs"]) nodeMs.push_back(v.get<double>());
    for (const auto& v : floor["dossierMs"]) nodeDossierMs.push_back(v.get<double>());
  }

  const double qtMedian = median(qtMs), nodeMedian = median(nodeMs);
  state.counters["files"] = double(files.size());
  state.counters["qt_calc_median_ms"] = qtMedian;
  state.counters["node_calc_median_ms"] = nodeMedian;
  state.counters["qt_over_node"] = nodeMedian > 0 ? qtMedian / nodeMedian : 0;
  state.counters["qt_dossier_median_ms"] = median(qtDossierMs);
  state.counters["node_dossier_median_ms"] = median(nodeDossierMs);
  state.counters["node_load_ms"] = floor.is_object() ? floor["loadMs"].get<double>() : 0;
  std::printf("Engine on the observatory's own inputs: %d/%d published classes exact, %d within one class\n", exact,
              computed, withinOne);
}
BENCHMARK(BM_EngineCalculation)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

QT_BENCHMARK_MAIN()
