#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "data/dossier/dossier_db.h"
#include "features/electricite/elec_providers.h"
#include "features/electricite/elec_repository.h"
#include "shared/asset_bundle.h"
#include "support/temp_documents.h"

namespace {

class ElecRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = DossierDb::open(docs.root(), "dossiers/2024/E");
    repo = std::make_unique<ElecRepository>(dossier);
  }
  TempDocuments docs;
  std::shared_ptr<DossierDb> dossier;
  std::unique_ptr<ElecRepository> repo;
};

TEST_F(ElecRepositoryTest, FirstReadCreatesTheRowPoweredByDefault) {
  const QVariantMap row = repo->diag();
  EXPECT_EQ(row.value("installation_alimentee").toInt(), 1);
  EXPECT_EQ(row.value("points_controle").toString(), QString("[]"));
  repo->updateDiag({{"installation_alimentee", 0}, {"numero_pdl", "PDL-9"}});
  EXPECT_EQ(repo->diag().value("installation_alimentee").toInt(), 0);
  EXPECT_EQ(dossier->db().scalar("SELECT COUNT(*) FROM diag_electricite").toInt(), 1);
  EXPECT_THROW(repo->updateDiag({{"type_gaz", "gpl"}}), std::runtime_error);
}

TEST_F(ElecRepositoryTest, ValiderRasAnswersEveryCodeOfTheDomaine) {
  repo->savePoints({{"B2.1.a", "B2", QString("N"), {"Cuisine"}, {}, "usé"},
                    {"B1.1.a", "B1", QString("N"), {}, {}, {}}});
  repo->validerRas("B2", {"B2.1.a", "B2.1.b", "B2.2.a"});
  const auto points = repo->points();
  ASSERT_EQ(points.size(), 4);
  EXPECT_EQ(points[0].statut, QString("O")) << "an earlier N is overwritten";
  EXPECT_EQ(points[0].pieces, QStringList({"Cuisine"})) << "the rest of the point stays";
  EXPECT_EQ(points[1].statut, QString("N")) << "other domaines are left alone";
  for (int i : {2, 3}) {
    EXPECT_EQ(points[i].domaine, QString("B2"));
    EXPECT_EQ(points[i].statut, QString("O"));
  }
  ASSERT_EQ(repo->anomalies().size(), 1);
  EXPECT_EQ(repo->anomalies()[0].code, QString("B1.1.a"));
}

// B11 answers are information: an "N" there is no anomaly, on the dashboard list nor on
// the domaine's card. Codes of the earlier list keep their wording.
TEST_F(ElecRepositoryTest, B11AnswersAreNoAnomalies) {
  repo->savePoints({{"B11 a1", "B11", QString("N"), {}, {}, {}},
                    {"B11.1.b", "B11", QString("N"), {}, {}, {}},
                    {"B1.1.a", "B1", QString("N"), {}, {}, {}},
                    {"B1.3 a", "B11", QString("N"), {}, {}, {}}});
  QStringList codes;
  for (const PointControleElec& p : repo->anomalies()) codes << p.code;
  EXPECT_EQ(codes, QStringList({"B1.1.a", "B1.3 a"})) << "read from the code before the stored domaine";
  const ElecGrid grid = parseElecGrid(Json::parse(R"([
    {"id":"B11","nom":"B11. Informations complémentaires","controles":[{"code":"B11 a1","titre":"30 mA"}]}])"));
  const auto b11 = elecDomaineProgress(grid[0], repo->points());
  EXPECT_EQ(b11.evaluated, 3);
  EXPECT_EQ(b11.anomalies, 1);
  for (const auto& [code, domaine, information] :
       std::vector<std::tuple<QString, QString, bool>>{{"B11 a1", "B11", true}, {"B11.1.c", "", true},
                                                       {"B1.3 a", "B11", false}, {"B1", "B11", false},
                                                       {"", "B11", true}, {"B110", "", false}})
    EXPECT_EQ(isElecInformation(code, domaine), information) << code.toStdString() << " " << domaine.toStdString();
  EXPECT_EQ(elecTitreDuPoint(grid, "B3.3.mc"),
            QString("Mesure compensatoire : circuits sans conducteur de protection protégés par un dispositif "
                    "différentiel 30 mA"));
}

