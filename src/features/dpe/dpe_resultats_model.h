#pragma once

#include <QColor>
#include <QString>

#include <utility>
#include <vector>

#include "shared/json.h"

// A result value: whole numbers without decimals, others with one; anything else as its text.
QString dpeFmt(const Json& value);
// A calculation's failure (the engine's or the runtime's text, as runAsync reports it) as the
// sentence the diagnostician reads: what stopped the calculation and, when it is a missing part
// of the survey, where to add it.
QString dpeCalculationMessage(const QString& failure);
// The class a DPE publishes: the worse of its energy and climate labels (and of a stored class),
// upper-cased; empty when none is a letter from A to G. A calculation that could not give the
// climate label (its result, or a general row holding it, says so) has a class only when its
// energy label is G.
QString dpePublishedClasse(const Json& row);
// The colour of an energy or climate class letter.
QColor dpeClasseColor(const QString& classe);

// The stored results of the general row, decoded.
struct DpeStoredResults {
  Json resultats = Json::object();
  Json deperditions = Json::object();
  bool open3cl() const;
  // Why the results give no yearly cost (an energy without a published price), as the
  // diagnostician reads it; empty when they give one.
  QString coutNonEstime() const;
  // Why the results give no climate figure and class (an urban cold network, whose CO₂ content
  // is the network's own), as the diagnostician reads it; empty when they give them.
  QString gesNonCalcule() const;
};
// What the stored results come from, as their badge says it: our 3CL calculation, the published
// DPE an import brought, or an earlier calculation.
QString dpeResultSource(const Json& diag, const DpeStoredResults& results);
DpeStoredResults dpeStoredResults(const Json& diag);

// The envelope loss rows present with a value, in display order: (label, value).
std::vector<std::pair<QString, double>> dpeLossRows(const Json& deperditions);
// gv as a number, 1.0 when absent.
double dpeLossTotal(const Json& deperditions);
// A bar's share of the total, within 0 and 1 (0 when the total is not above 0).
double dpeLossFraction(double value, double total);
