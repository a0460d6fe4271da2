/*
 * Checks that InstanceLock admits one holder per path, within a process and between two, and that
 * the lock is free again after a normal release or a killed holder. A path whose folder cannot be
 * made must give an unheld lock.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/instance_lock.h"

namespace {

TEST(InstanceLockTest, OneHolderAtATimeAndTheLockIsFreeAgainOnceItsHolderIsGone) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/run/tarvelinko.lock";  // the folder is made too
  {
    InstanceLock first(path);
    ASSERT_TRUE(first.isHeld());
    EXPECT_FALSE(InstanceLock(path).isHeld());
  }
  EXPECT_FALSE(QFile::exists(path));  // nothing left once let go
  EXPECT_TRUE(InstanceLock(path).isHeld());
}

TEST(InstanceLockTest, ACopyKilledWhileHoldingItLeavesItFree) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/tarvelinko.lock";
  // The child reports through this pipe once it has tried to lock, so the parent's blocking read
  // orders the two processes without a sleep.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock held(path);
    const char c = held.isHeld() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(InstanceLock(path).isHeld());
  // SIGKILL runs no destructor, so the lock file is not tidied up by its holder; waitpid then
  // makes sure the process is gone before the next attempt.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(InstanceLock(path).isHeld());
  close(ready[0]);
  close(ready[1]);
}

TEST(InstanceLockTest, AFolderThatCannotHoldTheFileGivesNoLock) {
  QTemporaryDir dir;
  QFile blocker(dir.path() + "/run");  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_FALSE(InstanceLock(dir.path() + "/run/tarvelinko.lock").isHeld());
}

}  // namespace
