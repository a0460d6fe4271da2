// Test entry point: an offscreen QApplication around GoogleTest.
#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Each test process gets its own preference file: tests run side by side and
  // must neither see each other's settings nor touch the user's own.
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QApplication::setApplicationName("Tarvelinko-tests");
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
