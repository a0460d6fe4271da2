#include <gtest/gtest.h>

#include "features/rapports/report_builders.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"
#include "report_html.h"

namespace {

class ElecReportTest : public ::testing::Test {
 protected:
  ElecReportTest() { dossier.fillElec(); }

  QString build(const Json& diag, const Json& grid = ReportDossier::elecGrid()) {
    return builders.buildElecPdf(ReportDossier::records(), "<div id=\"croquis\"></div>", diag, grid);
  }
  QString buildPoints(const Json& points) {
    Json diag = dossier.row("diag_electricite");
    diag["points_controle"] = json::str(json::dump(points));
    diag["notes_generales"] = "";
    return build(diag, smallGrid());
  }
  static Json smallGrid() {
    return Json::parse(R"([
      {"id": "B1", "nom": "B1. Premier", "controles": [{"code": "E1", "titre": "Un"}, {"code": "E2", "titre": "Deux"}]},
      {"id": "B2", "nom": "B2. Second", "controles": [{"code": "E3", "titre": "Trois"}]},
      {"id": "B3", "nom": "B3. Vide", "controles": [{"code": "E9", "titre": "Neuf"}]}])");
  }
  static Json pt(const char* code, Json statut, const char* observations = "") {
    return Json{{"code", code}, {"domaine", "B1"}, {"statut", statut}, {"pieces", Json::array()},
                {"photos", Json::array()}, {"observations", observations}};
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

TEST_F(ElecReportTest, FixtureMissionReport) {
  const QString html = build(dossier.row("diag_electricite"));
  EXPECT_TRUE(html.contains("<title>Rapport Electricité</title>"));
  EXPECT_TRUE(html.contains("<h1>DIAGNOSTIC ÉLECTRICITÉ</h1>"));
  EXPECT_TRUE(html.contains("<strong>NF C 16-600 (juillet 2017)</strong>"));
  EXPECT_TRUE(html.contains("border-bottom: 3px solid #1D4ED8"));
  EXPECT_TRUE(html.contains("<p><strong>N° PDL :</strong> 09876543210123</p>"));
  EXPECT_TRUE(html.contains("<strong>Installation alimentée :</strong> <span style=\"color:#16a34a;font-weight:700\">OUI"));
  EXPECT_TRUE(html.contains("Photo du compteur"));
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "4");
  EXPECT_EQ(summary(html, "Points conformes :"), "1");
  EXPECT_EQ(summary(html, "Anomalies relevées :"), "2");
  EXPECT_EQ(summary(html, "Points sans objet / non vérifiés :"), "2");
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>B1.3 b</code></td>"));
  EXPECT_TRUE(html.contains("<span style=\"font-size:8.5pt\">B1. Appareil général de commande et de protection</span>"));
  // The point's photo sits under its observations.
  EXPECT_TRUE(html.contains("<td>Appareil non accessible<div class=\"photos-grid\"><div><img class=\"photo-item\" "
                            "src=\"data:image/jpeg;base64,"));
  EXPECT_TRUE(html.contains("<div class=\"sub-section\">B3. Prise de terre et installation de mise à la terre</div>"));
  EXPECT_TRUE(html.contains("<div id=\"croquis\"></div>"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Mise en conformité recommandée</h3><p>2 "
                            "anomalie(s) relevée(s) lors du diagnostic. Des travaux de mise en conformité sont "
                            "recommandés avant toute transaction.</p>"));
  EXPECT_TRUE(html.contains("<strong>Mention légale :</strong> Ce diagnostic a été réalisé conformément à l'arrêté du 28 "
                            "septembre 2017"));
  EXPECT_FALSE(html.contains("Assurance RC Pro"));
  EXPECT_FALSE(html.contains("class=\"section-title\">Signature"));
  EXPECT_TRUE(html.contains("Rapport n° 2026-0042-ELE"));
}

TEST_F(ElecReportTest, OnlyTheInteger1IsSupplied) {
  struct Case {
    Json value;
    bool oui;
  } cases[] = {{1, true}, {0, false}, {nullptr, false}, {"1", false}, {1.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    Json diag = dossier.row("diag_electricite");
    diag["installation_alimentee"] = c.value;
    const QString html = build(diag);
    EXPECT_EQ(html.contains("font-weight:700\">OUI</span>"), c.oui);
    EXPECT_EQ(html.contains("font-weight:700\">NON</span>"), !c.oui);
  }
  Json diag = dossier.row("diag_electricite");
  diag.erase("installation_alimentee");
  EXPECT_TRUE(build(diag).contains(">NON</span>"));
}

TEST_F(ElecReportTest, PointsGoUnderTheirSectionsInStoredOrder) {
  const QString html = buildPoints(Json::array({pt("E3", "N", "Prise arrachée"), pt("E2", "SO"), pt("E1", nullptr),
                                                pt("E2", "O"), pt("Z1", "N"), pt("E1", "NV")}));
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "4");  // SO, O, N, N
  EXPECT_EQ(summary(html, "Points conformes :"), "1");
  EXPECT_EQ(summary(html, "Anomalies relevées :"), "2");
  EXPECT_EQ(summary(html, "Points sans objet / non vérifiés :"), "2");
  // A code the grid lacks: listed in the anomalies with its code, and detailed under the
  // domaine it was answered in.
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>Z1</code></td><td>Z1</td><td><span "
                            "style=\"font-size:8.5pt\">B1. Premier</span></td><td>—</td></tr>"));
  EXPECT_EQ(html.count("<code style=\"font-size:8.5pt\">Z1</code>"), 1);
  // Both E2 points, stored order; E1 without status shows the dash badge.
  const int b1 = html.indexOf("<div class=\"sub-section\">B1. Premier</div>");
  const int b2 = html.indexOf("<div class=\"sub-section\">B2. Second</div>");
  ASSERT_GT(b1, 0);
  ASSERT_GT(b2, b1);
  const QString section = html.mid(b1, b2 - b1);
  EXPECT_EQ(section.count("<code style=\"font-size:8.5pt\">E2</code>"), 2);
  EXPECT_LT(section.indexOf("badge-so\">Sans objet"), section.indexOf("badge-ok\">Conforme"));
  EXPECT_TRUE(section.contains("<td>Un</td><td><span class=\"badge badge-nv\">—</span>"));
  EXPECT_TRUE(section.contains("badge-nv\">Non vérifié"));
  EXPECT_TRUE(html.contains("<th style=\"width:130px\">Code</th><th>Point de contrôle</th><th style=\"width:110px\">"
                            "Statut</th><th>Observations</th>"));
  EXPECT_FALSE(html.contains("B3. Vide"));
}

