#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <vector>

#include "features/dashboard/tools/pick_mission.h"
#include "features/missions/mission_card_content.h"
#include "features/missions/mission_card_delegate.h"
#include "features/missions/missions_list_model.h"
#include "features/missions/missions_screen.h"
#include "services/providers.h"
#include "missions_fixture.h"
#include "shared/card_list_view.h"
#include "shared/bottom_sheet.h"
#include "shared/clock.h"
#include "shared/empty_state.h"
#include "shared/snack_bar.h"
#include "shared/unreadable_rows_banner.h"
#include "platform/background_pool.h"
#include "support/held_pool.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/work_counts.h"

namespace {

// The whole list is read on a worker: a loaded machine may take long, the wait ends as soon as it is done.
constexpr int kBackgroundRead = 60000;

QStringList cardTitles(const MissionsListModel& m) {
  QStringList out;
  for (int i = 0; i < m.rowCount(); ++i) out << m.card(i).title;
  return out;
}

// The rows whose card is not laid out at the height its current data calls for
// (the last one with the room under it), or whose kept shape is out of date.
QString layoutFaults(MissionsScreen& s) {
  const MissionsListModel& m = *s.model();
  const int width = s.list()->viewport()->width();
  QStringList faults;
  for (int row = 0; row < m.rowCount(); ++row) {
    const MissionCardContent& card = m.card(row);
    if (!(m.shape(row) == card.shape())) faults << card.title + " : forme périmée";
    const int room = row == m.rowCount() - 1 ? MissionCardDelegate::kBottomRoom : 0;
    const int expected = s.delegate()->cardHeight(m.shape(row), width) + room;
    const int laidOut = s.list()->visualRect(m.index(row)).height();
    if (laidOut != expected) faults << QString("%1 : %2 au lieu de %3").arg(card.title).arg(laidOut).arg(expected);
  }
  return faults.join(", ");
}

QPushButton* buttonIn(QWidget* root, const QString& text) {
  for (QPushButton* b : root->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisible()) return b;
  return nullptr;
}

QDialog* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

class MissionsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString martin = f.client("Martin", "Anne");
    const QString bernard = f.client("Bernard");
    const QString lyon = f.bien(martin, "rue des Lilas", "Lyon");
    a = f.mission(martin, "MIS-A", "Brouillon", {MissionBien(lyon, {"DPE"}), MissionBien("x", {"Gaz"})});
    b = f.mission(bernard, "MIS-B", QString::fromUtf8("Terminée"));
    c = f.mission(bernard, "MIS-C", QString::fromUtf8("Annulée"));
    nav = std::make_shared<FakeNavigation>();
    screen = std::make_unique<MissionsScreen>(f.scope, nav);
    screen->resize(900, 800);
    screen->show();
    QApplication::processEvents();
  }
  MissionsFixture f;
  QString a, b, c;
  std::shared_ptr<FakeNavigation> nav;

  // A screen that reads one row first and the rest aside, over its own connection.
  std::unique_ptr<MissionsScreen> openReadingOneRowFirst(ProviderScope& scope) {
    const int before = MissionsScreen::firstRows();
    MissionsScreen::setFirstRows(1);
    scope.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
    auto fresh = std::make_unique<MissionsScreen>(scope, nav);
    MissionsScreen::setFirstRows(before);
    return fresh;
  }
  std::unique_ptr<MissionsScreen> screen;
};

TEST_F(MissionsScreenTest, DefaultsHideClosedMissions) {
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));
  EXPECT_EQ(screen->closedToggle()->text(), QString::fromUtf8("Afficher les missions clôturées (1)"));
  EXPECT_FALSE(screen->transferredToggle()->isVisible());
  EXPECT_FALSE(screen->resultCount()->isVisible());
  screen->closedToggle()->click();
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-B", "MIS-A"}));
}

