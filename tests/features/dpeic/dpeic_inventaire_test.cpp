#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/dpeic/dpeic_inventaire.h"
#include "features/dpeic/dpeic_repository.h"
#include "support/temp_documents.h"

namespace {

TEST(DpeicCoefficientBTest, UnheatedSpaceReduction) {
  struct Case {
    std::optional<double> aiu, aue;
    bool aiuIsolee, aueIsolee;
    double b;
  } cases[] = {{10, 5, false, false, 1.0 / 3}, {10, 5, true, false, 2.0 / 3}, {0, 5, false, false, 1},
               {std::nullopt, 5, false, false, 1}, {10, 0, false, false, 0}, {10, std::nullopt, true, true, 0},
               {10, 5, true, true, 1.0 / 3}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(DpeicInventaire::coefficientB(c.aiu, c.aue, c.aiuIsolee, c.aueIsolee), c.b)
        << c.aiu.value_or(-1) << " " << c.aue.value_or(-1);
}

class DpeicInventaireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2026/INV");
    repo = std::make_unique<DpeicRepository>(dossier);
    inventaire = std::make_unique<DpeicInventaire>(*repo);
  }
  SqlRow paroi(const QString& id) { return *repo->byId(DpeicRepository::kParoisTypes, id); }

  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<DpeicRepository> repo;
  std::unique_ptr<DpeicInventaire> inventaire;
};

TEST_F(DpeicInventaireTest, NewTypesTakeTheirCodeAndTheCurrentOrientation) {
  const QString m1 = inventaire->ajouterParoi("mur", "NE");
  const QString m2 = inventaire->ajouterParoi("mur", "Sud");
  const QString pb = inventaire->ajouterParoi("plancher-bas", "NE");
  EXPECT_EQ(paroi(m1).value("code").toString(), "M1");
  EXPECT_EQ(paroi(m1).value("orientation").toString(), "NE");
  EXPECT_EQ(paroi(m2).value("code").toString(), "M2");
  EXPECT_EQ(paroi(pb).value("code").toString(), "PB1");
  EXPECT_EQ(paroi(pb).value("type_paroi").toString(), "plancher-bas");
  EXPECT_TRUE(paroi(pb).value("orientation").isNull());
  repo->update(DpeicRepository::kParoisTypes, m2, {{"type_paroi", "mur-lnc"}});
  EXPECT_EQ(inventaire->paroisOf("mur").size(), 2u);
  EXPECT_EQ(inventaire->paroisOf("plancher-bas").size(), 1u);
  EXPECT_TRUE(inventaire->paroisOf("plancher-haut").empty());
}

TEST_F(DpeicInventaireTest, AreaFollowsLengthAndHeightUntilTyped) {
  const QString id = inventaire->ajouterParoi("mur", "Sud");
  EXPECT_FALSE(inventaire->setDimension(id, "longueur", 4));
  EXPECT_TRUE(paroi(id).value("surface_brute").isNull());
  EXPECT_TRUE(inventaire->setDimension(id, "hauteur", 2.5));
  EXPECT_DOUBLE_EQ(paroi(id).value("surface_brute").toDouble(), 10);
  repo->update(DpeicRepository::kParoisTypes, id, {{"surface_brute", 8.5}});  // typed
  EXPECT_DOUBLE_EQ(paroi(id).value("surface_brute").toDouble(), 8.5);
  EXPECT_TRUE(inventaire->setDimension(id, "hauteur", 3));
  EXPECT_DOUBLE_EQ(paroi(id).value("surface_brute").toDouble(), 12);
  EXPECT_FALSE(inventaire->setDimension(id, "longueur", std::nullopt));  // unreadable text stores null
  EXPECT_TRUE(paroi(id).value("longueur").isNull());
  EXPECT_DOUBLE_EQ(paroi(id).value("surface_brute").toDouble(), 12);
  // Kept to the cm²: 11.2 × 22.5 is 251.99999999999997 in binary.
  inventaire->setDimension(id, "longueur", 11.2);
  EXPECT_TRUE(inventaire->setDimension(id, "hauteur", 22.5));
  EXPECT_EQ(paroi(id).value("surface_brute").toDouble(), 252.0);
}

TEST_F(DpeicInventaireTest, WallOnUnheatedSpaceStoresItsB) {
  const QString id = inventaire->ajouterParoi("mur", "Nord");
  inventaire->setCoefficientBInput(id, "aiu", 10.0);
  EXPECT_TRUE(paroi(id).value("coefficient_b").isNull());  // an exterior wall has no b
  repo->update(DpeicRepository::kParoisTypes, id, {{"type_paroi", "mur-lnc"}});
  inventaire->setCoefficientBInput(id, "aue", 5.0);
  EXPECT_NEAR(paroi(id).value("coefficient_b").toDouble(), 0.333, 0.001);
  inventaire->setCoefficientBInput(id, "aiu_isolee", 1);
  EXPECT_NEAR(paroi(id).value("coefficient_b").toDouble(), 0.667, 0.001);
  EXPECT_EQ(paroi(id).value("coefficient_b_override").toInt(), 0);
  inventaire->setCoefficientBInput(id, "aiu", QVariant());
  EXPECT_DOUBLE_EQ(paroi(id).value("coefficient_b").toDouble(), 1);
  // A value entered by hand stays.
  repo->update(DpeicRepository::kParoisTypes, id, {{"coefficient_b", 0.8}, {"coefficient_b_override", 1}});
  inventaire->setCoefficientBInput(id, "aue", 0.0);
  EXPECT_DOUBLE_EQ(paroi(id).value("coefficient_b").toDouble(), 0.8);
}

