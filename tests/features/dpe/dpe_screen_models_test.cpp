/*
 * Checks the functions that prepare what the DPE screens show: completion, refinement texts,
 * prefill patches, lookups, parsing of typed text, failure sentences, row summaries and result
 * formats. Most cases pass a Json row or a text straight to a function and compare the text, patch
 * or empty optional it returns, so no window is needed. The section counts alone go through a
 * repository, which the fixture opens on a temporary dossier. Expected French texts are compared
 * in full, so a change of wording, of decimal comma or of thin space has to be made here too.
 */
#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/dpe/dpe_dashboard_model.h"
#include "features/dpe/dpe_generalites_model.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_repository.h"
#include "features/dpe/dpe_resultats_model.h"
#include "features/dpe/dpe_section_model.h"
#include "support/temp_documents.h"

namespace {

// GoogleTest builds a new object of this class for each test, so rows written by one test are not
// seen by the next. The members depend on one another in the order they are declared: the
// documents folder, the dossier opened inside it, the repository on that dossier.
class DpeScreenModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/D");
    repo = std::make_unique<DpeRepository>(dossier);
  }
  // Declared first so that it is destroyed last: the repository and this fixture's hold on the
  // dossier go before the folder that contains its files.
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeRepository> repo;
};

// Codes are texts because "2A" is one of them. The expected values below come from these entries:
// postcode 30000 gives Gard, zone H3 and 150 m, 75011 gives Paris, zone H1a and 50 m, and a code
// such as 01 is left out to test an unknown department.
const Json kDepartements = Json::parse(R"([
  {"code": "2A", "nom": "Corse-du-Sud", "zone": "H3", "altitude_defaut": 300},
  {"code": "30", "nom": "Gard", "zone": "H3", "altitude_defaut": 150},
  {"code": "75", "nom": "Paris", "zone": "H1a", "altitude_defaut": 50}])");

// The percentage is the number of sections with a count above zero over the 11 tiles, cut down to
// a whole number: 5/11 is 45.45 and gives 45, 6/11 is 54.54 and gives 54, where rounding would
// give 55.
TEST_F(DpeScreenModelsTest, CompletionCountsDoneSectionsAndOpensTheCalculationAtHalf) {
  std::map<QString, int> counts;
  for (const auto& tile : dpeSectionTiles()) counts[tile.key] = 0;
  EXPECT_EQ(dpeCompletionPercent(counts), 0);
  const QStringList keys{"generalites", "murs", "plafonds", "planchers", "baies", "portes"};
  for (int done = 0; done < 5; ++done) counts[keys[done]] = 1;
  EXPECT_EQ(dpeCompletionPercent(counts), 45);
  EXPECT_FALSE(dpeCanCalculate(45));
  // Three doors still make one finished section. The result goes from 5 to 6 sections out of 11,
  // whatever the number of rows in each.
  counts["portes"] = 3;
  EXPECT_EQ(dpeCompletionPercent(counts), 54);
  EXPECT_TRUE(dpeCanCalculate(54));
}

// A dossier just created already counts as one section done, because two general columns are
// filled by default: 1/11 is 9.09, shown as 9.
TEST_F(DpeScreenModelsTest, FreshDpeHasTwoGeneralColumnsAndCountsLiveRowsOnly) {
  auto counts = dpeSectionCounts(*repo);
  EXPECT_EQ(counts["generalites"], 2) << "type_bien and the ceiling height have defaults";
  EXPECT_EQ(dpeCompletionPercent(counts), 9);
  repo->insert("dpe_climatisations", {{"type_systeme", "split"}});
  // The wall is added then removed so that the count of 0 below shows that a removed row is left
  // out, while the air conditioner, which stays, counts 1 under the section key "climatisation".
  const QString gone = repo->insert("dpe_murs", {{"nom", "Mur"}});
  repo->remove("dpe_murs", gone);
  // Of the two columns written, the empty department adds nothing and the year adds one, so the
  // two defaults become 3.
  repo->updateDiag({{"departement", ""}, {"annee_construction", 1970}});
  counts = dpeSectionCounts(*repo);
  EXPECT_EQ(counts["generalites"], 3) << "an empty text does not count";
  EXPECT_EQ(counts["murs"], 0);
  EXPECT_EQ(counts["climatisation"], 1);
}

