// The report fixture must hold what the survey stores really write: each survey is
// written again through its store into a second dossier, and both rows are compared
// column by column (kind of value, JSON keys in order, kinds inside the JSON).
#include <gtest/gtest.h>

#include "data/db/sqlite_db.h"
#include "features/amiante/amiante_repository.h"
#include "features/dpe/dpe_repository.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_repository.h"
#include "features/hap/hap_carottes.h"
#include "features/hap/hap_repository.h"
#include "features/mesurage/mesurage_parts.h"
#include "features/mesurage/mesurage_repository.h"
#include "features/plomb/crep_repository.h"
#include "features/plomb/unite_diag_crep.h"
#include "features/termites/termites_repository.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

// The kind of a stored value; a text holding a JSON list or object is read as JSON.
Json shape(const Json& v, bool column) {
  // The kinds are returned as JSON strings, so a null value becomes the word "null" and not a JSON
  // null. expectSameShape looks for that very word.
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "bool";
  // Signed and unsigned count as one kind, because parsed text gives unsigned numbers for 0 and
  // above while a C++ int literal gives a signed one. Integers and decimals stay apart: 2 is
  // "int", 2.0 is "real".
  if (v.is_number_integer() || v.is_number_unsigned()) return "int";
  if (v.is_number_float()) return "real";
  if (v.is_string()) {
    if (column) {
      // Plain text often parses as JSON too: "12" is a valid number. Only a list or an object is
      // unfolded, so "12" stays "text" and still differs from a stored integer 12.
      const Json parsed = json::tryParse(json::qstr(v.get<std::string>()));
      // Passing false unfolds one level only: a string inside the parsed JSON stays "text", even
      // if it looks like JSON itself.
      if (!parsed.is_discarded() && (parsed.is_array() || parsed.is_object())) return shape(parsed, false);
    }
    return "text";
  }
  if (v.is_array()) {
    Json out = Json::array();
    // One kind per element, in place, so [1, "a"] becomes ["int", "text"] and expectSameShape can
    // match the lists by index.
    for (const Json& e : v) out.push_back(shape(e, false));
    return out;
  }
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = shape(it.value(), false);
  return out;
}

// Same keys in the same order and the same kinds; null on either side matches anything,
// and lists are compared element by element as far as both go.
void expectSameShape(const Json& fixture, const Json& store, const std::string& where) {
  // This makes an empty column on one side pass. The column itself must still exist in the store
  // row, which expectSameRow checks before coming here.
  if (fixture == "null" || store == "null") return;
  if (fixture.is_object() && store.is_object()) {
    std::vector<std::string> a, b;
    for (auto it = fixture.begin(); it != fixture.end(); ++it) a.push_back(it.key());
    for (auto it = store.begin(); it != store.end(); ++it) b.push_back(it.key());
    // A difference in keys does not stop the comparison. The loop below goes on with the shared
    // keys, so one run also reports wrong kinds deeper down; it skips missing keys because
    // operator[] on a const Json must not be given an absent one.
    EXPECT_EQ(a, b) << where << ": keys";
    for (const std::string& k : a)
      if (store.contains(k)) expectSameShape(fixture[k], store[k], where + "." + k);
    return;
  }
  if (fixture.is_array() && store.is_array()) {
    // Lengths are not compared: five entries against one checks index 0 only, and an empty list
    // matches any list. The tests can therefore write a single point or unit.
    for (size_t i = 0; i < std::min(fixture.size(), store.size()); ++i)
      expectSameShape(fixture[i], store[i], where + "[" + std::to_string(i) + "]");
    return;
  }
  // Reached by two kind words, or by values of different structure such as a list against "text".
  // Comparing the dumps puts both shapes in the failure message.
  EXPECT_EQ(fixture.dump(), store.dump()) << where;
}

// Walks the fixture's columns only, so a column found in the store row alone goes unnoticed.
// ASSERT leaves this function, not the calling test, which goes on to its next table; it also
// requires the return type to stay void.
void expectSameRow(const Json& fixture, const Json& store, const std::string& table) {
  ASSERT_TRUE(fixture.is_object()) << table;
  ASSERT_TRUE(store.is_object()) << table;
  for (auto it = fixture.begin(); it != fixture.end(); ++it) {
    // Must come before store[it.key()], which is not allowed on a const Json without that key. The
    // first missing column ends the row, so later columns are not compared in that run.
    ASSERT_TRUE(store.contains(it.key())) << table << "." << it.key();
    // The true argument unfolds JSON held as column text. The path grows on the way down, in the
    // form table.column[0].key, so a failure names the exact spot.
    expectSameShape(shape(it.value(), true), shape(store[it.key()], true), table + "." + it.key());
  }
}

