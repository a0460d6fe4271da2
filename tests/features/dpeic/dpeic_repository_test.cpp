/*
 * Exercises the dossier storage of a building survey, and the naming, decoding and catalogue
 * helpers used with it. Repository tests work on a temporary database: they write through
 * DpeicRepository, then read back through it or with direct SQL where deleted rows must be seen.
 * Rows belong to one building, created on demand, and derived values such as codes, bridge lengths
 * and wall names are recomputed from the live rows. The last tests need no dossier; they check how
 * JSON columns are decoded, which labels codes receive, and how the bundled catalogues merge and
 * refer to one another.
 */
#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_vocabulaire.h"
#include "shared/asset_bundle.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

class DpeicRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/IMM");
    repo = std::make_unique<DpeicRepository>(dossier);
  }
  SqliteDb& db() { return dossier->db(); }
  // Counts raw rows, including those marked deleted and those of other buildings, which list()
  // leaves out. The table name is pasted into the SQL, so pass literals only.
  qint64 count(const QString& table) { return db().scalar("SELECT COUNT(*) FROM " + table).toLongLong(); }
  QString paroi(const QString& type, const QVariant& orientation, const QVariant& adjacent, double longueur = 0) {
    return repo->insert(DpeicRepository::kParoisTypes,
                        {{"type_paroi", type}, {"orientation", orientation}, {"adjacent_a", adjacent},
                         {"longueur", longueur}});
  }

  TempDocuments docs;
  // Never handed to the repository, yet the updated_at check depends on its start time. As a
  // member it exists before SetUp opens the dossier.
  TestClock clock{"2026-03-05T09:00:00Z", std::chrono::seconds(1)};
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeicRepository> repo;
};

TEST_F(DpeicRepositoryTest, EmptyDossierGetsExactlyOneBuilding) {
  // Asks for a list before anything has requested the building, so the read has to cope with an
  // empty dossier.
  EXPECT_TRUE(repo->list(DpeicRepository::kLogements).empty());
  const QString id = repo->immeuble().value("id").toString();
  repo->logements();
  repo->nextCode(DpeicRepository::kParoisTypes, "M");
  // A second repository on the same dossier must find the stored building, not create its own.
  DpeicRepository other(dossier);
  EXPECT_EQ(other.immeuble().value("id").toString(), id);
  EXPECT_EQ(count("immeubles_dpeic"), 1);
  // Even a deleted building stays the one in use.
  db().execute("UPDATE immeubles_dpeic SET deleted_at = '2026'");
  EXPECT_EQ(repo->immeuble().value("id").toString(), id);
  EXPECT_EQ(count("immeubles_dpeic"), 1);
}

TEST_F(DpeicRepositoryTest, RowsKeepColumnOrderAndInsertLaysValuesOver) {
  // The values are given with ordre before numero_lot on purpose: the row read back must follow
  // the table's column order, not the caller's.
  const QString id = repo->insert(DpeicRepository::kLogements, {{"ordre", 2}, {"numero_lot", "7"}});
  const SqlRow row = *repo->byId(DpeicRepository::kLogements, id);
  EXPECT_EQ(row.names, db().select("SELECT * FROM logements_dpeic").front().names);
  EXPECT_EQ(row.names.front(), "id");
  EXPECT_EQ(row.value("numero_lot").toString(), "7");
  // The caller gave no immeuble_id; insert filled it in.
  EXPECT_EQ(row.value("immeuble_id").toString(), repo->immeuble().value("id").toString());
  // The prefix stops before the last digit of the seconds, so stamps from 09:00:00 to 09:00:09
  // pass. Many more clock steps before this insert would break the check.
  EXPECT_TRUE(row.value("updated_at").toString().startsWith("2026-03-05T09:00:0"));

  // A caller's column that the table lacks is refused before any SQL is built.
  EXPECT_THROW(repo->insert(DpeicRepository::kLogements, {{"x) VALUES (1); --", 1}}), std::runtime_error);
  EXPECT_THROW(repo->update(DpeicRepository::kLogements, id, {{"surface = 0, etage", "1"}}), std::runtime_error);
  // Table names are checked too, since they can't be bound as SQL parameters.
  EXPECT_THROW(repo->list("missions"), std::runtime_error);
}

