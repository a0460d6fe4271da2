#pragma once

#include <QString>

#include <optional>

#include "shared/number_field.h"
#include "shared/page_scaffold.h"
#include "features/mesurage/triangulation_model.h"

class FilterChips;
class ProviderScope;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SegmentedSelector;
class TriangulationCanvas;
class TriangulationPlanView;

// Measures a room by triangulation: sketch its outline, measure each side and diagonal,
// then check the rebuilt plan and save. Several zones add up.
class MesurageTriangulationScreen : public PageScaffold {
  Q_OBJECT
 public:
  MesurageTriangulationScreen(ProviderScope& scope, const QString& missionId, std::optional<QString> pieceId,
                              QWidget* parent = nullptr);

  const TriangulationModel& model() const { return model_; }
  TriangulationCanvas* canvas() const { return canvas_; }
  QLineEdit* measureField() const { return measure_->lineEdit(); }
  // The typed length, as "Suivant" or "Calculer" take it.
  void nextMeasure();
  // Asks the ceiling height, then writes the room and closes.
  void save();
  // Writes the room with that ceiling height text, then closes; a message when it cannot.
  void saveWithHeight(const QString& hauteur);
  // The back arrow: a new room with something sketched, measured or typed asks
  // "Abandonner ce nouvel élément ?" first.
  void leave();
  bool holdsInput() const;

 private:
  void refresh();
  void refreshZones();
  void refreshNette();
  void alert(const TriangulationModel::Alert& alert);
  QWidget* buildResult();

  ProviderScope& scope_;
  QString missionId_;
  std::optional<QString> pieceId_;
  TriangulationModel model_;

  QList<QLabel*> stepLabels_;
  QWidget* croquisBar_;
  QLabel* pointCount_;
  QPushButton* close_;
  QPushButton* validate_;
  QWidget* mesuresBar_;
  QLabel* measureHeader_;
  QFrame* canvasFrame_;
  TriangulationCanvas* canvas_;
  QWidget* croquisBanner_;
  QWidget* inputRow_;
  NumberField* measure_;
  QLabel* leica_;
  QPushButton* next_;
  QScrollArea* result_;
  TriangulationPlanView* plan_;
  FilterChips* flags_;
  QVBoxLayout* zonesLayout_;
  QLabel* total_;
  QLineEdit* nom_ = nullptr;
  QLineEdit* description_ = nullptr;
  SegmentedSelector* mode_;
  NumberField* ajustement_;
  QLabel* nette_;
  QPlainTextEdit* notes_;
};
