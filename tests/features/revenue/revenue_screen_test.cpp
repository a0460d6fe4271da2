#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/revenue/revenue_kpi_card.h"
#include "features/revenue/revenue_screen.h"
#include "shared/clickable_card.h"
#include "shared/clock.h"
#include "support/main_db_fixture.h"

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
    missions = std::shared_ptr<RevenueScreen::Missions>(db.missions().watch({.where = "deleted_at IS NULL"}));
    clients = std::shared_ptr<RevenueScreen::Clients>(db.clients().watchMapById());
    screen = std::make_unique<RevenueScreen>(missions, clients);
    screen->resize(900, 900);
    screen->show();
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

  MainDbFixture main;
  DriftDb db{main.path()};
  std::shared_ptr<RevenueScreen::Missions> missions;
  std::shared_ptr<RevenueScreen::Clients> clients;
  std::unique_ptr<RevenueScreen> screen;
};

TEST_F(RevenueScreenTest, MonthTotalsWithEachMissionsRate) {
  EXPECT_EQ(screen->title(), "Chiffre d'affaires");
  EXPECT_EQ(screen->findChild<QLabel*>("monthTitle")->text(), "mars 2026");
  EXPECT_EQ(kpi("kpiTotalHt"), "1100 €");
  EXPECT_EQ(kpi("kpiTotalTtc"), "1310 €") << "1000 at 20 % and 100 at 10 %";
  EXPECT_EQ(kpi("kpiMissions"), "2");
  EXPECT_EQ(kpi("kpiSplit"), "1 / 1");
  EXPECT_EQ(screen->findChild<QLabel*>("yearAmount")->text(), "1350.50 € HT");
  const QStringList byClient = labelTexts(screen->findChild<QWidget*>("byClientCard"));
  EXPECT_TRUE(byClient.contains("Agence du Centre"));
  EXPECT_TRUE(byClient.contains("2 mission(s)"));
  auto lines = screen->findChildren<ClickableCard*>("missionLine");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(labelTexts(lines[1]).contains("Brouillon")) << "an empty reference";
  EXPECT_TRUE(labelTexts(lines[1]).contains("Agence du Centre · 05/03/2026 14:00"));
  EXPECT_TRUE(labelTexts(lines[1]).contains("Annulée"));

  QSignalSpy opened(screen.get(), &RevenueScreen::missionOpened);
  Q_EMIT lines[0]->clicked();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), "m1");
}

TEST_F(RevenueScreenTest, MonthNavigationAndLiveUpdates) {
  screen->setMonth(QDate(2026, 1, 1));
  QTest::qWait(1);  // the previous content goes away
  EXPECT_EQ(kpi("kpiTotalHt"), "250.50 €");
  QStringList byClient = labelTexts(screen->findChild<QWidget*>("byClientCard"));
  EXPECT_TRUE(byClient.contains("Client")) << "an unknown client";
  QTest::mouseClick(screen->findChild<QToolButton*>("previousMonth"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->month() == QDate(2025, 12, 1); }, 1000));
  QTest::qWait(1);
  EXPECT_EQ(screen->findChild<QLabel*>("monthTitle")->text(), "décembre 2025");
  EXPECT_EQ(kpi("kpiTotalHt"), "0 €");
  EXPECT_EQ(kpi("kpiTotalTtc"), "0 €");
  EXPECT_EQ(kpi("kpiSplit"), "0 / 0");
  EXPECT_EQ(screen->findChild<QLabel*>("yearAmount")->text(), "0 € HT");
  EXPECT_EQ(screen->findChild<QWidget*>("byClientCard"), nullptr);
  EXPECT_TRUE(labelTexts(screen->findChild<QWidget*>("detailCard")).contains("Aucune mission ce mois-ci."));

  mission("m4", "c1", "MIS-2025-9", "Terminée", "2025-12-24", 80, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->summary().totalHt == 80; }, 2000));
  QTest::qWait(1);
  EXPECT_EQ(kpi("kpiTotalHt"), "80 €");
  EXPECT_EQ(kpi("kpiTotalTtc"), "96 €");
}

// A page not shown does not follow the missions written meanwhile; shown again, it
// builds once with all of them.
TEST_F(RevenueScreenTest, AHiddenPageBuildsOnceWhenShownAgain) {
  const int builds = screen->buildCount();
  screen->hide();
  for (int i = 0; i < 3; ++i) mission(QString("h%1").arg(i), "c1", "MIS-H", "Terminée", "2026-03-06", 10, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return missions->value().size() == 6; }, 2000));
  QTest::qWait(1);
  EXPECT_EQ(screen->buildCount(), builds);
  screen->show();
  EXPECT_EQ(screen->buildCount(), builds + 1);
  QTest::qWait(1);  // the previous content goes away
  EXPECT_EQ(kpi("kpiTotalHt"), "1130 €");
}

// A month of many missions makes the first rows of its lists at once and the others as
// they scroll into view.
TEST_F(RevenueScreenTest, LongListsAreMadeAsTheyScrollIn) {
  const int n = 3 * RevenueScreen::kRowsAtOnce;
  for (int i = 0; i < n; ++i) {
    const QString client = QString("k%1").arg(i);
    db.clients().insert(ClientsCompanion{.id = client, .updatedAt = "x", .typeClient = "Particulier",
                                         .nom = QString("Client %1").arg(i)});
    mission(QString("n%1").arg(i), client, QString("MIS-N-%1").arg(i), "Terminée", "2026-03-10", 100, 20);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->summary().monthMissions.size() == n + 2; }, 5000));
  QTest::qWait(1);
  const auto lines = [&] { return screen->findChildren<ClickableCard*>("missionLine").size(); };
  EXPECT_LT(lines(), n) << "not every line at once";
  EXPECT_EQ(kpi("kpiMissions"), QString::number(n + 2)) << "the totals count every mission";
  QScrollArea* scroll = nullptr;
  for (QWidget* w = screen->findChild<QWidget*>("revenueContent"); w && !scroll; w = w->parentWidget())
    scroll = qobject_cast<QScrollArea*>(w);
  ASSERT_NE(scroll, nullptr);
  for (int i = 0; i < 40 && lines() < n + 2; ++i) {
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(1);
  }
  EXPECT_EQ(lines(), n + 2);
  EXPECT_EQ(labelTexts(screen->findChild<QWidget*>("byClientCard")).filter("Client ").size(), n);
}

}  // namespace
