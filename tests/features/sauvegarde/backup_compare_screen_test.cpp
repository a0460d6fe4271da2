/*
 * Drives the backup comparison screen from opening an archive to the database and files it leaves
 * behind. Each test seeds a local database, builds an archive that differs from it, opens the
 * screen, then ticks rows, confirms the dialog and reads back rows, photos, messages and the
 * router's result. The comparison and the restore use worker threads, so the tests turn the event
 * loop until a widget or a value appears. Several tests share the global thread pool, the
 * process-wide DataHold and one working copy, compare_tmp.db, and check who holds or removes them.
 */
#include <QListView>
#include <QTest>

#include <optional>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "data/db/drift_db.h"
#include "features/sauvegarde/backup_compare_screen.h"
#include "services/backup_service.h"
#include "services/cloud_sync_controller.h"
#include "shared/data_hold.h"
#include "shared/snack_bar.h"
#include "shared/zip_writer.h"
#include "support/backup_archive.h"
#include "support/fake_drive_server.h"
#include "support/held_pool.h"
#include "support/main_db_fixture.h"
#include "support/test_files.h"
#include "support/unreadable_pictures.h"
#include "support/wait_for.h"
#include "support/zip_contents.h"

namespace {

class BackupCompareScreenTest : public ::testing::Test {
 protected:
  // Seeds one profile, client, property and mission, all with updated_at 'a'. A test makes a newer
  // version by writing 'b', since the dates compare as text. The mission names its property inside
  // the JSON of its biens column, not through a column of its own.
  void SetUp() override {
    live = main.open();
    live->exec(R"sql(
      INSERT INTO diagnostiqueur (id, updated_at, nom) VALUES ('d1', 'a', 'Durand');
      INSERT INTO clients (id, updated_at, nom, prenom) VALUES ('c1', 'a', 'Dupont', 'Jean');
      INSERT INTO biens (id, updated_at, client_id, ville) VALUES ('b1', 'a', 'c1', 'Nîmes');
      INSERT INTO missions (id, updated_at, client_id, reference, biens)
        VALUES ('m1', 'a', 'c1', 'M-001', '[{"bien_id":"b1"}]');
    )sql");
    // The override comes before the router builds its widget, so that screens built later read
    // this test's database.
    scope.override(driftDbProvider, std::make_shared<DriftDb>(main.path()));
    window.reset(router.widget());
    window->resize(900, 800);
    window->show();
  }

  // Opens the screen the way the synchronisation does; its result lands in `result`.
  BackupCompareScreen* open(const QString& archive) {
    // The page is built before it is pushed, which gives the test a typed pointer to it. That
    // pointer is null if the route gave another type, and the callers assert on it.
    QWidget* page = router.buildScreen("BackupCompareScreen", RouteArgs(QVariantMap{{"mergeSource", archive}}));
    auto* screen = qobject_cast<BackupCompareScreen*>(page);
    router.pushPage(page, window.get(), [this](const QVariant& r) {
      closed = true;
      result = r;
    });
    // Either outcome ends the wait: the missions category once the comparison is shown, or the
    // error label if the archive could not be read. Waiting for the first alone would make the
    // unreadable archive run into the two-minute limit.
    if (screen) waitFor([&] { return screen->findChild<QFrame*>("categorieMissions") != nullptr ||
                                      screen->findChild<QLabel*>("compareError") != nullptr; },
                        120000);
    return screen;
  }

  QString archive(const std::function<void(SqliteDb&)>& edit) {
    // The edit changes the copy that goes into the archive and not the live database: tests that
    // add m2 this way still count no m2 in `live` before the restore. An empty function gives an
    // unchanged backup.
    return backupArchiveOf(*live, main.docs.outside() + "/sauvegarde.zip", edit);
  }

  // An entity's row in the screen's lists: its tick, and a click on it as the user gives it.
  struct EntityRow {
    // Neither member is owned, and a QModelIndex is only good while its model keeps its rows. Take
    // a new EntityRow after anything that could rebuild the lists.
    QListView* view = nullptr;
    QModelIndex index;
    // Reads the model each time, so the same EntityRow shows the new state after a click.
    bool isChecked() const { return index.data(Qt::CheckStateRole).toInt() == Qt::Checked; }
    void click() const {
      // visualRect answers in viewport coordinates, so the click has to go to the viewport and not
      // to the view, whose frame would shift it.
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
  };
  // 3,000 clients "cn<i>" and their missions "mn<i>" in a backup.
  static void addThousands(SqliteDb& b) {
    // Makes 6,000 inserts. The callers put BEGIN and COMMIT around it so that they form one
    // transaction instead of one per row.
    for (int i = 0; i < 3000; ++i) {
      const QString n = QString::number(i);
      b.execute("INSERT INTO clients (id, updated_at, nom) VALUES (?, 'b', ?)", {"cn" + n, "Client " + n});
      b.execute("INSERT INTO missions (id, updated_at, client_id, reference) VALUES (?, 'b', ?, ?)",
                {"mn" + n, "cn" + n, "R-" + n});
    }
  }
  static std::optional<EntityRow> tick(QWidget* screen, const QString& id) {
    // Every list carries the same object name, so all of them are searched in turn. The first row
    // with the id wins, which is enough because the ids differ by prefix from one kind to another.
    // An unknown id gives nullopt.
    for (auto* view : screen->findChildren<QListView*>("entityList")) {
      QAbstractItemModel* rows = view->model();
      for (int i = 0; i < rows->rowCount(); ++i)
        if (rows->index(i, 0).data(BackupCompareScreen::kEntityIdRole).toString() == id)
          return EntityRow{view, rows->index(i, 0)};
    }
    return std::nullopt;
  }

