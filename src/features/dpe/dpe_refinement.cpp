#include "features/dpe/dpe_refinement.h"

#include <algorithm>

namespace {

QString text(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return {};
  return json::textForm(*it);
}

bool vide(const Json& row, const char* key) {
  const QString t = text(row, key).trimmed().toLower();
  return t.isEmpty() || t == "inconnu" || t == "null";
}

// A known U is a number above 0 (stored as a number, or as text from an older write).
bool uConnu(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return false;
  if (it->is_number()) return it->get<double>() > 0;
  bool ok = false;
  const double v = text(row, key).trimmed().replace(',', '.').toDouble(&ok);
  return ok && v > 0;
}

void walk(std::vector<RefinementItem>& out, const std::vector<Json>& rows, const char* section,
          const char* prefixe, auto surDefaut) {
  int position = 0;
  for (const auto& row : rows) {
    ++position;
    QString label = text(row, "nom").trimmed();
    if (label.isEmpty()) label = QString::fromUtf8(prefixe) + QString::number(position);
    out.push_back({section, label, surDefaut(row)});
  }
}

}  // namespace

std::vector<RefinementItem> RefinementSummary::surDefaut() const {
  std::vector<RefinementItem> out;
  std::copy_if(items.begin(), items.end(), std::back_inserter(out), [](const auto& i) { return i.surDefaut; });
  return out;
}

std::vector<std::pair<QString, int>> RefinementSummary::surDefautParSection() const {
  std::vector<std::pair<QString, int>> out;
  for (const auto& item : items) {
    if (!item.surDefaut) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == item.section; });
    if (it == out.end()) out.emplace_back(item.section, 1);
    else ++it->second;
  }
  return out;
}

RefinementSummary analyzeRefinement(const std::vector<Json>& murs, const std::vector<Json>& plafonds,
                                    const std::vector<Json>& planchers, const std::vector<Json>& baies) {
  auto paroi = [](const char* typeColumn) {
    return [typeColumn](const Json& row) {
      return vide(row, typeColumn) && vide(row, "etat_isolation") && !uConnu(row, "u_saisi");
    };
  };
  RefinementSummary summary;
  walk(summary.items, murs, "murs", "Mur ", paroi("type_mur"));
  walk(summary.items, plafonds, "plafonds", "Plafond ", paroi("type_plafond"));
  walk(summary.items, planchers, "planchers", "Plancher ", paroi("type_plancher"));
  walk(summary.items, baies, "baies", "Baie ", [](const Json& row) {
    return vide(row, "type_vitrage") && vide(row, "materiau") && !uConnu(row, "uw_saisi");
  });
  return summary;
}
