/*
 * Turns a handful of typed figures (surface, façade lengths, window groups, generator) into the
 * detailed DPE rows of a dossier and checks the result. Each test fills a DpeQuickEntry, calls
 * generate() on a repository over a temporary dossier, then reads the tables back and sometimes
 * the recap lines. generate() needs pretAGenerer() to hold and writes in one transaction, so
 * refusal and rollback are tested along with the figures. One test carries the rows on through
 * buildEngineParams() into the calculation service, to see that the chosen adjacencies change the
 * losses.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "data/dossier/dossier_db.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_quick_entry.h"
#include "features/dpe/dpe_repository.h"
#include "support/temp_documents.h"

namespace {

class DpeQuickEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/Q");
    repo = std::make_unique<DpeRepository>(dossier);
    // With a surface and a generator already set, the façade lengths are what a test still has to
    // type before the entry is ready.
    entry.surface = 80;
    entry.generateur = "chaudiere_gaz_standard";
  }
  // The position of the key in facades() is the slot to fill in longueurs, so the key must be one
  // of that list. Slots left alone stay empty, which is not the same as a typed 0.
  void facade(const QString& key, double length) {
    const auto& keys = DpeQuickEntry::facades();
    entry.longueurs[size_t(std::find(keys.begin(), keys.end(), key) - keys.begin())] = length;
  }
  std::vector<Json> rows(const QString& table) { return repo->list(table); }

  // Declared before the dossier and the repository so that it is destroyed after them: the
  // temporary folder must outlast the database opened inside it.
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeRepository> repo;
  Json catalogues = loadDpeCatalogues();
  DpeQuickEntry entry;
};

TEST_F(DpeQuickEntryTest, SouthAndEastFacadesGiveWallsCeilingAndFloor) {
  facade("sud", 8);
  facade("est", 10);
  entry.groupes[0].orientation = "est";
  entry.portes = 1;
  EXPECT_EQ(entry.empriseSol(), 80.0);
  // Two perpendicular façades stand for a rectangle: 2 × (8 + 10) = 36 m. The footprint of 80 m²
  // is both 8 × 10 and the surface on one level, so this case cannot tell which rule gives it; the
  // next two tests can.
  EXPECT_EQ(entry.perimetre(), 36.0);
  ASSERT_TRUE(entry.generate(*repo, catalogues));

  const auto murs = rows("dpe_murs");
  ASSERT_EQ(murs.size(), 2u);
  EXPECT_EQ(murs[0]["nom"], "Mur Sud");
  EXPECT_EQ(murs[0]["orientations"], R"(["sud"])");
  // Walls are length times ceiling height, 8 × 2.5 = 20 m² here and 10 × 2.5 = 25 m² to the east.
  // This area stays gross, and the openings go into surface_deductible_m2 on the wall they face.
  EXPECT_EQ(murs[0]["surface_m2"], 20.0);
  EXPECT_EQ(murs[0]["surface_deductible_m2"], 1.94) << "the door is on the south wall";
  EXPECT_EQ(murs[0]["donne_sur"], "exterieur");
  EXPECT_EQ(murs[1]["nom"], "Mur Est");
  EXPECT_EQ(murs[1]["surface_m2"], 25.0);
  EXPECT_EQ(murs[1]["surface_deductible_m2"], 1.62);
  EXPECT_TRUE(murs[1]["epaisseur_isolant_cm"].is_null());

  const auto plafonds = rows("dpe_plafonds");
  ASSERT_EQ(plafonds.size(), 1u);
  EXPECT_EQ(plafonds[0]["surface_m2"], 80.0);
  EXPECT_EQ(plafonds[0]["donne_sur"], "combles_perdus");
  const auto planchers = rows("dpe_planchers");
  ASSERT_EQ(planchers.size(), 1u);
  EXPECT_EQ(planchers[0]["surface_m2"], 80.0);
  EXPECT_EQ(planchers[0]["perimetre_m"], 36.0);

  const auto baies = rows("dpe_baies");
  ASSERT_EQ(baies.size(), 1u);
  EXPECT_EQ(baies[0]["nom"], "Fenêtres est");
  EXPECT_EQ(baies[0]["surface_m2"], 1.62);
  EXPECT_EQ(baies[0]["type_volet"], "sans_volet");
  const auto portes = rows("dpe_portes");
  ASSERT_EQ(portes.size(), 1u);
  EXPECT_EQ(portes[0]["surface_m2"], 1.94);
  const auto chauffages = rows("dpe_chauffages");
  ASSERT_EQ(chauffages.size(), 1u);
  EXPECT_EQ(chauffages[0]["type_regulation"], "thermostat_seul");
  const auto ecs = rows("dpe_ecs");
  ASSERT_EQ(ecs.size(), 1u);
  EXPECT_EQ(ecs[0]["type_ecs"], "ballon_electrique_vertical");
  EXPECT_EQ(ecs[0]["energie"], "electrique");
  EXPECT_EQ(rows("dpe_ventilations").size(), 1u);
  const Json diag = repo->diag();
  EXPECT_EQ(diag["surface_reference_m2"], 80.0);
  EXPECT_EQ(diag["nombre_niveaux"], 1);

  const auto recap = entry.recap(catalogues);
  EXPECT_EQ(recap[0].title, "Mur Sud");
  // The net area is 20 − 1.94 = 18.06 m², shown as 18,1. Recap lines give the façades first, then
  // the ceiling, then the floor, which is why the floor sits at index 3 below.
  EXPECT_EQ(recap[0].detail, "8 m × 2,5 m = 20,0 m² (− 1,9 m² menuiseries → 18,1 m² nets)");
  EXPECT_EQ(recap[3].title, "Plancher bas (Terre-plein)");
  EXPECT_EQ(recap[3].detail, "80 m² — périmètre 36 m");
}

TEST_F(DpeQuickEntryTest, EnteredZeroWinsAndTheFootprintFollowsTheSurface) {
  facade("sud", 0);
  facade("nord", 9);
  facade("ouest", 6);
  entry.plancherDonneSur = "vide_sanitaire";
  entry.niveaux = 2;
  // The 0 typed for the south is taken for side A instead of the 9 m of the north, so the façades
  // give 0 × 6 = 0 m². The footprint still comes out at 80 / 2 = 40 m², and a zero from the
  // façades raises no warning.
  EXPECT_EQ(entry.coteA(), 0.0);
  EXPECT_EQ(entry.empriseFacades(), 0.0);
  EXPECT_EQ(entry.empriseSol(), 40.0) << "80 m² on two levels";
  EXPECT_FALSE(entry.empriseFacadesExcessive());
  ASSERT_TRUE(entry.generate(*repo, catalogues));
  const auto murs = rows("dpe_murs");
  // A façade of length 0 gives no wall row, so the list starts with the north.
  ASSERT_EQ(murs.size(), 2u);
  EXPECT_EQ(murs[0]["nom"], "Mur Nord");
  EXPECT_EQ(rows("dpe_plafonds")[0]["surface_m2"], 40.0);
  EXPECT_EQ(rows("dpe_planchers")[0]["surface_m2"], 40.0);
}

// An intermediate flat as a surveyor types it: façades measured outside give more than the
// surface, a heated dwelling above and below, dimensions with more digits than one decimal.
TEST_F(DpeQuickEntryTest, AFlatBetweenTwoDwellingsTakesItsSurfaceAndShowsWhatWasTyped) {
  entry.surface = 59.12;
  entry.hauteurSousPlafond = 2.47;
  facade("sud", 9.2);
  facade("est", 9.2);
  entry.plafondDonneSur = "autre_logement";
  entry.plancherDonneSur = "autre_logement";
  entry.groupes[0].largeurCm = 115.5;
  // 9.2 × 9.2 = 84.64 m², while 10 % over the surface is about 65.03 m²: the warning is raised.
  // The footprint written for ceiling and floor remains the typed 59.12 m².
  EXPECT_NEAR(entry.empriseFacades(), 84.64, 1e-9);
  EXPECT_EQ(entry.empriseSol(), 59.12);
  EXPECT_TRUE(entry.empriseFacadesExcessive()) << "84.6 m² is more than 10 % over 59.1 m²";
  ASSERT_TRUE(entry.generate(*repo, catalogues));
  const auto plafonds = rows("dpe_plafonds");
  ASSERT_EQ(plafonds.size(), 1u);
  EXPECT_EQ(plafonds[0]["surface_m2"], 59.12);
  EXPECT_EQ(plafonds[0]["donne_sur"], "autre_logement");
  EXPECT_EQ(rows("dpe_planchers")[0]["surface_m2"], 59.12);
  EXPECT_EQ(rows("dpe_planchers")[0]["donne_sur"], "autre_logement");
  const auto recap = entry.recap(catalogues);
  // The untouched defaults put one door and the window group on the south wall: 1.94 + 1.155 ×
  // 1.35 ≈ 3.50 m². From 9.2 × 2.47 = 22.724 m² that leaves about 19.22 m². Typed dimensions keep
  // their own decimals while computed areas are rounded.
  EXPECT_EQ(recap[0].detail, "9,2 m × 2,47 m = 22,7 m² (− 3,5 m² menuiseries → 19,2 m² nets)");
  EXPECT_EQ(recap[2].detail, "59,12 m² — au-dessus : Autre logement — isolation : inconnue");
  EXPECT_EQ(recap[3].title, "Plancher bas (Autre logement)");
  EXPECT_TRUE(std::any_of(recap.begin(), recap.end(), [](const auto& l) { return l.detail == "1 × 115,5×135 cm = 1,56 m²"; }));

  // Within 10 % the façades' footprint raises no doubt; the ceiling follows its type while no
  // adjacency was chosen.
  DpeQuickEntry house;
  house.surface = 80;
  // As two sides, 8.5 and 10 give 85 m², which is 6.25 % over the surface and under the 88 m²
  // where the 10 % margin ends.
  house.longueurs = {8.5, std::nullopt, 10, std::nullopt};
  EXPECT_FALSE(house.empriseFacadesExcessive());
  EXPECT_EQ(house.plafondAdjacence(), "combles_perdus");
  house.typePlafond = "toiture_terrasse";
  EXPECT_EQ(house.plafondAdjacence(), "exterieur");
}

// Such a flat reaches the engine with no loss through its ceiling and floor; under a roof and over
// a crawl space it loses through both.
TEST_F(DpeQuickEntryTest, AFlatBetweenTwoDwellingsLosesNothingUpOrDown) {
  // The time limit is shared by the whole service, so the value found here is put back after the
  // two calculations for the tests that follow.
  const auto savedLimit = DpeCalcService::timeLimit();
  DpeCalcService::setTimeLimit(std::chrono::minutes(10));  // a loaded machine is slow
  entry.surface = 59.12;
  facade("sud", 9.2);
  facade("est", 9.2);
  const auto calculate = [&](const QString& above, const QString& below) {
    // Each run works on a copy of the entry and in its own dossier, so the two flats differ by
    // their adjacencies alone and no row of the first reaches the second.
    DpeQuickEntry flat = entry;
    flat.plafondDonneSur = above;
    flat.plancherDonneSur = below;
    TempDocuments other;
    DpeRepository repository(DossierDb::open(other.root(), "dossiers/2024/F"));
    repository.updateDiag({{"type_bien", "appartement"}, {"zone_climatique", "H1a"}});
    EXPECT_TRUE(flat.generate(repository, catalogues));
    return DpeCalcService::instance()->calculer(repository.buildEngineParams());
  };
  const Json between = calculate("autre_logement", "autre_logement");
  const Json exposed = calculate("exterieur", "vide_sanitaire");
  DpeCalcService::setTimeLimit(savedLimit);
  EXPECT_EQ(between["deperditions"]["plafonds"].get<double>(), 0.0);
  EXPECT_EQ(between["deperditions"]["planchers"].get<double>(), 0.0);
  EXPECT_GT(exposed["deperditions"]["plafonds"].get<double>(), 0.0);
  EXPECT_GT(exposed["deperditions"]["planchers"].get<double>(), 0.0);
  EXPECT_LT(between["cep_m2_an"].get<double>(), exposed["cep_m2_an"].get<double>());
}

TEST_F(DpeQuickEntryTest, PartyFacadesCountButGetNoWall) {
  facade("sud", 8);
  facade("est", 10);
  entry.mitoyennes = {"est"};
  entry.groupes[0].orientation = "est";
  entry.groupes.push_back(GroupeFenetres{"ouest", 60, 60, 0, "simple", "bois"});
  entry.groupes.push_back(GroupeFenetres{"nord", 100, 100, 2, "double", "pvc"});
  entry.plancherDonneSur = "vide_sanitaire";
  ASSERT_TRUE(entry.pretAGenerer());
  ASSERT_TRUE(entry.generate(*repo, catalogues));
  const auto murs = rows("dpe_murs");
  ASSERT_EQ(murs.size(), 1u);
  // The south wall loses the door alone. The north windows would take 2 × 1 m², but no north
  // façade was typed, and the east group faces a party façade that gets no wall; both groups are
  // still written as windows.
  EXPECT_EQ(murs[0]["surface_deductible_m2"], 1.94) << "the north windows have no wall to be deducted from";
  // Over a crawl space the floor row holds no perimeter here, where the slab of the first test
  // held 36 m.
  EXPECT_TRUE(rows("dpe_planchers")[0]["perimetre_m"].is_null());
  const auto baies = rows("dpe_baies");
  ASSERT_EQ(baies.size(), 2u) << "a group of 0 writes nothing";
  EXPECT_EQ(baies[0]["orientation"], "est");
  const auto recap = entry.recap(catalogues);
  EXPECT_EQ(recap[1].detail, "mitoyen — non généré (pas de déperdition)");
  EXPECT_TRUE(std::any_of(recap.begin(), recap.end(), [](const auto& l) { return l.detail == "0 × 60×60 cm = 0,00 m²"; }));
}

TEST_F(DpeQuickEntryTest, ExistingVentilationAndDoubleService) {
  // Inserted before generate(), which must keep a ventilation already described instead of adding
  // its own.
  repo->insert("dpe_ventilations", Json{{"type_ventilation", "vmc_sf_hygroreglable_b"}});
  facade("sud", 8);
  facade("est", 10);
  entry.generateur = "pac_air_eau";
  entry.volumeBallon = 200;
  entry.ecsDoubleService = true;
  ASSERT_TRUE(entry.generate(*repo, catalogues));
  const auto ventilations = rows("dpe_ventilations");
  ASSERT_EQ(ventilations.size(), 1u);
  EXPECT_EQ(ventilations[0]["type_ventilation"], "vmc_sf_hygroreglable_b");
  const auto ecs = rows("dpe_ecs");
  EXPECT_EQ(ecs[0]["type_ecs"], "pac_double_service");
  // The 200 litres typed above are dropped: with double service the heat pump makes the hot water
  // and the row describes no separate tank.
  EXPECT_TRUE(ecs[0]["volume_ballon_litres"].is_null());
  EXPECT_TRUE(dpeHasComponents(*repo));
}

TEST_F(DpeQuickEntryTest, NotReadyWritesNothing) {
  facade("sud", 8);
  EXPECT_FALSE(entry.pretAGenerer()) << "one façade only";
  facade("ouest", 5);
  // The façades now give both sides, so the missing generator is what holds the entry back.
  entry.generateur.clear();
  EXPECT_FALSE(entry.pretAGenerer());
  EXPECT_FALSE(entry.generate(*repo, catalogues));
  EXPECT_FALSE(dpeHasComponents(*repo));
  // The general row is checked too, because a successful generate() also writes the reference
  // surface there.
  EXPECT_TRUE(repo->diag()["surface_reference_m2"].is_null());
}

TEST_F(DpeQuickEntryTest, AFailedWriteLeavesNothingBehind) {
  facade("sud", 8);
  facade("est", 10);
  // Without this table the hot water row cannot be written, so generate() throws, and the walls
  // must not survive it.
  dossier->db().execute("DROP TABLE dpe_ecs");
  EXPECT_ANY_THROW(entry.generate(*repo, catalogues));
  EXPECT_TRUE(repo->list("dpe_murs").empty()) << "one transaction";
}

}  // namespace

namespace {

// The general data hold a ceiling height and levels typed there: the quick entry starts from
// them and its walls are as high, and writing it leaves them as typed.
TEST_F(DpeQuickEntryTest, ATypedCeilingHeightIsKept) {
  Json diag = Json::object();
  diag["hauteur_sous_plafond_m"] = 2.47;
  diag["nombre_niveaux"] = 2;
  repo->updateDiag(diag);
  DpeQuickEntry typed = entry;
  typed.prefill(repo->diag());
  EXPECT_EQ(typed.hauteurSousPlafond, 2.47);
  EXPECT_EQ(typed.niveaux, 2);
  const auto& keys = DpeQuickEntry::facades();
  // Written out because facade() fills the fixture's entry, not this copy.
  typed.longueurs[size_t(std::find(keys.begin(), keys.end(), "sud") - keys.begin())] = 10;
  typed.longueurs[size_t(std::find(keys.begin(), keys.end(), "est") - keys.begin())] = 4;
  ASSERT_TRUE(typed.generate(*repo, catalogues));
  EXPECT_EQ(repo->diag()["hauteur_sous_plafond_m"], 2.47);
  EXPECT_EQ(repo->diag()["nombre_niveaux"], 2);
  // Wall height is the ceiling height times the levels: 2.47 × 2 = 4.94 m.
  EXPECT_EQ(rows("dpe_murs")[0]["hauteur_m"], 4.94);
}

}  // namespace
