#include "features/dpe/ademe/ademe_import.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

#include "data/db/sqlite_db.h"
#include "features/dpe/ademe/ademe_bounds.h"
#include "features/dpe/ademe/ademe_codes.h"
#include "features/dpe/ademe/ademe_xml_reader.h"
#include "features/dpe/dpe_defaults.h"
#include "features/dpe/dpe_repository.h"
#include "shared/number_field.h"
#include "shared/text_format.h"

namespace {

// ---- tolerant readers: a wrong shape reads as missing, never raises

const Json& missing() {
  static const Json none;
  return none;
}

const Json& at(const Json& map, const char* key) {
  if (!map.is_object()) return missing();
  const auto it = map.find(key);
  return it == map.end() ? missing() : *it;
}

const Json& dig(const Json& map, std::initializer_list<const char*> keys) {
  const Json* v = &map;
  for (const char* k : keys) v = &at(*v, k);
  return *v;
}

Json ensureArray(const Json& value) {
  if (value.is_null()) return Json::array();
  if (value.is_array()) return value;
  return Json::array({value});
}

const Json& first(const Json& value) {
  if (value.is_array()) return value.empty() ? missing() : value.front();
  return value;
}

// An element read as text: its text, or the "#text" of an element that also has attributes.
QString text(const Json& map, const char* key) {
  const Json& v = at(map, key);
  if (v.is_string()) return json::qstr(v.get<std::string>());
  if (v.is_object()) return text(v, "#text");
  if (v.is_number() || v.is_boolean()) return json::textForm(v);
  return {};
}

// The largest magnitude a value of a published DPE may have (surfaces, powers in W, years...).
constexpr double kLargestValue = 1e9;

[[noreturn]] void refuseValue(const QString& value, const char* key, const char* why) {
  throw AdemeImportError(QStringLiteral("XML ADEME refusé : la valeur « %1 » de <%2> %3. Rien n'a été importé.")
                             .arg(value.left(40), QString::fromUtf8(key), QString::fromUtf8(why)));
}

// A decimal written with a point, rounded to 2 decimals half away from zero on its written digits
// (12.345 -> 12.35, which rounding the binary value would make 12.34). A comma is no number here.
// Infinities, NaN and magnitudes no DPE has refuse the document: converted, they would reach the
// dossier as nonsense or overflow an integer.
std::optional<double> number(const Json& map, const char* key) {
  static const QRegularExpression decimal(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?([eE][+-]?\\d+)?$"));
  static const QRegularExpression nonFinite(QStringLiteral("^[+-]?(inf|infinity|nan)$"),
                                            QRegularExpression::CaseInsensitiveOption);
  const QString t = text(map, key).trimmed();
  if (nonFinite.match(t).hasMatch()) refuseValue(t, key, "n'est pas un nombre fini");
  const auto m = decimal.match(t);
  if (t.isEmpty() || !m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty())) return std::nullopt;
  if (!m.captured(4).isEmpty()) {
    const double x = t.toDouble();
    if (!std::isfinite(x) || std::abs(x) > kLargestValue) refuseValue(t, key, "est hors des limites d'un DPE");
    return std::round(x * 100.0) / 100.0;
  }
  QString whole = m.captured(2);
  while (whole.size() > 1 && whole.front() == QLatin1Char('0')) whole.remove(0, 1);
  if (whole.isEmpty()) whole = QStringLiteral("0");
  // Checked on its digits, before any conversion: nine digits stay below kLargestValue.
  if (whole.size() > 9) refuseValue(t, key, "est hors des limites d'un DPE");
  const QString frac = m.captured(3);
  // Hundredths as an integer: whole digits, then two decimals, then the third decides.
  qlonglong hundredths = (whole + (frac + "00").left(2)).toLongLong();
  if (frac.size() > 2 && frac.at(2) >= QLatin1Char('5')) ++hundredths;
  const double value = static_cast<double>(hundredths) / 100.0;
  return m.captured(1) == QLatin1String("-") ? -value : value;
}

Json nullable(const std::optional<double>& v) { return v ? Json(*v) : Json(); }

// A number that has physical bounds (a factor between 0 and 1, an area): outside them the
// document is refused like a non-finite value, since no published DPE holds it.
std::optional<double> bounded(const Json& map, const char* key, double min, double max) {
  const auto v = number(map, key);
  if (v && (*v < min || *v > max)) refuseValue(text(map, key).trimmed(), key, "est hors des limites d'un DPE");
  return v;
}

Json integer(const std::optional<double>& v) {
  return v ? Json(static_cast<int64_t>(std::round(*v))) : Json();
}

// The integer of an attribute text such as data-annee-installation, or empty.
Json yearOf(const Json& de) {
  const QString t = text(at(de, "data_complementaires"), "@_data-annee-installation").trimmed();
  bool ok = false;
  const int y = t.toInt(&ok);
  return ok ? Json(y) : Json();
}

QString code(const QString& table, const Json& de, const char* element, const QString& fallback) {
  return AdemeCodes::instance().key(table, text(de, element).trimmed(), fallback);
}

Json orEmpty(const QString& s) { return s.isEmpty() ? Json() : json::fromQString(s); }

// An enumeration code kept as the observatory writes it: a whole number of at most three digits,
// else empty.
Json enumCode(const Json& de, const char* element) {
  static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,2}$"));
  const QString c = text(de, element).trimmed();
  return digits.match(c).hasMatch() ? json::fromQString(c) : Json();
}

// A code of a short enumeration turned into our key (codes from 1), else empty.
Json enumKey(const Json& de, const char* element, std::initializer_list<const char*> keys) {
  bool ok = false;
  const int c = text(de, element).trimmed().toInt(&ok);
  if (!ok || c < 1 || c > static_cast<int>(keys.size())) return Json();
  return Json(*(keys.begin() + (c - 1)));
}

// The share of a collective installation that the dwelling takes: a fraction in (0, 1], else empty.
// Kept unrounded: a flat's share of a building is often under 0.005.
Json ratioOf(const Json& ide, const Json& gde) {
  for (const Json* de : {&ide, &gde}) {
    if (!number(*de, "ratio_virtualisation")) continue;  // refuses what is no finite decimal first
    const double r = text(*de, "ratio_virtualisation").trimmed().toDouble();
    return r > 0 && r <= 1 ? Json(r) : Json();
  }
  return Json();
}

// A share of a collective installation or a sizing ratio: a positive finite decimal, kept
// unrounded (a flat's share of a building is often under 0.005), else empty.
Json positiveOf(const Json& de, const char* element, double max) {
  if (!number(de, element)) return Json();  // refuses what is no finite decimal first
  const double r = text(de, element).trimmed().toDouble();
  return r > 0 && r <= max ? Json(r) : Json();
}

// A code kept only when it says more than our keys: a collective installation modelled as a heat
// network or hybrid (3, 4; individual and plain collective are type_installation), a calculation
// method other than the simple one (2 to 6).
Json codeBeyond(const Json& de, const char* element, int low, int high) {
  const Json c = enumCode(de, element);
  if (!c.is_string()) return Json();
  const int v = json::qstr(c.get<std::string>()).toInt();
  return v >= low && v <= high ? c : Json();
}

// The combustion generators' table row a generator published as the default collective system
// (its code) was rated from, which says what it really is; else empty.
Json defaultSystemRow(const Json& gde, const char* element, const char* defaultCode) {
  if (text(gde, element).trimmed() != QLatin1String(defaultCode)) return Json();
  return enumCode(gde, "tv_generateur_combustion_id");
}

