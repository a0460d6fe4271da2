/*
 * Checks how missions are turned into monthly revenue figures and texts. Appointment texts go
 * through RevenueMission::parseRdv, and lists built with mission() go through
 * RevenueSummary::compute, whose month totals, year total, status counts and client ranking are
 * compared with sums worked out by hand. The last test covers the French amounts and month titles.
 */
#include <gtest/gtest.h>

#include "features/revenue/revenue_summary.h"

namespace {

RevenueMission mission(const QString& date, std::optional<double> ht, double tva = 20,
                       const QString& statut = "En cours", const QString& client = "c1") {
  RevenueMission m;
  m.id = "m-" + date;
  m.clientId = client;
  m.statut = statut;
  m.dateRdv = date;
  m.prixHtTotal = ht;
  m.tva = tva;
  return m;
}

TEST(RevenueMissionTest, AppointmentDates) {
  // The day is the UTC one: 00:30 at +02:00 on 1 April is 22:30 on 31 March. Day and month need
  // two digits, and 31/02 is refused rather than rolled over.
  const struct {
    std::optional<QString> text;
    QDate day;
  } cases[] = {
      {QString("05/03/2026 14:30"), QDate(2026, 3, 5)},
      {QString("05/03/2026"), QDate(2026, 3, 5)},
      {QString("2026-03-05"), QDate(2026, 3, 5)},
      {QString("2026-03-05T09:00:00"), QDate(2026, 3, 5)},
      {QString("2026-03-31T23:30:00Z"), QDate(2026, 3, 31)},
      {QString("2026-04-01T00:30:00+02:00"), QDate(2026, 3, 31)},
      {QString("mars"), QDate()},
      {QString("5/3/2026"), QDate()},
      {QString("31/02/2026"), QDate()},
      {QString(""), QDate()},
      {std::nullopt, QDate()},
  };
  for (const auto& c : cases) {
    const auto day = RevenueMission::parseRdv(c.text);
    EXPECT_EQ(day.value_or(QDate()), c.day) << c.text.value_or("<null>").toStdString();
  }
}

TEST(RevenueSummaryTest, EmptyMonth) {
  // Any day selects its month, so the 17th becomes the 1st. The April mission stays out of March's
  // figures but still counts in the 2026 total.
  const auto s = RevenueSummary::compute({mission("2026-04-02", 100)}, QDate(2026, 3, 17));
  EXPECT_EQ(s.month, QDate(2026, 3, 1));
  EXPECT_EQ(s.totalHt, 0);
  EXPECT_EQ(s.totalTtc, 0);
  EXPECT_EQ(s.monthMissions.size(), 0);
  EXPECT_EQ(s.finished, 0);
  EXPECT_EQ(s.inProgress, 0);
  EXPECT_EQ(s.yearTotal, 100);
  EXPECT_TRUE(s.byClient.isEmpty());
  EXPECT_EQ(RevenueSummary::amount(s.totalTtc), "0\u00A0€");
}

TEST(RevenueSummaryTest, TotalIncludingVatUsesEachMissionsRate) {
  const struct {
    QList<RevenueMission> missions;
    double ht;
    double ttc;
  } cases[] = {
      {{mission("2026-03-01", 100, 20), mission("2026-03-02", 100, 10)}, 200, 230},
      {{mission("2026-03-01", 1000, 20), mission("2026-03-02", 100, 10)}, 1100, 1310},
      {{mission("2026-03-01", 500, 0), mission("2026-03-02", std::nullopt, 5.5)}, 500, 500},
  };
  for (const auto& c : cases) {
    const auto s = RevenueSummary::compute(c.missions, QDate(2026, 3, 1));
    EXPECT_DOUBLE_EQ(s.totalHt, c.ht);
    EXPECT_DOUBLE_EQ(s.totalTtc, c.ttc);
  }
}

TEST(RevenueSummaryTest, CountsYearAndClients) {
  // March gives 300 + 100 + 250 = 650, and January brings the year to 1650. The unreadable date
  // "mars" enters no total. Client b comes first with 350 against 300.
  const QList<RevenueMission> missions{
      mission("05/03/2026 10:00", 300, 20, "Terminée", "a"),
      mission("2026-03-09", 100, 20, "Annulée", "b"),
      mission("2026-03-20", 250, 20, "Brouillon", "b"),
      mission("2026-01-10", 1000, 20, "Terminée", "a"),
      mission("2025-03-10", 7000, 20, "Terminée", "a"),
      mission("mars", 9999, 20, "Terminée", "a"),
  };
  const auto s = RevenueSummary::compute(missions, QDate(2026, 3, 1));
  EXPECT_EQ(s.monthMissions.size(), 3);
  EXPECT_EQ(s.monthMissions[0].statut, "Terminée") << "stream order is kept";
  EXPECT_EQ(s.totalHt, 650) << "cancelled missions count";
  EXPECT_EQ(s.finished, 1);
  EXPECT_EQ(s.inProgress, 2);
  EXPECT_EQ(s.yearTotal, 1650);
  ASSERT_EQ(s.byClient.size(), 2);
  EXPECT_EQ(s.byClient[0].clientId, "b");
  EXPECT_EQ(s.byClient[0].total, 350);
  EXPECT_EQ(s.byClient[0].missions, 2);
  EXPECT_EQ(s.byClient[1].clientId, "a");

  const auto december = RevenueSummary::compute(missions, QDate(2026, 1, 1).addMonths(-1));
  EXPECT_EQ(december.month, QDate(2025, 12, 1));
  EXPECT_EQ(december.yearTotal, 7000) << "the cumulated revenue follows the displayed year";
}

TEST(RevenueSummaryTest, Texts) {
  EXPECT_EQ(RevenueSummary::amount(1250), "1\u202F250\u00A0€");
  EXPECT_EQ(RevenueSummary::amount(1250.5), "1\u202F250,50\u00A0€");
  // 0.125 is exact in binary, so this is a true tie, and it rounds up.
  EXPECT_EQ(RevenueSummary::amount(0.125), "0,13\u00A0€");
  EXPECT_EQ(RevenueSummary::monthTitle(QDate(2026, 3, 1)), "mars 2026");
  EXPECT_EQ(RevenueSummary::monthTitle(QDate(2025, 12, 1)), "décembre 2025");
  EXPECT_EQ(RevenueSummary::monthTitle(QDate(2026, 8, 1)), "août 2026");
}

}  // namespace
