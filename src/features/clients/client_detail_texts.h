#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "data/db/row_list.h"
#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"

// What the client detail screen derives from the client and its properties.
namespace client_detail {

// The properties whose kind, street, postcode, town, lot, floor, door or
// residence holds the search text (any case); all of them for a blank search.
// The street number is not searched.
std::vector<Bien> filterBiens(const RowList<Bien>& biens, const QString& search);

// The rows shown: the first 10 without a search, the first 20 with one.
struct ShownBiens {
  std::vector<Bien> rows;
  int hidden = 0;
};
ShownBiens shownBiens(const RowList<Bien>& biens, const QString& search);
// "2 bien(s) supplémentaire(s) — utilisez la recherche pour les trouver."
QString hiddenBiensText(int hidden);

// The entry marked principal, else the first one; nothing without entries.
std::optional<QString> mainTelephone(const Client& client);
std::optional<QString> mainEmail(const Client& client);
// "12 rue des Lilas, 69003 Lyon": the non-empty halves joined by ", ".
QString addressLine(const Client& client);

// "Lot 12 Appartement", or the kind alone without a lot.
QString bienRowTitle(const Bien& bien);
// The details line under the address: "Porte: 3 · Étage: 2 · 65.0 m²"; empty when none.
QString bienRowDetails(const Bien& bien);

}  // namespace client_detail
