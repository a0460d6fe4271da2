/*
 * Checks how dwellings are picked for a visit and how the resulting sample is judged, against a
 * dossier database opened under temporary documents. The plan tests describe the building, insert
 * dwellings, let genererPlanVisite write a_visiter, then read the marks back and compare them with
 * couverture. Insertion order is part of each scenario: a shared counter supplies both the lot
 * number and the ordre, and ties go to the first dwelling. Two plain tests cover the inputs of
 * that choice, the storey text turned into a level and the minimum sample size.
 */
#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_repository.h"
#include "support/temp_documents.h"

namespace {

TEST(ParseEtageToNiveauTest, StoreyTexts) {
  // Only basement wording gives -1 whatever number follows it, so "sous sol 2" is not -2. Text
  // with no readable level, or a number too large for an int, gives no value instead of 0, which
  // would mean the ground storey.
  const std::vector<std::pair<QString, std::optional<int>>> cases{
      {"RDC", 0},     {"Rez-de-chaussée", 0}, {"0", 0},           {"Sous-sol", -1},   {"sous sol 2", -1},
      {"R + 2", 2},   {"r+3", 3},             {"2ème", 2},        {"3e étage", 3},    {"-1", -1},
      {"", std::nullopt}, {"  ", std::nullopt}, {"-", std::nullopt}, {"Combles", std::nullopt},
      {"99999999999", std::nullopt}};
  for (const auto& [text, level] : cases) EXPECT_EQ(parseEtageToNiveau(text), level) << text.toStdString();
}

TEST(QuotaQuantitatifTest, ByBuildingSize) {
  // The expected values fit no quota up to 30 dwellings, a tenth rounded up to 100, then a
  // twentieth rounded up but never under 10. So 31 gives 4, 101 stays at 10 although a twentieth
  // would be 6, and 201 gives 11 (10.05 rounded up).
  const std::vector<std::pair<int, int>> cases{{0, 0}, {30, 0}, {31, 4}, {40, 4}, {100, 10},
                                               {101, 10}, {200, 10}, {201, 11}, {250, 13}};
  for (const auto& [n, quota] : cases) EXPECT_EQ(DpeicRepository::quotaQuantitatif(n), quota) << n;
}

class DpeicPlanVisiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/PLAN");
    repo = std::make_unique<DpeicRepository>(dossier);
  }
  // The first call creates lot "1" with ordre 0, and each later call moves both on by one.
  // Expected lot numbers in the tests therefore depend on the order of these calls.
  QString logement(const QString& etage, const QString& typologie = "T3", const QVariant& bas = "terre-plein",
                   const QVariant& haut = "combles-perdus", ColumnValues more = {}) {
    ColumnValues values{{"numero_lot", QString::number(next + 1)}, {"etage", etage}, {"typologie", typologie},
                        {"plancher_bas", bas}, {"plancher_haut", haut}, {"ordre", next}};
    values += more;
    ++next;
    return repo->insert(DpeicRepository::kLogements, values);
  }
  // Lots come back in the order logements() returns them. toInt() lets a mark stored as 1.0 count
  // like 1, and a null mark count as 0.
  QStringList marked() {
    QStringList out;
    for (const SqlRow& l : repo->logements())
      if (l.value("a_visiter").toInt() == 1) out << l.value("numero_lot").toString();
    return out;
  }
  // Dereferences the result unchecked, so the id must belong to a live row.
  SqlRow row(const QString& id) { return *repo->byId(DpeicRepository::kLogements, id); }

  // Declared first so that it is destroyed last, after the repository and the database that use
  // its folder.
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeicRepository> repo;
  int next = 0;
};

