/*
 * Adds up missions into the figures of one month in a single pass, then ranks the clients.
 * Missions without a readable day or outside the year are skipped, and those of other months count
 * only towards the year.
 */
#include "features/revenue/revenue_summary.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

#include "shared/text_format.h"

RevenueSummary RevenueSummary::compute(const QList<RevenueMission>& missions, const QDate& anyDayOfMonth) {
  RevenueSummary s;
  s.month = QDate(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
  QHash<QString, int> clientIndex;
  for (const RevenueMission& m : missions) {
    const auto day = m.rdvDay();
    if (!day || day->year() != s.month.year()) continue;
    s.yearTotal += m.amount();
    if (day->month() != s.month.month()) continue;
    s.monthMissions << m;
    s.totalHt += m.amount();
    // A price of 100 at a rate of 20 adds 100 * 1.2 = 120.
    s.totalTtc += m.amount() * (1 + m.tva / 100);
    if (m.statut == "Terminée")
      ++s.finished;
    else
      ++s.inProgress;
    // The hash holds each client's position in byClient. Positions stay valid while entries are
    // only appended, so the sort must wait until the loop is over.
    auto it = clientIndex.constFind(m.clientId);
    if (it == clientIndex.constEnd()) {
      clientIndex.insert(m.clientId, s.byClient.size());
      s.byClient << ClientTotal{m.clientId, m.amount(), 1};
    } else {
      s.byClient[*it].total += m.amount();
      ++s.byClient[*it].missions;
    }
  }
  // Stable, so clients with equal totals stay in the order in which their missions first appeared.
  std::stable_sort(s.byClient.begin(), s.byClient.end(),
                   [](const ClientTotal& a, const ClientTotal& b) { return a.total > b.total; });
  return s;
}

QString RevenueSummary::amount(double value) {
  return text_format::frenchAmount(value);
}

QString RevenueSummary::monthTitle(const QDate& month) {
  return QLocale(QLocale::French, QLocale::France).toString(month, "MMMM yyyy");
}
