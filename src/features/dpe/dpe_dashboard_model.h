#pragma once

#include <QColor>
#include <QString>

#include <map>
#include <vector>

#include "features/dpe/dpe_refinement.h"
#include "shared/json.h"

class DpeRepository;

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