// A first visit over more missions than its first rows: those rows and the counts at
// once, prepared on the window's thread; the whole list read aside, then added after
// them without laying the list out anew; the search then looks at every mission.
TEST_F(MissionsScreenTest, AFirstVisitShowsTheFirstRowsThenTheRest) {
  ProviderScope scope;
  const auto owned = openReadingOneRowFirst(scope);
  MissionsScreen& fresh = *owned;
  fresh.resize(900, 800);
  fresh.show();
  QSignalSpy resets(fresh.model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(fresh.model(), &QAbstractItemModel::rowsInserted);
  EXPECT_TRUE(fresh.isReadingAll());
  EXPECT_EQ(cardTitles(*fresh.model()), QStringList{"MIS-C"});
  EXPECT_EQ(fresh.closedToggle()->text(), QString::fromUtf8("Afficher les missions clôturées (1)"));
  EXPECT_FALSE(scope.has(missionsListProvider.name));

  ASSERT_TRUE(waitFor([&] { return !fresh.isReadingAll(); }, kBackgroundRead));
  EXPECT_EQ(cardTitles(*fresh.model()), (QStringList{"MIS-C", "MIS-A"}));
  EXPECT_EQ(fresh.model()->prepared(), 1);
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(fresh.closedToggle()->text(), QString::fromUtf8("Afficher les missions clôturées (1)"));
  typeText(fresh.searchField(), "gaz");
  EXPECT_EQ(cardTitles(*fresh.model()), QStringList{"MIS-A"});
  fresh.searchField()->clear();

  // The lists taken over follow the writes row by row.
  resets.clear();
  QSignalSpy changed(fresh.model(), &QAbstractItemModel::dataChanged);
  scope.read(driftDbProvider)->db().execute("UPDATE missions SET reference = 'MIS-A2' WHERE id = ?", {a});
  ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
  EXPECT_EQ(cardTitles(*fresh.model()), (QStringList{"MIS-C", "MIS-A2"}));
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(fresh.model()->prepared(), 2);
}

// A write while the whole list is read aside, through the screen's connection or
// another one: what was read is dropped and the lists are read again.
TEST_F(MissionsScreenTest, AWriteDuringTheFirstReadIsNotLost) {
  for (const bool ownConnection : {true, false}) {
    SCOPED_TRACE(ownConnection ? "own connection" : "another connection");
    ProviderScope scope;
    const auto owned = openReadingOneRowFirst(scope);
    MissionsScreen& fresh = *owned;
    ASSERT_TRUE(fresh.isReadingAll());
    const QString reference = ownConnection ? "MIS-OWN" : "MIS-OTHER";
    (ownConnection ? scope.read(driftDbProvider)->db() : f.db().db())
        .execute("UPDATE missions SET reference = ? WHERE id = ?", {reference, a});
    ASSERT_TRUE(waitFor([&] { return !fresh.isReadingAll(); }, kBackgroundRead));
    EXPECT_EQ(cardTitles(*fresh.model()), (QStringList{"MIS-C", reference}));
  }
}

// The pages a connection has read from the file since it opened.
int pagesRead(SqliteDb& db) {
  int current = 0, highest = 0;
  sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
  return current;
}

// A first visit over a long list reads its first rows and its counts without reading
// the missions whole: a few pages of the file, not the table's.
TEST_F(MissionsScreenTest, AFirstVisitReadsAFewPagesForItsFirstScreen) {
  {
    SqliteDb& db = f.db().db();
    SqliteTransaction tx(db);
    const QString notes(1500, QChar('n'));
    const QString durand = f.client("Durand");
    for (int i = 0; i < 2000; ++i)
      db.execute("INSERT INTO missions (id, updated_at, client_id, reference, statut, notes) VALUES (?, ?, ?, ?, ?, ?)",
                 {QString("long-%1").arg(i), QString("2026-02-01T08:00:%1.000000Z").arg(i % 60, 2, 10, QChar('0')),
                  durand, QString("L-%1").arg(i), i % 3 ? "Brouillon" : QString::fromUtf8("Terminée"),
                  notes});
    tx.commit();
  }
  const int filePages = f.db().db().scalar("PRAGMA page_count").toInt();
  ProviderScope scope;
  scope.override(driftDbProvider, std::make_shared<DriftDb>(f.main.path()));
  SqliteDb& own = scope.read(driftDbProvider)->db();
  const int before = pagesRead(own);
  MissionsScreen fresh(scope, nav);
  const int read = pagesRead(own) - before;
  EXPECT_TRUE(fresh.isReadingAll());
  EXPECT_EQ(fresh.model()->rowCount(), MissionsScreen::firstRows());
  EXPECT_EQ(fresh.closedToggle()->text(), QString::fromUtf8("Afficher les missions clôturées (668)"));
  EXPECT_LT(read, filePages / 10) << "of " << filePages;
  ASSERT_TRUE(waitFor([&] { return !fresh.isReadingAll(); }, kBackgroundRead));
  EXPECT_EQ(fresh.model()->rowCount(), 2 + 2000 - 667);
}

TEST_F(MissionsScreenTest, SearchFindsADiagnosticOfTheSecondProperty) {
  typeText(screen->searchField(), "gaz");
  EXPECT_EQ(cardTitles(*screen->model()), QStringList{"MIS-A"});
  EXPECT_TRUE(screen->resultCount()->isVisible());
  EXPECT_EQ(screen->resultCount()->text(), QString::fromUtf8("1 résultat(s)"));
  screen->searchField()->setText("zzz");
  EXPECT_EQ(screen->model()->rowCount(), 0);
  EXPECT_TRUE(screen->emptyState()->isVisible());
  EXPECT_EQ(screen->emptyState()->title(), "Aucune mission");
}

// The search's clear button shows with a text and empties the search; it is the page's
// own drawn icon, not Qt's, whose picture is looked up in the desktop's icon theme.
TEST_F(MissionsScreenTest, TheClearButtonEmptiesTheSearch) {
  QLineEdit* search = screen->searchField();
  EXPECT_FALSE(search->isClearButtonEnabled());
  auto* clear = search->findChild<QAction*>("clearSearch");
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->isVisible());
  typeText(search, "gaz");
  EXPECT_EQ(cardTitles(*screen->model()), QStringList{"MIS-A"});
  ASSERT_TRUE(clear->isVisible());
  QToolButton* button = nullptr;
  for (QToolButton* b : search->findChildren<QToolButton*>())
    if (b->defaultAction() == clear) button = b;
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(search->text(), QString());
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));
  EXPECT_FALSE(clear->isVisible());
}