// With no component at all there is no card, hence the empty optional. The first list holds the
// walls and the last the windows, as the line of the second card shows.
TEST_F(DpeScreenModelsTest, RefinementCardTexts) {
  EXPECT_FALSE(refinementCardText(analyzeRefinement({}, {}, {}, {})));
  const Json refined{{"type_mur", "briques_pleines_simples"}, {"etat_isolation", "isole"}};
  auto all = refinementCardText(analyzeRefinement({refined}, {}, {}, {}));
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->allRefined);
  EXPECT_EQ(all->title, "Tout est affiné (1 composant(s))");
  EXPECT_EQ(all->line, "Aucun composant ne repose sur une valeur par défaut.");
  // Two bare walls and one bare window out of four components give 3/4. The line below names just
  // the kinds that have something left, here 2 walls and 1 window, and leaves out ceilings and
  // floors.
  const Json bare = Json::object();
  auto rest = refinementCardText(analyzeRefinement({bare, bare, refined}, {}, {}, {bare}));
  ASSERT_TRUE(rest);
  EXPECT_FALSE(rest->allRefined);
  EXPECT_EQ(rest->title, "Reste à affiner : 3/4 composant(s)");
  EXPECT_EQ(rest->line,
            "Sur valeurs par défaut réglementaires : 2 murs · 1 baies. Le DPE reste calculable ; affinez pour gagner en "
            "précision.");
}

// The prefill returns two things that must agree: the items, which are the words shown to the
// user, and the patch, which holds the columns to store. A value judged implausible is missing
// from both.
TEST_F(DpeScreenModelsTest, BuildingRecordPrefill) {
  // The year 1450 and a surface of 0 are both refused, and no postcode is given, so nothing is
  // left to fill.
  auto none = dpePrefillFromBatiment(Json{{"construction", {{"annee", 1450}, {"surface_m2", 0}}}}, "", kDepartements);
  EXPECT_TRUE(none.items.isEmpty());
  EXPECT_TRUE(none.patch.empty());
  auto collectif = dpePrefillFromBatiment(Json{{"construction", {{"usage", "Résidentiel collectif"}}}}, "", kDepartements);
  EXPECT_EQ(collectif.patch, (Json{{"type_bien", "immeuble"}}));
  // Each value takes its own path: the year 1974.6 is cut to 1974, the surface 95.6 is shown
  // rounded as 96 but stored as 95.6, the number of levels is read from the text "2", and the
  // postcode 30000 brings department 30, its zone and its 150 m.
  auto full = dpePrefillFromBatiment(
      Json{{"construction", {{"annee", 1974.6}, {"surface_m2", 95.6}, {"nb_niveau", "2"}, {"usage", "Maison"}}}},
      "30000", kDepartements);
  EXPECT_EQ(full.items.join(" · "), "année 1974 · surface 96 m² · 2 niveau(x) · type maison · zone H3");
  EXPECT_EQ(full.patch["annee_construction"], 1974);
  EXPECT_EQ(full.patch["surface_reference_m2"], 95.6);
  EXPECT_EQ(full.patch["departement"], "30");
  EXPECT_EQ(full.patch["altitude_m"], 150.0);
  // A record without a "construction" block gives no items instead of failing.
  EXPECT_TRUE(dpePrefillFromBatiment(Json{{"other", 1}}, "", kDepartements).items.isEmpty());
}

// There are three outcomes: an empty optional while the postcode is incomplete, a message with an
// empty patch when it is complete but its department is not in the list, and a message with a
// patch otherwise. Spaces are not counted, so " 7501 " has four digits and stays silent.
TEST_F(DpeScreenModelsTest, PostcodeHelper) {
  EXPECT_FALSE(dpePostcodeOutcome(" 7501 ", kDepartements));
  auto unknown = dpePostcodeOutcome("01000", kDepartements);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->message, "Code postal non reconnu");
  EXPECT_TRUE(unknown->patch().empty());
  auto paris = dpePostcodeOutcome("75011", kDepartements);
  ASSERT_TRUE(paris);
  EXPECT_EQ(paris->message, "Paris · zone H1a · altitude par défaut 50 m");
  EXPECT_EQ(paris->patch(), (Json{{"departement", "75"}, {"zone_climatique", "H1a"}, {"altitude_m", 50.0}}));
}