TEST_F(DpeicRepositoryTest, ListBindsItsConditionAndByIdSeesOnlyLiveRows) {
  const QString a = paroi("mur-exterieur", "S", QVariant());
  const QString b = paroi("plancher-bas", QVariant(), "terre-plein");
  EXPECT_EQ(repo->list(DpeicRepository::kParoisTypes, "type_paroi = ?", {"plancher-bas"}).size(), 1u);
  // An id from outside is a value, never SQL.
  EXPECT_FALSE(repo->byId(DpeicRepository::kParoisTypes, "x' OR '1'='1").has_value());
  // A caller's OR stays inside the building's rows.
  db().execute("INSERT INTO parois_types_dpeic (id, updated_at, immeuble_id) VALUES ('autre', 'x', 'ailleurs')");
  // Two walls belong to this building and one row to another. If the condition were appended
  // without parentheses, its OR would escape the building filter and the result would be 3.
  EXPECT_EQ(repo->list(DpeicRepository::kParoisTypes, "1 = 1 OR 1 = 1").size(), 2u);
  repo->remove(DpeicRepository::kParoisTypes, a);
  EXPECT_FALSE(repo->byId(DpeicRepository::kParoisTypes, a).has_value());
  EXPECT_TRUE(repo->byId(DpeicRepository::kParoisTypes, b).has_value());
}

TEST_F(DpeicRepositoryTest, RemoveDeletesCountsAndMarksEverythingElse) {
  const QString type = repo->insert(DpeicRepository::kMenuiseriesTypes, {{"code", "F1"}});
  const QString comptage = repo->insert(DpeicRepository::kComptages, {{"menuiserie_type_id", type}, {"nb", 3}});
  const QString mur = paroi("mur-exterieur", "N", QVariant());
  // The two removals differ by table: a window count disappears from its table, while a wall keeps
  // its row and gets a deleted_at. Direct SQL shows the difference, because list() hides the wall
  // either way.
  repo->remove(DpeicRepository::kComptages, comptage);
  repo->remove(DpeicRepository::kParoisTypes, mur);
  EXPECT_EQ(count("comptages_menuiseries_dpeic"), 0);
  EXPECT_EQ(count("parois_types_dpeic"), 1);
  EXPECT_FALSE(db().scalar("SELECT deleted_at FROM parois_types_dpeic").isNull());
  EXPECT_TRUE(repo->list(DpeicRepository::kParoisTypes).empty());
}

TEST_F(DpeicRepositoryTest, NextCodeCountsOnlyLiveFullMatches) {
  for (const char* code : {"PB1", "PB3", "PH2", "PBx", "PB12b"})
    repo->insert(DpeicRepository::kParoisTypes, {{"code", code}});
  // The next code is the highest number plus one, so the gap at PB2 is not filled. PBx and PB12b
  // don't match the prefix followed by digits alone; if PB12b counted, the result would be PB13.
  EXPECT_EQ(repo->nextCode(DpeicRepository::kParoisTypes, "PB"), "PB4");
  EXPECT_EQ(repo->nextCode(DpeicRepository::kParoisTypes, "M"), "M1");
  repo->insert(DpeicRepository::kParoisTypes, {{"code", "M07"}});
  // M07 is read as the number 7, and the new code is written without the leading zero.
  EXPECT_EQ(repo->nextCode(DpeicRepository::kParoisTypes, "M"), "M8");
  const QString dix = repo->insert(DpeicRepository::kParoisTypes, {{"code", "M10"}});
  // Removing M10 makes 7 the highest live number again, so the number of a removed row can be
  // given out a second time.
  repo->remove(DpeicRepository::kParoisTypes, dix);
  EXPECT_EQ(repo->nextCode(DpeicRepository::kParoisTypes, "M"), "M8");
}

