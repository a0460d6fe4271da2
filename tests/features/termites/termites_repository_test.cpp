/*
 * Drives the termite repository directly on a dossier database in a temporary folder, without
 * providers or screens. Tree rooms and measured rooms are inserted separately because the import
 * joins them by name: it reads descriptions from the measured rooms and writes findings on the
 * tree rooms. The other tests cover the single survey row, the order and counts of the findings,
 * the parts not visited, and the static functions that turn JSON into text and back.
 */
#include <gtest/gtest.h>

#include "data/db/sqlite_db.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "features/termites/termites_repository.h"
#include "shared/random.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

class TermitesRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/T");
    repo = std::make_unique<TermitesRepository>(dossier);
  }
  SqliteDb& db() { return dossier->db(); }
  // A room of the building tree only (no measured room mirrors it).
  QString treeRoom(const QString& nom, const QString& niveau = "RDC") {
    DescriptifRepository tree(dossier);
    return tree.ensurePiece(nom, niveau);
  }
  // The description is stored as given, so that broken text can be tested as well as valid JSON; a
  // deletedAt value puts the room in the trash.
  void measured(const QString& nom, const QVariant& descriptif, const QVariant& deletedAt = QVariant()) {
    db().execute(
        "INSERT INTO pieces_mesures (id, updated_at, nom, descriptif_json, deleted_at) VALUES (?, '2026', ?, ?, ?)",
        {newUuid(), nom, descriptif, deletedAt});
  }
  // One "element=material" string per finding, in the repository's order; a finding without
  // material ends at the sign, as in "Plinthes=".
  QStringList elements(const std::optional<QString>& pieceId = std::nullopt) {
    QStringList out;
    for (const QVariantMap& c : repo->constats(pieceId)) out << c.value("element").toString() + "=" + c.value("materiau").toString();
    return out;
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T09:00:00Z", std::chrono::seconds(1)};
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<TermitesRepository> repo;
};

TEST_F(TermitesRepositoryTest, OneSurveyRowWithItsDefaults) {
  // The update comes before any read, so it has to work with no survey row prepared, and the reads
  // after it must neither add a row nor lose the value.
  repo->updateDiag({{"traitements_anterieurs", "Injection 2019"}});
  for (int i = 0; i < 3; ++i) repo->diag();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM diag_termites").toInt(), 1);
  const QVariantMap row = repo->diag();
  EXPECT_EQ(row.value("traitements_anterieurs").toString(), QString("Injection 2019"));
  EXPECT_EQ(row.value("arrete_prefectoral").toString(), QString("non_communique"));
  EXPECT_EQ(row.value("arrete_reference").toString(), QString());
  EXPECT_EQ(row.value("presence_termites_declaree").toInt(), 0);
  EXPECT_TRUE(row.value("date_visite").isNull());
  // The keys name columns, and a column name cannot be bound as an SQL parameter. An unknown one
  // must throw, even for a finding that does not exist, like "x".
  EXPECT_THROW(repo->updateDiag({{"id; DROP TABLE diag_termites", 1}}), std::exception);
  EXPECT_THROW(repo->updateConstat("x", {{"nope", 1}}), std::exception);
}

