#include "host/host_shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "data/db/app_database.h"
#include "data/db/drift_db.h"
#include "features/dashboard/dashboard_figures.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/shared/survey_first_values.h"
#include "host/main_window.h"
#include "platform/on_demand_library.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "services/ai_speech_recognizer.h"
#include "services/dossier_folder_mend.h"
#include "shared/documents_paths.h"
#include "shared/after_first_frame.h"
#include "shared/theme.h"

extern "C" {
using InstanceServe = QObject*(int socket, QObject* parent, const std::function<void()>& activate);
using InstanceHandOver = bool(const QString& name, int timeoutMs);
}

namespace {

// How long a second copy keeps trying to reach the first one, which may still be starting.
constexpr int kHandOverMs = 5000;

// A socket of this machine listening at path, reachable by this user only; -1 when none
// could be made. It is bound in privateDir, a folder of this user's only, and moved into
// place, so that it is never reachable before its permissions are set.
int listenOnLocalSocket(const QString& path, const QTemporaryDir& privateDir) {
  const QByteArray target = QFile::encodeName(path);
  if (!privateDir.isValid()) return -1;
  const QByteArray bound = QFile::encodeName(privateDir.path() + QStringLiteral("/s"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (size_t(std::max(target.size(), bound.size())) >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, bound.constData(), size_t(bound.size()) + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 50) != 0 ||
      ::chmod(bound.constData(), S_IRWXU) != 0 || std::rename(bound.constData(), target.constData()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HostShell::HostShell(Options options) : options_(std::move(options)) {}

HostShell::~HostShell() { shutdown(); }

QString HostShell::instanceDir(const QString& chosen) {
  if (!chosen.isEmpty()) return chosen;
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
}

std::shared_ptr<InstanceLock> HostShell::lock(const QString& instanceDir) {
  auto lock = std::make_shared<InstanceLock>(instanceDir + "/tarvelinko.lock");
  if (!lock->isHeld()) return nullptr;
  return lock;
}

HostShell::Options HostShell::begin(Options options) {
  // The lock first, on that thread too: a second copy opens nothing.
  auto locked = std::make_shared<std::promise<std::shared_ptr<InstanceLock>>>();
  options.lock = locked->get_future().share();
  AppDatabase::begin(
      [locked, dir = options.instanceDir] {
        std::shared_ptr<InstanceLock> taken;
        try {
          taken = lock(instanceDir(dir));
        } catch (...) {
        }
        locked->set_value(taken);
        return taken != nullptr;
      },
      [](const std::shared_ptr<DriftDb>& db) {
        // Before any dossier opens.
        try {
          DossierFolderMend::run(db->db(), DocumentsPaths::root(), surveyFirstValues());
        } catch (const std::exception&) {
          // Left as it was: the next start looks again.
        }
        DashboardFigures::readAhead(db);
      });
  return options;
}

bool HostShell::start() {
  lock_ = options_.lock ? options_.lock->get() : lock(instanceDir(options_.instanceDir));
  if (!lock_) {
    handOver();
    return false;
  }
  listen();

  if (options_.registerPlatform) {
    // Dictation through the AI provider's speech-to-text; nothing is loaded before a press.
    if (!Platform::registeredServices().contains("speechRecognizer"))
      Platform::setSpeechRecognizer(std::make_shared<AISpeechRecognizer>());
    Platform::registerDefaults();
  }
  // Before the first window: the outcome is kept, a failure never stops the start.
  AppDatabase::init();

  // The first frame in the desktop's light or dark colours, not the palette's first.
  AppThemeController::instance().waitForDesktop();
  window_ = std::make_unique<MainWindow>(options_.app);
  const QByteArray stored =
      QByteArray::fromBase64(Platform::preferences().getString(kGeometryKey).value_or(QString()).toLatin1());
  if (stored.isEmpty() || !window_->restoreGeometry(stored)) window_->resize(1280, 800);
  connect(qApp, &QGuiApplication::lastWindowClosed, this, &HostShell::saveGeometry);
  window_->show();
  // The icon is drawn from SVG, through a plugin that Qt loads for it, and Qt Network
  // reads the socket: some milliseconds the first frame does not need.
  afterFirstFrame(window_.get(), [this] {
    QApplication::setWindowIcon(QIcon(QString::fromLatin1(kWindowIcon)));
    serve();
    // The DPE engine's node process takes some tenths of a second to load: started now, in the
    // background, it is ready by the time a DPE is calculated. The embedded runtime waits for a
    // DPE screen.
    DpeCalcService::warmUp(false);
  });
  return true;
}

QString HostShell::socketName() const { return instanceDir(options_.instanceDir) + "/tarvelinko.socket"; }

void HostShell::listen() {
  const QString name = socketName();
  // The lock is ours: a socket file still there was left by a copy that died.
  QFile::remove(name);
  // A second copy's request waits in the socket until it is read.
  bindDir_ = std::make_unique<QTemporaryDir>(QFileInfo(name).absolutePath() + QStringLiteral("/"));
  listenSocket_ = listenOnLocalSocket(name, *bindDir_);
  // Without it the copy runs on; a second start then just ends.
}

void HostShell::serve() {
  // Emptied once the socket moved out; removing a folder can wait for the disk (a discard
  // of its block on some file systems), which the first frame does not.
  bindDir_.reset();
  if (listenSocket_ < 0 || server_) return;
  try {
    server_ = onDemandFunction<InstanceServe>("tarvelinko_network", "tarvelinko_instance_serve")(
        listenSocket_, this, [this] { bringForward(); });
  } catch (const std::exception& error) {
    qWarning("%s", error.what());
  }
}

void HostShell::stopListening() {
  if (listenSocket_ < 0) return;
  if (server_) {
    delete server_;  // closes the socket
    server_ = nullptr;
  } else {
    ::close(listenSocket_);
  }
  listenSocket_ = -1;
  QFile::remove(socketName());
}

bool HostShell::handOver() {
  try {
    return onDemandFunction<InstanceHandOver>("tarvelinko_network", "tarvelinko_instance_hand_over")(socketName(),
                                                                                                     kHandOverMs);
  } catch (const std::exception& error) {
    qWarning("%s", error.what());
    return false;
  }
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
  stopListening();
  bindDir_.reset();
  lock_.reset();
}
