#include "host/main_window.h"

#include "app/tarvelinko_app.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tarvelinko"));
  resize(1280, 800);
  setMinimumSize(360, 480);
  app_ = new TarvelinkoApp(this);
  setCentralWidget(app_);
}
