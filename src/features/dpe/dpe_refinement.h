#pragma once

#include <QString>

#include <utility>
#include <vector>

#include "shared/json.h"

// Which walls, ceilings, low floors and windows still rest wholly on the method's default
// values, so the surveyor knows what to describe better.

struct RefinementItem {
  QString section;  // "murs", "plafonds", "planchers" or "baies"
  QString label;
  bool surDefaut = false;
  bool operator==(const RefinementItem&) const = default;
};

struct RefinementSummary {
  std::vector<RefinementItem> items;

  std::vector<RefinementItem> surDefaut() const;
  // Section -> number of items on defaults, sections in the order of their first such item.
  std::vector<std::pair<QString, int>> surDefautParSection() const;
};

// Rows are the live rows of dpe_murs, dpe_plafonds, dpe_planchers and dpe_baies.
RefinementSummary analyzeRefinement(const std::vector<Json>& murs, const std::vector<Json>& plafonds,
                                    const std::vector<Json>& planchers, const std::vector<Json>& baies);

// Whether one live row of a section ("murs", "plafonds", "planchers" or "baies") rests wholly
// on the default values.
bool refinementSurDefaut(const QString& section, const Json& row);
