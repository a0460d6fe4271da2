/*
 * Checks the chain that goes from a dwelling's JSON to proposed renovation work. The catalogue
 * supplies the actions, the quantity and cost functions measure them against the dwelling,
 * applyAuditActions returns the dwelling as it would be after the work, and buildPresetScenarios
 * picks actions from its weak points. Most of these tests share weakHouse, whose rows each
 * exercise one selection rule. The last test covers the class ranking and the wording of the sale
 * obligation.
 */
#include <gtest/gtest.h>

#include "features/dpe/audit/audit_actions.h"

namespace {

const AuditAction& action(const char* id) {
  const AuditAction* a = auditActionById(id);
  EXPECT_NE(a, nullptr) << id;
  return *a;
}

QStringList names(const std::vector<AuditScenario>& scenarios) {
  QStringList out;
  for (const AuditScenario& s : scenarios) out << s.name;
  return out;
}

// The marker list keeps a scenario that was not proposed distinct from one proposed with no
// actions, and it shows up readably in a failed comparison.
QStringList actionsOf(const std::vector<AuditScenario>& scenarios, const QString& name) {
  for (const AuditScenario& s : scenarios)
    if (s.name == name) return s.actions;
  return {"<absent>"};
}

// A poorly insulated house heated by a heat pump and a stove, without any ventilation row.
Json weakHouse() {
  // The walls differ by one criterion at a time: m2 has no insulation state, m3 is insulated, m4
  // faces an unheated space and m5 does not say what it faces. Only m1 and m2 qualify for the wall
  // actions. Changing a surface or a state here shifts the expected quantities, costs and presets
  // in the tests below.
  return Json::parse(R"({
    "diag": {"surface_reference_m2": 90},
    "murs": [
      {"id": "m1", "surface_m2": 40, "etat_isolation": "non_isole", "donne_sur": "exterieur"},
      {"id": "m2", "surface_m2": 25, "donne_sur": "exterieur"},
      {"id": "m3", "surface_m2": 30, "etat_isolation": "isole", "donne_sur": "exterieur"},
      {"id": "m4", "surface_m2": 12, "etat_isolation": "non_isole", "donne_sur": "local_non_chauffe"},
      {"id": "m5", "surface_m2": 7, "etat_isolation": "non_isole"}
    ],
    "plafonds": [{"id": "p1", "surface_m2": 60, "nombre": null, "etat_isolation": "inconnu"}],
    "planchers": [{"id": "b1", "surface_m2": 55, "etat_isolation": "isole"}],
    "baies": [
      {"id": "w1", "surface_m2": 1.5, "nombre": 4, "type_vitrage": "simple"},
      {"id": "w2", "surface_m2": 2, "type_vitrage": "double"},
      {"id": "w3", "surface_m2": 3, "type_vitrage": "triple"}
    ],
    "chauffages": [
      {"id": "c1", "type_installation": "individuel", "type_generateur": "pac_air_air", "type_emetteur": "plancher_chauffant"},
      {"id": "c2", "type_generateur": "poele_bois", "type_emetteur": null}
    ],
    "ecsSystems": [{"id": "e1", "type_ecs": "ballon_electrique_vertical", "energie": "electricite"}],
    "ventilation": null
  })");
}

TEST(AuditCatalogue, TwelveActionsInDisplayOrderWithTheirUnitsAndCategories) {
  QStringList ids, units, categories;
  // The commas make the whole chain the loop body, so the three lists are filled in one pass and
  // the same index refers to the same action in each.
  for (const AuditAction& a : auditActionCatalogue()) ids << a.id, units << a.unite, categories << a.categorie;
  EXPECT_EQ(ids, QStringList({"ite", "iti", "combles", "plancher", "fenetres", "vmc_hygro", "vmc_df", "pac_air_eau",
                              "chaudiere_condensation", "poele_granules", "ecs_thermo", "ecs_solaire"}));
  EXPECT_EQ(units.count("m2"), 5);
  EXPECT_EQ(categories, QStringList({"enveloppe", "enveloppe", "enveloppe", "enveloppe", "menuiseries", "ventilation",
                                     "ventilation", "chauffage", "chauffage", "chauffage", "ecs", "ecs"}));
  EXPECT_EQ(action("fenetres").label, "Remplacement des menuiseries");
  EXPECT_EQ(action("ecs_solaire").description, "Capteurs + ballon avec appoint");
  // An unknown id gives a null pointer, not a default action, so a caller has to check before
  // using it.
  EXPECT_EQ(auditActionById("inconnu"), nullptr);
}