  // The order of these members matters, as they are destroyed from last to first: the window goes
  // before the router, the router before the scope it refers to, and the database files' fixture
  // last.
  MainDbFixture main;
  std::unique_ptr<SqliteDb> live;
  ProviderScope scope;
  Router router{scope};
  std::unique_ptr<QWidget> window;
  // Set by the callback given to pushPage, so they only follow screens opened through open(). A
  // test that opens a second screen has to reset `closed` itself.
  bool closed = false;
  QVariant result;
};

TEST_F(BackupCompareScreenTest, IdenticalBackupHasNothingToRestore) {
  auto* screen = open(archive({}));
  ASSERT_NE(screen, nullptr);
  // Counted as well as compared, because the loop alone would pass with no label at all. Four is
  // one label for each kind of entity seeded in SetUp.
  int upToDate = 0;
  for (auto* label : screen->findChildren<QLabel*>("aJour")) {
    EXPECT_EQ(label->text(), "À jour — rien à importer");
    ++upToDate;
  }
  EXPECT_EQ(upToDate, 4);
  EXPECT_EQ(screen->restoreButton()->text(), "Restaurer la sélection (0)");
  EXPECT_FALSE(screen->restoreButton()->isEnabled());
  const QString copy = main.docs.root() + "/SQLite/compare_tmp.db";
  EXPECT_TRUE(QFileInfo::exists(copy));
  router.pop(screen);
  EXPECT_TRUE(closed);
  // Leaving without a restore gives an invalid QVariant, where a finished restore gives true.
  EXPECT_FALSE(result.isValid());
  // Awaited because the copy may outlast the call to pop. The next test destroys its screens
  // directly and can check at once.
  EXPECT_EVENTUALLY_TRUE(!QFileInfo::exists(copy));
}

// A screen closed after another comparison began leaves that comparison's copy alone.
TEST_F(BackupCompareScreenTest, AScreenClosedLaterKeepsTheNewerComparisonsCopy) {
  const QString zip = archive({});
  // Builds a screen that the test owns and never pushes, so that reset() destroys it at a chosen
  // moment. The checks inside are EXPECT and not ASSERT because ASSERT returns without a value,
  // which a lambda returning a page cannot do.
  const auto loadedScreen = [&] {
    std::unique_ptr<QWidget> page(router.buildScreen("BackupCompareScreen", RouteArgs(QVariantMap{{"mergeSource", zip}})));
    auto* screen = qobject_cast<BackupCompareScreen*>(page.get());
    EXPECT_NE(screen, nullptr);
    if (screen) EXPECT_TRUE(waitFor([&] { return screen->body()->findChild<QFrame*>("categorieMissions") != nullptr; }, 120000));
    return page;
  };
  const QString copy = main.docs.root() + "/SQLite/compare_tmp.db";
  auto first = loadedScreen();
  auto second = loadedScreen();
  // Both comparisons use the same path, so by now the file there belongs to the second screen. The
  // first one's destructor must not delete it by name alone; only the second reset removes it.
  first.reset();
  EXPECT_TRUE(QFileInfo::exists(copy));
  second.reset();
  EXPECT_FALSE(QFileInfo::exists(copy));
}

// The comparison and the restore run beside the window: with every worker thread busy,
// the window goes on turning, the screen waits with its indicator and nothing is written;
// meanwhile no other write gets through. (Nothing is shown: painting would ask the held
// pool too.)
TEST_F(BackupCompareScreenTest, TheComparisonAndTheRestoreRunBesideTheWindow) {
  const QString zip = archive([](SqliteDb& b) {
    b.exec("INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m2', 'b', 'c1', 'M-002')");
  });
  window->hide();
  // Occupies the workers of the global pool until release(), so that work handed to the pool
  // cannot start.
  auto held = std::make_unique<HeldPool>(QThreadPool::globalInstance());
  std::unique_ptr<QWidget> page(router.buildScreen("BackupCompareScreen", RouteArgs(QVariantMap{{"mergeSource", zip}})));
  auto* screen = qobject_cast<BackupCompareScreen*>(page.get());
  ASSERT_NE(screen, nullptr);
  // Twenty turns would deliver a result that was already made. Finding neither the lists nor an
  // error afterwards shows that the comparison is waiting for a worker and did not run on this
  // thread.
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  EXPECT_EQ(screen->body()->findChild<QFrame*>("categorieMissions"), nullptr);
  EXPECT_EQ(screen->body()->findChild<QLabel*>("compareError"), nullptr);
  held->release();
  EXPECT_FALSE(held->overran());
  ASSERT_TRUE(waitFor([&] { return screen->body()->findChild<QFrame*>("categorieMissions") != nullptr; }));
  ASSERT_TRUE(tick(screen, "m2").has_value());

  // The assignment builds the new holder before it destroys the old one, which was released above
  // and no longer occupies the workers.
  held = std::make_unique<HeldPool>(QThreadPool::globalInstance());
  // The click returns with the dialog open instead of waiting for its answer, which is why the
  // dialog can be looked up and confirmed on the next lines.
  screen->restoreButton()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>("confirmButton")->click();
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  EXPECT_FALSE(screen->restoreButton()->isEnabled());
  // Reading still works while the restore waits for its thread; only writing is refused. The
  // refusal is already in force although no worker has started, so it begins with the confirmation
  // and not with the first row written.
  EXPECT_EQ(live->scalar("SELECT count(*) FROM missions WHERE id = 'm2'").toInt(), 0);
  EXPECT_THROW(live->execute("UPDATE clients SET nom = 'Pendant' WHERE id = 'c1'"), std::exception);
  held->release();
  EXPECT_FALSE(held->overran());
  EXPECT_EVENTUALLY_EQ(live->scalar("SELECT count(*) FROM missions WHERE id = 'm2'").toInt(), 1);
  // Waited for separately, since the new row can be seen before the hold is given up.
  EXPECT_EVENTUALLY_TRUE(!DataHold::held());
  // The refused update was dropped with its exception and not put off until the hold ended: the
  // name is still the old one.
  EXPECT_EQ(live->scalar("SELECT nom FROM clients WHERE id = 'c1'").toString(), "Dupont");
  // Its copy of the backup's database goes with the screen.
  page.reset();
  EXPECT_FALSE(QFileInfo::exists(main.docs.root() + "/SQLite/compare_tmp.db"));
}

// The rows a restore writes reach the lists of the window even when its screen was left
// before it ended.
TEST_F(BackupCompareScreenTest, AScreenLeftWhileItsRestoreRunsStillHasTheListsFollow) {
  const QString zip = archive([](SqliteDb& b) {
    b.exec("INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m2', 'b', 'c1', 'M-002')");
  });
  window->hide();
  const std::shared_ptr<DriftDb> drift = scope.read(driftDbProvider);
  // Watches the missions table through the shared DriftDb, as a list of the window would. It
  // starts at 1, for m1 alone.
  const auto missions = drift->watchSql("SELECT count(*) FROM missions", {}, {"missions"});
  ASSERT_EQ(missions->value().front().values[0].toInt(), 1);
  std::unique_ptr<QWidget> page(router.buildScreen("BackupCompareScreen", RouteArgs(QVariantMap{{"mergeSource", zip}})));
  auto* screen = qobject_cast<BackupCompareScreen*>(page.get());
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(waitFor([&] { return screen->body()->findChild<QFrame*>("categorieMissions") != nullptr; }));

  {
    // The pool is held until the end of this block and the page is destroyed inside it, so the
    // restore cannot have run before its screen is gone. Leaving the block frees the workers and
    // lets it go on.
    HeldPool held(QThreadPool::globalInstance());
    screen->restoreButton()->click();
    auto* dialog = screen->findChild<QDialog*>("confirmDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("confirmButton")->click();
    page.reset();
  }
  // The count reaches 2 only if the watcher is told of the new row, and by then no screen is left
  // to tell it. Reading through `live` would not prove that.
  EXPECT_EVENTUALLY_EQ(missions->value().front().values[0].toInt(), 2);
  EXPECT_EVENTUALLY_TRUE(!DataHold::held());
  EXPECT_EVENTUALLY_TRUE(!QFileInfo::exists(main.docs.root() + "/SQLite/compare_tmp.db"));
}

// While another restore holds the data, this one writes nothing and leaves that hold alone.
TEST_F(BackupCompareScreenTest, NoRestoreWhileAnotherHoldsTheData) {
  auto* screen = open(archive([](SqliteDb& b) {
    b.exec("INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m2', 'b', 'c1', 'M-002')");
  }));
  ASSERT_NE(screen, nullptr);
  // The test takes the hold itself, in the place of another restore.
  DataHold::hold();
  screen->restoreButton()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>("confirmButton")->click();
  for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
  // The state is read first and the hold given back before the checks that follow. The hold is
  // shared by the whole process, so a failure further down would otherwise leave it in force for
  // later tests.
  const bool stillHeld = DataHold::held();
  DataHold::release();
  EXPECT_TRUE(stillHeld);
  ASSERT_NE(SnackBar::current(window.get()), nullptr);
  EXPECT_EQ(SnackBar::current(window.get())->message(), "Erreur : " + DataHold::refusedText());
  EXPECT_EQ(live->scalar("SELECT count(*) FROM missions WHERE id = 'm2'").toInt(), 0);
  EXPECT_FALSE(closed);
}

// New entities start ticked except properties; a conflict when the backup's version is newer. A mission alone
// brings its missing client and property, and a profile's password goes to the keyring.
TEST_F(BackupCompareScreenTest, RestoresTheTickedEntitiesWithTheirDependencies) {
  // The four new rows depend on each other: m2 names c2 in its client_id column and b2 inside its
  // JSON. c1 exists on both sides, and its 'b' is later than the local 'a', which makes it the one
  // conflict.
  const QString zip = archive([](SqliteDb& b) {
    b.exec(R"sql(
      INSERT INTO diagnostiqueur (id, updated_at, nom, smtp_password) VALUES ('d2', 'b', 'Morel', 'secret');
      INSERT INTO clients (id, updated_at, nom) VALUES ('c2', 'b', 'Roux');
      INSERT INTO biens (id, updated_at, client_id, ville) VALUES ('b2', 'b', 'c2', 'Arles');
      INSERT INTO missions (id, updated_at, client_id, reference, biens)
        VALUES ('m2', 'b', 'c2', 'M-002', '[{"bien_id":"b2"}]');
      UPDATE clients SET nom = 'Dupont-Sauvegarde', updated_at = 'b' WHERE id = 'c1';
    )sql");
  });
  auto* screen = open(zip);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(tick(screen, "d2"));
  EXPECT_TRUE(tick(screen, "d2")->isChecked());
  EXPECT_TRUE(tick(screen, "c2")->isChecked());
  EXPECT_FALSE(tick(screen, "b2")->isChecked());
  EXPECT_TRUE(tick(screen, "m2")->isChecked());
  EXPECT_TRUE(tick(screen, "c1")->isChecked());
  EXPECT_EQ(screen->findChild<QFrame*>("categorieClients")->findChild<QLabel*>("compte")->text(),
            "1 nouveau(x) · 1 modifié(s)");
  // Four are ticked: d2, c2, m2 and the conflict c1. The property b2 starts unticked and is not
  // counted.
  EXPECT_EQ(screen->restoreButton()->text(), "Restaurer la sélection (4)");
  // The notice about unchanged surveys is there because this archive holds a database and no
  // mission folders. A full archive shows none, as AsksBeforeReplacingAMissionFolderHere checks.
  ASSERT_NE(screen->findChild<QWidget*>("relevesInchanges"), nullptr);

  // The user keeps the local client Jean Dupont and takes only the mission and the profile.
  tick(screen, "c2")->click();
  tick(screen, "c1")->click();
  EXPECT_EQ(screen->restoreButton()->text(), "Restaurer la sélection (2)");
  screen->restoreButton()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  // The dialog has several labels without a name to tell them apart, so all are looked at and one
  // match is enough.
  bool textShown = false;
  for (auto* label : dialog->findChildren<QLabel*>())
    textShown |= label->text().startsWith("2 entité(s) seront importée(s) ou mise(s) à jour depuis la sauvegarde.");
  EXPECT_TRUE(textShown);
  dialog->findChild<QPushButton*>("confirmButton")->click();

  EXPECT_EVENTUALLY_TRUE(closed);
  EXPECT_EQ(result, QVariant(true));
  ASSERT_NE(SnackBar::current(window.get()), nullptr);
  // A database-only archive: the surveys here stay as they are, and the message says so.
  EXPECT_EQ(SnackBar::current(window.get())->message(),
            "Restauration : 4 entité(s) importée(s). Relevés des missions inchangés sur cet appareil. Version locale "
            "gardée pour 1 conflit(s).");
  EXPECT_EQ(live->scalar("SELECT nom FROM clients WHERE id = 'c2'").toString(), "Roux");
  EXPECT_EQ(live->scalar("SELECT ville FROM biens WHERE id = 'b2'").toString(), "Arles");
  EXPECT_EQ(live->scalar("SELECT nom FROM clients WHERE id = 'c1'").toString(), "Dupont");
  // Awaited because the column may be emptied after the screen has closed. The password must end
  // up in one place only, the keyring, under a key made from the profile's id.
  EXPECT_EVENTUALLY_EQ(live->scalar("SELECT smtp_password FROM diagnostiqueur WHERE id = 'd2'").toString(), "");
  EXPECT_EQ(main.docs.secureStore->values.value("smtp_password_d2"), "secret");
}

// A backup of thousands of entities makes no widget per entity: the lists paint the rows in
// sight, and a tick far down the list is taken like the first.
TEST_F(BackupCompareScreenTest, ThousandsOfEntitiesMakeNoWidgetEach) {
  const QString zip = archive([](SqliteDb& b) {
    b.exec("BEGIN");
    addThousands(b);
    b.exec("UPDATE missions SET updated_at = 'b' WHERE id = 'm1'");
    b.exec("COMMIT");
  });
  // Counted before the screen exists, so that the difference is what the screen adds. With over
  // 6,000 entities, even a single widget for each would go far beyond 200.
  const int before = int(window->findChildren<QWidget*>().size());
  auto* screen = open(zip);
  ASSERT_NE(screen, nullptr);
  EXPECT_LT(int(window->findChildren<QWidget*>().size()) - before, 200);
  auto* missions = screen->findChild<QFrame*>("categorieMissions");
  ASSERT_NE(missions, nullptr);
  EXPECT_EQ(missions->findChild<QLabel*>("compte")->text(), "3000 nouveau(x) · 1 modifié(s)");
  // 3,000 clients, 3,000 missions and the conflict m1 make 6001. m1 is ticked from the start
  // because its copy in the backup is the newer one.
  EXPECT_EQ(screen->restoreButton()->text(), "Restaurer la sélection (6001)");
  const auto last = tick(screen, "mn2999");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->isChecked());
  last->click();
  EXPECT_FALSE(last->isChecked());
  // The tick shown and the set that the restore works from must agree, so both are checked after
  // the click.
  EXPECT_FALSE(screen->selection().missions.contains("mn2999"));
  EXPECT_EQ(screen->restoreButton()->text(), "Restaurer la sélection (6000)");
  const auto conflict = tick(screen, "m1");
  ASSERT_TRUE(conflict);
  EXPECT_TRUE(conflict->isChecked());
  // Only updated_at differs for m1, so there are no values to set side by side. The row says so
  // and still names the version that is kept.
  EXPECT_TRUE(conflict->index.data(BackupCompareScreen::kSubtitleRole).toString().endsWith(
      "Mêmes valeurs des deux côtés, seules les dates diffèrent\nGardée : la version de la sauvegarde"));
}

// A backup of thousands of entities opens without making their descriptions: only the
// rows asked for make theirs, and the rows are as tall as the longest one.
TEST_F(BackupCompareScreenTest, OnlyTheRowsAskedForMakeTheirDescriptions) {
  const QString zip = archive([](SqliteDb& b) {
    b.exec("BEGIN");
    addThousands(b);
    // The local client in conflict with more values changed than a row shows.
    b.exec("UPDATE clients SET updated_at = 'b', prenom = 'Paul', raison_sociale = 'SCI', siret = '1', ville = 'Uzès', "
           "code_postal = '30700', notes = 'n' WHERE id = 'c1'");
    b.exec("UPDATE missions SET updated_at = 'b' WHERE id = 'm1'");
    b.exec("COMMIT");
  });
  auto* screen = open(zip);
  ASSERT_NE(screen, nullptr);
  // Lets the layout and the first painting ask for the rows in sight, so that the limit below
  // covers them too.
  for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
  EXPECT_LT(screen->rowTextsMade(), 100);
  const int before = screen->rowTextsMade();
  // tick() goes through up to 3,000 rows for each list but asks only for their ids. The count
  // rises by exactly 1 afterwards, for the one subtitle read here, which shows that looking up an
  // id makes no description.
  const auto last = tick(screen, "mn2999");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->index.data(BackupCompareScreen::kSubtitleRole).toString().left(10), "Nouveau · ");
  EXPECT_EQ(screen->rowTextsMade(), before + 1);

