#include <QCoreApplication>
#include <QDir>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "services/backup_job.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"
#include "support/wait_for.h"
#include "support/zip_contents.h"

namespace {

// Holds the worker at its n-th report until the test lets it go, or until the job
// it watches is asked to stop, and says where it was held.
class Gate {
 public:
  explicit Gate(int at) : at_(at) {
    BackupJob::setWorkerHook([this](double) {
      if (++calls_ != at_) return;
      worker_ = std::this_thread::get_id();
      reached_.release();
      // Bounded: a test that never opens the gate fails instead of hanging.
      for (int i = 0; i < 20000 && !open_.tryAcquire(1, 1); ++i) {
        const BackupJob* job = watched_.load();
        if (job && job->cancelling()) break;
      }
    });
  }
  ~Gate() { BackupJob::setWorkerHook({}); }
  bool reached() { return reached_.tryAcquire(1, 20000); }
  void open() { open_.release(); }
  // Opens once the job is asked to stop (the test keeps the job alive meanwhile).
  void openOnCancel(const BackupJob* job) { watched_.store(job); }
  std::thread::id worker() const { return worker_; }

 private:
  const int at_;
  std::atomic<int> calls_{0};
  std::thread::id worker_;
  QSemaphore reached_, open_;
  std::atomic<const BackupJob*> watched_{nullptr};
};

// Waits for the workers to end without handling events: what they hand over stays queued.
bool workersEnded() {
  for (int i = 0; i < 20000; ++i) {
    if (BackupJob::running() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class BackupJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_shared<DriftDb>(main.path());
    // Enough rows for the database copy to report along its way.
    db->db().exec("BEGIN");
    for (int i = 0; i < 3000; ++i)
      db->db().execute("INSERT INTO clients (id, updated_at, nom) VALUES (?, ?, ?)",
                       {QString("c%1").arg(i), kStamp, QString("Client %1").arg(i)});
    db->db().exec("COMMIT");
  }
  void TearDown() override { BackupJob::stopAll(); }

  QStringList backupsFolder() const {
    return QDir(main.docs.path("backups")).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
  }
  std::shared_ptr<BackupJob> start(BackupJob::Kind kind, const QObject* context) {
    BackupJob::Handlers handlers;
    handlers.progress = [this](double fraction) { fractions.push_back(fraction); };
    handlers.done = [this](const BackupJob::Result& r) {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      results.push_back(r);
    };
    return BackupJob::start(kind, main.docs.root(), context, std::move(handlers));
  }
  qint64 clients() { return db->db().scalar("SELECT COUNT(*) FROM clients").toLongLong(); }

  MainDbFixture main;
  std::shared_ptr<DriftDb> db;
  std::vector<double> fractions;
  std::vector<BackupJob::Result> results;
};

// The window's thread starts the job and goes on: while the worker copies the
// database, the window writes into it; the archive holds what was there before.
TEST_F(BackupJobTest, TheArchiveIsMadeOnAWorkerWhileTheWindowWrites) {
  for (const auto kind : {BackupJob::Kind::databaseOnly, BackupJob::Kind::full}) {
    SCOPED_TRACE(int(kind));
    results.clear();
    QObject context;
    Gate gate(2);  // the second report comes from inside the database copy
    start(kind, &context);
    ASSERT_TRUE(gate.reached());
    EXPECT_NE(gate.worker(), std::this_thread::get_id());
    EXPECT_TRUE(results.empty());
    db->db().execute("INSERT INTO clients (id, updated_at, nom) VALUES (?, ?, 'Pendant')",
                     {QString("w%1").arg(int(kind)), kStamp});
    gate.open();
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }, 20000));
    ASSERT_EQ(results.size(), 1u);
    const BackupJob::Result made = results[0];
    EXPECT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    EXPECT_FALSE(made.cancelled);
    ASSERT_TRUE(QFileInfo::exists(made.archive));
    EXPECT_EQ(QFileInfo(made.archive).fileName().startsWith("tarvelinko_backup_auto_"),
              kind == BackupJob::Kind::databaseOnly);
    const auto members = readZip(made.archive);
    ASSERT_EQ(members.size(), 1u);
    test_files::write(main.docs.outside() + "/copie.db", members[0].bytes);
    SqliteDb copy(main.docs.outside() + "/copie.db", SqliteDb::OpenMode::ReadOnly);
    EXPECT_EQ(copy.scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_GE(copy.scalar("SELECT COUNT(*) FROM clients").toLongLong(), 3000);
    QFile::remove(made.archive);
  }
  EXPECT_EQ(clients(), 3002);
  EXPECT_FALSE(fractions.empty());
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

// Quitting stops a job half-way and waits for it: the database stays whole with
// everything written, and nothing of the job is left in the backups folder.
TEST_F(BackupJobTest, QuittingStopsTheJobCleanlyAndLosesNothing) {
  for (const int at : {1, 2}) {  // before the copy, inside it
    SCOPED_TRACE(at);
    results.clear();
    QObject context;
    Gate gate(at);
    std::shared_ptr<BackupJob> job = start(BackupJob::Kind::databaseOnly, &context);
    ASSERT_TRUE(gate.reached());
    gate.openOnCancel(job.get());
    BackupJob::stopAll();  // as the application does when it quits
    EXPECT_TRUE(job->cancelling());
    EXPECT_EQ(BackupJob::running(), 0);
    EXPECT_TRUE(backupsFolder().isEmpty()) << backupsFolder().join(", ").toStdString();
    QCoreApplication::processEvents();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].cancelled);
    EXPECT_TRUE(results[0].archive.isEmpty());
  }
  EXPECT_EQ(db->db().scalar("PRAGMA integrity_check").toString(), "ok");
  EXPECT_EQ(clients(), 3000);

  // The quit of the event loop is what stops them in the application.
  QObject context;
  Gate gate(2);
  std::shared_ptr<BackupJob> job = start(BackupJob::Kind::databaseOnly, &context);
  ASSERT_TRUE(gate.reached());
  gate.openOnCancel(job.get());
  QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  EXPECT_TRUE(job->cancelling());
  EXPECT_EQ(BackupJob::running(), 0);
  EXPECT_TRUE(backupsFolder().isEmpty());
}

// A job whose screen goes is stopped and leaves nothing; one cancelled after its
// archive was made takes the archive away.
TEST_F(BackupJobTest, AJobWithoutItsScreenOrCancelledLeavesNoFile) {
  {
    auto context = std::make_unique<QObject>();
    Gate gate(2);
    std::shared_ptr<BackupJob> job = start(BackupJob::Kind::full, context.get());
    ASSERT_TRUE(gate.reached());
    context.reset();
    EXPECT_TRUE(job->cancelling());
    gate.open();
    ASSERT_TRUE(workersEnded());
    QCoreApplication::processEvents();
    EXPECT_TRUE(results.empty()) << "no word to a screen that is gone";
    EXPECT_TRUE(backupsFolder().isEmpty());
  }
  {
    QObject context;
    Gate gate(1000000);  // never held
    std::shared_ptr<BackupJob> job = start(BackupJob::Kind::databaseOnly, &context);
    ASSERT_TRUE(workersEnded());
    ASSERT_EQ(backupsFolder().size(), 1) << "made, not yet handed over";
    job->cancel();
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }, 20000));
    EXPECT_TRUE(results[0].cancelled);
    EXPECT_TRUE(backupsFolder().isEmpty());
  }
}

}  // namespace