// Right after its rows change (a search typed, a sort tapped, the closed ones shown),
// before the event loop runs again, a frame would show the cards: QListView forgets
// where its cards are on such a change and the list lays them out again at once.
TEST_F(MissionsScreenTest, AFrameRightAfterTheRowsChangeShowsTheCards) {
  QListView* list = screen->list();
  // The cards a frame painted now would show.
  const auto cardsInAFrame = [&] {
    const int before = screen->delegate()->cardsPainted();
    list->viewport()->grab();
    return screen->delegate()->cardsPainted() - before;
  };
  ASSERT_TRUE(waitFor([&] { return cardsInAFrame() == 2; }));
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"search typed", [&] { screen->searchField()->setText("mis"); }},
      {"sort tapped", [&] { QTest::mouseClick(screen->sortChip("client"), Qt::LeftButton); }},
      {"closed shown", [&] { screen->closedToggle()->click(); }},
      {"search cleared", [&] { screen->searchField()->clear(); }},
  };
  for (const auto& [name, change] : changes) {
    change();
    EXPECT_EQ(cardsInAFrame(), screen->model()->rowCount()) << name;
    QApplication::processEvents();
  }
}

TEST_F(MissionsScreenTest, SortChipsFlipAndSwitch) {
  QPushButton* client = screen->sortChip("client");
  QPushButton* updated = screen->sortChip("updated_at");
  EXPECT_TRUE(updated->isChecked());
  QTest::mouseClick(client, Qt::LeftButton);
  EXPECT_TRUE(client->isChecked());
  EXPECT_FALSE(updated->isChecked());
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));  // Bernard, Martin Anne
  QTest::mouseClick(client, Qt::LeftButton);
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-A", "MIS-C"}));
}

TEST_F(MissionsScreenTest, TransferredToggleShowsOnlyTransferred) {
  f.db().db().execute("UPDATE missions SET transferred_at = ?, owner_device_name = 'iPad' WHERE id = ?",
                      {QString("2026-03-01T10:00:00Z"), b});
  EXPECT_EVENTUALLY_TRUE(screen->transferredToggle()->isVisible());
  EXPECT_EQ(screen->transferredToggle()->text(), QString::fromUtf8("Afficher les missions transférées (1)"));
  screen->transferredToggle()->click();
  EXPECT_EQ(cardTitles(*screen->model()), QStringList{"MIS-B"});
  EXPECT_TRUE(screen->model()->card(0).transferred);
  screen->transferredToggle()->click();
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));
}

