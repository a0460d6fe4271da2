#pragma once

#include <QMainWindow>

// The application's one window; the root widget lives inside it.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
};