// Two ways of reading a whole number are kept apart: dpeNumberValue with true cuts "12.7" to 12,
// whereas dpeWholeValue refuses "12,5" and returns null. Comma and point are both accepted as the
// decimal sign.
TEST_F(DpeScreenModelsTest, NumbersAndDepartmentSearch) {
  EXPECT_EQ(dpeNumberValue("12,5", false), 12.5);
  EXPECT_TRUE(dpeNumberValue("abc", false).is_null());
  EXPECT_TRUE(dpeNumberValue("", true).is_null());
  EXPECT_EQ(dpeNumberValue("12.7", true), 12);
  EXPECT_EQ(dpeWholeValue(" 1975 "), 1975);
  EXPECT_TRUE(dpeWholeValue("12,5").is_null()) << "a whole field of a section takes the text as typed";

  // One character is too short to search, even though "2A" starts with it. From two characters the
  // search ignores case and looks in the code and inside the name.
  EXPECT_TRUE(dpeDepartementOptions("2", kDepartements).empty());
  auto corse = dpeDepartementOptions("2a", kDepartements);
  ASSERT_EQ(corse.size(), 1u);
  EXPECT_EQ(dpeDepartementOptionLabel(corse[0]), "2A — Corse-du-Sud (H3)");
  EXPECT_EQ(dpeDepartementOptions("AR", kDepartements).size(), 2u) << "Gard and Paris contain it";
  // Choosing a department leaves an altitude already entered, here 320. When it is null, 100 is
  // written, not the 50 of the Paris entry, which is what the postcode lookup uses.
  EXPECT_EQ(dpeDepartementPatch(kDepartements[2], Json{{"altitude_m", 320.0}})["altitude_m"], 320.0);
  EXPECT_EQ(dpeDepartementPatch(kDepartements[2], Json{{"altitude_m", nullptr}})["altitude_m"], 100.0);
}

// The prefix "Bad state: Calcul DPE : Error: " is stripped and known causes gain a hint naming the
// section to fill. Any other Error keeps its own words, a TypeError is quoted inside a general
// sentence, a timeout or a stopped engine reads as interrupted, and a loading failure as
// unavailable.
TEST_F(DpeScreenModelsTest, CalculationFailuresReadAsSentences) {
  const std::vector<std::pair<QString, QString>> cases{
      {"Bad state: Calcul DPE : Error: aucun chauffage décrit",
       "Calcul impossible : aucun chauffage décrit — ajoutez un générateur (section Chauffage)"},
      {"Bad state: Calcul DPE : Error: aucun mur décrit", "Calcul impossible : aucun mur décrit — ajoutez un mur (section Murs)"},
      {"Bad state: Calcul DPE : Error: surface de référence manquante",
       "Calcul impossible : surface de référence manquante — renseignez la surface habitable (Données générales)"},
      {"Bad state: Calcul DPE : Error: données DPE illisibles", "Calcul impossible : données DPE illisibles"},
      {"Bad state: Calcul DPE : TypeError: Cannot read properties of undefined (reading 'pn')",
       "Calcul impossible : le moteur 3CL n'a pas pu traiter ces données (TypeError: Cannot read properties of "
       "undefined (reading 'pn'))"},
      {"Bad state: Calcul DPE : délai dépassé",
       "Calcul interrompu : le moteur de calcul n'a pas répondu à temps. Relancez le calcul."},
      {"Bad state: Calcul DPE : le moteur de calcul s'est arrêté ; il sera relancé au prochain calcul",
       "Calcul interrompu : le moteur de calcul s'est arrêté ; il sera relancé au prochain calcul."},
      {"Bad state: Chargement moteur DPE : bibliothèque absente", "Moteur de calcul indisponible : bibliothèque absente"},
  };
  // Compared as std::string so that a failure prints readable text.
  for (const auto& [failure, sentence] : cases)
    EXPECT_EQ(dpeCalculationMessage(failure).toStdString(), sentence.toStdString()) << failure.toStdString();
}

