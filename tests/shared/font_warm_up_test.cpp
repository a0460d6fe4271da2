#include "shared/font_warm_up.h"

#include <QDir>
#include <QFontDatabase>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shared/material_icons.h"
#include "shared/theme.h"

namespace {

// The threads of this process, by id.
QSet<QString> threads() {
  const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  return QSet<QString>(ids.begin(), ids.end());
}

// The threads that many tasks of Qt's global pool run on at once.
QSet<QString> poolThreadsAtWork(int tasks) {
  QSemaphore started;
  QSemaphore go;
  QMutex mutex;
  QSet<QString> ids;
  for (int i = 0; i < tasks; ++i)
    QThreadPool::globalInstance()->start([&] {
      {
        QMutexLocker lock(&mutex);
        ids.insert(QString::number(syscall(SYS_gettid)));
      }
      started.release();
      go.acquire();
    });
  started.acquire(tasks);
  go.release(tasks);
  QThreadPool::globalInstance()->waitForDone();
  return ids;
}

}  // namespace

TEST(FontWarmUp, FontconfigAloneAnswersAsQtsFontDatabase) {
  // Exact names, another case, aliases that fontconfig's rules turn into an
  // installed family or into one that is not, and a family nowhere.
  for (const char* family : {"Roboto", "roboto", "DejaVu Sans", "Sans Serif", "sans-serif", "Monospace", "Helvetica",
                             "Arial", "Times New Roman", "Famille introuvable 42"}) {
    SCOPED_TRACE(family);
    EXPECT_EQ(fontconfigHasFamily(QString::fromUtf8(family)), QFontDatabase::hasFamily(QString::fromUtf8(family)));
  }
}

TEST(FontWarmUp, AnswersForTheThemesFamilyRegistersTheIconFontAndStartsThePaintingThread) {
  // Threads earlier tests left in Qt's global pool end first.
  QThreadPool* pool = QThreadPool::globalInstance();
  ASSERT_TRUE(pool->waitForDone());
  const int maxThreads = pool->maxThreadCount();

  QTemporaryDir cache;
  FontWarmUp fonts;
  fonts.applicationCreated(cache.filePath(QStringLiteral("start-icons.txt")));
  // One painting thread until the first frame.
  EXPECT_EQ(pool->maxThreadCount(), 1);
  EXPECT_EQ(fonts.themeFamilyInstalled(), QFontDatabase::hasFamily(themeFontFamily()));
  fonts.wait();
  EXPECT_TRUE(QFontDatabase::families().contains(MaterialIcons::family()));
  EXPECT_FALSE(MaterialIcons::glyph(QStringLiteral("dashboard")).isEmpty());
  // Made ahead: the first frame's parallel fills run on it.
  const QSet<QString> before = threads();
  const QSet<QString> atWork = poolThreadsAtWork(1);
  EXPECT_EQ(atWork.size(), 1);
  EXPECT_TRUE(before.contains(atWork));
  EXPECT_EQ(pool->maxThreadCount(), 1);
  // Once the first frame is on screen (no window here: the next turn of the event
  // loop), the pool may have all its threads again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return pool->maxThreadCount() == maxThreads; }, 2000));
}

TEST(FontWarmUp, EndsAfterFontconfigWhenNoApplicationFollows) {
  // A second copy of the program gives way before it makes its window.
  FontWarmUp fonts;
  EXPECT_EQ(fonts.themeFamilyInstalled(), QFontDatabase::hasFamily(themeFontFamily()));
  fonts.wait();
  fonts.wait();
}
