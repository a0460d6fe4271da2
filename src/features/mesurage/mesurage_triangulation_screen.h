#pragma once

#include <QString>

#include <optional>

#include "shared/number_field.h"
#include "shared/page_scaffold.h"
#include "features/mesurage/triangulation_model.h"

class EditSession;
class FilterChips;
class ProviderScope;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SegmentedSelector;
class TriangulationCanvas;
class TriangulationPlanView;

// Measures a room by triangulation: sketch its outline, measure each side and diagonal,
// then check the rebuilt plan and save. Several zones add up. A new room is made only by
// "Enregistrer la pièce"; a stored room's edits are stored on every way out once its
// plan is rebuilt, and a measurement left half done asks "Abandonner ce nouvel élément ?"
// (the stored room then stays as it was).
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
  // Something sketched, measured or typed that is not stored.
  bool holdsInput() const;
  EditSession* edits() const { return edits_; }

 private:
  void refresh();
  // The icons in the theme's colours, drawn again when it changes.
  void paintIcons();
  void refreshZones();
  void refreshNette();
  void alert(const TriangulationModel::Alert& alert);
  QWidget* buildResult();
  // What the screen holds that a save writes, to tell an edit from the room as read.
  QString signature() const;
  // Tells the session what is not stored, and whether it can be stored on leaving.
  void follow();
  // Writes the room; without a height typed, a stored room keeps its own. Throws.
  void store();

  ProviderScope& scope_;
  QString missionId_;
  std::optional<QString> pieceId_;
  TriangulationModel model_;

  QList<QLabel*> stepLabels_;
  QList<QLabel*> chevrons_;
  QToolButton* recentre_;
  QToolButton* undo_;
  QToolButton* clear_;
  QPushButton* another_;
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
  EditSession* edits_ = nullptr;
  QString loaded_;                 // signature() of the stored room as read
  std::optional<QString> height_;  // typed in the save's dialog
};
