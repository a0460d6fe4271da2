#include "features/dpe/dpe_defaults.h"

#include <array>

namespace {

constexpr std::array<int, 7> kBornesPeriodes{1974, 1977, 1982, 1988, 2000, 2005, 2012};

constexpr std::array<double, 8> kUmur{2.5, 0.9, 0.8, 0.6, 0.5, 0.4, 0.35, 0.25};

// [period][zone 1..3]; the values stand as published, colder zones included.
constexpr double kUplancher[8][3]{{2.0, 2.0, 2.0},    {0.9, 0.95, 1.0},   {0.9, 0.95, 1.0},
                                  {0.8, 0.74, 0.89},  {0.5, 0.63, 0.56},  {0.3, 0.3, 0.47},
                                  {0.27, 0.27, 0.4},  {0.23, 0.23, 0.25}};
constexpr double kUplafond[8][3]{{2.5, 2.5, 2.5},     {0.5, 0.53, 0.56},  {0.5, 0.53, 0.56},
                                 {0.3, 0.32, 0.33},   {0.25, 0.26, 0.3},  {0.23, 0.23, 0.3},
                                 {0.2, 0.2, 0.25},    {0.14, 0.14, 0.14}};

constexpr double kUgSimple = 5.8;
constexpr double kUgDouble = 2.8;
constexpr double kUgDoubleIr = 1.6;
constexpr double kUgDoubleArgon = 1.1;
constexpr double kUgTriple = 0.7;
constexpr double kUgSurvitrage = 3.3;

int index(PeriodeDpe p) { return static_cast<int>(p); }

// A member as text, whatever its JSON type; empty when absent or null.
QString memberText(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return {};
  return json::textForm(*it);
}

}  // namespace

PeriodeDpe periodeDpe(std::optional<int> annee) {
  if (!annee) return PeriodeDpe::av1975;
  for (size_t i = 0; i < kBornesPeriodes.size(); ++i)
    if (*annee <= kBornesPeriodes[i]) return static_cast<PeriodeDpe>(i);
  return PeriodeDpe::ap2013;
}

double defaultUmur(std::optional<int> annee) { return kUmur[index(periodeDpe(annee))]; }

double defaultUplafond(std::optional<int> annee, const QString& zone) {
  return kUplafond[index(periodeDpe(annee))][zoneHiver(zone) - 1];
}

double defaultUplancher(std::optional<int> annee, const QString& zone) {
  return kUplancher[index(periodeDpe(annee))][zoneHiver(zone) - 1];
}

double defaultUg(const QString& vitrage, std::optional<int> annee) {
  const QString code = vitrage.toLower();
  if (code.contains("triple")) return kUgTriple;
  if (code.contains("survitr")) return kUgSurvitrage;
  if (code.contains("simple")) return kUgSimple;
  if (annee && *annee >= 2006) return kUgDoubleArgon;
  if (code.contains("ir") || code.contains(QStringLiteral("émis")) || code.contains("vir")) return kUgDoubleIr;
  return kUgDouble;
}

int zoneHiver(const QString& zone) {
  const QString z = zone.toUpper();
  if (z.contains("H2")) return 2;
  if (z.contains("H3")) return 3;
  return 1;
}

const std::vector<Adjacence>& adjacences() {
  static const std::vector<Adjacence> table{
      {"exterieur", "Extérieur", 1.0},          {"local_non_chauffe", "Local non chauffé", 0.6},
      {"garage", "Garage", 0.5},                {"vide_sanitaire", "Vide sanitaire", 0.5},
      {"terre_plein", "Terre-plein", 0.0},      {"combles_perdus", "Combles perdus", 0.9},
      {"autre_logement", "Autre logement", 0.0}, {"local_chauffe", "Local chauffé", 0.0}};
  return table;
}

