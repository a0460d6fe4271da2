#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "shared/json.h"

// One simulated scenario: its actions, what the engine gave for the transformed dwelling, and
// the cost of the work on the dwelling as it was.
struct AuditSimResult {
  QString scenario;
  QStringList actions;
  Json result;
  double coutMin = 0;
  double coutMax = 0;
};

// Puts the result at the top, in place of any earlier result of the same scenario name.
void addAuditResult(std::vector<AuditSimResult>& results, AuditSimResult result);

// A number field of a row or result; nothing when missing or not a number.
std::optional<double> auditNumber(const Json& row, const char* key);
// The class of a row or result: classe_dpe, else classe_energie, upper-cased; empty when neither.
QString auditClasse(const Json& row);

// A label under a simulated result; danger ones are painted in the danger colour.
struct AuditTag {
  QString text;
  bool danger = false;
};
// What going from the initial class to the new class achieves.
QList<AuditTag> auditResultTags(const QString& initial, const QString& nouvelle);

// Share of the consumption saved, in percent; known when both are known and the initial is above 0.
std::optional<double> auditConsumptionGain(std::optional<double> initialCep, std::optional<double> simulatedCep);

// One bar of the heat losses by item, largest first.
struct AuditLossBar {
  QString label;
  double value = 0;
  double share = 0;  // value / total of the bars, between 0 and 1
};
// The bars of the seven loss items of the engine's loss map; none when they sum to nothing.
std::vector<AuditLossBar> auditLossBars(const Json& deperditions);

// Euros without decimals, grouped the French way ("12 000").
QString auditEuros(double amount);
// Background of a DPE class badge; neutral grey for anything but A to G.
QColor auditClasseColor(const QString& classe);
