#include "features/dpe/dpe_dashboard_model.h"

#include <QStringList>

#include "features/dpe/dpe_repository.h"

const std::vector<DpeSectionTile>& dpeSectionTiles() {
  static const std::vector<DpeSectionTile> tiles{
      {"generalites", "Généralités", "Type de bien, surface, année, département", QColor("#3B82F6"), "home"},
      {"murs", "Murs", "Parois verticales opaques", QColor("#8B5CF6"), "view_column"},
      {"plafonds", "Plafonds", "Toiture, combles, terrasses", QColor("#06B6D4"), "roofing"},
      {"planchers", "Planchers bas", "Dalle, vide sanitaire, terre-plein", QColor("#F59E0B"), "layers"},
      {"baies", "Baies vitrées", "Fenêtres, portes-fenêtres, velux", QColor("#10B981"), "window"},
      {"portes", "Portes", "Portes opaques et vitrées", QColor("#EF4444"), "door_front"},
      {"ponts_thermiques", "Ponts thermiques", "Jonctions ψ×L×b — baies, planchers, refends", QColor("#8B5CF6"),
       "link"},
      {"ventilation", "Ventilation", "VMC, naturelle, hybride", QColor("#6366F1"), "air"},
      {"chauffage", "Chauffage", "Générateur, émetteur, énergie", QColor("#F97316"), "local_fire_department"},
      {"ecs", "ECS", "Eau chaude sanitaire", QColor("#EC4899"), "water_drop"},
      {"climatisation", "Climatisation", "Pompe à chaleur réversible, split", QColor("#14B8A6"), "ac_unit"},
  };
  return tiles;
}

QString dpeTableOfSection(const QString& key) {
  static const std::map<QString, QString> tables{
      {"murs", "dpe_murs"},           {"plafonds", "dpe_plafonds"},
      {"planchers", "dpe_planchers"}, {"baies", "dpe_baies"},
      {"portes", "dpe_portes"},       {"ponts_thermiques", "dpe_ponts_thermiques"},
      {"ventilation", "dpe_ventilations"}, {"chauffage", "dpe_chauffages"},
      {"ecs", "dpe_ecs"}};
  auto it = tables.find(key);
  return it == tables.end() ? QStringLiteral("dpe_climatisations") : it->second;
}

std::map<QString, int> dpeSectionCounts(DpeRepository& repository) {
  std::map<QString, int> counts;
  const Json diag = repository.diag();
  int filled = 0;
  for (const char* column :
       {"type_bien", "annee_construction", "surface_reference_m2", "departement", "hauteur_sous_plafond_m"}) {
    auto it = diag.find(column);
    if (it != diag.end() && !it->is_null() && !json::textForm(*it).isEmpty()) ++filled;
  }
  for (const DpeSectionTile& tile : dpeSectionTiles()) {
    const QString key = tile.key;
    counts[key] = key == "generalites" ? filled : repository.count(dpeTableOfSection(key));
  }
  return counts;
}

int dpeCompletionPercent(const std::map<QString, int>& counts) {
  int done = 0;
  for (const auto& [key, count] : counts)
    if (count > 0) ++done;
  return done * 100 / int(dpeSectionTiles().size());
}

std::optional<RefinementCardText> refinementCardText(const RefinementSummary& summary) {
  const int total = int(summary.items.size());
  if (total == 0) return std::nullopt;
  const int surDefaut = int(summary.surDefaut().size());
  if (surDefaut == 0)
    return RefinementCardText{true, QString("Tout est affiné (%1 composant(s))").arg(total),
                              "Aucun composant ne repose sur une valeur par défaut."};
  QStringList parts;
  for (const auto& [section, count] : summary.surDefautParSection()) parts << QString("%1 %2").arg(count).arg(section);
  return RefinementCardText{false, QString("Reste à affiner : %1/%2 composant(s)").arg(surDefaut).arg(total),
                            "Sur valeurs par défaut réglementaires : " + parts.join(" · ") +
                                ". Le DPE reste calculable ; affinez pour gagner en précision."};
}
