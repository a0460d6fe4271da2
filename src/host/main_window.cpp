#include "host/main_window.h"

#include <QCloseEvent>

#include "shared/auto_save_page.h"
#include "shared/confirm_dialog.h"

MainWindow::MainWindow(TarvelinkoApp::Options options, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tarvelinko"));
  resize(1280, 800);
  setMinimumSize(360, 480);
  app_ = new TarvelinkoApp(std::move(options), this);
  setCentralWidget(app_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!quitUnsaved_ && !AutoSavePage::flushAll(this)) {
    event->ignore();
    // Without a way out, a save that can never succeed (disk gone) would keep
    // the window open for good.
    confirmAction(this, QStringLiteral("Quitter sans enregistrer ?"), QStringLiteral("Quitter"),
                  [this] {
                    quitUnsaved_ = true;
                    close();
                  },
                  QStringLiteral("Des modifications n'ont pas pu être enregistrées et seront perdues."), true);
    return;
  }
  QMainWindow::closeEvent(event);
}
