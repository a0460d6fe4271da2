/*
 * Drives the backup screen through its real widgets, against a fake drive server, fake sign-in,
 * sync and sharing, and a temporary data folder. A test puts files, stored keys or drive answers
 * in place, opens the screen on the router, clicks, then reads back the snack bar, the lists and
 * what reached the fakes. State must be set before the page opens when the page reads it on
 * opening, as with the access token. Work that ends later is awaited with the EVENTUALLY macros or
 * waitFor, while a plain check right after a click proves what the screen did before returning to
 * the event loop. The full restore goes through replaceable operations, so neither the database
 * nor the process is really closed.
 */
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "data/db/drift_db.h"
#include "features/sauvegarde/backup_compare_screen.h"
#include "features/sauvegarde/backup_screen.h"
#include "platform/file_sharer.h"
#include "platform/preference_store.h"
#include "services/backup_reminder.h"
#include "services/backup_restore.h"
#include "shared/bottom_sheet.h"
#include "shared/data_hold.h"
#include "shared/info_banner.h"
#include "shared/progress_spinner.h"
#include "shared/snack_bar.h"
#include "support/fake_drive.h"
#include "support/fake_drive_server.h"
#include "support/held_pool.h"
#include "support/main_db_fixture.h"
#include "support/sheet_rows.h"
#include "support/test_files.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/zip_contents.h"

namespace {

// Shared ground of the tests: one data folder, one fake drive and one shown window per test.
// Member order matters, since the router takes the scope and the window comes from the router;
// destruction runs the other way.
class BackupScreenTest : public ::testing::Test {
 protected:
  // The overrides go in before the router builds its widget, because the pages under it read these
  // providers; a later override could leave the dashboard on the real ones.
  void SetUp() override {
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    scope.override(driveAuthProvider, std::static_pointer_cast<GoogleDriveAuth>(auth));
    scope.override(syncControllerProvider, std::static_pointer_cast<SyncController>(sync));
    Platform::setFileSharer(sharer);
    window.reset(router.widget());
    window->resize(1000, 900);
    window->show();
  }
  // DataHold is reached through static calls, so it would outlive the fixture: a test that ends
  // after a successful restore still holds it, and the next test would start with its data held.
  void TearDown() override {
    DataHold::release();
    window.reset();
  }
  // Opens a new page on the router, with the real restore operations unless a test passes its own.
  // It returns once the drive status has finished loading, so a test can read the connection at
  // once.
  BackupScreen* open(std::optional<BackupScreen::RestoreOps> ops = std::nullopt) {
    scope.invalidate(driveStatusProvider);  // the shell read it before the test stored a token
    auto* screen = ops ? new BackupScreen(scope, *ops) : new BackupScreen(scope);
    router.pushPage(screen, window.get());
    // An EXPECT rather than an ASSERT: the fatal form returns without a value, which a function
    // returning a pointer cannot do.
    EXPECT_TRUE(waitFor([&] { return !scope.read(driveStatusProvider)->isLoading(); }, 10000));
    return screen;
  }
  QString banner(BackupScreen* s) { return s->findChild<InfoBanner*>("driveBanner")->text(); }
  // Gives an empty string when no bar is shown, so a waiting check can poll it before the message
  // arrives.
  QString snack() {
    SnackBar* bar = SnackBar::current(window.get());
    return bar ? bar->message() : QString();
  }
  // Makes a file of the given size filled with 'x'. It has the name of a backup but not the
  // content of one, which is enough for listing, copying and the faked restores. The file is
  // closed, and so fully written, when the function returns.
  void writeLocal(const QString& name, qint64 bytes) {
    QDir().mkpath(main.docs.path("backups"));
    QFile f(main.docs.path("backups/" + name));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(bytes, 'x'));
  }

  MainDbFixture main;
  FakeDriveServer drive;
  // The dashboard under the router tries its automatic backup once the first frame is
  // painted, after a test stored its token: these tests count the screen's own uploads.
  FakeAutoBackup dashboardBackup;
  std::shared_ptr<FakeGoogleDriveAuth> auth = std::make_shared<FakeGoogleDriveAuth>();
  std::shared_ptr<FakeSyncController> sync = std::make_shared<FakeSyncController>();
  std::shared_ptr<FakeFileSharer> sharer = std::make_shared<FakeFileSharer>();
  // Declared after the fakes and before the router, so the overrides have something to point to
  // and the router never outlives its scope.
  ProviderScope scope;
  Router router{scope};
  std::unique_ptr<QWidget> window;
};