  // Each list's rows hold its longest description and the line saying which version is kept.
  for (const char* id : {"c1", "m1"}) {
    const auto conflict = tick(screen, id);
    ASSERT_TRUE(conflict) << id;
    const QString text = conflict->index.data(BackupCompareScreen::kSubtitleRole).toString();
    // A text with n line breaks has n + 1 lines, and the row's title adds one. With two line
    // breaks that makes 2 + 2 = 4 lines.
    const int lines = 2 + int(text.count('\n'));
    // Row 0 is asked whichever entity it holds, since the rows of a list share one height. That
    // height is the lines of the longest text plus a fixed 2 × 6 + 2 = 14 pixels, so a change to
    // the row's spacing has to be made here as well.
    EXPECT_EQ(conflict->view->sizeHintForRow(0), 2 * 6 + conflict->view->fontMetrics().height() * lines + 2)
        << id << ": " << text.toStdString();
  }
}

// While the comparison runs, the bar in the button's place names its phase and counts the
// conflicts and missions looked at; the button comes back once the lists are shown.
TEST_F(BackupCompareScreenTest, TheComparisonBarNamesItsPhaseAndCounts) {
  const QString zip = archive([](SqliteDb& b) {
    b.exec("UPDATE clients SET updated_at = 'b', prenom = 'Paul' WHERE id = 'c1'");
    b.exec("UPDATE missions SET updated_at = 'b' WHERE id = 'm1'");
    b.exec("INSERT INTO missions (id, updated_at, client_id, reference) VALUES ('m2', 'b', 'c1', 'M-002')");
  });
  // Built by hand and not through open(), which returns only once the lists are there and would
  // miss the bar.
  std::unique_ptr<QWidget> page(router.buildScreen("BackupCompareScreen", RouteArgs(QVariantMap{{"mergeSource", zip}})));
  auto* screen = qobject_cast<BackupCompareScreen*>(page.get());
  ASSERT_NE(screen, nullptr);
  auto* bar = screen->findChild<QProgressBar*>();
  auto* phase = screen->findChild<QLabel*>("restorePhase");
  ASSERT_TRUE(bar && phase);
  // This page is never shown, so isVisible() would be false for every child. isVisibleTo(screen)
  // tells whether the widget would appear if the screen did.
  EXPECT_TRUE(screen->findChild<QWidget*>("restoreProgress")->isVisibleTo(screen));
  EXPECT_FALSE(screen->restoreButton()->isVisibleTo(screen));
  QStringList shown;
  // Records the label and the maximum together with each value, so a bar and a label out of step
  // would be seen. Only the last entry is compared, as the ones before it are not fixed.
  QObject::connect(bar, &QProgressBar::valueChanged, [&] {
    shown << QString("%1 %2/%3").arg(phase->text()).arg(bar->value()).arg(bar->maximum());
  });
  ASSERT_TRUE(waitFor([&] { return screen->body()->findChild<QFrame*>("categorieMissions") != nullptr; }));
  ASSERT_FALSE(shown.isEmpty());
  // The total of 4 agrees with two conflicts, c1 and m1, plus the two missions of the backup, m1
  // and m2.
  EXPECT_EQ(shown.last(), "Comparaison des données… 100 % 4/4") << shown.join(" | ").toStdString();
  EXPECT_FALSE(screen->findChild<QWidget*>("restoreProgress")->isVisibleTo(screen));
  EXPECT_TRUE(screen->restoreButton()->isVisibleTo(screen));
}

TEST_F(BackupCompareScreenTest, UnreadableBackupAndFailedRestoreAreShown) {
  const QString empty = main.docs.outside() + "/vide.zip";
  {
    // A well-formed ZIP without the database, so the failure is about its content and not its
    // format. The block ends the writer before the screen opens the file.
    ZipWriter writer(empty);
    writer.addBytes("notes.txt", "rien");
    writer.commit();
  }
  auto* screen = open(empty);
  ASSERT_NE(screen, nullptr);
  auto* error = screen->findChild<QLabel*>("compareError");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text(), "Impossible de lire la sauvegarde :\nLe ZIP ne contient pas de tarvelinko.db.");
  router.pop(screen);

