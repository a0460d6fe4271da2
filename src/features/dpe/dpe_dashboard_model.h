#pragma once

#include <QColor>
#include <QString>

#include <map>
#include <vector>

#include "features/dpe/dpe_refinement.h"
#include "shared/json.h"

class DpeRepository;
struct TableChanges;

// One entry of the DPE's home: what it leads to and how it looks.
struct DpeSectionTile {
  const char* key;
  const char* title;
  const char* subtitle;
  QColor accent;
  const char* icon;  // Material Icons name
};

// The general data and the ten component sections, in display order.
const std::vector<DpeSectionTile>& dpeSectionTiles();

// The component table of a section key; any other key reads as the air-conditioning table.
QString dpeTableOfSection(const QString& key);

// Filled general columns (0 to 5) for "generalites", else the live rows of the section's table.
std::map<QString, int> dpeSectionCounts(DpeRepository& repository);

// Filled general columns (0 to 5) of the general row.
int dpeGeneralitesCount(const Json& diag);

// What the DPE's home shows: the sections' counts and which walls, ceilings, low floors and
// windows rest on default values. Kept, so that a write is shown by reading its rows only.
class DpeDashboardState {
 public:
  // Reads it all.
  void read(DpeRepository& repository);
  // Follows the writes by reading only the rows they name; false when they do not name them
  // all (read() then). Writes of tables the home does not show read nothing.
  bool follow(DpeRepository& repository, const TableChanges& changes);
  const std::map<QString, int>& counts() const { return counts_; }
  // The same summary as analyzeRefinement() over the rows, without their labels.
  RefinementSummary refinement() const;

 private:
  std::map<QString, int> counts_;
  // Refinement section ("murs"…) → live rowid → whether the row rests on defaults.
  std::map<QString, std::map<qint64, bool>> onDefaults_;
};

// Whole percentage of the eleven sections with a count above 0.
int dpeCompletionPercent(const std::map<QString, int>& counts);
// The calculation may start from half the sections done.
inline bool dpeCanCalculate(int percent) { return percent >= 50; }

// The refinement card's title and line; nothing when there is no wall, ceiling, floor or window.
struct RefinementCardText {
  bool allRefined = false;
  QString title;
  QString line;
};
std::optional<RefinementCardText> refinementCardText(const RefinementSummary& summary);
