/*
 * Adds up the price of a list of surveys from price lines. For each label the client's exact line
 * comes first, then the global exact one, then the general "Amiante" line in the same order. The
 * last two functions turn database rows and the client's JSON into the maps searched here.
 */
#include "features/missions/price_from_tarifs.h"

#include <stdexcept>

#include "data/db/sqlite_db.h"
#include "features/clients/client_tarif.h"

namespace {

// The first of duplicate lines wins. The pointer leads into the given list and is valid only while
// that list stays unchanged.
const TarifMap* firstOfType(const QList<TarifMap>& tarifs, const QString& label) {
  for (const TarifMap& t : tarifs) {
    const QVariant type = t.value("type_diagnostic");
    if (type.typeId() == QMetaType::QString && type.toString() == label) return &t;
  }
  return nullptr;
}

// The price list's general line of a kind of survey: every asbestos survey ("Amiante
// Vente", "Amiante DTA"...) is priced by the "Amiante" line when the list holds no line
// of its own.
QString generalKind(const QString& label) {
  if (label.startsWith(QLatin1String("Amiante ")) && label != QLatin1String("Amiante")) return QStringLiteral("Amiante");
  return {};
}

}  // namespace

// A missing or null price gives nothing, while a text such as "120" throws.
std::optional<double> tarifPrice(const TarifMap& tarif) {
  const QVariant v = tarif.value("prix_ht");
  if (!v.isValid() || v.isNull()) return std::nullopt;
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return v.toDouble();
    default:
      throw std::invalid_argument("Tarif invalide : le prix HT n'est pas un nombre");
  }
}

// Prices of 100 and none give 100; a found price of 0 gives 0, not nullopt. A matching line
// without a price adds nothing and does not send the search on to the next list.
std::optional<double> computePriceFromTarifs(const QStringList& diagnostics, const QList<TarifMap>& clientTarifs,
                                             const QList<TarifMap>& globalTarifs) {
  double sum = 0.0;
  bool found = false;
  for (const QString& label : diagnostics) {
    const TarifMap* tarif = firstOfType(clientTarifs, label);
    if (!tarif) tarif = firstOfType(globalTarifs, label);
    if (const QString general = generalKind(label); !tarif && !general.isEmpty()) {
      tarif = firstOfType(clientTarifs, general);
      if (!tarif) tarif = firstOfType(globalTarifs, general);
    }
    if (!tarif) continue;
    if (const auto price = tarifPrice(*tarif)) {
      sum += *price;
      found = true;
    }
  }
  if (!found) return std::nullopt;
  return sum;
}

QList<TarifMap> tarifMaps(const std::vector<SqlRow>& rows) {
  QList<TarifMap> out;
  out.reserve(int(rows.size()));
  for (const SqlRow& r : rows) out << r.toMap();
  return out;
}

QList<TarifMap> clientTarifMaps(const QString& tarifsClientJson) {
  QList<TarifMap> out;
  for (const ClientTarif& t : parseTarifs(tarifsClientJson)) out << t.toMap();
  return out;
}