TEST_F(DpeicRepositoryTest, ReleveIsCreatedOnceAndUpdatedInPlace) {
  // The first releve() call for a dwelling creates its record and later calls find it again, so
  // the id must not change between them.
  const QString logement = repo->insert(DpeicRepository::kLogements, {{"numero_lot", "1"}});
  const QString id = repo->releve(logement).value("id").toString();
  EXPECT_EQ(repo->releve(logement).value("id").toString(), id);
  repo->updateReleve(logement, {{"notes", "Chaudière neuve"}});
  EXPECT_EQ(count("releves_logements_dpeic"), 1);
  const SqlRow r = repo->releve(logement);
  EXPECT_EQ(r.value("notes").toString(), "Chaudière neuve");
  // The update named only notes, so this value comes from the creation of the record and must
  // survive the update.
  EXPECT_EQ(r.value("conformite_syndic").toString(), "non-applicable");
  // updateReleve alone also creates the record.
  const QString autre = repo->insert(DpeicRepository::kLogements, {{"numero_lot", "2"}});
  repo->updateReleve(autre, {{"notes", "x"}});
  EXPECT_EQ(count("releves_logements_dpeic"), 2);
}

TEST_F(DpeicRepositoryTest, AutomaticBridgeLengths) {
  EXPECT_EQ(repo->longueurAutoPont("plancher-intermediaire"), 0);  // no level count
  paroi("mur-exterieur", "N", QVariant(), 12);
  paroi("mur-exterieur", "S", QVariant(), 8);
  paroi("mur-lnc", QVariant(), "garage", 30);
  // Walls alone are not enough: without a level count the intermediate floor length stays 0.
  EXPECT_EQ(repo->longueurAutoPont("plancher-intermediaire"), 0);
  repo->updateImmeuble({{"nb_niveaux", 5}});
  // Only the outer walls count: 12 + 8 = 20, leaving out the 30 of the mur-lnc wall. The low and
  // high floors take that sum once, and the intermediate floors come to twice the sum with five
  // levels.
  EXPECT_DOUBLE_EQ(repo->longueurAutoPont("plancher-intermediaire"), 40);
  EXPECT_DOUBLE_EQ(repo->longueurAutoPont("plancher-bas"), 20);
  EXPECT_DOUBLE_EQ(repo->longueurAutoPont("plancher-haut"), 20);
  // A refend has no automatic length, whatever the walls and levels.
  EXPECT_EQ(repo->longueurAutoPont("refend"), 0);

  const QString fenetre = repo->insert(DpeicRepository::kMenuiseriesTypes, {{"largeur", 1.2}, {"hauteur", 1.0}});
  const QString porte = repo->insert(DpeicRepository::kMenuiseriesTypes, {{"largeur", 0.9}, {"hauteur", QVariant()}});
  const QString ancien = repo->insert(DpeicRepository::kMenuiseriesTypes, {{"largeur", 5.0}, {"hauteur", 5.0}});
  repo->insert(DpeicRepository::kComptages, {{"menuiserie_type_id", fenetre}, {"nb", 10}});
  repo->insert(DpeicRepository::kComptages, {{"menuiserie_type_id", porte}, {"nb", 2}});
  repo->insert(DpeicRepository::kComptages, {{"menuiserie_type_id", ancien}, {"nb", 4}});
  repo->insert(DpeicRepository::kComptages, {{"menuiserie_type_id", "inconnu"}, {"nb", 4}});
  // Each count adds its number times the perimeter of its type. The window gives 10 × 2 × (1.2 +
  // 1.0) = 44, the door 2 × 2 × 0.9 = 3.6 with its null height taken as 0, and the third type 4 ×
  // 2 × (5 + 5) = 80. The count pointing to an unknown type adds nothing.
  EXPECT_DOUBLE_EQ(repo->longueurAutoPont("menuiserie"), 44 + 3.6 + 80);
  repo->remove(DpeicRepository::kMenuiseriesTypes, ancien);
  // The count row of the removed type is still stored, but it drops out of the total because its
  // type is no longer live.
  EXPECT_DOUBLE_EQ(repo->longueurAutoPont("menuiserie"), 44 + 3.6);

  repo->insert(DpeicRepository::kPonts, {{"type_pont", "refend"}, {"longueur", 10.0}, {"psi", 0.55}});
  repo->insert(DpeicRepository::kPonts, {{"type_pont", "autre"}, {"longueur", QVariant()}, {"psi", 0.2}});
  const QString supprime = repo->insert(DpeicRepository::kPonts, {{"longueur", 100.0}, {"psi", 1.0}});
  repo->remove(DpeicRepository::kPonts, supprime);
  // The sum of length times psi: 10 × 0.55 = 5.5. The null length contributes 0, and the removed
  // bridge would have added 100.
  EXPECT_DOUBLE_EQ(repo->deperditionPontsTotale(), 5.5);
}