TEST_F(MissionsScreenTest, TappingACardOpensIt) {
  QListView* list = screen->list();
  const QRect r = list->visualRect(screen->model()->index(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.topLeft() + QPoint(40, 30));
  EXPECT_EQ(nav->log, QStringList{"push /missions/" + a});
}

TEST_F(MissionsScreenTest, CloreAsksThenCloses) {
  QListView* list = screen->list();
  const QRect r = list->visualRect(screen->model()->index(1));
  const QRect clore = screen->delegate()->cloreRect(r, screen->model()->shape(1));
  ASSERT_FALSE(clore.isEmpty());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, clore.center());
  EXPECT_TRUE(nav->log.isEmpty());
  QDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->findChildren<QLabel*>().size() >= 2);
  QTest::mouseClick(buttonIn(dialog, "Clore"), Qt::LeftButton);
  EXPECT_EQ(f.repo().byId(a)->statut, QString::fromUtf8("Terminée"));
  EXPECT_EVENTUALLY_EQ(cardTitles(*screen->model()), QStringList{"MIS-C"});
  EXPECT_EQ(screen->closedToggle()->text(), QString::fromUtf8("Afficher les missions clôturées (2)"));
}

// A card written or deleted while the heights are kept is laid out anew; so
// are the rows a filter brings in or leaves out.
TEST_F(MissionsScreenTest, CardsFollowWritesDeletionsAndFilters) {
  EXPECT_EVENTUALLY_EQ(layoutFaults(*screen), QString());
  const int before = screen->list()->visualRect(screen->model()->index(1)).height();
  f.db().db().execute("UPDATE missions SET donneur_ordre = 'Notaire Durand', date_rdv = '2026-05-04' WHERE id = ?",
                      {a});
  EXPECT_EVENTUALLY_EQ(screen->model()->card(1).linesAfterChips.size(), 2);
  EXPECT_EVENTUALLY_EQ(layoutFaults(*screen), QString());
  EXPECT_GT(screen->list()->visualRect(screen->model()->index(1)).height(), before);

  f.db().db().execute("UPDATE missions SET transferred_at = '2026-03-01T10:00:00Z', owner_device_name = 'iPad' "
                      "WHERE id = ?", {c});
  EXPECT_EVENTUALLY_EQ(cardTitles(*screen->model()), QStringList{"MIS-A"});
  screen->transferredToggle()->click();
  EXPECT_EQ(cardTitles(*screen->model()), QStringList{"MIS-C"});
  EXPECT_EVENTUALLY_EQ(layoutFaults(*screen), QString());
  screen->transferredToggle()->click();
  screen->closedToggle()->click();
  EXPECT_EQ(cardTitles(*screen->model()), (QStringList{"MIS-B", "MIS-A"}));
  EXPECT_EVENTUALLY_EQ(layoutFaults(*screen), QString());

  f.repo().softDelete(a);
  EXPECT_EVENTUALLY_EQ(cardTitles(*screen->model()), QStringList{"MIS-B"});
  EXPECT_EVENTUALLY_EQ(layoutFaults(*screen), QString());
}

// A write from another connection names no row: the next write the list follows
// makes it look at the whole list, and both show.
TEST_F(MissionsScreenTest, WritesOfAnotherConnectionShowWithTheNextWrite) {
  EXPECT_EVENTUALLY_EQ(cardTitles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));
  {
    SqliteDb other(f.db().db().path());
    other.execute("UPDATE missions SET reference = 'MIS-A2' WHERE id = ?", {a});
  }
  f.db().db().execute("UPDATE missions SET notes = 'Appeler' WHERE id = ?", {c});
  EXPECT_EVENTUALLY_EQ(cardTitles(*screen->model()).contains("MIS-A2"), true);
}

TEST_F(MissionsScreenTest, FloatingButtons) {
  QTest::mouseClick(buttonIn(screen.get(), "Nouvelle mission"), Qt::LeftButton);
  EXPECT_EQ(nav->log, QStringList{"push /missions/nouvelle"});
  QTest::mouseClick(buttonIn(screen.get(), "Mission GPS"), Qt::LeftButton);
  ASSERT_NE(SnackBar::current(screen.get()), nullptr);
  EXPECT_EQ(SnackBar::current(screen.get())->message(), "Mission GPS (cadastre) — arrive avec le module cadastre.");
}

}  // namespace

