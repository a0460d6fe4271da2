#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "data/db/drift_db.h"
#include "features/revenue/revenue_kpi_card.h"
#include "features/revenue/revenue_screen.h"
#include "features/revenue/revenue_lines.h"
#include "shared/clock.h"
#include "platform/background_pool.h"
#include "support/held_pool.h"
#include "support/main_db_fixture.h"
#include "support/work_counts.h"

#include "support/widget_text.h"

namespace {

class RevenueScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::setFixed(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    db.clients().insert(ClientsCompanion{.id = "c1", .updatedAt = "x", .typeClient = "Professionnel",
                                         .raisonSociale = "Agence du Centre"});
    mission("m1", "c1", "MIS-2026-001", "Terminée", "2026-03-05", 1000, 20);
    mission("m2", "c1", "", "Annulée", "05/03/2026 14:00", 100, 10);
    mission("m3", "inconnu", "MIS-2026-003", "Planifiée", "2026-01-20", 250.5, 20);
    repository = std::make_shared<RevenueRepository>(db);
    screen = std::make_unique<RevenueScreen>(repository);
    screen->resize(900, 900);
    screen->show();
    ASSERT_TRUE(shows(QDate(2026, 3, 1)));
  }
  // Waits until the page shows the figures of that month, read beside the window.
  bool shows(const QDate& month) {
    return QTest::qWaitFor([&] { return screen->summary().month == month; }, 5000);
  }
  void TearDown() override { Clock::setNow({}); }
  void mission(const QString& id, const QString& client, const QString& ref, const QString& statut,
               const QString& date, double ht, double tva) {
    MissionsCompanion m{.id = id, .clientId = client};
    m.reference = ref;
    m.statut = statut;
    m.dateRdv = std::optional<QString>(date);
    m.prixHtTotal = std::optional<double>(ht);
    m.tva = tva;
    db.missions().insert(m);
  }
  QString kpi(const char* name) { return screen->findChild<RevenueKpiCard*>(name)->value(); }
  // The lines of a list as "title | subtitle | amount | status".
  static QStringList texts(const RevenueLinesModel* model) {
    QStringList out;
    for (const RevenueLine& l : model->rows()) out << QStringList{l.title, l.subtitle, l.amount, l.status}.join(" | ");
    return out;
  }
  QScrollArea* pageScroll() {
    for (QWidget* w = screen->findChild<QWidget*>("revenueContent"); w; w = w->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) return scroll;
    return nullptr;
  }

  MainDbFixture main;
  DriftDb db{main.path()};
  std::shared_ptr<RevenueRepository> repository;
  std::unique_ptr<RevenueScreen> screen;
};

TEST_F(RevenueScreenTest, MonthTotalsWithEachMissionsRate) {
  EXPECT_EQ(screen->title(), "Chiffre d'affaires");
  EXPECT_EQ(screen->findChild<QLabel*>("monthTitle")->text(), "mars 2026");
  EXPECT_EQ(kpi("kpiTotalHt"), "1\u202F100\u00A0€");
  EXPECT_EQ(kpi("kpiTotalTtc"), "1\u202F310\u00A0€") << "1000 at 20 % and 100 at 10 %";
  EXPECT_EQ(kpi("kpiMissions"), "2");
  EXPECT_EQ(kpi("kpiSplit"), "1 / 1");
  EXPECT_EQ(screen->findChild<QLabel*>("yearAmount")->text(), "1\u202F350,50\u00A0€ HT");
  repository->month(QDate(2026, 3, 1));
  EXPECT_EQ(repository->missionsRead(), 2) << "the year is summed by SQL, only the month's missions are read";
  EXPECT_EQ(texts(screen->clientLines()), QStringList{"Agence du Centre | 2 mission(s) | 1\u202F100\u00A0€ | "});
  EXPECT_EQ(texts(screen->missionLines()),
            QStringList({"MIS-2026-001 | Agence du Centre · 2026-03-05 | 1\u202F000\u00A0€ | Terminée",
                         "Brouillon | Agence du Centre · 05/03/2026 14:00 | 100\u00A0€ | Annulée"}))
      << "an empty reference reads Brouillon";
  // Every line is in view: the page scrolls, not the list.
  QListView* list = screen->missionList();
  EXPECT_EQ(list->height(), 2 * RevenueLineDelegate::lineHeight(list->font()));
  EXPECT_TRUE(list->visualRect(screen->missionLines()->index(1)).bottom() < list->viewport()->height());

  QSignalSpy opened(screen.get(), &RevenueScreen::missionOpened);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(screen->missionLines()->index(1)).center());
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), "m2");
}

