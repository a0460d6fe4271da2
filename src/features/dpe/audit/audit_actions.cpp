/*
 * Prices renovation actions against a JSON description of a dwelling, simulates their effect on it
 * and proposes ready-made scenarios. A static catalogue holds the actions, and the other functions
 * refer to them by id. The same row filters, such as exteriorWall and notInsulated, decide which
 * surfaces are charged, which rows are rewritten and, for the most part, which actions a preset
 * proposes, so a change to one shifts all three. Costs must be computed on the input before the
 * simulation: once rows are marked insulated they no longer pass the filters and their quantity
 * falls to zero.
 */
#include "features/dpe/audit/audit_actions.h"

#include <QDate>

#include "shared/clock.h"

namespace {

const QString kIsole = QStringLiteral("isole");

// A field compared as text; an absent field reads "null", so it never counts as insulated.
QString field(const Json& row, const char* key) {
  if (!row.is_object()) return QStringLiteral("null");
  auto it = row.find(key);
  return it == row.end() ? QStringLiteral("null") : json::textForm(*it);
}

// A number field, or the fallback when it is missing or not a number.
double number(const Json& row, const char* key, double fallback) {
  if (!row.is_object()) return fallback;
  auto it = row.find(key);
  if (it == row.end()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return text_format::parseDecimal(json::qstr(it->get<std::string>())).value_or(fallback);
  return fallback;
}

// The rows under key; anything but a list counts as no rows.
const Json& rows(const Json& input, const char* key) {
  // Static so that the returned reference stays valid; otherwise the reference points into input,
  // which must outlive it.
  static const Json none = Json::array();
  if (!input.is_object()) return none;
  auto it = input.find(key);
  return it != input.end() && it->is_array() ? *it : none;
}

// A row with no etat_isolation reads "null" and so counts as not insulated, as does any state
// other than exactly "isole".
bool notInsulated(const Json& row) { return field(row, "etat_isolation") != kIsole; }
bool exteriorWall(const Json& row) { return notInsulated(row) && field(row, "donne_sur") == "exterieur"; }
bool replaceableWindow(const Json& row) {
  const QString v = field(row, "type_vitrage");
  return v == "simple" || v == "survitrage" || v == "double";
}
// Narrower than replaceableWindow: plain "double" glazing is replaced and charged once the action
// is chosen, but is not enough for a preset to propose it.
bool weakWindow(const Json& row) {
  const QString v = field(row, "type_vitrage");
  return v == "simple" || v == "survitrage";
}

template <class Filter>
double surfaceSum(const Json& list, Filter keep) {
  // A row of 1.5 m² with nombre 4 adds 6. Without nombre it counts once, and without a surface it
  // adds nothing.
  double sum = 0;
  for (const Json& row : list)
    if (keep(row)) sum += number(row, "surface_m2", 0) * number(row, "nombre", 1);
  return sum;
}

// False for an empty list, so a caller for whom having no rows matters must test that itself.
template <class Filter>
bool any(const Json& list, Filter test) {
  for (const Json& row : list)
    if (test(row)) return true;
  return false;
}

// Edits the rows in place. A missing list is not created, and entries that are not objects are
// left as they are.
template <class Change>
void forEachRow(Json& input, const char* key, Change change) {
  auto it = input.find(key);
  if (it == input.end() || !it->is_array()) return;
  for (Json& row : *it)
    if (row.is_object()) change(row);
}

void addOnce(QStringList& set, const QString& id) {
  if (!set.contains(id)) set << id;
}

// Gives an empty string for a missing or null type, where field would give "null", so that the
// presets can test for it with isEmpty.
QString ventilationType(const Json& input) {
  if (!input.is_object()) return {};
  auto it = input.find("ventilation");
  if (it == input.end() || !it->is_object()) return {};
  auto type = it->find("type_ventilation");
  return type == it->end() || type->is_null() ? QString() : json::textForm(*type);
}

}  // namespace

// The two numbers are coutMin and coutMax: a price per square metre when the unit is "m2",
// otherwise the price of the whole job. The ids are matched as text throughout the functions
// below, so renaming one here means renaming it there too.
const std::vector<AuditAction>& auditActionCatalogue() {
  static const std::vector<AuditAction> catalogue{
      {"ite", "Isolation murs par l'extérieur (ITE)", "R ≥ 3,7 m².K/W (14 cm) — murs donnant sur l'extérieur", 120,
       180, "m2", "enveloppe"},
      {"iti", "Isolation murs par l'intérieur (ITI)", "R ≥ 3,7 m².K/W (12 cm)", 60, 90, "m2", "enveloppe"},
      {"combles", "Isolation plafonds / combles", "R ≥ 7 m².K/W (soufflage 32 cm ou rampants)", 25, 70, "m2",
       "enveloppe"},
      {"plancher", "Isolation plancher bas", "R ≥ 3 m².K/W (sous-face ou rénovation)", 30, 60, "m2", "enveloppe"},
      {"fenetres", "Remplacement des menuiseries", "Double vitrage à isolation renforcée argon, Uw ≤ 1,3", 400, 700,
       "m2", "menuiseries"},
      {"vmc_hygro", "VMC simple flux hygroréglable B", "Remplace ventilation naturelle ou autoréglable", 2500, 4500,
       "forfait", "ventilation"},
      {"vmc_df", "VMC double flux avec échangeur", "Rendement échangeur ≥ 85 %", 6000, 10000, "forfait",
       "ventilation"},
      {"pac_air_eau", "Pompe à chaleur air/eau", "Remplace le générateur principal (radiateurs eau conservés)", 12000,
       18000, "forfait", "chauffage"},
      {"chaudiere_condensation", "Chaudière gaz à condensation", "Remplace chaudière standard/basse température", 4000,
       7000, "forfait", "chauffage"},
      {"poele_granules", "Poêle à granulés", "Chauffage principal ou d'appoint bois", 4000, 8000, "forfait",
       "chauffage"},
      {"ecs_thermo", "Chauffe-eau thermodynamique", "COP ≥ 2,2 — remplace ballon électrique", 2500, 4000, "forfait",
       "ecs"},
      {"ecs_solaire", "Chauffe-eau solaire (CESI)", "Capteurs + ballon avec appoint", 5000, 8000, "forfait", "ecs"},
  };
  return catalogue;
}

// The pointer leads into the static catalogue, so it stays valid and must not be deleted; an
// unknown id gives nullptr.
const AuditAction* auditActionById(const QString& id) {
  for (const AuditAction& a : auditActionCatalogue())
    if (a.id == id) return &a;
  return nullptr;
}

// Ranks run from 0 for A to 6 for G, ignoring case and outer blanks: " d " gives 3. Empty or
// unknown text ranks as G. The size test is needed because contains would also accept "" or "BC".
int classeRank(const QString& classe) {
  static const QString order = QStringLiteral("ABCDEFG");
  const QString c = classe.trimmed().toUpper();
  return c.size() == 1 && order.contains(c) ? int(order.indexOf(c)) : 6;
}

double auditActionQuantity(const AuditAction& action, const Json& input) {
  if (action.id == "ite" || action.id == "iti") return surfaceSum(rows(input, "murs"), exteriorWall);
  if (action.id == "combles") return surfaceSum(rows(input, "plafonds"), notInsulated);
  if (action.id == "plancher") return surfaceSum(rows(input, "planchers"), notInsulated);
  if (action.id == "fenetres") return surfaceSum(rows(input, "baies"), replaceableWindow);
  return 1;
}

// For 50 m² of uninsulated exterior wall, "ite" costs 50 × 120 = 6000 to 50 × 180 = 9000. Other
// units are charged once, without reading the input.
std::pair<double, double> auditActionCost(const AuditAction& action, const Json& input) {
  if (action.unite != "m2") return {action.coutMin, action.coutMax};
  const double q = auditActionQuantity(action, input);
  return {action.coutMin * q, action.coutMax * q};
}

// Walking the catalogue rather than the list means a repeated id is charged once and an unknown
// one is ignored.
std::pair<double, double> auditScenarioCost(const QStringList& actions, const Json& input) {
  std::pair<double, double> total{0, 0};
  for (const AuditAction& a : auditActionCatalogue()) {
    if (!actions.contains(a.id)) continue;
    const auto [min, max] = auditActionCost(a, input);
    total.first += min;
    total.second += max;
  }
  return total;
}

Json applyAuditActions(const Json& input, const QStringList& actions) {
  return applyAuditActions(input, actions, Clock::nowDateTime().date().year());
}

// The order of the ids does not matter: where two actions compete for the same fields, the tests
// below settle which one wins. An input that is not an object is treated as an empty one.
Json applyAuditActions(const Json& input, const QStringList& actions, int year) {
  // Json has value semantics: the copy shares nothing with the caller's document.
  Json out = input.is_object() ? input : Json::object();
  const auto chosen = [&](const char* id) { return actions.contains(QLatin1String(id)); };

  // Both wall actions share one pass, and "ite" wins when both are chosen. In two passes the first
  // would mark the walls insulated and the second would find none left.
  if (chosen("ite") || chosen("iti")) {
    const bool ite = chosen("ite");
    forEachRow(out, "murs", [&](Json& wall) {
      if (!exteriorWall(wall)) return;
      wall["etat_isolation"] = "isole";
      wall["position_isolation"] = ite ? "exterieure" : "interieure";
      wall["epaisseur_isolant_cm"] = ite ? 14 : 12;
      // The copied row still holds the value from before the work; null clears it but keeps the
      // key.
      wall["u_saisi"] = nullptr;
    });
  }
  const auto insulate = [&](const char* key, int thickness) {
    forEachRow(out, key, [&](Json& row) {
      if (!notInsulated(row)) return;
      row["etat_isolation"] = "isole";
      row["epaisseur_isolant_cm"] = thickness;
      row["u_saisi"] = nullptr;
    });
  };
  if (chosen("combles")) insulate("plafonds", 32);
  if (chosen("plancher")) insulate("planchers", 10);
  if (chosen("fenetres")) {
    forEachRow(out, "baies", [](Json& window) {
      if (!replaceableWindow(window)) return;
      window["type_vitrage"] = "double_ir";
      window["remplissage"] = "argon";
      window["epaisseur_lame_mm"] = 16;
      window["uw_saisi"] = 1.3;
      // New glazing has the method's solar factor; its masks stay.
      window["facteur_solaire"] = nullptr;
    });
  }
  if (chosen("vmc_hygro") || chosen("vmc_df")) {
    const bool df = chosen("vmc_df");
    // Starts from the existing entry so that its other fields survive. The contains test comes
    // first because indexing a missing key would insert it.
    Json ventilation = out.contains("ventilation") && out["ventilation"].is_object() ? out["ventilation"] : Json::object();
    ventilation["type_ventilation"] = df ? "vmc_df_avec_echangeur" : "vmc_sf_hygroreglable_b";
    ventilation["annee_installation"] = year;
    if (df) ventilation["rendement_echangeur"] = 85;
    out["ventilation"] = std::move(ventilation);
  }

  // Only one generator is kept and the last match wins, so a stove overrides a boiler, which
  // overrides a heat pump.
  QString generator;
  if (chosen("pac_air_eau")) generator = "pac_air_eau";
  if (chosen("chaudiere_condensation")) generator = "chaudiere_gaz_condensation";
  if (chosen("poele_granules")) generator = "poele_bois_granules";
  if (!generator.isEmpty()) {
    const Json& existing = rows(out, "chauffages");
    // Only the installation type and the emitter are taken from the first existing row; the whole
    // list is then replaced by the single simulated row, which therefore carries 100 % of the
    // heating.
    const Json first = existing.empty() ? Json() : existing.front();
    Json row = Json::object();
    row["id"] = "audit_sim";
    if (first.is_null())
      row["type_installation"] = "individuel";
    else
      row["type_installation"] = json::str(json::getString(first, "type_installation"));
    row["type_generateur"] = json::str(generator);
    row["annee_installation"] = year;
    // A boiler or a heat pump heats water: electric heaters or a stove give way to radiators.
    QString emitter = json::getString(first, "type_emetteur");
    if (emitter.isEmpty() || emitter == "emetteurs_electriques" || emitter == "emission_directe")
      emitter = "radiateurs_eau";
    row["type_emetteur"] = json::str(generator == "poele_bois_granules" ? QStringLiteral("soufflage_air") : emitter);
    row["type_regulation"] = "thermostat_seul";
    row["type_distribution"] = "reseau_isole";
    row["part_chauffage_pct"] = 100;
    row["rendement_generation"] = nullptr;
    out["chauffages"] = Json::array({std::move(row)});
  }

  // As with heating, one row replaces the whole list, but nothing is read from the old rows. Solar
  // wins when both actions are chosen.
  if (chosen("ecs_thermo") || chosen("ecs_solaire")) {
    const bool solaire = chosen("ecs_solaire");
    Json row = Json::object();
    row["id"] = "audit_sim_ecs";
    row["type_installation"] = "individuel";
    row["type_ecs"] = solaire ? "chauffe_eau_solaire_individuel" : "chauffe_eau_thermo_air_ambiant";
    row["energie"] = solaire ? "solaire" : "electricite";
    row["volume_ballon_litres"] = solaire ? 300 : 250;
    row["rendement_generation"] = solaire ? 3.0 : 2.2;
    row["annee_installation"] = year;
    row["distribution"] = "non_bouclee";
    out["ecsSystems"] = Json::array({std::move(row)});
  }
  return out;
}

std::vector<AuditScenario> buildPresetScenarios(const Json& input) {
  QStringList weak;
  if (any(rows(input, "murs"), exteriorWall)) weak << "ite";
  if (any(rows(input, "plafonds"), notInsulated)) weak << "combles";
  if (any(rows(input, "planchers"), notInsulated)) weak << "plancher";
  if (any(rows(input, "baies"), weakWindow)) weak << "fenetres";
  const QString ventilation = ventilationType(input);
  // An unknown ventilation type counts as weak, so an input without that section is offered new
  // ventilation.
  const bool weakVentilation = ventilation.isEmpty() || ventilation.contains("naturelle") ||
                               ventilation.contains("fenetres") || ventilation == "vmc_sf_autoreglable";
  if (weakVentilation) weak << "vmc_hygro";

  const Json& heating = rows(input, "chauffages");
  // No heating rows count as weak heating, whereas a missing hot water list below does not trigger
  // a new water heater.
  const bool weakHeating = heating.empty() || any(heating, [](const Json& row) {
                             const QString g = field(row, "type_generateur");
                             return g.contains("fioul") || g.contains("standard") || g.contains("convecteur") ||
                                    g.contains("foyer_ouvert");
                           });
  const bool weakHotWater = any(rows(input, "ecsSystems"), [](const Json& row) {
    return field(row, "type_ecs").startsWith("ballon_electrique");
  });

  const QStringList envelope = weak;
  QStringList systems;
  if (weakHeating) systems << "pac_air_eau";
  if (weakHotWater) systems << "ecs_thermo";
  if (weakVentilation) systems << "vmc_hygro";
  // Merges both lists without duplicates, then swaps the single-flow ventilation for "vmc_df".
  // With weak walls, ventilation and heating, {ite, vmc_hygro} and {pac_air_eau, vmc_hygro} become
  // {ite, pac_air_eau, vmc_df}.
  QStringList global = envelope;
  for (const QString& id : systems) addOnce(global, id);
  global.removeAll("vmc_hygro");
  global << "vmc_df";

  std::vector<AuditScenario> out;
  if (!envelope.isEmpty()) out.push_back({"Enveloppe d'abord", envelope});
  if (!systems.isEmpty()) out.push_back({"Systèmes performants", systems});
  // Added unconditionally, as it holds at least "vmc_df"; the result thus has one to three
  // scenarios.
  out.push_back({"Rénovation globale", global});
  return out;
}

AuditSaleObligation auditSaleObligation(const QString& classe) {
  const int rank = classeRank(classe);
  // Tests F and worse first. Since classeRank places unknown text at G, an empty or invalid class
  // also gets this answer.
  if (rank >= classeRank("F")) return {true, "obligatoire depuis le 1er avril 2023"};
  if (rank == classeRank("E")) return {true, "obligatoire à compter du 1er janvier 2025"};
  if (rank == classeRank("D")) return {true, "obligatoire à compter du 1er janvier 2034"};
  return {false, "non requis (classe A–C)"};
}
