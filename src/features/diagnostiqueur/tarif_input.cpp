/*
 * Builds the values to save from the raw texts of the price editor, or returns nothing without a
 * label.
 */
#include "features/diagnostiqueur/tarif_input.h"

#include "shared/text_format.h"

std::optional<TarifInput> TarifInput::parse(const QString& label, const std::optional<QString>& kind,
                                            const QString& prixText, const QString& tvaText,
                                            const QString& prelevementText, bool active) {
  if (label.trimmed().isEmpty()) return std::nullopt;
  TarifInput in;
  in.label = label.trimmed();
  in.typeDiagnostic = kind;
  // Each number falls back on its own, so one unreadable text leaves the others as typed: "abc"
  // and "10" give price 0 and rate 10.
  in.prixHt = text_format::parseDecimal(prixText).value_or(0);
  in.tva = text_format::parseDecimal(tvaText).value_or(20);
  in.prixPrelevementHt = text_format::parseDecimal(prelevementText).value_or(0);
  in.isActive = active;
  return in;
}
