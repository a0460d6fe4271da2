#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "features/revenue/revenue_mission.h"

// The revenue of one calendar month, computed from the live missions.
struct RevenueSummary {
  struct ClientTotal {
    QString clientId;
    double total = 0;
    int missions = 0;
  };

  QDate month;  // first day of the month
  QList<RevenueMission> monthMissions;  // in the order given
  double totalHt = 0;
  // Each mission's price with its own VAT rate, summed.
  double totalTtc = 0;
  int finished = 0;
  int inProgress = 0;
  double yearTotal = 0;
  QList<ClientTotal> byClient;  // decreasing total

  static RevenueSummary compute(const QList<RevenueMission>& missions, const QDate& anyDayOfMonth);

  // "1250 €" for a whole amount, "1250.50 €" otherwise.
  static QString amount(double value);
  // "mars 2026": the French month name in lower case and the year.
  static QString monthTitle(const QDate& month);
};
