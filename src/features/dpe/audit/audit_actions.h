#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include "shared/json.h"

// One renovation work item of the energy-audit simulator, with its cost range in euros:
// per square metre concerned ("m2") or a lump sum ("forfait").
struct AuditAction {
  QString id;
  QString label;
  QString description;
  double coutMin = 0;
  double coutMax = 0;
  QString unite;
  QString categorie;  // "enveloppe", "menuiseries", "ventilation", "chauffage" or "ecs"
};

// The twelve work items, in display and summation order.
const std::vector<AuditAction>& auditActionCatalogue();
// The catalogue item of that identifier, or null.
const AuditAction* auditActionById(const QString& id);

// A scenario: a name and its action identifiers, in order, each once.
struct AuditScenario {
  QString name;
  QStringList actions;
};

// Position of a DPE class letter: 0 for "A" to 6 for "G"; case and surrounding spaces do not
// matter; any other text ranks like "G".
int classeRank(const QString& classe);

// Everything below works on the calculation engine's input document and never changes it.

// Square metres the item concerns in this dwelling, or 1 for the other items.
double auditActionQuantity(const AuditAction& action, const Json& input);
// (minimum, maximum) cost of the item for this dwelling, in euros.
std::pair<double, double> auditActionCost(const AuditAction& action, const Json& input);
// (minimum, maximum) cost of a set of items, summed in catalogue order.
std::pair<double, double> auditScenarioCost(const QStringList& actions, const Json& input);
// A copy of the input with the chosen work done; y is the year of installation of new systems.
Json applyAuditActions(const Json& input, const QStringList& actions, int year);
// The same, with the current calendar year.
Json applyAuditActions(const Json& input, const QStringList& actions);
// Scenarios proposed from the weaknesses of the dwelling: "Enveloppe d'abord" and
// "Systèmes performants" when they hold something, then always "Rénovation globale".
std::vector<AuditScenario> buildPresetScenarios(const Json& input);

// Whether selling the dwelling requires a regulatory energy audit, and since when.
struct AuditSaleObligation {
  bool required = false;
  QString words;
};
AuditSaleObligation auditSaleObligation(const QString& classe);
