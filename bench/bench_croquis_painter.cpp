// One frame of a busy sketch drawn by the sketch painter, against a plain
// QPainter pass over the same geometry (no patterns, hatching or text).
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "features/croquis/annotation.h"
#include "features/croquis/croquis_painter.h"
#include "interleaved.h"

namespace {

Annotation make(int i, const char* type, Json data) {
  Annotation a;
  a.id = QString::number(i);
  a.diagType = i % 4 == 0 ? "ELEC" : "BASE";
  a.typeElement = type;
  a.data = std::move(data);
  return a;
}

QList<Annotation> busySketch() {
  QRandomGenerator rng(42);
  auto coord = [&](double max) { return 20 + rng.bounded(max - 40); };
  const char* patterns[] = {"SOLID", "DASHED", "DOTTED", "DOUBLE", "HATCH", "BRICK"};
  const char* hatches[] = {"DIAGONAL_RIGHT", "DIAGONAL_LEFT", "CROSS"};
  const char* symbols[] = {"Radiateur", "WC", "VMC", "Escalier", "Escalier Colimaçon", "Prise Elec", "Interrupteur",
                           "Tableau Elec", "Arrivée Gaz", "Chaudière", "Baignoire", "Douche", "Amiante"};
  QList<Annotation> out;
  for (int i = 0; i < 2000; ++i) {
    const int kind = i % 10;
    const double x = coord(700), y = coord(1000);
    if (kind < 3) {
      out << make(i, "PATH", {{"d", buildPathD({{x, y}, {x + 60, y}, {x + 60, y + 40}}).toStdString()},
                              {"pattern", patterns[i % 6]}, {"strokeWidth", 3}});
    } else if (kind == 3) {
      out << make(i, "PATH", {{"d", buildPathD({{x, y}, {x + 50, y}, {x + 50, y + 50}, {x, y + 50}, {x, y}}).toStdString()},
                              {"stroke", "transparent"}, {"strokeWidth", 0}, {"hatchType", hatches[i % 3]},
                              {"hatchColor", "#EF4444"}});
    } else if (kind == 4) {
      out << make(i, "RECTANGLE", {{"x", x}, {"y", y}, {"w", 60}, {"h", 45}, {"hatchType", hatches[i % 3]}});
    } else if (kind == 5) {
      out << make(i, i % 20 == 5 ? "DOUBLE_DOOR" : "DOOR", {{"x1", x}, {"y1", y}, {"x2", x + 30}, {"y2", y}});
    } else if (kind == 6) {
      out << make(i, "WINDOW", {{"x1", x}, {"y1", y}, {"x2", x}, {"y2", y + 30}});
    } else if (kind == 7) {
      out << make(i, "MARKER", {{"cx", x}, {"cy", y}, {"label", "P" + std::to_string(i)}});
    } else if (kind == 8) {
      out << make(i, "TEXT", {{"x", x}, {"y", y}, {"text", "Chambre " + std::to_string(i)}});
    } else {
      out << make(i, "SYMBOL", {{"x", x}, {"y", y}, {"label", symbols[i % 13]}, {"rotation", i % 360}});
    }
  }
  return out;
}

QImage page() {
  QImage img(794, 1123, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  return img;
}

void BM_CroquisPainterFrame(benchmark::State& state) {
  CroquisPainter painter;
  painter.annotations = busySketch();
  painter.diag = "ELEC";
  painter.grid = painter.dims = painter.thick = true;
  painter.ppm = 50;
  QImage img = page();
  for (auto _ : state) {
    QPainter p(&img);
    painter.paint(p);
  }
}

// The same geometry as plain solid strokes.
void BM_PlainQPainterFrame(benchmark::State& state) {
  const QList<Annotation> sketch = busySketch();
  QImage img = page();
  for (auto _ : state) {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), Qt::white);
    p.setPen(QPen(Qt::black, 3));
    for (const Annotation& a : sketch) {
      const QString& t = a.typeElement;
      if (t == "PATH") {
        const auto pts = parsePathD(a.s("d"));
        p.drawPolyline(pts.data(), int(pts.size()));
      } else if (t == "RECTANGLE") {
        p.drawRect(QRectF(a.d("x"), a.d("y"), a.d("w"), a.d("h")));
      } else if (t == "MARKER") {
        p.drawEllipse(QPointF(a.d("cx"), a.d("cy")), 8, 8);
      } else if (t == "SYMBOL" || t == "TEXT") {
        p.drawEllipse(QPointF(a.d("x"), a.d("y")), 9, 9);
      } else {
        p.drawLine(QPointF(a.d("x1"), a.d("y1")), QPointF(a.d("x2"), a.d("y2")));
      }
    }
  }
}