// The month read over a busy firm's file reads a few of its pages, through a connection
// just opened (a first visit): the year's sums and the month's missions come from an
// index, not from the missions read whole.
TEST_F(RevenueScreenTest, AMonthReadsAFewPagesOfABusyFile) {
  {
    SqliteTransaction tx(db.db());
    SqliteStatement st(db.db(), "INSERT INTO missions (id, updated_at, client_id, reference, statut, date_rdv, "
                                "prix_ht_total, notes) VALUES (?, 'x', 'c1', ?, 'Terminée', ?, 100, ?)");
    const QString notes(1500, QChar('n'));
    for (int i = 0; i < 2000; ++i) {
      st.reset();
      st.bindAll({QString("busy-%1").arg(i), QString("B-%1").arg(i),
                  QDate(2024, 1, 1).addDays(i % 900).toString(Qt::ISODate), notes});
      st.run();
    }
    tx.commit();
  }
  const int filePages = db.db().scalar("PRAGMA page_count").toInt();
  DriftDb fresh(main.path());
  int before = 0, highest = 0;
  sqlite3_db_status(fresh.db().handle(), SQLITE_DBSTATUS_CACHE_MISS, &before, &highest, 0);
  RevenueRepository(fresh).month(QDate(2026, 3, 1));
  int after = 0;
  sqlite3_db_status(fresh.db().handle(), SQLITE_DBSTATUS_CACHE_MISS, &after, &highest, 0);
  EXPECT_LT(after - before, filePages / 10) << "of " << filePages;
  const RevenueMonth june = RevenueRepository(fresh).month(QDate(2024, 6, 1));
  EXPECT_EQ(june.summary.monthMissions.size(), 90);
}

TEST_F(RevenueScreenTest, MonthNavigationAndLiveUpdates) {
  screen->setMonth(QDate(2026, 1, 1));
  ASSERT_TRUE(shows(QDate(2026, 1, 1)));
  QTest::qWait(1);  // the previous content goes away
  EXPECT_EQ(kpi("kpiTotalHt"), "250,50\u00A0€");
  EXPECT_EQ(texts(screen->clientLines()), QStringList{"Client | 1 mission(s) | 250,50\u00A0€ | "}) << "an unknown client";
  EXPECT_EQ(texts(screen->missionLines()), QStringList{"MIS-2026-003 | 2026-01-20 | 250,50\u00A0€ | Planifiée"});
  QTest::mouseClick(screen->findChild<QToolButton*>("previousMonth"), Qt::LeftButton);
  ASSERT_TRUE(shows(QDate(2025, 12, 1)));
  QTest::qWait(1);
  EXPECT_EQ(screen->findChild<QLabel*>("monthTitle")->text(), "décembre 2025");
  EXPECT_EQ(kpi("kpiTotalHt"), "0\u00A0€");
  EXPECT_EQ(kpi("kpiTotalTtc"), "0\u00A0€");
  EXPECT_EQ(kpi("kpiSplit"), "0 / 0");
  EXPECT_EQ(screen->findChild<QLabel*>("yearAmount")->text(), "0\u00A0€ HT");
  EXPECT_FALSE(screen->findChild<QWidget*>("byClientCard")->isVisibleTo(screen.get()));
  EXPECT_EQ(screen->missionLines()->rowCount(), 0);
  auto* detail = screen->findChild<QWidget*>("detailCard");
  bool noMission = false;
  for (QLabel* l : detail->findChildren<QLabel*>())
    noMission = noMission || (l->text() == "Aucune mission ce mois-ci." && l->isVisibleTo(detail));
  EXPECT_TRUE(noMission);

  mission("m4", "c1", "MIS-2025-9", "Terminée", "2025-12-24", 80, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->summary().totalHt == 80; }, 2000));
  QTest::qWait(1);
  EXPECT_EQ(kpi("kpiTotalHt"), "80\u00A0€");
  EXPECT_EQ(kpi("kpiTotalTtc"), "96\u00A0€");
  EXPECT_TRUE(screen->findChild<QWidget*>("byClientCard")->isVisibleTo(screen.get()));
  EXPECT_EQ(texts(screen->missionLines()), QStringList{"MIS-2025-9 | Agence du Centre · 2025-12-24 | 80\u00A0€ | Terminée"});
}

