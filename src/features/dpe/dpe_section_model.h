#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "shared/chips.h"
#include "shared/json.h"

// One component section of the DPE: its title, its table, and whether it holds a single row.
struct DpeSectionDef {
  QString key;
  QString title;
  QString table;
  bool singleRecord = false;
};
// Any key outside the ten sections is the renewable production.
DpeSectionDef dpeSectionDef(const QString& key);

// "➕ Nouveau mur", "➕ Nouvelle porte", "➕ Nouveau plancher bas", "➕ Nouvelle baie vitrée".
QString dpeNewFormHeader(const QString& title);

// The label of a code in a catalogue map, else the code itself.
QString dpeLabel(const Json& catalogues, const char* catalogue, const char* map, const QString& code);
// The insulation states and the hot-water energies as the section screens offer them.
const ChipOptions& dpeIsolationOptions();
const ChipOptions& dpeEnergieOptions();
// A coded value of a component table's column (dpe_murs.type_mur, dpe_chauffages.type_emetteur…)
// as the section screens show it, for the reports; a column without codes as stored. A key no
// list knows (from another program or an older version) is never printed as a key: its words,
// then "(type non répertorié)".
QString dpeComponentLabel(const Json& catalogues, const QString& table, const QString& column, const QString& value);
// A stored value as a field shows it: 12.0 stays "12.0", null is empty.
QString dpeValueText(const Json& row, const char* column);

// The one-line description of a row of a section.
QString dpeRowSummary(const QString& key, const Json& row, const Json& catalogues);

// The nominal power field of a heating row: on a collective row, the whole generator's power.
QString dpePowerLabel(const Json& row);
// What the calculation takes of a collective heating row's power, as the form shows it under the
// field: the flat's share, computed from the generator's power and the flat's share of the
// installation; whether a power typed before the field said which one it is waits for
// confirmation. Nothing on another row.
std::optional<QString> dpePowerShareText(const Json& row);
// Whether a collective power typed before the field said which one it is still waits for the
// diagnostician to confirm it is the whole generator's (it does not count until then).
bool dpePowerAwaitsConfirmation(const Json& row);

// Area of two dimensions times factor each; nothing unless both are there and the area is above 0.
std::optional<double> dpeDimensionArea(const Json& row, const char* first, const char* second, double factor);

// A surface derived from two dimensions (none yet, or their area as the form reports it) follows
// them when one of them changes from before to row; a surface typed otherwise stays. Whether
// row's surface changed.
bool dpeAreaFollowsDimensions(const Json& before, Json& row, const char* first, const char* second, double factor);

// Hot water made by a heating generator, from its code.
QString dpeDoubleServiceEcsType(const QString& generateur);

// Fills a hot-water row's empty energy and name from the catalogue of its type. The type's usual
// efficiency is no reading: it is shown, not stored.
void dpeCompleteEcs(Json& row, const Json& ecsCatalogue);

// The label of a heating or hot-water row's efficiency field by what the calculation reads
// in it (a heat pump's SCOP, a thermodynamic water heater's COP); nothing where the calculation
// takes the method's own figure whatever is typed, and the field is then not offered. A hot
// water made by a heating generator is rated as that generator is.
std::optional<QString> dpeGenerationRatingLabel(const QString& key, const Json& row,
                                                const std::vector<Json>& chauffages = {});

// The default-value banner of walls, ceilings, floors and windows; nothing for the other sections.
std::optional<QString> dpeDefaultBanner(const QString& key, const Json& diag, const Json& edit);

// The observatory codes a catalogue map labels whose key in the import's code table is `key`, in
// numeric order: the exact models a row of that key may name. A boiler code of the boilers' own
// table counts under the gas boiler of its kind; the generic systems the engine cannot rate
// without published efficiencies are left out.
QStringList dpeCodesOfKey(const Json& labels, const QString& table, const QString& key);

// A whole number typed in a section form: its text as typed, nothing otherwise.
Json dpeWholeValue(const QString& text);
