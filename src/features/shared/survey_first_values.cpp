/*
 * Keeps the starting values of survey rows in one list and picks out a single table's as columns,
 * so that those who make rows and those who compare them read the same values.
 */
#include "features/shared/survey_first_values.h"

#include "features/electricite/elec_grid.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_repository.h"
#include "features/hap/hap_repository.h"

const std::vector<UntypedValue>& surveyFirstValues() {
  static const std::vector<UntypedValue> values{
      {GazRepository::kDiagTable, "grille", QString::fromUtf8(kGrilleGaz)},
      {ElecRepository::kTable, "grille", QString::fromUtf8(kGrilleElec)},
      {HapRepository::kTable, "accompagnateur", QStringLiteral("Sans accompagnateur")},
  };
  return values;
}

// A table without an entry gives an empty list.
ColumnValues surveyFirstValues(const QString& table) {
  ColumnValues out;
  for (const UntypedValue& v : surveyFirstValues())
    if (v.table == table) out.append({v.column, v.value});
  return out;
}