TEST_F(BackupScreenTest, DisconnectedScreenShowsLocalBackupsOnly) {
  // 1,572,864 bytes are 1.5 × 1024 × 1024, shown below as "1,5 Mo" with a decimal comma.
  writeLocal("tarvelinko_backup_2026.zip", 1'572'864);
  writeLocal("ancienne.db", 1024);
  writeLocal("notes.txt", 10);
  BackupScreen* s = open();
  EXPECT_EVENTUALLY_EQ(banner(s), "Connectez Google Drive pour sauvegarder vos données dans le cloud.");
  EXPECT_EQ(s->findChild<InfoBanner*>("driveBanner")->kind(), BannerKind::warning);
  EXPECT_EQ(s->findChild<QPushButton*>("accountButton")->text(), "Se connecter à Google");
  EXPECT_FALSE(s->findChild<QPushButton*>("driveBackupButton")->isEnabled());
  EXPECT_TRUE(labelTexts(s).contains("Connectez-vous pour voir vos sauvegardes."));
  // Three files were written but notes.txt is not a backup: the .zip and the old .db count, the
  // text file does not.
  ASSERT_EQ(s->localBackups().size(), 2);
  QStringList details;
  // The details are joined before they are searched, so the test does not depend on the order of
  // the rows.
  for (QLabel* l : s->findChildren<QLabel*>("backupDetail")) details << l->text();
  ASSERT_EQ(details.size(), 2);
  EXPECT_TRUE(details.join("|").contains(" · 1,5 Mo")) << details.join("|").toStdString();
  EXPECT_TRUE(details.join("|").contains("ancienne sauvegarde · ")) << details.join("|").toStdString();

  // Delete: at once, without a question.
  const int before = s->localBackups().size();
  s->findChildren<QToolButton*>("deleteRowButton").first()->click();
  // Read with no event loop in between: the click itself removes the file from the list, and a
  // confirmation dialog would leave the count at 2.
  EXPECT_EQ(s->localBackups().size(), before - 1);
}

// Checks the text of a row without a screen. The old-backup prefix depends on the .db ending
// whatever its case, and an unknown size drops the last part instead of showing zero.
TEST_F(BackupScreenTest, DetailLineTable) {
  const QDateTime t(QDate(2026, 3, 5), QTime(10, 15));
  EXPECT_EQ(BackupScreen::detailLine("a.zip", t, 1'572'864), "05/03/2026 à 10:15 · 1,5 Mo");
  EXPECT_EQ(BackupScreen::detailLine("VIEILLE.DB", t, std::nullopt), "ancienne sauvegarde · 05/03/2026 à 10:15");
}

TEST_F(BackupScreenTest, ConnectedScreenListsAndUploadsToTheDrive) {
  // Stored before the page opens; open() then invalidates the drive status, so it is read again
  // with this token.
  main.docs.secureStore->values.insert(kGoogleAccessTokenKey, "jeton-valide");
  drive.addFile("tarvelinko_backup_old.zip", "PK-old");
  // The upper-case ending checks that the cloud list does not filter on case: both files must
  // appear.
  drive.addFile("Sauvegarde mars.ZIP", "PK-mars");
  // A snooze left from an earlier reminder, there so that its removal by a successful backup can
  // be seen.
  main.docs.preferences->setInt(kLastSkipKey, 1);
  BackupScreen* s = open();
  EXPECT_EVENTUALLY_TRUE(s->connected());
  EXPECT_EQ(banner(s), "Google Drive connecté — vos sauvegardes vont dans le dossier TARVELINKO.");
  EXPECT_EQ(s->findChild<QPushButton*>("accountButton")->text(), "Déconnexion");
  EXPECT_EVENTUALLY_EQ(s->cloudBackups().size(), 2);

  s->findChild<QPushButton*>("driveBackupButton")->click();
  // Nothing has run since the click, so busy must be set by the click itself; that state and the
  // button text are what the user sees until the upload ends.
  EXPECT_TRUE(s->busy());
  EXPECT_EQ(s->findChild<QPushButton*>("driveBackupButton")->text(), "En cours…");
  EXPECT_EVENTUALLY_EQ(snack(), "Sauvegarde envoyée sur Drive ✔");
  EXPECT_FALSE(s->busy());
  // Exactly one request, so one click starts one upload and the archive goes up in a single call
  // here.
  ASSERT_EQ(drive.requestsTo("/upload/drive/v3/files").size(), 1);
  EXPECT_TRUE(drive.files.last().name.startsWith("tarvelinko_backup_"));
  EXPECT_TRUE(getLastBackupTimestamp().has_value());
  EXPECT_FALSE(main.docs.preferences->contains(kLastSkipKey));
  // The two files already there plus the new one: the screen lists the drive again after an upload
  // without being asked.
  EXPECT_EVENTUALLY_EQ(s->cloudBackups().size(), 3);
  EXPECT_TRUE(s->localBackups().isEmpty());  // the uploaded archive does not stay

  // Forces the drive's answer to uploads until it is reset, so the failure is not a single one.
  drive.uploadAnswer = LocalHttpServer::Response{403, "{}"};
  s->backupToDrive();
  EXPECT_EVENTUALLY_EQ(snack(), "Erreur : Upload Drive échoué (HTTP 403)");
  EXPECT_FALSE(s->busy());
  // The archive waits for "Réessayer", which sends it once the drive takes it.
  auto* retryCard = s->findChild<QWidget*>("uploadRetryCard");
  EXPECT_TRUE(retryCard->isVisibleTo(s));
  EXPECT_EQ(s->localBackups().size(), 1);
  // The path is taken now because the retry must send this very archive and then delete it.
  const QString kept = s->localBackups().first().absoluteFilePath();
  drive.uploadAnswer.reset();
  s->findChild<QPushButton*>("retryUploadButton")->click();
  EXPECT_EVENTUALLY_EQ(snack(), "Sauvegarde envoyée sur Drive ✔");
  // The name on the drive equals the kept file's name, which shows that the retry sent the waiting
  // archive and not a fresh one.
  EXPECT_EQ(drive.files.last().name, QFileInfo(kept).fileName());
  EXPECT_FALSE(QFile::exists(kept));
  EXPECT_FALSE(retryCard->isVisibleTo(s));
  // Given up: the archive goes.
  drive.uploadAnswer = LocalHttpServer::Response{500, "{}"};
  s->backupToDrive();
  EXPECT_EVENTUALLY_EQ(snack(), "Erreur : Upload Drive échoué (HTTP 500)");
  EXPECT_EVENTUALLY_EQ(s->localBackups().size(), 1);
  s->findChild<QPushButton*>("abandonUploadButton")->click();
  EXPECT_TRUE(s->localBackups().isEmpty());
  EXPECT_FALSE(retryCard->isVisibleTo(s));

  // The same button signs in or out; here the screen is connected, so the click must reach logout.
  s->findChild<QPushButton*>("accountButton")->click();
  EXPECT_EVENTUALLY_EQ(auth->logouts, 1);
}

