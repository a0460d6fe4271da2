// Scrolling with the wheel, frame by frame: each notch of the wheel is one frame, timed from
// the wheel event to the end of the view's paint (median, p99, slowest, share over 16 ms).
// The missions list of a busy firm against a bare QListView of the same rows (the floor);
// a column of cards made as they come into view against the same cards all made first.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "features/missions/mission_navigation.h"
#include "features/missions/missions_list_model.h"
#include "features/missions/missions_screen.h"
#include "firm_data.h"
#include "no_navigation.h"
#include "host/app_look.h"
#include "services/providers.h"
#include "shared/cards_in_view.h"
#include "support/main_db_fixture.h"

namespace {

void settle() {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  while (dispatcher->processEvents(QEventLoop::AllEvents)) {
  }
}

// Counts the paints of one widget.
class Paints : public QObject {
 public:
  explicit Paints(QWidget* w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Each notch down the view, then back up, until the bar has gone from top to bottom once:
// the time of each frame, in ms.
std::vector<double> wheelFrames(QAbstractScrollArea* area, int notches) {
  QWidget* viewport = area->viewport();
  Paints paints(viewport);
  std::vector<double> frames;
  const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
  for (int i = 0; i < notches; ++i) {
    const int before = paints.count;
    QElapsedTimer timer;
    timer.start();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    while (paints.count == before && timer.elapsed() < 2000) QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
    frames.push_back(timer.nsecsElapsed() / 1e6);
    settle();  // what the frame left for after it (cards made ahead), outside the frame
  }
  return frames;
}

void report(benchmark::State& state, const char* name, std::vector<double> frames) {
  if (frames.empty()) return;
  std::sort(frames.begin(), frames.end());
  const auto at = [&](double q) { return frames[std::min(frames.size() - 1, size_t(q * double(frames.size())))]; };
  const std::string n(name);
  state.counters[n + "_median_ms"] = at(0.5);
  state.counters[n + "_p99_ms"] = at(0.99);
  state.counters[n + "_max_ms"] = frames.back();
  state.counters[n + "_over16_pct"] =
      100.0 * double(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 16; })) / double(frames.size());
}

void BM_WheelMissionsList(benchmark::State& state) {
  MainDbFixture main;
  {
    SqliteDb db(main.path());
    firm_data::fill(db);
  }
  ProviderScope scope;
  scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
  for (auto _ : state) {
    MissionsScreen screen(scope, std::make_shared<NoNavigation>());
    screen.resize(1280, 800);
    screen.show();
    QElapsedTimer waited;
    waited.start();
    while (screen.isReadingAll() && waited.elapsed() < 60000) settle();
    settle();
    auto* list = screen.findChild<QListView*>();
    report(state, "missions", wheelFrames(list, 200));

    // The floor: the same rows' texts in a bare list of the same size.
    QStringList rows;
    for (int i = 0; i < list->model()->rowCount(); ++i)
      rows << list->model()->index(i, 0).data(Qt::DisplayRole).toString();
    QStringListModel model(rows);
    QListView bare;
    bare.setModel(&model);
    bare.resize(list->size());
    bare.show();
    settle();
    report(state, "bare", wheelFrames(&bare, 200));
  }
}
BENCHMARK(BM_WheelMissionsList)->Iterations(1)->Unit(benchmark::kMillisecond);

// A column of 300 cards of a dozen widgets each, as a long survey list makes them.
QWidget* card(int i) {
  auto* c = new QFrame;
  c->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(c);
  for (int line = 0; line < 12; ++line)
    column->addWidget(new QLabel(QStringLiteral("Constat %1 — ligne %2 : zone, localisation, observation").arg(i).arg(line)));
  return c;
}

void BM_WheelCardColumn(benchmark::State& state) {
  const bool inView = state.range(0) == 1;
  for (auto _ : state) {
    QScrollArea area;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    std::unique_ptr<CardsInView> cards;
    if (inView) {
      cards = std::make_unique<CardsInView>(column, QStringLiteral("cartes"), 8);
      for (int i = 0; i < 300; ++i) cards->place(QString::number(i), QString::number(i), [i] { return card(i); });
      cards->finish();
    } else {
      for (int i = 0; i < 300; ++i) column->addWidget(card(i));
    }
    area.setWidgetResizable(true);
    area.setWidget(page);
    area.resize(900, 800);
    area.show();
    settle();
    report(state, inView ? "made_in_view" : "all_made", wheelFrames(&area, 150));
  }
}
BENCHMARK(BM_WheelCardColumn)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  installAppLook(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
