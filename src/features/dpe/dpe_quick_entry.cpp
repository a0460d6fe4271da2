#include "features/dpe/dpe_quick_entry.h"

#include <algorithm>
#include <cmath>

#include "data/db/sqlite_db.h"
#include "features/dpe/dpe_defaults.h"
#include "features/dpe/dpe_repository.h"

namespace {

QString f1(double v) { return text_format::french(v, 1); }
// A dimension as the surveyor typed it: 2.47 shows 2,47, 90 stays 90.
QString typed(double v) { return text_format::frenchShort(v, 6); }
QString f2(double v) { return text_format::french(v, 2); }
// A surface or length as stored (to the centimetre): a surface of 59.12 typed shows 59,12.
QString asStored(double v) { return text_format::frenchShort(v, 2); }
double round2(double v) { return text_format::fixed(v, 2).toDouble(); }

// The label of a key in a catalogue map, else the key, else "—".
QString labelOf(const Json& catalogues, const char* catalogue, const char* map, const QString& key) {
  const Json labels = dpeLabelMap(catalogues, catalogue, map);
  auto it = labels.find(json::str(key));
  if (it != labels.end()) return json::textForm(*it);
  return key.isEmpty() ? QStringLiteral("—") : key;
}

// An insulation state in words, as its chip says it: "inconnu" reads "inconnue".
QString isolationWords(const QString& key) {
  for (const ChipOption& o : dpeQuickIsolationOptions())
    if (o.value == key) return o.label.toLower();
  return key.isEmpty() ? QStringLiteral("—") : key;
}

}  // namespace

const ChipOptions& dpeQuickIsolationOptions() {
  static const ChipOptions options{{"non_isole", "Aucune"}, {"isole", "Isolé"}, {"inconnu", "Inconnue"}};
  return options;
}

const std::array<QString, 4>& DpeQuickEntry::facades() {
  static const std::array<QString, 4> keys{"sud", "nord", "est", "ouest"};
  return keys;
}

QString dpeCapitalized(const QString& key) { return key.isEmpty() ? key : key.left(1).toUpper() + key.mid(1); }

Json dpeLabelMap(const Json& catalogues, const char* catalogue, const char* map) {
  Json out = Json::object();
  if (!catalogues.is_object() || !catalogues.contains(catalogue) || !catalogues[catalogue].is_object()) return out;
  const Json& c = catalogues[catalogue];
  if (!c.contains(map) || !c[map].is_object()) return out;
  for (const auto& [key, label] : c[map].items()) out[key] = json::str(json::textForm(label));
  return out;
}

void DpeQuickEntry::prefill(const Json& diag) {
  if (!annee) {
    auto it = diag.find("annee_construction");
    if (it != diag.end() && it->is_number()) annee = int(it->get<double>());
  }
  if (!surface) {
    auto it = diag.find("surface_reference_m2");
    if (it != diag.end() && it->is_number()) surface = it->get<double>();
  }
  // What the general data hold is shown here, so that writing this entry keeps it.
  if (auto it = diag.find("hauteur_sous_plafond_m"); it != diag.end() && it->is_number() && it->get<double>() > 0)
    hauteurSousPlafond = it->get<double>();
  if (auto it = diag.find("nombre_niveaux"); it != diag.end() && it->is_number() && it->get<double>() >= 1)
    niveaux = int(it->get<double>());
}

std::optional<double> DpeQuickEntry::longueur(const QString& facade) const {
  const auto& keys = facades();
  auto it = std::find(keys.begin(), keys.end(), facade);
  return it == keys.end() ? std::nullopt : longueurs[size_t(it - keys.begin())];
}

double DpeQuickEntry::coteA() const {
  if (auto sud = longueur("sud")) return *sud;
  return longueur("nord").value_or(0);
}

double DpeQuickEntry::coteB() const {
  if (auto est = longueur("est")) return *est;
  return longueur("ouest").value_or(0);
}

double DpeQuickEntry::empriseSol() const {
  if (surface && *surface > 0) return *surface / std::max(niveaux, 1);
  return empriseFacades();
}

bool DpeQuickEntry::empriseFacadesExcessive() const {
  return surface && *surface > 0 && empriseFacades() > 1.1 * empriseSol();
}

QString DpeQuickEntry::plafondAdjacence() const {
  if (!plafondDonneSur.isEmpty()) return plafondDonneSur;
  return typePlafond == "combles_perdus" ? QStringLiteral("combles_perdus") : QStringLiteral("exterieur");
}

double DpeQuickEntry::fenetresSurFacade(const QString& facade) const {
  double total = 0;
  for (const GroupeFenetres& g : groupes)
    if (g.orientation == facade) total += g.surfaceTotale();
  return total;
}