// The class already stored under classe_dpe wins, even over a better energy label (D over C).
// Without it the worse of the two labels is taken, in capitals. The text "NULL" counts as no
// label, so B alone remains.
TEST_F(DpeScreenModelsTest, ThePublishedClassIsTheWorseOfTheTwoLabels) {
  EXPECT_EQ(dpePublishedClasse(Json{{"classe_energie", "E"}, {"classe_ges", "F"}}), "F");
  EXPECT_EQ(dpePublishedClasse(Json{{"classe_energie", "e"}, {"classe_ges", "C"}, {"classe_dpe", nullptr}}), "E");
  EXPECT_EQ(dpePublishedClasse(Json{{"classe_dpe", "D"}, {"classe_energie", "C"}}), "D");
  EXPECT_EQ(dpePublishedClasse(Json{{"classe_energie", "NULL"}, {"classe_ges", "B"}}), "B");
  EXPECT_EQ(dpePublishedClasse(Json::object()), "");
}

// The header of a new form is built from the plural title of the section, so the singular and the
// gender of each noun have to come out right: "Nouveau mur" but "Nouvelle porte".
TEST_F(DpeScreenModelsTest, SectionHelpers) {
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("murs").title), "➕ Nouveau mur");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("portes").title), "➕ Nouvelle porte");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("chauffage").title), "➕ Nouveau chauffage");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("ecs").title), "➕ Nouvelle eau chaude sanitaire");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("planchers").title), "➕ Nouveau plancher bas");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("baies").title), "➕ Nouvelle baie vitrée");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("plafonds").title), "➕ Nouveau plafond");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("climatisation").title), "➕ Nouvelle climatisation");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("ponts_thermiques").title), "➕ Nouveau pont thermique");
  EXPECT_EQ(dpeNewFormHeader(dpeSectionDef("solaire").title), "➕ Nouvelle production ENR");
  EXPECT_EQ(dpeSectionDef("solaire").table, "dpe_productions_enr");
  EXPECT_TRUE(dpeSectionDef("ventilation").singleRecord);

  // The factor applies to each dimension, turning centimetres into metres: 1.20 × 1.35 = 1.62 m².
  // With a factor of 1, metres are used as they are. A dimension that is null or zero gives no
  // area.
  const auto area = dpeDimensionArea(Json{{"largeur_cm", 120}, {"hauteur_cm", 135.0}}, "largeur_cm", "hauteur_cm", 0.01);
  ASSERT_TRUE(area);
  EXPECT_EQ(text_format::fixed(*area, 2), "1.62");
  EXPECT_FALSE(dpeDimensionArea(Json{{"largeur_cm", 120}, {"hauteur_cm", nullptr}}, "largeur_cm", "hauteur_cm", 1));
  EXPECT_FALSE(dpeDimensionArea(Json{{"largeur_cm", 0}, {"hauteur_cm", 3}}, "largeur_cm", "hauteur_cm", 1));

  // The generator key is matched by the words it contains. "granule" and the pellet stove lead to
  // the wood boiler, another "poele" key to the stove with a boiler. Matching respects case, so
  // "Chaudiere_GAZ" falls through to the general type, as the empty key does.
  const std::vector<std::pair<QString, QString>> doubleService{
      {"pac_air_eau", "pac_double_service"},
      {"chaudiere_fioul_condensation", "chaudiere_fioul_double_service"},
      {"poele_bois_granules", "chaudiere_bois_double_service"},
      {"granule", "chaudiere_bois_double_service"},
      {"poele_x", "poele_bouilleur_bois"},
      {"reseau_chaleur", "reseau_chaleur_ecs"},
      {"chaudiere_gaz_standard", "chaudiere_gaz_double_service"},
      {"Chaudiere_GAZ", "chaudiere_double_service"},
      {"", "chaudiere_double_service"}};
  for (const auto& [generateur, ecs] : doubleService) EXPECT_EQ(dpeDoubleServiceEcsType(generateur), ecs) << generateur.toStdString();
}

