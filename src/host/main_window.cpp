#include "host/main_window.h"

#include <QCloseEvent>
#include <QPointer>

#include <algorithm>

#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "platform/widget_work.h"

MainWindow::MainWindow(TarvelinkoApp::Options options, QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tarvelinko"));
  resize(1280, 800);
  setMinimumSize(360, 480);
  app_ = new TarvelinkoApp(std::move(options), this);
  setCentralWidget(app_);
  setKeyringPatience(std::make_unique<QtSaveTimer>());
}

void MainWindow::setKeyringPatience(std::unique_ptr<SaveTimer> timer) {
  patience_ = std::move(timer);
  patience_->onTimeout = [this] { askWhileKeyringSilent(); };
}

namespace {

bool keyringPendingUnder(const QWidget* root) {
  const QList<EditSession*> sessions = root->findChildren<EditSession*>();
  return std::any_of(sessions.begin(), sessions.end(), [](const EditSession* s) { return s->isPending(); });
}

}  // namespace

void MainWindow::quitUnsaved() {
  patience_->stop();
  EditSession::revertAll(this);
  quitUnsaved_ = true;
  close();
}

void MainWindow::askWhileKeyringSilent() {
  if (!isVisible() || !keyringPendingUnder(this)) return;
  confirmAction(this, QStringLiteral("Le trousseau ne répond pas"), QStringLiteral("Quitter quand même"),
                [self = QPointer<MainWindow>(this)] {
                  if (self) self->quitUnsaved();
                },
                QStringLiteral("Le secret saisi (clef ou mot de passe) n'est pas enregistré : le trousseau n'a pas "
                               "encore répondu, il attend peut-être d'être déverrouillé. Si vous quittez maintenant, "
                               "il sera perdu."),
                true);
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
  const auto quit = [this] { quitUnsaved(); };
  bool storeFailed = false;
  for (const EditSession* session : findChildren<EditSession*>())
    if (session->isDirty() && !session->asksOnLeaving()) storeFailed = true;
  // Only forms that ask before leaving (a new element typed, a form with its own question):
  // the question each asks on any way out, then the window closes with what they settled.
  if (!storeFailed) {
    EditSession::leaveAll({this}, [self = QPointer<MainWindow>(this)] {
      if (!self) return;
      self->patience_->stop();
      self->close();
    });
    // Waiting on the keyring, which may never answer (its unlock prompt left open).
    if (isVisible() && keyringPendingUnder(this) && !patience_->isActive()) patience_->start(kKeyringPatienceMs);
    return;
  }
  // Without a way out, a save that can never succeed (disk gone) would keep
  // the window open for good.
  confirmAction(this, QStringLiteral("Quitter sans enregistrer ?"), QStringLiteral("Quitter"), quit,
                QStringLiteral("Des modifications n'ont pas pu être enregistrées et seront perdues."), true);
}
