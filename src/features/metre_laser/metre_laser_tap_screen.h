#pragma once

#include <QString>

#include <memory>

#include "shared/page_scaffold.h"
#include "features/metre_laser/metre_laser_tap_model.h"

class EditSession;
class MetreLaserTapCanvas;
class MetreRepository;
class ProviderScope;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// Captures one room of a level: corners tapped on a grid, then every wall and diagonal
// measured on a keypad or by the laser metre; the rebuilt room is stored with its area,
// perimeter and ceiling height, and the screen closes.
class MetreLaserTapScreen : public PageScaffold {
  Q_OBJECT
 public:
  MetreLaserTapScreen(ProviderScope& scope, const QString& niveauId, int count, QWidget* parent = nullptr);
  ~MetreLaserTapScreen() override;

  const MetreLaserTapModel& model() const { return model_; }
  MetreLaserTapCanvas* canvas() const { return canvas_; }
  // Present while the laser-metre mode is on.
  QLineEdit* laserField() const { return laserField_; }

  // A tap on the sketch, in metres.
  void tapAt(QPointF world);
  // "Valider": records the input as the current length.
  void submitMeasure();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // While measuring, the keyboard's digits, "," or ".", Backspace and Enter act as the keypad.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  void alert(const MetreLaserTapModel::Alert& alert);
  void finalize();
  void askCeilingHeight(const MetreLaserTapModel::Room& room);
  void store(const MetreLaserTapModel::Room& room, double height);
  void confirmReset();
  void laserTextChanged(const QString& text);
  QWidget* buildCornerBar();
  QWidget* buildMeasurePanel();
  MetreRepository& repo();

  ProviderScope& scope_;
  QString niveauId_;
  int count_;
  MetreLaserTapModel model_;
  std::unique_ptr<MetreRepository> repo_;

  QLabel* status_;
  MetreLaserTapCanvas* canvas_;
  QBoxLayout* work_;
  QWidget* cornerBar_;
  QWidget* measurePanel_;
  QPushButton* undoCorner_;
  QPushButton* clearCorners_;
  QPushButton* close_;
  QLabel* measureTitle_;
  QLabel* measureNote_;
  QLabel* display_;
  QLineEdit* laserField_ = nullptr;
  QPushButton* validate_;
  EditSession* edits_ = nullptr;
};
