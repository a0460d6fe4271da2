#pragma once

#include <QWidget>

class AssemblyEditorModel;

// The level being assembled: a metre grid, the rooms in their colours, the glued walls
// and the corner about to snap. A press, its moves and its release are one gesture of
// the model (one finger); the wheel and a touchpad pinch zoom.
class AssemblyCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit AssemblyCanvas(AssemblyEditorModel& model, QWidget* parent = nullptr);

 Q_SIGNALS:
  // The model changed under a gesture.
  void changed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  AssemblyEditorModel& model_;
  bool pressed_ = false;
};
