#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "data/db/database_bootstrap.h"
#include "data/db/drift_db.h"
#include "features/sauvegarde/backup_screen.h"
#include "services/backup_job.h"
#include "services/cloud_sync_controller.h"
#include "shared/documents_paths.h"
#include "shared/clock.h"
#include "shared/data_hold.h"
#include "support/fake_drive_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

const QDateTime kT0 = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::LocalTime);

// One user's cloud shared by the devices of a test: snapshots in memory, dated
// by the test clock when uploaded. With `holdLists`, listings wait for release().
class FakeSyncCloud : public SyncCloud {
 public:
  struct Stored {
    SyncSnapshot snapshot;
    QByteArray content;
  };
  QList<Stored> stored;
  int lists = 0, uploads = 0;
  QStringList removed;
  bool holdLists = false;
  QList<std::function<void()>> held;
  QString downloadError;
  QString uploadError;
  bool emptyDownload = false;
  int nextId = 1;

  void add(const QString& name, std::optional<QDateTime> date, const QByteArray& content = "PK") {
    stored << Stored{{name, date, QString("id%1").arg(nextId++)}, content};
  }
  void release() {
    auto pending = std::move(held);
    held.clear();
    for (auto& f : pending) f();
  }
  void list(const QObject*, std::function<void(QList<SyncSnapshot>)> done) override {
    ++lists;
    auto answer = [this, done] {
      QList<SyncSnapshot> out;
      for (const auto& s : stored) out << s.snapshot;
      done(out);
    };
    if (holdLists) {
      held << answer;
      return;
    }
    QTimer::singleShot(0, answer);
  }
  void upload(const QString& file, const QString& name, const QObject*,
              std::function<void(QString, QString)> done) override {
    ++uploads;
    if (!uploadError.isEmpty()) {
      QTimer::singleShot(0, [done, error = uploadError] { done({}, error); });
      return;
    }
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    add(name, Clock::nowDateTime(), f.readAll());
    const QString id = stored.last().snapshot.locator;
    QTimer::singleShot(0, [done, id] { done(id, {}); });
  }
  void download(const SyncSnapshot& snapshot, const QString& destination, const QObject*,
                std::function<void(QString)> done) override {
    QFile out(destination);
    out.open(QIODevice::WriteOnly);
    for (const auto& s : stored)
      if (s.snapshot.locator == snapshot.locator && !emptyDownload) out.write(s.content);
    out.close();
    const QString error = downloadError;
    QTimer::singleShot(0, [done, error] { done(error); });
  }
  void remove(const SyncSnapshot& snapshot, const QObject*, std::function<void()> done) override {
    removed << snapshot.locator;
    stored.removeIf([&](const Stored& s) { return s.snapshot.locator == snapshot.locator; });
    QTimer::singleShot(0, done);
  }
};

// One device: its database file time and its snapshot maker.
struct Device {
  std::optional<QDateTime> changedAt;
  int snapshots = 0;
  bool snapshotFails = false;
  bool timeFails = false;
  QByteArray content;
};

class CloudSyncControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { at(kT0); }
  void TearDown() override {
    Clock::setNow({});
    DataHold::release();
  }
  void at(const QDateTime& t) { Clock::setFixed(t); }

  std::unique_ptr<CloudSyncController> device(Device& d, const QString& id, bool enabled = true,
                                              std::shared_ptr<SyncCloud> cloudFor = nullptr) {
    Platform::preferences().setString("sync_device_id", id);
    Platform::preferences().setBool("sync_enabled", enabled);
    Platform::preferences().remove("sync_last_ts");
    CloudSyncController::Deps deps;
    std::shared_ptr<SyncCloud> c = cloudFor ? cloudFor : cloud;
    deps.cloud = [c](SyncDestination) { return c; };
    deps.localChangedAt = [&d] {
      if (d.timeFails) throw std::runtime_error("stat");
      return d.changedAt;
    };
    deps.makeSnapshot = [this, &d](const QObject*, std::function<void(std::optional<QString>)> done) {
      if (d.snapshotFails) return done(std::nullopt);
      const QString path = tmp.path() + QString("/snap%1.zip").arg(++d.snapshots);
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.write(d.content);
      f.close();
      done(path);
    };
    deps.tempDir = tmp.path();
    auto c2 = std::make_unique<CloudSyncController>(deps);
    c2->init();
    return c2;
  }
  void settle(CloudSyncController& c) { ASSERT_TRUE(waitFor([&] { return !c.busy(); }, 10000)); }
  std::optional<QString> merge(CloudSyncController& c) {
    std::optional<std::optional<QString>> out;
    QObject context;
    c.prepareMerge(&context, [&](std::optional<QString> f) { out = f; });
    EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 10000));
    return out.value_or(std::nullopt);
  }

  // A sent its base to the cloud a minute ago; B, last changed before it, has not met it yet.
  std::unique_ptr<CloudSyncController> afterTheOtherDeviceSent() {
    sender = device(senderBase, "aaaaaaaa");
    auto receiver = device(receiverBase, "bbbbbbbb");
    sender->autoSync();
    settle(*sender);
    at(kT0.addSecs(60));
    return receiver;
  }

  TempDocuments docs;
  QTemporaryDir tmp;
  std::shared_ptr<FakeSyncCloud> cloud = std::make_shared<FakeSyncCloud>();
  Device senderBase{kT0.addSecs(-3600), 0, false, false, "base de A"};
  Device receiverBase{kT0.addSecs(-7200), 0, false, false, "base de B"};
  std::unique_ptr<CloudSyncController> sender;
};

TEST_F(CloudSyncControllerTest, FirstStartMakesAnIdentityAndStaysOff) {
  CloudSyncController c(CloudSyncController::defaultDeps([](auto done) { done(std::nullopt); }));
  QSignalSpy spy(&c, &SyncController::changed);
  c.init();
  EXPECT_EQ(c.deviceId().size(), 8);
  EXPECT_EQ(docs.preferences->getString("sync_device_id"), c.deviceId());
  EXPECT_EQ(c.state(), SyncState::disabled);
  EXPECT_FALSE(c.enabled());
  EXPECT_EQ(c.snapshotName(), "sync_" + c.deviceId() + ".zip");
  EXPECT_EQ(spy.count(), 1);

  CloudSyncController again(CloudSyncController::defaultDeps([](auto done) { done(std::nullopt); }));
  again.init();
  EXPECT_EQ(again.deviceId(), c.deviceId());
  c.autoSync();  // off: nothing happens
  EXPECT_FALSE(c.busy());
}

TEST_F(CloudSyncControllerTest, TwoDevicesMeetThroughTheCloud) {
  Device a{kT0.addSecs(-3600), 0, false, false, "base de A"};
  Device b{kT0.addSecs(-7200), 0, false, false, "base de B"};
  auto devA = device(a, "aaaaaaaa");
  auto devB = device(b, "bbbbbbbb");

  devA->autoSync();
  settle(*devA);
  ASSERT_EQ(cloud->stored.size(), 1);
  EXPECT_EQ(cloud->stored[0].snapshot.name, "sync_aaaaaaaa.zip");
  EXPECT_EQ(devA->state(), SyncState::idle);
  EXPECT_EQ(devA->message(), "À jour");
  EXPECT_EQ(devA->lastSync(), kT0);
  EXPECT_EQ(docs.preferences->getString("sync_last_ts"), "2026-12-01T10:00:00.000000");
  EXPECT_TRUE(QDir(tmp.path()).entryList({"snap*"}, QDir::Files).isEmpty());  // local archive removed

  // B never synchronised and has data of its own.
  at(kT0.addSecs(60));
  devB->checkRemote();
  settle(*devB);
  EXPECT_EQ(devB->state(), SyncState::conflict);
  EXPECT_EQ(devB->message(), "Conflit : cet appareil et un autre ont été modifiés");
  devB->autoSync();  // nothing pushed while a foreign change waits
  settle(*devB);
  EXPECT_EQ(cloud->uploads, 1);

  const std::optional<QString> file = merge(*devB);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, tmp.path() + "/sync_remote.zip");
  QFile downloaded(*file);
  ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
  EXPECT_EQ(downloaded.readAll(), "base de A");
  EXPECT_EQ(devB->state(), SyncState::syncing);
  EXPECT_EQ(b.snapshots, 1);  // the local safety copy
  devB->autoSync();           // the merge is still open
  EXPECT_EQ(devB->state(), SyncState::syncing);

  at(kT0.addSecs(120));
  devB->onMergeDone();
  settle(*devB);
  EXPECT_EQ(devB->state(), SyncState::idle);
  EXPECT_EQ(devB->message(), "À jour");
  EXPECT_EQ(devB->lastSync(), kT0.addSecs(120));
  // B kept data of its own that A does not hold: it goes to the cloud, and A is told so.
  EXPECT_EQ(cloud->uploads, 2);
  devA->checkRemote();
  settle(*devA);
  EXPECT_EQ(devA->state(), SyncState::available);
  // A takes it; A had nothing new of its own, so nothing goes back and both are up to date.
  at(kT0.addSecs(150));
  ASSERT_TRUE(merge(*devA));
  devA->onMergeDone();
  settle(*devA);
  EXPECT_EQ(devA->state(), SyncState::idle);
  EXPECT_EQ(cloud->uploads, 2);
  devB->checkRemote();
  settle(*devB);
  EXPECT_EQ(devB->state(), SyncState::idle);

  // A changes again but B did not: B sees changes available.
  at(kT0.addSecs(300));
  a.changedAt = kT0.addSecs(200);
  devA->autoSync();
  settle(*devA);
  devB->checkRemote();
  settle(*devB);
  EXPECT_EQ(devB->state(), SyncState::available);
  EXPECT_EQ(devB->message(), "Modifications disponibles depuis un autre appareil");
  // A's earlier snapshot went from the cloud when its newer one arrived; B's stays.
  ASSERT_EQ(cloud->stored.size(), 2);
  EXPECT_EQ(cloud->removed, QStringList{"id1"});
}