  // A column this database does not know: the error is shown and the screen stays.
  closed = false;
  screen = open(archive([](SqliteDb& b) {
    // The comparison accepts the extra column, and the failure comes when c3 is written to a table
    // that lacks it. c3 is new and so already ticked, which is why no row is clicked here.
    b.exec("ALTER TABLE clients ADD COLUMN fidelite TEXT; INSERT INTO clients (id, updated_at) VALUES ('c3', 'b')");
  }));
  ASSERT_NE(screen, nullptr);
  screen->restoreButton()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>("confirmButton")->click();
  EXPECT_EVENTUALLY_TRUE(SnackBar::current(window.get()) != nullptr &&
                         SnackBar::current(window.get())->message().startsWith("Erreur : "));
  EXPECT_FALSE(closed);
  // The button is usable again after the failure, so the user can change the selection and retry.
  // The count of 1 shows that c3 left nothing behind.
  EXPECT_TRUE(screen->restoreButton()->isEnabled());
  EXPECT_EQ(live->scalar("SELECT count(*) FROM clients").toInt(), 1);
}

}  // namespace

namespace {

// From a full archive, a mission whose folder is here is restored with the archive's
// folder: the screen names it and asks before, and no banner says the surveys stay.
// A photo of the archive that does not decode leaves the one here, and the message names it.
TEST_F(BackupCompareScreenTest, AsksBeforeReplacingAMissionFolderHere) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001' WHERE id = 'm1'");
  const QString photos = main.docs.root() + "/dossiers/2025/M-001/photos/";
  test_files::write(photos + "p.jpg", jpegBytes({8, 8}, Qt::red));
  test_files::write(photos + "q.jpg", "pas une photo");
  // The order of the steps makes the two sides: the archive takes the red p.jpg and the broken
  // q.jpg, and only then do the local files become blue and green and the local mission newer.
  const QString zip = BackupService(main.docs.root()).createBackupZip();
  live->exec("UPDATE missions SET updated_at = 'b', statut = 'Brouillon' WHERE id = 'm1'");
  test_files::write(photos + "p.jpg", jpegBytes({8, 8}, Qt::blue));
  test_files::write(photos + "q.jpg", jpegBytes({8, 8}, Qt::green));