TEST(AuditQuantities, SurfacesOfWhatIsNotInsulatedAndLumpSumsAsCatalogued) {
  const Json house = weakHouse();
  struct Case {
    const char* id;
    double quantity, min, max;
  } cases[] = {
      // 40 m² without nombre plus a wall with no insulation state; not the insulated one, not the inner ones.
      {"ite", 65, 7800, 11700},
      {"iti", 65, 3900, 5850},
      // A null nombre counts once.
      {"combles", 60, 1500, 4200},
      {"plancher", 0, 0, 0},
      // 1.5 × 4 single glazing plus 2 m² of double glazing; triple glazing is left alone.
      {"fenetres", 8, 3200, 5600},
      {"vmc_hygro", 1, 2500, 4500},
      {"pac_air_eau", 1, 12000, 18000},
      {"ecs_solaire", 1, 5000, 8000},
  };
  // The range is the quantity times a low and a high unit price. For ite, 65 m² at 120 and 180
  // gives 7800 and 11700; for fenetres, 8 m² at 400 and 700 gives 3200 and 5600. The floor is
  // already insulated, so its quantity of 0 makes both ends 0. Lump-sum actions have quantity 1,
  // so their cost is the catalogue price.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(auditActionQuantity(action(c.id), house), c.quantity) << c.id;
    const auto [min, max] = auditActionCost(action(c.id), house);
    EXPECT_DOUBLE_EQ(min, c.min) << c.id;
    EXPECT_DOUBLE_EQ(max, c.max) << c.id;
  }

  const Json oneWall = Json::parse(R"({"murs": [{"surface_m2": 40, "etat_isolation": "non_isole", "donne_sur": "exterieur"}],
                                      "baies": [{"surface_m2": 1.5, "nombre": 4, "type_vitrage": "simple"}]})");
  // 40 m² × 120 = 4800 and 40 m² × 180 = 7200.
  EXPECT_EQ(auditActionCost(action("ite"), oneWall), std::make_pair(4800.0, 7200.0));
  EXPECT_DOUBLE_EQ(auditActionQuantity(action("fenetres"), oneWall), 6);
  EXPECT_EQ(auditActionCost(action("fenetres"), oneWall), std::make_pair(2400.0, 4200.0));
  // Lists that are not lists, or no input at all, concern nothing.
  EXPECT_DOUBLE_EQ(auditActionQuantity(action("ite"), Json::parse(R"({"murs": "?"})")), 0);
  // A lump-sum action does not look at the dwelling, so it still counts once when the input is
  // null.
  EXPECT_DOUBLE_EQ(auditActionQuantity(action("vmc_df"), Json()), 1);
  // A scenario costs the sum of its actions, end by end: 2400 + 4800 + 6000 = 13200 and 4200 +
  // 7200 + 10000 = 21400.
  EXPECT_EQ(auditScenarioCost({"fenetres", "ite", "vmc_df"}, oneWall), std::make_pair(13200.0, 21400.0));
}

