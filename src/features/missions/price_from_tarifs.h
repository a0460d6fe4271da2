#pragma once

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

// A tariff as a map with at least "type_diagnostic" (text) and "prix_ht" (number or null).
using TarifMap = QVariantMap;

// The price excluding tax of a list of diagnostic labels: each label takes the
// first client tariff of its exact type, else the first global one; an asbestos
// survey without a line of its own takes the "Amiante" line (client's, else
// global); labels without a tariff add nothing. None when no label found a price.
// Throws std::invalid_argument when a matching "prix_ht" is neither a number nor null.
std::optional<double> computePriceFromTarifs(const QStringList& diagnostics, const QList<TarifMap>& clientTarifs,
                                             const QList<TarifMap>& globalTarifs);

struct SqlRow;
// Rows of the global price list as tariff maps.
QList<TarifMap> tarifMaps(const std::vector<SqlRow>& rows);
// A client's own tariff list (its tarifs_client text) as tariff maps.
QList<TarifMap> clientTarifMaps(const QString& tarifsClientJson);

// The "prix_ht" of a tariff as a real, none when null or absent; throws on text.
std::optional<double> tarifPrice(const TarifMap& tarif);
