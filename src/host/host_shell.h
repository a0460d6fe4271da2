#pragma once

#include <QObject>
#include <QString>

#include <future>
#include <memory>
#include <optional>

#include "app/tarvelinko_app.h"
#include "platform/instance_lock.h"

class MainWindow;
class QTemporaryDir;

struct HostShellOptions {
  TarvelinkoApp::Options app;
  // Tests keep their own fakes.
  bool registerPlatform = true;
  // Where the lock and the socket of the running copy live; the user's runtime folder
  // when empty.
  QString instanceDir;
  // Set by HostShell::begin(): the single-copy lock it takes, none when another
  // copy holds it.
  std::optional<std::shared_future<std::shared_ptr<InstanceLock>>> lock;
};

// What the host does around the main window: one running copy per user, the platform
// services registered and the database opened before the window shows, the window's
// size and position kept from one run to the next, and everything closed at the end.
//
//   HostShell host;
//   if (!host.start()) return 0;  // another copy runs and was brought forward
//   const int code = app.exec();
//   host.shutdown();
class HostShell : public QObject {
  Q_OBJECT
 public:
  // The window's geometry, as QWidget::saveGeometry gives it, in base64.
  static constexpr const char* kGeometryKey = "window_geometry";
  // The application's icon, given to its windows once the first frame is shown.
  static constexpr const char* kWindowIcon = ":/assets/icons/tarvelinko.svg";

  using Options = HostShellOptions;

  // What start() does first, for main() to do before QApplication exists, so that
  // the database is prepared while Qt starts: takes this user's single-copy lock
  // and, when this copy is the one that runs, begins the bootstrap and reads the
  // start page's figures on a thread of their own (AppDatabase::begin). Returns
  // the options to start with.
  static Options begin(Options options = {});

  explicit HostShell(Options options = {});
  ~HostShell() override;

  // False when another copy already runs: it was asked to bring its window forward, and
  // nothing was opened here (no database, no window).
  bool start();
  MainWindow* window() const { return window_.get(); }
  // Closes the window and its pages (with them any transfer in progress and every
  // database connection); the geometry is stored first.
  void shutdown();

 private:
  static QString instanceDir(const QString& chosen);
  static std::shared_ptr<InstanceLock> lock(const QString& instanceDir);
  QString socketName() const;
  bool handOver();
  void listen();
  void serve();
  void stopListening();
  void bringForward();
  void saveGeometry();
  Options options_;
  std::shared_ptr<InstanceLock> lock_;
  // The socket a second copy reaches: listening from the start, read through Qt Network
  // (server_) once the first frame is shown.
  int listenSocket_ = -1;
  // The private folder it was bound in, removed after the first frame.
  std::unique_ptr<QTemporaryDir> bindDir_;
  QObject* server_ = nullptr;
  std::unique_ptr<MainWindow> window_;
};