// A generator published as the default collective system, with the combustion table's row it was
// rated from, is the generator that row names: the same generator with that row's code.
Json realGenerator(const Json& gde, const char* element, const char* defaultCode, const char* table) {
  if (text(gde, element).trimmed() != QLatin1String(defaultCode)) return gde;
  const auto real = AdemeCodes::instance().key(table, text(gde, "tv_generateur_combustion_id").trimmed());
  if (!real) return gde;
  Json copy = gde;
  copy[element] = json::fromQString(*real);
  return copy;
}

// A heat network's identifier as the observatory lists it (letters and digits), else empty.
Json networkId(const Json& de) {
  static const QRegularExpression id(QStringLiteral("^[0-9A-Za-z]{1,12}$"));
  const QString t = text(de, "identifiant_reseau_chaleur").trimmed();
  return id.match(t).hasMatch() ? json::fromQString(t) : Json();
}

// A date written YYYY-MM-DD, else empty.
Json isoDate(const Json& de, const char* element) {
  static const QRegularExpression date(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
  const QString t = text(de, element).trimmed();
  return date.match(t).hasMatch() && QDate::fromString(t, Qt::ISODate).isValid() ? json::fromQString(t) : Json();
}

// The date whose year sets a heat network's rates: the decree's, else the DPE's own (the rates
// it was published with), for a generator on a listed network.
Json networkDate(const Json& de, const Json& dpe) {
  const Json decree = isoDate(de, "date_arrete_reseau_chaleur");
  if (!decree.is_null() || networkId(de).is_null()) return decree;
  return isoDate(at(dpe, "administratif"), "date_etablissement_dpe");
}

// The levels an installation serves: a whole number from 1 to 200, else empty.
Json levels(const Json& ide, const char* element) {
  const auto n = number(ide, element);
  return n && *n >= 1 && *n <= 200 ? integer(n) : Json();
}

// A yes/no element: 1 or 0, else empty.
Json flagOf(const Json& de, const char* element) {
  const QString t = text(de, element).trimmed();
  if (t == QLatin1String("1")) return 1;
  if (t == QLatin1String("0")) return 0;
  return Json();
}

// The largest area of a wall or of the unheated space it gives onto (m²).
constexpr double kLargestArea = 100000;

// A thickness (cm or mm) within what its form takes: the form shows and writes it again.
std::optional<double> thickness(const Json& map, const char* key) {
  const NumberField::Bounds b = NumberField::bounds(NumberField::Kind::Thickness);
  return bounded(map, key, b.min, b.max);
}

// The unheated space an element gives onto: the area between it and the dwelling (aiu), the
// area between it and the outside (aue), and how the two sides are insulated.
// How the published U was found (not insulated, from the insulation's thickness, resistance or
// year, from the period's table) and what that method read: the calculation finds the same U
// from them while the U stays the published one.
void uMethod(const Json& de, Json& row) {
  row["u_calcule"] = row["u_saisi"];
  const Json method = enumCode(de, "enum_methode_saisie_u_id");
  const int m = method.is_string() ? json::qstr(method.get<std::string>()).toInt() : 0;
  row["ademe_methode_u_id"] = m >= 1 && m <= 8 ? method : Json();
  row["resistance_isolation"] = nullable(bounded(de, "resistance_isolation", 0, 100));
  row["periode_isolation_id"] = enumCode(de, "enum_periode_isolation_id");
}

void unheatedSpace(const Json& de, Json& row) {
  row["surface_aiu_m2"] = nullable(bounded(de, "surface_aiu", 0, kLargestArea));
  row["surface_aue_m2"] = nullable(bounded(de, "surface_aue", 0, kLargestArea));
  row["isolation_lnc"] = orEmpty(code("cfg_isolation_lnc", de, "enum_cfg_isolation_lnc_id", QString()));
}

QString nameOr(const Json& de, const QString& fallback) {
  const QString d = text(de, "description").trimmed();
  return d.isEmpty() ? fallback : d;
}

QString porteMateriau(const QString& description) {
  const QString d = description.toLower();
  if (d.contains("bois")) return "bois";
  if (d.contains("pvc")) return "pvc";
  if (d.contains(QStringLiteral("métal")) || d.contains("metal") || d.contains("acier")) return "metal";
  return "bois";
}

// The kind of dwelling from the application method. A flat whose DPE was generated from its
// building's data is still a flat: its own surface, the building's envelope and installations.
QString typeBien(const Json& cg) {
  const QString method = text(cg, "enum_methode_application_dpe_log_id").trimmed();
  if (auto kind = AdemeCodes::instance().key("methode_application_dpe_log", method)) return *kind;
  bool ok = false;
  const int m = method.toInt(&ok);
  if (ok && m >= 6) return "immeuble";
  if (ok && m >= 2) return "appartement";
  return "maison";
}

bool isYes(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() == 1;
  if (v.is_string()) return v.get<std::string>() == "1";
  return false;
}

// One opaque surface: a component's surface divided among its identical units, since the
// dossier keeps the area of one unit and its count.
double perUnit(std::optional<double> total, int64_t count) {
  const double t = total.value_or(0);
  return count > 1 ? t / static_cast<double>(count) : t;
}

double round2(double x) { return std::round(x * 100.0) / 100.0; }

// The largest linear loss of a thermal bridge in the method's tables, W/(m.K), rounded up.
constexpr double kLargestPsi = 1.0;

struct Counts {
  int murs = 0, baies = 0, portes = 0, planchers = 0, plafonds = 0, ventilations = 0, chauffages = 0, ecs = 0,
      climatisations = 0, ponts = 0;
};

class Importer {
 public:
  Importer(const Json& dpe, const QString& xml, AdemeImportPlan& plan) : dpe_(dpe), xml_(xml), plan_(plan) {
    logement_ = &at(dpe, "logement");
    enveloppe_ = &at(*logement_, "enveloppe");
    sortie_ = &at(*logement_, "sortie");
    cg_ = &at(*logement_, "caracteristique_generale");
    meteo_ = &at(*logement_, "meteo");
    adresse_ = &dig(dpe, {"administratif", "geolocalisation", "adresses", "adresse_bien"});
  }

  void run() {
    updateGeneralData();
    importWalls();
    importWindows();
    importDoors();
    importFloors();
    importCeilings();
    importVentilations();
    importHeating();
    importHotWater();
    importCooling();
    importThermalBridges();
    plan_.summary = summary();
  }

 private:
  Json list(const Json& map, const char* collection, const char* element) const {
    return ensureArray(at(at(map, collection), element));
  }

  void add(const char* table, const Json& row, int wallRow = -1) {
    plan_.rows.push_back({QString::fromLatin1(table), row, wallRow});
  }

  void updateGeneralData() {
    const Json& cg = *cg_;
    const QString kind = typeBien(cg);
    const auto immeuble = number(cg, "surface_habitable_immeuble");
    const auto logement = number(cg, "surface_habitable_logement");
    const double surface = kind == "immeuble" ? immeuble.value_or(logement.value_or(0)) : logement.value_or(immeuble.value_or(0));

    // Without them in the document, the dossier's own are kept (see writeAdemeImport).
    const QString postcode = text(*adresse_, "ban_postcode").trimmed();
    const std::optional<QString> departement = departementCodeFromPostal(postcode);
    const QString zone = code("zone_climatique", *meteo_, "enum_zone_climatique_id", QString());

    const Json& ventilation = first(at(at(*logement_, "ventilation_collection"), "ventilation"));
    const Json& ventDe = at(ventilation, "donnee_entree");
    const Json facades = ventDe.is_object() ? at(ventDe, "plusieurs_facade_exposee") : at(cg, "plusieurs_facade_exposee");

    auto niveaux = number(cg, "nombre_niveau_logement");
    if (!niveaux) niveaux = number(cg, "nombre_niveau_immeuble");

    const Json& epConso = at(*sortie_, "ep_conso");
    const Json& ges = at(*sortie_, "emission_ges");

    Json columns = Json::object();
    columns["type_bien"] = json::str(kind);
    columns["type_dpe"] = "existant";
    columns["annee_construction"] = integer(number(cg, "annee_construction"));
    columns["surface_reference_m2"] = surface;
    columns["hauteur_sous_plafond_m"] = number(cg, "hsp").value_or(2.5);
    columns["nombre_niveaux"] = niveaux ? integer(niveaux) : Json(1);
    columns["surface_habitable_immeuble"] = nullable(immeuble);
    columns["nombre_appartement"] = integer(number(cg, "nombre_appartement"));
    columns["ademe_methode_id"] = enumCode(cg, "enum_methode_application_dpe_log_id");
    columns["ademe_periode_id"] = enumCode(cg, "enum_periode_construction_id");
    columns["batiment_materiaux_anciens"] = flagOf(*meteo_, "batiment_materiaux_anciens");
    if (departement) columns["departement"] = orEmpty(*departement);
    columns["altitude_m"] = altitude();
    if (!zone.isEmpty()) columns["zone_climatique"] = json::fromQString(zone);
    columns["inertie"] = json::str(code("classe_inertie", at(*enveloppe_, "inertie"), "enum_classe_inertie_id", "moyenne"));
    const std::optional<bool> facadesSheet = severalFacadesSheet();
    columns["plusieurs_facade_exposee"] = (facadesSheet ? *facadesSheet : isYes(facades)) ? 1 : 0;
    columns["cep_m2_an"] = nullable(number(epConso, "ep_conso_5_usages_m2"));
    columns["eges_m2_an"] = nullable(number(ges, "emission_ges_5_usages_m2"));
    columns["classe_energie"] = orEmpty(text(epConso, "classe_bilan_dpe").trimmed());
    columns["classe_ges"] = orEmpty(text(ges, "classe_emission_ges").trimmed());
    // Results calculated for the replaced components no longer describe this dossier.
    for (const char* stale : {"cef_m2_an", "classe_dpe", "cout_annuel_min", "cout_annuel_max", "deperditions_json",
                              "resultats_json"})
      columns[stale] = nullptr;
    columns["espaces_tampons"] = bufferSpaces();
    columns["ademe_xml"] = json::str(xml_);
    plan_.general = std::move(columns);
  }

  // The glazed unheated spaces (verandas, closed loggias) as a JSON list kept on the general
  // row: how the dwelling and the space are insulated, the transparency of the space's glazing
  // (its frame and glass), and each of its glazed walls with its orientation, slope and area.
  Json bufferSpaces() const {
    Json spaces = Json::array();
    int i = 0;
    for (const Json& e : list(*enveloppe_, "ets_collection", "ets")) {
      ++i;
      const Json& de = at(e, "donnee_entree");
      Json space = Json::object();
      space["nom"] = json::str(nameOr(de, QStringLiteral("Espace tampon %1 ADEME").arg(i)));
      space["isolation_lnc"] = orEmpty(code("cfg_isolation_lnc", de, "enum_cfg_isolation_lnc_id", QString()));
      space["ademe_transparence_id"] = enumCode(de, "tv_coef_transparence_ets_id");
      Json baies = Json::array();
      for (const Json& b : list(e, "baie_ets_collection", "baie_ets")) {
        const Json& bde = at(b, "donnee_entree");
        const auto count = number(bde, "nb_baie");
        Json baie = Json::object();
        baie["orientation"] = json::str(code("orientation", bde, "enum_orientation_id", "nord"));
        baie["inclinaison_id"] = enumCode(bde, "enum_inclinaison_vitrage_id");
        const int64_t nombre = count && *count >= 1 ? std::llround(*count) : 1;
        baie["surface_m2"] = perUnit(bounded(bde, "surface_totale_baie", 0, kLargestArea), nombre);
        baie["nombre"] = nombre;
        baies.push_back(std::move(baie));
      }
      space["baies"] = std::move(baies);
      spaces.push_back(std::move(space));
    }
    return spaces.empty() ? Json() : Json(json::str(json::dump(spaces)));
  }

  // Whether several façades are exposed, as the record's technical sheet of the ventilation says
  // ("une" or "non" is one façade): the published air renewal follows the sheet where the
  // record's flag says otherwise. Nothing when the sheet does not say.
  std::optional<bool> severalFacadesSheet() const {
    for (const Json& sheet : list(dpe_, "fiche_technique_collection", "fiche_technique")) {
      if (text(sheet, "enum_categorie_fiche_technique_id").trimmed() != QLatin1String("10")) continue;
      for (const Json& item : list(sheet, "sous_fiche_technique_collection", "sous_fiche_technique")) {
        if (!text(item, "description").contains(QStringLiteral("exposées"), Qt::CaseInsensitive)) continue;
        const QString v = text(item, "valeur").trimmed().toLower();
        if (v.isEmpty()) continue;
        return v != QLatin1String("une") && v != QLatin1String("non");
      }
    }
    return std::nullopt;
  }

  // Whether a collective heating is metered flat by flat, as the record's technical sheet of
  // the heating says ("Présence comptage"); empty when it does not say.
  Json individualMetering() const {
    for (const Json& sheet : list(dpe_, "fiche_technique_collection", "fiche_technique")) {
      if (text(sheet, "enum_categorie_fiche_technique_id").trimmed() != QLatin1String("7")) continue;
      for (const Json& item : list(sheet, "sous_fiche_technique_collection", "sous_fiche_technique")) {
        if (!text(item, "description").contains(QStringLiteral("présence comptage"), Qt::CaseInsensitive)) continue;
        const QString v = text(item, "valeur").trimmed().toLower();
        if (v == QLatin1String("1") || v == QLatin1String("oui")) return 1;
        if (v == QLatin1String("0") || v == QLatin1String("non")) return 0;
      }
    }
    return Json();
  }

  // The altitude written, else one inside the altitude class the observatory gives, so that the
  // climate data stays that of the published DPE.
  double altitude() const {
    if (auto a = number(*meteo_, "altitude")) return *a;
    const QString classe = text(*meteo_, "enum_classe_altitude_id").trimmed();
    if (classe == "2") return 600;
    if (classe == "3") return 1000;
    return 0;
  }

  void importWalls() {
    int i = 0;
    for (const Json& e : list(*enveloppe_, "mur_collection", "mur")) {
      ++i;
      const Json& de = at(e, "donnee_entree");
      const Json& di = at(e, "donnee_intermediaire");
      const double total = number(de, "surface_paroi_totale").value_or(0);
      const double opaque = number(de, "surface_paroi_opaque").value_or(0);
      const QString isolation = text(de, "enum_type_isolation_id").trimmed();
      Json row = Json::object();
      row["nom"] = json::str(nameOr(de, QStringLiteral("Mur %1 ADEME").arg(i)));
      row["type_mur"] = json::str(code("materiaux_structure_mur", de, "enum_materiaux_structure_mur_id", "inconnu"));
      row["ademe_structure_id"] = enumCode(de, "enum_materiaux_structure_mur_id");
      row["epaisseur_cm"] = nullable(structureThickness(de));
      row["orientations"] =
          json::str(json::dump(Json::array({json::str(code("orientation", de, "enum_orientation_id", "nord"))})));
      row["donne_sur"] = json::str(code("type_adjacence", de, "enum_type_adjacence_id", "exterieur"));
      row["surface_m2"] = total;
      row["surface_deductible_m2"] = total - opaque >= 0 ? round2(total - opaque) : 0.0;
      row["etat_isolation"] = json::str(AdemeCodes::instance().key("etat_isolation", isolation, "inconnu"));
      row["position_isolation"] = orEmpty(AdemeCodes::instance().key("position_isolation", isolation, QString()));
      row["ademe_isolation_id"] = enumCode(de, "enum_type_isolation_id");
      row["epaisseur_isolant_cm"] = nullable(thickness(de, "epaisseur_isolation"));
      row["u_saisi"] = nullable(number(di, "umur"));
      row["coefficient_b"] = number(di, "b").value_or(1.0);
      row["doublage"] = text(de, "enum_type_doublage_id").trimmed() == "2" ? 0 : 1;
      row["ademe_doublage_id"] = enumCode(de, "enum_type_doublage_id");
      row["paroi_ancienne"] = flagOf(de, "paroi_ancienne");
      row["enduit_isolant"] = flagOf(de, "enduit_isolant_paroi_ancienne");
      row["source_lidar"] = 0;
      unheatedSpace(de, row);
      uMethod(de, row);
      const QString reference = text(de, "reference").trimmed();
      if (!reference.isEmpty()) wallRows_.insert(reference, static_cast<int>(plan_.rows.size()));
      add("dpe_murs", row);
      ++counts_.murs;
    }
  }

  // A wall's thickness as written, else as its description states it ("d'épaisseur ≥ 25 cm"):
  // some records leave the element out and say it there only.
  static std::optional<double> structureThickness(const Json& de) {
    if (auto e = thickness(de, "epaisseur_structure")) return e;
    static const QRegularExpression said(QStringLiteral("épaisseur\\s*(?:[≥≤]\\s*)?(\\d{1,3}) cm"));
    const auto m = said.match(text(de, "description"));
    if (!m.hasMatch()) return std::nullopt;
    const int cm = m.captured(1).toInt();
    return cm > 0 ? std::optional<double>(cm) : std::nullopt;
  }

  // The plan's row of the wall a window or door is in, or -1.
  int wallRowOf(const Json& de) const { return wallRows_.value(text(de, "reference_paroi").trimmed(), -1); }

  void importWindows() {
    int i = 0;
    for (const Json& e : list(*enveloppe_, "baie_vitree_collection", "baie_vitree")) {
      ++i;
      const Json& de = at(e, "donnee_entree");
      const Json& di = at(e, "donnee_intermediaire");
      const auto count = number(de, "nb_baie");
      const int64_t nombre = count ? std::llround(*count) : 1;
      auto uw = number(de, "uw_1");
      if (!uw) uw = number(di, "uw");
      Json row = Json::object();
      row["mur_id"] = Json();  // the wall's id, once it is written
      row["nom"] = json::str(nameOr(de, QStringLiteral("Baie %1 ADEME").arg(i)));
      row["type_baie"] = json::str(code("type_baie", de, "enum_type_baie_id", "fenetre"));
      row["materiau"] = json::str(code("type_materiaux_menuiserie", de, "enum_type_materiaux_menuiserie_id", "pvc"));
      // A double glazing published low-emissive is the reinforced one of our keys.
      const QString vitrage = code("type_vitrage", de, "enum_type_vitrage_id", "double");
      row["type_vitrage"] =
          json::str(vitrage == "double" && text(de, "vitrage_vir").trimmed() == "1" ? QStringLiteral("double_ir") : vitrage);
      row["remplissage"] = json::str(code("type_gaz_lame", de, "enum_type_gaz_lame_id", "air"));
      row["epaisseur_lame_mm"] = nullable(thickness(de, "epaisseur_lame"));
      row["type_volet"] = json::str(code("type_fermeture", de, "enum_type_fermeture_id", "sans_volet"));
      row["orientation"] = json::str(code("orientation", de, "enum_orientation_id", "nord"));
      row["surface_m2"] = perUnit(number(de, "surface_totale_baie"), nombre);
      row["nombre"] = nombre;
      row["uw_saisi"] = nullable(uw);
      row["ug_calcule"] = nullable(number(di, "ug"));
      row["uw_calcule"] = nullable(number(di, "uw"));
      row["ujn_calcule"] = nullable(number(di, "ujn"));
      row["source_lidar"] = 0;
      row["donne_sur"] = json::str(code("type_adjacence", de, "enum_type_adjacence_id", "exterieur"));
      row["presence_joint"] = flagOf(de, "presence_joint");
      unheatedSpace(de, row);
      // The solar factor as published (a double window's is that of both), and the share of
      // sun its near and far masks let through.
      auto sw = bounded(di, "sw", 0, 1);
      if (!sw) sw = bounded(de, "sw_saisi", 0, 1);
      if (!sw) sw = bounded(de, "sw_1", 0, 1);
      row["facteur_solaire"] = nullable(sw);
      // A published coefficient counts only where the window describes its mask: some DPEs
      // publish 0 for a far mask they do not have.
      const bool nearMask = !text(de, "tv_coef_masque_proche_id").trimmed().isEmpty();
      const bool farMask = !text(de, "tv_coef_masque_lointain_homogene_id").trimmed().isEmpty() ||
                           !at(de, "masque_lointain_non_homogene_collection").is_null();
      row["masque_proche_fe1"] = nearMask ? nullable(bounded(di, "fe1", 0, 1)) : Json();
      row["masque_lointain_fe2"] = farMask ? nullable(bounded(di, "fe2", 0, 1)) : Json();
      add("dpe_baies", row, wallRowOf(de));
      ++counts_.baies;
    }
  }

  void importDoors() {
    int i = 0;
    for (const Json& e : list(*enveloppe_, "porte_collection", "porte")) {
      ++i;
      const Json& de = at(e, "donnee_entree");
      const Json& di = at(e, "donnee_intermediaire");
      const auto count = number(de, "nb_porte");
      const int64_t nombre = count ? std::llround(*count) : 1;
      Json row = Json::object();
      row["mur_id"] = Json();  // the wall's id, once it is written
      row["nom"] = json::str(nameOr(de, QStringLiteral("Porte %1 ADEME").arg(i)));
      row["type_porte"] = json::str(code("type_porte", de, "enum_type_porte_id", "opaque_pleine"));
      row["materiau"] = json::str(porteMateriau(text(de, "description")));
      row["surface_m2"] = perUnit(number(de, "surface_porte"), nombre);
      row["nombre"] = nombre;
      row["orientation"] = "nord";
      row["u_saisi"] = nullable(number(di, "uporte"));
      row["coefficient_b"] = number(di, "b").value_or(1.0);
      row["source_lidar"] = 0;
      row["donne_sur"] = json::str(code("type_adjacence", de, "enum_type_adjacence_id", "exterieur"));
      row["presence_joint"] = flagOf(de, "presence_joint");
      unheatedSpace(de, row);
      add("dpe_portes", row, wallRowOf(de));
      ++counts_.portes;
    }
  }

  void importFloors() {
    int i = 0;
    for (const Json& e : list(*enveloppe_, "plancher_bas_collection", "plancher_bas")) {
      ++i;
      const Json& de = at(e, "donnee_entree");
      const Json& di = at(e, "donnee_intermediaire");
      const QString isolation = text(de, "enum_type_isolation_id").trimmed();
      // On a crawl space, a basement or the ground the published final U already holds the
      // ground's effect, which the calculation applies again from the perimeter: the floor's
      // own U is kept there.
      const QString adjacency = text(de, "enum_type_adjacence_id").trimmed();
      const bool ground = adjacency == "3" || adjacency == "5" || adjacency == "6";
      auto u = number(di, ground ? "upb" : "upb_final");
      if (!u) u = number(di, ground ? "upb_final" : "upb");
      Json row = Json::object();
      row["nom"] = json::str(nameOr(de, QStringLiteral("Plancher %1 ADEME").arg(i)));
      row["type_plancher"] = json::str(code("type_plancher_bas", de, "enum_type_plancher_bas_id", "inconnu"));
      row["donne_sur"] = json::str(code("type_adjacence", de, "enum_type_adjacence_id", "terre_plein"));
      row["surface_m2"] = number(de, "surface_paroi_opaque").value_or(0);
      // A floor published without its exposed perimeter is calculated with none (the engine reads
      // it as 0), not with the square footprint a floor typed without one is given.
      row["perimetre_m"] = number(de, "perimetre_ue").value_or(0);
      row["surface_ue_m2"] = nullable(bounded(de, "surface_ue", 0, kLargestArea));
      row["etat_isolation"] = json::str(AdemeCodes::instance().key("etat_isolation", isolation, "inconnu"));
      // Insulation from the inside lies on the floor, from the outside beneath it.
      row["position_isolation"] = isolation == "3" ? Json("dessus") : isolation == "4" ? Json("dessous") : Json();
      row["ademe_isolation_id"] = enumCode(de, "enum_type_isolation_id");
      row["epaisseur_isolant_cm"] = nullable(thickness(de, "epaisseur_isolation"));
      row["u_saisi"] = nullable(u);
      row["coefficient_b"] = number(di, "b").value_or(1.0);
      row["source_lidar"] = 0;
      unheatedSpace(de, row);
      uMethod(de, row);
      add("dpe_planchers", row);
      ++counts_.planchers;
    }
  }

  void importCeilings() {
    int i = 0;
    for (const Json& e : list(*enveloppe_, "plancher_haut_collection", "plancher_haut")) {
      ++i;
      const Json& de = at(e, "donnee_entree");
      const Json& di = at(e, "donnee_intermediaire");
      const QString isolation = text(de, "enum_type_isolation_id").trimmed();
      Json row = Json::object();
      row["nom"] = json::str(nameOr(de, QStringLiteral("Plafond %1 ADEME").arg(i)));
      row["type_plafond"] = json::str(code("type_plancher_haut", de, "enum_type_plancher_haut_id", "inconnu"));
      row["donne_sur"] =
          json::str(code("type_adjacence", de, "enum_type_adjacence_id", "comble_tres_faiblement_ventile"));
      row["surface_m2"] = number(de, "surface_paroi_opaque").value_or(0);
      row["etat_isolation"] = json::str(AdemeCodes::instance().key("etat_isolation", isolation, "inconnu"));
      row["position_isolation"] = orEmpty(AdemeCodes::instance().key("position_isolation", isolation, QString()));
      row["ademe_isolation_id"] = enumCode(de, "enum_type_isolation_id");
      row["epaisseur_isolant_cm"] = nullable(thickness(de, "epaisseur_isolation"));
      row["u_saisi"] = nullable(number(di, "uph"));
      row["coefficient_b"] = number(di, "b").value_or(1.0);
      row["source_lidar"] = 0;
      unheatedSpace(de, row);
      uMethod(de, row);
      add("dpe_plafonds", row);
      ++counts_.plafonds;
    }
  }

  void importVentilations() {
    for (const Json& e : list(*logement_, "ventilation_collection", "ventilation")) {
      const Json& de = at(e, "donnee_entree");
      Json row = Json::object();
      row["type_ventilation"] =
          json::str(code("type_ventilation", de, "enum_type_ventilation_id", "ventilation_naturelle_conduits"));
      row["annee_installation"] = yearOf(de);
      row["ademe_ventilation_id"] = enumCode(de, "enum_type_ventilation_id");
      row["cle_repartition"] = positiveOf(de, "cle_repartition_ventilation", 1);
      add("dpe_ventilations", row);
      ++counts_.ventilations;
    }
  }

  static QString installationKind(const Json& ide) {
    return text(ide, "enum_type_installation_id").trimmed() == "1" ? "individuel" : "collectif";
  }

  // The generator's key. The generic codes (systems rated only from their published efficiencies,
  // whose meaning moved between versions of the format) on electricity are Joule heaters of the
  // kind their emitter says.
  static QString heatGenerator(const Json& gde, const Json& ede) {
    const QString c = text(gde, "enum_type_generateur_ch_id").trimmed();
    const int generic = c.toInt();
    if (generic >= 113 && generic <= 119 && text(gde, "enum_type_energie_id").trimmed() == "1") {
      const int emitter = text(ede, "enum_type_emission_distribution_id").trimmed().toInt();
      if (emitter == 2) return "radiateur_electrique_panneau_rayonnant";
      if (emitter == 3 || emitter == 10) return "radiateur_electrique_inertie";
      if (emitter >= 6 && emitter <= 9) return "plancher_chauffant_electrique";
      return "radiateur_electrique_convecteur";
    }
    if (auto key = AdemeCodes::instance().key("type_generateur_ch", c)) return *key;
    if (auto kind = AdemeCodes::instance().key("chaudiere", c))
      return (text(gde, "enum_type_energie_id").trimmed() == "3" ? "chaudiere_fioul_" : "chaudiere_gaz_") + *kind;
    return "chaudiere_gaz_standard";
  }

  // What ties a row to its published installation: the installation's rank, what of it the row
  // describes (generator and emitter, generator alone, emitter alone) and the link between them.
  struct Member {
    int rank;
    QString component;
    QString link;
  };

  static QString linkOf(const Json& de) { return text(de, "enum_lien_generateur_emetteur_id").trimmed(); }

  // One row per generator, with the emitter it feeds (same link), and one row per emitter left
  // over, all carrying the installation's rank, configuration and heated surface: the calculation
  // rebuilds the installation as it was published. The generator's part of the dwelling's
  // heating (as the method shares it) is kept too, for a row then calculated on its own.
  void importHeating() {
    const Json installations = list(*logement_, "installation_chauffage_collection", "installation_chauffage");
    double heated = 0;
    for (const Json& inst : installations) heated += number(at(inst, "donnee_entree"), "surface_chauffee").value_or(0);
    int rank = 0;
    for (const Json& inst : installations) {
      ++rank;
      const Json& ide = at(inst, "donnee_entree");
      const double surface = number(ide, "surface_chauffee").value_or(0);
      const double share = installations.size() > 1 && surface > 0 && heated > 0 ? surface / heated : 1.0;
      const Json generators = list(inst, "generateur_chauffage_collection", "generateur_chauffage");
      const Json emitters = list(inst, "emetteur_chauffage_collection", "emetteur_chauffage");
      if (generators.empty()) {
        insertHeating(ide, missing(), at(first(emitters), "donnee_entree"), share, {rank, {}, {}});
        continue;
      }
      std::vector<bool> used(emitters.size(), false);
      for (size_t k = 0; k < generators.size(); ++k) {
        const GeneratorPart part = generatorPart(ide, generators, emitters, k);
        const QString link = linkOf(at(generators[k], "donnee_entree"));
        size_t paired = emitters.size();
        for (size_t e = 0; e < emitters.size() && paired == emitters.size(); ++e)
          if (!used[e] && linkOf(at(emitters[e], "donnee_entree")) == link) paired = e;
        if (paired < emitters.size()) used[paired] = true;
        const Json& ede = paired < emitters.size() ? at(emitters[paired], "donnee_entree") : part.emitter;
        insertHeating(ide, generators[k], ede, share * part.share,
                      {rank, paired < emitters.size() ? QString() : QStringLiteral("generateur"), link});
      }
      for (size_t e = 0; e < emitters.size(); ++e)
        if (!used[e]) {
          const Json& ede = at(emitters[e], "donnee_entree");
          insertHeating(ide, generators[0], ede, std::nullopt, {rank, QStringLiteral("emetteur"), linkOf(ede)});
        }
    }
  }

  struct GeneratorPart {
    double share;
    const Json& emitter;
  };

  static bool joule(const Json& gde) {
    bool ok = false;
    const int c = text(gde, "enum_type_generateur_ch_id").trimmed().toInt(&ok);
    return ok && c >= 98 && c <= 104;
  }

  // The part of the installation's heating the k-th generator gives, and the emitter it feeds.
  GeneratorPart generatorPart(const Json& ide, const Json& generators, const Json& emitters, size_t k) const {
    const Json& gde = at(generators[k], "donnee_entree");
    const QString cfg = text(ide, "enum_cfg_installation_ch_id").trimmed();
    const QString lien = text(gde, "enum_lien_generateur_emetteur_id").trimmed();
    const Json* emitter = &at(first(emitters), "donnee_entree");
    int sameLink = 0;
    for (const Json& e : emitters)
      if (text(at(e, "donnee_entree"), "enum_lien_generateur_emetteur_id").trimmed() == lien && sameLink++ == 0)
        emitter = &at(e, "donnee_entree");
    const bool simple = cfg.isEmpty() || cfg == "1";
    // Joule heaters of a simple installation: each heats what its own emitter heats.
    if (simple && joule(gde) && k < emitters.size() && emitters.size() > 1) {
      const Json& own = at(emitters[k], "donnee_entree");
      const double installation = number(ide, "surface_chauffee").value_or(0);
      const double room = number(own, "surface_chauffee").value_or(0);
      return {installation > 0 && room > 0 ? std::min(room / installation, 1.0) : 1.0 / double(emitters.size()), own};
    }
    // Base and back-up: the method's fixed shares by the generator's rank. A collective base
    // sized for the building leaves its individual back-up next to nothing.
    static const QHash<QString, std::vector<double>> backup{
        {"3", {0.75, 0.25}}, {"4", {0.9, 0.1}}, {"5", {0.675, 0.225, 0.1}}, {"6", {0.75, 0.25}}, {"7", {0.75, 0.25}},
        {"8", {0.8, 0.2}},   {"9", {0.6, 0.15, 0.25}}, {"10", {1.0, 0.0}}, {"11", {0.6, 0.4}}};
    if (const auto it = backup.constFind(cfg); it != backup.constEnd()) return {k < it->size() ? (*it)[k] : 1.0, *emitter};
    if (!simple || generators.size() < 2) return {1.0, *emitter};
    // A hybrid heat pump: the heat pump's share depends on the climate.
    bool ok = false;
    const int code = text(gde, "enum_type_generateur_ch_id").trimmed().toInt(&ok);
    if (ok && code >= 145 && code <= 170) {
      const int zone = text(*meteo_, "enum_zone_climatique_id").trimmed().toInt();
      const double pac = zone >= 8 ? 0.88 : zone >= 4 ? 0.83 : 0.8;
      const bool isPac = code <= 147 || code >= 162;
      return {isPac ? pac : 1 - pac, *emitter};
    }
    // Boilers in cascade share by their nominal powers; other generators on one emitter equally.
    double total = 0;
    for (const Json& g : generators) {
      const auto pn = number(at(g, "donnee_intermediaire"), "pn");
      if (!pn || *pn <= 0 || joule(at(g, "donnee_entree"))) {
        total = 0;
        break;
      }
      total += *pn;
    }
    if (total > 0) return {number(at(generators[k], "donnee_intermediaire"), "pn").value_or(0) / total, *emitter};
    int sharing = 0;
    for (const Json& g : generators)
      sharing += text(at(g, "donnee_entree"), "enum_lien_generateur_emetteur_id").trimmed() == lien;
    return {sameLink <= 1 && sharing > 0 ? 1.0 / sharing : 1.0, *emitter};
  }

  // The emitter's kind, and its regulation: room-by-room programming, thermostatic valves (read
  // from the emitter's kind) or a central thermostat.
  static QString emitterKind(const Json& ede) {
    return AdemeCodes::instance().key("type_emission_distribution",
                                      text(ede, "enum_type_emission_distribution_id").trimmed(), "radiateurs_eau");
  }
  static QString regulation(const Json& ede) {
    const QString intermittence = text(ede, "enum_equipement_intermittence_id").trimmed();
    if (intermittence == "4" || intermittence == "5") return "programmation_piece";
    bool ok = false;
    const int code = text(ede, "enum_type_emission_distribution_id").trimmed().toInt(&ok);
    if (ok && ((code >= 28 && code <= 31) || (code >= 36 && code <= 39))) return "robinets_thermostatiques";
    // Published as regulated room by room (its intermittence and emitter codes are kept apart).
    if (text(ede, "enum_type_regulation_id").trimmed() == "2") return "robinets_thermostatiques";
    return "thermostat_avec_programmation";
  }

  // A flat's share of a collective generator is published as the share of its power; the row
  // keeps the generator's own power (kW), as on its plate.
  static Json ownPower(const Json& ide, const Json& gde, std::optional<double> pn) {
    if (!pn) return Json();
    const Json ratio = ratioOf(ide, gde);
    const double part = installationKind(ide) == "collectif" && ratio.is_number() ? ratio.get<double>() : 1.0;
    return Json(*pn / 1000.0 / part);
  }

  // A generator's efficiency as published; a heat pump's seasonal one where it was read from
  // its plate or documentation.
  static std::optional<double> generationEfficiency(const Json& gde, const Json& gdi) {
    if (auto r = number(gdi, "rendement_generation")) return r;
    if (text(gde, "enum_methode_saisie_carac_sys_id").trimmed() != QLatin1String("6")) return std::nullopt;
    for (const char* key : {"scop", "cop"})
      if (auto v = number(gdi, key); v && *v > 0) return v;
    return std::nullopt;
  }

  void insertHeating(const Json& ide, const Json& g, const Json& ede, std::optional<double> share, const Member& member) {
    const Json& published = at(g, "donnee_entree");
    const Json gde = realGenerator(published, "enum_type_generateur_ch_id", "119", "generateur_combustion_ch");
    const Json& gdi = at(g, "donnee_intermediaire");
    const auto pn = number(gdi, "pn");
    Json row = Json::object();
    row["nom"] = json::str(nameOr(gde, nameOr(ide, QStringLiteral("Chauffage ADEME"))));
    row["type_installation"] = json::str(installationKind(ide));
    row["type_generateur"] = json::str(heatGenerator(gde, ede));
    const Json ratio = ratioOf(ide, gde);
    row["puissance_kw"] = ownPower(ide, gde, pn);
    row["annee_installation"] = yearOf(gde);
    row["type_emetteur"] = json::str(emitterKind(ede));
    row["type_regulation"] = json::str(regulation(ede));
    row["type_distribution"] = text(ede, "reseau_distribution_isole").trimmed() == "1" ? "reseau_isole" : "reseau_non_isole";
    row["part_chauffage_pct"] = share ? Json(round2(*share * 100)) : Json();
    row["rendement_generation"] = nullable(generationEfficiency(gde, gdi));
    row["ademe_gen_ch_id"] = enumCode(gde, "enum_type_generateur_ch_id");
    row["ademe_energie_id"] = enumCode(gde, "enum_type_energie_id");
    row["ademe_emetteur_id"] = enumCode(ede, "enum_type_emission_distribution_id");
    row["temperature_distribution"] = enumKey(ede, "enum_temp_distribution_ch_id", {"sans_reseau", "basse", "moyenne", "haute"});
    row["intermittence"] = enumKey(ede, "enum_equipement_intermittence_id",
                                   {"absent", "central_sans_minimum", "central_avec_minimum", "piece_avec_minimum",
                                    "piece_detection_presence", "central_collectif", "central_collectif_detection"});
    row["periode_emetteur"] = enumKey(ede, "enum_periode_installation_emetteur_id", {"avant_1981", "1981_2000", "apres_2000"});
    row["regulation_combustion"] = flagOf(gde, "presence_regulation_combustion");
    row["ventouse"] = flagOf(gde, "presence_ventouse");
    row["dans_volume_chauffe"] = flagOf(gde, "position_volume_chauffe");
    row["ratio_virtualisation"] = ratio;
    row["niveaux_desservis"] = levels(ide, "nombre_niveau_installation_ch");
    row["ademe_installation_id"] = codeBeyond(ide, "enum_type_installation_id", 3, 4);
    row["methode_calcul_conso"] = codeBeyond(ide, "enum_methode_calcul_conso_id", 2, 6);
    row["cle_repartition"] = positiveOf(ide, "cle_repartition_ch", 1);
    row["reseau_id"] = networkId(gde);
    row["date_reseau"] = networkDate(gde, dpe_);
    row["ademe_tv_generateur_id"] = defaultSystemRow(published, "enum_type_generateur_ch_id", "119");
    row["installation_rang"] = member.rank;
    row["ademe_cfg_id"] = enumCode(ide, "enum_cfg_installation_ch_id");
    row["surface_installation_m2"] = positiveOf(ide, "surface_chauffee", 1e6);
    row["surface_emetteur_m2"] = positiveOf(ede, "surface_chauffee", 1e6);
    row["lien_emetteur"] = member.link == "1" || member.link == "2" || member.link == "3" ? json::fromQString(member.link) : Json();
    row["composant"] = orEmpty(member.component);
    row["comptage_individuel"] = individualMetering();
    add("dpe_chauffages", row);
    ++counts_.chauffages;
  }

  void importHotWater() {
    for (const Json& inst : list(*logement_, "installation_ecs_collection", "installation_ecs")) {
      const Json& ide = at(inst, "donnee_entree");
      const Json& g = first(at(at(inst, "generateur_ecs_collection"), "generateur_ecs"));
      const Json& published = at(g, "donnee_entree");
      const Json gde = realGenerator(published, "enum_type_generateur_ecs_id", "84", "generateur_combustion_ecs");
      const Json& gdi = at(g, "donnee_intermediaire");
      Json row = Json::object();
      row["nom"] = json::str(nameOr(ide, QStringLiteral("ECS ADEME")));
      row["type_installation"] = json::str(installationKind(ide));
      row["puissance_kw"] = ownPower(ide, gde, number(gdi, "pn"));
      row["type_ecs"] = json::str(code("type_generateur_ecs", gde, "enum_type_generateur_ecs_id", "chaudiere_double_service"));
      row["energie"] = json::str(code("type_energie", gde, "enum_type_energie_id", "gaz"));
      row["volume_ballon_litres"] = nullable(number(gde, "volume_stockage"));
      row["annee_installation"] = yearOf(gde);
      row["distribution"] = text(ide, "enum_bouclage_reseau_ecs_id").trimmed() == "1" ? "non_bouclee" : "bouclee";
      row["rendement_generation"] = nullable(number(gdi, "rendement_generation"));
      row["ademe_gen_ecs_id"] = enumCode(gde, "enum_type_generateur_ecs_id");
      row["ademe_energie_id"] = enumCode(gde, "enum_type_energie_id");
      row["type_stockage"] = enumKey(gde, "enum_type_stockage_ecs_id", {"instantane", "independant", "integre"});
      row["reseau_isole"] = flagOf(ide, "reseau_distribution_isole");
      row["dans_volume_chauffe"] = flagOf(gde, "position_volume_chauffe");
      row["niveaux_desservis"] = levels(ide, "nombre_niveau_installation_ecs");
      row["ratio_virtualisation"] = ratioOf(ide, gde);
      row["ademe_installation_id"] = codeBeyond(ide, "enum_type_installation_id", 3, 4);
      row["methode_calcul_conso"] = codeBeyond(ide, "enum_methode_calcul_conso_id", 2, 6);
      row["cle_repartition"] = positiveOf(ide, "cle_repartition_ecs", 1);
      row["rdim"] = positiveOf(ide, "rdim", 10000);
      row["ademe_cfg_id"] = enumCode(ide, "enum_cfg_installation_ecs_id");
      row["ademe_distribution_id"] = enumCode(ide, "tv_rendement_distribution_ecs_id");
      row["installation_solaire_id"] = enumCode(ide, "enum_type_installation_solaire_id");
      row["fecs"] = nullable(bounded(ide, "fecs_saisi", 0, 1));
      row["surface_m2"] = nullable(bounded(ide, "surface_habitable", 0, kLargestArea));
      row["nombre_logements"] = positiveOf(ide, "nombre_logement", 100000);
      row["reseau_id"] = networkId(gde);
      row["date_reseau"] = networkDate(gde, dpe_);
      row["ademe_tv_generateur_id"] = defaultSystemRow(published, "enum_type_generateur_ecs_id", "84");
      add("dpe_ecs", row);
      ++counts_.ecs;
    }
  }

  // Air conditioning, as the record describes it: a record that leaves its section out says
  // nothing of it, and the rows typed before are kept.
  void importCooling() {
    if (!logement_->is_object() || !logement_->contains("climatisation_collection")) return;
    plan_.replacesCooling = true;
    for (const Json& e : list(*logement_, "climatisation_collection", "climatisation")) {
      const Json& de = at(e, "donnee_entree");
      const QString method = text(de, "enum_methode_calcul_conso_id").trimmed();
      Json row = Json::object();
      // Methods 2, 3, 5 and 6 bring a collective installation down to the dwelling.
      row["type_installation"] =
          method == "2" || method == "3" || method == "5" || method == "6" ? "collectif" : "individuel";
      row["type_systeme"] = json::str(code("type_generateur_fr", de, "enum_type_generateur_fr_id", "pac_air_air_monosplit"));
      row["surface_m2"] = nullable(bounded(de, "surface_clim", 0, kLargestArea));
      row["periode_installation"] = enumKey(de, "enum_periode_installation_fr_id", {"avant_2008", "2008_2014", "apres_2014"});
      // A seasonal efficiency counts where the record says it was read from the appliance.
      const int entry = text(de, "enum_methode_saisie_carac_sys_id").trimmed().toInt();
      const auto eer = number(at(e, "donnee_intermediaire"), "eer");
      row["seer"] = entry >= 6 && entry <= 8 && eer && *eer > 0 && *eer <= 100 ? Json(*eer) : Json();
      add("dpe_climatisations", row);
      ++counts_.climatisations;
    }
  }

  // How a DPE wrote its bridges' k: with the share already in it, without it, or without it
  // where an intermediate floor's or a cross wall's junction leaves the share unsaid (then the
  // half the method gives a junction that does not part two levels or rooms of the dwelling).
  enum class KReading { ShareInK, ShareApart, HalfUnsaid };

  struct Bridge {
    double length;
    double k;
    double share;
    bool halfUnsaid;
    // The psi of the whole length as the reading gives it. No junction of the method loses more
    // than 1 W/(m.K): a larger k on a bridge whose length brings it under that is the bridge's
    // whole loss, share included.
    double psi(KReading reading) const {
      if (k > kLargestPsi && length > 0 && k / length <= kLargestPsi) return round2(k / length);
      if (reading == KReading::ShareInK) return k;
      return k * (reading == KReading::HalfUnsaid && halfUnsaid ? 0.5 : share);
    }
  };

  // A bridge the dwelling shares with its neighbour counts for its published share (0.5); the
  // dossier keeps one psi for the whole length, so the share is carried in it. The bridges'
  // published total says which reading the DPE used; the first reading is kept on a tie.
  static KReading kReading(const std::vector<Bridge>& bridges, std::optional<double> published) {
    KReading best = KReading::ShareApart;
    if (!published) return best;
    double bestGap = 0;
    bool first = true;
    for (const KReading reading : {KReading::ShareApart, KReading::ShareInK, KReading::HalfUnsaid}) {
      double total = 0;
      for (const Bridge& b : bridges) total += b.length * b.psi(reading);
      const double gap = std::abs(total - *published);
      if (first || gap < bestGap - 1e-9) {
        best = reading;
        bestGap = gap;
        first = false;
      }
    }
    return best;
  }

  void importThermalBridges() {
    const Json elements = list(*enveloppe_, "pont_thermique_collection", "pont_thermique");
    std::vector<Bridge> bridges;
    for (const Json& e : elements) {
      const Json& de = at(e, "donnee_entree");
      const auto given = number(de, "pourcentage_valeur_pont_thermique");
      const double share = given.value_or(1);
      const QString junction = text(de, "enum_type_liaison_id").trimmed();
      bridges.push_back({number(de, "l").value_or(0), number(at(e, "donnee_intermediaire"), "k").value_or(0),
                         share > 0 && share <= 1 ? share : 1, !given && (junction == "2" || junction == "4")});
    }
    const KReading reading = kReading(bridges, number(at(*sortie_, "deperdition"), "deperdition_pont_thermique"));
    int i = 0;
    for (const Json& e : elements) {
      const Json& de = at(e, "donnee_entree");
      const Bridge& bridge = bridges[static_cast<size_t>(i)];
      ++i;
      Json row = Json::object();
      row["type_jonction"] = json::str(code("type_liaison", de, "enum_type_liaison_id", "menuiserie"));
      row["lineaire_m"] = bridge.length;
      row["position_isolation"] = "sans_isolation";
      row["psi"] = bridge.psi(reading);
      row["coefficient_b"] = 1.0;
      row["source"] = "manuel";
      row["nom"] = json::str(nameOr(de, QStringLiteral("PT %1").arg(i)));
      add("dpe_ponts_thermiques", row);
      ++counts_.ponts;
    }
  }

  QString summary() const {
    const Json& epConso = at(*sortie_, "ep_conso");
    const Json& ges = at(*sortie_, "emission_ges");
    QStringList counts{QStringLiteral("%1 mur(s)").arg(counts_.murs),
                       QStringLiteral("%1 baie(s)").arg(counts_.baies),
                       QStringLiteral("%1 porte(s)").arg(counts_.portes),
                       QStringLiteral("%1 plancher(s)").arg(counts_.planchers),
                       QStringLiteral("%1 plafond(s)").arg(counts_.plafonds),
                       QStringLiteral("%1 ventilation(s)").arg(counts_.ventilations),
                       QStringLiteral("%1 chauffage(s)").arg(counts_.chauffages),
                       QStringLiteral("%1 ECS").arg(counts_.ecs),
                       QStringLiteral("%1 pont(s) thermique(s)").arg(counts_.ponts)};
    if (counts_.climatisations > 0) counts.insert(8, QStringLiteral("%1 climatisation(s)").arg(counts_.climatisations));
    // Figures as the results screen shows them: one decimal with a comma, none when whole.
    auto shown = [](const Json& map, const char* key) {
      const auto v = number(map, key);
      if (!v) return text(map, key).trimmed();
      return text_format::french(*v, *v == std::trunc(*v) ? 0 : 1);
    };
    return QStringLiteral("Import ADEME %1 :\n%2\n\nRésultat ADEME : Classe %3 (%4 kWh/m²/an, %5 kgCO₂/m²/an)")
        .arg(text(dpe_, "numero_dpe"), counts.join(", "), text(epConso, "classe_bilan_dpe"), shown(epConso, "ep_conso_5_usages_m2"),
             shown(ges, "emission_ges_5_usages_m2"));
  }

  const Json& dpe_;
  const QString& xml_;
  AdemeImportPlan& plan_;
  const Json* logement_;
  const Json* enveloppe_;
  const Json* sortie_;
  const Json* cg_;
  const Json* meteo_;
  const Json* adresse_;
  QHash<QString, int> wallRows_;
  Counts counts_;
};

// The parts every published DPE has: without them the document is no DPE, and importing it
// would empty the dossier's components.
void requirePublishedDpe(const Json& dpe) {
  if (!dpe.is_object()) throw AdemeImportError(QStringLiteral("XML ADEME invalide (pas de <dpe>)."));
  QStringList missingParts;
  if (text(dpe, "numero_dpe").trimmed().isEmpty()) missingParts << QStringLiteral("numero_dpe");
  const Json& logement = at(dpe, "logement");
  if (!logement.is_object()) {
    missingParts << QStringLiteral("logement");
  } else {
    for (const char* part : {"caracteristique_generale", "enveloppe", "sortie"})
      if (!at(logement, part).is_object()) missingParts << QStringLiteral("logement/") + part;
  }
  if (!missingParts.isEmpty())
    throw AdemeImportError(
        QStringLiteral("Ce document n'est pas un DPE publié : il y manque %1. Rien n'a été importé.")
            .arg(missingParts.join(QStringLiteral(", "))));
}

}  // namespace