// What a synchronisation did → the status shown, by the controller and by the backup
// screen's card: "À jour" only once the drive holds this device's changes; a push refused
// or a snapshot not made leaves a state of its own, with its cause, until a push succeeds.
TEST_F(CloudSyncControllerTest, OutcomesTable) {
  const QString notSent = "Modifications de cet appareil non envoyées : ";
  struct Case {
    const char* what;
    // Set up the drive and the device, then synchronise.
    std::function<void(FakeDriveServer&, Device&, CloudSyncController&)> run;
    SyncState state;
    QString message;
    bool sent;  // the drive holds this device's snapshot, and the time is recorded
  };
  const auto autoSync = [&](FakeDriveServer&, Device&, CloudSyncController& c) {
    c.autoSync();
    settle(c);
  };
  const auto merged = [&](bool restored) {
    return [&, restored](FakeDriveServer&, Device&, CloudSyncController& c) {
      ASSERT_TRUE(merge(c));
      if (restored) c.onMergeDone();
      else c.onMergeLeft();
      settle(c);
    };
  };
  const Case cases[] = {
      {"push stored", autoSync, SyncState::idle, "À jour", true},
      {"upload refused",
       [&](FakeDriveServer& drive, Device& d, CloudSyncController& c) {
         drive.uploadAnswer = FakeDriveServer::Response{507, R"({"error":"storageQuotaExceeded"})"};
         autoSync(drive, d, c);
       },
       SyncState::notSent, notSent + "Upload Drive échoué (HTTP 507)", false},
      {"snapshot failed",
       [&](FakeDriveServer& drive, Device& d, CloudSyncController& c) {
         d.snapshotFails = true;
         autoSync(drive, d, c);
       },
       SyncState::notSent, notSent + "la copie de la base n'a pas pu être faite", false},
      {"no drive token",
       [&](FakeDriveServer& drive, Device& d, CloudSyncController& c) {
         drive.validTokens.clear();
         autoSync(drive, d, c);
       },
       SyncState::notSent, {}, false},
      {"merge done, what it kept refused",
       [&](FakeDriveServer& drive, Device& d, CloudSyncController& c) {
         drive.uploadAnswer = FakeDriveServer::Response{507, "{}"};
         merged(true)(drive, d, c);
       },
       SyncState::notSent, notSent + "Upload Drive échoué (HTTP 507)", false},
      {"merge done, what it kept sent", merged(true), SyncState::idle, "À jour", true},
      {"merge left", merged(false), SyncState::conflict, "Conflit : cet appareil et un autre ont été modifiés", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDriveServer drive;
    auto driveCloud = std::make_shared<DriveSyncCloud>([](auto done) { done(QString("jeton-valide")); });
    Device a{kT0.addSecs(-60), 0, false, false, "A1"};
    auto devA = device(a, "aaaaaaaa", true, driveCloud);
    if (std::string(c.what).find("merge") != std::string::npos) {
      // Another device sent its base: both sides changed.
      drive.addFile("sync_bbbbbbbb.zip", "B", "2026-12-01T09:59:00.000Z");
      devA->checkRemote();
      settle(*devA);
    }
    c.run(drive, a, *devA);
    EXPECT_EQ(devA->state(), c.state);
    if (!c.message.isEmpty()) EXPECT_EQ(devA->message(), c.message);
    else EXPECT_TRUE(devA->message().startsWith(notSent)) << devA->message().toStdString();
    EXPECT_EQ(SyncCard::statusText(*devA).startsWith("À jour"), c.state == SyncState::idle)
        << SyncCard::statusText(*devA).toStdString();
    const bool held = std::any_of(drive.files.begin(), drive.files.end(),
                                  [](const auto& f) { return f.name == "sync_aaaaaaaa.zip"; });
    EXPECT_EQ(held, c.sent);
    EXPECT_EQ(devA->lastSync().has_value(), c.sent || std::string(c.what).find("merge done") == 0);
    if (c.state != SyncState::notSent) continue;
    // The second check of the automatic pass finds nothing newer: still not sent.
    devA->checkRemote();
    settle(*devA);
    EXPECT_EQ(devA->state(), SyncState::notSent);
    // Tried again once the cause is gone: sent, "À jour".
    drive.uploadAnswer.reset();
    drive.validTokens = {"jeton-valide"};
    a.snapshotFails = false;
    devA->autoSync();
    settle(*devA);
    EXPECT_EQ(devA->state(), SyncState::idle);
    EXPECT_EQ(devA->message(), "À jour");
  }
}

// A merge left without restoring records nothing and sends nothing: the device still says
// the two sides differ, and a later merge done goes through as usual.
TEST_F(CloudSyncControllerTest, AMergeLeftWithoutRestoringLeavesTheTwoSidesApart) {
  auto devB = afterTheOtherDeviceSent();
  devB->checkRemote();
  settle(*devB);
  ASSERT_EQ(devB->state(), SyncState::conflict);
  const QString conflict = devB->message();
  const int uploads = cloud->uploads;

  ASSERT_TRUE(merge(*devB));
  at(kT0.addSecs(120));
  devB->onMergeLeft();
  settle(*devB);
  EXPECT_FALSE(devB->busy());
  EXPECT_EQ(devB->state(), SyncState::conflict);
  EXPECT_EQ(devB->message(), conflict);
  EXPECT_EQ(devB->lastSync(), std::nullopt);
  EXPECT_EQ(cloud->uploads, uploads);
  devB->autoSync();  // the other side's change still waits: nothing is sent over it
  settle(*devB);
  EXPECT_EQ(cloud->uploads, uploads);
  EXPECT_NE(devB->message(), "À jour");

  ASSERT_TRUE(merge(*devB));
  devB->onMergeDone();
  settle(*devB);
  EXPECT_EQ(devB->message(), "À jour");
  EXPECT_EQ(devB->lastSync(), kT0.addSecs(120));
  EXPECT_EQ(cloud->uploads, uploads + 1);
}

TEST_F(CloudSyncControllerTest, ListingsThatNeverCount) {
  Device a{kT0.addSecs(-60), 0, false, false, "x"};
  auto devA = device(a, "aaaaaaaa");
  cloud->add("sync_aaaaaaaa.zip", kT0.addDays(300));  // its own, however new
  cloud->add("sync_cccccccc.zip", std::nullopt);       // undated
  devA->checkRemote();
  settle(*devA);
  EXPECT_EQ(devA->state(), SyncState::idle);
  EXPECT_FALSE(merge(*devA));
  EXPECT_EQ(devA->state(), SyncState::idle);

  // iCloud lists nothing, whatever the drive holds; its transfers are refused.
  Device b{kT0.addSecs(-60), 0, false, false, "y"};
  cloud->add("sync_dddddddd.zip", kT0);
  auto devB = device(b, "bbbbbbbb", true, std::make_shared<ICloudSyncCloud>());
  devB->setDestination(SyncDestination::icloud);
  EXPECT_EQ(docs.preferences->getString("sync_destination"), "icloud");
  devB->autoSync();
  settle(*devB);
  // The refused push records nothing, and says so.
  EXPECT_EQ(devB->state(), SyncState::notSent);
  EXPECT_EQ(devB->message(), "Modifications de cet appareil non envoyées : iCloud n'est pas disponible sur cet ordinateur.");
  EXPECT_FALSE(devB->lastSync());
}

TEST_F(CloudSyncControllerTest, CallsNeverOverlap) {
  Device a{kT0.addSecs(-60), 0, false, false, "x"};
  auto devA = device(a, "aaaaaaaa");
  cloud->holdLists = true;
  devA->autoSync();
  EXPECT_EQ(devA->state(), SyncState::checking);
  devA->autoSync();
  devA->checkRemote();
  devA->pushSnapshot();
  EXPECT_FALSE(merge(*devA));
  EXPECT_EQ(cloud->lists, 1);
  EXPECT_EQ(a.snapshots, 0);
  cloud->holdLists = false;
  cloud->release();
  settle(*devA);
  EXPECT_EQ(cloud->uploads, 1);

  // A full restore holds every synchronisation.
  DataHold::hold();
  a.changedAt = kT0.addSecs(30);
  at(kT0.addSecs(60));
  devA->autoSync();
  EXPECT_FALSE(devA->busy());
  EXPECT_EQ(cloud->lists, 3);
}

TEST_F(CloudSyncControllerTest, TransitionTable) {
  Device a{kT0.addSecs(-60), 0, false, false, "x"};
  auto devA = device(a, "aaaaaaaa", false);
  QSignalSpy spy(devA.get(), &SyncController::changed);
  devA->setEnabled(true);
  EXPECT_EQ(docs.preferences->getBool("sync_enabled"), true);
  EXPECT_GE(spy.count(), 1);
  EXPECT_TRUE(devA->busy());  // switched on: synchronises at once
  settle(*devA);
  devA->setEnabled(false);
  EXPECT_EQ(devA->state(), SyncState::disabled);
  devA->setEnabled(true);
  settle(*devA);

  struct Case {
    const char* what;
    std::function<void()> arrange;
    SyncState expected;
    const char* message;
  };
  const Case cases[] = {
      {"the database file cannot be read", [&] { a.timeFails = true; }, SyncState::error, "Vérification impossible"},
      {"no safety copy", [&] { a.snapshotFails = true; }, SyncState::error, "Synchronisation impossible"},
      {"download refused", [&] { cloud->downloadError = "HTTP 500"; }, SyncState::error,
       "Synchronisation impossible"},
      {"download empty", [&] { cloud->emptyDownload = true; }, SyncState::error, "Téléchargement incomplet"},
  };
  for (const Case& c : cases) {
    a = Device{kT0.addSecs(-60), 0, false, false, "x"};
    cloud->downloadError.clear();
    cloud->emptyDownload = false;
    cloud->stored.clear();
    cloud->add("sync_bbbbbbbb.zip", kT0.addSecs(30), "B");
    c.arrange();
    if (a.timeFails) {
      devA->checkRemote();
      settle(*devA);
    } else {
      EXPECT_FALSE(merge(*devA)) << c.what;
    }
    EXPECT_EQ(devA->state(), c.expected) << c.what;
    EXPECT_EQ(devA->message(), c.message) << c.what;
    EXPECT_FALSE(devA->busy()) << c.what;
  }
}

// The drive as the synchronisation sees it: snapshots are listed although their
// names are not backup names, and this device's older ones are deleted.
TEST_F(CloudSyncControllerTest, DriveCloudListsSnapshotsAndDeletesOlderOwnOnes) {
  FakeDriveServer drive;
  drive.addFile("sync_bbbbbbbb.zip", "B", "2026-12-01T08:00:00.000Z");
  drive.addFile("sync_zzzzzzzz.zip", "Z", "pas une date");
  drive.addFile("tarvelinko_backup_1.zip", "T");
  auto driveCloud = std::make_shared<DriveSyncCloud>([](auto done) { done(QString("jeton-valide")); });
  Device a{kT0.addSecs(-60), 0, false, false, "A1"};
  auto devA = device(a, "aaaaaaaa", true, driveCloud);
  devA->autoSync();
  settle(*devA);
  EXPECT_EQ(devA->state(), SyncState::conflict);  // B's snapshot is newer than never

  const std::optional<QString> file = merge(*devA);
  ASSERT_TRUE(file);
  devA->onMergeDone();
  settle(*devA);
  a.changedAt = Clock::nowDateTime().addSecs(10);
  at(kT0.addSecs(60));
  devA->pushSnapshot();
  settle(*devA);
  a.changedAt = kT0.addSecs(90);
  at(kT0.addSecs(120));
  devA->pushSnapshot();
  settle(*devA);
  QStringList own;
  for (const auto& f : drive.files)
    if (f.name == "sync_aaaaaaaa.zip") own << QString::fromUtf8(f.content);
  EXPECT_EQ(own, QStringList{"A1"});
  // What A kept of its own went up after the merge, then each change of A.
  EXPECT_EQ(drive.requestsTo("/upload/drive/v3/files").size(), 3);

  auto offline = std::make_shared<DriveSyncCloud>([](auto done) { done(std::nullopt); });
  Device b{kT0, 0, false, false, "B"};
  auto devB = device(b, "bbbbbbbb", true, offline);
  EXPECT_FALSE(merge(*devB));  // no token: nothing listed
  EXPECT_EQ(devB->state(), SyncState::idle);
}

// A local change is read from the stamps of the rows, a commit still in the log
// included: a checkpoint or a copy that moves the file's time is not one.
TEST_F(CloudSyncControllerTest, LocalChangeIsTheLastStampNotTheFileTime) {
  const QString path = DatabaseBootstrap(DocumentsPaths::root()).open().dbPath;
  DriftDb db(path);
  db.clients().insert({.id = "c1", .updatedAt = "2026-12-01T10:00:00.000000Z"});
  const auto localChangedAt = CloudSyncController::defaultDeps([](auto done) { done(std::nullopt); }).localChangedAt;
  const QDateTime first = timestamps::parseIso("2026-12-01T10:00:00.000000Z");
  EXPECT_EQ(localChangedAt().value(), first);
  const QDateTime later = QDateTime::currentDateTime().addDays(30);
  for (const QString& file : {path, path + "-wal"}) {
    QFile f(file);
    if (!f.exists()) continue;
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(later, QFileDevice::FileModificationTime));
  }
  EXPECT_EQ(localChangedAt().value(), first);
  db.clients().insert({.id = "c2", .updatedAt = "2026-12-02T08:00:00.000000Z"});
  EXPECT_EQ(localChangedAt().value(), timestamps::parseIso("2026-12-02T08:00:00.000000Z"));
}