// An upload cut short outlives its page and its run: the next page offers "Réessayer", and
// the upload goes on from what the drive holds, with no new archive made.
TEST_F(BackupScreenTest, AnUploadCutShortIsTakenUpByTheNextPageFromWhatTheDriveHolds) {
  main.docs.secureStore->values.insert(kGoogleAccessTokenKey, "jeton-valide");
  drive.uploadAnswer = LocalHttpServer::Response{403, "{}"};
  BackupScreen* s = open();
  EXPECT_EVENTUALLY_TRUE(s->connected());
  s->backupToDrive();
  EXPECT_EVENTUALLY_EQ(snack(), "Erreur : Upload Drive échoué (HTTP 403)");
  ASSERT_EQ(s->localBackups().size(), 1);
  const QString kept = s->localBackups().first().absoluteFilePath();
  // This stored record, not the page, carries the unfinished upload over: it must be there before
  // the page is popped.
  ASSERT_TRUE(main.docs.secureStore->values.contains(kDrivePendingUploadKey));
  // The first page goes before the second opens, so what the second one shows can only come from
  // the record and the file on disk.
  router.pop(s);
  QCoreApplication::processEvents();

  drive.uploadAnswer.reset();
  s = open();
  auto* retryCard = s->findChild<QWidget*>("uploadRetryCard");
  EXPECT_EVENTUALLY_TRUE(retryCard->isVisibleTo(s));
  // The card names the archive, so the user knows which backup is still waiting.
  EXPECT_TRUE(labelTexts(retryCard).join(" ").contains(QFileInfo(kept).fileName()));
  s->findChild<QPushButton*>("retryUploadButton")->click();
  EXPECT_EVENTUALLY_EQ(snack(), "Sauvegarde envoyée sur Drive ✔");
  EXPECT_EQ(drive.files.last().name, QFileInfo(kept).fileName());
  EXPECT_FALSE(QFile::exists(kept));
  EXPECT_FALSE(main.docs.secureStore->values.contains(kDrivePendingUploadKey));
  router.pop(s);
  QCoreApplication::processEvents();

  // A big archive whose session the drive keeps, half of it held: "Sauvegarder sur Google
  // Drive" sends the rest of it, and makes no other archive.
  QByteArray content(6 << 20, Qt::Uninitialized);
  // The i / 251 term keeps the pattern from repeating at each 256 bytes: byte 0 is 0 but byte 256
  // is (1792 + 1) % 256 = 1. The second half starts with 244, so sending from the wrong offset
  // would show in the comparison of contents.
  for (qsizetype i = 0; i < content.size(); ++i) content[i] = char((i * 7 + i / 251) % 256);
  QDir().mkpath(main.docs.path("backups"));
  const QString archive = main.docs.path("backups/tarvelinko_backup_2026-03-05T09-00-00.zip");
  test_files::write(archive, content);
  // The drive's side of the cut upload: session s99 expects 6 MiB and already holds the first 3
  // MiB.
  drive.sessions.insert("s99", {"tarvelinko_backup_2026-03-05T09-00-00.zip", "d0", content.size(), content.left(3 << 20)});
  // The application's side of the same upload. Size and modification time are read from the real
  // file so the record describes it exactly, the path is relative to the data folder, and the
  // address ends with the session inserted above.
  main.docs.secureStore->values.insert(
      kDrivePendingUploadKey,
      driveUploadRecordText({"backups/tarvelinko_backup_2026-03-05T09-00-00.zip",
                             "tarvelinko_backup_2026-03-05T09-00-00.zip", content.size(),
                             QFileInfo(archive).lastModified().toMSecsSinceEpoch(),
                             drive.server.baseUrl() + "/upload/drive/v3/files?uploadType=resumable&upload_id=s99"}));
  // Counted from zero, so bytes of the earlier upload in this test cannot hide a full resend.
  drive.chunkBytesReceived = 0;
  s = open();
  EXPECT_EVENTUALLY_TRUE(s->findChild<QWidget*>("uploadRetryCard")->isVisibleTo(s));
  EXPECT_EVENTUALLY_TRUE(s->connected());
  const qsizetype filesBefore = drive.files.size();
  s->findChild<QPushButton*>("driveBackupButton")->click();
  EXPECT_TRUE(s->busy());
  // Waits for the end of the work and not for the message: the upload before gave the same text,
  // so an old bar could satisfy a wait on it too early.
  EXPECT_EVENTUALLY_TRUE(!s->busy());
  EXPECT_EQ(snack(), "Sauvegarde envoyée sur Drive ✔");
  ASSERT_EQ(drive.files.size(), filesBefore + 1);
  EXPECT_TRUE(drive.files.last().content == content);
  // 6 MiB in all less the 3 MiB held leaves 3,145,728 bytes to receive; a restart from zero would
  // count twice that.
  EXPECT_EQ(drive.chunkBytesReceived, 3 << 20);
  EXPECT_TRUE(s->localBackups().isEmpty());
  EXPECT_FALSE(main.docs.secureStore->values.contains(kDrivePendingUploadKey));
}

