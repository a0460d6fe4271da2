#include <gtest/gtest.h>

#include "features/rapports/report_builders.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"
#include "report_html.h"

namespace {

class GazReportTest : public ::testing::Test {
 protected:
  GazReportTest() { dossier.fillGaz(); }

  QString build(const Json& diag, const QList<Json>& appareils, const Json& grid, const Json& defs) {
    return builders.buildGazPdf(defs, appareils, ReportDossier::records(), QString(), diag, grid);
  }
  QString buildFixture() {
    return build(dossier.row("diag_gaz"), dossier.liveRows("gaz_appareils"), ReportDossier::gazGrid(),
                 ReportDossier::gazAppareilDefinitions());
  }
  // A survey of these points and appliance checks against a small grid and one definition.
  QString buildSmall(const Json& points, const Json& checks = nullptr) {
    Json diag = dossier.row("diag_gaz");
    diag["points_controle"] = json::str(json::dump(points));
    QList<Json> appareils;
    if (!checks.is_null()) {
      Json a = dossier.liveRows("gaz_appareils").first();
      a["type_appareil"] = "Poêle";
      a["controles_json"] = json::str(json::dump(checks));
      appareils << a;
    }
    return build(diag, appareils, grid(), definitions());
  }
  static Json grid() {
    return Json::parse(R"([
      {"nom": "X - Essais", "controles": [
        {"code": "X1", "titre": "Contrôle un", "type": "A2", "sens_anomalie": "N"},
        {"code": "X2", "titre": "Contrôle deux", "type": "A1", "sens_anomalie": "O"},
        {"code": "X3", "titre": "Contrôle trois", "type": "DGI"},
        {"code": "X4", "titre": "Contrôle quatre", "type": "DGI", "sens_anomalie": "O"},
        {"code": "X5", "titre": "Contrôle cinq", "type": "32c", "sens_anomalie": "O"},
        {"code": "X6", "titre": "Contrôle six", "sens_anomalie": "O"}]}])");
  }
  static Json definitions() {
    return Json::parse(R"([{"type": "Poêle", "controles": [
        {"code": "P1", "titre": "Tirage", "gravite": "A1", "sens_anomalie": "O"}],
      "sections": [{"nom": "S", "controles": [
        {"code": "P2", "titre": "Ventilation", "gravite": "32c", "sens_anomalie": "O"}]}]}])");
  }
  static Json pt(const char* code, Json statut, const char* observations = "") {
    return Json{{"code", code}, {"domaine", "X"}, {"statut", statut}, {"pieces", Json::array()},
                {"photos", Json::array()}, {"observations", observations}};
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

TEST_F(GazReportTest, FixtureMissionReportsEveryBlockInOrder) {
  const QString html = buildFixture();
  EXPECT_TRUE(html.contains("<title>Rapport Gaz</title>"));
  EXPECT_TRUE(html.contains("<h1>DIAGNOSTIC GAZ</h1>"));
  EXPECT_TRUE(html.contains("Norme applicable : <strong>NF P 45-500 (juillet 2022)</strong>"));
  EXPECT_TRUE(html.contains("border-bottom: 3px solid #B45309"));
  EXPECT_TRUE(html.contains("<p><strong>N° Compteur :</strong> GZ-118402</p>"));
  EXPECT_TRUE(html.contains("<p><strong>N° Point de livraison :</strong> —</p>"));
  EXPECT_TRUE(html.contains("<p><strong>Jean Martin</strong></p><p>8 quai Saint-Vincent</p><p>69001 Lyon</p>"));
  EXPECT_TRUE(html.contains("<strong>Nature du gaz :</strong> Gaz naturel (GN)"));
  EXPECT_TRUE(html.contains("<strong>Distributeur :</strong> Réseau public de distribution"));
  EXPECT_TRUE(html.contains("<strong>Installation alimentée en gaz :</strong> Oui"));
  EXPECT_TRUE(html.contains("margin:-6px 0 10px\">Assurance RC Pro : Hiscox — N° RC-778"));
  EXPECT_TRUE(html.contains("Photo du compteur</p><img src=\"data:image/jpeg;base64,"));

  EXPECT_EQ(summary(html, "Appareils inspectés :"), "2");
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "4");  // the NV point is not checked
  EXPECT_EQ(summary(html, "Anomalies DGI (Danger Grave et Immédiat) :"), "0");
  EXPECT_EQ(summary(html, "Anomalies A1 :"), "2");  // 3 and the boiler's 25
  EXPECT_FALSE(html.contains("DANGER GRAVE ET IMMÉDIAT détecté"));

  // 3 "N" is the anomaly (answer "N"), 7a "N" is compliant (answer "O").
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>3</code></td><td>Tuyauteries fixes correctement "
                            "fixées et supportées</td><td><span class=\"badge badge-a1\">A1</span></td>"
                            "<td><span style=\"font-size:8.5pt\">Tuyauteries fixes</span></td>"
                            "<td>Collier de fixation manquant</td></tr>"));
  EXPECT_TRUE(html.contains("<tr><td>7a</td><td>Fuite de gaz constatée sur l'installation</td><td><span class=\"badge "
                            "badge-ok\">Conforme</span></td><td>—</td><td>—</td></tr>"));
  EXPECT_TRUE(html.contains("<td>6a</td><td>Assemblages réalisés par un procédé adapté au matériau</td><td><span class=\"badge "
                            "badge-nv\">Non vérifié</span>"));
  EXPECT_TRUE(html.contains("Points de contrôle non réalisés"));
  EXPECT_TRUE(html.contains("<tr><td>6a</td><td>Assemblages réalisés par un procédé adapté au matériau</td><td>Non précisé</td></tr>"));

  EXPECT_TRUE(html.contains("<div class=\"sub-section\">Chaudière — Saunier Duval ThemaPlus</div>"));
  EXPECT_TRUE(html.contains("<strong>Type :</strong> Étanche&nbsp;|&nbsp;<strong>Puissance :</strong> 24.0 "
                            "kW&nbsp;|&nbsp;<strong>Taux de CO :</strong> 12 ppm"));
  EXPECT_TRUE(html.contains("<strong>Puissance :</strong> —&nbsp;|&nbsp;<strong>Taux de CO :</strong> —"));
  EXPECT_EQ(html.count("<p class=\"photo-caption\">Chaudière</p>"), 2);
  EXPECT_EQ(html.count("anomalie(s) sur cet appareil"), 1);
  EXPECT_TRUE(html.contains("⚠ 1 anomalie(s) sur cet appareil"));

  EXPECT_TRUE(html.contains("<li>Attestation de vacuité"));
  EXPECT_TRUE(html.contains("<li>Raccord mécanique"));
  EXPECT_TRUE(html.contains("Notes générales</div>\n<p>Robinet de compteur accessible.</p>"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies A1 détectées</h3>"));
  EXPECT_TRUE(html.contains("Ce diagnostic est valable 3 ans (vente) ou 6 ans (location)."));
  EXPECT_TRUE(html.contains("<em>Tous les travaux réalisés sur l'installation intérieure de gaz doivent faire l'objet "
                            "d'un certificat de conformité (modèle 2)"));
  EXPECT_TRUE(html.contains("Visite effectuée le <strong>2026-03-05</strong>"));
  EXPECT_TRUE(html.contains("Rapport n° 2026-0042-GAZ</div>\n<div class=\"report-footer\">"));

  const QStringList order{"Résumé", "Récapitulatif des Anomalies (Installation)", "Points de contrôle de l'installation",
                          "Appareils à gaz inspectés", "Points de contrôle non réalisés", "Constatations diverses",
                          "Notes générales", "Anomalies A1 détectées", "Classification des anomalies", "Signature"};
  int at = 0;
  for (const QString& mark : order) {
    const int next = html.indexOf(mark, at);
    EXPECT_GT(next, at) << mark.toStdString();
    at = std::max(at, next);
  }
}

TEST_F(GazReportTest, AnAnomalyIsTheGridAnswerOfAKnownControl) {
  struct Case {
    const char* code;
    Json statut;
    const char* badge;
    const char* titre;
  } cases[] = {
      {"X1", "N", "badge-n\">Anomalie", "Contrôle un"},       // answer "N"
      {"X1", "O", "badge-ok\">Conforme", "Contrôle un"},
      {"X2", "O", "badge-n\">Anomalie", "Contrôle deux"},     // answer "O"
      {"X2", "N", "badge-ok\">Conforme", "Contrôle deux"},
      {"X3", "O", "badge-ok\">Conforme", "Contrôle trois"},   // no answer: never an anomaly
      {"X3", "N", "badge-ok\">Conforme", "Contrôle trois"},
      {"Z9", "O", "badge-ok\">Conforme", "Z9"},               // unknown code
      {"Z9", "N", "badge-n\">Anomalie", "Z9"},               // unknown code: an anomaly to qualify
      {"X1", "SO", "badge-so\">Sans objet", "Contrôle un"},
      {"X1", nullptr, "badge-nv\">—", "Contrôle un"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.statut.dump());
    const QString html = buildSmall(Json::array({pt(c.code, c.statut)}));
    EXPECT_TRUE(html.contains(QString("<td>%1</td><td>%2</td><td><span class=\"badge %3</span>")
                                  .arg(c.code, c.titre, c.badge)));
    const bool anomaly = QString(c.badge).startsWith("badge-n\"");
    EXPECT_EQ(html.contains("Récapitulatif des Anomalies (Installation)"), anomaly);
    // One point of the grid answered: never conformity, the others having no answer.
    const bool answered = c.statut == "O" || c.statut == "N";
    EXPECT_FALSE(html.contains("✅ Installation conforme"));
    EXPECT_EQ(html.contains("⚠️ Diagnostic incomplet"), !anomaly && answered);
    EXPECT_EQ(html.contains("⚠️ Diagnostic non réalisé"), !answered);
  }
}

// Points and checks answered with the earlier lists' codes keep their wording, their
// answer, their observation and, when anomalous, the class they had.
TEST_F(GazReportTest, CodesOfEarlierListsKeepTheirAnomalies) {
  const QString html = buildSmall(Json::array({pt("C.1.1", "N", "Tube cuivre écrasé"), pt("C.7.2", "O"),
                                               pt("C.2.3", "N"), pt("X1", "O")}),
                                  Json::array({pt("D.2.1", "O", "120 ppm")}));
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td>C.1.1</td><td>Matériau des tuyauteries fixes adapté au gaz "
                            "distribué</td><td><span class=\"badge badge-n\">Anomalie</span></td><td><span "
                            "class=\"badge badge-a1\">A1</span></td><td>Tube cuivre écrasé</td></tr>"));
  EXPECT_TRUE(html.contains("<td>C.2.3</td><td>Corrosion visible sur la tuyauterie</td><td><span class=\"badge "
                            "badge-ok\">Conforme</span>"));
  EXPECT_TRUE(html.contains("<td>D.2.1</td><td>Taux de monoxyde de carbone supérieur au seuil</td><td><span "
                            "class=\"badge badge-n\">Anomalie</span></td><td><span class=\"badge badge-dgi\">⚠ DGI"));
  EXPECT_EQ(summary(html, "Anomalies DGI (Danger Grave et Immédiat) :"), "1");
  EXPECT_EQ(summary(html, "Défauts 32c (parties communes) :"), "1");
  EXPECT_EQ(summary(html, "Anomalies A1 :"), "1");
  EXPECT_TRUE(html.contains("C.1 - Tuyauteries fixes"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-danger\"><h3>🚨 Danger Grave et Immédiat</h3>"));
  EXPECT_FALSE(html.contains("✅ Installation conforme"));
}