AdemeImportPlan planAdemeImport(const QString& xml) {
  const Json doc = parseAdemeXml(xml);
  const Json& dpe = at(doc, "dpe");
  requirePublishedDpe(dpe);
  checkAdemePhysicalBounds(dpe);
  AdemeImportPlan plan;
  Importer(dpe, xml, plan).run();
  return plan;
}

AdemeImportResult writeAdemeImport(const AdemeImportPlan& plan, DpeRepository& repository) {
  SqliteTransaction tx(repository.db());
  for (const char* table : {"dpe_murs", "dpe_plafonds", "dpe_planchers", "dpe_baies", "dpe_portes", "dpe_chauffages",
                            "dpe_ecs", "dpe_ventilations", "dpe_ponts_thermiques"})
    repository.db().execute(QStringLiteral("DELETE FROM ") + table);
  if (plan.replacesCooling) repository.db().execute(QStringLiteral("DELETE FROM dpe_climatisations"));
  Json general = plan.general;
  const Json current = repository.diag();
  for (const char* kept : {"departement", "zone_climatique"})
    if (!general.contains(kept)) general[kept] = orEmpty(text(current, kept));
  repository.updateDiag(general);
  std::vector<QString> ids;
  ids.reserve(plan.rows.size());
  for (const AdemeImportPlan::Row& row : plan.rows) {
    if (row.wallRow < 0) {
      ids.push_back(repository.insert(row.table, row.columns));
      continue;
    }
    Json columns = row.columns;
    columns["mur_id"] = json::fromQString(ids.at(static_cast<size_t>(row.wallRow)));
    ids.push_back(repository.insert(row.table, columns));
  }
  tx.commit();
  return {plan.summary};
}

AdemeImportResult importAdemeXml(const QString& xml, DpeRepository& repository) {
  return writeAdemeImport(planAdemeImport(xml), repository);
}