// For columns that take their JSON as text; shape() parses that text back when the rows are
// compared.
QString jsonText(const Json& j) { return json::dump(j); }

// Holds the two dossiers each test compares: fixture is filled by the support code, store only
// through the repositories, apart from the photo and room helpers that supply values for them.
class ReportDossierStoresTest : public ::testing::Test {
 protected:
  // Declaration order matters: store is opened under docs.root(), so docs must be built first and,
  // being destroyed in reverse order, outlive it. The clock is likewise set before either dossier
  // is opened.
  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier fixture = ReportDossier::open();
  ReportDossier store{DossierDb::open(docs.root(), "dossiers/2026/par-les-ecrans"), docs.root()};
};

TEST_F(ReportDossierStoresTest, Gaz) {
  fixture.fillGaz();
  GazRepository repo(store.dossier());
  // The return value is dropped; the call is made before anything is written to the survey row, as
  // in the other tests that compare a diag table.
  repo.diag();
  repo.updateDiag({{"date_visite", "2026-03-05"}, {"type_gaz", "naturel"}, {"numero_compteur", "GZ-1"},
                   {"photo_compteur", store.photo("c")}, {"numero_pce", "GI1"}, {"titulaire_nom", "Martin"}});
  PointControle p;
  p.code = "C.1.2";
  p.domaine = "C1";
  p.statut = "N";
  p.photos = {store.photo("p")};
  p.pieces = {"Cuisine"};
  repo.savePoints({p});
  // The returned id ties the later calls together: updateAppareil and saveControlesAppareil must
  // both get it to reach the same appliance.
  const QString id = repo.addAppareil("Chaudière");
  // Photos are passed here as JSON text, unlike PointControle, which takes a list. The value of
  // taux_co is text on purpose of kind: "12" reads as "text", while 24.0 reads as "real".
  repo.updateAppareil(id, {{"marque", "Saunier Duval"}, {"localisation_piece_id", store.piece("Cuisine", "RDC")},
                           {"photos", jsonText(Json::array({json::str(store.photo("a"))}))},
                           {"type_raccordement", "Étanche"}, {"puissance_kw", 24.0}, {"taux_co", "12"}});
  ControleAppareilGaz c;
  c.code = "D.1.2";
  c.statut = "N";
  repo.saveControlesAppareil(id, {c});
  expectSameRow(fixture.row("diag_gaz"), store.row("diag_gaz"), "diag_gaz");
  // first() needs a list that is not empty, so fillGaz and addAppareil must each leave at least
  // one live row. Further appliances in the fixture are not compared.
  expectSameRow(fixture.liveRows("gaz_appareils").first(), store.liveRows("gaz_appareils").first(), "gaz_appareils");
}

TEST_F(ReportDossierStoresTest, Electricite) {
  fixture.fillElec();
  ElecRepository repo(store.dossier());
  repo.diag();
  repo.updateDiag({{"installation_alimentee", 1}, {"numero_pdl", "0987"}, {"photo_compteur", store.photo("c")},
                   {"date_visite", "2026-03-05"}});
  PointControle p;
  p.code = "B1.1.b";
  p.domaine = "B1";
  p.statut = "N";
  p.photos = {store.photo("p")};
  repo.savePoints({p});
  expectSameRow(fixture.row("diag_electricite"), store.row("diag_electricite"), "diag_electricite");
}