// A page not shown does not follow the missions written meanwhile; shown again, it
// follows once with all of them.
TEST_F(RevenueScreenTest, AHiddenPageFollowsOnceWhenShownAgain) {
  const int builds = screen->refreshCount();
  screen->hide();
  for (int i = 0; i < 3; ++i) mission(QString("h%1").arg(i), "c1", "MIS-H", "Terminée", "2026-03-06", 10, 20);
  QTest::qWait(5);
  EXPECT_EQ(screen->refreshCount(), builds);
  screen->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->refreshCount() > builds; }, 5000));
  QTest::qWait(5);
  EXPECT_EQ(screen->refreshCount(), builds + 1);
  EXPECT_EQ(kpi("kpiTotalHt"), "1\u202F130\u00A0€");
}

// The month is read beside the window: the page shows its frame at once, an ellipsis in place
// of each figure, and its figures once read; a write is read again there too. The window's
// connection reads no mission and no client.
TEST_F(RevenueScreenTest, TheMonthIsReadBesideTheWindow) {
  screen.reset();
  RowsRead reads(db.db(), {"missions", "clients"});
  {
    HeldPool held(backgroundPool());
    screen = std::make_unique<RevenueScreen>(repository);
    screen->resize(900, 900);
    screen->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->findChild<QLabel*>("monthTitle")->text(), "mars 2026");
    EXPECT_EQ(kpi("kpiTotalHt"), "…");
    EXPECT_EQ(screen->findChild<QLabel*>("yearAmount")->text(), "…");
    EXPECT_EQ(screen->missionLines()->rowCount(), 0);
  }
  ASSERT_TRUE(shows(QDate(2026, 3, 1)));
  QTest::qWait(1);
  EXPECT_EQ(kpi("kpiTotalHt"), "1\u202F100\u00A0€");
  mission("m5", "c1", "MIS-2026-005", "Terminée", "2026-03-09", 200, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->summary().totalHt == 1300; }, 5000));
  screen->nextMonth();
  ASSERT_TRUE(shows(QDate(2026, 4, 1)));
  EXPECT_EQ(reads.take().toStdString(), "");
}

// A month of many missions is lines of two models: the page holds the same widgets
// whatever their number, and the totals count every mission.
TEST_F(RevenueScreenTest, LongListsAreLinesOfAModelNotWidgets) {
  const int widgetsBefore = int(screen->findChildren<QWidget*>().size());
  const int n = 90;
  for (int i = 0; i < n; ++i) {
    const QString client = QString("k%1").arg(i);
    db.clients().insert(ClientsCompanion{.id = client, .updatedAt = "x", .typeClient = "Particulier",
                                         .nom = QString("Client %1").arg(i)});
    mission(QString("n%1").arg(i), client, QString("MIS-N-%1").arg(i), "Terminée", "2026-03-10", 100, 20);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->summary().monthMissions.size() == n + 2; }, 5000));
  QTest::qWait(1);
  EXPECT_EQ(kpi("kpiMissions"), QString::number(n + 2)) << "the totals count every mission";
  EXPECT_EQ(screen->missionLines()->rowCount(), n + 2);
  EXPECT_EQ(screen->clientLines()->rowCount(), n + 1);
  EXPECT_EQ(texts(screen->clientLines()).filter("Client ").size(), n);
  EXPECT_EQ(int(screen->findChildren<QWidget*>().size()), widgetsBefore);
  // The last line is reached by scrolling the page, once the page has laid out the lines the
  // read brought (its layout runs a turn after them).
  QScrollArea* scroll = pageScroll();
  ASSERT_NE(scroll, nullptr);
  QListView* list = screen->missionList();
  const QModelIndex last = screen->missionLines()->index(n + 1);
  EXPECT_TRUE(QTest::qWaitFor([&] {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    const QPoint onPage = list->viewport()->mapTo(scroll->viewport(), list->visualRect(last).center());
    return scroll->viewport()->rect().contains(onPage);
  }, 5000));
}