TEST_F(TermitesRepositoryTest, FindingsFiltersOrderAndInfestation) {
  const QString salon = treeRoom("Salon");
  const QString cuisine = treeRoom("Cuisine");
  EXPECT_FALSE(repo->hasInfestation());
  const QString a = repo->addConstat("Plinthes", salon, "batiment");
  repo->addConstat("Arbres et souches", std::nullopt, "abords");
  repo->addConstat("Portes", cuisine, "batiment", "Bois");
  repo->addConstat("Fenêtres", salon, "batiment");
  repo->addConstat("Cave", std::nullopt, "divers");
  const struct {
    std::optional<QString> piece;
    std::optional<QString> zone;
    QStringList expected;
  } cases[] = {
      {std::nullopt, std::nullopt, {"Plinthes=", "Arbres et souches=", "Portes=Bois", "Fenêtres=", "Cave="}},
      {salon, std::nullopt, {"Plinthes=", "Fenêtres="}},
      {std::nullopt, QString("abords"), {"Arbres et souches="}},
      {cuisine, QString("batiment"), {"Portes=Bois"}},
      {salon, QString("abords"), {}},
  };
  // An absent filter restricts nothing, and two filters combine: Salon with "abords" is empty
  // because both of its findings are in "batiment".
  for (const auto& c : cases) {
    QStringList got;
    for (const QVariantMap& r : repo->constats(c.piece, c.zone))
      got << r.value("element").toString() + "=" + r.value("materiau").toString();
    EXPECT_EQ(got, c.expected) << c.piece.value_or("-").toStdString() << " " << c.zone.value_or("-").toStdString();
  }
  QList<int> ordres;
  for (const QVariantMap& r : repo->constats()) ordres << r.value("ordre").toInt();
  EXPECT_EQ(ordres, QList<int>({1, 2, 3, 4, 5})) << "one numbering across rooms and zones";
  EXPECT_TRUE(repo->constats(std::nullopt, QString("divers"))[0].value("piece_id").isNull());

  repo->updateConstat(a, {{"resultat", "indice"}});
  EXPECT_TRUE(repo->hasInfestation());
  // Per room and per zone: the findings, and the signs of infestation among them.
  const TermitesRepository::PlaceCounts counts = repo->counts();
  auto shown = [](const TermitesRepository::Counts& c) { return QString("%1/%2").arg(c.constats).arg(c.indices); };
  EXPECT_EQ(shown(counts.pieces.value(salon)), QString("2/1"));
  EXPECT_EQ(shown(counts.pieces.value(cuisine)), QString("1/0"));
  // Plinthes, Portes and Fenêtres make the 3, across two rooms; only Plinthes was given "indice".
  EXPECT_EQ(shown(counts.zones.value("batiment")), QString("3/1"));
  EXPECT_EQ(shown(counts.zones.value("abords")), QString("1/0"));
  EXPECT_EQ(shown(counts.zones.value("divers")), QString("1/0"));
  EXPECT_EQ(counts.pieces.size(), 3) << "the rooms and the findings of no room";
  repo->removeConstat(a);
  EXPECT_FALSE(repo->hasInfestation());
  const QString volets = repo->addConstat("Volets", salon, "batiment");
  EXPECT_EQ(repo->constats().last().value("id").toString(), volets);
  // Four findings are left after the removal, numbered 2 to 5. Numbering by count would give 5 a
  // second time, so the new one must take 6 to stay last.
  EXPECT_EQ(repo->constats().last().value("ordre").toInt(), 6);
}

TEST_F(TermitesRepositoryTest, PartsNotVisitedAreDeletedForReal) {
  repo->addNonVisitee("Combles", "Trappe inaccessible");
  repo->addNonVisitee("Cave", "");
  ASSERT_EQ(repo->nonVisitees().size(), 2);
  EXPECT_EQ(repo->nonVisitees()[0].value("partie").toString(), QString("Combles"));
  repo->removeNonVisitee(repo->nonVisitees()[0].value("id").toString());
  // Counted in the table itself, where a row merely flagged as deleted would still show.
  EXPECT_EQ(db().scalar("SELECT count(*) FROM termites_parties_non_visitees").toInt(), 1);
}