TEST_F(ReportDossierStoresTest, Amiante) {
  fixture.fillAmiante();
  AmianteRepository repo(store.dossier(), "DAPP");
  repo.diag();
  repo.updateDiag({{"laboratoire", "Eurofins"}, {"date_visite", "2026-03-05"}, {"perimetre_reperage", "Tout"}});
  // Ids chain the rows: the zone id is needed for its lists and for addPrelevement, and the id
  // that returns is needed for updatePrelevement.
  const QString zone = repo.addZpso();
  repo.updateZpso(zone, {{"nom", "Dalles de sol"}, {"materiau", "Dalles vinyle"}, {"resultat_evaluation", "Positif"},
                         {"decision_amiante", amiante::kParAnalyse}, {"statut_conservation", "bon"},
                         {"localisation", "Cuisine"}});
  // Both list columns go through saveZpsoList, which takes the column name and a plain list, so
  // the repository chooses their stored form and not the test.
  repo.saveZpsoList(zone, "photos", {store.photo("z")});
  repo.saveZpsoList(zone, "pieces_concernees", {store.piece("Cuisine", "RDC")});
  const QString sample = repo.addPrelevement(zone);
  repo.updatePrelevement(sample, {{"resultat_labo", amiante::kPositif}, {"etat_conservation", "bon"},
                                  {"localisation", "Cuisine"}, {"piece_id", store.piece("Cuisine", "RDC")}});
  expectSameRow(fixture.row("diag_amiante"), store.row("diag_amiante"), "diag_amiante");
  const Json fixtureZone = fixture.liveRows("zpso_amiante").first();
  const Json storeZone = store.liveRows("zpso_amiante").first();
  expectSameRow(fixtureZone, storeZone, "zpso_amiante");
  // shape() drops the values, so two different zone numbers of the same kind would pass
  // expectSameRow. The numbers are therefore compared as they are, and the sample numbers below
  // too.
  EXPECT_EQ(fixtureZone["numero_zpso"], storeZone["numero_zpso"]);
  const Json storeSample = store.liveRows("prelevement_amiante").first();
  expectSameRow(fixture.liveRows("prelevement_amiante").first(), storeSample, "prelevement_amiante");
  EXPECT_EQ(fixture.liveRows("prelevement_amiante").first()["numero_echantillon"], storeSample["numero_echantillon"]);
}

TEST_F(ReportDossierStoresTest, Crep) {
  fixture.fillCrep();
  CrepRepository repo(store.dossier(), "CREP");
  repo.diag();
  UniteDiagCrep u;
  u.id = "u1";
  u.pieceNom = "Séjour";
  u.numUd = 1;
  u.mesure1 = 1.4;
  u.typeDegradation = crep::kDegrade;
  // Computed from the fields set just above, so mesure1 and typeDegradation must be filled in
  // first. The two empty arguments mean that this unit has a single reading.
  u.classement = calculerClassementCrep(u.mesure1, std::nullopt, std::nullopt, u.typeDegradation);
  u.photos = {store.photo("u")};
  repo.saveUds({u});
  // The calibration values are decimals so that they read "real"; a concentration given as the
  // integer 1 would read "int" and fail against a decimal.
  repo.updateDiag({{"enfants_mineurs", 1}, {"etat_occupation", "Occupé"}, {"date_visite", "2026-03-05"},
                   {"facteurs_degradation", jsonText(Json::array({json::str(crep::facteursDegradation().value(0))}))},
                   {"etalonnage_entree_json",
                    jsonText(Json{{"numero_mesure", 1}, {"date", "2026-03-05"}, {"concentration", 1.02}})},
                   {"etalonnage_sortie_json",
                    jsonText(Json{{"numero_mesure", 3}, {"date", "2026-03-05"}, {"concentration", 0.98}})}});
  expectSameRow(fixture.row("diag_crep"), store.row("diag_crep"), "diag_crep");
}

TEST_F(ReportDossierStoresTest, Hap) {
  fixture.fillHap();
  HapRepository repo(store.dossier());
  repo.diag();
  Json carotte = HapRepository::newCarotte(0, 45.76, 4.83);
  // The second photo slot is null. It keeps its place in the list, and as "null" it matches
  // whatever the fixture has at index 1.
  carotte["photos"] = Json::array({json::str(store.photo("h")), nullptr});
  carotte["couches"] = Json::array({hap::defaultCouche(1, 40), hap::defaultCouche(2, 40)});
  carotte["done"] = true;
  // syncFlatFromCouches gets the carotte once its layers are set, and what it returns is what is
  // saved. Layers changed after this call would not be in the stored row.
  repo.saveCarottes({hap::syncFlatFromCouches(carotte)});
  repo.updateDiag({{"date_visite", "2026-03-05"}, {"labo_nom", "Eurofins"}});
  expectSameRow(fixture.row("diag_hap"), store.row("diag_hap"), "diag_hap");
}

TEST_F(ReportDossierStoresTest, Termites) {
  fixture.fillTermites();
  TermitesRepository repo(store.dossier());
  repo.diag();
  repo.updateDiag({{"date_visite", "2026-03-05"}, {"temps_passe_minutes", 90}, {"arrete_prefectoral", "oui"}});
  const QString id = repo.addConstat("Plinthes", store.piece("Séjour", "RDC"), "batiment", "Bois");
  // The encode helpers of the repository build the column text, so the JSON compared with the
  // fixture has the form the repository itself gives it.
  repo.updateConstat(id, {{"resultat", "indice"}, {"categorie_termite", "souterrain"},
                          {"indices_json", TermitesRepository::encodeIndices({"Galeries-tunnels"})},
                          {"photos", TermitesRepository::encodePhotos({store.photo("t")})}});
  repo.addNonVisitee("Combles", "Absence de trappe");
  expectSameRow(fixture.row("diag_termites"), store.row("diag_termites"), "diag_termites");
  expectSameRow(fixture.liveRows("termites_constats").first(), store.liveRows("termites_constats").first(),
                "termites_constats");
  expectSameRow(fixture.row("termites_parties_non_visitees"), store.row("termites_parties_non_visitees"),
                "termites_parties_non_visitees");
}

