/*
 * Checks the functions that shape a core and its layers as JSON, the merge of an edit sheet into a
 * core written meanwhile, and the repository that stores the cores as JSON text in one row of
 * diag_hap. A core holds its layers under "couches" and also flat fields that sum them up; older
 * cores have the flat fields alone and are given a layer when read. The plain functions are tested
 * on values in memory, the repository on a dossier in a temporary folder, where raw SQL puts in
 * texts the repository would not write itself.
 */
#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

#include "data/db/sqlite_db.h"
#include "data/dossier/dossier_db.h"
#include "features/hap/hap_carotte_edit_sheet.h"
#include "features/hap/hap_carottes.h"
#include "features/hap/hap_repository.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

// Every layer made here has the number 1 and keeps the default, empty asbestos conclusion. Tests
// that depend on either set it afterwards.
Json couche(const char* analyseAmiante, const char* conclusionHap, const Json& epaisseur, const char* pv,
            const char* commentaire) {
  Json c = hap::defaultCouche(1, epaisseur);
  c["analyse_amiante"] = analyseAmiante;
  c["conclusion_hap"] = conclusionHap;
  c["pv_analyse"] = pv;
  c["commentaire"] = commentaire;
  return c;
}

Json carotteWith(const std::vector<Json>& couches) {
  Json c = HapRepository::newCarotte(0);
  // newCarotte brings a layer of its own. It is dropped so that the core has exactly the given
  // layers, or an empty array when there are none.
  c["couches"] = Json::array();
  for (const Json& couche : couches) c["couches"].push_back(couche);
  return c;
}

// Gives the keys in the order the object holds them, so a comparison catches a key that moved as
// well as one that is missing.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The repository and the raw SQL of the tests work on the same open dossier, so each sees what the
// other wrote.
class HapRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/H");
    repo = std::make_unique<HapRepository>(dossier);
  }
  int rows() { return dossier->db().scalar("SELECT COUNT(*) FROM diag_hap").toInt(); }
  // Declared first and so destroyed last: the folder outlives the repository and the dossier
  // opened in it.
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<HapRepository> repo;
};

TEST(HapCarottes, NewCarotteNamesAndKeyOrder) {
  TestClock clock("2026-03-05T09:05:00");
  // The index starts at 0 and the name at 1, padded to two digits: 9 gives "Carotte 10", 99 gives
  // "Carotte 100".
  for (const auto& [index, name] : std::vector<std::pair<int, const char*>>{
           {0, "Carotte 01"}, {9, "Carotte 10"}, {99, "Carotte 100"}})
    EXPECT_EQ(hap::text(HapRepository::newCarotte(index), "reference"), QString(name)) << index;
  const Json c = HapRepository::newCarotte(2, 48.85, 2.35, "Parking nord");
  EXPECT_EQ(keysOf(c), (std::vector<std::string>{
                           "id", "reference", "lat", "lng", "cp", "commune", "adresse", "precision",
                           "date_prelevement", "heure_prelevement", "epaisseur_totale", "revetement", "photos",
                           "analyse_amiante", "conclusion_amiante", "analyse_hap", "conclusion_hap", "analyse_hct",
                           "conclusion_hct", "pv_analyse", "commentaire", "couches", "done"}));
  EXPECT_EQ(c["reference"], "Parking nord");
  EXPECT_EQ(c["lat"], 48.85);
  EXPECT_EQ(c["date_prelevement"], "05/03/2026");
  // The hour is not padded but the minutes are: 09:05 reads "9 h 05".
  EXPECT_EQ(c["heure_prelevement"], "9 h 05");
  // The two photo places always exist, null while empty, so a photo is addressed by its index.
  EXPECT_EQ(c["photos"].dump(), "[null,null]");
  EXPECT_EQ(c["done"], false);
  // The default position is a floating zero. The dump shows this, where comparing with 0 would not
  // tell the two forms apart.
  EXPECT_EQ(HapRepository::newCarotte(0)["lat"].dump(), "0.0");
  ASSERT_EQ(c["couches"].size(), 1u);
  EXPECT_EQ(keysOf(c["couches"][0]),
            (std::vector<std::string>{"id", "numero", "revetement", "epaisseur_mm", "analyse_amiante",
                                      "conclusion_amiante", "analyse_hap", "conclusion_hap", "analyse_hct",
                                      "conclusion_hct", "pv_analyse", "commentaire"}));
  EXPECT_EQ(c["couches"][0]["numero"], 1);
  EXPECT_NE(c["id"], c["couches"][0]["id"]);
}