  auto* screen = open(zip);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("relevesInchanges"), nullptr);
  ASSERT_TRUE(tick(screen, "m1"));
  // The local mission has 'b' against 'a' in the archive, so the row starts unticked and this
  // click chooses the backup's version.
  tick(screen, "m1")->click();
  screen->restoreButton()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  QString text;
  for (auto* label : dialog->findChildren<QLabel*>()) text += label->text();
  EXPECT_TRUE(text.contains("Le dossier de 1 mission(s) présent sur cet appareil (relevés, photos, rapports) sera "
                            "remplacé par celui de la sauvegarde : M-001."))
      << text.toStdString();
  dialog->findChild<QPushButton*>("confirmButton")->click();
  EXPECT_EVENTUALLY_TRUE(closed);
  // Red is the archive's photo put back over the blue one. The green q.jpg remains, because its
  // counterpart in the archive is plain text that cannot replace a readable picture.
  EXPECT_EQ(test_files::read(photos + "p.jpg"), jpegBytes({8, 8}, Qt::red));
  EXPECT_EQ(test_files::read(photos + "q.jpg"), jpegBytes({8, 8}, Qt::green));
  ASSERT_NE(SnackBar::current(window.get()), nullptr);
  EXPECT_TRUE(SnackBar::current(window.get())->message().endsWith(
      " 1 photo(s) de la sauvegarde, illisible(s) ou tronquée(s), n'ont pas été restaurée(s) ; celles déjà présentes "
      "sur cet ordinateur sont gardées : dossiers/2025/M-001/photos/q.jpg."))
      << SnackBar::current(window.get())->message().toStdString();
}

