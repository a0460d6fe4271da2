/*
 * Turns the DPE rows of one dossier into what its home displays: the section tiles, a count per
 * section, a completion percentage and the text of the refinement card. DpeDashboardState holds
 * the counts and, for four sections, a flag per row. read() fills that state whole and must come
 * first, since follow() only corrects the parts a change set touches. When follow() returns false
 * the state is out of date and needs read() again. counts() and refinement() then answer from
 * memory, without querying the repository.
 */
#include "features/dpe/dpe_dashboard_model.h"

#include <QStringList>

#include "data/db/sqlite_db.h"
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

// "climatisation" has no entry here and gets its table through the fallback. A new section needs
// its own entry, or it would silently count the air-conditioning rows.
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

int dpeGeneralitesCount(const Json& diag) {
  int filled = 0;
  for (const char* column :
       {"type_bien", "annee_construction", "surface_reference_m2", "departement", "hauteur_sous_plafond_m"}) {
    // An absent column, a null and an empty text all count as not filled: a row with only a type
    // and a department gives 2.
    auto it = diag.find(column);
    if (it != diag.end() && !it->is_null() && !json::textForm(*it).isEmpty()) ++filled;
  }
  return filled;
}

std::map<QString, int> dpeSectionCounts(DpeRepository& repository) {
  std::map<QString, int> counts;
  const int filled = dpeGeneralitesCount(repository.diag());
  for (const DpeSectionTile& tile : dpeSectionTiles()) {
    const QString key = tile.key;
    counts[key] = key == "generalites" ? filled : repository.count(dpeTableOfSection(key));
  }
  return counts;
}

namespace {

// The sections whose rows the refinement card weighs, in its order.
const QStringList& refinementSections() {
  // A key listed here is tracked row by row in read(), follow() and refinement(); the other
  // component sections keep a plain count.
  static const QStringList sections{"murs", "plafonds", "planchers", "baies"};
  return sections;
}

// More rows than that are read again whole.
constexpr int kMostRowsFollowed = 200;

}  // namespace

void DpeDashboardState::read(DpeRepository& repository) {
  counts_.clear();
  onDefaults_.clear();
  counts_["generalites"] = dpeGeneralitesCount(repository.diag());
  for (const DpeSectionTile& tile : dpeSectionTiles()) {
    const QString key = tile.key;
    if (key == QLatin1String("generalites")) continue;
    if (!refinementSections().contains(key)) {
      counts_[key] = repository.count(dpeTableOfSection(key));
      continue;
    }
    // The reference creates the section's entry even when its table has no rows, so its count
    // becomes 0.
    std::map<qint64, bool>& rows = onDefaults_[key];
    for (const auto& [rowid, row] : repository.rowsWithRowids(dpeTableOfSection(key)))
      rows[rowid] = refinementSurDefaut(key, row);
    counts_[key] = int(rows.size());
  }
}

bool DpeDashboardState::follow(DpeRepository& repository, const TableChanges& changes) {
  // Every rowid named first: nothing is read when one table's are not known.
  std::vector<std::pair<QString, QList<qint64>>> named;
  // This pass changes no member, so returning false leaves the previous state whole rather than
  // half updated.
  for (const DpeSectionTile& tile : dpeSectionTiles()) {
    const QString key = tile.key;
    if (key == QLatin1String("generalites") || !refinementSections().contains(key)) continue;
    const QString table = dpeTableOfSection(key);
    if (!changes.touches(table)) continue;
    const QHash<qint64, RowEvent>* rowids = changes.rowidsOf(table);
    // Exactly 200 named rows are still followed; 201 ask for a full read.
    if (!rowids || rowids->size() > kMostRowsFollowed) return false;
    named.emplace_back(key, rowids->keys());
  }
  if (changes.touches(QStringLiteral("diag_dpe"))) counts_["generalites"] = dpeGeneralitesCount(repository.diag());
  for (const DpeSectionTile& tile : dpeSectionTiles()) {
    const QString key = tile.key;
    if (key != QLatin1String("generalites") && !refinementSections().contains(key) &&
        changes.touches(dpeTableOfSection(key)))
      counts_[key] = repository.count(dpeTableOfSection(key));
  }
  for (const auto& [key, ids] : named) {
    std::map<qint64, bool>& rows = onDefaults_[key];
    // Erasing every named row first covers all kinds of write alike: a deleted row is not returned
    // by the query and stays out, a changed one is judged again. With rows 1, 2, 3 held, deleting
    // 2 and inserting 4 leaves 1, 3, 4, a count of 3.
    for (qint64 id : ids) rows.erase(id);
    for (const auto& [rowid, row] : repository.rowsWithRowids(dpeTableOfSection(key), &ids))
      rows[rowid] = refinementSurDefaut(key, row);
    counts_[key] = int(rows.size());
  }
  return true;
}

RefinementSummary DpeDashboardState::refinement() const {
  RefinementSummary summary;
  // Walks the section list and not the map, whose alphabetical order would put "baies" first.
  for (const QString& section : refinementSections()) {
    const auto rows = onDefaults_.find(section);
    if (rows == onDefaults_.end()) continue;
    for (const auto& [rowid, surDefaut] : rows->second) summary.items.push_back({section, QString(), surDefaut});
  }
  return summary;
}

int dpeCompletionPercent(const std::map<QString, int>& counts) {
  int done = 0;
  for (const auto& [key, count] : counts)
    if (count > 0) ++done;
  // Integer division rounds down: 5 of 11 sections give 45 and 6 give 54, so dpeCanCalculate()
  // first accepts at six. The keys in counts must be those of the tiles, or the result could pass
  // 100.
  return done * 100 / int(dpeSectionTiles().size());
}

std::optional<RefinementCardText> refinementCardText(const RefinementSummary& summary) {
  const int total = int(summary.items.size());
  if (total == 0) return std::nullopt;
  const int surDefaut = int(summary.surDefaut().size());
  if (surDefaut == 0)
    return RefinementCardText{true, QString("Tout est affiné (%1 composant(s))").arg(total),
                              "Aucun composant ne repose sur une valeur par défaut."};
  // Only sections with rows on default values matter here; 3 such rows out of 8 give the title
  // "Reste à affiner : 3/8 composant(s)".
  QStringList parts;
  for (const auto& [section, count] : summary.surDefautParSection()) parts << QString("%1 %2").arg(count).arg(section);
  return RefinementCardText{false, QString("Reste à affiner : %1/%2 composant(s)").arg(surDefaut).arg(total),
                            "Sur valeurs par défaut réglementaires : " + parts.join(" · ") +
                                ". Le DPE reste calculable ; affinez pour gagner en précision."};
}