TEST_F(DpeicRepositoryTest, WallNamesOverTheListedKinds) {
  std::vector<std::pair<QString, QString>> added;  // id, expected name
  // Inserts the wall at once and records the name expected for it, so the calls below also fix the
  // row order that the final loop compares by position.
  auto add = [&](const QString& type, const QVariant& o, const QVariant& a, const QString& name) {
    added.push_back({paroi(type, o, a), name});
  };
  add("mur-exterieur", "S", QVariant(), "Mur extérieur Sud 1");
  add("mur-exterieur", "S", QVariant(), "Mur extérieur Sud 2");
  // "S" and "Sud" share a label but are numbered apart, because the rank compares stored values.
  // That is why the same two names appear twice.
  add("mur-exterieur", "Sud", QVariant(), "Mur extérieur Sud 1");
  add("mur-exterieur", "Sud", QVariant(), "Mur extérieur Sud 2");
  add("mur-exterieur", QVariant(), QVariant(), "Mur extérieur 1");
  add("mur-lnc", QVariant(), "cage-escalier", "Mur sur cage d'escalier 1");
  add("mur-lnc", QVariant(), QVariant(), "Mur sur LNC 1");
  add("mitoyen", QVariant(), "autre-batiment", "Mur mitoyen sur autre bâtiment 1");
  add("mitoyen", QVariant(), "", "Mur mitoyen 1");
  add("plancher-bas", QVariant(), "exterieur", "Plancher bas extérieur 1");
  add("plancher-bas", QVariant(), "vide-sanitaire", "Plancher bas sur vide sanitaire 1");
  add("plancher-haut", QVariant(), "combles-perdus", "Plafond sous combles perdus 1");
  add("plancher-haut", QVariant(), "combles-amenages", "Plafond sous rampant 1");
  add("plancher-haut", QVariant(), "toiture-terrasse", "Plafond toiture-terrasse 1");
  add("plancher-haut", QVariant(), QVariant(), "Plafond 1");
  // An adjacency with no label is shown by its stored code, so the name still tells something.
  add("plancher-haut", QVariant(), "local-inconnu", "Plafond sous local-inconnu 1");
  add("refend", QVariant(), QVariant(), "Paroi 1");
  const std::vector<SqlRow> all = repo->list(DpeicRepository::kParoisTypes);
  // Must stop the test on a mismatch, since the loop uses one index for both vectors.
  ASSERT_EQ(all.size(), added.size());
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(dpeic::paroiDisplayName(all[i], all), added[i].second) << i;
  // A wall outside the list counts as first; a code names an unlisted kind.
  SqlRow loose = all.back();
  // The copy keeps its kind and adjacency; only the id changes, so no row of the list can match
  // it.
  setColumn(loose, "id", "absent");
  EXPECT_EQ(dpeic::paroiOrderIndex(loose, all), 1);
  setColumn(loose, "code", "R1");
  EXPECT_EQ(dpeic::paroiDisplayName(loose, all), "R1");
}