TEST_F(GazReportTest, SeveritiesGiveTheirBadgesCountsAndAlerts) {
  const QString html = buildSmall(Json::array({pt("X4", "O"), pt("X5", "O"), pt("X1", "N"), pt("X2", "O"),
                                               pt("X6", "O"), pt("X1", "NV")}));
  EXPECT_TRUE(html.contains("<span class=\"badge badge-dgi\">⚠ DGI</span>"));
  EXPECT_TRUE(html.contains("<span class=\"badge badge-dgi\">32c</span>"));
  EXPECT_TRUE(html.contains("<span class=\"badge badge-a2\">A2</span>"));
  EXPECT_TRUE(html.contains("<span class=\"badge badge-a1\">A1</span>"));
  EXPECT_TRUE(html.contains("<td><code>X6</code></td><td>Contrôle six</td><td><span class=\"badge badge-n\">Anomalie"));
  EXPECT_EQ(summary(html, "Anomalies DGI (Danger Grave et Immédiat) :"), "1");
  EXPECT_EQ(summary(html, "Défauts 32c (parties communes) :"), "1");
  EXPECT_EQ(summary(html, "Anomalies A2 :"), "1");
  EXPECT_EQ(summary(html, "Anomalies A1 :"), "1");
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "5");
  EXPECT_TRUE(html.contains("<h3>🚨 DANGER GRAVE ET IMMÉDIAT détecté</h3><p>Conformément à l'article 7.1 de la NF P "
                            "45-500 (juillet 2022), une anomalie de type DGI a été détectée."));
  EXPECT_TRUE(html.contains("<h3>⚠ Défaut relevant du 32c (parties communes)</h3><p>Un défaut de type 32c a été relevé."));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-danger\"><h3>🚨 Danger Grave et Immédiat</h3>"));
}

