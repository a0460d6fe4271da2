#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "platform/desktop_color_scheme.h"
#include "shared/theme.h"
#include "support/wait_for.h"
#include "tests/shared/fake_desktop_portal.h"

namespace {

constexpr const char* kInsidePrivateBus = "TARVELINKO_TEST_INSIDE_PORTAL_BUS";

// A session bus of the test's own: it starts nothing on demand (no service folders),
// so a portal installed on the machine never answers in place of the fake.
constexpr const char* kPrivateBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Run by TheThemeFollowsTheDesktopPortal inside the private bus, which the environment
// names as the session bus.
class ThemeDesktopInside : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kInsidePrivateBus)) GTEST_SKIP() << "run by TheThemeFollowsTheDesktopPortal";
    AppThemeController::instance().install(*qApp);
  }
  void TearDown() override {
    // Back to the palette alone: a connection that was never made states nothing.
    AppThemeController::instance().followDesktop(QDBusConnection(QStringLiteral("no bus")));
    AppThemeController::instance().apply(Brightness::Light);
  }
};

struct StartCase {
  const char* name;
  bool portal;
  std::optional<uint> colorScheme;
  bool hasReadOne;
  Brightness before;
  Brightness expected;
};

TEST_F(ThemeDesktopInside, TheFirstAnswerOfThePortalSetsTheTheme) {
  // The offscreen platform's palette is light: where the desktop states nothing the theme is light.
  const StartCase cases[] = {
      {"dark desktop", true, 1u, true, Brightness::Light, Brightness::Dark},
      {"dark desktop, portal with Read only", true, 1u, false, Brightness::Light, Brightness::Dark},
      {"light desktop", true, 2u, true, Brightness::Dark, Brightness::Light},
      {"light desktop, portal with Read only", true, 2u, false, Brightness::Dark, Brightness::Light},
      {"no preference: the palette", true, 0u, true, Brightness::Dark, Brightness::Light},
      {"unknown value: the palette", true, 7u, true, Brightness::Dark, Brightness::Light},
      {"setting unknown to the portal: the palette", true, std::nullopt, true, Brightness::Dark, Brightness::Light},
      {"no portal on the bus: the palette", false, std::nullopt, true, Brightness::Dark, Brightness::Light},
  };
  auto& controller = AppThemeController::instance();
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeDesktopPortal> portal;
    if (c.portal) {
      portal = std::make_unique<FakeDesktopPortal>(c.colorScheme, c.hasReadOne);
      ASSERT_TRUE(portal->publish());
    }
    controller.apply(c.before);
    controller.followDesktop(QDBusConnection::sessionBus());
    EXPECT_TRUE(waitFor([&] { return appTheme().brightness == c.expected; }, 20000));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), buildAppTheme(c.expected).palette().color(QPalette::Window));
    if (portal) EXPECT_GE(portal->reads(), 1);
  }
}

// A portal answering from a thread of its own, as the real one does from its process:
// it answers while the window's thread waits.
class PortalOnItsThread {
 public:
  PortalOnItsThread(std::optional<uint> colorScheme, bool hasReadOne, bool silent) {
    anchor_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &anchor_,
        [&] {
          portal_ = new FakeDesktopPortal(colorScheme, hasReadOne);
          portal_->setSilent(silent);
          published_ = portal_->publish();
        },
        Qt::BlockingQueuedConnection);
  }
  ~PortalOnItsThread() {
    QMetaObject::invokeMethod(&anchor_, [this] { delete portal_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  bool published() const { return published_; }
  int reads() const { return portal_->reads(); }

 private:
  QThread thread_;
  QObject anchor_;
  FakeDesktopPortal* portal_ = nullptr;
  bool published_ = false;
};

TEST_F(ThemeDesktopInside, TheFirstFrameHasTheDesktopsColours) {
  struct Case {
    const char* name;
    bool portal;
    bool hasReadOne;
    bool silent;
    Brightness expected;
  };
  // The offscreen platform's palette is light.
  const Case cases[] = {
      {"dark desktop", true, true, false, Brightness::Dark},
      {"dark desktop, portal with Read only", true, false, false, Brightness::Dark},
      {"portal that never answers: the palette, at once", true, true, true, Brightness::Light},
      {"no portal on the bus: the palette", false, true, false, Brightness::Light},
  };
  auto& controller = AppThemeController::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<PortalOnItsThread> portal;
    if (c.portal) {
      portal = std::make_unique<PortalOnItsThread>(1u, c.hasReadOne, c.silent);
      ASSERT_TRUE(portal->published());
    }
    controller.apply(Brightness::Light);
    // What the program does before its first window: no event is handled in between.
    controller.followDesktop(QDBusConnection::sessionBus());
    controller.waitForDesktop();
    EXPECT_EQ(appTheme().brightness, c.expected);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), buildAppTheme(c.expected).palette().color(QPalette::Window));
    if (portal) EXPECT_GE(portal->reads(), 1);
  }
}

