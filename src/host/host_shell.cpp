#include "host/host_shell.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QIcon>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "data/db/app_database.h"
#include "features/dashboard/dashboard_figures.h"
#include "host/main_window.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "shared/after_first_frame.h"

namespace {

constexpr char kActivate[] = "activate\n";
// How long a second copy keeps trying to reach the first one, which may still be starting.
constexpr int kHandOverMs = 5000;

}  // namespace

HostShell::HostShell(Options options) : options_(std::move(options)) {}

HostShell::~HostShell() { shutdown(); }

QString HostShell::instanceDir(const QString& chosen) {
  if (!chosen.isEmpty()) return chosen;
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
}

std::shared_ptr<QLockFile> HostShell::lock(const QString& instanceDir) {
  QDir().mkpath(instanceDir);
  auto lock = std::make_shared<QLockFile>(instanceDir + "/tarvelinko.lock");
  // A lock left by a copy that died is taken over (its process is gone).
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) return nullptr;
  return lock;
}

HostShell::Options HostShell::begin(Options options) {
  // The lock first, on that thread too: a second copy opens nothing.
  auto locked = std::make_shared<std::promise<std::shared_ptr<QLockFile>>>();
  options.lock = locked->get_future().share();
  AppDatabase::begin(
      [locked, dir = options.instanceDir] {
        std::shared_ptr<QLockFile> taken;
        try {
          taken = lock(instanceDir(dir));
        } catch (...) {
        }
        locked->set_value(taken);
        return taken != nullptr;
      },
      &DashboardFigures::readAhead);
  return options;
}

bool HostShell::start() {
  lock_ = options_.lock ? options_.lock->get() : lock(instanceDir(options_.instanceDir));
  if (!lock_) {
    handOver();
    return false;
  }
  listen();

  if (options_.registerPlatform) Platform::registerDefaults();
  // Before the first window: the outcome is kept, a failure never stops the start.
  AppDatabase::init();

  window_ = std::make_unique<MainWindow>(options_.app);
  const QByteArray stored =
      QByteArray::fromBase64(Platform::preferences().getString(kGeometryKey).value_or(QString()).toLatin1());
  if (stored.isEmpty() || !window_->restoreGeometry(stored)) window_->resize(1280, 800);
  connect(qApp, &QGuiApplication::lastWindowClosed, this, &HostShell::saveGeometry);
  window_->show();
  // The icon is drawn from SVG, through a plugin that Qt loads for it: some
  // milliseconds the first frame does not need.
  afterFirstFrame(window_.get(), [] { QApplication::setWindowIcon(QIcon(QString::fromLatin1(kWindowIcon))); });
  return true;
}

void HostShell::listen() {
  const QString name = instanceDir(options_.instanceDir) + "/tarvelinko.socket";
  // The lock is ours: a socket file still there was left by a copy that died.
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(name)) return;  // the copy runs on; a second start then just ends
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_.nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        if (peer->readAll().contains(kActivate)) bringForward();
      });
    }
  });
}

bool HostShell::handOver() {
  const QString name = instanceDir(options_.instanceDir) + "/tarvelinko.socket";
  const QDeadlineTimer deadline(kHandOverMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(500)) {
      socket.write(kActivate);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      return sent;
    }
    QThread::msleep(100);
  }
  return false;
}

void HostShell::bringForward() {
  if (!window_) return;
  if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void HostShell::saveGeometry() {
  if (window_) Platform::preferences().setString(kGeometryKey, QString::fromLatin1(window_->saveGeometry().toBase64()));
}

void HostShell::shutdown() {
  if (window_) {
    saveGeometry();
    window_.reset();
  }
  server_.close();
  lock_.reset();
}