namespace {

TEST(MissionsScreenWithoutDatabaseTest, ShowsTheErrorInsteadOfThrowing) {
  ProviderScope scope;  // no database prepared by the start-up
  MissionsScreen screen(scope, std::make_shared<FakeNavigation>());
  EXPECT_TRUE(screen.errorLabel()->text().startsWith("Erreur : "));
  EXPECT_TRUE(screen.errorLabel()->text().contains("AppDatabase.init()"));
}

// One mission whose stored duration is not whole minutes: the others are listed, and
// a banner says which row is not.
TEST_F(MissionsScreenTest, UnreadableMissionIsLeftOutAndSaid) {
  auto* banner = screen->findChild<UnreadableRowsBanner*>("unreadableRows");
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isVisible());
  f.db().db().execute("UPDATE missions SET duree_estimee = 1.5 WHERE id = ?", {a});
  EXPECT_EVENTUALLY_EQ(titles(*screen->model()), QStringList{"MIS-C"});
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), QString::fromUtf8("Une ligne illisible n'est pas affichée : Ligne illisible dans missions : "
                                              "la colonne duree_estimee contient un nombre décimal : 1.5"));
  f.db().db().execute("UPDATE missions SET duree_estimee = 90 WHERE id = ?", {a});
  EXPECT_EVENTUALLY_EQ(titles(*screen->model()), (QStringList{"MIS-C", "MIS-A"}));
  EXPECT_FALSE(banner->isVisible());
}

}  // namespace