TEST_F(ThemeDesktopInside, TheThemeFollowsTheDesktopWhileRunning) {
  FakeDesktopPortal portal(1u, true);
  ASSERT_TRUE(portal.publish());
  auto& controller = AppThemeController::instance();
  controller.apply(Brightness::Light);
  controller.followDesktop(QDBusConnection::sessionBus());
  ASSERT_TRUE(waitFor([] { return appTheme().brightness == Brightness::Dark; }, 20000));

  // The user switches the desktop to light, to dark again, then to no preference.
  portal.announce(2u);
  EXPECT_TRUE(waitFor([] { return appTheme().brightness == Brightness::Light; }, 20000));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#F4F6FA"));
  portal.announce(1u);
  EXPECT_TRUE(waitFor([] { return appTheme().brightness == Brightness::Dark; }, 20000));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#0E1116"));

  // While the desktop states dark, a change of the system's (light) palette leaves it dark.
  {
    QWidget w;
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&w, &change);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(appTheme().brightness, Brightness::Dark);

  // Other settings, and the same key in another namespace, change nothing; a reader of
  // its own on the same connection tells when the portal's later signal has arrived.
  DesktopColorScheme probe(QDBusConnection::sessionBus());
  QSignalSpy probed(&probe, &DesktopColorScheme::changed);
  ASSERT_TRUE(waitFor([&] { return probed.count() == 1; }, 20000));
  QSignalSpy themeChanges(&controller, &AppThemeController::changed);
  portal.announce(QString::fromLatin1(DesktopColorScheme::kNamespace), QStringLiteral("contrast"), 2u);
  portal.announce(QStringLiteral("org.gnome.desktop.interface"), QString::fromLatin1(DesktopColorScheme::kKey), 2u);
  portal.announce(1u);
  ASSERT_TRUE(waitFor([&] { return probed.count() == 2; }, 20000));
  EXPECT_EQ(probe.preference(), DesktopColorScheme::Preference::Dark);
  EXPECT_EQ(themeChanges.count(), 0);
  EXPECT_EQ(appTheme().brightness, Brightness::Dark);

  // No preference any more: the system's palette decides again.
  portal.announce(0u);
  EXPECT_TRUE(waitFor([] { return appTheme().brightness == Brightness::Light; }, 20000));
}

TEST(ThemeDesktopTest, TheThemeFollowsTheDesktopPortal) {
  if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
      QStandardPaths::findExecutable("dbus-daemon").isEmpty())
    GTEST_SKIP() << "dbus-run-session or dbus-daemon missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString config = dir.filePath("session.conf");
  {
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QString::fromLatin1(kPrivateBusConfig).arg(dir.path()).toUtf8());
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kInsidePrivateBus, "1");
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("dbus-run-session", {"--config-file=" + config, "--", QCoreApplication::applicationFilePath(),
                                   "--gtest_filter=ThemeDesktopInside.*"});
  ASSERT_TRUE(child.waitForFinished(180'000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 3 tests")) << output.toStdString();
  EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
}

}  // namespace
