#include "features/dpe/dpe_generalites_model.h"

#include <cmath>

#include "features/dashboard/tools/bdnb_service.h"

namespace {

std::optional<double> buildingNumber(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) return text_format::parseDecimal(json::qstr(it->get<std::string>()));
  return std::nullopt;
}

}  // namespace

DpePrefill dpePrefillFromBatiment(const Json& building, const QString& postcode, const Json& departements) {
  DpePrefill out;
  const auto c = building.is_object() ? building.find("construction") : building.end();
  const Json construction = building.is_object() && c != building.end() && c->is_object() ? *c : Json::object();
  if (auto annee = buildingNumber(construction, "annee"); annee && int(*annee) > 1500) {
    out.patch["annee_construction"] = int(*annee);
    out.items << QString("année %1").arg(int(*annee));
  }
  if (auto surface = buildingNumber(construction, "surface_m2"); surface && *surface > 0) {
    out.patch["surface_reference_m2"] = *surface;
    out.items << QString("surface %1 m²").arg(std::llround(*surface));
  }
  if (auto niveaux = buildingNumber(construction, "nb_niveau"); niveaux && int(*niveaux) > 0) {
    out.patch["nombre_niveaux"] = int(*niveaux);
    out.items << QString("%1 niveau(x)").arg(int(*niveaux));
  }
  auto usage = construction.find("usage");
  std::optional<QString> usageText;
  if (usage != construction.end() && usage->is_string()) usageText = json::qstr(usage->get<std::string>());
  if (auto type = typeBienFromUsage(usageText)) {
    out.patch["type_bien"] = json::str(*type);
    out.items << "type " + *type;
  }
  if (auto climat = climatFromPostal(postcode, departements)) {
    out.patch["departement"] = json::str(climat->departement);
    out.patch["zone_climatique"] = json::str(climat->zone);
    out.patch["altitude_m"] = double(climat->altitude);
    out.items << "zone " + climat->zone;
  }
  return out;
}

Json DpePostcodeOutcome::patch() const {
  if (!climat) return Json::object();
  return Json{{"departement", json::str(climat->departement)},
              {"zone_climatique", json::str(climat->zone)},
              {"altitude_m", double(climat->altitude)}};
}

std::optional<DpePostcodeOutcome> dpePostcodeOutcome(const QString& text, const Json& departements) {
  const QString code = text.trimmed();
  if (code.size() < 5) return std::nullopt;
  auto climat = climatFromPostal(code, departements);
  if (!climat) return DpePostcodeOutcome{"Code postal non reconnu", std::nullopt};
  return DpePostcodeOutcome{QString("%1 · zone %2 · altitude par défaut %3 m").arg(climat->nom, climat->zone).arg(climat->altitude),
                            climat};
}

std::vector<Json> dpeDepartementOptions(const QString& query, const Json& departements) {
  std::vector<Json> out;
  const QString q = query.trimmed().toLower();
  if (q.size() < 2 || !departements.is_array()) return out;
  for (const Json& entry : departements) {
    const QString code = json::textForm(entry.value("code", Json(""))).toLower();
    const QString nom = json::getString(entry, "nom").toLower();
    if (code.startsWith(q) || nom.contains(q)) out.push_back(entry);
  }
  return out;
}

QString dpeDepartementOptionLabel(const Json& entry) {
  return json::textForm(entry.value("code", Json(""))) + " — " + json::getString(entry, "nom") + " (" +
         json::getString(entry, "zone") + ")";
}

Json dpeDepartementPatch(const Json& entry, const Json& diag) {
  Json altitude = diag.value("altitude_m", Json());
  if (altitude.is_null()) altitude = 100.0;
  return Json{{"departement", json::str(json::textForm(entry.value("code", Json(""))))},
              {"zone_climatique", json::str(json::getString(entry, "zone"))},
              {"altitude_m", altitude}};
}

Json dpeNumberValue(const QString& text, bool whole) {
  const auto value = text_format::parseDecimal(QString(text).replace(',', '.'));
  if (!value || !std::isfinite(*value)) return Json();
  if (whole) return Json(static_cast<long long>(std::trunc(*value)));
  return Json(*value);
}

QString dpeMethodeApplicationLabel(const QString& code) {
  // Per code from 1: what is described, then heating and hot water (i individual, c collective,
  // m mixed; - for the studies that do not say).
  struct Methode {
    int bien;
    char chauffage;
    char ecs;
  };
  static const char* const biens[] = {"Maison individuelle",
                                      "Appartement",
                                      "Immeuble",
                                      "Appartement à partir des données de l'immeuble",
                                      "Étude thermique RT 2012 : maison individuelle",
                                      "Étude thermique RT 2012 : appartement",
                                      "Étude thermique RT 2012 : immeuble",
                                      "Étude RE 2020 : maison individuelle",
                                      "Étude RE 2020 : appartement",
                                      "Étude RE 2020 : immeuble"};
  static const Methode methodes[] = {
      {0, '-', '-'}, {1, 'i', 'i'}, {1, 'c', 'i'}, {1, 'i', 'c'}, {1, 'c', 'c'}, {2, 'i', 'i'}, {2, 'c', 'i'},
      {2, 'i', 'c'}, {2, 'c', 'c'}, {3, 'i', 'i'}, {3, 'c', 'i'}, {3, 'i', 'c'}, {3, 'c', 'c'}, {4, '-', '-'},
      {5, 'c', 'c'}, {5, 'i', 'c'}, {6, '-', '-'}, {7, '-', '-'}, {8, 'c', 'c'}, {8, 'i', 'c'}, {9, '-', '-'},
      {5, 'i', 'i'}, {5, 'c', 'i'}, {8, 'c', 'i'}, {8, 'i', 'i'}, {2, 'm', 'm'}, {2, 'm', 'i'}, {2, 'm', 'c'},
      {2, 'i', 'm'}, {2, 'c', 'm'}, {1, 'm', 'i'}, {1, 'm', 'c'}, {3, 'm', 'i'}, {3, 'm', 'c'}, {1, 'm', 'm'},
      {1, 'i', 'm'}, {1, 'c', 'm'}, {3, 'm', 'm'}, {3, 'i', 'm'}, {3, 'c', 'm'}};
  bool ok = false;
  const int c = code.trimmed().toInt(&ok);
  if (!ok || c < 1 || c > int(std::size(methodes))) return {};
  const Methode& m = methodes[c - 1];
  const auto kind = [](char k, bool feminine) -> QString {
    if (k == 'i') return feminine ? "individuelle" : "individuel";
    if (k == 'c') return feminine ? "collective" : "collectif";
    return feminine ? "mixte (collective et individuelle)" : "mixte (collectif et individuel)";
  };
  QString label = QString::fromUtf8(biens[m.bien]);
  if (m.chauffage != '-') label += " — chauffage " + kind(m.chauffage, false) + ", ECS " + kind(m.ecs, true);
  return label;
}