// What the calculation takes of a heating row's power, as the form says it under the field.
TEST_F(DpeScreenModelsTest, TheFlatsShareOfACollectivePower) {
  const Json collectif{{"type_installation", "collectif"}};
  // Adds columns to the collective row and turns an empty optional into "(rien)", so that a
  // missing text shows up in the comparison instead of being dereferenced.
  const auto with = [&](const Json& columns) {
    Json row = collectif;
    row.update(columns);
    return dpePowerShareText(row).value_or("(rien)");
  };
  EXPECT_EQ(dpePowerShareText(Json{{"type_installation", "individuel"}, {"puissance_kw", 24.0}}), std::nullopt);
  EXPECT_EQ(dpePowerLabel(Json{{"type_installation", "individuel"}}), "Puissance nominale");
  EXPECT_TRUE(dpePowerLabel(collectif).contains("générateur entier"));
  // 400 kW × 0.0123 is 4.92 kW. Without a ratio the whole 400 kW counts. In the last case the
  // ratio of 0.5 is present, but the flag puissance_a_confirmer comes first, so no share is
  // announced. The thousands are separated by a narrow no-break space.
  const std::vector<std::pair<Json, QString>> cases{
      {{{"puissance_kw", 400.0}, {"ratio_virtualisation", 0.0123}},
       "Part du logement comptée dans le calcul : 4,92 kW (400 kW × 0,0123)"},
      {{{"puissance_kw", 400.0}}, "Part du logement non saisie : le calcul compte la puissance entière du générateur (400 kW)"},
      {{{"puissance_kw", nullptr}, {"ratio_virtualisation", 0.5}},
       "Part du logement : calculée à partir de la puissance du générateur, une fois saisie"},
      {{{"puissance_kw", 1250.75}, {"ratio_virtualisation", 0.5}, {"puissance_a_confirmer", 1}},
       "Puissance saisie avant que ce champ ne précise laquelle (1\u202F250,75 kW) : elle ne compte pas dans le calcul tant "
       "que vous n'avez pas confirmé qu'il s'agit de la puissance du générateur entier"},
  };
  for (const auto& [columns, text] : cases) EXPECT_EQ(with(columns), text) << columns.dump();
  EXPECT_TRUE(dpePowerAwaitsConfirmation(Json{{"type_installation", "collectif"}, {"puissance_kw", 8.0}, {"puissance_a_confirmer", 1}}));
  // The flag alone is not enough: with no power there is nothing to confirm.
  EXPECT_FALSE(dpePowerAwaitsConfirmation(Json{{"type_installation", "collectif"}, {"puissance_kw", nullptr}, {"puissance_a_confirmer", 1}}));
}

// Completion fills the gaps and leaves values already there. An empty text counts as a gap, so the
// energy becomes "electrique" and the name takes the catalogue's label, while the second row keeps
// its gas, its name and its 0.8. A row without a type is left empty.
TEST_F(DpeScreenModelsTest, HotWaterCompletionKeepsWhatIsThere) {
  const Json catalogues = loadDpeCatalogues();
  const Json& ecs = catalogues["ecsTypes"];
  Json row{{"type_ecs", "ballon_electrique_vertical"}, {"energie", ""}};
  dpeCompleteEcs(row, ecs);
  EXPECT_EQ(row["energie"], "electrique");
  EXPECT_FALSE(row.contains("rendement_generation")) << "the usual figure is shown, not stored as typed";
  EXPECT_EQ(row["nom"], ecs["ECS_TYPE_LABELS"]["ballon_electrique_vertical"]);
  Json kept{{"type_ecs", "ballon_electrique_vertical"}, {"energie", "gaz"}, {"nom", "Mon ballon"}, {"rendement_generation", 0.8}};
  dpeCompleteEcs(kept, ecs);
  EXPECT_EQ(kept["energie"], "gaz");
  EXPECT_EQ(kept["nom"], "Mon ballon");
  EXPECT_EQ(kept["rendement_generation"], 0.8);
  Json untyped = Json::object();
  dpeCompleteEcs(untyped, ecs);
  EXPECT_TRUE(untyped.empty());
}

