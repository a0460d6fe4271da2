#include <QApplication>
#include <QLocale>

#include "host/main_window.h"
#include "platform/package_info.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(PackageInfo::appName());
  QApplication::setOrganizationName(PackageInfo::appName());
  QApplication::setApplicationVersion(PackageInfo::version());
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));

  MainWindow window;
  window.show();
  return app.exec();
}
