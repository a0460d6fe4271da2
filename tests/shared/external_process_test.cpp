#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "shared/external_process.h"
#include "support/process_alive.h"
#include "support/wait_for.h"

namespace {

class ExternalProcessTest : public ::testing::Test {
 protected:
  ProcessOutcome run(const QString& script, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::optional<ProcessOutcome> outcome;
    QObject context;
    ExternalProcess::run("/bin/sh", {"-c", script}, limit, &context,
                         [&](const ProcessOutcome& o) { outcome = o; });
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(ProcessOutcome{});
  }
  qint64 childPid() {
    QFile file(dir.filePath("child.pid"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
  }
  QTemporaryDir dir;
};

TEST_F(ExternalProcessTest, ReportsHowTheProgramEnded) {
  const ProcessOutcome three = run("exit 3");
  EXPECT_TRUE(three.started);
  EXPECT_FALSE(three.timedOut);
  EXPECT_EQ(three.exitCode, 3);
  EXPECT_FALSE(three.ok());
  EXPECT_TRUE(run("exit 0").ok());

  std::optional<ProcessOutcome> missing;
  ExternalProcess::run(dir.filePath("absent"), {}, std::chrono::seconds(5), nullptr,
                       [&](const ProcessOutcome& o) { missing = o; });
  ASSERT_TRUE(waitFor([&] { return missing.has_value(); }));
  EXPECT_FALSE(missing->started);
}

TEST_F(ExternalProcessTest, ProgramPastItsLimitIsKilledWithItsChildren) {
  const ProcessOutcome outcome =
      run("sleep 600 & echo $! > '" + dir.filePath("child.pid") + "'; wait", std::chrono::milliseconds(300));
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_FALSE(outcome.ok());
  ASSERT_GT(childPid(), 0);
  EXPECT_EVENTUALLY_TRUE(!processAlive(childPid()));
}

TEST_F(ExternalProcessTest, HelpersLeftBehindAreKilledToo) {
  EXPECT_TRUE(run("sleep 600 > /dev/null 2>&1 & echo $! > '" + dir.filePath("child.pid") + "'").ok());
  ASSERT_GT(childPid(), 0);
  EXPECT_EVENTUALLY_TRUE(!processAlive(childPid()));
}

TEST_F(ExternalProcessTest, DoneIsDroppedWithItsContext) {
  bool called = false;
  auto context = std::make_unique<QObject>();
  ExternalProcess::run("/bin/sh", {"-c", "echo > '" + dir.filePath("ran") + "'"}, std::chrono::seconds(5),
                       context.get(), [&](const ProcessOutcome&) { called = true; });
  context.reset();
  EXPECT_TRUE(waitFor([&] { return QFile::exists(dir.filePath("ran")); }));
  waitFor([] { return false; }, 300);
  EXPECT_FALSE(called);
}

}  // namespace
