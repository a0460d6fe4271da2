/*
 * Builds a quote from a mission's properties and works out its discount, VAT and totals.
 * buildDevis() fills the inputs and lines; the amounts are computed from them on each call, so
 * they follow any later change of a field.
 */
#include "features/missions/devis.h"

#include <algorithm>
#include <cmath>

#include "shared/text_format.h"

double Devis::remiseHt() const {
  // A negative discount counts as none. On a subtotal of 200, a value of 10 takes off 20 as
  // "percent", and 10 with any other type.
  if (remiseValeur <= 0) return 0.0;
  if (remiseType == QLatin1String("percent")) return sousTotalHt * remiseValeur / 100.0;
  return remiseValeur;
}

// A discount of 150 on 100 gives 0, never a negative total.
double Devis::totalHt() const { return std::max(0.0, sousTotalHt - remiseHt()); }

double Devis::tva() const { return totalHt() * tauxTva / 100.0; }

double Devis::totalTtc() const { return totalHt() + tva(); }

// In whole cents: VAT is reckoned on the rounded total excluding tax, as an
// invoice states it, half a cent going up.
DevisTotaux Devis::totauxArrondis() const {
  const double htCents = std::round(text_format::roundCents(totalHt()) * 100.0);
  // For 99.99 at 20 %, 9999 cents give 1999.8, rounded to 2000, so the total is 119.99, exactly
  // the sum of the two figures shown.
  const double tvaCents = std::round(htCents * tauxTva / 100.0);
  return DevisTotaux{htCents / 100.0, tvaCents / 100.0, (htCents + tvaCents) / 100.0};
}

QString Devis::remiseLabel() const {
  if (remiseValeur <= 0) return {};
  if (remiseType != QLatin1String("percent")) return QStringLiteral("Remise");
  return QStringLiteral("Remise %1 %").arg(percentText(remiseValeur));
}

QString percentText(double value) {
  return text_format::french(value, value == std::trunc(value) ? 0 : 1);
}

Devis buildDevis(const QList<MissionBien>& biens, const QList<TarifMap>& clientTarifs, const QString& remiseType,
                 double remiseValeur, const QList<TarifMap>& globalTarifs, double tauxTva) {
  Devis devis;
  double lineSum = 0.0;
  for (const MissionBien& bien : biens) {
    devis.sousTotalHt += bien.prixHt.value_or(0.0);
    for (const QString& code : bien.diagnostics) {
      const double price = computePriceFromTarifs({code}, clientTarifs, globalTarifs).value_or(0.0);
      devis.lignes << DevisLigne{code, price, false};
      lineSum += price;
    }
  }
  // Agreed prices of 300 against lines of 120 and 150 add an adjustment of 30; it is negative when
  // the lines exceed the price. Gaps under a cent are ignored as floating-point residue.
  const double difference = devis.sousTotalHt - lineSum;
  if (std::fabs(difference) >= 0.01) devis.lignes << DevisLigne{kAjustementManuel, difference, true};
  devis.remiseType = remiseType;
  devis.remiseValeur = remiseValeur;
  devis.tauxTva = tauxTva;
  return devis;
}