TEST_F(GazReportTest, ConclusionWeighsInstallationAndAppliances) {
  struct Case {
    const char* name;
    Json points;
    Json checks;
    const char* box;
    bool alert32c;
  } cases[] = {
      {"DGI", Json::array({pt("X4", "O")}), nullptr,
       "<div class=\"conclusion conclusion-danger\"><h3>🚨 Danger Grave et Immédiat</h3>", false},
      {"32c installation", Json::array({pt("X5", "O")}), nullptr,
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies A1 détectées</h3>", true},
      {"32c appliance", Json::array({pt("X1", "O")}), Json::array({pt("P2", "O")}),
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies A1 détectées</h3>", true},
      {"A1 appliance", Json::array({pt("X1", "O")}), Json::array({pt("P1", "O")}),
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies A1 détectées</h3>", false},
      {"A2", Json::array({pt("X1", "N")}), nullptr,
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies A2 détectées</h3>", false},
      {"none", Json::array({pt("X1", "O"), pt("X2", "N"), pt("X3", "O"), pt("X4", "N"), pt("X5", "N"), pt("X6", "N")}),
       Json::array({pt("P1", "N"), pt("P2", "N")}),
       "<div class=\"conclusion\"><h3>✅ Installation conforme</h3><p>Aucune anomalie relevée. L'installation répond "
       "aux exigences de la NF P 45-500.</p>",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString html = buildSmall(c.points, c.checks);
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.box)));
    EXPECT_EQ(html.contains("Défaut relevant du 32c"), c.alert32c);
  }
  const QString a1 = buildSmall(Json::array({pt("X1", "O")}), Json::array({pt("P1", "O")}));
  EXPECT_EQ(summary(a1, "Anomalies A1 :"), "1");
  EXPECT_TRUE(a1.contains("<tr class=\"anomalie-row\"><td>P1</td><td>Tirage</td>"));
  EXPECT_FALSE(a1.contains("Récapitulatif des Anomalies (Installation)"));
}

TEST_F(GazReportTest, NatureOfGasAndDistributor) {
  struct Case {
    Json type;
    const char* distributeur;
    const char* nature;
    const char* shownDistributeur;
  } cases[] = {
      {nullptr, "", "Gaz naturel (GN)", "Réseau public de distribution"},
      {"Naturel", "", "Gaz naturel (GN)", "Réseau public de distribution"},
      {"Propane", "", "GPL (air propané / butané)", "—"},
      {"Butane", "Antargaz", "GPL (air propané / butané)", "Antargaz"},
      {"GPL", "", "GPL (air propané / butané)", "—"},
      {"biogaz & co", "", "biogaz &amp; co", "—"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.dump());
    Json diag = dossier.row("diag_gaz");
    if (c.type.is_null()) diag.erase("type_gaz");
    else diag["type_gaz"] = c.type;
    diag["gpl_distributeur"] = c.distributeur;
    const QString html = build(diag, {}, ReportDossier::gazGrid(), ReportDossier::gazAppareilDefinitions());
    EXPECT_TRUE(html.contains(QString("<strong>Nature du gaz :</strong> %1</p>").arg(c.nature)));
    EXPECT_TRUE(html.contains(QString("<strong>Distributeur :</strong> %1</p>").arg(c.shownDistributeur)));
  }
}

TEST_F(GazReportTest, UnreadablePointsAndNoApplianceLeaveEmptyTables) {
  Json diag = dossier.row("diag_gaz");
  diag["points_controle"] = "[{\"code\": ";
  diag["photo_compteur"] = "dossiers/2026/absente.jpg";
  const QString html = build(diag, {}, ReportDossier::gazGrid(), ReportDossier::gazAppareilDefinitions());
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "0");
  EXPECT_EQ(summary(html, "Appareils inspectés :"), "0");
  EXPECT_TRUE(html.contains("<strong>Installation alimentée en gaz :</strong> Non renseigné"));
  EXPECT_TRUE(html.contains("Points de contrôle de l'installation</div>\n<table><thead><tr><th>Code</th><th>Point "
                            "contrôlé</th><th>Statut</th><th>Gravité</th><th>Observations</th></tr></thead><tbody>\n"
                            "</tbody></table>"));
  EXPECT_FALSE(html.contains("Appareils à gaz inspectés"));
  EXPECT_FALSE(html.contains("Photo du compteur"));
  EXPECT_FALSE(html.contains("Points de contrôle non réalisés"));
  EXPECT_FALSE(html.contains("✅ Installation conforme"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Diagnostic non réalisé</h3><p>Diagnostic "
                            "non réalisé : aucun point de contrôle ni appareil vérifié.</p>"));
}

TEST_F(GazReportTest, RecordTextsAreEscapedAndTheVisitDateFallsBack) {
  Json diag = dossier.row("diag_gaz");
  diag["notes_generales"] = "<script>x</script>";
  diag["date_visite"] = nullptr;
  diag["points_controle"] = json::str(json::dump(Json::array({pt("X1", "N", "Fuite <b>légère</b> & odeur")})));
  const QString html = build(diag, {}, grid(), definitions());
  EXPECT_FALSE(html.contains("<script>"));
  EXPECT_TRUE(html.contains("&lt;script&gt;x&lt;/script&gt;"));
  EXPECT_TRUE(html.contains("Fuite &lt;b&gt;légère&lt;/b&gt; &amp; odeur"));
  EXPECT_TRUE(html.contains("Visite effectuée le <strong>2026-03-05</strong>"));  // the mission's date_rdv
}

}  // namespace