TEST(AuditApply, WorkIsDoneOnACopyAndLeavesTheInputAsItWas) {
  const Json house = weakHouse();
  const Json before = house;
  // Three pairs compete for the same rows: iti with ite, pac_air_eau with poele_granules, and
  // ecs_thermo with ecs_solaire. One action of each pair shapes the result, here ite,
  // poele_granules and ecs_solaire. The last argument is the year written as annee_installation on
  // the new equipment.
  const Json out = applyAuditActions(house, {"iti", "ite", "combles", "plancher", "fenetres", "vmc_df", "pac_air_eau",
                                             "poele_granules", "ecs_thermo", "ecs_solaire"},
                                     2026);
  EXPECT_EQ(house, before);

  // Both wall actions: the exterior variant, on the exterior walls that were not insulated.
  for (int i : {0, 1}) {
    EXPECT_EQ(out["murs"][i]["etat_isolation"], "isole");
    EXPECT_EQ(out["murs"][i]["position_isolation"], "exterieure");
    EXPECT_EQ(out["murs"][i]["epaisseur_isolant_cm"], 14);
    // The input walls have no u_saisi key, so the action must write an explicit null. Because out
    // is const, reading a key that does not exist would not be allowed here.
    EXPECT_TRUE(out["murs"][i]["u_saisi"].is_null());
  }
  // Whole rows are compared, so the insulated wall and the one facing an unheated space must not
  // gain even an extra field.
  EXPECT_EQ(out["murs"][2], house["murs"][2]);
  EXPECT_EQ(out["murs"][3], house["murs"][3]);
  // The ceiling's state is inconnu, which is treated as not insulated.
  EXPECT_EQ(out["plafonds"][0]["epaisseur_isolant_cm"], 32);
  EXPECT_EQ(out["planchers"][0], house["planchers"][0]);
  EXPECT_EQ(out["baies"][0]["type_vitrage"], "double_ir");
  EXPECT_EQ(out["baies"][1]["remplissage"], "argon");
  EXPECT_EQ(out["baies"][1]["uw_saisi"], 1.3);
  EXPECT_EQ(out["baies"][2], house["baies"][2]);
  // The input ventilation is null, so the row is built from nothing and holds just these three
  // fields.
  EXPECT_EQ(out["ventilation"], Json::parse(R"({"type_ventilation": "vmc_df_avec_echangeur",
                                                "annee_installation": 2026, "rendement_echangeur": 85})"));
  // The pellet stove wins over the heat pump; the other heating rows leave.
  ASSERT_EQ(out["chauffages"].size(), 1u);
  // The single new row carries 100 % of the heating. It keeps type_installation from the first old
  // row but not its plancher_chauffant emitter, since the stove brings soufflage_air.
  EXPECT_EQ(out["chauffages"][0], Json::parse(R"({"id": "audit_sim", "type_installation": "individuel",
      "type_generateur": "poele_bois_granules", "annee_installation": 2026, "type_emetteur": "soufflage_air",
      "type_regulation": "thermostat_seul", "type_distribution": "reseau_isole", "part_chauffage_pct": 100,
      "rendement_generation": null})"));
  ASSERT_EQ(out["ecsSystems"].size(), 1u);
  EXPECT_EQ(out["ecsSystems"][0]["type_ecs"], "chauffe_eau_solaire_individuel");
  EXPECT_EQ(out["ecsSystems"][0]["volume_ballon_litres"], 300);
  EXPECT_EQ(out["ecsSystems"][0]["distribution"], "non_bouclee");
  EXPECT_EQ(out["diag"], house["diag"]);

  // Interior insulation alone, a hygro ventilation over the existing row, the first heating row's emitters.
  Json vented = house;
  // With a row already present, the ventilation action overwrites the type and adds the year,
  // while id and debit_m3_h_m2 survive.
  vented["ventilation"] = {{"id", "v1"}, {"type_ventilation", "naturelle"}, {"debit_m3_h_m2", 1.2}};
  const Json other = applyAuditActions(vented, {"iti", "vmc_hygro", "pac_air_eau", "ecs_thermo"}, 2030);
  EXPECT_EQ(other["murs"][0]["position_isolation"], "interieure");
  EXPECT_EQ(other["murs"][0]["epaisseur_isolant_cm"], 12);
  EXPECT_EQ(other["ventilation"], Json::parse(R"({"id": "v1", "type_ventilation": "vmc_sf_hygroreglable_b",
                                                  "debit_m3_h_m2": 1.2, "annee_installation": 2030})"));
  EXPECT_EQ(other["chauffages"][0]["type_generateur"], "pac_air_eau");
  // The underfloor emitter of the first heating row can carry the heat pump's water, so it is
  // kept.
  EXPECT_EQ(other["chauffages"][0]["type_emetteur"], "plancher_chauffant");
  EXPECT_EQ(other["ecsSystems"][0]["type_ecs"], "chauffe_eau_thermo_air_ambiant");
  EXPECT_EQ(other["ecsSystems"][0]["rendement_generation"], 2.2);

  // No heating row: an individual installation with water radiators.
  const Json bare = applyAuditActions(Json::parse(R"({"chauffages": []})"), {"chaudiere_condensation"}, 2026);
  EXPECT_EQ(bare["chauffages"][0]["type_installation"], "individuel");
  EXPECT_EQ(bare["chauffages"][0]["type_generateur"], "chaudiere_gaz_condensation");
  EXPECT_EQ(bare["chauffages"][0]["type_emetteur"], "radiateurs_eau");

  // Electric heaters or a stove do not carry a heat pump's water: radiators take their place.
  for (const char* emitter : {"emetteurs_electriques", "emission_directe"}) {
    const Json electric = applyAuditActions(
        Json::parse(QStringLiteral(R"({"chauffages": [{"type_generateur": "radiateur_electrique_convecteur",
                                                        "type_emetteur": "%1"}]})").arg(emitter).toStdString()),
        {"pac_air_eau"}, 2026);
    EXPECT_EQ(electric["chauffages"][0]["type_emetteur"], "radiateurs_eau") << emitter;
  }

  // All walls insulated: the wall actions change nothing and cost nothing.
  const Json insulated = Json::parse(R"({"murs": [{"surface_m2": 50, "etat_isolation": "isole", "donne_sur": "exterieur"}]})");
  // Comparing the whole document shows that no field is added, not even a null one.
  EXPECT_EQ(applyAuditActions(insulated, {"ite", "iti"}, 2026), insulated);
  EXPECT_EQ(auditActionCost(action("ite"), insulated), std::make_pair(0.0, 0.0));
}