// The page follows its data in place: a mission written changes its line and the totals,
// with no reset of the lists; the line chosen stays chosen and the page stays where it
// was scrolled. A new mission is one line inserted, a mission gone one line removed, a
// client renamed its ranking line and its missions' lines.
TEST_F(RevenueScreenTest, WritesPatchTheLinesInPlace) {
  for (int i = 0; i < 40; ++i)
    mission(QString("p%1").arg(i, 2, 10, QChar('0')), "c1", QString("MIS-P-%1").arg(i), "Planifiée", "2026-03-12", 50,
            20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->summary().monthMissions.size() == 42; }, 5000));
  QTest::qWait(1);
  RevenueLinesModel* lines = screen->missionLines();
  QAbstractItemModelTester tester(lines, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QListView* list = screen->missionList();
  const int row = [&] {
    for (int r = 0; r < lines->rowCount(); ++r)
      if (lines->row(r).id == "p20") return r;
    return -1;
  }();
  ASSERT_GE(row, 0);
  list->setCurrentIndex(lines->index(row));
  QScrollArea* scroll = pageScroll();
  ASSERT_NE(scroll, nullptr);
  // The page lays out the lines the read brought a turn after them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, 5000));
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
  const int scrolled = scroll->verticalScrollBar()->value();
  const auto selected = [&] {
    const QModelIndexList chosen = list->selectionModel()->selectedIndexes();
    return chosen.size() == 1 ? chosen[0].data(RevenueLinesModel::IdRole).toString() : QString();
  };
  ASSERT_EQ(selected(), "p20");

  QSignalSpy resets(lines, &QAbstractItemModel::modelReset);
  QSignalSpy layouts(lines, &QAbstractItemModel::layoutChanged);
  QSignalSpy changed(lines, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(lines, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(lines, &QAbstractItemModel::rowsRemoved);
  QSignalSpy clientResets(screen->clientLines(), &QAbstractItemModel::modelReset);

  db.missions().update({.prixHtTotal = std::optional<double>(75.0)}, {.where = "id = 'p20'"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return kpi("kpiTotalHt") == "3\u202F125\u00A0€"; }, 2000));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), row);
  EXPECT_EQ(lines->row(row).amount, "75\u00A0€");
  EXPECT_EQ(selected(), "p20");
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);

  mission("new", "c1", "MIS-NEW", "Planifiée", "2026-03-20", 10, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines->rowCount() == 43; }, 2000));
  EXPECT_EQ(inserted.size(), 1);
  EXPECT_EQ(selected(), "p20");
  db.missions().deleteWhere({.where = "id = 'p05'"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines->rowCount() == 42; }, 2000));
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(selected(), "p20");

  changed.clear();
  QSignalSpy clientChanged(screen->clientLines(), &QAbstractItemModel::dataChanged);
  db.clients().update({.raisonSociale = QString("Agence du Port")}, {.where = "id = 'c1'"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->clientLines()->row(0).title == "Agence du Port"; }, 2000));
  EXPECT_EQ(clientChanged.size(), 1);
  EXPECT_EQ(changed.size(), 42) << "every line of the client's missions names it";
  EXPECT_TRUE(lines->row(row).subtitle.startsWith("Agence du Port"));

  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(layouts.size(), 0);
  EXPECT_EQ(clientResets.size(), 0);
  EXPECT_EQ(selected(), "p20");
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
}

}  // namespace
