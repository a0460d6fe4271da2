// Exporting the A3 plan of a 12-room level (HTML built, printed by the kept browser,
// written and handed over) against the browser printing the same HTML file alone, one
// after the other at each iteration. Goal: ratio <= 1.2.
//   Cold: the kept browser is closed before each export, so its start-up is counted.
//   Warm: the browser stays open between exports, as in a working session.
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "chromium_print.h"
#include "features/metre_laser/level_plan_pdf.h"
#include "features/metre_laser/metre_repository.h"
#include "features/rapports/headless_browser.h"
#include "features/rapports/pdf_conversion.h"
#include "interleaved.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "qt_benchmark_main.h"
#include "shared/clock.h"

namespace {

// Twelve rooms of various shapes, assembled in a 4 × 3 grid, every other one turned.
MetrePdfData twelveRooms() {
  MetrePdfData data;
  data.niveauNom = "Étage 1";
  data.missionReference = "2026-0042";
  for (int i = 0; i < 12; ++i) {
    const double w = 3 + i % 3, h = 2.5 + (i % 4) * 0.5;
    MetreVertices v{{0, 0}, {w, 0}, {w, h}, {w / 2, h}, {w / 2, h - 1}, {0, h - 1}};
    const QString id = QString("piece-%1").arg(i);
    data.pieces << QVariantMap{{"id", id},
                               {"nom", QString("Pièce %1").arg(i + 1)},
                               {"closed", 1},
                               {"vertices_json", MetreRepository::encodeVertices(v)},
                               {"surface_sol", w * h - w / 2},
                               {"perimetre", 2 * (w + h)},
                               {"hauteur_sous_plafond", 2.5}};
    RoomPlacement p;
    p.pieceId = id;
    p.translateX = (i % 4) * 6.5;
    p.translateZ = (i / 4) * 5.0;
    p.rotation = i % 2 ? 90 : 0;
    data.placements.insert(id, p);
  }
  return data;
}

bool exportOnce(const MetrePdfData& data, const QString& dir) {
  QWidget context;
  QEventLoop loop;
  QString written;
  exportNiveauPlanPdf(data, &context, [&](const QString& path, const QString&) {
    written = path;
    loop.quit();
  }, dir);
  loop.exec();
  if (written.isEmpty()) return false;
  QFile::remove(written);
  return true;
}

void levelPlan(benchmark::State& state, bool cold) {
  Platform::setFileSharer(std::make_shared<FakeFileSharer>());
  QTemporaryDir work;
  const MetrePdfData data = twelveRooms();
  const QString html = work.path() + "/plan.html";
  {
    QFile f(html);
    f.open(QIODevice::WriteOnly);
    f.write(printableHtml(buildNiveauPlanHtml(data, Clock::nowDateTime().date())).toUtf8());
  }
  if (!cold && !exportOnce(data, work.path())) state.SkipWithError("export failed");
  Interleaved runs;
  for (auto _ : state) {
    if (cold) HeadlessBrowser::shared().close();
    bool ok = true;
    const double ours = Interleaved::time([&] { ok = exportOnce(data, work.path()); });
    const double alone = Interleaved::time([&] { chromiumPrintAlone(html, work.path() + "/alone.pdf", work.path()); });
    if (!ok) state.SkipWithError("export failed");
    runs.add(ours, alone);
  }
  runs.report(state, "chromium_alone");
  HeadlessBrowser::shared().close();
  Platform::reset();
}

void BM_LevelPlanPdfCold(benchmark::State& state) { levelPlan(state, true); }
void BM_LevelPlanPdfWarm(benchmark::State& state) { levelPlan(state, false); }

}  // namespace

BENCHMARK(BM_LevelPlanPdfCold)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LevelPlanPdfWarm)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

QT_WIDGETS_BENCHMARK_MAIN();
