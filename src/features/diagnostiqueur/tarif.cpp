/*
 * Turns database rows into prices and prices into the texts of the list. Missing or unreadable
 * numbers are replaced in fromRow(), so the text methods work on plain values.
 */
#include "features/diagnostiqueur/tarif.h"

#include "shared/text_format.h"

const QStringList& Tarif::kinds() {
  // The order matters beyond display: the editor derives its button numbers from the positions in
  // this list.
  static const QStringList list{"DPE", "Amiante", "Amiante DAPP", "Amiante RAAT", "Amiante DAAD",
                                "Amiante DTA", "Plomb (CREP)", "Plomb Avant Travaux", "Électricité",
                                "Gaz", "Termites", "ERP", "Assainissement", "Audit énergétique",
                                "Mesurage", "HAP", "Autre"};
  return list;
}

bool Tarif::isAmianteKind(const std::optional<QString>& kind) {
  // The prefix covers "Amiante" itself and variants such as "Amiante DTA"; no kind gives false.
  return kind && kind->startsWith("Amiante");
}

namespace {
std::optional<double> number(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  return ok ? std::optional<double>(d) : std::nullopt;
}
}  // namespace

Tarif Tarif::fromRow(const QVariantMap& row) {
  Tarif t;
  t.id = row.value("id").toString();
  t.label = row.value("label").toString();
  const QVariant kind = row.value("type_diagnostic");
  if (!kind.isNull() && kind.isValid()) t.typeDiagnostic = kind.toString();
  t.prixHt = number(row.value("prix_ht")).value_or(0);
  t.tva = number(row.value("tva")).value_or(20);
  t.prixPrelevementHt = number(row.value("prix_prelevement_ht"));
  t.isActive = number(row.value("is_active")).value_or(1) != 0;
  return t;
}

QString Tarif::subtitle() const {
  QStringList parts;
  if (typeDiagnostic) parts << *typeDiagnostic;
  // A sample price of 0, which the editor saves for an empty field, is left out like a missing
  // one. With no kind either, the result is empty.
  if (prixPrelevementHt && *prixPrelevementHt > 0)
    parts << "+ " + text_format::french(*prixPrelevementHt, 0) + "\u00A0€/prélèvement";
  return parts.join(" · ");
}

QString Tarif::prixHtText() const { return text_format::frenchMoney(prixHt) + " HT"; }

QString Tarif::prixTtcText() const {
  return text_format::frenchMoney(prixTtc()) + " TTC · TVA " + text_format::french(tva, 0) + "%";
}
