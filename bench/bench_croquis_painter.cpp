// One frame of a busy sketch drawn by the sketch painter, against a plain
// QPainter pass over the same geometry (no patterns, hatching or text).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include "features/croquis/annotation.h"
#include "features/croquis/croquis_painter.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