TEST(DpeicJsonColumnsTest, MapsListsAndPlacedWindows) {
  // Valid JSON of the wrong shape gives an empty object, as a null column does, so callers can
  // always look up keys.
  EXPECT_EQ(DpeicRepository::jsonMap(QString("[1]")), Json::object());
  EXPECT_EQ(DpeicRepository::jsonMap(QString("")), Json::object());
  EXPECT_EQ(DpeicRepository::jsonMap(QVariant()), Json::object());
  // Keys keep their stored order, "b" before "a", so decoding and dumping leave the text
  // unchanged.
  EXPECT_EQ(DpeicRepository::jsonMap(QString("{\"b\":1,\"a\":\"2\"}")).dump(), "{\"b\":1,\"a\":\"2\"}");
  EXPECT_EQ(DpeicRepository::jsonList(QString("{}")), Json::array());
  EXPECT_EQ(DpeicRepository::jsonList(QString("[1.0,\"x\"]")).dump(), "[1.0,\"x\"]");

  const QList<MenuiseriePlacee> two{{"t1", 2}, {"t2", 1}};
  EXPECT_EQ(DpeicRepository::encodeMenuiseriesPlacees(two),
            "[{\"menuiserie_type_id\":\"t1\",\"nb\":2},{\"menuiserie_type_id\":\"t2\",\"nb\":1}]");
  // Three stored shapes decode to the same list: the array that the encoder writes, an object from
  // type id to count, and an array using type_id. Counts may also be numeric text or 1.0.
  for (const char* stored : {"[{\"menuiserie_type_id\":\"t1\",\"nb\":2},{\"menuiserie_type_id\":\"t2\",\"nb\":1}]",
                             "{\"t1\":2,\"t2\":1.0}", "[{\"type_id\":\"t1\",\"nb\":\"2\"},{\"type_id\":\"t2\",\"nb\":1}]"})
    EXPECT_EQ(DpeicRepository::menuiseriesPlacees(QString(stored)), two) << stored;
  // In an array entry, a null or absent count means one window.
  EXPECT_EQ(DpeicRepository::menuiseriesPlacees(QString(R"([{"type_id":"t1","nb":null},{"type_id":"t2"}])")),
            (QList<MenuiseriePlacee>{{"t1", 1}, {"t2", 1}}));
  // A fractional count is truncated, 2.9 to 2, and an entry whose count is not a number is dropped
  // without losing the others.
  EXPECT_EQ(DpeicRepository::menuiseriesPlacees(QString(R"({"t1":2.9,"t2":"x"})")), (QList<MenuiseriePlacee>{{"t1", 2}}));
  // Entries with a null id or that are not objects are skipped, not reported as errors.
  EXPECT_TRUE(DpeicRepository::menuiseriesPlacees(QString(R"([{"type_id":null,"nb":3},5,"t1"])")).isEmpty());
  EXPECT_TRUE(DpeicRepository::menuiseriesPlacees(QString("pas du json")).isEmpty());
  EXPECT_TRUE(DpeicRepository::menuiseriesPlacees(QVariant()).isEmpty());
}

TEST(DpeicVocabularyTest, LabelsAsListed) {
  // The same code has a different label in each list: "rampant" as an adjacency, "Combles
  // aménagés" as a roof type. Wall names take the first.
  EXPECT_EQ(dpeic::adjacenceLabel("combles-amenages"), "rampant");
  EXPECT_EQ(dpeic::adjacenceLabel("enterre"), dpeic::adjacenceLabel("paroi-enterree"));
  // Both the short code and the full word are accepted, so walls stored either way read the same.
  EXPECT_EQ(dpeic::orientationLabel("S"), "Sud");
  EXPECT_EQ(dpeic::orientationLabel("Sud"), "Sud");
  EXPECT_EQ(dpeic::orientationLabel("NO"), "Nord-Ouest");
  EXPECT_EQ(dpeic::labelOf(dpeic::planchersHauts(), "combles-amenages"), "Combles aménagés");
  EXPECT_EQ(dpeic::planchersBas().size(), 5);
  EXPECT_EQ(dpeic::pontKinds().size(), 6);
  // Reads the entry by position, so reordering the list breaks this check even if the values stay
  // right.
  EXPECT_EQ(dpeic::pontKinds()[3].psiDefaut, 0.55);
}