// The restore shows its work as it is done: each file of the mission's folder read and
// checked from the archive, then each entity written, on one bar that names its phase.
TEST_F(BackupCompareScreenTest, TheRestoreBarCountsTheFilesCheckedThenTheEntitiesWritten) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001' WHERE id = 'm1'");
  // Three files for one mission fix the total of the bar: 3 files to check and 1 entity to write
  // make 4.
  for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"})
    test_files::write(main.docs.root() + "/dossiers/2025/M-001/photos/" + name, jpegBytes({8, 8}));
  const QString zip = BackupService(main.docs.root()).createBackupZip();
  live->exec("UPDATE missions SET updated_at = 'b', statut = 'Brouillon' WHERE id = 'm1'");

  auto* screen = open(zip);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(tick(screen, "m1"));
  // Ticks the row only if it is not ticked yet, so the test does not depend on which version the
  // screen chooses at first.
  if (!tick(screen, "m1")->isChecked()) tick(screen, "m1")->click();
  auto* bar = screen->findChild<QProgressBar*>();
  auto* phase = screen->findChild<QLabel*>("restorePhase");
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(phase, nullptr);
  EXPECT_FALSE(bar->isVisibleTo(screen));
  struct Step {
    int value, maximum;
    QString phase;
    bool operator==(const Step&) const = default;
  };
  std::vector<Step> steps;
  // valueChanged is sent from inside setValue, so the maximum and the label must already be those
  // of the new step when the value is set. It is sent only when the value changes, so setting the
  // same value twice adds no step.
  QObject::connect(bar, &QProgressBar::valueChanged, bar,
                   [&](int value) { steps.push_back({value, bar->maximum(), phase->text()}); });
  screen->restoreButton()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>("confirmButton")->click();
  EXPECT_TRUE(bar->isVisibleTo(screen));
  EXPECT_FALSE(screen->restoreButton()->isVisibleTo(screen));
  EXPECT_EVENTUALLY_TRUE(closed);
  // The whole sequence is fixed. The files take the bar to 3 of 4, or 75 %; the safety copy then
  // runs on its own scale of 100; and the bar returns to 3 of 4 before the one entity brings it to
  // 4. The return is recorded because the value goes from 100 back to 3.
  const std::vector<Step> expected{{0, 1, "Préparation de la restauration… 0 %"},
                                   {1, 4, "Vérification des dossiers… 25 %"},
                                   {2, 4, "Vérification des dossiers… 50 %"},
                                   {3, 4, "Vérification des dossiers… 75 %"},
                                   // The folder here is replaced: what it holds is kept first.
                                   {0, 100, "Copie de sécurité des données actuelles… 0 %"},
                                   {20, 100, "Copie de sécurité des données actuelles… 20 %"},
                                   {40, 100, "Copie de sécurité des données actuelles… 40 %"},
                                   {60, 100, "Copie de sécurité des données actuelles… 60 %"},
                                   {80, 100, "Copie de sécurité des données actuelles… 80 %"},
                                   {100, 100, "Copie de sécurité des données actuelles… 100 %"},
                                   {3, 4, "Restauration des données… 75 %"},
                                   {4, 4, "Restauration des données… 100 %"}};
  // Stops here if the lengths differ, because the loop uses the index of one list in the other.
  ASSERT_EQ(steps.size(), expected.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].value, expected[i].value) << i;
    EXPECT_EQ(steps[i].maximum, expected[i].maximum) << i;
    EXPECT_EQ(steps[i].phase, expected[i].phase) << i;
  }
}

}  // namespace