// No token is stored, so sharing must work without the drive. Unlike an uploaded archive, the
// shared one stays in the list, and it counts as a backup for the reminder.
TEST_F(BackupScreenTest, ShareKeepsTheArchiveAndClearsTheSnooze) {
  main.docs.preferences->setInt(kLastSkipKey, 1);
  BackupScreen* s = open();
  s->findChild<QPushButton*>("shareButton")->click();
  EXPECT_EVENTUALLY_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(sharer->requests[0].mimeType, "application/zip");
  EXPECT_TRUE(QFile::exists(sharer->requests[0].path));
  EXPECT_FALSE(main.docs.preferences->contains(kLastSkipKey));
  EXPECT_TRUE(getLastBackupTimestamp().has_value());
  EXPECT_EVENTUALLY_EQ(s->localBackups().size(), 1);
}

// The archive is made beside the window's thread: the click returns at once, the
// progress layer follows it, and its "Annuler" leaves nothing behind.
TEST_F(BackupScreenTest, TheArchiveIsMadeBesideTheWindowAndCanBeCancelled) {
  for (int i = 0; i < 5; ++i) {
    QDir().mkpath(main.docs.path("dossiers/2025/A/photos"));
    QFile f(main.docs.path(QString("dossiers/2025/A/photos/p%1.jpg").arg(i)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Five photos of 300,000 bytes give the archive real content to pack, and the entries counted
    // at the end of the test.
    f.write(QByteArray(300'000, char('a' + i)));
  }
  BackupScreen* s = open();
  s->findChild<QPushButton*>("shareButton")->click();
  EXPECT_TRUE(s->busy());
  EXPECT_EQ(s->progressLabel(), "Création de la sauvegarde…");
  // The button is looked for without running the event loop, so the cancel is asked before any
  // result of the work can be delivered to the window.
  QPushButton* cancel = s->findChild<QPushButton*>("progressCancel");
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(cancel->isVisible());
  cancel->click();
  EXPECT_EVENTUALLY_EQ(snack(), "Sauvegarde annulée");
  EXPECT_FALSE(s->busy());
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_TRUE(sharer->requests.isEmpty());
  // Hidden files are listed too, so a partial archive under a dotted name would also fail the
  // test.
  EXPECT_TRUE(QDir(main.docs.path("backups")).entryList(QDir::Files | QDir::Hidden).isEmpty());

  // Not cancelled: the archive is handed over, the layer gone.
  s->findChild<QPushButton*>("shareButton")->click();
  // The second click also shows that the earlier cancel does not carry over to a new archive.
  EXPECT_EVENTUALLY_EQ(sharer->requests.size(), 1);
  EXPECT_FALSE(s->findChild<QWidget*>("progressLayer")->isVisible());
  // The five photos and one other entry.
  EXPECT_EQ(readZip(sharer->requests[0].path).size(), 6u);
}

// The fake sign-in fails while it has no token to give. The second try on the same page shows that
// a failure does not block the next attempt, and both are counted.
TEST_F(BackupScreenTest, SignInFailureIsShown) {
  BackupScreen* s = open();
  s->signIn();
  EXPECT_EVENTUALLY_EQ(snack(), "Erreur : Connexion Google échouée");
  auth->loginToken = "jeton-valide";
  s->signIn();
  EXPECT_EVENTUALLY_EQ(snack(), "Google Drive connecté ✔");
  EXPECT_EQ(auth->logins, 2);
}

// A restore works on a file of its own: a zip is copied, a bare database is packed into a zip, and
// in both cases the source stays. The number passed last makes the output name, as 42 gives
// restore_42.zip.
TEST_F(BackupScreenTest, PreparedArchivesAreCopiesNeverTheSource) {
  QTemporaryDir tmp;
  const QString zip = tmp.path() + "/ma sauvegarde.ZIP";
  QFile z(zip);
  ASSERT_TRUE(z.open(QIODevice::WriteOnly));
  // Not a valid archive, so an exact copy proves that a zip is duplicated byte for byte and not
  // opened or packed again.
  z.write("PK-contenu");
  z.close();
  const QString out = BackupScreen::prepareRestoreZip(zip, "ma sauvegarde.ZIP", tmp.path(), 42);
  EXPECT_EQ(out, tmp.path() + "/restore_42.zip");
  QFile copy(out);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "PK-contenu");
  EXPECT_TRUE(QFile::exists(zip));

  // The database comes out as the single member tarvelinko.db, with the same bytes as the file it
  // was made from.
  const QString packed = BackupScreen::prepareRestoreZip(main.path(), "tarvelinko.db", tmp.path(), 43);
  EXPECT_EQ(packed, tmp.path() + "/restore_43.zip");
  const auto members = readZip(packed);
  EXPECT_EQ(zipNames(members), QStringList{"tarvelinko.db"});
  QFile db(main.path());
  ASSERT_TRUE(db.open(QIODevice::ReadOnly));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].bytes, db.readAll());
  // The intermediate copy used for packing is removed, so only the zip is left to clean up.
  EXPECT_FALSE(QFile::exists(tmp.path() + "/restore_src_43.db"));
}

// A backup chosen for the comparison is copied beside the window (a full archive is
// gigabytes), the layer saying so; the comparison opens on the copy once it is made.
TEST_F(BackupScreenTest, ABackupIsCopiedForTheComparisonBesideTheWindow) {
  writeLocal("tarvelinko_backup_x.zip", 10);
  BackupScreen* s = open();
  window->hide();  // nothing may paint while the pool is held
  // Holds the global thread pool, so a copy given to it cannot start before release() and the
  // waiting state can be looked at for as long as needed.
  auto held = std::make_unique<HeldPool>(QThreadPool::globalInstance());
  s->restoreChoice(main.docs.path("backups/tarvelinko_backup_x.zip"));
  auto* sheet = window->findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  // Answers the sheet with the choice that leads to the comparison.
  sheet->done(2);
  // Twenty turns give queued work ample chance to run. A copy made on the window's thread would be
  // done by then, with the comparison already open.
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  EXPECT_EQ(s->progressLabel(), "Copie de la sauvegarde…");
  EXPECT_TRUE(s->busy());
  EXPECT_EQ(qobject_cast<BackupCompareScreen*>(router.currentPage()), nullptr);
  held->release();
  EXPECT_FALSE(held->overran());
  EXPECT_TRUE(waitFor([&] { return qobject_cast<BackupCompareScreen*>(router.currentPage()) != nullptr; }));
  EXPECT_TRUE(s->progressLabel().isEmpty());
  EXPECT_FALSE(s->busy());
}

// Stands in for the restore operations: each one counts its calls and fails or hangs as the fields
// say. Tests fill the first fields by position (refuse, closeFails, closeHangs), so their order
// must not change.
struct FakeRestore {
  QString refuse;     // check throws this
  QString closeFails; // close answers this error
  bool closeHangs = false;
  QString safety;  // what the restore kept of the replaced data
  QStringList skippedPhotos;
  int checks = 0, closes = 0, restores = 0, quits = 0;
  bool heldWhileRestoring = false;
  std::function<void()> afterBusyStep;  // when set, the check reports a step that counts nothing, then runs it

  // The lambdas keep a pointer to this object, so it must stay in place and outlive the restore
  // that uses them.
  BackupScreen::RestoreOps ops() {
    BackupScreen::RestoreOps o;
    // Reports half done, then optionally a step without a count, and only then throws or succeeds.
    // Its success value is a null pointer, which is harmless because fullRestore below ignores
    // that argument.
    o.check = [this](const QString&, const BackupScreen::RestoreOps::Progress& p) {
      ++checks;
      p("Vérification…", 0.5);
      if (afterBusyStep) {
        p("Vérification : base de données…", BackupRestore::kBusy);
        afterBusyStep();
      }
      if (!refuse.isEmpty()) throw std::runtime_error(refuse.toStdString());
      return std::shared_ptr<BackupRestore>();
    };
    // An empty text means that the database closed. When closeHangs is set the callback is never
    // called, and only the screen's own time limit can end the wait.
    o.closeDatabase = [this](std::function<void(QString)> done) {
      ++closes;
      if (!closeHangs) done(closeFails);
    };
    o.fullRestore = [this](const QString&, std::shared_ptr<BackupRestore>, const BackupScreen::RestoreOps::Progress& p) {
      ++restores;
      // The hold is recorded during the restore itself, since looking afterwards would not show
      // whether it was taken in time.
      heldWhileRestoring = DataHold::held();
      p("Restauration…", 0.9);
      return BackupService::Restored{safety, skippedPhotos};
    };
    // Counted instead of carried out: really quitting would end the test program.
    o.quit = [this] { ++quits; };
    // Short, so the case that never closes is over in about a tenth of a second.
    o.closeLimitMs = 100;
    return o;
  }
};

// A step of the check that counts nothing is named and shown busy: no bar stands still on
// the last value counted, nor shows one of its own.
TEST_F(BackupScreenTest, AStepOfTheCheckThatCountsNothingIsNamedAndShownBusy) {
  writeLocal("tarvelinko_backup_x.zip", 10);
  FakeRestore fake{"Sauvegarde illisible"};
  BackupScreen* s = open(fake.ops());
  QString label;
  // These start at the opposite of what is expected, so the test fails if the busy step is never
  // reached.
  std::optional<double> fraction = 0.5;
  bool turning = false, barShown = true;
  // Runs inside the check, so it reads the screen while the busy step is the current one; after
  // the failure the layer no longer shows it.
  fake.afterBusyStep = [&] {
    label = s->progressLabel();
    fraction = s->progressFraction();
    turning = s->findChild<ProgressSpinner*>("progressSpinner")->isVisibleTo(s);
    barShown = s->findChild<QLabel*>("progressPercent")->isVisibleTo(s);
  };
  s->fullRestoreFile(main.docs.path("backups/tarvelinko_backup_x.zip"));
  buttonWithText(s->findChild<QDialog*>("fullRestoreDialog"), "Remplacer")->click();
  EXPECT_EVENTUALLY_EQ(snack(), "Erreur : Sauvegarde illisible");
  EXPECT_EQ(label, "Vérification : base de données…");
  EXPECT_FALSE(fraction.has_value());
  EXPECT_TRUE(turning);
  EXPECT_FALSE(barShown);
}

// Follows the order check, close, restore, quit. A failure at one step must stop the later ones
// and give the data back; a success must keep the data held until the application closes.
TEST_F(BackupScreenTest, FullRestoreChecksFirstClosesInTimeAndEndsTheApplication) {
  writeLocal("tarvelinko_backup_x.zip", 10);
  struct Case {
    const char* what;
    QString refuse, closeFails;
    bool hangs;
    QString snack;
    int closes, restores;
  };
  // The two numbers are the expected calls to close and restore. A refused archive gives 0 and 0,
  // as the database is not touched before the check passes; a failed or endless close gives 1 and
  // 0.
  const Case cases[] = {
      {"refused archive", "Sauvegarde illisible", {}, false, "Erreur : Sauvegarde illisible", 0, 0},
      {"close fails", {}, "base occupée", false, "Erreur : base occupée", 1, 0},
      {"close never ends", {}, {}, true, "Erreur : La base n'a pas pu être fermée à temps", 1, 0},
  };
  for (const Case& c : cases) {
    FakeRestore fake{c.refuse, c.closeFails, c.hangs};
    BackupScreen* s = open(fake.ops());
    s->fullRestoreFile(main.docs.path("backups/tarvelinko_backup_x.zip"));
    auto* dialog = s->findChild<QDialog*>("fullRestoreDialog");
    ASSERT_TRUE(dialog) << c.what;
    EXPECT_TRUE(labelTexts(dialog).join("").contains("seront REMPLACÉES"));
    buttonWithText(dialog, "Remplacer")->click();
    EXPECT_EVENTUALLY_EQ(snack(), c.snack);
    EXPECT_EQ(fake.checks, 1) << c.what;
    EXPECT_EQ(fake.closes, c.closes) << c.what;
    EXPECT_EQ(fake.restores, c.restores) << c.what;
    EXPECT_FALSE(DataHold::held()) << c.what;  // the application goes on with its data
    EXPECT_FALSE(s->busy());
    EXPECT_TRUE(s->progressLabel().isEmpty());
    router.pop(s);
    // The bar is removed between cases, so the next one cannot pass on a message left by the last.
    SnackBar* bar = SnackBar::current(window.get());
    if (bar) bar->deleteLater();
    QCoreApplication::processEvents();
  }

  // Cancelled: nothing at all.
  FakeRestore cancelled;
  BackupScreen* s = open(cancelled.ops());
  // No such file exists; the faked check does not look at the path, so the name alone is enough
  // from here on.
  s->fullRestoreFile("x.zip");
  buttonWithText(s->findChild<QDialog*>("fullRestoreDialog"), "Annuler")->click();
  QCoreApplication::processEvents();
  // Even the check waits for the answer to the dialog, so cancelling leaves the archive unread.
  EXPECT_EQ(cancelled.checks, 0);
  router.pop(s);

  FakeRestore ok;
  ok.safety = "backups/tarvelinko_avant_restauration_2026-03-05T10-15-00.zip";
  s = open(ok.ops());
  s->fullRestoreFile("x.zip");
  buttonWithText(s->findChild<QDialog*>("fullRestoreDialog"), "Remplacer")->click();
  EXPECT_EVENTUALLY_TRUE(s->findChild<QDialog*>("restoreDoneDialog"));
  EXPECT_TRUE(ok.heldWhileRestoring);
  EXPECT_TRUE(DataHold::held());  // nothing is written into the restored data
  QDialog* done = s->findChild<QDialog*>("restoreDoneDialog");
  const QString text = labelTexts(done).join("");
  EXPECT_TRUE(text.contains("L'application va se fermer"));
  // The way back is named: the safety archive and its folder.
  EXPECT_TRUE(text.contains("« tarvelinko_avant_restauration_2026-03-05T10-15-00.zip » (dossier " +
                            QDir::toNativeSeparators(QDir(main.docs.root()).absoluteFilePath("backups")) + ")"))
      << text.toStdString();
  buttonWithText(done, "Fermer l'application")->click();
  // The application ends by the button of the last dialog, which leaves the user time to read
  // where the old data went.
  EXPECT_EQ(ok.quits, 1);
  router.pop(s);
  // A finished restore leaves the hold on, so it is lifted by hand before the next page opens.
  DataHold::release();

  // Nothing replaced, nothing kept: no word of a safety archive.
  FakeRestore first;
  s = open(first.ops());
  s->fullRestoreFile("x.zip");
  buttonWithText(s->findChild<QDialog*>("fullRestoreDialog"), "Remplacer")->click();
  EXPECT_EVENTUALLY_TRUE(s->findChild<QDialog*>("restoreDoneDialog"));
  EXPECT_FALSE(labelTexts(s->findChild<QDialog*>("restoreDoneDialog")).join("").contains("avant la restauration"));
  EXPECT_FALSE(labelTexts(s->findChild<QDialog*>("restoreDoneDialog")).join("").contains("photo"));
  router.pop(s);
  DataHold::release();

  // Photos that did not decode are named.
  FakeRestore damaged;
  damaged.skippedPhotos = {"dossiers/2025/A/photos/p1.jpg", "dossiers/2025/A/photos/p2.jpg"};
  s = open(damaged.ops());
  s->fullRestoreFile("x.zip");
  buttonWithText(s->findChild<QDialog*>("fullRestoreDialog"), "Remplacer")->click();
  EXPECT_EVENTUALLY_TRUE(s->findChild<QDialog*>("restoreDoneDialog"));
  // The message carries the count and both paths, and says that photos already on the computer are
  // kept.
  EXPECT_TRUE(labelTexts(s->findChild<QDialog*>("restoreDoneDialog"))
                  .join("")
                  .contains("2 photo(s) de la sauvegarde, illisible(s) ou tronquée(s), n'ont pas été restaurée(s) ; "
                            "celles déjà présentes sur cet ordinateur sont gardées : dossiers/2025/A/photos/p1.jpg, "
                            "dossiers/2025/A/photos/p2.jpg"));
}

TEST_F(BackupScreenTest, CloudRestoreDownloadsWithProgressThenOffersTheChoice) {
  main.docs.secureStore->values.insert(kGoogleAccessTokenKey, "jeton-valide");
  drive.addFile("tarvelinko_backup_1.zip", QByteArray(200'000, 'z'));
  BackupScreen* s = open();
  EXPECT_EVENTUALLY_EQ(s->cloudBackups().size(), 1);
  s->restoreCloud(s->cloudBackups().first());
  // Read before the event loop runs: the layer appears with the call itself, at zero, and not with
  // the first bytes.
  EXPECT_EQ(s->progressLabel(), "Téléchargement de la sauvegarde…");
  EXPECT_EQ(s->progressFraction(), 0.0);
  BottomSheet* sheet = nullptr;
  EXPECT_TRUE(waitFor([&] { return (sheet = window->findChild<BottomSheet*>()) != nullptr; }, 10000));
  ASSERT_TRUE(sheet);
  // An empty answer means that no row of the sheet lies outside its panel.
  EXPECT_EQ(sheetRowsOutsidePanel(window.get()), "");
  EXPECT_TRUE(s->progressLabel().isEmpty());
  // Beside the data, not in the temporary folder.
  const QString downloaded = BackupScreen::cloudRestoreFile(s->cloudBackups().first());
  EXPECT_TRUE(downloaded.startsWith(main.docs.path("backups/")));
  EXPECT_EQ(QFileInfo(downloaded).size(), 200'000);
  // Turning back from the question keeps the download: coming back to it asks the drive
  // for nothing.
  sheet->done(BottomSheet::kDismissed);
  EXPECT_TRUE(waitFor([&] { return window->findChild<BottomSheet*>() == nullptr; }));
  EXPECT_EQ(QFileInfo(downloaded).size(), 200'000);
  // The number of requests so far; it must not move while the finished download is used again.
  const qsizetype asked = drive.server.requests.size();
  s->restoreCloud(s->cloudBackups().first());
  sheet = nullptr;
  EXPECT_TRUE(waitFor([&] { return (sheet = window->findChild<BottomSheet*>()) != nullptr; }, 10000));
  ASSERT_TRUE(sheet);
  EXPECT_EQ(drive.server.requests.size(), asked);
  sheet->done(BottomSheet::kDismissed);
  EXPECT_TRUE(waitFor([&] { return window->findChild<BottomSheet*>() == nullptr; }));
  EXPECT_TRUE(QFile::exists(downloaded));
  // Without this the next restore would use the finished file and never reach the drive.
  QFile::remove(downloaded);

  // Cut short: what arrived is kept, the message says what to do, and the next try asks
  // the drive for the rest only.
  drive.downloadAnswer = LocalHttpServer::Response{200, QByteArray(200'000, 'z'), "application/zip"};
  // The answer is for 200,000 bytes but the connection ends after 120,000.
  drive.downloadAnswer->cutAfter = 120'000;
  s->restoreCloud(s->cloudBackups().first());
  EXPECT_EVENTUALLY_TRUE(snack().startsWith("Erreur : Téléchargement de la sauvegarde interrompu après "));
  EXPECT_TRUE(snack().endsWith("Relancez « Restaurer » sur cette sauvegarde : le téléchargement reprendra où il "
                               "s'est arrêté."))
      << snack().toStdString();
  // The size is read rather than assumed to be 120,000, since not all that was sent need have
  // arrived before the cut. The .part name keeps an incomplete file from passing for a finished
  // one.
  const qint64 kept = QFileInfo(downloaded + ".part").size();
  EXPECT_GT(kept, 0);
  EXPECT_FALSE(QFile::exists(downloaded));
  drive.downloadAnswer.reset();
  s->restoreCloud(s->cloudBackups().first());
  sheet = nullptr;
  EXPECT_TRUE(waitFor([&] { return (sheet = window->findChild<BottomSheet*>()) != nullptr; }, 10000));
  ASSERT_TRUE(sheet);
  // The range starts at the first missing byte: with 120,000 kept it would be "bytes=120000-",
  // leaving 80,000 to fetch.
  EXPECT_EQ(drive.server.requests.last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
  EXPECT_EQ(QFileInfo(downloaded).size(), 200'000);
  sheet->done(BottomSheet::kDismissed);
  EXPECT_TRUE(waitFor([&] { return window->findChild<BottomSheet*>() == nullptr; }));
  QFile::remove(downloaded);

  // With no finished file left, the drive is asked again. A refused request gives the short
  // message, without the advice to resume that follows a cut.
  drive.downloadAnswer = LocalHttpServer::Response{404, "{}"};
  s->restoreCloud(s->cloudBackups().first());
  EXPECT_EVENTUALLY_EQ(snack(), "Erreur : Téléchargement échoué");
}

TEST_F(BackupScreenTest, SyncCardFollowsTheController) {
  BackupScreen* s = open();
  SyncCard* card = s->findChild<SyncCard*>();
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->checkButton()->isVisibleTo(card));
  struct Case {
    SyncState state;
    QString message;
    QString text;
  };
  // A single-digit hour and day, to show that both are padded: 05/03 09:07.
  sync->lastSync_ = QDateTime(QDate(2026, 3, 5), QTime(9, 7));
  const Case cases[] = {
      {SyncState::idle, {}, "À jour — dernière synchro 05/03 09:07"},
      {SyncState::checking, {}, "Vérification…"},
      {SyncState::available, {}, "Modifications disponibles depuis un autre appareil"},
      {SyncState::conflict, {}, "Conflit à résoudre — appuyez sur le bandeau rouge"},
      {SyncState::syncing, {}, "Synchronisation…"},
      {SyncState::error, "Vérification impossible", "Vérification impossible"},
  };
  // The text is read straight after set(), so the card must follow the controller at once, without
  // a turn of the event loop.
  for (const Case& c : cases) {
    sync->set(c.state, c.message);
    EXPECT_EQ(card->status(), c.text);
  }
  // With no known last sync the idle text stops at "À jour" instead of showing an empty date.
  sync->lastSync_.reset();
  sync->set(SyncState::idle);
  EXPECT_EQ(card->status(), "À jour");
  EXPECT_TRUE(card->checkButton()->isVisibleTo(card));
  card->checkButton()->click();
  EXPECT_EQ(sync->autoSyncs, 1);
  // One click switches the sync off, so the controller gets a single false; the check button then
  // goes, as there is nothing left for it to check.
  card->findChild<QAbstractButton*>("syncSwitch")->click();
  EXPECT_EQ(sync->enabledCalls, QList<bool>{false});
  EXPECT_FALSE(card->checkButton()->isVisibleTo(card));
}

}  // namespace