TEST(DpeicCataloguesTest, BundledCataloguesHoldEveryListTheScreensRead) {
  const Json data = mergeDpeicCatalogues([](const QString& n) { return AssetBundle::bytes(dpeicCatalogueAsset(n)); });
  for (const char* key : {"GENERATEURS", "GENERATEURS_ECS", "EMETTEURS", "REGULATIONS", "VENTILS", "COMPOSITIONS_MURS",
                          "COMPOSITIONS_PLANCHER_BAS", "COMPOSITIONS_PLANCHER_HAUT", "ISOLATION_TYPES"}) {
    // Stops at the first absent or empty list, so neither the loop below nor the cross-checks read
    // entries that aren't there.
    ASSERT_TRUE(data.contains(key) && data[key].is_array() && !data[key].empty()) << key;
    for (const Json& entry : data[key]) EXPECT_TRUE(entry["value"].is_string() && entry["label"].is_string()) << key;
  }
  // Emitters and brand categories name generators and categories that exist.
  auto values = [&](const char* key) {
    // Collects the value codes of one list, so that the maps below can be checked against codes
    // that exist.
    std::set<std::string> out;
    for (const Json& e : data[key]) out.insert(e["value"]);
    return out;
  };
  // The keys must be known generators and every listed emitter must be in EMETTEURS; otherwise a
  // choice would point to an entry with no label.
  for (const auto& [generateur, emetteurs] : data["EMETTEURS_PAR_GENERATEUR"].items()) {
    EXPECT_TRUE(values("GENERATEURS").count(generateur)) << generateur;
    for (const Json& e : emetteurs) EXPECT_TRUE(values("EMETTEURS").count(e)) << e;
  }
  for (const char* map : {"CATEGORIE_MARQUE_PAR_GENERATEUR", "CATEGORIE_MARQUE_PAR_ECS"})
    for (const auto& [g, categorie] : data[map].items())
      EXPECT_TRUE(data["MARQUES_PAR_CATEGORIE"].contains(categorie)) << g;
}

TEST(DpeicCataloguesTest, LaterFileWinsAndABadFileFailsTheWhole) {
  auto merged = mergeDpeicCatalogues([](const QString& n) -> QByteArray {
    if (n == "chauffage") return R"({"A": [1], "B": 1})";
    if (n == "derived") return R"({"A": [2]})";
    return "{}";
  });
  // Merging works on whole top-level keys: "A" becomes [2], not [1, 2], and "B" stays because no
  // later catalogue replaces it. This relies on chauffage being merged before derived.
  EXPECT_EQ(merged.dump(), R"({"A":[2],"B":1})");
  // A catalogue whose top level is an array has no keys to merge, so the call throws even though
  // the other catalogues are valid.
  EXPECT_THROW(mergeDpeicCatalogues([](const QString& n) -> QByteArray { return n == "arrete" ? "[]" : "{}"; }),
               std::runtime_error);
  // An error raised by the reader comes through with its own type. The explicit return type is
  // needed because one branch returns bytes and the other a string literal.
  EXPECT_THROW(mergeDpeicCatalogues([](const QString& n) -> QByteArray {
                 if (n == "constants") return AssetBundle::bytes("assets/data/dpeic/absent.json");
                 return "{}";
               }),
               AssetMissingError);
}

}  // namespace