namespace {

// Two devices meet through a drive on 127.0.0.1. The merge screen shows both versions'
// values, the newer one chosen; the local version kept goes back to the other device.
TEST_F(BackupCompareScreenTest, ASyncMergeShowsBothVersionsAndKeepsTheNewerOne) {
  // The dates are UTC texts of one fixed format, so their text order is their order in time. The
  // client is older here, 09:00 against 10:00, and the mission newer, 11:00 against 10:30, so each
  // side wins once.
  live->exec(R"sql(
    UPDATE clients SET nom = 'Dupont', updated_at = '2026-12-01T09:00:00.000000Z' WHERE id = 'c1';
    UPDATE missions SET statut = 'Planifiée', updated_at = '2026-12-01T11:00:00.000000Z' WHERE id = 'm1';
  )sql");
  FakeDriveServer drive;
  // The other device changed the client after this one did, and the mission before.
  const QString theirs = archive([](SqliteDb& b) {
    b.exec(R"sql(
      UPDATE clients SET nom = 'Dupont-Martin', updated_at = '2026-12-01T10:00:00.000000Z' WHERE id = 'c1';
      UPDATE missions SET statut = 'Annulée', updated_at = '2026-12-01T10:30:00.000000Z' WHERE id = 'm1';
    )sql");
  });
  // Each device has its own file on the drive, named after its id: aaaaaaaa is the other one and
  // bbbbbbbb, set just below, is this one.
  drive.addFile("sync_aaaaaaaa.zip", test_files::read(theirs), "2026-12-01T10:45:00.000Z");

  Platform::preferences().setString("sync_device_id", "bbbbbbbb");
  Platform::preferences().setBool("sync_enabled", true);
  CloudSyncController::Deps deps;
  // Answers at once with a token, so no sign-in takes place. The same cloud object then serves
  // whatever destination is asked for.
  auto cloud = std::make_shared<DriveSyncCloud>([](auto done) { done(QString("jeton-valide")); });
  deps.cloud = [cloud](SyncDestination) { return cloud; };
  deps.localChangedAt = [] { return std::optional(QDateTime(QDate(2026, 12, 1), QTime(11, 0), Qt::UTC)); };
  int snapshots = 0;
  // Each snapshot is made from the live database at the time of the call and gets its own number,
  // so the one sent after the merge contains the merged rows and does not overwrite an earlier
  // file.
  deps.makeSnapshot = [&](const QObject*, std::function<void(std::optional<QString>)> done) {
    done(backupArchiveOf(*live, main.docs.outside() + QString("/ici%1.zip").arg(++snapshots)));
  };
  deps.tempDir = main.docs.outside();
  CloudSyncController sync(deps);
  sync.init();
  sync.checkRemote();
  ASSERT_TRUE(waitFor([&] { return !sync.busy(); }, 120000));
  // Both sides have changes the other lacks, so the controller stops at a conflict and leaves the
  // choice to the merge.
  ASSERT_EQ(sync.state(), SyncState::conflict);
  // The outer optional tells whether the callback has come, the inner one whether it brought a
  // file. Waiting on the outer one alone keeps a failed merge from looking like an endless wait.
  std::optional<std::optional<QString>> merged;
  sync.prepareMerge(window.get(), [&](std::optional<QString> file) { merged = file; });
  ASSERT_TRUE(waitFor([&] { return merged.has_value(); }, 120000));
  ASSERT_TRUE(merged->has_value());

  auto* screen = open(**merged);
  ASSERT_NE(screen, nullptr);
  const auto client = tick(screen, "c1");
  const auto mission = tick(screen, "m1");
  ASSERT_TRUE(client && mission);
  const QString clientText = client->index.data(BackupCompareScreen::kSubtitleRole).toString();
  const QString missionText = mission->index.data(BackupCompareScreen::kSubtitleRole).toString();
  EXPECT_TRUE(client->isChecked());
  // A line of the comparison is the field, the local value and the backup's value, separated by
  // tabs. The order matters: swapping the two would present each version as the other.
  EXPECT_TRUE(clientText.contains("\nNom\tDupont\tDupont-Martin\n")) << clientText.toStdString();
  EXPECT_TRUE(clientText.endsWith("Gardée : la version de la sauvegarde"));
  EXPECT_TRUE(clientText.contains(BackupCompareService::formatDate("2026-12-01T10:00:00.000000Z")));
  EXPECT_FALSE(mission->isChecked());
  EXPECT_TRUE(missionText.contains("\nStatut\tPlanifiée\tAnnulée\n")) << missionText.toStdString();
  EXPECT_TRUE(missionText.endsWith("Gardée : la version locale"));
  EXPECT_NE(screen->findChild<QWidget*>("conflitsPlusRecents"), nullptr);

  // No row is clicked, so the restore applies the choices the screen made by itself: the client
  // from the other device and the mission from here.
  screen->restoreButton()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QPushButton*>("confirmButton")->click();
  ASSERT_TRUE(waitFor([&] { return closed; }, 120000));
  EXPECT_TRUE(SnackBar::current(window.get())->message().endsWith("Version locale gardée pour 1 conflit(s)."));
  EXPECT_EQ(live->scalar("SELECT nom FROM clients WHERE id = 'c1'").toString(), "Dupont-Martin");
  EXPECT_EQ(live->scalar("SELECT statut FROM missions WHERE id = 'm1'").toString(), "Planifiée");

  // What the merge kept of this device's own goes to the other one before "À jour".
  sync.onMergeDone();
  ASSERT_TRUE(waitFor([&] { return !sync.busy(); }, 120000));
  EXPECT_EQ(sync.message(), "À jour");
  QByteArray sent;
  // Reads what was really uploaded under this device's name, not the local snapshot file.
  for (const auto& f : drive.files)
    if (f.name == "sync_bbbbbbbb.zip") sent = f.content;
  ASSERT_FALSE(sent.isEmpty());
  test_files::write(main.docs.outside() + "/envoye.zip", sent);
  QByteArray db;
  for (const ZipMember& m : readZip(main.docs.outside() + "/envoye.zip"))
    if (m.name == "tarvelinko.db") db = m.bytes;
  // The database is written out to a file because SqliteDb opens a path, and it is opened
  // read-only so that the check cannot change it.
  test_files::write(main.docs.outside() + "/envoye.db", db);
  SqliteDb other(main.docs.outside() + "/envoye.db", SqliteDb::OpenMode::ReadOnly);
  // The file sent holds both winners, the client name from the other device and the mission status
  // from this one, so the other device can reach the same state.
  EXPECT_EQ(other.scalar("SELECT nom FROM clients WHERE id = 'c1'").toString(), "Dupont-Martin");
  EXPECT_EQ(other.scalar("SELECT statut FROM missions WHERE id = 'm1'").toString(), "Planifiée");
}

}  // namespace

