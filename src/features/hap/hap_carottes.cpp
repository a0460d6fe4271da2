/*
 * Reads, builds and summarises cores held as JSON. ensureCouches turns flat fields into a first
 * layer, and syncFlatFromCouches goes the other way, recomputing the flat fields from the layers.
 * The predicates at the end of that chain decide what a conclusion means, for one layer or the
 * whole core. Functions that change a core work on a copy and return it, while setAnalysisDefaults
 * writes into its argument and couchesOf returns a reference tied to the core passed in.
 */
#include "features/hap/hap_carottes.h"

#include "shared/random.h"

namespace hap {

QString text(const Json& object, const char* key) { return json::text(object, key); }

void setAnalysisDefaults(Json& object) {
  // The analyses are planned; their results are the laboratory's, none until given.
  object["analyse_amiante"] = "Oui";
  object["conclusion_amiante"] = "";
  object["analyse_hap"] = "Oui";
  object["conclusion_hap"] = "";
  object["analyse_hct"] = "";
  object["conclusion_hct"] = "";
  object["pv_analyse"] = "";
  object["commentaire"] = "";
}

double number(const Json& object, const char* key, double fallback) {
  // A number stored as text is not parsed: "12" gives the fallback.
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

Json valueOf(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// Only the JSON boolean counts; 1 or "true" does not.
bool isDone(const Json& carotte) { return valueOf(carotte, "done") == true; }

Json defaultCouche(int numero, const Json& epaisseur, const QString& revetement) {
  Json c = Json::object();
  // Each call draws a new id, so two layers built from the same flat core never match by id.
  c["id"] = json::str(newUuid());
  c["numero"] = numero;
  c["revetement"] = json::str(revetement);
  c["epaisseur_mm"] = epaisseur;
  setAnalysisDefaults(c);
  return c;
}

const Json& couchesOf(const Json& carotte) {
  static const Json none = Json::array();
  auto it = carotte.find("couches");
  return it != carotte.end() && it->is_array() ? *it : none;
}

namespace {

QString textOr(const Json& object, const char* key, const QString& fallback) {
  // The fallback replaces an absent or null value, not an empty text.
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? fallback : json::textForm(*it);
}

// "Oui" when any layer says so, else "En attente" when any does, else "Non".
QString strongestAnalyse(const Json& couches, const char* key) {
  bool attente = false;
  for (const Json& c : couches) {
    const QString v = text(c, key);
    // One "Oui" settles it, whereas "En attente" must wait for the remaining layers.
    if (v == QLatin1String("Oui")) return v;
    if (v == QLatin1String("En attente")) attente = true;
  }
  return attente ? QStringLiteral("En attente") : QStringLiteral("Non");
}

QString joinTexts(const Json& couches, const char* key, const QString& separator) {
  QStringList parts;
  for (const Json& c : couches) {
    const QString v = text(c, key);
    // Empty texts are skipped so no separator is doubled: "A", "", "B" with ", " gives "A, B".
    if (!v.isEmpty()) parts << v;
  }
  return parts.join(separator);
}

}  // namespace

Json ensureCouches(const Json& carotte) {
  // Existing layers are returned untouched, which keeps their ids stable.
  if (!couchesOf(carotte).empty()) return carotte;
  auto thickness = carotte.find("epaisseur_totale");
  const Json epaisseur = thickness != carotte.end() && thickness->is_number() ? *thickness : Json(10);
  Json couche = defaultCouche(1, epaisseur, textOr(carotte, "revetement", "enrobé"));
  couche["conclusion_amiante"] = json::str(textOr(carotte, "conclusion_amiante", ""));
  couche["conclusion_hap"] = json::str(textOr(carotte, "conclusion_hap", ""));
  couche["conclusion_hct"] = json::str(textOr(carotte, "conclusion_hct", ""));
  couche["pv_analyse"] = json::str(textOr(carotte, "pv_analyse", ""));
  couche["commentaire"] = json::str(textOr(carotte, "commentaire", ""));
  Json copy = carotte;
  copy["couches"] = Json::array({couche});
  return copy;
}

Json syncFlatFromCouches(const Json& carotte) {
  const Json& couches = couchesOf(carotte);
  // With no layers the flat fields are the only data, and recomputing would wipe them.
  if (couches.empty()) return carotte;
  const Json& first = couches.front();
  Json c = carotte;
  c["revetement"] = valueOf(first, "revetement");
  // Whole thicknesses keep a whole total; one decimal layer makes it decimal.
  Json total = 0;
  for (const Json& couche : couches) {
    auto it = couche.find("epaisseur_mm");
    if (it == couche.end() || !it->is_number()) continue;
    // 30 and 20 give 50, 30 and 12.5 give 42.5. Once decimal, the total stays so: adding 7.5 gives
    // 50.0.
    if (total.is_number_integer() && it->is_number_integer())
      total = total.get<int64_t>() + it->get<int64_t>();
    else
      total = total.get<double>() + it->get<double>();
  }
  c["epaisseur_totale"] = total;
  c["analyse_amiante"] = json::str(strongestAnalyse(couches, "analyse_amiante"));
  c["analyse_hap"] = json::str(strongestAnalyse(couches, "analyse_hap"));
  // One positive layer is enough even if others are empty. "Amiante non détecté" beside an empty
  // conclusion gives "". Starting amianteAll at true relies on the list not being empty here.
  bool amiante = false, amianteAll = true;
  for (const Json& couche : couches) {
    amiante = amiante || isAmiantePositive(valueOf(couche, "conclusion_amiante"));
    amianteAll = amianteAll && !text(couche, "conclusion_amiante").isEmpty();
  }
  // Absence only once every layer has its result.
  c["conclusion_amiante"] = amiante ? "Amiante détecté" : amianteAll ? "Amiante non détecté" : "";
  // The top layer's conclusion stands unless a positive one is found, the first from the top
  // winning: "<50", "50-500", "≥1000" gives "50-500".
  QString hapResult = textOr(first, "conclusion_hap", "");
  for (const Json& couche : couches) {
    const Json v = valueOf(couche, "conclusion_hap");
    if (isHapPositive(v)) {
      hapResult = json::textForm(v);
      break;
    }
  }
  c["conclusion_hap"] = json::str(hapResult);
  c["analyse_hct"] = valueOf(first, "analyse_hct");
  c["conclusion_hct"] = valueOf(first, "conclusion_hct");
  c["pv_analyse"] = json::str(joinTexts(couches, "pv_analyse", ", "));
  c["commentaire"] = json::str(joinTexts(couches, "commentaire", " | "));
  return c;
}

bool isAmiantePositive(const Json& conclusion) {
  // "Amiante non détecté" contains "détecté" too, hence the second test.
  const QString t = conclusion.is_null() ? QString() : json::textForm(conclusion).toLower();
  return t.contains(QStringLiteral("détecté")) && !t.contains(QStringLiteral("non"));
}

bool isHapPositive(const Json& conclusion) {
  const QString t = conclusion.is_null() ? QString() : json::textForm(conclusion);
  return !t.isEmpty() && !t.contains(QStringLiteral("<50"));
}

bool hasResult(const Json& carotte, const Json& layer, const char* analyse) {
  if (!isDone(carotte)) return false;
  const Json made = valueOf(layer, analyse);
  // A missing or null analysis counts as made, but an empty text, "Non" or "En attente" does not.
  if (!made.is_null() && json::textForm(made) != QStringLiteral("Oui")) return false;
  // Any name other than "analyse_amiante" reads the HAP conclusion, so pass only the two supported
  // keys.
  const char* conclusion =
      QLatin1String(analyse) == QLatin1String("analyse_amiante") ? "conclusion_amiante" : "conclusion_hap";
  return !text(layer, conclusion).isEmpty();
}

bool sansResultat(const Json& carotte) {
  const Json& couches = couchesOf(carotte);
  QList<Json> layers;
  for (const Json& layer : couches)
    if (layer.is_object()) layers << layer;
  // A core without usable layers is judged as its own layer, since its flat fields bear the same
  // key names.
  if (layers.isEmpty()) layers << carotte;
  for (const Json& layer : layers) {
    // A positive finding needs no further check, even on a core not done. Otherwise an analysis
    // set to "Non" also makes the core inconclusive.
    if (!isAmiantePositive(valueOf(layer, "conclusion_amiante")) && !hasResult(carotte, layer, "analyse_amiante"))
      return true;
    if (!isHapPositive(valueOf(layer, "conclusion_hap")) && !hasResult(carotte, layer, "analyse_hap")) return true;
  }
  return false;
}

// Missing coordinates read as 0, so one non-zero value is enough: latitude 0 with longitude 2 is
// placed.
bool isLocated(const Json& carotte) { return number(carotte, "lat") != 0 || number(carotte, "lng") != 0; }

Json withoutCouche(const Json& carotte, int index) {
  Json c = carotte;
  Json& couches = c["couches"];
  // The lookup above adds a null "couches" to the copy when absent, so refusals return the
  // original instead.
  if (!couches.is_array() || couches.size() <= 1 || index < 0 || index >= int(couches.size())) return carotte;
  couches.erase(couches.begin() + index);
  int numero = 1;
  for (Json& couche : couches)
    if (couche.is_object()) couche["numero"] = numero++;
  return c;
}

QString photoPrefix(const QString& reference, const QString& slot) {
  QString safe = reference;
  for (QChar& ch : safe) {
    const ushort u = ch.unicode();
    // Explicit ASCII ranges, because a general letter test would keep "é". Reference "C 1/é" with
    // slot "0" gives "hap_C_1___0".
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    if (!keep) ch = QLatin1Char('_');
  }
  return "hap_" + safe + "_" + slot;
}

}  // namespace hap