TEST_F(DpeicPlanVisiteTest, PositionOfADwelling) {
  const QString rdc = logement("RDC");
  const QString deux = logement("2");
  const QString quatre = logement("R+4");
  const QString six = logement("6");
  const QString trois = logement("3");
  const QString combles = logement("Combles");
  const QString force = logement("Combles", "T3", "terre-plein", "combles-perdus", {{"position_etage_override", "dernier"}});
  const QString numerique = logement("RDC", "T3", "terre-plein", "combles-perdus", {{"niveau_numerique", 4.0}});
  // Without niveau_min / niveau_max: 0 is the ground storey, any other level intermediate.
  EXPECT_EQ(repo->positionEtage(row(rdc)), "rdc");
  EXPECT_EQ(repo->positionEtage(row(trois)), "intermediaire");
  EXPECT_EQ(repo->positionEtage(row(combles)), "inconnu");
  EXPECT_EQ(repo->positionEtage(row(force)), "dernier");

  // With bounds 0 to 4, level 2 is intermediate and 4 is the top. Level 6, above the declared
  // maximum, still counts as top, while unreadable storey text stays unknown.
  repo->updateImmeuble({{"niveau_min", 0}, {"niveau_max", 4}});
  EXPECT_EQ(repo->positionEtage(row(rdc)), "rdc");
  EXPECT_EQ(repo->positionEtage(row(deux)), "intermediaire");
  EXPECT_EQ(repo->positionEtage(row(quatre)), "dernier");
  EXPECT_EQ(repo->positionEtage(row(six)), "dernier");
  EXPECT_EQ(repo->positionEtage(row(combles)), "inconnu");
  // A stored level (even read back as 4.0) wins over the storey text.
  EXPECT_EQ(repo->niveauOf(row(numerique)), 4);
  EXPECT_EQ(repo->positionEtage(row(numerique)), "dernier");

  // On a single-level range, level 2 is both lowest and highest; the ground storey test wins.
  repo->updateImmeuble({{"niveau_min", 2}, {"niveau_max", 2}});
  EXPECT_EQ(repo->positionEtage(row(deux)), "rdc");
}

TEST_F(DpeicPlanVisiteTest, TenAlikeDwellingsOnTwoLevelsGiveOnePick) {
  repo->updateImmeuble({{"nb_niveaux", 2}, {"niveau_min", 0}, {"niveau_max", 1}});
  // The upper storey goes in first, so lot 1 is on level 1 and the tie falls to a top-storey
  // dwelling.
  for (int i = 0; i < 5; ++i) logement("1");
  for (int i = 0; i < 5; ++i) logement("RDC");
  repo->genererPlanVisite();
  // Every dwelling scores 10 + 1: the first one wins and covers all the sets.
  EXPECT_EQ(marked(), QStringList{"1"});
  const DpeicCouverture c = repo->couverture();
  EXPECT_TRUE(c.conforme);
  EXPECT_TRUE(c.dernierCouvert);
  // The ground storey is left unsampled and the plan is still conforme. Ten dwellings are under
  // the threshold, so the quota asks for nothing more.
  EXPECT_FALSE(c.rdcCouvert);
  EXPECT_EQ(c.quotaQuantitatif, 0);
  EXPECT_EQ(c.nbSelectionnes, 1);
}

TEST_F(DpeicPlanVisiteTest, FortyDwellingsFillTheQuotaAfterTheRequirements) {
  repo->updateImmeuble({{"nb_niveaux", 5}, {"niveau_min", 0}, {"niveau_max", 4}});
  // Lots 1–38 intermediate T3, lot 39 a T2 on a cellar, lot 40 on the top storey.
  for (int i = 0; i < 38; ++i) logement(QString::number(1 + i % 3));
  logement("2", "T2", "sous-sol-non-chauffe");
  logement("4");
  repo->genererPlanVisite();
  // 1 (first of the two best), 39 (its type and floor), 40 (top storey), then the first left in order.
  EXPECT_EQ(marked(), (QStringList{"1", "2", "39", "40"}));
  EXPECT_TRUE(repo->couverture().conforme);
}