const std::vector<EspaceAdjacent>& espacesSansB() {
  static const std::vector<EspaceAdjacent> table{{"paroi_enterree", "Paroi enterrée"},
                                                 {"sous_sol", "Sous-sol"},
                                                 {"cellier", "Cellier"},
                                                 {"veranda", "Véranda"},
                                                 {"comble_fortement_ventile", "Comble fortement ventilé"},
                                                 {"comble_faiblement_ventile", "Comble faiblement ventilé"},
                                                 {"comble_tres_faiblement_ventile", "Comble très faiblement ventilé"},
                                                 {"circulation_sans_ouverture", "Circulation sans ouverture sur l'extérieur"},
                                                 {"circulation_avec_ouverture", "Circulation avec ouverture sur l'extérieur"},
                                                 {"circulation_avec_bouche", "Circulation avec bouche ou gaine de désenfumage"},
                                                 {"hall_entree_fermeture_auto", "Hall d'entrée avec fermeture automatique"},
                                                 {"hall_sans_fermeture_auto", "Hall d'entrée sans fermeture automatique"},
                                                 {"garage_collectif", "Garage collectif"},
                                                 {"batiment_autre_usage", "Bâtiment ou local à usage autre que d'habitation"},
                                                 {"autres_dependances", "Autres dépendances"}};
  return table;
}

QString adjacenceLabel(const QString& code) {
  for (const auto& a : adjacences())
    if (code == QLatin1String(a.code)) return QString::fromUtf8(a.label);
  for (const auto& e : espacesSansB())
    if (code == QLatin1String(e.code)) return QString::fromUtf8(e.label);
  return code;
}

std::optional<double> coefficientB(const QString& code) {
  for (const auto& a : adjacences())
    if (code == QLatin1String(a.code)) return a.b;
  return std::nullopt;
}

bool dpeGivesOntoUnheatedSpace(const QString& code) {
  static const QStringList spaces{"garage",
                                  "cellier",
                                  "veranda",
                                  "combles_perdus",
                                  "comble_fortement_ventile",
                                  "comble_faiblement_ventile",
                                  "comble_tres_faiblement_ventile",
                                  "circulation_sans_ouverture",
                                  "circulation_avec_ouverture",
                                  "circulation_avec_bouche",
                                  "hall_entree_fermeture_auto",
                                  "hall_sans_fermeture_auto",
                                  "garage_collectif",
                                  "autres_dependances"};
  return spaces.contains(code);
}

std::optional<QString> departementCodeFromPostal(const QString& codePostal) {
  const QString cp = codePostal.trimmed();
  if (cp.size() < 2) return std::nullopt;
  if (cp.startsWith("97") || cp.startsWith("98")) {
    if (cp.size() < 3) return std::nullopt;
    return cp.left(3);
  }
  const QString deux = cp.left(2);
  if (deux != "20") return deux;
  bool ok = false;
  int n = cp.left(3).toInt(&ok);
  if (!ok) n = 200;
  return n < 202 ? QStringLiteral("2A") : QStringLiteral("2B");
}

std::optional<ClimatDerive> climatFromPostal(const QString& codePostal, const Json& departements) {
  const auto code = departementCodeFromPostal(codePostal);
  if (!code || !departements.is_array()) return std::nullopt;
  for (const auto& entry : departements) {
    if (!entry.is_object() || memberText(entry, "code") != *code) continue;
    QString zone = memberText(entry, "zone");
    if (zone.isEmpty()) zone = memberText(entry, "zone_climatique");
    const char* altitudeKey = entry.contains("altitude_defaut") && !entry["altitude_defaut"].is_null()
                                  ? "altitude_defaut"
                                  : "altitude";
    int altitude = 100;
    if (auto it = entry.find(altitudeKey); it != entry.end() && !it->is_null()) {
      if (it->is_number()) altitude = static_cast<int>(it->get<double>());
      else if (it->is_string()) altitude = static_cast<int>(memberText(entry, altitudeKey).toDouble());
    }
    return ClimatDerive{*code, memberText(entry, "nom"), zone, altitude};
  }
  return std::nullopt;
}
