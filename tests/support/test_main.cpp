// Test entry point: an offscreen QApplication around GoogleTest.
#include <QApplication>
#include <QLocale>
#include <QNetworkProxyFactory>
#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/localsend/local_send_service.h"

namespace {

// The tests of one program share its process: each starts from empty preferences.
class FreshPreferences : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Tarvelinko", "Tarvelinko");
    settings.clear();
    settings.sync();
  }
};

// No test reaches past this machine: a request for any other host is sent to a closed
// port of this machine (its name is never even looked up) and fails there.
class LoopbackOnly : public QNetworkProxyFactory {
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    const QString host = query.peerHostName();
    if (host.isEmpty() || host == "127.0.0.1" || host == "::1" || host == "localhost")
      return {QNetworkProxy(QNetworkProxy::NoProxy)};
    qWarning("A test asked for %s: refused, tests stay on 127.0.0.1", qPrintable(host));
    return {QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9)};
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
  QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnly);
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  // A transfer screen opened by any test listens on 127.0.0.1 and announces itself on lo
  // with a time-to-live of 0: nothing leaves the machine.
  LocalSendOptions local;
  local.httpAddress = "127.0.0.1";
  local.httpPort = 0;
  local.discoveryAddress = QString::fromLatin1(LocalSendService::kMulticastGroup);
  local.discoveryPort = 0;
  local.multicastInterface = "lo";
  local.multicastTtl = 0;
  LocalSendOptions::setAppDefaults(local);
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPreferences);
  return RUN_ALL_TESTS();
}
