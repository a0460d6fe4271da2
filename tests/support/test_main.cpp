// Test entry point: an offscreen QApplication around GoogleTest.
#include <QApplication>
#include <QLocale>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvelinko-tests");
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