BENCHMARK(BM_CroquisPainterFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQPainterFrame)->Unit(benchmark::kMillisecond);

// A sketch at the bounds of a path: five walls of the base layer drawn freehand, 4,999
// points each (a wandering hand, 2 to 6 page pixels a step, or strokes going back and
// forth across the page), solid, dashed and double, thickened, their lengths shown.
QList<Annotation> longPaths(bool freehand) {
  QRandomGenerator rng(7);
  const char* patterns[] = {"SOLID", "DASHED", "DOUBLE", "SOLID", "DOTTED"};
  QList<Annotation> out;
  for (int k = 0; k < 5; ++k) {
    QList<QPointF> pts;
    QPointF at(100 + k * 120, 200);
    double heading = rng.generateDouble() * 6.28;
    for (int i = 0; i < 4999; ++i) {
      if (freehand) {
        heading += (rng.generateDouble() - 0.5) * 0.6;
        at += QPointF(std::cos(heading), std::sin(heading)) * (2 + rng.generateDouble() * 4);
        at = QPointF(std::clamp(at.x(), 10.0, 784.0), std::clamp(at.y(), 10.0, 1113.0));
        pts << at;
      } else {
        pts << QPointF(i % 700 + k * 10, i % 900 + k * 20);
      }
    }
    Annotation a = make(k, "PATH", {{"d", buildPathD(pts).toStdString()}, {"pattern", patterns[k]}, {"strokeWidth", 3}});
    a.diagType = "BASE";
    out << a;
  }
  return out;
}

// The floor: the plain polylines of the same points.
void drawPolylines(QImage& img, const QList<QList<QPointF>>& plain) {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(img.rect(), Qt::white);
  p.setPen(QPen(Qt::black, 3));
  for (const QList<QPointF>& pts : plain) p.drawPolyline(pts.data(), int(pts.size()));
}

