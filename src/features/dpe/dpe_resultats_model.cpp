#include "features/dpe/dpe_resultats_model.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>

QString dpeFmt(const Json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) return text_format::fixed(d, 1);
    return text_format::french(d, d == std::trunc(d) ? 0 : 1);
  }
  if (v.is_null()) return QStringLiteral("null");
  return json::textForm(v);
}

QString dpeCalculationMessage(const QString& failure) {
  QString text = failure.trimmed();
  for (const char* prefix : {"Bad state: ", "Exception: "})
    if (text.startsWith(QLatin1String(prefix))) text = text.mid(int(std::strlen(prefix)));
  const bool loading = text.startsWith(QLatin1String("Chargement moteur DPE : "));
  if (loading) text = text.mid(24);
  if (text.startsWith(QLatin1String("Calcul DPE : "))) text = text.mid(13);
  // The glue's own checks end as plain JavaScript errors ("Error: aucun mur décrit"), in French;
  // other kinds are faults met inside the engine, in its own words.
  const bool glueError = text.startsWith(QLatin1String("Error: "));
  static const QRegularExpression engineFault(QStringLiteral("^[A-Za-z]+Error: "));
  const QString cause = glueError ? text.mid(7) : text;

  static const std::vector<std::pair<QString, QString>> advice{
      {"aucun chauffage décrit", "ajoutez un générateur (section Chauffage)"},
      {"aucun mur décrit", "ajoutez un mur (section Murs)"},
      {"surface de référence manquante", "renseignez la surface habitable (Données générales)"},
  };
  for (const auto& [known, hint] : advice)
    if (cause.startsWith(known)) return QStringLiteral("Calcul impossible : %1 — %2").arg(known, hint);
  if (cause == QStringLiteral("délai dépassé"))
    return QStringLiteral("Calcul interrompu : le moteur de calcul n'a pas répondu à temps. Relancez le calcul.");
  if (cause.endsWith(QStringLiteral(" ; il sera relancé au prochain calcul")))
    return QStringLiteral("Calcul interrompu : %1.").arg(cause);
  if (loading) return QStringLiteral("Moteur de calcul indisponible : %1").arg(cause);
  if (engineFault.match(text).hasMatch())
    return QStringLiteral("Calcul impossible : le moteur 3CL n'a pas pu traiter ces données (%1)").arg(text);
  return QStringLiteral("Calcul impossible : %1").arg(cause);
}

QString dpePublishedClasse(const Json& row) {
  static const QString letters = QStringLiteral("ABCDEFG");
  QString worst;
  if (!row.is_object()) return worst;
  if (!json::getString(row, "ges_non_calcule").isEmpty() || !dpeStoredResults(row).gesNonCalcule().isEmpty()) {
    const QString energie = json::getString(row, "classe_energie").trimmed().toUpper();
    return energie == QLatin1String("G") ? energie : QString();
  }
  for (const char* key : {"classe_dpe", "classe_energie", "classe_ges"}) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string()) continue;
    const QString letter = json::qstr(it->get<std::string>()).trimmed().toUpper();
    if (letter.size() != 1 || !letters.contains(letter)) continue;
    if (worst.isEmpty() || letters.indexOf(letter) > letters.indexOf(worst)) worst = letter;
  }
  return worst;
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

QString DpeStoredResults::coutNonEstime() const { return json::getString(resultats, "cout_non_estime"); }

QString DpeStoredResults::gesNonCalcule() const { return json::getString(resultats, "ges_non_calcule"); }

QString dpeResultSource(const Json& diag, const DpeStoredResults& results) {
  if (results.open3cl()) return QStringLiteral("Calcul 3CL-2021");
  if (json::getString(results.resultats, "moteur").isEmpty() && !json::getString(diag, "ademe_xml").trimmed().isEmpty())
    return QStringLiteral("Résultat publié (ADEME)");
  return QStringLiteral("Calcul d'une version antérieure");
}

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
