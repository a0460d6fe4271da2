#pragma once

#include <QList>
#include <QString>

#include "features/missions/mission_bien.h"
#include "features/missions/price_from_tarifs.h"

// One priced line of a quote.
struct DevisLigne {
  QString label;
  double prixHt = 0.0;
  bool isAjustement = false;
  bool operator==(const DevisLigne&) const = default;
};

// The totals as shown and printed: excluding tax and VAT each rounded to the
// cent, the total including tax their sum, so the three always add up.
struct DevisTotaux {
  double totalHt = 0.0;
  double tva = 0.0;
  double totalTtc = 0.0;
};

// A mission's quote, computed on demand and never stored. Totals are never
// rounded here; rounding happens only when shown.
struct Devis {
  QList<DevisLigne> lignes;
  double sousTotalHt = 0.0;
  QString remiseType = QStringLiteral("percent");
  double remiseValeur = 0.0;
  double tauxTva = 20.0;

  double remiseHt() const;
  double totalHt() const;
  double tva() const;
  double totalTtc() const;
  QString remiseLabel() const;
  DevisTotaux totauxArrondis() const;
  bool operator==(const Devis&) const = default;
};

// A percentage as the quote shows it: no decimals when whole, else one (20 -> "20", 5.5 -> "5.5").
QString percentText(double value);

inline const QString kAjustementManuel = QStringLiteral("Ajustement manuel");

// Lines from the tariffs (client first, then global), one per diagnostic of each
// property; the subtotal is the sum of the stored property prices and an
// adjustment line absorbs any difference of at least one cent.
Devis buildDevis(const QList<MissionBien>& biens, const QList<TarifMap>& clientTarifs, const QString& remiseType,
                 double remiseValeur, const QList<TarifMap>& globalTarifs, double tauxTva);
