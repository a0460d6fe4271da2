#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "features/dpe/dpe_defaults.h"
#include "shared/json.h"

// The general-data row's columns a building record of the national database fills, and the
// words that say so.
struct DpePrefill {
  Json patch = Json::object();
  QStringList items;
};
// building is the record's data (its "construction" object is read); postcode that of the address found.
DpePrefill dpePrefillFromBatiment(const Json& building, const QString& postcode, const Json& departements);

// The postcode helper: nothing below 5 characters; otherwise the department found (with the
// columns to write) or only the message that it is unknown.
struct DpePostcodeOutcome {
  QString message;
  std::optional<ClimatDerive> climat;
  Json patch() const;  // departement, zone_climatique, altitude_m
};
std::optional<DpePostcodeOutcome> dpePostcodeOutcome(const QString& text, const Json& departements);

// The departments a search offers: code starting with or name containing the query (2 characters
// at least), in list order.
std::vector<Json> dpeDepartementOptions(const QString& query, const Json& departements);
// "75 — Paris (H1a)".
QString dpeDepartementOptionLabel(const Json& entry);
// What choosing a department writes: the stored altitude is kept, 100 when there is none.
Json dpeDepartementPatch(const Json& entry, const Json& diag);

// Typed number text: "," as ".", empty or unreadable text gives null, whole fields keep the
// integer part.
Json dpeNumberValue(const QString& text, bool whole);

// What a published DPE's application method code says (a house, a flat on its own or from its
// building's data, a building; how heating and hot water are shared), in words; empty for an
// unknown code.
QString dpeMethodeApplicationLabel(const QString& code);