bool DpeQuickEntry::pretAGenerer() const {
  const int entered = int(std::count_if(longueurs.begin(), longueurs.end(), [](auto l) { return l && *l > 0; }));
  return surface.has_value() && entered >= 2 && !generateur.isEmpty();
}

QString DpeQuickEntry::typeEcsGenere() const {
  if (ecsDoubleService) {
    if (generateur.contains("pac")) return "pac_double_service";
    if (generateur.contains("fioul")) return "chaudiere_fioul_double_service";
    if (generateur.contains("bois")) return "chaudiere_bois_double_service";
    return "chaudiere_gaz_double_service";
  }
  return typeEcs.isEmpty() ? QStringLiteral("ballon_electrique_vertical") : typeEcs;
}

std::vector<DpeQuickEntry::RecapLine> DpeQuickEntry::recap(const Json& cat) const {
  std::vector<RecapLine> lines;
  const double h = hauteurMurs();
  for (const QString& facade : facades()) {
    const double l = longueur(facade).value_or(0);
    if (!(l > 0)) continue;
    const QString title = "Mur " + dpeCapitalized(facade);
    if (mitoyennes.count(facade)) {
      lines.push_back({title, "mitoyen — non généré (pas de déperdition)"});
      continue;
    }
    const double brute = l * h;
    const double deduite = fenetresSurFacade(facade) + (facade == "sud" ? surfacePortes() : 0);
    const double nette = std::clamp(brute - deduite, 0.0, 9999.0);
    lines.push_back({title, QString("%1 m × %2 m = %3 m² (− %4 m² menuiseries → %5 m² nets)")
                                .arg(typed(l), typed(h), f1(brute), f1(deduite), f1(nette))});
  }
  const double emprise = empriseSol();
  if (emprise > 0) {
    lines.push_back({labelOf(cat, "plafondTypes", "PLAFOND_TYPE_LABELS", typePlafond),
                     QString("%1 m² — au-dessus : %2 — isolation : %3")
                         .arg(asStored(emprise), adjacenceLabel(plafondAdjacence()), isolationWords(isolationPlafond))});
    QString detail = asStored(emprise) + " m²";
    if (plancherDonneSur == "terre_plein") detail += " — périmètre " + asStored(perimetre()) + " m";
    lines.push_back({"Plancher bas (" + adjacenceLabel(plancherDonneSur) + ")", detail});
  }
  for (const GroupeFenetres& g : groupes)
    lines.push_back({"Fenêtres " + g.orientation + " (" + labelOf(cat, "vitrageTypes", "VITRAGE_TYPE_LABELS", g.vitrage) + ")",
                     QString("%1 × %2×%3 cm = %4 m²")
                         .arg(g.nombre)
                         .arg(typed(g.largeurCm), typed(g.hauteurCm), f2(g.surfaceTotale()))});
  if (portes > 0)
    lines.push_back({"Porte(s) d'entrée", QString("%1 × %2×%3 cm")
                                              .arg(portes)
                                              .arg(typed(porteLargeurCm), typed(porteHauteurCm))});
  QString chauffage = labelOf(cat, "chauffageTypes", "GENERATEUR_LABELS", generateur);
  if (anneeGenerateur) chauffage += QString(" (%1)").arg(*anneeGenerateur);
  chauffage += " · " + labelOf(cat, "chauffageTypes", "EMETTEUR_LABELS", emetteur);
  lines.push_back({"Chauffage", chauffage});
  lines.push_back({"ECS", ecsDoubleService ? QStringLiteral("Double service (générateur de chauffage)")
                                           : labelOf(cat, "ecsTypes", "ECS_TYPE_LABELS",
                                                     typeEcs.isEmpty() ? "ballon_electrique_vertical" : typeEcs)});
  lines.push_back({"Ventilation", labelOf(cat, "ventilationTypes", "VENTILATION_TYPE_LABELS", ventilation)});
  return lines;
}

bool dpeHasComponents(DpeRepository& repository) {
  for (const char* table :
       {"dpe_murs", "dpe_plafonds", "dpe_planchers", "dpe_baies", "dpe_portes", "dpe_chauffages", "dpe_ecs"})
    if (!repository.list(table).empty()) return true;
  return false;
}