TEST_F(ElecReportTest, NoMatchingPointLeavesOnlyTheDetailTitle) {
  Json unknown = pt("Z1", "O");
  unknown["domaine"] = "B9";
  const QString html = buildPoints(Json::array({unknown}));
  // No control of the grid has an answer: no conformity to conclude.
  EXPECT_TRUE(html.contains("Détail de tous les points de contrôle</div>\n<div id=\"croquis\"></div><div class=\"conclusion "
                            "conclusion-warn\"><h3>⚠️ Diagnostic incomplet</h3><p>4 point(s) de contrôle sans réponse : la "
                            "conformité de l'installation ne peut être établie.</p>"));
  EXPECT_FALSE(html.contains("Récapitulatif des Anomalies"));
  const QString three = buildPoints(Json::array({pt("E1", "N"), pt("E2", "N"), pt("E3", "N")}));
  EXPECT_TRUE(three.contains("<p>3 anomalie(s) relevée(s) lors du diagnostic."));
}

// B11 states what the installation has (30 mA protection, shuttered sockets): its
// answers are information, never anomalies, in the counts, the list and the conclusion.
TEST_F(ElecReportTest, B11AnswersAreInformationNotAnomalies) {
  Json grid = smallGrid();
  grid.push_back(Json::parse(R"({"id": "B11", "nom": "B11. Informations complémentaires", "controles": [
      {"code": "B11 a1", "titre": "Ensemble protégé par un différentiel 30 mA"},
      {"code": "B11 b1", "titre": "Socles à obturateur"}]})"));
  Json a1 = pt("B11 a1", "N"), b1 = pt("B11 b1", "O"), earlier = pt("B11.1.c", "N");
  for (Json* p : {&a1, &b1, &earlier}) (*p)["domaine"] = "B11";
  Json diag = dossier.row("diag_electricite");
  diag["points_controle"] =
      json::str(json::dump(Json::array({a1, b1, earlier, pt("E1", "O"), pt("E2", "SO"), pt("E3", "SO"), pt("E9", "SO")})));
  const QString html = build(diag, grid);
  EXPECT_EQ(summary(html, "Anomalies relevées :"), "0");
  EXPECT_EQ(summary(html, "Points conformes :"), "1");
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "7");
  EXPECT_FALSE(html.contains("Récapitulatif des Anomalies"));
  EXPECT_FALSE(html.contains("class=\"anomalie-row\""));
  EXPECT_TRUE(html.contains("<td>Ensemble protégé par un différentiel 30 mA</td><td><span class=\"badge "
                            "badge-nv\">Non</span>"));
  EXPECT_TRUE(html.contains("<td>Socles à obturateur</td><td><span class=\"badge badge-nv\">Oui</span>"));
  EXPECT_TRUE(html.contains("<td>Socles de prise de courant à puits</td><td><span class=\"badge badge-nv\">Non</span>"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion\"><h3>✅ Installation conforme</h3>"));
}

// Codes of the earlier list keep their wording and are detailed under their domaine;
// an "N" there is still an anomaly.
TEST_F(ElecReportTest, CodesOfTheEarlierListKeepTheirWordingAndAnomalies) {
  const QString html = buildPoints(Json::array({pt("B1.1.a", "N", "AGCP absent"), pt("E1", "O")}));
  EXPECT_EQ(summary(html, "Anomalies relevées :"), "1");
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>B1.1.a</code></td><td>Présence d'un appareil général "
                            "de commande et de protection</td><td><span style=\"font-size:8.5pt\">B1. Premier</span>"
                            "</td><td>AGCP absent</td></tr>"));
  const int b1 = html.indexOf("<div class=\"sub-section\">B1. Premier</div>");
  ASSERT_GT(b1, 0);
  EXPECT_GT(html.indexOf("<code style=\"font-size:8.5pt\">B1.1.a</code>", b1), b1);
  EXPECT_TRUE(html.contains("<p>1 anomalie(s) relevée(s) lors du diagnostic."));
}

}  // namespace