namespace {

// A list longer than the window: missions of varied shapes, the oldest last.
class MissionsScreenLongListTest : public ::testing::Test {
 protected:
  static constexpr int kCount = 150;
  void SetUp() override {
    const QString client = f.client("Martin");
    const QString bien = f.bien(client, "rue des Lilas", "Lyon");
    SqliteDb& db = f.db().db();
    SqliteTransaction tx(db);
    for (int i = 0; i < kCount; ++i) {
      QList<MissionBien> biens{MissionBien(bien, {"DPE", "Gaz"})};
      // Every tenth mission has a dozen diagnostics, which wrap on a narrow window.
      if (i % 10 == 0)
        biens << MissionBien("autre", {"Amiante DAPP", "Plomb (CREP)", "Termites", "Électricité", "ERP", "Mesurage",
                                       "Amiante avant travaux", "DPE", "Gaz", "Plomb", "HAP", "Diagnostic technique"});
      db.execute("INSERT INTO missions (id, sync_status, updated_at, client_id, reference, statut, date_rdv, biens, "
                 "prix_ht_total, donneur_ordre) VALUES (?, 'pending_sync', ?, ?, ?, 'Brouillon', ?, ?, ?, ?)",
                 {QString("m%1").arg(i), QString("2026-03-05T09:%1:%2.000000Z").arg(i / 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0')),
                  client, QString("L-%1").arg(i, 3, 10, QChar('0')), i % 3 ? QVariant("2026-04-01") : QVariant(),
                  encodeMissionBiens(biens), i % 4 ? QVariant(150.0) : QVariant(), i % 5 ? QString() : QString("Notaire")});
    }
    tx.commit();
    screen = std::make_unique<MissionsScreen>(f.scope, std::make_shared<FakeNavigation>());
    screen->resize(1280, 800);
    screen->show();
  }
  // True once every row is laid out: the scroll range covers every card's height.
  bool laidOut(int count = kCount) const {
    const MissionsListModel& m = *screen->model();
    QListView* list = screen->list();
    int height = MissionCardDelegate::kBottomRoom;
    for (int row = 0; row < m.rowCount(); ++row) height += screen->delegate()->cardHeight(m.shape(row), list->viewport()->width());
    return m.rowCount() == count && list->verticalScrollBar()->maximum() == height - list->viewport()->height();
  }
  MissionsFixture f;
  std::unique_ptr<MissionsScreen> screen;
};

TEST_F(MissionsScreenLongListTest, OnlyTheCardsShownAreWritten) {
  EXPECT_TRUE(waitFor([&] { return laidOut(); }));
  screen->grab();
  EXPECT_GT(screen->model()->cardsWritten(), 0);
  EXPECT_LT(screen->model()->cardsWritten(), 20);
}

TEST_F(MissionsScreenLongListTest, ScrollingToTheEndShowsTheLastMission) {
  ASSERT_TRUE(waitFor([&] { return laidOut(); }));
  QListView* list = screen->list();
  list->scrollToBottom();
  const QModelIndex last = screen->model()->index(kCount - 1);
  const QRect card = list->visualRect(last).adjusted(0, 0, 0, -MissionCardDelegate::kBottomRoom);
  EXPECT_TRUE(list->viewport()->rect().contains(card)) << card.y() << " " << card.bottom();
  EXPECT_EQ(list->indexAt(card.center()), last);
  const int written = screen->model()->cardsWritten();
  list->viewport()->grab();
  EXPECT_GT(screen->model()->cardsWritten(), written);
  EXPECT_EQ(screen->model()->card(kCount - 1).title, "L-000");
}

// At 600 px the dozen chips wrap on more rows: the card grows and the layout follows.
TEST_F(MissionsScreenLongListTest, NarrowWindowWrapsTheChips) {
  ASSERT_TRUE(waitFor([&] { return laidOut(); }));
  const int row = screen->model()->rowCount() - 1;  // L-000, with a dozen diagnostics
  ASSERT_EQ(screen->model()->shape(row).chips.size(), 14);
  const int wide = screen->list()->visualRect(screen->model()->index(row)).height();
  screen->resize(600, 800);
  EXPECT_TRUE(waitFor([&] { return laidOut() && screen->list()->viewport()->width() < 600; }));
  EXPECT_GT(screen->list()->visualRect(screen->model()->index(row)).height(), wide);
  EXPECT_EQ(layoutFaults(*screen), QString());
  screen->list()->scrollToBottom();
  EXPECT_FALSE(screen->grab().isNull());
}

// The list not shown does not follow the missions written meanwhile (its live lists not
// run, no walk, no sort, no reset); shown again, it follows once; a mission written while
// it is shown changes its row only.
TEST_F(MissionsScreenLongListTest, AHiddenListFollowsOnceWhenShownAgain) {
  ASSERT_TRUE(waitFor([&] { return laidOut(); }));
  const int resets = screen->model()->resets();
  screen->hide();
  auto missions = f.scope.read(missionsListProvider);
  auto biens = f.scope.read(missionsListBiensProvider);
  const int runs = missions->runCount();
  const int bienRuns = biens->runCount();
  SqliteDb& db = f.db().db();
  for (int i = 0; i < 3; ++i)
    db.execute("UPDATE missions SET notes = ? WHERE id = ?", {QString("Note %1").arg(i), QString("m%1").arg(i)});
  db.execute("INSERT INTO missions (id, updated_at, client_id, reference, statut) "
             "VALUES ('neuve', '2026-03-06T10:00:00.000000Z', ?, 'L-NEUVE', 'Brouillon')",
             {screen->model()->mission(0).clientId});
  f.bien(f.client("Autre"), "rue Neuve", "Nantes");
  QTest::qWait(1);
  QApplication::processEvents();
  EXPECT_EQ(missions->runCount(), runs);
  EXPECT_EQ(biens->runCount(), bienRuns);
  EXPECT_EQ(screen->model()->rowCount(), kCount);
  EXPECT_EQ(screen->model()->resets(), resets);

  screen->show();
  EXPECT_EQ(missions->runCount(), runs + 1);
  EXPECT_EQ(missions->value().size(), size_t(kCount + 1));
  EXPECT_EQ(screen->model()->rowCount(), kCount + 1);
  EXPECT_EQ(screen->model()->card(0).title, "L-NEUVE");
  EXPECT_EQ(screen->model()->resets(), resets) << "4 rows patched";

  QSignalSpy changed(screen->model(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(screen->model(), &QAbstractItemModel::modelReset);
  db.execute("UPDATE missions SET notes = 'Appeler avant' WHERE id = 'neuve'");
  ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
  EXPECT_EQ(reset.size(), 0);
}

// A write made elsewhere (a restore, an import) names no row: the cards stay while the
// missions, clients and properties are read again on a worker and the cards made ready
// there; nothing of them is read through the window's connection, the scroll stays, and
// the list ends up showing what was written, also when a second write lands while the
// worker reads.
TEST_F(MissionsScreenLongListTest, AWriteMadeElsewhereIsReadAgainOffTheWindowThread) {
  ASSERT_TRUE(waitFor([&] { return laidOut() && !screen->isReadingAll(); }, kBackgroundRead));
  screen->list()->verticalScrollBar()->setValue(300);
  SqliteDb& window = f.db().db();
  const auto writeElsewhere = [&](const QString& reference) {
    SqliteDb other(window.path());
    other.execute("UPDATE missions SET reference = ? WHERE id = 'm0'", {reference});
    other.execute("UPDATE clients SET nom = ?", {"Client " + reference});
    window.noteWrittenElsewhere();
  };
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "a second write while the worker reads" : "one write");
    RowsRead reads(window, {"missions", "clients", "biens"});
    const QString last = again ? "L-SECOND" : "L-FIRST";
    const QString before = screen->model()->card(kCount - 1).title;
    writeElsewhere(again ? "L-OLDER" : last);
    if (!again) {
      HeldPool held(backgroundPool());
      QApplication::processEvents();
      EXPECT_TRUE(screen->isFollowingAside());
      EXPECT_EQ(screen->model()->card(kCount - 1).title, before) << "the cards stay until the new ones come";
    } else {
      QApplication::processEvents();
      backgroundPool()->waitForDone();  // read, not yet taken over
      writeElsewhere(last);
    }
    ASSERT_TRUE(waitFor(
        [&] {
          const MissionCardContent& card = screen->model()->card(kCount - 1);
          return card.title == last && !card.linesBeforeChips.isEmpty() &&
                 card.linesBeforeChips[0].text.contains("Client " + last);
        },
        kBackgroundRead));
    EXPECT_EQ(reads.take().toStdString(), "");
    EXPECT_EQ(screen->list()->verticalScrollBar()->value(), 300);
    EXPECT_EQ(layoutFaults(*screen), QString());
  }
}

// Another reader of the missions (the dashboard's mission picker) gets them as they are
// now while they wait under the hidden list.
// The same after a write made elsewhere (a restore, an import), which the list would
// otherwise read aside.
TEST_F(MissionsScreenLongListTest, AnotherReaderOfTheWaitingListGetsItUpToDate) {
  ASSERT_TRUE(waitFor([&] { return laidOut(); }));
  screen->hide();
  const QString client = screen->model()->mission(0).clientId;
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "written elsewhere" : "written here");
    const QString reference = elsewhere ? "L-AILLEURS" : "L-NEUVE";
    const QString insert = "INSERT INTO missions (id, updated_at, client_id, reference, statut) "
                           "VALUES (?, '2026-03-06T10:00:00.000000Z', ?, ?, 'Brouillon')";
    if (elsewhere) {
      SqliteDb(f.main.path()).execute(insert, {reference, client, reference});
      f.db().db().noteWrittenElsewhere();
    } else {
      f.db().db().execute(insert, {reference, client, reference});
    }
    QApplication::processEvents();
    QWidget window;
    window.resize(800, 600);
    window.show();
    pickMission(&window, f.scope, [](std::optional<QString>) {});
    auto* sheet = window.findChild<BottomSheet*>();
    ASSERT_NE(sheet, nullptr);
    QStringList offered;
    for (const QPushButton* row : sheet->findChildren<QPushButton*>()) offered << row->text();
    EXPECT_TRUE(offered.contains(reference + QString::fromUtf8(" · Brouillon"))) << offered.size();
    f.scope.read(missionsListProvider)->setPaused(true);  // as under the hidden page
  }
}

