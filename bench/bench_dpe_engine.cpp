// The 3CL engine bundle in the application's node process and, as the fallback, in Qt's
// JavaScript runtime: loading it (the first calculation of a run pays for it), one calculation of
// each published observatory DPE (its XML read by the engine) and of a house described by hand
// (the program's own input), with the same bundle run by node alone in the same run as the floor.
// BM_FirstCalculation times a click to its result on the window's thread from a cold engine, and
// the longest the window's thread stayed busy meanwhile (its processor time between two turns of
// its event loop; the longest gap between turns is shown too, larger on a loaded machine). Goals: first calculation <= 1 s, a
// recalculation <= 50 ms and <= 1.5 x node alone, the window's thread never busy > 16 ms.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "dpe_observatory.h"
#include "interleaved.h"
#include "qt_benchmark_main.h"

#include "data/dossier/dossier_db.h"
#include "features/dpe/ademe/ademe_import.h"
#include "features/dpe/dpe_repository.h"

#include "features/dpe/dpe_calc_service.h"
#include "services/node_script_engine.h"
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

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Argument 1: the node process; 0: the embedded runtime.
void useEngine(const benchmark::State& state) {
  DpeCalcService::setTimeLimit(std::chrono::minutes(10));
  DpeCalcService::setNodeProgram(state.range(0) ? NodeScriptEngine::findNode() : QString());
}

Json houseDossier() {
  QFile dossierFile(QStringLiteral(TEST_SOURCE_DIR "/assets/data/dpe/maisonEchauffement.json"));
  dossierFile.open(QIODevice::ReadOnly);
  return Json::parse(dossierFile.readAll().toStdString());
}