TEST(AuditPresets, ScenariosFollowTheWeakPointsOfTheDwelling) {
  // Walls, ceiling and single glazing are weak; there is no ventilation; the heat pump and stove
  // are not weak heating, the electric tank is weak hot water.
  const auto weak = buildPresetScenarios(weakHouse());
  // The order of the scenarios is part of the contract, as is the order of the actions inside each
  // one.
  EXPECT_EQ(names(weak), QStringList({"Enveloppe d'abord", "Systèmes performants", "Rénovation globale"}));
  // The preset takes exterior insulation, never both wall variants, and leaves out plancher
  // because the only floor is insulated.
  EXPECT_EQ(actionsOf(weak, "Enveloppe d'abord"), QStringList({"ite", "combles", "fenetres", "vmc_hygro"}));
  EXPECT_EQ(actionsOf(weak, "Systèmes performants"), QStringList({"ecs_thermo", "vmc_hygro"}));
  // The global scenario proposes vmc_df where the two others propose vmc_hygro.
  EXPECT_EQ(actionsOf(weak, "Rénovation globale"), QStringList({"ite", "combles", "fenetres", "ecs_thermo", "vmc_df"}));

  // No heating at all counts as weak heating.
  const auto unheated = buildPresetScenarios(Json::parse(R"({"ventilation": {"type_ventilation": "vmc_sf_hygro_b"}})"));
  // Nothing in the envelope or ventilation is weak here, so the envelope scenario would be empty
  // and is not proposed. Missing hot water rows, unlike missing heating rows, do not count as
  // weak.
  EXPECT_EQ(names(unheated), QStringList({"Systèmes performants", "Rénovation globale"}));
  EXPECT_EQ(actionsOf(unheated, "Systèmes performants"), QStringList({"pac_air_eau"}));
  EXPECT_EQ(actionsOf(unheated, "Rénovation globale"), QStringList({"pac_air_eau", "vmc_df"}));

  // Nothing weak: the global renovation still proposes its ventilation.
  const auto sound = buildPresetScenarios(Json::parse(R"({
      "murs": [{"surface_m2": 50, "etat_isolation": "isole", "donne_sur": "exterieur"}],
      "baies": [{"surface_m2": 2, "type_vitrage": "double"}],
      "chauffages": [{"type_generateur": "pac_air_eau"}],
      "ecsSystems": [{"type_ecs": "chauffe_eau_thermo_air_ambiant"}],
      "ventilation": {"type_ventilation": "vmc_df_avec_echangeur"}})"));
  EXPECT_EQ(names(sound), QStringList({"Rénovation globale"}));
  EXPECT_EQ(actionsOf(sound, "Rénovation globale"), QStringList({"vmc_df"}));

  // Weak heating generators and ventilations, by their words.
  for (const char* generator : {"chaudiere_fioul", "chaudiere_gaz_standard", "convecteur_electrique", "foyer_ouvert"}) {
    // The ventilation is sound and there are no walls, ceilings or windows, so whatever the
    // systems scenario contains comes from the generator under test.
    Json in = Json::parse(R"({"ventilation": {"type_ventilation": "vmc_df_avec_echangeur"}})");
    // The innermost braces are one key and value, the next pair makes them a row, and the outer
    // pair is the list of rows.
    in["chauffages"] = Json::array({{{"type_generateur", generator}}});
    EXPECT_EQ(actionsOf(buildPresetScenarios(in), "Systèmes performants"), QStringList({"pac_air_eau"})) << generator;
  }
  // The empty string checks that a row without a usable type counts as no ventilation.
  // Self-regulating extraction is weak, whereas the hygro type above is not.
  for (const char* ventilation : {"", "ventilation_naturelle_conduit", "ouverture_fenetres", "vmc_sf_autoreglable"}) {
    Json in = Json::parse(R"({"chauffages": [{"type_generateur": "pac_air_eau"}]})");
    // The heating is sound, so vmc_hygro can only come from this ventilation type.
    in["ventilation"] = {{"type_ventilation", ventilation}};
    EXPECT_EQ(actionsOf(buildPresetScenarios(in), "Enveloppe d'abord"), QStringList({"vmc_hygro"})) << ventilation;
  }
}