// Writes under the list shown: only the rows written are asked for their height, and
// every card stays laid out at its height.
TEST_F(MissionsScreenLongListTest, AOneRowWriteLaysOutOnlyTheRowsItChanged) {
  struct CountingDelegate : MissionCardDelegate {
    using MissionCardDelegate::MissionCardDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      ++asked;
      return MissionCardDelegate::sizeHint(option, index);
    }
    mutable int asked = 0;
  };
  auto* counting = new CountingDelegate(screen->list());
  screen->list()->setItemDelegate(counting);
  ASSERT_TRUE(waitFor([&] { return laidOut(); }));
  QApplication::processEvents();
  SqliteDb& db = f.db().db();
  const struct {
    const char* what;
    QString sql;
    int rows;
  } writes[] = {
      {"a note, the card keeps its place", "UPDATE missions SET notes = 'Appeler' WHERE id = 'm75'", kCount},
      {"a card grows", "UPDATE missions SET donneur_ordre = 'Notaire', date_rdv = '2026-05-04' WHERE id = 'm76'", kCount},
      {"a card moves to the top", "UPDATE missions SET updated_at = '2026-03-06T08:00:00.000000Z' WHERE id = 'm20'", kCount},
      {"a mission comes in", "INSERT INTO missions (id, updated_at, client_id, reference, statut) "
                             "SELECT 'neuve', '2026-03-07T08:00:00.000000Z', client_id, 'L-NEUVE', 'Brouillon' "
                             "FROM missions WHERE id = 'm0'", kCount + 1},
      {"the oldest goes", "UPDATE missions SET deleted_at = '2026-03-07T09:00:00Z' WHERE id = 'm0'", kCount},
  };
  for (const auto& w : writes) {
    const int before = counting->asked;
    db.execute(w.sql);
    ASSERT_TRUE(waitFor([&] { return laidOut(w.rows) && layoutFaults(*screen).isEmpty(); }))
        << w.what << ": " << layoutFaults(*screen).toStdString();
    QApplication::processEvents();
    EXPECT_LE(counting->asked - before, 2) << w.what;
  }
  EXPECT_EQ(screen->model()->card(0).title, "L-NEUVE");
  EXPECT_EQ(screen->model()->card(1).title, "L-020");
}

