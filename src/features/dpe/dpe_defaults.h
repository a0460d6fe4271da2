#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "shared/json.h"

// Regulatory 3CL default values for elements whose composition is unknown, by construction
// period and winter climate zone, and what a postcode tells of the department and climate.

enum class PeriodeDpe { av1975, p7577, p7882, p8388, p8900, p0105, p0612, ap2013 };

// An absent year counts as the oldest period.
PeriodeDpe periodeDpe(std::optional<int> annee);

double defaultUmur(std::optional<int> annee);
double defaultUplafond(std::optional<int> annee, const QString& zone);
double defaultUplancher(std::optional<int> annee, const QString& zone);
// Ug of a glazing from the words of its code; a recent double glazing is taken as argon-filled.
double defaultUg(const QString& vitrage, std::optional<int> annee);

// 1, 2 or 3 from a zone code such as "H2b"; anything unknown is zone 1.
int zoneHiver(const QString& zone);

// What an element gives on, with its reduction factor b, in display order.
struct Adjacence {
  const char* code;
  const char* label;
  double b;
};
const std::vector<Adjacence>& adjacences();
// The other spaces a published DPE names, whose b the calculation takes from the space itself
// (its exchange areas and insulation), with their labels, in display order.
struct EspaceAdjacent {
  const char* code;
  const char* label;
};
const std::vector<EspaceAdjacent>& espacesSansB();
// The label of any adjacency code, else the code itself.
QString adjacenceLabel(const QString& code);
// b of an adjacency code, or nothing for an unknown code.
std::optional<double> coefficientB(const QString& code);
// Whether an element giving onto this is on an unheated space whose b follows its exchange
// areas and insulation (garages, lofts, stairwells, verandas...).
bool dpeGivesOntoUnheatedSpace(const QString& code);

struct ClimatDerive {
  QString departement;
  QString nom;
  QString zone;
  int altitude = 100;
  bool operator==(const ClimatDerive&) const = default;
};

// "75011" -> "75", "97411" -> "974", Corsica "20xxx" -> "2A" or "2B"; nothing when too short.
std::optional<QString> departementCodeFromPostal(const QString& codePostal);
// The department entry of the list ("DEPARTEMENTS" of the departements catalogue) for a postcode.
std::optional<ClimatDerive> climatFromPostal(const QString& codePostal, const Json& departements);
