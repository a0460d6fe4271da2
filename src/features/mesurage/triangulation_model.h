#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>

#include "data/db/sqlite_db.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/mesurage/triangulation_geometry.h"
#include "shared/json.h"

// One segment to measure: a side or a diagonal of the sketch.
struct TriangulationMeasure {
  int a = 0;
  int b = 0;
  bool diagonal = false;
  QString value;  // as stored: "2.5", "3.0"
  bool done = false;
};

// What the triangulation screen holds, without its widgets: the sketch, the measures, the
// rebuilt zone, the zones set aside, and the fields of the room.
class TriangulationModel {
 public:
  enum class Step { Croquis, Mesures, Resultat };
  struct Alert {
    QString title;
    QString message;
  };
  struct Calculation {
    double totalBrute = 0;
    double r = 0;
    double nette = 0;
  };

  // "A" for vertex 0, then the following characters ("[" after "Z").
  static QString label(int vertex);

  Step step() const { return step_; }
  const QList<QPointF>& points() const { return points_; }
  bool closed() const { return closed_; }
  const triangulation::Triangulation& triangulation() const { return triangulation_; }
  const QList<TriangulationMeasure>& measures() const { return measures_; }
  int current() const { return current_; }
  const std::optional<QList<QPointF>>& reconstructed() const { return reconstructed_; }
  double currentSurface() const { return currentSurface_; }
  const QList<Json>& zones() const { return zones_; }

  // Sketch step.
  void addPoint(QPointF canvasPoint);
  void undoPoint();
  void closeSketch();
  void clearCanvas();
  // Lists the sides, then the diagonals, to measure, and moves to the measures.
  void validateCroquis();

  // Measures step. "Mesure 5 / 5 — segment BD (diagonale)".
  QString measureHeader() const;
  bool onLastMeasure() const { return current_ == int(measures_.size()) - 1; }
  // Takes the typed length; at the last one rebuilds the zone. An alert when refused.
  std::optional<Alert> nextMeasure(const QString& text);
  // Steps back one measure (clearing the current one) and gives the text to show; at the
  // first measure goes back to the sketch and gives nothing.
  std::optional<QString> cancelMeasure();
  void backToSketch() { step_ = Step::Croquis; }

  // Result step.
  void correctMeasures() { step_ = Step::Mesures; }
  // Sets the current zone aside and starts a fresh sketch.
  void zoneSupplementaire();
  void removeZone(int index);
  Calculation calculation() const;

  // The room's fields, kept in step with the screen.
  QString nom;
  QString description;
  QString ajustement;
  QString notes;
  QString mode = QStringLiteral("ajouter");
  std::array<bool, 4> flags{true, true, true, true};

  // The columns a save writes (without the name and level of a new room).
  ColumnValues columns(const QString& hauteurText) const;
  // A saved room: its fields, its zones set aside, and its last zone rebuilt as a measured
  // sketch shown on its result.
  void load(const SqlRow& room);

 private:
  void setSketchFromPlan(const QList<QPointF>& plan);

  Step step_ = Step::Croquis;
  QList<QPointF> points_;
  bool closed_ = false;
  triangulation::Triangulation triangulation_;
  QList<TriangulationMeasure> measures_;
  int current_ = 0;
  std::optional<QList<QPointF>> reconstructed_;
  double currentSurface_ = 0;
  QList<Json> zones_;
  // The stored gross surface of a reopened room, while its zones are as they were read.
  std::optional<double> loadedTotal_;
};