TEST(HapCarottes, SyncFlatFromCouchesSummarisesTheLayers) {
  struct Case {
    std::vector<const char*> analyses;
    const char* expected;
  };
  // One "Oui" outweighs the rest wherever it stands, then "En attente" outweighs "Non".
  for (const Case& k : std::vector<Case>{{{"Non", "En attente", "Oui"}, "Oui"},
                                         {{"Non", "En attente"}, "En attente"},
                                         {{"Non", "Non"}, "Non"}}) {
    std::vector<Json> couches;
    for (const char* a : k.analyses) couches.push_back(couche(a, "<50", 10, "", ""));
    EXPECT_EQ(hap::syncFlatFromCouches(carotteWith(couches))["analyse_amiante"], k.expected) << k.expected;
  }

  // Traced: 40 + 25.5 + 0 gives 65.5. The empty report number and the empty comment are skipped,
  // so no stray separator appears. For conclusion_hap, "<50" is negative, the second layer gives
  // "500-1000", and the later "50-500" does not replace it.
  const Json flat = hap::syncFlatFromCouches(carotteWith({couche("Oui", "<50", 40, "A", "x"),
                                                          couche("Oui", "500-1000", 25.5, "", "y"),
                                                          couche("Oui", "50-500", 0, "B", "")}));
  EXPECT_EQ(flat["conclusion_hap"], "500-1000") << "the first positive layer, not the highest";
  EXPECT_EQ(flat["pv_analyse"], "A, B");
  EXPECT_EQ(flat["commentaire"], "x | y");
  EXPECT_EQ(flat["epaisseur_totale"], 65.5);
  // No layer has its asbestos result yet: absence is not concluded.
  EXPECT_EQ(flat["conclusion_amiante"], "");
  // Absence needs a conclusion on every layer: with both the core gets it, and clearing one takes
  // it away again.
  std::vector<Json> analysed{couche("Oui", "<50", 40, "A", "x"), couche("Oui", "<50", 25, "", "")};
  for (Json& c : analysed) c["conclusion_amiante"] = "Amiante non détecté";
  EXPECT_EQ(hap::syncFlatFromCouches(carotteWith(analysed))["conclusion_amiante"], "Amiante non détecté");
  analysed[1]["conclusion_amiante"] = "";
  EXPECT_EQ(hap::syncFlatFromCouches(carotteWith(analysed))["conclusion_amiante"], "") << "one layer waits";

  Json bare = couche("Oui", "<50", 10, "", "x");
  // A missing thickness counts as zero, and the total stays the integer 0, not 0.0. Equal comments
  // are both kept, as "x | x". With no positive layer, the conclusion remains "<50".
  bare.erase("epaisseur_mm");
  bare["revetement"] = "béton";
  bare["conclusion_amiante"] = "Amiante détecté";
  const Json noThickness = hap::syncFlatFromCouches(carotteWith({bare, bare}));
  EXPECT_EQ(noThickness["epaisseur_totale"].dump(), "0");
  EXPECT_EQ(noThickness["commentaire"], "x | x");
  EXPECT_EQ(noThickness["revetement"], "béton");
  EXPECT_EQ(noThickness["conclusion_amiante"], "Amiante détecté");
  EXPECT_EQ(noThickness["conclusion_hap"], "<50");
  EXPECT_EQ(hap::syncFlatFromCouches(carotteWith({couche("Oui", "<50", 40, "", "")}))["epaisseur_totale"].dump(), "40")
      << "whole thicknesses keep a whole total";

  // Without layers there is nothing to sum up: the core comes back unchanged, and its flat fields
  // are not wiped.
  const Json none = carotteWith({});
  EXPECT_EQ(hap::syncFlatFromCouches(none), none);
}

