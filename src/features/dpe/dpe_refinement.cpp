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

namespace {

bool paroiSurDefaut(const Json& row, const char* typeColumn) {
  return vide(row, typeColumn) && vide(row, "etat_isolation") && !uConnu(row, "u_saisi");
}

bool baieSurDefaut(const Json& row) {
  return vide(row, "type_vitrage") && vide(row, "materiau") && !uConnu(row, "uw_saisi");
}

}  // namespace

RefinementSummary analyzeRefinement(const std::vector<Json>& murs, const std::vector<Json>& plafonds,
                                    const std::vector<Json>& planchers, const std::vector<Json>& baies) {
  RefinementSummary summary;
  walk(summary.items, murs, "murs", "Mur ", [](const Json& row) { return refinementSurDefaut("murs", row); });
  walk(summary.items, plafonds, "plafonds", "Plafond ", [](const Json& row) { return refinementSurDefaut("plafonds", row); });
  walk(summary.items, planchers, "planchers", "Plancher ",
       [](const Json& row) { return refinementSurDefaut("planchers", row); });
  walk(summary.items, baies, "baies", "Baie ", [](const Json& row) { return refinementSurDefaut("baies", row); });
  return summary;
}

bool refinementSurDefaut(const QString& section, const Json& row) {
  if (section == QLatin1String("murs")) return paroiSurDefaut(row, "type_mur");
  if (section == QLatin1String("plafonds")) return paroiSurDefaut(row, "type_plafond");
  if (section == QLatin1String("planchers")) return paroiSurDefaut(row, "type_plancher");
  return baieSurDefaut(row);
}