// The list reads only a few fields of each client and property: its cards show, and
// its search finds, what they would from the whole rows, and a write to one of those
// rows reaches its card.
TEST_F(MissionsScreenTest, CardsAndSearchFromTheFewFieldsTheListReads) {
  const QString agence = f.client("Morel", "Luc");
  f.db().db().execute("UPDATE clients SET type_client = 'Professionnel', raison_sociale = 'Agence du Rhône' "
                      "WHERE id = ?", {agence});
  const QString lot = f.bien(agence, "quai Perrache", "Lyon", "L12");
  f.db().db().execute("UPDATE biens SET type_bien = 'Appartement', niveau = '3', numero_porte = '31', "
                      "nom_residence = 'Les Terrasses' WHERE id = ?", {lot});
  const QString d = f.mission(agence, "MIS-D", "Brouillon", {MissionBien(lot, {"Amiante DAPP"})});
  QApplication::processEvents();

  const MissionsListModel& m = *screen->model();
  const auto clients = f.scope.read(clientsByIdProvider)->value();
  const auto biens = f.scope.read(biensByIdProvider)->value();
  const QDate today = Clock::nowDateTime().date();
  auto expectedCard = [&](const Mission& mission) {
    const auto parsed = parseMissionBiens(mission.biens);
    const Client* client = clients.ptrs().value(mission.clientId).get();
    const Bien* bien = parsed.isEmpty() ? nullptr : biens.ptrs().value(parsed.first().bienId).get();
    return missionCardContent(mission, client, bien, today);
  };
  auto lines = [](const QList<MissionCardContent::Line>& ls) {
    QStringList out;
    for (const auto& l : ls) out << l.icon + ":" + l.text;
    return out;
  };
  auto rowOf = [&m](const QString& id) {
    for (int row = 0; row < m.rowCount(); ++row)
      if (m.mission(row).id == id) return row;
    return -1;
  };
  ASSERT_EQ(m.rowCount(), 3);
  ASSERT_GE(rowOf(d), 0);
  for (int row = 0; row < m.rowCount(); ++row) {
    const MissionCardContent expected = expectedCard(m.mission(row));
    const MissionCardContent& card = m.card(row);
    EXPECT_EQ(lines(card.linesBeforeChips), lines(expected.linesBeforeChips)) << row;
    EXPECT_EQ(card.chips, expected.chips) << row;
    EXPECT_EQ(m.shape(row), expected.shape()) << row;
  }
  EXPECT_TRUE(lines(m.card(rowOf(d)).linesBeforeChips)
                  .contains(QString::fromUtf8("home:Appartement · Niv. 3 · Porte 31 · Lot L12")));

  for (const char* needle : {"agence du rh", "perrache", "l12", "31", "terrasses", "dapp"}) {
    MissionsListQuery q = m.query();
    q.search = QString::fromUtf8(needle);
    screen->model()->setQuery(q);
    EXPECT_EQ(cardTitles(m), QStringList{"MIS-D"}) << needle;
  }
  screen->model()->setQuery({});

  f.db().db().execute("UPDATE biens SET adresse_rue = 'cours Charlemagne' WHERE id = ?", {lot});
  QApplication::processEvents();
  EXPECT_TRUE(lines(m.card(rowOf(d)).linesBeforeChips).contains("place:12 cours Charlemagne, 69003 Lyon"));
  f.db().db().execute("UPDATE clients SET deleted_at = '2026-03-01T10:00:00Z' WHERE id = ?", {agence});
  QApplication::processEvents();
  ASSERT_GE(rowOf(d), 0);
  EXPECT_FALSE(lines(m.card(rowOf(d)).linesBeforeChips).contains(QString::fromUtf8("person:Agence du Rhône")));
}

}  // namespace
