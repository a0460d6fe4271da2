#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/router.h"
#include "features/dpeic/dpeic_inventaire_screen.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_validation_screen.h"
#include "shared/info_banner.h"
#include "shared/section_header.h"
#include "support/dossier_screen_fixture.h"
#include "support/wait_for.h"
#include "support/widget_text.h"

namespace {

using CouvertureLigne = DpeicValidationScreen::Ligne;

TEST(DpeicValidationLignesTest, CoverageRowsInOrder) {
  DpeicCouverture c;
  c.typologies = {{"T2", "T3"}, {"T2"}};
  c.planchersBas = {{"terre-plein", "cave-voutee"}, {}};
  c.planchersHauts = {{"combles-perdus"}, {"combles-perdus"}};
  c.quotaQuantitatif = 4;
  c.nbSelectionnes = 3;
  c.rdcCouvert = true;
  EXPECT_EQ(DpeicValidationScreen::lignes(c),
            (QList<CouvertureLigne>{{"Typologies (1/2)", "Manque : T3", false, false},
                          {"Planchers bas (0/2)", "Manque : Terre-plein, cave-voutee", false, false},
                          {"Planchers hauts / toitures (1/1)", "", true, false},
                          {"Quantitatif (3/4)", "Stratégie : 1 RDC + 1 inter + 1 dernier", false, false},
                          {"RDC visité (recommandé)", "", true, true},
                          {"Dernier étage visité (recommandé)", "", false, true}}));
  c.interRequis = true;
  c.interCouvert = true;
  EXPECT_EQ(DpeicValidationScreen::lignes(c)[3], (CouvertureLigne{"Étage intermédiaire", "", true, false}));
}

class DpeicValidationScreenTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  DpeicRepository& repo() { return *scope.read(dpeicRepoProvider, QString("m1")); }
  QString logement(int i, const QString& typologie, const QString& etage) {
    return repo().insert(DpeicRepository::kLogements, {{"numero_lot", QString::number(i)}, {"etage", etage},
                                                       {"typologie", typologie}, {"surface", 40 + i}, {"ordre", i}});
  }
  static QStringList rowTitles(QWidget* screen) {
    QStringList out;
    for (auto* row : screen->findChildren<QWidget*>("couvertureRow"))
      out << row->findChild<QLabel*>("titre")->text() + (row->property("satisfaite").toBool() ? " ok" : " non");
    return out;
  }
  QCheckBox* box(QWidget* screen, const QString& id) {
    for (auto* row : screen->findChildren<QWidget*>("logementRow"))
      if (row->property("logementId").toString() == id) return row->findChild<QCheckBox*>("selection");
    return nullptr;
  }
};

TEST_F(DpeicValidationScreenTest, NothingSelectedInTwentyFiveDwellings) {
  QStringList ids;
  for (int i = 0; i < 25; ++i) ids << logement(i, i % 2 ? "T2" : "T3", QString::number(i / 5));
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  EXPECT_EQ(screen->title(), "Plan de visite (BETA)");
  EXPECT_EQ(screen->findChild<InfoBanner*>("conformiteBanner")->text(), "Quotas obligatoires non couverts");
  const QStringList rows = rowTitles(screen);
  EXPECT_TRUE(rows.contains("Quantitatif (0/0) ok"));
  EXPECT_TRUE(rows.contains("Typologies (0/2) non"));
  EXPECT_EQ(screen->findChild<SectionHeader*>("logementsHeader")->title(), "Logements (25)");
  EXPECT_FALSE(screen->findChild<QPushButton*>("demarrerButton")->isEnabled());

  box(screen, ids[3])->click();
  settle();
  EXPECT_EQ(repo().byId(DpeicRepository::kLogements, ids[3])->value("a_visiter").toInt(), 1);
  EXPECT_TRUE(screen->findChild<QPushButton*>("demarrerButton")->isEnabled());
  EXPECT_EQ(screen->findChild<QFrame*>("aVisiterCounter")->findChild<QLabel*>("valeur")->text(), "1");
  EXPECT_TRUE(rowTitles(screen).contains("Typologies (1/2) non"));
  box(screen, ids[3])->click();
  settle();
  EXPECT_EQ(repo().byId(DpeicRepository::kLogements, ids[3])->value("a_visiter").toInt(), 0);
}

TEST_F(DpeicValidationScreenTest, SuggestedPlanAndResetKeepTheVisited) {
  QStringList ids;
  for (int i = 0; i < 6; ++i) ids << logement(i, i % 2 ? "T2" : "T3", QString::number(i / 2));
  repo().update(DpeicRepository::kLogements, ids[0], {{"visite", 1}});
  auto* screen = show(new DpeicValidationScreen(scope, "m1"));
  EXPECT_TRUE(box(screen, ids[0])->isChecked());
  EXPECT_FALSE(box(screen, ids[0])->isEnabled());
  EXPECT_TRUE(labelTexts(screen).contains("Lot 0 · T3  ✓ visité"));
  EXPECT_TRUE(labelTexts(screen).contains("Étage 0 · 40 m² · rdc"));

  screen->findChild<QPushButton*>("suggererButton")->click();
  ASSERT_TRUE(answer("Suggérer"));
  int selected = 0;
  for (const SqlRow& l : repo().logements()) selected += l.value("a_visiter").toInt();
  EXPECT_GT(selected, 0);
  EXPECT_EQ(screen->findChild<InfoBanner*>("conformiteBanner")->text(),
            "Échantillon conforme aux exigences réglementaires");

  screen->findChild<QPushButton*>("reinitButton")->click();
  ASSERT_TRUE(answer("Réinitialiser"));
  for (const QString& id : ids.mid(1)) EXPECT_FALSE(box(screen, id)->isChecked());
  EXPECT_TRUE(box(screen, ids[0])->isChecked());
  EXPECT_EQ(screen->findChild<QFrame*>("visitesCounter")->findChild<QLabel*>("valeur")->text(), "1");
  EXPECT_TRUE(screen->findChild<QPushButton*>("demarrerButton")->isEnabled());
}

TEST_F(DpeicValidationScreenTest, TheInventoryLeadsToThePlan) {
  Router router(scope);
  std::unique_ptr<QWidget> routed(router.widget());
  routed->resize(1000, 800);
  routed->show();
  router.push("/missions/m1/dpeic/inventaire");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<DpeicInventaireScreen*>(router.currentPage()) != nullptr; }));
  router.currentPage()->findChild<QPushButton*>("planButton")->click();
  EXPECT_EVENTUALLY_TRUE(qobject_cast<DpeicValidationScreen*>(router.currentPage()) != nullptr);
}

}  // namespace