TEST_F(ElecRepositoryTest, ProgressCountsPointsOnTheirStoredDomaine) {
  const ElecGrid grid = parseElecGrid(Json::parse(R"([
    {"id":"B1","nom":"B1. Appareil général","controles":[{"code":"B1.1.a","titre":"Présence"},{"code":"B1.1.b","titre":"Accès"}]},
    {"id":"B4","nom":"B4. Surintensités","controles":[{"code":"B4.1.a","titre":"t","isMesureCompensatoire":true}]},
    {"id":"B10","nom":"B10. Piscine","controles":[]}])"));
  const QList<PointControleElec> points{{"B1.1.a", "B4", QString("N"), {}, {}, {}},
                                        {"B1.1.b", "B1", QString("O"), {}, {}, {}},
                                        {"B4.1.a", "B4", std::nullopt, {}, {}, {}}};
  const auto b1 = elecDomaineProgress(grid[0], points);
  EXPECT_EQ(b1.total, 2);
  EXPECT_EQ(b1.evaluated, 1);
  EXPECT_EQ(b1.anomalies, 0);
  EXPECT_DOUBLE_EQ(b1.ratio(), 0.5);
  const auto b4 = elecDomaineProgress(grid[1], points);
  EXPECT_EQ(b4.evaluated, 1) << "B1.1.a stored under B4 counts on B4";
  EXPECT_EQ(b4.anomalies, 1);
  EXPECT_TRUE(b4.complete());
  const auto b10 = elecDomaineProgress(grid[2], points);
  EXPECT_TRUE(b10.complete());
  EXPECT_DOUBLE_EQ(b10.ratio(), 0.0);

  EXPECT_EQ(grid[0].shortNom(), QString("Appareil général"));
  EXPECT_TRUE(grid[1].controles[0].isMesureCompensatoire);
  EXPECT_FALSE(grid[0].controles[0].isMesureCompensatoire);
  EXPECT_EQ(elecTitreDuPoint(grid, "B1.1.b"), QString("Accès"));
  EXPECT_EQ(elecTitreDuPoint(grid, "Z9"), QString("Z9"));
  EXPECT_EQ(domaineColor("B5").name(), QString("#dc2626"));
  EXPECT_EQ(domaineColor("B12").name(), QString("#64748b"));
}

TEST(ElecAssetsTest, GridCodesAreThoseOfTheExportTemplate) {
  ProviderScope scope;
  const ElecGrid grid = *scope.read(elecGridProvider);
  ASSERT_EQ(grid.size(), 11);
  QStringList gridCodes;
  for (int i = 0; i < grid.size(); ++i) {
    const ElecDomaine& d = grid[i];
    EXPECT_EQ(d.id, "B" + QString::number(i + 1));
    EXPECT_TRUE(d.nom.startsWith(d.id + ". ")) << d.nom.toStdString();
    for (const ElecControleDef& c : d.controles) {
      gridCodes << c.code;
      // "B3.3.6 a1" as the report model writes an article; a compensatory measure is
      // numbered without a letter ("B3.3.6.1").
      const QRegularExpression article("^" + d.id + "(\\.\\d+)* [a-z]\\d?$");
      const QRegularExpression mesure("^" + d.id + "(\\.\\d+)+$");
      EXPECT_TRUE((c.isMesureCompensatoire ? mesure : article).match(c.code).hasMatch()) << c.code.toStdString();
      EXPECT_FALSE(c.titre.isEmpty());
    }
  }
  EXPECT_EQ(QSet<QString>(gridCodes.begin(), gridCodes.end()).size(), gridCodes.size()) << "codes are unique";
  QStringList templateCodes;
  const Json templates = AssetBundle::json("assets/data/liciel/elecTemplates.json");
  for (const Json& t : templates["ELEC_DETAIL_TEMPLATE"])
    templateCodes << json::getString(t, "_appCode");
  EXPECT_EQ(gridCodes, templateCodes);

  // Every control has a full help sheet, and every sheet belongs to a control.
  const ControlHelpSheets help = *scope.read(elecHelpProvider);
  for (const QString& code : gridCodes) {
    ASSERT_TRUE(help.contains(code)) << code.toStdString();
    const ControlHelp& h = help.value(code);
    for (const QString& text : {h.fiche, h.nature, h.risque, h.methode, h.critere, h.defaut})
      EXPECT_FALSE(text.isEmpty()) << code.toStdString();
  }
  for (auto it = help.begin(); it != help.end(); ++it) EXPECT_TRUE(gridCodes.contains(it.key()));
}

}  // namespace