// The banner needs the construction year before it can give a figure. With an empty climate zone
// it reads the value for H1. Windows also need a glazing type in the form's row, and doors have no
// banner, so both can return an empty optional.
TEST_F(DpeScreenModelsTest, DefaultBannerAndSummaries) {
  EXPECT_EQ(*dpeDefaultBanner("murs", Json::object(), {}),
            "Renseignez l'année de construction (Généralités) pour afficher la valeur par défaut réglementaire.");
  const Json diag{{"annee_construction", 1970}, {"zone_climatique", ""}};
  EXPECT_EQ(*dpeDefaultBanner("murs", diag, {}),
            "Mur — valeur par défaut ≈ 2,50"
                " W/m².K (année 1970, zone H1). Vous n'avez rien à saisir : le moteur l'affine selon le type et "
                "l'isolation.");
  EXPECT_FALSE(dpeDefaultBanner("baies", diag, Json::object()));
  EXPECT_TRUE(dpeDefaultBanner("baies", diag, Json{{"type_vitrage", "double"}})->startsWith("Vitrage (Ug) — "));
  EXPECT_FALSE(dpeDefaultBanner("portes", diag, {}));

  const Json catalogues = loadDpeCatalogues();
  // A type the catalogue does not know is shown as it is when it is a single word such as "zz".
  // Missing values do not drop their part of the summary: an absent surface becomes "?", an absent
  // volume "—", and a null window type leaves its place blank.
  EXPECT_EQ(dpeRowSummary("murs", Json{{"type_mur", "zz"}, {"surface_m2", 12.0}}, catalogues), "zz · 12,0 m²");
  EXPECT_EQ(dpeRowSummary("baies", Json{{"type_baie", nullptr}, {"surface_m2", nullptr}, {"nombre", 2}}, catalogues),
            " ·  · ? m² ×2");
  EXPECT_EQ(dpeRowSummary("ecs", Json{{"type_ecs", "x"}}, catalogues), "x · — L");
  EXPECT_EQ(dpeRowSummary("ponts_thermiques", Json{{"type_jonction", "refend"}, {"psi", 0.5}, {"lineaire_m", 4}}, catalogues),
            "refend · ψ=0,5 × L=4 m");
  EXPECT_EQ(dpeRowSummary("solaire", Json{{"type_production", "eolienne"}}, catalogues), "eolienne · ? kWh/an");
  // A key no list knows reads as its words, never as the key.
  EXPECT_EQ(dpeRowSummary("murs", Json{{"type_mur", "mur_inconnu_ailleurs"}, {"surface_m2", 6.85}}, catalogues),
            "Mur inconnu ailleurs (type non répertorié) · 6,85 m²");
}