namespace {

// A mission whose folder is here another mission's: the screen says, before and after,
// that it comes back in a new folder and that the other mission stays as it is.
TEST_F(BackupCompareScreenTest, SaysWhenAMissionComesBackInANewFolder) {
  live->exec("UPDATE missions SET dossier_path = 'dossiers/2025/M-001', date_rdv = '2025-03-01' WHERE id = 'm1'");
  test_files::write(main.docs.root() + "/dossiers/2025/M-001/photos/p.jpg", jpegBytes({8, 8}, Qt::cyan));
  const QString zip = BackupService(main.docs.root()).createBackupZip();
  // After the archive is made, m1 is removed and m7 takes over the same folder with a photo of
  // another colour. The path recorded in the archive for m1 thus leads to files that now belong to
  // m7.
  live->exec(R"sql(
    DELETE FROM missions WHERE id = 'm1';
    INSERT INTO missions (id, updated_at, client_id, reference, biens, dossier_path)
      VALUES ('m7', 'a', 'c1', 'M-007', '[]', 'dossiers/2025/M-001');
  )sql");
  test_files::write(main.docs.root() + "/dossiers/2025/M-001/photos/p.jpg", jpegBytes({8, 8}, Qt::magenta));

  auto* screen = open(zip);
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(tick(screen, "m1"));
  if (!tick(screen, "m1")->isChecked()) tick(screen, "m1")->click();
  screen->restoreButton()->click();
  auto* dialog = screen->findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  QString text;
  // Joins all the labels, so the sentence is found whichever of them holds it.
  for (auto* label : dialog->findChildren<QLabel*>()) text += label->text();
  EXPECT_TRUE(text.contains("Le dossier de 1 mission(s) est, sur cet appareil, celui d'une autre mission, qui reste "
                            "telle quelle : elle(s) sera(ont) restaurée(s) dans un nouveau dossier. M-001 (dossier ici "
                            "de la mission M-007)."))
      << text.toStdString();
  // The warning about replacing a folder must not appear as well, since m7's folder is left as it
  // is.
  EXPECT_FALSE(text.contains("sera remplacé")) << text.toStdString();
  dialog->findChild<QPushButton*>("confirmButton")->click();
  EXPECT_EVENTUALLY_TRUE(closed);
  ASSERT_NE(SnackBar::current(window.get()), nullptr);
  EXPECT_TRUE(SnackBar::current(window.get())->message().endsWith(
      " Restaurée(s) dans un nouveau dossier, le sien étant ici celui d'une autre mission : M-001 : "
      "dossiers/2025/M-001_2."))
      << SnackBar::current(window.get())->message().toStdString();
  // The colours tell the two missions apart: magenta is m7's photo, still in M-001, and cyan is
  // m1's photo from the archive, now in M-001_2.
  EXPECT_EQ(test_files::read(main.docs.root() + "/dossiers/2025/M-001/photos/p.jpg"), jpegBytes({8, 8}, Qt::magenta));
  EXPECT_EQ(test_files::read(main.docs.root() + "/dossiers/2025/M-001_2/photos/p.jpg"), jpegBytes({8, 8}, Qt::cyan));
}

}  // namespace
