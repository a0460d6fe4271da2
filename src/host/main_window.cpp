#include "host/main_window.h"

#include <QCloseEvent>

#include "app/auto_save_page.h"

MainWindow::MainWindow(TarvelinkoApp::Options options, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tarvelinko"));
  resize(1280, 800);
  setMinimumSize(360, 480);
  app_ = new TarvelinkoApp(std::move(options), this);
  setCentralWidget(app_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!AutoSavePage::flushAll(this)) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}