TEST_F(DpeicInventaireTest, NatureChangeRenumbers) {
  const QString f1 = inventaire->ajouterMenuiserie();
  const QString f2 = inventaire->ajouterMenuiserie();
  EXPECT_EQ(repo->byId(DpeicRepository::kMenuiseriesTypes, f2)->value("code").toString(), "F2");
  repo->insert(DpeicRepository::kMenuiseriesTypes, {{"nature", "porte-fenetre"}, {"code", "PF1"}});
  repo->insert(DpeicRepository::kMenuiseriesTypes, {{"nature", "porte-fenetre"}, {"code", "PF2"}});
  inventaire->changerNature(f1, "porte-fenetre");
  const SqlRow row = *repo->byId(DpeicRepository::kMenuiseriesTypes, f1);
  EXPECT_EQ(row.value("nature").toString(), "porte-fenetre");
  EXPECT_EQ(row.value("code").toString(), "PF3");
  EXPECT_EQ(DpeicInventaire::natureLabel("fenetre-toit"), "Fenêtre de toit (Velux)");
  EXPECT_EQ(DpeicInventaire::natureLabel("hublot"), "hublot");
}

TEST_F(DpeicInventaireTest, CountingPerFacade) {
  const QString f = inventaire->ajouterMenuiserie();
  inventaire->setComptage(f, "Sud", 0);  // nothing to take from
  EXPECT_TRUE(repo->list(DpeicRepository::kComptages).empty());
  inventaire->setComptage(f, "Sud", 1);
  EXPECT_EQ(inventaire->comptage(f, "Sud"), 1);
  inventaire->setComptage(f, "Sud", 2);
  inventaire->setComptage(f, "Sud", 2);  // set again: still 2
  inventaire->setComptage(f, "Nord", 1);
  EXPECT_EQ(repo->list(DpeicRepository::kComptages).size(), 2u);
  EXPECT_EQ(inventaire->comptage(f, "Sud"), 2);
  EXPECT_EQ(inventaire->totalComptage(f), 3);
  inventaire->setComptage(f, "Nord", 0);  // 1 → 0: the row goes
  EXPECT_EQ(repo->list(DpeicRepository::kComptages).size(), 1u);
  EXPECT_EQ(inventaire->totalComptage(f), 2);
  // A second row of the facade (an import) stays; the first one makes up the count.
  const QString imported =
      repo->insert(DpeicRepository::kComptages, {{"menuiserie_type_id", f}, {"orientation", "Sud"}, {"nb", 3}});
  EXPECT_EQ(inventaire->comptage(f, "Sud"), 5);
  inventaire->setComptage(f, "Sud", 4);
  EXPECT_EQ(inventaire->comptage(f, "Sud"), 4);
  inventaire->setComptage(f, "Sud", 2);
  EXPECT_EQ(inventaire->comptage(f, "Sud"), 3) << "the imported row is not cut";
  repo->remove(DpeicRepository::kComptages, imported);
  inventaire->setComptage(f, "Sud", 2);
  // Counts on an orientation outside the eight do not enter the total.
  repo->insert(DpeicRepository::kComptages, {{"menuiserie_type_id", f}, {"orientation", "S"}, {"nb", 4}});
  EXPECT_EQ(inventaire->totalComptage(f), 2);
}

TEST_F(DpeicInventaireTest, BridgesStartAutomaticAndTypedLengthsStopIt) {
  repo->insert(DpeicRepository::kParoisTypes, {{"type_paroi", "mur-exterieur"}, {"longueur", 12.0}});
  const QString refend = inventaire->ajouterPont("refend");
  SqlRow r = *repo->byId(DpeicRepository::kPonts, refend);
  EXPECT_EQ(r.value("longueur").toDouble(), 0);
  EXPECT_EQ(r.value("psi").toDouble(), 0.55);
  EXPECT_EQ(r.value("calcul_auto").toInt(), 1);
  const QString bas = inventaire->ajouterPont("plancher-bas");
  EXPECT_EQ(repo->byId(DpeicRepository::kPonts, bas)->value("longueur").toDouble(), 12);
  inventaire->setLongueurPont(bas, 7.5);
  r = *repo->byId(DpeicRepository::kPonts, bas);
  EXPECT_EQ(r.value("longueur").toDouble(), 7.5);
  EXPECT_EQ(r.value("calcul_auto").toInt(), 0);
  inventaire->recalculerPont(bas);
  r = *repo->byId(DpeicRepository::kPonts, bas);
  EXPECT_EQ(r.value("longueur").toDouble(), 12);
  EXPECT_EQ(r.value("calcul_auto").toInt(), 1);
  EXPECT_THROW(inventaire->ajouterPont("balcon"), std::runtime_error);
}

}  // namespace