TEST(HapCarottes, PositiveTests) {
  // Case does not matter, accented capitals included. "Amiante non détecté" contains the word too,
  // so the negation has to be recognised. A JSON null counts as not positive.
  EXPECT_TRUE(hap::isAmiantePositive("Amiante détecté"));
  EXPECT_TRUE(hap::isAmiantePositive("DÉTECTÉ"));
  EXPECT_FALSE(hap::isAmiantePositive("Amiante non détecté"));
  EXPECT_FALSE(hap::isAmiantePositive(nullptr));
  // The value is a range in text form: "50-500" and "≥1000" are positive, "<50" and an empty text
  // are not.
  EXPECT_TRUE(hap::isHapPositive("50-500"));
  EXPECT_TRUE(hap::isHapPositive("≥1000"));
  EXPECT_FALSE(hap::isHapPositive("<50"));
  EXPECT_FALSE(hap::isHapPositive(""));
  EXPECT_FALSE(hap::isHapPositive(nullptr));
}

TEST(HapCarottes, EnsureCouchesBuildsOneLayerFromTheFlatFields) {
  // An older core: no "couches" key at all, and neither analysis fields nor a conclusion_hct.
  const Json old = Json::parse(R"({"id":"c1","reference":"Carotte 01","epaisseur_totale":35,"revetement":"béton",
    "conclusion_amiante":"Amiante détecté","conclusion_hap":"50-500","pv_analyse":"PV-7","commentaire":"fissuré"})");
  const Json c = hap::ensureCouches(old);
  ASSERT_EQ(c["couches"].size(), 1u);
  const Json& layer = c["couches"][0];
  EXPECT_EQ(layer["numero"], 1);
  EXPECT_EQ(layer["epaisseur_mm"], 35);
  EXPECT_EQ(layer["revetement"], "béton");
  EXPECT_EQ(layer["conclusion_amiante"], "Amiante détecté");
  EXPECT_EQ(layer["conclusion_hap"], "50-500");
  EXPECT_EQ(layer["conclusion_hct"], "");
  EXPECT_EQ(layer["pv_analyse"], "PV-7");
  EXPECT_EQ(layer["commentaire"], "fissuré");
  // The old core does not say which analyses were made. The layer has "Oui" for asbestos, which
  // has a conclusion, and an empty text for hct, which has none.
  EXPECT_EQ(layer["analyse_amiante"], "Oui");
  EXPECT_EQ(layer["analyse_hct"], "");

  // An empty array is treated like a missing one. With no flat fields to copy, the layer gets the
  // defaults: 10 mm of "enrobé".
  const Json defaults = hap::ensureCouches(Json::parse(R"({"id":"c2","couches":[]})"))["couches"][0];
  EXPECT_EQ(defaults["epaisseur_mm"], 10);
  EXPECT_EQ(defaults["revetement"], "enrobé");
  // A new layer has no analysis result until the laboratory gives one.
  EXPECT_EQ(defaults["conclusion_amiante"], "");
  EXPECT_EQ(defaults["conclusion_hap"], "");

  // A core that has layers comes back as it is, ids included, so reading it again does not change
  // it.
  const Json layered = HapRepository::newCarotte(0);
  EXPECT_EQ(hap::ensureCouches(layered), layered);
}

TEST(HapCarottes, DeletingALayerRenumbersAndKeepsTheLast) {
  Json c = carotteWith({couche("Oui", "<50", 10, "a", ""), couche("Oui", "<50", 10, "b", ""),
                        couche("Oui", "<50", 10, "c", "")});
  for (int i = 0; i < 3; ++i) c["couches"][i]["numero"] = i + 1;
  // The index starts at 0, so this removes "b". The layer "c" moves up and its number goes from 3
  // to 2.
  c = hap::withoutCouche(c, 1);
  ASSERT_EQ(c["couches"].size(), 2u);
  EXPECT_EQ(c["couches"][0]["numero"], 1);
  EXPECT_EQ(c["couches"][1]["numero"], 2);
  EXPECT_EQ(c["couches"][1]["pv_analyse"], "c");
  // Two layers are left: the inner call removes one, the outer call finds a single layer and
  // leaves it.
  c = hap::withoutCouche(hap::withoutCouche(c, 0), 0);
  EXPECT_EQ(c["couches"].size(), 1u) << "the last layer stays";
}