bool DpeQuickEntry::generate(DpeRepository& repo, const Json& cat) const {
  if (!pretAGenerer()) return false;
  SqliteTransaction tx(repo.db());
  Json diag = Json::object();
  if (annee) diag["annee_construction"] = *annee;
  diag["surface_reference_m2"] = *surface;
  diag["hauteur_sous_plafond_m"] = hauteurSousPlafond;
  diag["nombre_niveaux"] = niveaux;
  repo.updateDiag(diag);

  const double h = hauteurMurs();
  for (const QString& facade : facades()) {
    const double l = longueur(facade).value_or(0);
    if (!(l > 0) || mitoyennes.count(facade)) continue;
    Json mur{{"nom", json::str("Mur " + dpeCapitalized(facade))},
             {"type_mur", json::str(typeMur)},
             {"orientations", json::str(json::dump(Json::array({json::str(facade)})))},
             {"donne_sur", "exterieur"},
             {"coefficient_b", 1.0},
             {"longueur_m", l},
             {"hauteur_m", h},
             {"surface_m2", round2(l * h)},
             {"surface_deductible_m2", round2(fenetresSurFacade(facade) + (facade == "sud" ? surfacePortes() : 0))},
             {"etat_isolation", json::str(isolationMur)}};
    if (isolationMur == "isole" && epaisseurIsolantMur) mur["epaisseur_isolant_cm"] = *epaisseurIsolantMur;
    repo.insert("dpe_murs", mur);
  }
  const double emprise = empriseSol();
  if (emprise > 0) {
    Json plafond{{"type_plafond", json::str(typePlafond)},
                 {"donne_sur", json::str(plafondAdjacence())},
                 {"surface_m2", round2(emprise)},
                 {"etat_isolation", json::str(isolationPlafond)}};
    if (isolationPlafond == "isole" && epaisseurIsolantPlafond) plafond["epaisseur_isolant_cm"] = *epaisseurIsolantPlafond;
    repo.insert("dpe_plafonds", plafond);
    Json plancher{{"type_plancher", "inconnu"}, {"donne_sur", json::str(plancherDonneSur)}, {"surface_m2", round2(emprise)}};
    if (plancherDonneSur == "terre_plein") plancher["perimetre_m"] = round2(perimetre());
    plancher["etat_isolation"] = json::str(isolationPlancher);
    repo.insert("dpe_planchers", plancher);
  }
  for (const GroupeFenetres& g : groupes) {
    if (g.nombre <= 0) continue;
    repo.insert("dpe_baies", Json{{"nom", json::str("Fenêtres " + g.orientation)},
                                  {"type_baie", "fenetre"},
                                  {"materiau", json::str(g.menuiserie)},
                                  {"type_vitrage", json::str(g.vitrage)},
                                  {"remplissage", "air"},
                                  {"type_volet", "sans_volet"},
                                  {"orientation", json::str(g.orientation)},
                                  {"largeur_cm", g.largeurCm},
                                  {"hauteur_cm", g.hauteurCm},
                                  {"surface_m2", round2(g.largeurCm * g.hauteurCm / 10000)},
                                  {"nombre", g.nombre}});
  }
  if (portes > 0)
    repo.insert("dpe_portes", Json{{"nom", "Porte d'entrée"},
                                   {"type_porte", "opaque_pleine"},
                                   {"materiau", "bois"},
                                   {"largeur_cm", porteLargeurCm},
                                   {"hauteur_cm", porteHauteurCm},
                                   {"surface_m2", round2(porteLargeurCm * porteHauteurCm / 10000)},
                                   {"nombre", portes},
                                   {"orientation", "sud"}});
  Json chauffage{{"type_installation", "individuel"}, {"type_generateur", json::str(generateur)}};
  if (anneeGenerateur) chauffage["annee_installation"] = *anneeGenerateur;
  chauffage["type_emetteur"] = json::str(emetteur);
  chauffage["type_regulation"] = "thermostat_seul";
  chauffage["type_distribution"] = "reseau_isole";
  chauffage["part_chauffage_pct"] = 100.0;
  repo.insert("dpe_chauffages", chauffage);

  const QString type = typeEcsGenere();
  auto fromCatalogue = [&](const char* map) -> Json {
    if (!cat.contains("ecsTypes") || !cat["ecsTypes"].is_object() || !cat["ecsTypes"].contains(map)) return Json();
    const Json& m = cat["ecsTypes"][map];
    return m.is_object() ? m.value(json::str(type), Json()) : Json();
  };
  Json ecs{{"type_installation", "individuel"},
           {"type_ecs", json::str(type)},
           {"energie", fromCatalogue("ECS_ENERGIE")},
           {"nom", fromCatalogue("ECS_TYPE_LABELS")}};
  if (!ecsDoubleService && volumeBallon) ecs["volume_ballon_litres"] = *volumeBallon;
  ecs["distribution"] = "non_bouclee";
  repo.insert("dpe_ecs", ecs);

  if (repo.list("dpe_ventilations").empty())
    repo.insert("dpe_ventilations", Json{{"type_ventilation", json::str(ventilation)}});
  tx.commit();
  return true;
}
