#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "data/db/app_database.h"
#include "data/db/drift_db.h"
#include "data/dossier/dossier_db.h"
#include "features/dashboard/dashboard_screen.h"
#include "services/providers.h"
#include "host/host_shell.h"
#include "host/main_window.h"
#include "platform/platform.h"
#include "platform/preference_store.h"
#include "services/vendor_service.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

class HostShellTest : public ::testing::Test {
 protected:
  HostShellTest() {
    options.registerPlatform = false;
    options.app.checkGate = false;
    options.instanceDir = instance.path();
  }
  ~HostShellTest() override { AppDatabase::reset(); }

  TempDocuments docs;
  QTemporaryDir instance;
  HostShell::Options options;
};

// The window opens on the database, ends the run with 0 when closed, and opens the next
// time where it was left.
TEST_F(HostShellTest, TheWindowOpensEndsTheRunOnCloseAndComesBackWhereItWas) {
  {
    HostShell host(options);
    ASSERT_TRUE(host.start());
    ASSERT_NE(host.window(), nullptr);
    EXPECT_TRUE(host.window()->isVisible());
    EXPECT_TRUE(AppDatabase::bootstrap().has_value());
    host.window()->setGeometry(40, 60, 900, 640);
    QTimer::singleShot(0, host.window(), [&] { host.window()->close(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(host.window()->isVisible());
    host.shutdown();
    EXPECT_EQ(host.window(), nullptr);
  }
  ASSERT_TRUE(docs.preferences->getString(HostShell::kGeometryKey).has_value());
  AppDatabase::reset();
  HostShell again(options);
  ASSERT_TRUE(again.start());
  EXPECT_EQ(again.window()->geometry(), QRect(40, 60, 900, 640));
}

// The window shows before its icon is drawn; the icon follows its first frame, and so
// does the removal of the folder the socket was bound in.
TEST_F(HostShellTest, TheIconFollowsTheFirstFrame) {
  QApplication::setWindowIcon(QIcon());
  HostShell host(options);
  ASSERT_TRUE(host.start());
  EXPECT_TRUE(QApplication::windowIcon().isNull());
  const auto folders = [&] { return QDir(instance.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(); };
  EXPECT_EQ(folders(), 1);
  EXPECT_EVENTUALLY_TRUE(!QApplication::windowIcon().isNull());
  EXPECT_FALSE(host.window()->windowIcon().pixmap(32, 32).isNull());
  EXPECT_EQ(folders(), 0);
  EXPECT_TRUE(QFileInfo::exists(instance.filePath("tarvelinko.socket")));
}

// A second start brings the running window forward and opens nothing itself.
TEST_F(HostShellTest, ASecondStartHandsOverToTheRunningOne) {
  HostShell first(options);
  ASSERT_TRUE(first.start());
  // Reachable by this user alone, from the start on.
  const QString socket = instance.filePath("tarvelinko.socket");
  EXPECT_TRUE(QFileInfo::exists(socket));
  EXPECT_EQ(QFileInfo(socket).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther),
            QFileDevice::Permissions());
  first.window()->showMinimized();
  ASSERT_TRUE(first.window()->isMinimized());
  AppDatabase::reset();

  HostShell second(options);
  EXPECT_FALSE(second.start());
  EXPECT_EQ(second.window(), nullptr);
  EXPECT_FALSE(AppDatabase::bootstrap().has_value());
  EXPECT_EVENTUALLY_TRUE(!first.window()->isMinimized());
  EXPECT_TRUE(first.window()->isVisible());

  // Once the first has ended, a new start runs on its own.
  first.shutdown();
  EXPECT_FALSE(QFileInfo::exists(socket));
  HostShell third(options);
  EXPECT_TRUE(third.start());
}

// The number a counter of the start page shows.
QString counter(QWidget* window, const QString& label) {
  auto* dash = window->findChild<DashboardScreen*>();
  if (!dash) return "(no page)";
  for (QWidget* pill : dash->findChildren<QWidget*>("statPill"))
    if (pill->property("label").toString() == label) return pill->property("value").toString();
  return "(none)";
}

// Begun before the application's objects exist, the start prepares the database on
// a thread of its own: the window opens on it with the start page's figures, a write
// made at once reaches them, and a second begun start opens nothing.
TEST_F(HostShellTest, ABegunStartOpensTheWindowOnThePreparedDatabase) {
  AppDatabase::init(docs.root());
  {
    DriftDb db(AppDatabase::requireBootstrap().dbPath);
    db.clients().insert({.id = "c1", .updatedAt = "t", .nom = "Durand"});
    db.missions().insert({.id = "m1", .updatedAt = QString("t"), .clientId = "c1", .statut = "Planifiée"});
  }
  AppDatabase::reset();

  HostShell host(HostShell::begin(options));
  ASSERT_TRUE(host.start());
  ASSERT_TRUE(AppDatabase::bootstrap().has_value()) << AppDatabase::bootstrapErrorText().toStdString();
  EXPECT_EQ(counter(host.window(), "Missions"), "1");
  std::shared_ptr<DriftDb> db = host.window()->app()->scope().read(driftDbProvider);
  EXPECT_EQ(db->db().thread(), QThread::currentThread());
  db->missions().insert({.id = "m2", .updatedAt = QString("t"), .clientId = "c1", .statut = "Planifiée"});
  EXPECT_EVENTUALLY_EQ(counter(host.window(), "Missions"), "2");

  HostShell second(HostShell::begin(options));
  EXPECT_FALSE(second.start());
  EXPECT_FALSE(AppDatabase::bootstrap().has_value());
  EXPECT_EQ(AppDatabase::takeDriftDb(), nullptr);
}

// A mission that a fault sent to an empty "_2" dossier, beside the one an earlier version
// kept, opens on its real dossier from the start.
TEST_F(HostShellTest, ABegunStartGivesAMissionSentAsideItsRealDossier) {
  AppDatabase::init(docs.root());
  {
    DriftDb db(AppDatabase::requireBootstrap().dbPath);
    db.clients().insert({.id = "c1", .updatedAt = "t", .nom = "Durand"});
    db.missions().insert({.id = "m1", .updatedAt = QString("t"), .clientId = "c1", .reference = "2019-0007",
                          .dossierPath = "dossiers/2019/2019-0007_2"});
  }
  AppDatabase::reset();
  DossierDb::open(docs.root(), "dossiers/2019/2019-0007")->close();
  DossierDb::open(docs.root(), "dossiers/2019/2019-0007_2")->close();

  HostShell host(HostShell::begin(options));
  ASSERT_TRUE(host.start());
  std::shared_ptr<DriftDb> db = host.window()->app()->scope().read(driftDbProvider);
  EXPECT_EQ(db->db().scalar("SELECT dossier_path FROM missions WHERE id = 'm1'").toString(),
            QString("dossiers/2019/2019-0007"));
  EXPECT_FALSE(QDir(docs.path("dossiers/2019/2019-0007_2")).exists());
}

// A database that cannot be opened leaves the start as it was: the window opens,
// the start page greets with empty figures, and the cause is kept for the settings.
TEST_F(HostShellTest, ABegunStartOnADatabaseThatCannotOpenStillOpensTheWindow) {
  QFile blocker(docs.path("SQLite"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  HostShell host(HostShell::begin(options));
  ASSERT_TRUE(host.start());
  EXPECT_TRUE(host.window()->isVisible());
  EXPECT_FALSE(AppDatabase::bootstrap().has_value());
  EXPECT_FALSE(AppDatabase::bootstrapErrorText().isEmpty());
  EXPECT_EQ(counter(host.window(), "Missions"), "0");
}

TEST(PlatformRegistrationTest, TheHostRegistersEveryServiceAndKeepsThoseAlreadySet) {
  TempDocuments docs;
  Platform::reset();
  auto store = std::make_shared<MemorySecureStore>();
  Platform::setSecureStore(store);
  Platform::setPreferences(docs.preferences);
  Platform::registerDefaults();
  EXPECT_EQ(Platform::registeredServices(),
            (QStringList{"preferences", "secureStore", "urlLauncher", "connectivity", "imagePicker",
                         "speechRecognizer", "filePicker", "defaultAppOpener", "roomPlan", "location", "fileSharer",
                         "motionSensors", "deviceFeedback", "barcodeScanner"}));
  EXPECT_EQ(&Platform::secureStore(), store.get());
}

// The environment of the real program run in home.
QProcessEnvironment programEnvironment(const QTemporaryDir& home) {
  const QString config = home.filePath(".config");
  // The vendor's service is reached on this machine only (nothing listens there).
  PreferenceStore(config + "/Tarvelinko/Tarvelinko.ini").setString(VendorService::kBaseUrlKey, "http://127.0.0.1:9");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", config);
  env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
  env.insert("XDG_CACHE_HOME", home.filePath(".cache"));
  env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  QDir().mkpath(home.filePath("run"));
  QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return env;
}

// The real program, twice, as a user would start it: the second hands over and ends with 0
// while the first runs on.
TEST(HostProgramTest, ASecondCopyEndsAtOnceWhileTheFirstRunsOn) {
  QTemporaryDir home;
  const QProcessEnvironment env = programEnvironment(home);

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(TARVELINKO_EXECUTABLE, {});
  ASSERT_TRUE(first.waitForStarted(10000));
  const bool listening = waitFor(
      [&] {
        QLocalSocket probe;
        probe.connectToServer(home.filePath("run/tarvelinko.socket"));
        return probe.waitForConnected(200);
      },
      60000);
  EXPECT_TRUE(listening) << first.readAllStandardError().toStdString();
  EXPECT_TRUE(waitFor([&] { return QFile::exists(home.filePath("Documents/SQLite/tarvelinko.db")); }, 30000));

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(TARVELINKO_EXECUTABLE, {});
  EXPECT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();
  first.waitForFinished(10000);
}

// Two copies started at once, the second while the first is still starting (its socket
// is read only once its window is shown): one hands over and ends with 0, the other runs on.
TEST(HostProgramTest, TwoCopiesStartedTogetherLeaveOneRunning) {
  QTemporaryDir home;
  const QProcessEnvironment env = programEnvironment(home);
  QProcess copies[2];
  for (QProcess& copy : copies) {
    copy.setProcessEnvironment(env);
    copy.start(TARVELINKO_EXECUTABLE, {});
  }
  for (QProcess& copy : copies) ASSERT_TRUE(copy.waitForStarted(10000));
  ASSERT_TRUE(waitFor([&] { return copies[0].state() == QProcess::NotRunning || copies[1].state() == QProcess::NotRunning; },
                      60000));
  QProcess& ended = copies[0].state() == QProcess::NotRunning ? copies[0] : copies[1];
  QProcess& running = &ended == &copies[0] ? copies[1] : copies[0];
  EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(ended.exitCode(), 0) << ended.readAllStandardError().toStdString();
  EXPECT_EQ(running.state(), QProcess::Running);
  running.kill();
  running.waitForFinished(10000);
}

}  // namespace