// The sheet's edits laid over the core as stored when it is saved: what another screen
// wrote meanwhile stays, unless the sheet edited that very key.
TEST(HapCarotteEditSheet, OnlyWhatWasEditedReplacesTheStoredCore) {
  // The common starting point of most cases: layers "a" and "b", numbered here because couche()
  // gives 1 to both.
  Json opened = carotteWith({couche("Oui", "<50", 10, "a", ""), couche("Oui", "<50", 20, "b", "")});
  for (int i = 0; i < 2; ++i) opened["couches"][i]["numero"] = i + 1;
  const Json flat = Json::parse(R"({"id":"c1","reference":"Carotte 01","epaisseur_totale":35,"pv_analyse":"PV-7",
    "photos":[null,null]})");

  using Touch = std::function<void(const QString& field)>;
  // Gives the name under which a layer's field is reported as touched. It is asked of the layer at
  // that index now, so after a removal it has to be called with the new index. Fields of the core
  // itself are reported by their plain key.
  const auto layer = [](const Json& sheet, int index, const char* key) {
    return HapCarotteEditSheet::coucheField(sheet["couches"][index], key);
  };
  // Three states meet in a case: the core as the sheet opened it, the sheet's edited copy, and the
  // stored core after another screen wrote to it. The check receives the merged core and that last
  // stored state.
  struct Case {
    const char* name;
    Json opened;
    Json stored;  // as another screen reads it
    // Edits the sheet's copy, telling `touch` the fields touched.
    std::function<void(Json& sheet, const Touch& touch)> edit;
    std::function<void(Json& stored)> meanwhile;
    std::function<void(const Json& saved, const Json& stored)> check;
  };
  const std::vector<Case> cases{
      {"a key edited here, another written elsewhere",
       opened,
       opened,
       [&](Json& sheet, const Touch& touch) {
         sheet["reference"] = "Sud";
         touch("reference");
       },
       [](Json& stored) {
         stored["lat"] = 43.8;
         stored["done"] = true;
       },
       [](const Json& saved, const Json&) {
         EXPECT_EQ(saved["reference"], "Sud");
         EXPECT_EQ(saved["lat"], 43.8);
         EXPECT_EQ(saved["done"], true);
       }},
      {"the same key edited in both: the sheet's wins",
       opened,
       opened,
       [&](Json& sheet, const Touch& touch) {
         // The core was opened with done already false, so the value does not differ from the
         // opened one. Only the reported touch makes it win over the true written elsewhere.
         sheet["done"] = false;
         touch("done");
       },
       [](Json& stored) { stored["done"] = true; },
       [](const Json& saved, const Json&) { EXPECT_EQ(saved["done"], false); }},
      {"a layer's key edited here, another key of it elsewhere",
       opened,
       opened,
       [&](Json& sheet, const Touch& touch) {
         // Layers are merged key by key: the thickness comes from the sheet, the report number
         // from the stored layer, and the other layer is untouched.
         sheet["couches"][1]["epaisseur_mm"] = 25.5;
         touch(layer(sheet, 1, "epaisseur_mm"));
       },
       [](Json& stored) { stored["couches"][1]["pv_analyse"] = "PV-9"; },
       [](const Json& saved, const Json&) {
         EXPECT_EQ(saved["couches"][1]["epaisseur_mm"], 25.5);
         EXPECT_EQ(saved["couches"][1]["pv_analyse"], "PV-9");
         EXPECT_EQ(saved["couches"][0]["epaisseur_mm"], 10);
       }},
      {"a layer removed here, a photo taken elsewhere",
       opened,
       opened,
       [&](Json& sheet, const Touch& touch) {
         // The removal is not reported as a touch, so the merge has to see it by comparing the
         // sheet with the opened core. "b" is then at index 0, which is where the comment goes.
         sheet = hap::withoutCouche(sheet, 0);
         sheet["couches"][0]["commentaire"] = "fissuré";
         touch(layer(sheet, 0, "commentaire"));
       },
       [](Json& stored) { stored["photos"][0] = "hap_avant.jpg"; },
       [](const Json& saved, const Json&) {
         ASSERT_EQ(saved["couches"].size(), 1u);
         EXPECT_EQ(saved["couches"][0]["pv_analyse"], "b");
         EXPECT_EQ(saved["couches"][0]["commentaire"], "fissuré");
         EXPECT_EQ(saved["couches"][0]["numero"], 1);
         EXPECT_EQ(saved["photos"][0], "hap_avant.jpg");
       }},
      {"a layer added here, one removed elsewhere that the sheet edited",
       opened,
       opened,
       [&](Json& sheet, const Touch& touch) {
         // This edit is lost on purpose: its layer is removed elsewhere, and an edit does not
         // bring a layer back.
         sheet["couches"][0]["commentaire"] = "perdu";
         touch(layer(sheet, 0, "commentaire"));
         // The new layer is not reported either, yet it is saved with its content. Stored "b" plus
         // the added "c" makes two layers, so the number 3 given here becomes 2.
         sheet["couches"].push_back(hap::defaultCouche(3));
         sheet["couches"][2]["pv_analyse"] = "c";
       },
       [](Json& stored) { stored = hap::withoutCouche(stored, 0); },
       [](const Json& saved, const Json&) {
         ASSERT_EQ(saved["couches"].size(), 2u);
         EXPECT_EQ(saved["couches"][0]["pv_analyse"], "b");
         EXPECT_EQ(saved["couches"][0]["commentaire"], "");
         EXPECT_EQ(saved["couches"][1]["pv_analyse"], "c");
         EXPECT_EQ(saved["couches"][1]["numero"], 2);
       }},
      {"a photo removed here",
       opened,
       opened,
       [&](Json& sheet, const Touch& touch) {
         // Photos are reported by place. Only place 1 is cleared, and the photo stored meanwhile
         // at place 0 stays.
         sheet["photos"][1] = nullptr;
         touch("photos/1");
       },
       [](Json& stored) {
         stored["photos"][0] = "hap_avant.jpg";
         stored["photos"][1] = "hap_apres.jpg";
       },
       [](const Json& saved, const Json&) {
         EXPECT_EQ(saved["photos"], Json::parse(R"(["hap_avant.jpg",null])"));
       }},
      {"an older core's layer, read again with another id, is known by its place",
       hap::ensureCouches(flat),
       hap::ensureCouches(flat),
       [&](Json& sheet, const Touch& touch) {
         // The opened and the stored core were each given their layer by a separate call, so the
         // ids differ and cannot match them. The position does, and the saved layer keeps the
         // stored id.
         sheet["couches"][0]["commentaire"] = "fissuré";
         touch(layer(sheet, 0, "commentaire"));
       },
       [](Json& stored) { stored["reference"] = "Nord"; },
       [](const Json& saved, const Json& stored) {
         ASSERT_EQ(saved["couches"].size(), 1u);
         EXPECT_EQ(saved["couches"][0]["id"], stored["couches"][0]["id"]);
         EXPECT_EQ(saved["couches"][0]["commentaire"], "fissuré");
         EXPECT_EQ(saved["couches"][0]["pv_analyse"], "PV-7");
         EXPECT_EQ(saved["reference"], "Nord");
       }},
      {"nothing edited: the stored core as it is",
       opened,
       opened,
       [](Json&, const Touch&) {},
       [](Json& stored) { stored["couches"][0]["pv_analyse"] = "z"; },
       [](const Json& saved, const Json& stored) { EXPECT_EQ(saved, stored); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sheet starts as a copy of the opened core, which stays intact as the reference for the
    // merge. The other screen's write comes before the merge, as it would before a save.
    Json sheet = c.opened;
    QStringList touched;
    c.edit(sheet, [&](const QString& field) { touched << field; });
    Json stored = c.stored;
    c.meanwhile(stored);
    c.check(HapCarotteEditSheet::overStored(stored, c.opened, sheet, touched), stored);
  }
}

TEST(HapCarottes, LocatedAndPhotoPrefix) {
  EXPECT_FALSE(hap::isLocated(HapRepository::newCarotte(0)));
  // Missing coordinates count as no position. One coordinate other than zero is enough, so a core
  // on latitude 0.0 is located.
  EXPECT_FALSE(hap::isLocated(Json::parse(R"({"id":"x"})")));
  EXPECT_TRUE(hap::isLocated(HapRepository::newCarotte(0, 0.0, 2.5)));
  EXPECT_EQ(hap::photoPrefix("Carotte 01", "avant"), QString("hap_Carotte_01_avant"));
  // Letters, digits, "-" and "_" stay, and each other character becomes one underscore, so no path
  // separator is left in a file name. "../../" gives six, after the one that follows "hap"; "é"
  // gives one, not one for each of its bytes.
  EXPECT_EQ(hap::photoPrefix("../../x", "apres"), QString("hap_______x_apres"));
  EXPECT_EQ(hap::photoPrefix("C-1_é/\\", "avant"), QString("hap_C-1_____avant"));
}

TEST_F(HapRepositoryTest, FirstAccessInsertsOneRowWithoutAVisitDay) {
  TestClock clock("2026-06-14T10:00:00");
  // Reading is what creates the row, with its default values. The visit day stays null although
  // the clock has a date.
  const QVariantMap row = repo->diag();
  EXPECT_TRUE(row.value("date_visite").isNull());
  EXPECT_EQ(row.value("accompagnateur").toString(), QString("Sans accompagnateur"));
  EXPECT_EQ(row.value("norme_reference").toString(), QString("NF X 46-102"));
  EXPECT_EQ(row.value("carottes_json").toString(), QString("[]"));
  EXPECT_EQ(repo->diag().value("id"), row.value("id"));
  EXPECT_EQ(rows(), 1) << "a second access inserts nothing";
  repo->updateDiag({{"labo_nom", "Labo Sud"}, {"date_commande", "01/06/2026"}});
  EXPECT_EQ(repo->diag().value("labo_nom").toString(), QString("Labo Sud"));
  // The keys of the map name columns. One that is not a plain column name is refused with an
  // exception.
  EXPECT_THROW(repo->updateDiag({{"labo_nom = 'x', id", "y"}}), std::runtime_error);
}

TEST_F(HapRepositoryTest, CarottesRoundTripAndUnreadableTextIsKeptAside) {
  EXPECT_TRUE(repo->carottes().isEmpty());
  Json c = HapRepository::newCarotte(0, 43.6, 3.9);
  c["couches"][0]["epaisseur_mm"] = 12.5;
  // No value returned means that the stored text was readable and nothing had to be put aside.
  EXPECT_FALSE(repo->saveCarottes({c, HapRepository::newCarotte(1)}).has_value());
  const QList<Json> back = repo->carottes();
  ASSERT_EQ(back.size(), 2);
  // The dumps are compared because equality of values would let 0 pass for 0.0.
  EXPECT_EQ(back[0].dump(), c.dump()) << "key order and number forms survive";

  // An older core without layers reads with one.
  dossier->db().execute("UPDATE diag_hap SET carottes_json = ?", {R"([{"id":"old","reference":"R","epaisseur_totale":20}])"});
  ASSERT_EQ(repo->carottes().size(), 1);
  EXPECT_EQ(repo->carottes()[0]["couches"][0]["epaisseur_mm"], 20);

  // Three texts that are not a list of cores: an object, an array of numbers, and JSON cut short.
  // Each reads as no cores, without an exception.
  for (const char* bad : {"{\"id\":1}", "[1, 2]", "[{\"id\":"}) {
    dossier->db().execute("UPDATE diag_hap SET carottes_json = ?", {QString(bad)});
    EXPECT_TRUE(repo->carottes().isEmpty()) << bad;
    // Saving replaces the unreadable text, so it is copied to a file first. The path returned is
    // relative to the dossier's folder, and the copy matches the old text byte for byte.
    const auto kept = repo->saveCarottes({c});
    ASSERT_TRUE(kept.has_value()) << bad;
    QFile copy(QDir(dossier->dir()).filePath(*kept));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(bad));
    EXPECT_EQ(repo->carottes().size(), 1);
  }
}

}  // namespace