void BM_EngineLoad(benchmark::State& state) {
  useEngine(state);
  for (auto _ : state) {
    DpeCalcService::setScriptSource({});
    benchmark::DoNotOptimize(DpeCalcService::instance().get());
  }
}
BENCHMARK(BM_EngineLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// A click on the window's thread to the result back there, from a cold engine (the first
// calculation after start, without and with node's code cache of the engine), then
// recalculations, then the first calculation of an engine the start warmed up in the background
// (the usual case: the window has been up for a while); a timer that fires on every turn of the
// event loop measures the longest time the window's thread was kept from it.
void BM_FirstCalculation(benchmark::State& state) {
  useEngine(state);
  const Json dossier = houseDossier();
  std::vector<double> firstMs, firstWithoutCacheMs, recalcMs, firstWarmedUpMs;
  double busiestMs = 0, longestGapMs = 0;
  for (auto _ : state) {
    // Cold: the next call starts the engine. First with an empty code cache (the first start after
    // an installation or an update), then from the cache that start made (every later start).
    QTemporaryDir codeCache;
    DpeCalcService::setCodeCacheFolder(codeCache.path());
    const int warmedUp = 11;
    for (int run = -1; run <= warmedUp; ++run) {
      if (run <= 0 || run == warmedUp) DpeCalcService::setScriptSource({});
      if (run == warmedUp) {
        DpeCalcService::warmUp();
        DpeCalcService::instance();  // queued behind the warm-up
      }
      QEventLoop loop;
      QElapsedTimer sinceTick;
      double cpuAtTick = threadCpuMs();
      QTimer ticker;
      ticker.setTimerType(Qt::PreciseTimer);
      ticker.setInterval(1);
      QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Processor time of the window's thread between two turns: the time it was busy, apart
        // from the time other processes of a loaded machine took the processor from it.
        const double cpu = threadCpuMs();
        busiestMs = std::max(busiestMs, cpu - cpuAtTick);
        longestGapMs = std::max(longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        cpuAtTick = cpu;
        sinceTick.restart();
      });
      QElapsedTimer click;
      click.start();
      sinceTick.start();
      ticker.start();
      DpeCalcService::runAsync([dossier](DpeCalcService& engine) { return engine.calculer(dossier); }, &loop,
                               [&](std::optional<Json>, QString) {
                                 (run < 0            ? firstWithoutCacheMs
                                  : run == 0         ? firstMs
                                  : run == warmedUp ? firstWarmedUpMs
                                                     : recalcMs)
                                     .push_back(click.nsecsElapsed() / 1e6);
                                 loop.quit();
                               });
      loop.exec();
      ticker.stop();
    }
  }
  DpeCalcService::setCodeCacheFolder(DpeCalcService::defaultCodeCacheFolder());
  state.counters["first_ms"] = median(firstMs);
  state.counters["first_without_code_cache_ms"] = median(firstWithoutCacheMs);
  state.counters["recalc_median_ms"] = median(recalcMs);
  state.counters["first_after_warm_up_ms"] = median(firstWarmedUpMs);
  state.counters["window_busiest_cpu_ms"] = busiestMs;
  state.counters["window_longest_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_FirstCalculation)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// One pass over the files, each calculated once after a warm-up pass; figures as counters.
void BM_EngineCalculation(benchmark::State& state) {
  useEngine(state);
  const auto files = xmls();
  const auto service = DpeCalcService::instance();
  const QFile dossierFile(QStringLiteral(TEST_SOURCE_DIR "/assets/data/dpe/maisonEchauffement.json"));
  const Json dossier = houseDossier();
  std::vector<double> appMs, appDossierMs;
  int exact = 0, withinOne = 0, computed = 0;
  for (auto _ : state) {
    for (const auto& xml : files) {
      try { service->calculerXml(xml); } catch (...) {}
    }
    appMs.clear();
    for (const auto& xml : files) {
      QElapsedTimer t;
      t.start();
      try {
        const Json r = service->calculerXml(xml);
        appMs.push_back(t.nsecsElapsed() / 1e6);
        const QString published = QRegularExpression("<classe_bilan_dpe>([A-G])<").match(xml).captured(1);
        const QString classe = json::getString(r, "classe_dpe");
        if (published.isEmpty() || classe.isEmpty()) continue;
        ++computed;
        const int gap = std::abs(published[0].unicode() - classe[0].unicode());
        exact += gap == 0;
        withinOne += gap <= 1;
      } catch (...) {
        appMs.push_back(t.nsecsElapsed() / 1e6);
      }
    }
    service->calculer(dossier);
    for (int i = 0; i < 20; ++i) {
      QElapsedTimer t;
      t.start();
      service->calculer(dossier);
      appDossierMs.push_back(t.nsecsElapsed() / 1e6);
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

  const double appMedian = median(appMs), nodeMedian = median(nodeMs);
  state.counters["files"] = double(files.size());
  // "app": the application's engine (node process or embedded runtime, as the argument says).
  state.counters["app_calc_median_ms"] = appMedian;
  state.counters["node_alone_calc_median_ms"] = nodeMedian;
  state.counters["app_over_node_alone"] = nodeMedian > 0 ? appMedian / nodeMedian : 0;
  state.counters["app_dossier_median_ms"] = median(appDossierMs);
  state.counters["node_alone_dossier_median_ms"] = median(nodeDossierMs);
  state.counters["app_over_node_alone_dossier"] =
      median(nodeDossierMs) > 0 ? median(appDossierMs) / median(nodeDossierMs) : 0;
  state.counters["node_load_ms"] = floor.is_object() ? floor["loadMs"].get<double>() : 0;
  std::printf("Engine on the observatory's own inputs: %d/%d published classes exact, %d within one class\n", exact,
              computed, withinOne);
}
BENCHMARK(BM_EngineCalculation)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// Recalculating a DPE imported from the observatory: the application's engine on the dossier's
// input, against node alone running the same bundle on the same input text, one after the other
// for each record (interleaved medians). Goal: ratio <= 1.5.
void BM_ImportedRecalculation(benchmark::State& state) {
  useEngine(state);
  const auto service = DpeCalcService::instance();
  std::vector<Json> inputs;
  QTemporaryDir documents;
  for (const QString& xml : xmls()) {
    try {
      auto dossier = DossierDb::open(documents.path(), "dossiers/recalcul");
      DpeRepository repo(dossier);
      importAdemeXml(xml, repo);
      inputs.push_back(repo.buildEngineParams());
    } catch (const std::exception&) {
    }
  }
  QTemporaryDir tmp;
  QFile bundle(tmp.filePath("dpe_calc.js"));
  bundle.open(QIODevice::WriteOnly);
  bundle.write(AssetBundle::bytes(DpeCalcService::kEngineAsset));
  bundle.close();
  QProcess node;
  node.start("node", {QStringLiteral(TEST_SOURCE_DIR "/bench/dpe_engine_node.cjs"), bundle.fileName(), "--lignes"});
  node.waitForStarted();
  auto nodeAlone = [&node](const QByteArray& text) {
    node.write(text + "\n");
    while (!node.canReadLine())
      if (!node.waitForReadyRead(60000)) return 0.0;
    return node.readLine().trimmed().toDouble();
  };
  std::vector<QByteArray> texts;
  for (const Json& input : inputs) texts.push_back(json::dump(input).toUtf8());
  double bytes = 0;
  for (const QByteArray& t : texts) bytes += double(t.size());
  // One warm-up pass on each side.
  for (size_t i = 0; i < inputs.size(); ++i) {
    try { service->calculer(inputs[i]); } catch (...) {}
    nodeAlone(texts[i]);
  }
  Interleaved timing;
  for (auto _ : state) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      const double app = Interleaved::time([&] {
        try { service->calculer(inputs[i]); } catch (...) {}
      });
      timing.add(app, nodeAlone(texts[i]));
    }
  }
  node.closeWriteChannel();
  if (!node.waitForFinished(5000)) node.kill();
  timing.report(state, "node_alone");
  state.counters["records"] = double(inputs.size());
  state.counters["input_kb_mean"] = inputs.empty() ? 0 : bytes / double(inputs.size()) / 1024;
}
BENCHMARK(BM_ImportedRecalculation)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

QT_BENCHMARK_MAIN()
