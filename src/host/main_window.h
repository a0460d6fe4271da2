#pragma once

#include <QMainWindow>

class TarvelinkoApp;

// The application's one window; the root widget lives inside it.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  TarvelinkoApp* app() const { return app_; }

 private:
  TarvelinkoApp* app_;
};