TEST(AuditClasses, RankAndSaleObligation) {
  // Inputs in lower case or with surrounding spaces must give the same answer as the bare capital
  // letter. The flag required means that the class falls under the obligation, not that it already
  // applies: D has it with a start in 2034.
  struct Case {
    const char* classe;
    int rank;
    bool required;
    const char* words;
  } cases[] = {
      {"A", 0, false, "non requis (classe A–C)"},
      {"c", 2, false, "non requis (classe A–C)"},
      {"D", 3, true, "obligatoire à compter du 1er janvier 2034"},
      {"e ", 4, true, "obligatoire à compter du 1er janvier 2025"},
      {"F", 5, true, "obligatoire depuis le 1er avril 2023"},
      {" G", 6, true, "obligatoire depuis le 1er avril 2023"},
      // Anything else ranks like G, and reads like it.
      {"X", 6, true, "obligatoire depuis le 1er avril 2023"},
      {"", 6, true, "obligatoire depuis le 1er avril 2023"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classeRank(c.classe), c.rank) << c.classe;
    const AuditSaleObligation o = auditSaleObligation(c.classe);
    EXPECT_EQ(o.required, c.required) << c.classe;
    EXPECT_EQ(o.words, QString::fromUtf8(c.words)) << c.classe;
  }
}

}  // namespace
