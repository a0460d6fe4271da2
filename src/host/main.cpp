#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "shared/theme.h"
#include "data/db/app_database.h"
#include "host/main_window.h"
#include "platform/package_info.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(PackageInfo::appName());
  QApplication::setOrganizationName(PackageInfo::appName());
  QApplication::setApplicationVersion(PackageInfo::version());
  QApplication::setStyle(QStringLiteral("Fusion"));
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  // Before the first window: the outcome is kept, a failure never stops the start.
  AppDatabase::init();

  // Qt's own French texts for standard dialogs and buttons; without them they stay English.
  QTranslator qtTranslator;
  if (qtTranslator.load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      qtTranslator.load(QStringLiteral("qtbase_fr"), QStringLiteral("/usr/share/qt6/translations")))
    QApplication::installTranslator(&qtTranslator);

  AppThemeController::instance().install(app);

  MainWindow window;
  window.show();
  return app.exec();
}
