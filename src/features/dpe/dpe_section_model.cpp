#include "features/dpe/dpe_section_model.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>

#include "features/dpe/ademe/ademe_codes.h"
#include "features/dpe/dpe_defaults.h"
#include "shared/text_format.h"

namespace {

std::optional<int> intOf(const Json& row, const char* column) {
  auto it = row.find(column);
  if (it == row.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) return int(it->get<double>());
  if (it->is_string()) {
    bool ok = false;
    const int v = json::qstr(it->get<std::string>()).trimmed().toInt(&ok);
    if (ok) return v;
  }
  return std::nullopt;
}

QString orUnknown(const Json& row, const char* column) {
  const QString t = dpeValueText(row, column);
  return t.isEmpty() ? QStringLiteral("?") : text_format::decimalComma(t);
}

}  // namespace

DpeSectionDef dpeSectionDef(const QString& key) {
  static const std::map<QString, std::pair<QString, QString>> defs{
      {"murs", {"Murs", "dpe_murs"}},
      {"plafonds", {"Plafonds", "dpe_plafonds"}},
      {"planchers", {"Planchers bas", "dpe_planchers"}},
      {"baies", {"Baies vitrées", "dpe_baies"}},
      {"portes", {"Portes", "dpe_portes"}},
      {"ventilation", {"Ventilation", "dpe_ventilations"}},
      {"chauffage", {"Chauffage", "dpe_chauffages"}},
      {"ecs", {"Eau Chaude Sanitaire", "dpe_ecs"}},
      {"climatisation", {"Climatisation", "dpe_climatisations"}},
      {"ponts_thermiques", {"Ponts thermiques", "dpe_ponts_thermiques"}}};
  auto it = defs.find(key);
  if (it == defs.end()) return {key, "Production ENR", "dpe_productions_enr", false};
  return {key, it->second.first, it->second.second, key == "ventilation"};
}

QString dpeNewFormHeader(const QString& title) {
  static const std::map<QString, QString> multiWord{
      {"Planchers bas", "plancher bas"}, {"Baies vitrées", "baie vitrée"}, {"Ponts thermiques", "pont thermique"}};
  // The sections whose element is feminine; the others are masculine.
  static const QStringList feminine{"porte", "baie vitrée", "eau chaude sanitaire", "ventilation", "climatisation",
                                    "production enr"};
  QString singular;
  if (auto it = multiWord.find(title); it != multiWord.end()) singular = it->second;
  else {
    singular = title.toLower();
    if (!title.contains(' ') && singular.endsWith('s')) singular.chop(1);
  }
  if (singular == QLatin1String("production enr")) singular = QStringLiteral("production ENR");
  return (feminine.contains(singular.toLower()) ? "➕ Nouvelle " : "➕ Nouveau ") + singular;
}

QString dpeLabel(const Json& catalogues, const char* catalogue, const char* map, const QString& code) {
  if (code.isEmpty()) return {};
  if (catalogues.is_object() && catalogues.contains(catalogue)) {
    const Json& c = catalogues[catalogue];
    if (c.is_object() && c.contains(map) && c[map].is_object()) {
      auto it = c[map].find(json::str(code));
      if (it != c[map].end()) return json::textForm(*it);
    }
  }
  return code;
}

const ChipOptions& dpeIsolationOptions() {
  static const ChipOptions options{{"non_isole", "Aucune"}, {"isole", "Isolé"}, {"inconnu", "Inconnue"}};
  return options;
}

