#pragma once

#include <QString>

#include <optional>

// What the price editor saves from its texts: a comma counts as a decimal point;
// an unreadable price gives 0, an unreadable rate 20, an empty or unreadable sample
// price 0. An empty label saves nothing.
struct TarifInput {
  QString label;
  std::optional<QString> typeDiagnostic;
  double prixHt = 0;
  double tva = 20;
  double prixPrelevementHt = 0;
  bool isActive = true;

  static std::optional<TarifInput> parse(const QString& label, const std::optional<QString>& kind,
                                         const QString& prixText, const QString& tvaText,
                                         const QString& prelevementText, bool active);
};