// Figures are cut to one decimal by rounding (250.46 gives "250,5"), a whole figure loses its
// decimals, and a text passes unchanged. A letter outside A to G, or no letter, takes the neutral
// grey.
TEST_F(DpeScreenModelsTest, ResultFormatsAndColours) {
  EXPECT_EQ(dpeFmt(250), "250");
  EXPECT_EQ(dpeFmt(250.0), "250");
  EXPECT_EQ(dpeFmt(250.46), "250,5");
  EXPECT_EQ(dpeFmt(1234.5), "1\u202F234,5") << "as French users write it";
  EXPECT_EQ(dpeFmt("n/a"), "n/a");
  EXPECT_EQ(dpeClasseColor("A"), QColor("#009B4E"));
  EXPECT_EQ(dpeClasseColor("G"), QColor("#E20015"));
  EXPECT_EQ(dpeClasseColor("H"), QColor("#64748B"));
  EXPECT_EQ(dpeClasseColor(""), QColor("#64748B"));

  // The two columns are read in order and the first one that cannot be parsed stops the reading,
  // so the losses are empty here although their own text is valid.
  auto stored = dpeStoredResults(Json{{"resultats_json", "{pas du json"}, {"deperditions_json", R"({"murs": 50})"}});
  EXPECT_TRUE(stored.resultats.empty());
  EXPECT_TRUE(stored.deperditions.empty()) << "what follows a bad column stays empty";
  EXPECT_FALSE(stored.open3cl());
  stored = dpeStoredResults(Json{{"resultats_json", R"({"moteur": "open3cl"})"},
                                 {"deperditions_json", R"({"dr": 20, "murs": 50.25, "pt": null, "gv": 0})"}});
  EXPECT_TRUE(stored.open3cl());
  // Of the four entries two become rows: the null "pt" is skipped and "gv" is the total, not a
  // loss. Walls come before air renewal whatever the order of the stored keys.
  const auto rows = dpeLossRows(stored.deperditions);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].first, "Murs");
  EXPECT_EQ(rows[1].first, "Renouvellement d'air");
  // The total can be stored as 0, and the fraction must then be 0 instead of a division by zero. A
  // missing total counts as 1, and a loss above the total is held at 1 so that a bar does not
  // overflow.
  EXPECT_EQ(dpeLossFraction(50, dpeLossTotal(stored.deperditions)), 0.0) << "gv 0 draws empty bars";
  EXPECT_EQ(dpeLossTotal(Json::object()), 1.0);
  EXPECT_EQ(dpeLossFraction(150, 100), 1.0);
}

// The published application method in words, by code; unknown codes say nothing.
TEST(DpeScreenModels, PublishedApplicationMethodsReadInWords) {
  // The last four cases stand just outside the known codes, 1 to 40, or are no number at all, and
  // must give an empty label.
  const std::vector<std::pair<QString, QString>> cases{
      {"1", "Maison individuelle"},
      {"3", "Appartement — chauffage collectif, ECS individuelle"},
      {"9", "Immeuble — chauffage collectif, ECS collective"},
      {"14", "Étude thermique RT 2012 : maison individuelle"},
      {"24", "Étude RE 2020 : appartement — chauffage collectif, ECS individuelle"},
      {"34", "Appartement à partir des données de l'immeuble — chauffage mixte (collectif et individuel), ECS collective"},
      {"40", "Appartement à partir des données de l'immeuble — chauffage collectif, ECS mixte (collective et individuelle)"},
      {"0", ""},
      {"41", ""},
      {"", ""},
      {"abc", ""}};
  for (const auto& [code, label] : cases) EXPECT_EQ(dpeMethodeApplicationLabel(code), label) << code.toStdString();
}

}  // namespace

namespace {

// A door's surface reported from its dimensions follows them when one is edited; a surface the
// diagnostician typed otherwise is left as typed.
TEST(DpeAreaFollowsDimensionsTest, ADerivedSurfaceFollowsItsDimensions) {
  struct Case {
    const char* name;
    Json surface;
    double newWidth;
    Json expected;
  };
  // 90 × 215 cm is 1.935 m², kept as 1.94, and 82.5 × 215 cm is 1.77375 m², kept as 1.77. The
  // typed 2.1 differs from 1.94, so it is recognised as entered by hand and survives the new
  // width.
  const std::vector<Case> cases{
      {"reported from 90 × 215", 1.94, 82.5, 1.77},
      {"none yet", Json(), 82.5, 1.77},
      {"typed otherwise", 2.1, 82.5, 2.1},
      {"unchanged area", 1.94, 90.0, 1.94},
  };
  for (const Case& c : cases) {
    // Both versions of the row are needed: the old dimensions tell whether the old surface was
    // derived from them, and the new ones give the new surface.
    const Json before{{"largeur_cm", 90.0}, {"hauteur_cm", 215.0}, {"surface_m2", c.surface}};
    Json row = before;
    row["largeur_cm"] = c.newWidth;
    dpeAreaFollowsDimensions(before, row, "largeur_cm", "hauteur_cm", 0.01);
    EXPECT_EQ(row["surface_m2"], c.expected) << c.name;
  }
}

}  // namespace
