/*
 * Checks that a Google refresh token can be written, read back and removed through the desktop
 * keyring. The second test launches this same program again under dbus-run-session, with a
 * temporary home and an unlocked keyring, and filters that run to the first test. An environment
 * variable marks the inner run; without it the first test skips.
 */
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/secure_store.h"
#include "services/google_drive_auth.h"
#include "support/wait_for.h"

namespace {

constexpr const char* kInsideKeyring = "TARVELINKO_TEST_INSIDE_KEYRING";

// Runs inside a private D-Bus session with an unlocked GNOME keyring (started below).
TEST(DriveKeyringTest, TokenRoundTripInsideTheSession) {
  if (qEnvironmentVariableIsEmpty(kInsideKeyring)) GTEST_SKIP() << "run by TokensGoThroughTheDesktopKeyring";
  KeychainSecureStore store("Tarvelinko-test");
  // Success is reported as an empty error, so a non-empty starting value is needed to tell "not
  // answered yet" from "done".
  QString error = "pending";
  store.write(kGoogleRefreshTokenKey, "1//jeton-de-test", [&](QString e) { error = e; });
  ASSERT_TRUE(waitFor([&] { return error != "pending"; }, 20000));
  ASSERT_EQ(error.toStdString(), "");

  std::optional<QString> read;
  bool answered = false;
  store.read(kGoogleRefreshTokenKey, [&](std::optional<QString> v, QString) {
    read = v;
    answered = true;
  });
  ASSERT_TRUE(waitFor([&] { return answered; }, 20000));
  EXPECT_EQ(read, QString("1//jeton-de-test"));

  error = "pending";
  store.remove(kGoogleRefreshTokenKey, [&](QString e) { error = e; });
  ASSERT_TRUE(waitFor([&] { return error != "pending"; }, 20000));
  // Without this reset the wait below would end at once on the earlier read's answer.
  answered = false;
  store.read(kGoogleRefreshTokenKey, [&](std::optional<QString> v, QString) {
    read = v;
    answered = true;
  });
  ASSERT_TRUE(waitFor([&] { return answered; }, 20000));
  // A removed token may read back as no value or as an empty string; both are accepted.
  EXPECT_FALSE(read && !read->isEmpty());
}

TEST(DriveKeyringTest, TokensGoThroughTheDesktopKeyring) {
  if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
      QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("XDG_RUNTIME_DIR", home.path());
  env.insert(kInsideKeyring, "1");
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // "sh -c" receives the program's path as $0, and exec replaces the shell so that its exit code
  // is the test program's own.
  const QString script = QStringLiteral(
      "printf secret | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
      "exec \"$0\" --gtest_filter=DriveKeyringTest.TokenRoundTripInsideTheSession");
  child.start("dbus-run-session", {"--", "sh", "-c", script, QCoreApplication::applicationFilePath()});
  // The inner test has four waits of 20 s, 80 s at worst, which fits within these 90 s.
  ASSERT_TRUE(child.waitForFinished(90'000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A skipped test also exits with 0, so the output must show that one test really passed.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