TEST_F(TermitesRepositoryTest, ImportOfTheRoomDescriptions) {
  EXPECT_EQ(repo->importDescriptifBien(), 0) << "nothing described";
  const QString salon = treeRoom("Salon");
  // The odd spacing and case are deliberate: this room must still match the measured "Cuisine", as
  // "Salon" must match " SALON".
  const QString cuisine = treeRoom("  cuisine ", "R+1");
  const QString bureau = treeRoom("Bureau");
  // The list takes precedence over the plain "sol" and loses its blank entry, giving "Parquet ;
  // Carrelage". "Placo" is trimmed, and the empty "mur" and "extras" produce no finding.
  measured(" SALON", R"({"sol_list":["Parquet","  ","Carrelage"],"sol":"ignoré","plafond":"  Placo  ",
                        "mur":"","portes":"PVC","extras":[]})");
  // A full pair becomes "VMC : Simple flux", a value or a label alone stands by itself, and an
  // empty pair disappears; the rest is joined into one finding.
  measured("Cuisine", R"({"plafond":"Lambris","mur":"Faïence",
                          "extras":[{"label":"VMC","value":"Simple flux"},{"label":"","value":"Poêle"},
                                    {"label":"Hotte","value":" "},{"label":"","value":""}]})");
  measured("Bureau", "pas du json");
  measured("Chambre", R"({"sol":"Moquette"})");  // no room of that name in the tree
  measured("Salon", R"({"sol":"Lino"})", "2026-01-01T00:00:00Z");  // in the trash
  // Cuisine already has a ceiling entered by hand, so the import must keep it and not add
  // "Lambris".
  repo->addConstat("Plafond", cuisine, "batiment", "à la main");

  // Three findings for Salon (floor, ceiling, doors) and two for Cuisine (walls, extras). Bureau's
  // text is no JSON, Chambre has no tree room and the second Salon is in the trash, so they add
  // none.
  EXPECT_EQ(repo->importDescriptifBien(), 5);
  EXPECT_EQ(elements(salon), QStringList({"Sol / plancher=Parquet ; Carrelage", "Plafond=Placo",
                                          "Portes / huisseries=PVC"}));
  EXPECT_EQ(elements(cuisine), QStringList({"Plafond=à la main", "Murs / cloisons=Faïence",
                                            "Autre=VMC : Simple flux ; Poêle ; Hotte"}));
  EXPECT_TRUE(elements(bureau).isEmpty());
  EXPECT_EQ(repo->importDescriptifBien(), 0) << "a second import adds nothing";

  // Chambre keeps its description, which still has no room in the tree to go to.
  db().execute("UPDATE pieces_mesures SET descriptif_json = NULL WHERE nom <> 'Chambre'");
  EXPECT_EQ(repo->importDescriptifBien(), 0) << "a null description reads as empty";
}

TEST_F(TermitesRepositoryTest, MaterialTextOfAKey) {
  // List entries keep their own spaces, so " Parquet " and 12 join as " Parquet  ; 12", with the
  // null and the empty one dropped; a plain value is trimmed. The empty "volets_list" falls back
  // on "volets".
  const Json d = Json::parse(R"({"sol_list":[" Parquet ", 12, null, ""],"mur":"  Peinture ","plinthes":null,
    "volets_list":[],"volets":"Roulants","extras":[{"label":" VMC ","value":"Double flux"}]})");
  const struct {
    const char* key;
    const char* expected;
  } cases[] = {{"sol", " Parquet  ; 12"}, {"mur", "Peinture"}, {"plinthes", ""}, {"volets", "Roulants"},
               {"portes", ""}, {"extras", "VMC : Double flux"}};
  for (const auto& c : cases) EXPECT_EQ(TermitesRepository::descValue(d, c.key), QString(c.expected)) << c.key;
}

TEST(TermitesIndicesTest, ParseAndEncode) {
  // Empty text and JSON that is not an array both read as an empty list; numbers in an array
  // become text.
  const struct {
    const char* text;
    QStringList expected;
  } cases[] = {{"[]", {}}, {"", {}}, {R"({"a":1})", {}}, {"[1, 2.5]", {"1", "2.5"}},
               {R"(["Cordonnets","Galeries-tunnels"])", {"Cordonnets", "Galeries-tunnels"}}};
  for (const auto& c : cases) EXPECT_EQ(TermitesRepository::parseIndices(c.text), c.expected) << c.text;
  EXPECT_EQ(TermitesRepository::encodeIndices({}), QString("[]"));
  // Double quotes inside an entry are dropped, not escaped, so that entry does not come back the
  // same when parsed; accents and apostrophes pass unchanged.
  EXPECT_EQ(TermitesRepository::encodeIndices({"Granulés d'excréments", "Nid \"aérien\""}),
            QString(R"(["Granulés d'excréments","Nid aérien"])"));
}

}  // namespace