TEST_F(ReportDossierStoresTest, Dpe) {
  fixture.fillDpe();
  DpeRepository repo(store.dossier());
  repo.diag();
  repo.updateDiag({{"type_bien", "appartement"}, {"annee_construction", 1975}, {"surface_reference_m2", 64.5},
                   {"departement", "69"}, {"zone_climatique", "H1c"}, {"altitude_m", 170.0}});
  // Whole amounts are written 1180.0 and 1620.0 to pass them as doubles. The losses form a nested
  // object, whose keys are compared as well.
  repo.saveEngineResult({{"cep_m2_an", 182.46}, {"cef_m2_an", 140.12}, {"eges_m2_an", 32.8}, {"classe_energie", "D"},
                         {"classe_ges", "D"}, {"cout_annuel_min", 1180.0}, {"cout_annuel_max", 1620.0},
                         {"deperditions", {{"gv", 212.34}}}});
  repo.insert("dpe_murs", {{"nom", "Mur nord"}, {"type_mur", "beton_banche"}, {"surface_m2", 21.5},
                           {"etat_isolation", "isole"}, {"epaisseur_isolant_cm", 10.0}});
  repo.insert("dpe_baies", {{"type_baie", "fenetre"}, {"surface_m2", 2.4}, {"nombre", 2}});
  repo.insert("dpe_chauffages", {{"type_generateur", "chaudiere_gaz_condensation"}, {"puissance_kw", 24.0},
                                 {"annee_installation", 2015}});
  const Json fixtureDiag = fixture.row("diag_dpe");
  Json storeDiag = store.row("diag_dpe");
  expectSameRow(fixtureDiag, storeDiag, "diag_dpe");
  // Only the first live row of each table is compared; the table name is passed on so that a
  // failure says which of the three differs.
  for (const char* table : {"dpe_murs", "dpe_baies", "dpe_chauffages"})
    expectSameRow(fixture.liveRows(table).first(), store.liveRows(table).first(), table);
}

TEST_F(ReportDossierStoresTest, Mesurage) {
  fixture.fillMesurage();
  MesurageRepository repo(store.dossier());
  mesurage_parts::SimpleInput in;
  in.longueur = 5.4;
  in.largeur = 4.5;
  // 5.4 by 4.5 gives 24.3, the gross and net surface written in the row below. The id and the
  // timestamp are passed in, so the part does not depend on the run.
  const Json part = mesurage_parts::simplePart(in, "p1", "2026-03-05T09:00:00.000000Z");
  ColumnValues values{{"nom", "Séjour"}, {"niveau", "RDC"}, {"methode", "simple"}, {"hauteur_sous_plafond", 2.5},
                      {"surface_brute", 24.3}, {"surface_nette", 24.3},
                      {"parties_json", jsonText(Json::array({part}))}};
  // The flag columns are derived from the same part that goes into parties_json, so the two agree.
  // They must be appended before the insert, which writes the row in one go.
  values.append(mesurage_parts::flagColumns({part}));
  repo.insert(values);
  expectSameRow(fixture.liveRows("pieces_mesures").first(), store.liveRows("pieces_mesures").first(),
                "pieces_mesures");
}

TEST_F(ReportDossierStoresTest, TheComparisonCatchesAWrongKind) {
  // The comparison itself: an integer flag stored as text, or a JSON key renamed, is seen.
  const Json a{{"flag", 1}, {"list", "[{\"code\": \"A\", \"statut\": \"O\"}]"}};
  // 1 gives "int" and "1" gives "text", the difference expectSameShape reports when it compares
  // the dumps.
  EXPECT_NE(shape(a, false)["flag"], shape(Json{{"flag", "1"}}, false)["flag"]);
  // With column set to true the text is unfolded into its list, and each value is replaced by its
  // kind while the keys stay.
  EXPECT_EQ(shape(a["list"], true), Json::parse(R"([{"code": "text", "statut": "text"}])"));
  EXPECT_NE(shape(a["list"], true), shape(Json("[{\"code\": \"A\", \"etat\": \"O\"}]"), true));
}

}  // namespace
