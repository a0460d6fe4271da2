#include "host/main_window.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tarvelinko"));
  resize(1280, 800);
  setMinimumSize(360, 480);
}