// One frame of those five paths in the editor's view, interleaved with the plain
// polylines of the same points (the floor): drawn whole ("first frame": the sketch just
// opened), over the picture kept since the last change ("next frame": the pointer moved,
// a preview drawn over it), or the frame after a change, the picture kept from before it:
// the fifth path drawn ("path added"), a marker moved over the paths ("marker moved"), a
// path restyled from solid to double ("path restyled") or the view zoomed ("zoom").
void BM_LongPathsFrame(benchmark::State& state) {
  const bool freehand = state.range(0) == 1;
  const int change = int(state.range(1));
  const bool kept = change == 1;
  const char* labels[] = {"first frame", "next frame", "path added", "marker moved", "path restyled", "zoom"};
  state.SetLabel(std::string(freehand ? "freehand, " : "back and forth, ") + labels[change]);
  CroquisPainter painter;
  QList<Annotation> paths = longPaths(freehand);
  if (change == 3) paths << make(5, "MARKER", {{"cx", 400}, {"cy", 600}, {"label", "T1"}});
  painter.annotations = paths;
  painter.grid = painter.dims = painter.thick = true;
  painter.ppm = 50;
  CroquisPaintCache cache;
  QList<QList<QPointF>> plain;
  for (const Annotation& a : painter.annotations) plain << parsePathD(a.s("d"));
  QImage img = page();
  Interleaved timing;
  int k = 0;
  for (auto _ : state) {
    if (change >= 2) {
      // The picture as it was before the change, untimed.
      cache = CroquisPaintCache();
      painter.cache = &cache;
      painter.annotations = change == 2 ? paths.mid(0, paths.size() - 1) : paths;
      QPainter p(&img);
      painter.paint(p);
    }
    const double subject = Interleaved::time([&] {
      if (change == 2) painter.annotations = paths;
      if (change == 3) painter.annotations.last().data["cx"] = 430;
      if (change == 4) painter.annotations[0].data["pattern"] = "DOUBLE";
      if (kept) {
        painter.cache = &cache;
        painter.preview = make(9999, "MARKER", {{"cx", 100 + k++ % 50}, {"cy", 100}});
      }
      QPainter p(&img);
      if (change == 5) p.scale(0.9, 0.9);
      painter.paint(p);
    });
    const double floor = Interleaved::time([&] { drawPolylines(img, plain); });
    timing.add(subject, floor);
    state.SetIterationTime(subject / 1e3);
  }
  timing.report(state, "polylines");
}
BENCHMARK(BM_LongPathsFrame)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}})->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// The editor's frames after a change that draws the five paths whole ("path restyled",
// "zoom", "option", "close zoom": past the zoom at which the page is pictured whole), or
// of the sketch just opened ("opened"), the picture drawn off the window thread: the frame
// of the change (the last picture shown scaled, or the blank page; the time reported),
// the frame that shows the new picture (shown_frame_ms), and the wall time from the change
// until it is shown (shown_wall_ms), interleaved with the plain polylines of the same
// points (the floor). Over a library that draws such a frame at once, the frame of the
// change is the whole drawing.
void BM_LongPathsInBackground(benchmark::State& state) {
  const bool freehand = state.range(0) == 1;
  const int change = int(state.range(1));
  const char* labels[] = {"path restyled", "zoom", "option", "opened", "close zoom"};
  state.SetLabel(std::string(freehand ? "freehand, " : "back and forth, ") + labels[change]);
  const QList<Annotation> paths = longPaths(freehand);
  QList<QList<QPointF>> plain;
  for (const Annotation& a : paths) plain << parsePathD(a.s("d"));
  QImage img = page();
  Interleaved timing;
  std::vector<double> shownFrames, shownWalls;
  for (auto _ : state) {
    CroquisPaintCache cache;
    bool ready = false;
    cache.drawInBackground([&ready] { ready = true; });
    CroquisPainter painter;
    painter.annotations = paths;
    painter.grid = painter.dims = painter.thick = true;
    painter.ppm = 50;
    painter.cache = &cache;
    double zoom = 1.0;
    const auto frame = [&] {
      QPainter p(&img);
      p.scale(zoom, zoom);
      painter.paint(p);
    };
    const auto untilReady = [&] {
      QEventLoop loop;
      QTimer look;
      QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (ready) loop.quit();
      });
      look.start(1);
      loop.exec();
      ready = false;
    };
    // The picture as it was before the change, untimed.
    if (change != 3) {
      frame();
      while (cache.drawing()) {
        untilReady();
        frame();
      }
    }
    const int pictures = cache.backgroundRenders();
    zoom = change == 1 ? 0.9 : change == 4 ? 6.0 : 1.0;
    QElapsedTimer wall;
    wall.start();
    const double subject = Interleaved::time([&] {
      if (change == 0) painter.annotations[0].data["pattern"] = "DOUBLE";
      if (change == 2) painter.dims = false;
      frame();
    });
    if (cache.drawing()) {
      untilReady();
      shownFrames.push_back(Interleaved::time(frame));
      shownWalls.push_back(wall.nsecsElapsed() / 1e6);
      if (cache.backgroundRenders() != pictures + 1) state.SkipWithError("the picture drawn off the thread was not shown");
    }
    const double floor = Interleaved::time([&] { drawPolylines(img, plain); });
    timing.add(subject, floor);
    state.SetIterationTime(subject / 1e3);
  }
  timing.report(state, "polylines");
  state.counters["shown_frame_ms"] = Interleaved::median(shownFrames);
  state.counters["shown_wall_ms"] = Interleaved::median(shownWalls);
}
BENCHMARK(BM_LongPathsInBackground)->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}})->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
