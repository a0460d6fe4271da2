/*
 * Holds the fixed list of diagnostics, each with its label, stored key, icon and colour, and
 * decides what a tap on one does. find searches the list by key, while open works from the key's
 * text alone, so a key the list lacks can still lead to a page. What open returns carries a
 * location or a message, not both.
 */
#include "features/mesurage/mesurage_diagnostics.h"

#include <QHash>

namespace mesurage_diagnostics {

// Built at the first call and kept until the program ends, so the pointers that find returns into
// it stay valid.
const QList<DiagnosticEntry>& catalogue() {
  static const QList<DiagnosticEntry> entries{
      {QStringLiteral("DPE (BÊTA)"), "DPE", "eco", QColor("#16A34A")},
      {QStringLiteral("DPE Immeuble — échantillonnage (BÊTA)"), "DPE Immeuble", "apartment", QColor("#0D9488")},
      {QStringLiteral("Électricité"), QStringLiteral("Électricité"), "electrical_services", QColor("#CA8A04")},
      {"Gaz", "Gaz", "local_fire_department", QColor("#EA580C")},
      {"Amiante RAAT", "Amiante RAAT", "masks", QColor("#7C3AED")},
      {"Amiante DAPP", "Amiante DAPP", "masks", QColor("#9333EA")},
      {"Amiante DTA", "Amiante DTA", "masks", QColor("#A855F7")},
      {"Amiante Vente", "Amiante Vente", "masks", QColor("#6D28D9")},
      {"Plomb (CREP)", "Plomb (CREP)", "format_paint", QColor("#475569")},
      {"Plomb Avant Travaux", "Plomb Avant Travaux", "format_paint", QColor("#64748B")},
      {"Mesurage (Habitable / Carrez / Loi Boutin)", "Mesurage", "straighten", QColor("#2563EB")},
      {"Termites", "Termites", "bug_report", QColor("#92400E")},
      {"ERP", "ERP", "shield", QColor("#DC2626")},
      {"Assainissement", "Assainissement", "water_drop", QColor("#0891B2")},
      {QStringLiteral("Audit énergétique"), QStringLiteral("Audit énergétique"), "insights", QColor("#65A30D")},
      {"HAP", "HAP", "add_road", QColor("#BE185D")},
  };
  return entries;
}

// The comparison is exact and on the key: "Mesurage" is found, its longer label is not.
const DiagnosticEntry* find(const QString& key) {
  for (const DiagnosticEntry& e : catalogue())
    if (e.key == key) return &e;
  return nullptr;
}

// The last two names have no row in the catalogue: find returns null for them, yet open treats
// them as measurements.
bool isMeasurement(const QString& key) {
  return key == QLatin1String("Mesurage") || key == QLatin1String("Surface Carrez") ||
         key == QLatin1String("Surface Loi Boutin");
}

Opening open(const QString& missionId, const QString& key) {
  if (isMeasurement(key))
    return {{}, QStringLiteral("Vous êtes sur le Mesurage. Appuyez sur « Nouvelle pièce » pour relever une pièce.")};
  static const QHash<QString, QString> paths{
      {QStringLiteral("Électricité"), "electricite"}, {"Gaz", "gaz"},
      {"DPE", "dpe"},
      {"Plomb (CREP)", "plomb/CREP"},
      {"Plomb Avant Travaux", "plomb/Plomb_Travaux"},
      {"HAP", "hap"},
      {"ERP", "erp"},
      {"Termites", "termites"},
      {"DPE Immeuble", "dpeic"},
  };
  const QString base = "/missions/" + missionId + "/";
  // Exact keys are tried before the prefix test below.
  if (auto it = paths.constFind(key); it != paths.constEnd()) return {base + it.value(), {}};
  // A key that starts this way but is not in the table, "Amiante RAAT" among them, opens the RAAT
  // page.
  if (key.startsWith(QLatin1String("Amiante"))) {
    static const QHash<QString, QString> types{
        {"Amiante DAPP", "DAPP"}, {"Amiante DTA", "DTA"}, {"Amiante Vente", "Vente"}, {"Amiante DAAD", "DAAT"}};
    return {base + "amiante/" + types.value(key, QStringLiteral("RAAT")), {}};
  }
  // Of the catalogue's keys, "Assainissement" and "Audit énergétique" end here.
  return {{}, QStringLiteral("Le module pour le diagnostic \"%1\" est en cours de portage.").arg(key)};
}

}  // namespace mesurage_diagnostics
