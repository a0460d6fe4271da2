#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/electricite/elec_providers.h"
#include "features/electricite/elec_section_screen.h"
#include "features/sauvegarde/backup_screen.h"
#include "services/backup_service.h"
#include "services/dossier_service.h"
#include "services/photo_service.h"
#include "shared/data_hold.h"
#include "shared/documents_paths.h"
#include "shared/edit_session.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/fake_drive.h"
#include "support/type_text.h"
#include "support/unreadable_pictures.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "support/zip_contents.h"

namespace {

// A full restore of a real backup while a survey page, kept under the backup screen, holds
// observations whose store failed; then the program ends as it does after a restore: the
// window is destroyed without being closed.
class RestoreOverOpenPagesTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  static constexpr const char* kCode = "B3.3.6.1";

  void SetUp() override {
    scope.override(driveAuthProvider, std::static_pointer_cast<GoogleDriveAuth>(auth));
    scope.override(syncControllerProvider, std::static_pointer_cast<SyncController>(sync));
    repo().savePoints({{kCode, "B3", QString("N"), {}, {}, {}}});
    backup = BackupService(DocumentsPaths::root()).createBackupZip();
    // Refused from now on, in the file in place only: the backup's copy has no such rule.
    dossierDb().execute(
        "CREATE TRIGGER plein BEFORE UPDATE ON diag_electricite BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    router = routedTo({});
    survey = new ElecSectionScreen(scope, "m1", "B3");
    router->pushPage(survey);
    settle();
    typeText(cardOf(survey)->findChild<QPlainTextEdit*>(QString("obs_") + kCode), "Prise sans terre");
    settle();
    ASSERT_TRUE(survey->edits()->isDirty());
  }
  void TearDown() override { DataHold::release(); }

  ElecRepository& repo() { return *scope.read(elecRepoProvider, QString("m1")); }
  static QWidget* cardOf(QWidget* screen) {
    for (QWidget* w : screen->findChildren<QWidget*>("elecPointCard"))
      if (w->property("code").toString() == kCode) return w;
    return nullptr;
  }
  // The restore's steps as the program runs them; the end of the program is the test's.
  BackupScreen::RestoreOps realOps() {
    BackupScreen::RestoreOps ops;
    ops.check = [this](const QString& file, const BackupScreen::RestoreOps::Progress& p) {
      return BackupService(DocumentsPaths::root()).stageBackup(file, [this, p](const QString& label, double fraction) {
        p(label, fraction);
        if (label.startsWith(QStringLiteral("Vérification")) && whileChecking) std::exchange(whileChecking, {})();
      });
    };
    ops.closeDatabase = [this](std::function<void(QString)> done) {
      scope.read(driftDbProvider)->close();
      done({});
    };
    ops.fullRestore = [this](const QString&, std::shared_ptr<BackupRestore> checked,
                             const BackupScreen::RestoreOps::Progress& p) {
      return BackupService(DocumentsPaths::root())
          .installStaged(std::move(checked), [this, p](const QString& label, double fraction) {
            p(label, fraction);
            if (label == QStringLiteral("Finalisation…") && whileRestoring) whileRestoring();
          });
    };
    ops.quit = [this] { ++quits; };
    return ops;
  }
  BackupScreen* startRestore(std::optional<BackupScreen::RestoreOps> ops = std::nullopt) {
    auto* screen = new BackupScreen(scope, ops ? *ops : realOps());
    router->pushPage(screen);
    settle();
    screen->fullRestoreFile(backup);
    buttonWithText(screen->findChild<QDialog*>("fullRestoreDialog"), "Remplacer")->click();
    settle();
    return screen;
  }
  // "Fermer l'application", then the window goes with every page in it.
  void endTheProgram(BackupScreen* screen) {
    ASSERT_TRUE(waitFor([&] { return screen->findChild<QDialog*>("restoreDoneDialog") != nullptr; }, 20000));
    buttonWithText(screen->findChild<QDialog*>("restoreDoneDialog"), "Fermer l'application")->click();
    EXPECT_EQ(quits, 1);
    router.reset();
    settle();
  }
  QString observations() { return repo().points().value(0).observations; }

  FakeAutoBackup dashboardBackup;
  std::shared_ptr<FakeGoogleDriveAuth> auth = std::make_shared<FakeGoogleDriveAuth>();
  std::shared_ptr<FakeSyncController> sync = std::make_shared<FakeSyncController>();
  QString backup;
  std::unique_ptr<Router> router;
  ElecSectionScreen* survey = nullptr;
  int quits = 0;
  // Runs on the window's thread inside the restore's loop, once the files are in place.
  std::function<void()> whileRestoring;
  // Runs once on the window's thread while the backup is checked, before anything is closed.
  std::function<void()> whileChecking;
};

// The edit that cannot be stored is named before anything is replaced; restored anyway,
// it is never written into the restored dossier, not even by its page going away.
TEST_F(RestoreOverOpenPagesTest, AnEditThatCannotBeStoredIsAskedForAndNeverWrittenIntoTheRestoredData) {
  BackupScreen* screen = startRestore();
  QDialog* question = screen->findChild<QDialog*>("restoreUnsavedDialog");
  ASSERT_NE(question, nullptr) << "restored without a word of the edit that would be lost";
  EXPECT_TRUE(labelTexts(question).join("").contains("elles seront perdues"));
  buttonWithText(question, "Restaurer quand même")->click();
  endTheProgram(screen);
  EXPECT_EQ(observations(), QString());
}

// Answered "Annuler": nothing is replaced and the page keeps what was typed.
TEST_F(RestoreOverOpenPagesTest, AnEditThatCannotBeStoredCanStopTheRestore) {
  BackupScreen* screen = startRestore();
  ASSERT_NE(screen->findChild<QDialog*>("restoreUnsavedDialog"), nullptr);
  buttonWithText(screen->findChild<QDialog*>("restoreUnsavedDialog"), "Annuler")->click();
  settle();
  EXPECT_FALSE(screen->busy());
  EXPECT_FALSE(DataHold::held());
  EXPECT_EQ(screen->findChild<QDialog*>("restoreDoneDialog"), nullptr);
  EXPECT_TRUE(survey->edits()->isDirty());
  EXPECT_EQ(cardOf(survey)->findChild<QPlainTextEdit*>(QString("obs_") + kCode)->toPlainText(),
            QString("Prise sans terre"));
  EXPECT_TRUE(dossierDb().scalar("SELECT count(*) FROM sqlite_master WHERE name = 'plein'").toInt() == 1)
      << "the dossier in place is still the one before";
}

// An edit that can be stored by now is stored before the restore: the copy of the replaced
// data keeps it, and the restored dossier shows the backup's.
TEST_F(RestoreOverOpenPagesTest, AnEditThatCanBeStoredGoesIntoTheDataReplacedBeforeTheRestore) {
  dossierDb().execute("DROP TRIGGER plein");
  BackupScreen* screen = startRestore();
  EXPECT_EQ(screen->findChild<QDialog*>("restoreUnsavedDialog"), nullptr);
  endTheProgram(screen);
  EXPECT_EQ(observations(), QString());
  const QStringList safety = QDir(DocumentsPaths::root() + "/backups").entryList({"*avant_restauration*"});
  ASSERT_EQ(safety.size(), 1);
  bool found = false;
  for (const ZipMember& m : readZip(DocumentsPaths::root() + "/backups/" + safety.first()))
    if (m.name.endsWith("/dossier.db")) found = found || m.bytes.contains("Prise sans terre");
  EXPECT_TRUE(found);
}

// What finishes while the restore runs or once it is done (a report, an import, a mission
// received) writes nothing into the restored data: the write fails and says why.
TEST_F(RestoreOverOpenPagesTest, NothingFinishingDuringOrAfterTheRestoreIsWrittenIntoTheRestoredData) {
  dossierDb().execute("DROP TRIGGER plein");
  const std::vector<std::pair<const char*, std::function<void()>>> writers{
      {"a client", [this] { addClient("Intrus", "Ivan", {}); }},
      {"an observation",
       [this] {
         PointControleElec point{kCode, "B3", QString("N"), {}, {}, {}};
         point.observations = "Écrit après coup";
         repo().savePoints({point});
       }},
  };
  QStringList refused;
  auto tryWriters = [&](const QString& when) {
    for (const auto& [what, write] : writers) {
      try {
        write();
        ADD_FAILURE() << what << " written " << when.toStdString();
      } catch (const std::exception& e) {
        refused << when + " : " + QString::fromUtf8(e.what());
      }
    }
  };
  whileRestoring = [&] { tryWriters("while the restore runs"); };
  BackupScreen* screen = startRestore();
  ASSERT_TRUE(waitFor([&] { return screen->findChild<QDialog*>("restoreDoneDialog") != nullptr; }, 20000));
  tryWriters("once restored");
  endTheProgram(screen);

  const QString held = "Données en cours de restauration : rien n'est enregistré.";
  EXPECT_EQ(refused, QStringList({"while the restore runs : " + held,
                                  "while the restore runs : base de données fermée",  // the dossier is closed
                                  "once restored : " + held, "once restored : " + held}))
      << refused.join('\n').toStdString();
  SqliteDb restoredMain(DocumentsPaths::root() + "/SQLite/tarvelinko.db", SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(restoredMain.scalar("SELECT count(*) FROM clients WHERE nom = 'Intrus'").toInt(), 0);
  SqliteDb restoredDossier(dossierDir() + "/dossier.db", SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(restoredDossier.scalar("SELECT count(*) FROM diag_electricite WHERE points_controle LIKE '%après coup%'")
                .toInt(),
            0);
}

// While the restore holds the data, and once it is done, nothing is written into Documents
// either: no folder nor file for a dossier opened for the first time, no photo, no report.
TEST_F(RestoreOverOpenPagesTest, NoFileIsWrittenIntoDocumentsWhileTheRestoreHoldsTheData) {
  dossierDb().execute("DROP TRIGGER plein");
  mainDb().execute("INSERT INTO missions (id, client_id, reference, date_rdv, dossier_path) "
                   "VALUES ('m2', '', 'REF-m2', '2026-03-05', 'dossiers/2026/REF-m2')");
  backup = BackupService(DocumentsPaths::root()).createBackupZip();
  const QString photos = dossierDir() + "/photos";
  QStringList refused;
  auto tryWriters = [&](const QString& when) {
    const std::vector<std::pair<const char*, std::function<void()>>> writers{
        {"a dossier opened for the first time", [this] { scope.read(dossierDbProvider, QString("m2")); }},
        {"a photo", [this] { PhotoService::store(PickedImage{"p.jpg", jpegBytes({16, 16})}, dossierDir(), "piece"); }},
        {"a report", [] { DossierService::writeFile(DocumentsPaths::root(), "REF-m1", QDate(2026, 3, 5), "rapports", "r.pdf", "%PDF"); }},
    };
    for (const auto& [what, write] : writers) {
      try {
        write();
        ADD_FAILURE() << what << " written " << when.toStdString();
      } catch (const std::exception& e) {
        refused << when + " : " + QString::fromUtf8(e.what());
      }
    }
  };
  whileChecking = [&] { tryWriters("while the backup is checked"); };
  whileRestoring = [&] { tryWriters("while the restore runs"); };
  BackupScreen* screen = startRestore();
  ASSERT_TRUE(waitFor([&] { return screen->findChild<QDialog*>("restoreDoneDialog") != nullptr; }, 20000));
  tryWriters("once restored");
  endTheProgram(screen);

  const QString held = "Données en cours de restauration : rien n'est enregistré.";
  for (const QString& r : refused) EXPECT_TRUE(r.endsWith(held)) << r.toStdString();
  EXPECT_EQ(refused.size(), 9);
  EXPECT_FALSE(QFileInfo::exists(DocumentsPaths::root() + "/dossiers/2026/REF-m2"));
  EXPECT_TRUE(QDir(photos).entryList(QDir::Files).isEmpty()) << QDir(photos).entryList().join(", ").toStdString();
  EXPECT_FALSE(QFileInfo::exists(DocumentsPaths::root() + "/dossiers/2026/REF-m1/rapports/r.pdf"));
}

// A restore that gives up puts the files of before back in place. A page that read while
// the files moved opened the one then in place; the data goes on from the file of before,
// and what is written next is kept there.
TEST_F(RestoreOverOpenPagesTest, AfterARestoreThatGaveUpWritesGoIntoTheDataPutBack) {
  dossierDb().execute("DROP TRIGGER plein");
  const QString file = DocumentsPaths::root() + "/SQLite/tarvelinko.db";
  BackupScreen::RestoreOps ops = realOps();
  ops.fullRestore = [&](const QString&, std::shared_ptr<BackupRestore> checked,
                        const BackupScreen::RestoreOps::Progress&) -> BackupService::Restored {
    BackupService::dropStaged(std::move(checked));
    const QString before = file + ".avant";
    EXPECT_TRUE(QFile::copy(file, before));
    EXPECT_TRUE(QFile::rename(file, file + ".restauree"));
    EXPECT_TRUE(QFile::copy(file + ".restauree", file));
    mainDb().scalar("SELECT count(*) FROM clients");  // a page reads the restored file
    EXPECT_TRUE(QFile::rename(file, file + ".abandonnee"));
    EXPECT_TRUE(QFile::rename(before, file));
    throw std::runtime_error("Sauvegarde invalide : restauration abandonnée.");
  };
  BackupScreen* screen = startRestore(ops);
  ASSERT_TRUE(waitFor([&] { return !screen->busy(); }, 20000));
  EXPECT_FALSE(DataHold::held());
  addClient("Après", "Anne", {});
  scope.read(driftDbProvider)->close();  // at rest: one file
  SqliteDb inPlace(file, SqliteDb::OpenMode::ReadOnly);
  EXPECT_EQ(inPlace.scalar("SELECT count(*) FROM clients WHERE nom = 'Après'").toInt(), 1);
}

}  // namespace