// The device's snapshot is made off the window's thread: it is handed over later, and
// not at all once its controller is gone.
TEST_F(CloudSyncControllerTest, TheSnapshotIsMadeOffTheWindowThread) {
  DatabaseBootstrap(DocumentsPaths::root()).open();
  const auto makeSnapshot = CloudSyncController::defaultDeps([](auto done) { done(std::nullopt); }).makeSnapshot;
  QObject context;
  std::optional<std::optional<QString>> made;
  makeSnapshot(&context, [&](std::optional<QString> archive) { made = archive; });
  EXPECT_FALSE(made.has_value()) << "the caller goes on while it is made";
  ASSERT_TRUE(waitFor([&] { return made.has_value(); }, 20000));
  ASSERT_TRUE(made->has_value());
  EXPECT_TRUE(QFileInfo(**made).fileName().startsWith("tarvelinko_backup_auto_"));
  EXPECT_TRUE(QFile::exists(**made));

  auto gone = std::make_unique<QObject>();
  bool called = false;
  makeSnapshot(gone.get(), [&](std::optional<QString>) { called = true; });
  gone.reset();
  waitFor([] { return BackupJob::running() == 0; }, 20000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);
  EXPECT_EQ(QDir(DocumentsPaths::root() + "/backups").entryList({"*.zip"}, QDir::Files),
            QStringList{QFileInfo(**made).fileName()});
}

}  // namespace
