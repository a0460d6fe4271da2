#include <QApplication>
#include <QDBusConnection>
#include <QScopeGuard>
#include <QStandardPaths>

#include "shared/font_warm_up.h"
#include "shared/theme.h"
#include "host/app_look.h"
#include "host/host_shell.h"
#include "platform/start_memory.h"
#include "platform/package_info.h"

int main(int argc, char** argv) {
  // Before anything allocates: the heap the window needs until its first frame is
  // faulted in on a thread of its own.
  StartMemory memory;
  // First of all: the database is then prepared while Qt starts.
  HostShell::Options options = HostShell::begin();
  // The first window's font work starts on a thread of its own: fontconfig reads its
  // configuration while the application is made, then Qt fills its font database and
  // the icons of the last start's first frame are drawn there.
  FontWarmUp fonts;
  QApplication app(argc, argv);
  const auto fontsDone = qScopeGuard([&fonts] { fonts.wait(); });
  QApplication::setApplicationName(PackageInfo::appName());
  QApplication::setOrganizationName(PackageInfo::appName());
  QApplication::setApplicationVersion(PackageInfo::version());
  fonts.applicationCreated(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                           QStringLiteral("/start-icons.txt"));
  QApplication::setDesktopFileName(QStringLiteral("fr.tarvelinko.tarvelinko"));
  installAppLook(app, &fonts);
  // Qt 6.4 does not read the desktop's light or dark mode: its portal tells.
  AppThemeController::instance().followDesktop(QDBusConnection::sessionBus());

  HostShell host(std::move(options));
  // Another copy runs for this user: it comes forward, and this one ends here.
  if (!host.start()) return 0;
  const int code = QApplication::exec();
  host.shutdown();
  return code;
}
