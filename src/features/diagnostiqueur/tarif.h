#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// One row of the global price list, as the screen shows and edits it.
struct Tarif {
  QString id;
  QString label;
  std::optional<QString> typeDiagnostic;
  double prixHt = 0;
  double tva = 20;
  std::optional<double> prixPrelevementHt;
  bool isActive = true;

  // The sixteen kinds a price can be tied to, in the editor's order.
  static const QStringList& kinds();
  static bool isAmianteKind(const std::optional<QString>& kind);

  // From a row of the table; missing values read as price 0, rate 20, no sample price, active.
  static Tarif fromRow(const QVariantMap& row);

  double prixTtc() const { return prixHt * (1 + tva / 100); }
  // "DPE · + 15 €/prélèvement"
  QString subtitle() const;
  // "89.90 € HT"
  QString prixHtText() const;
  // "107.88 € TTC · TVA 20%"
  QString prixTtcText() const;
};