TEST_F(DpeicPlanVisiteTest, NoDwellingSampledIsNeverConforme) {
  // Every set is empty and the quota is 0: nothing was sampled, so nothing is shown conforme.
  EXPECT_FALSE(repo->couverture().conforme) << "no dwelling at all";
  logement("RDC", "", QVariant(), QVariant());
  logement("1", "", QVariant(), QVariant());
  DpeicCouverture c = repo->couverture();
  EXPECT_EQ(c.nbSelectionnes, 0);
  EXPECT_FALSE(c.conforme) << "dwellings without types, none selected";
  // One mark is enough here, as these dwellings bring no floor or roof type to cover and the quota
  // for two is 0.
  repo->update(DpeicRepository::kLogements, repo->logements().front().value("id").toString(), {{"a_visiter", 1}});
  EXPECT_TRUE(repo->couverture().conforme);
}

TEST_F(DpeicPlanVisiteTest, DeclaredFloorAndRoofTypesMustBeInTheSample) {
  repo->updateImmeuble({{"nb_niveaux", 2},
                        {"types_planchers_bas", R"(["terre-plein", "sous-sol-non-chauffe"])"},
                        {"types_planchers_hauts", R"(["toiture-terrasse"])"}});
  logement("RDC", "T3", "terre-plein", "combles-perdus");
  repo->genererPlanVisite();
  DpeicCouverture c = repo->couverture();
  // The required types join those found on dwellings with those declared on the building,
  // dwellings first and without repeats: terre-plein appears in both and is listed once.
  EXPECT_EQ(c.planchersBas.requis, (QStringList{"terre-plein", "sous-sol-non-chauffe"}));
  EXPECT_EQ(c.planchersHauts.requis, (QStringList{"combles-perdus", "toiture-terrasse"}));
  EXPECT_FALSE(c.planchersBas.complete());
  EXPECT_FALSE(c.conforme) << "declared types no sampled dwelling has";

  const QString cave = logement("RDC", "T2", "sous-sol-non-chauffe", "toiture-terrasse");
  repo->update(DpeicRepository::kLogements, cave, {{"a_visiter", 1}});
  c = repo->couverture();
  EXPECT_TRUE(c.planchersBas.complete());
  EXPECT_TRUE(c.planchersHauts.complete());
  EXPECT_TRUE(c.conforme);
}

TEST_F(DpeicPlanVisiteTest, NoIntermediateDwellingStillEnds) {
  repo->updateImmeuble({{"nb_niveaux", 3}, {"niveau_min", 0}, {"niveau_max", 2}});
  for (int i = 0; i < 3; ++i) logement("RDC");
  for (int i = 0; i < 3; ++i) logement("2");
  repo->genererPlanVisite();
  // Ground then top storey; then nothing scores and the quota (0) is met.
  EXPECT_EQ(marked(), (QStringList{"1", "4"}));
  const DpeicCouverture c = repo->couverture();
  // The requirement comes from the level count, not from the dwellings present, so with none on
  // level 1 it can't be met. Generation has to stop anyway instead of waiting for full coverage.
  EXPECT_TRUE(c.interRequis);
  EXPECT_FALSE(c.interCouvert);
  EXPECT_FALSE(c.conforme);
}

TEST_F(DpeicPlanVisiteTest, MarkedAndVisitedDwellingsAcrossRegenerationAndReset) {
  repo->updateImmeuble({{"nb_niveaux", 2}});
  const QString t2 = logement("RDC", "T2");
  logement("RDC", "T3");
  const QString t4 = logement("1", "T4", QVariant(), QVariant());
  repo->update(DpeicRepository::kLogements, t4, {{"a_visiter", 1.0}, {"visite", 1}});
  repo->genererPlanVisite();
  EXPECT_EQ(marked(), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(row(t2).value("a_visiter").toInt(), 1);

  // The reset clears the marks but keeps visite. A visited dwelling still counts in the sample,
  // which is why one remains selected and T4 is the only type covered.
  repo->reinitialiserPlan();
  EXPECT_TRUE(marked().isEmpty());
  EXPECT_EQ(row(t4).value("visite").toInt(), 1);
  const DpeicCouverture c = repo->couverture();
  EXPECT_EQ(c.nbSelectionnes, 1);
  EXPECT_EQ(c.typologies.requis, (QStringList{"T2", "T3", "T4"}));
  EXPECT_EQ(c.typologies.couverts, QStringList{"T4"});
  EXPECT_FALSE(c.conforme);
}

}  // namespace
