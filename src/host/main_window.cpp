#include "host/main_window.h"

#include <QCloseEvent>
#include <QPointer>

#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "platform/widget_work.h"

MainWindow::MainWindow(TarvelinkoApp::Options options, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tarvelinko"));
  resize(1280, 800);
  setMinimumSize(360, 480);
  app_ = new TarvelinkoApp(std::move(options), this);
  setCentralWidget(app_);
}

MainWindow::~MainWindow() {
  // Gone without being closed (the program quitting): every form, and every sheet over a
  // page, stores the edits of its stored element while the window is still whole.
  if (!quitUnsaved_) EditSession::flushAll(this, true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (quitUnsaved_) return QMainWindow::closeEvent(event);
  // The pages go with the window: a photo still being read or checked is stored by its page
  // now, while the page is whole, and is then saved with the rest.
  WidgetWork::finishFor(this);
  // Every form is asked, even after one has failed, so that each says why.
  if (EditSession::flushAll(this)) return QMainWindow::closeEvent(event);
  event->ignore();
  const auto quit = [this] {
    EditSession::revertAll(this);
    quitUnsaved_ = true;
    close();
  };
  bool storeFailed = false;
  for (const EditSession* session : findChildren<EditSession*>())
    if (session->isDirty() && !session->asksOnLeaving()) storeFailed = true;
  // Only forms that ask before leaving (a new element typed, a form with its own question):
  // the question each asks on any way out, then the window closes with what they settled.
  if (!storeFailed)
    return EditSession::leaveAll({this}, [self = QPointer<MainWindow>(this)] {
      if (self) self->close();
    });
  // Without a way out, a save that can never succeed (disk gone) would keep
  // the window open for good.
  confirmAction(this, QStringLiteral("Quitter sans enregistrer ?"), QStringLiteral("Quitter"), quit,
                QStringLiteral("Des modifications n'ont pas pu être enregistrées et seront perdues."), true);
}
