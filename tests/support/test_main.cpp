// Test entry point: an offscreen QApplication around GoogleTest.
#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// The tests of one program share its process: each starts from empty preferences.
class FreshPreferences : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Tarvelinko", "Tarvelinko");
    settings.clear();
    settings.sync();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Each test program gets its own preference file: programs run side by side and
  // must neither see each other's settings nor touch the user's own.
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QApplication::setApplicationName("Tarvelinko-tests");
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPreferences);
  return RUN_ALL_TESTS();
}