const ChipOptions& dpeEnergieOptions() {
  // Every energy the observatory import may write for hot water.
  static const ChipOptions options{{"electrique", "Électricité"},
                                   {"electrique_renouvelable", "Électricité d'origine renouvelable"},
                                   {"gaz", "Gaz naturel"},
                                   {"propane", "Propane"},
                                   {"butane", "Butane"},
                                   {"gpl", "GPL"},
                                   {"fioul", "Fioul domestique"},
                                   {"charbon", "Charbon"},
                                   {"autre_fossile", "Autre combustible fossile"},
                                   {"bois_buches", "Bois (bûches)"},
                                   {"bois_granules", "Bois (granulés)"},
                                   {"bois_plaquettes_forestieres", "Bois (plaquettes forestières)"},
                                   {"bois_plaquettes_industrie", "Bois (plaquettes d'industrie)"},
                                   {"reseau_chaleur", "Réseau de chaleur"},
                                   {"reseau_froid", "Réseau de froid"}};
  return options;
}

namespace {

// "chaudiere_mixte" → "Chaudiere mixte (type non répertorié)"; a value that is no key stays.
QString unlistedKey(const QString& value) {
  static const QRegularExpression key(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
  if (!key.match(value).hasMatch()) return value;
  QString words = value;
  words.replace('_', ' ');
  words[0] = words[0].toUpper();
  return words + QStringLiteral(" (type non répertorié)");
}

}  // namespace

QString dpeComponentLabel(const Json& catalogues, const QString& table, const QString& column, const QString& value) {
  struct Coded {
    const char* table;  // empty: any table
    const char* column;
    const char* catalogue;
    const char* map;
  };
  static const Coded coded[] = {
      {"dpe_murs", "type_mur", "murTypes", "MUR_TYPE_LABELS"},
      {"dpe_plafonds", "type_plafond", "plafondTypes", "PLAFOND_TYPE_LABELS"},
      {"dpe_planchers", "type_plancher", "plancherTypes", "PLANCHER_TYPE_LABELS"},
      {"dpe_baies", "type_baie", "vitrageTypes", "BAIE_TYPE_LABELS"},
      {"dpe_baies", "materiau", "vitrageTypes", "MENUISERIE_LABELS"},
      {"dpe_baies", "type_vitrage", "vitrageTypes", "VITRAGE_TYPE_LABELS"},
      {"dpe_baies", "type_volet", "vitrageTypes", "VOLET_LABELS"},
      {"dpe_portes", "type_porte", "porteTypes", "PORTE_TYPE_LABELS"},
      {"dpe_portes", "materiau", "porteTypes", "PORTE_MATERIAU_LABELS"},
      {"dpe_chauffages", "type_generateur", "chauffageTypes", "GENERATEUR_LABELS"},
      {"dpe_chauffages", "type_emetteur", "chauffageTypes", "EMETTEUR_LABELS"},
      {"dpe_chauffages", "type_regulation", "chauffageTypes", "REGULATION_LABELS"},
      {"dpe_chauffages", "type_distribution", "chauffageTypes", "DISTRIBUTION_LABELS"},
      {"dpe_chauffages", "ademe_energie_id", "chauffageTypes", "ENERGIE_CODE_LABELS"},
      {"dpe_ecs", "type_ecs", "ecsTypes", "ECS_TYPE_LABELS"},
      {"dpe_ventilations", "type_ventilation", "ventilationTypes", "VENTILATION_TYPE_LABELS"},
      {"dpe_climatisations", "type_systeme", "climatisationTypes", "CLIM_TYPE_LABELS"},
  };
  for (const Coded& c : coded)
    if (column == QLatin1String(c.column) && table == QLatin1String(c.table)) {
      const QString label = dpeLabel(catalogues, c.catalogue, c.map, value);
      return label == value ? unlistedKey(value) : label;
    }
  const auto chosen = [&value](const ChipOptions& options) {
    for (const ChipOption& o : options)
      if (o.value == value) return o.label;
    return unlistedKey(value);
  };
  if (column == QLatin1String("etat_isolation")) return chosen(dpeIsolationOptions());
  if (column == QLatin1String("energie")) return chosen(dpeEnergieOptions());
  if (column == QLatin1String("donne_sur")) {
    const QString label = adjacenceLabel(value);
    return label == value ? unlistedKey(value) : label;
  }
  return value;
}

QString dpeValueText(const Json& row, const char* column) {
  auto it = row.find(column);
  if (it == row.end() || it->is_null()) return {};
  return json::textForm(*it);
}

QString dpeRowSummary(const QString& key, const Json& row, const Json& cat) {
  auto lab = [&](const char* c, const char* m, const char* column) {
    const QString value = json::getString(row, column, dpeValueText(row, column));
    const QString label = dpeLabel(cat, c, m, value);
    return label == value ? unlistedKey(value) : label;
  };
  if (key == "murs") return lab("murTypes", "MUR_TYPE_LABELS", "type_mur") + " · " + orUnknown(row, "surface_m2") + " m²";
  if (key == "plafonds")
    return lab("plafondTypes", "PLAFOND_TYPE_LABELS", "type_plafond") + " · " + orUnknown(row, "surface_m2") + " m²";
  if (key == "planchers")
    return lab("plancherTypes", "PLANCHER_TYPE_LABELS", "type_plancher") + " · " + orUnknown(row, "surface_m2") + " m²";
  if (key == "baies")
    return lab("vitrageTypes", "BAIE_TYPE_LABELS", "type_baie") + " · " +
           lab("vitrageTypes", "VITRAGE_TYPE_LABELS", "type_vitrage") + " · " + orUnknown(row, "surface_m2") + " m² ×" +
           text_format::decimalComma(dpeValueText(row, "nombre"));
  if (key == "portes")
    return lab("porteTypes", "PORTE_TYPE_LABELS", "type_porte") + " · " + orUnknown(row, "surface_m2") + " m² ×" +
           text_format::decimalComma(dpeValueText(row, "nombre"));
  if (key == "chauffage") {
    const QString composant = json::getString(row, "composant");
    const QString installation = dpeValueText(row, "installation_rang");
    const QString prefix = installation.isEmpty() ? QString() : "Installation " + installation + " · ";
    if (composant == "emetteur") return prefix + "Émetteur : " + lab("chauffageTypes", "EMETTEUR_LABELS", "type_emetteur");
    return prefix + lab("chauffageTypes", "GENERATEUR_LABELS", "type_generateur") + " · " + orUnknown(row, "puissance_kw") + " kW";
  }
  if (key == "ecs") {
    const QString volume = dpeValueText(row, "volume_ballon_litres");
    return lab("ecsTypes", "ECS_TYPE_LABELS", "type_ecs") + " · " + (volume.isEmpty() ? "—" : text_format::decimalComma(volume)) + " L";
  }
  if (key == "climatisation") return lab("climatisationTypes", "CLIM_TYPE_LABELS", "type_systeme");
  if (key == "ventilation") return lab("ventilationTypes", "VENTILATION_TYPE_LABELS", "type_ventilation");
  if (key == "ponts_thermiques")
    return unlistedKey(dpeValueText(row, "type_jonction")) + " · ψ=" + orUnknown(row, "psi") + " × L=" + orUnknown(row, "lineaire_m") +
           " m";
  return unlistedKey(dpeValueText(row, "type_production")) + " · " + orUnknown(row, "production_kwh_an") + " kWh/an";
}

namespace {
bool collectiveRow(const Json& row) { return json::getString(row, "type_installation") == "collectif"; }
std::optional<double> numberOf(const Json& row, const char* column) {
  const auto it = row.find(column);
  if (it == row.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  bool ok = false;
  const double v = json::textForm(*it).toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}
std::optional<double> positive(const Json& row, const char* column) {
  const std::optional<double> v = numberOf(row, column);
  return v && *v > 0 ? v : std::nullopt;
}
}  // namespace

QString dpePowerLabel(const Json& row) {
  return collectiveRow(row) ? QStringLiteral("Puissance nominale du générateur entier (sa plaque, pas la part du logement)")
                            : QStringLiteral("Puissance nominale");
}

bool dpePowerAwaitsConfirmation(const Json& row) {
  return collectiveRow(row) && positive(row, "puissance_kw") && numberOf(row, "puissance_a_confirmer") == 1.0;
}

std::optional<QString> dpePowerShareText(const Json& row) {
  if (!collectiveRow(row)) return std::nullopt;
  const std::optional<double> power = positive(row, "puissance_kw");
  if (!power) return QStringLiteral("Part du logement : calculée à partir de la puissance du générateur, une fois saisie");
  const QString kw = text_format::frenchShort(*power, 2) + QStringLiteral(" kW");
  if (dpePowerAwaitsConfirmation(row))
    return QStringLiteral("Puissance saisie avant que ce champ ne précise laquelle (") + kw +
           QStringLiteral(") : elle ne compte pas dans le calcul tant que vous n'avez pas confirmé qu'il s'agit de la "
                          "puissance du générateur entier");
  const std::optional<double> ratio = positive(row, "ratio_virtualisation");
  if (!ratio || *ratio > 1)
    return QStringLiteral("Part du logement non saisie : le calcul compte la puissance entière du générateur (") + kw +
           QStringLiteral(")");
  return QStringLiteral("Part du logement comptée dans le calcul : ") + text_format::frenchShort(*power * *ratio, 2) +
         QStringLiteral(" kW (") + kw + QStringLiteral(" × ") + text_format::frenchShort(*ratio, 4) + QStringLiteral(")");
}

std::optional<double> dpeDimensionArea(const Json& row, const char* first, const char* second, double factor) {
  auto a = row.find(first);
  auto b = row.find(second);
  if (a == row.end() || b == row.end() || !a->is_number() || !b->is_number()) return std::nullopt;
  const double area = a->get<double>() * factor * (b->get<double>() * factor);
  if (!(area > 0)) return std::nullopt;
  return area;
}

bool dpeAreaFollowsDimensions(const Json& before, Json& row, const char* first, const char* second, double factor) {
  const auto rounded = [](double area) { return text_format::fixed(area, 2).toDouble(); };
  const Json surface = before.value("surface_m2", Json());
  const std::optional<double> was = dpeDimensionArea(before, first, second, factor);
  const bool derived = surface.is_null() || (surface.is_number() && was && std::abs(surface.get<double>() - rounded(*was)) < 0.005);
  const std::optional<double> now = dpeDimensionArea(row, first, second, factor);
  if (!derived || !now) return false;
  const double area = rounded(*now);
  if (surface.is_number() && surface.get<double>() == area) return false;
  row["surface_m2"] = area;
  return true;
}

QString dpeDoubleServiceEcsType(const QString& g) {
  if (g.contains("pac")) return "pac_double_service";
  if (g.contains("fioul")) return "chaudiere_fioul_double_service";
  if (g.contains("bois") || g.contains("granule") || g.contains("buche")) return "chaudiere_bois_double_service";
  if (g.contains("poele")) return "poele_bouilleur_bois";
  if (g.contains("reseau")) return "reseau_chaleur_ecs";
  if (g.contains("gaz")) return "chaudiere_gaz_double_service";
  return "chaudiere_double_service";
}

void dpeCompleteEcs(Json& row, const Json& ecs) {
  const QString type = json::getString(row, "type_ecs");
  if (type.isEmpty()) return;
  auto entry = [&](const char* map) -> Json {
    if (!ecs.is_object() || !ecs.contains(map) || !ecs[map].is_object()) return Json();
    return ecs[map].value(json::str(type), Json());
  };
  if (dpeValueText(row, "energie").isEmpty()) row["energie"] = entry("ECS_ENERGIE");
  if (dpeValueText(row, "nom").isEmpty()) row["nom"] = entry("ECS_TYPE_LABELS");
}

namespace {

// A heating generator that can make the hot water too (boilers, heat pumps, networks).
bool makesHotWater(const QString& generateur) {
  const QString g = generateur.isEmpty() ? QStringLiteral("chaudiere_gaz_standard") : generateur;
  return g.startsWith("chaudiere_") || g.startsWith("pac") || g.startsWith("reseau_chaleur");
}

}  // namespace

std::optional<QString> dpeGenerationRatingLabel(const QString& key, const Json& row, const std::vector<Json>& chauffages) {
  if (key == "chauffage") {
    if (json::getString(row, "type_generateur").startsWith("pac")) return QStringLiteral("SCOP (si connu)");
    return std::nullopt;
  }
  if (key != "ecs") return std::nullopt;
  const QString type = json::getString(row, "type_ecs");
  const QString exact = json::getString(row, "ademe_gen_ecs_id");
  bool thermo = false;
  if (!exact.isEmpty()) {
    // The observatory's first codes are the thermodynamic water heaters.
    const int code = exact.toInt();
    thermo = code >= 1 && code <= 12;
  } else {
    // The heating that makes this hot water: the one named, else for a double service the
    // first generator that can.
    const Json* heating = nullptr;
    const QString linked = json::getString(row, "chauffage_id");
    for (const Json& c : chauffages)
      if (!linked.isEmpty() && json::getString(c, "id") == linked) heating = &c;
    if (!heating && type.contains("double_service"))
      for (const Json& c : chauffages)
        if (!heating && json::getString(c, "composant") != "emetteur" && makesHotWater(json::getString(c, "type_generateur")))
          heating = &c;
    if (heating) thermo = json::getString(*heating, "type_generateur").startsWith("pac");
    else thermo = type.startsWith("chauffe_eau_thermo") || type == "pac_double_service";
  }
  if (thermo) return QStringLiteral("COP (si connu)");
  return std::nullopt;
}

std::optional<QString> dpeDefaultBanner(const QString& key, const Json& diag, const Json& edit) {
  const std::optional<int> annee = intOf(diag, "annee_construction");
  QString zone = json::getString(diag, "zone_climatique");
  if (zone.isEmpty()) zone = "H1";
  double value = 0;
  QString element;
  if (key == "murs") {
    element = "Mur";
    value = defaultUmur(annee);
  } else if (key == "plafonds") {
    element = "Toiture / plafond";
    value = defaultUplafond(annee, zone);
  } else if (key == "planchers") {
    element = "Plancher bas";
    value = defaultUplancher(annee, zone);
  } else if (key == "baies") {
    const QString vitrage = json::getString(edit, "type_vitrage");
    if (vitrage.isEmpty()) return std::nullopt;
    element = "Vitrage (Ug)";
    value = defaultUg(vitrage, annee);
  } else {
    return std::nullopt;
  }
  if (!annee) return QString("Renseignez l'année de construction (Généralités) pour afficher la valeur par défaut réglementaire.");
  return QString("%1 — valeur par défaut ≈ %2 W/m².K (année %3, zone %4). Vous n'avez rien à saisir : le moteur l'affine "
                 "selon le type et l'isolation.")
      .arg(element, text_format::french(value, 2))
      .arg(*annee)
      .arg(zone);
}

Json dpeWholeValue(const QString& text) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok);
  return ok ? Json(static_cast<long long>(v)) : Json();
}

QStringList dpeCodesOfKey(const Json& labels, const QString& table, const QString& key) {
  QList<int> codes;
  if (!labels.is_object() || key.isEmpty() || !AdemeCodes::instance().hasTable(table)) return {};
  const bool heating = table == QLatin1String("type_generateur_ch");
  for (auto it = labels.begin(); it != labels.end(); ++it) {
    const QString code = json::qstr(it.key());
    bool ok = false;
    const int number = code.toInt(&ok);
    if (!ok || (heating && number >= 113 && number <= 119)) continue;
    std::optional<QString> own = AdemeCodes::instance().key(table, code);
    if (!own && heating)
      if (auto kind = AdemeCodes::instance().key("chaudiere", code)) own = "chaudiere_gaz_" + *kind;
    if (own == key) codes << number;
  }
  std::sort(codes.begin(), codes.end());
  QStringList out;
  for (int c : codes) out << QString::number(c);
  return out;
}
