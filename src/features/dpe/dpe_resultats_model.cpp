#include "features/dpe/dpe_resultats_model.h"

#include <algorithm>
#include <cmath>

QString dpeFmt(const Json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d)) return text_format::fixed(d, 0);
    return text_format::fixed(d, 1);
  }
  if (v.is_null()) return QStringLiteral("null");
  return json::textForm(v);
}

QColor dpeClasseColor(const QString& classe) {
  static const std::vector<std::pair<QString, QColor>> colours{
      {"A", QColor("#009B4E")}, {"B", QColor("#52B153")}, {"C", QColor("#A5CC74")}, {"D", QColor("#F4E70F")},
      {"E", QColor("#F0B40F")}, {"F", QColor("#EB8235")}, {"G", QColor("#E20015")}};
  for (const auto& [letter, colour] : colours)
    if (letter == classe) return colour;
  return QColor("#64748B");
}

bool DpeStoredResults::open3cl() const { return json::getString(resultats, "moteur") == "open3cl"; }

DpeStoredResults dpeStoredResults(const Json& diag) {
  DpeStoredResults out;
  auto decode = [&](const char* column) {
    const QString text = json::getString(diag, column);
    if (text.trimmed().isEmpty()) return Json::object();
    Json j = json::parse(text);
    if (!j.is_object()) throw std::runtime_error("not an object");
    return j;
  };
  try {
    out.resultats = decode("resultats_json");
    out.deperditions = decode("deperditions_json");
  } catch (const std::exception&) {
    // what could not be decoded stays empty
  }
  return out;
}

std::vector<std::pair<QString, double>> dpeLossRows(const Json& d) {
  static const std::vector<std::pair<const char*, const char*>> rows{
      {"murs", "Murs"},   {"plafonds", "Plafonds"}, {"planchers", "Planchers"},           {"baies", "Baies vitrées"},
      {"portes", "Portes"}, {"pt", "Ponts thermiques"}, {"dr", "Renouvellement d'air"}};
  std::vector<std::pair<QString, double>> out;
  for (const auto& [key, label] : rows) {
    auto it = d.find(key);
    if (it != d.end() && it->is_number()) out.emplace_back(label, it->get<double>());
  }
  return out;
}

double dpeLossTotal(const Json& d) {
  auto it = d.find("gv");
  return it != d.end() && it->is_number() ? it->get<double>() : 1.0;
}

double dpeLossFraction(double value, double total) {
  if (!(total > 0)) return 0;
  return std::clamp(value / total, 0.0, 1.0);
}
