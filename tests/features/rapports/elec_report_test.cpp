/*
 * Checks what a stored electricity survey becomes once reported: the HTML behind the PDF and the
 * data meant for Word. A test takes a diagnostic row, swaps in the control points it needs,
 * renders it, then looks for exact fragments of markup and for the figures `summary` reads beside
 * a label. A small grid keeps totals countable by hand, while the full grid serves where real
 * codes and wording matter. Several tests send the same points through both renderings, so counts
 * and status labels have to agree between them.
 */
#include <gtest/gtest.h>

#include "features/electricite/elec_grid.h"
#include "features/electricite/elec_repository.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/word_context.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"
#include "report_html.h"

namespace {

// These headings are matched character for character inside the sub-section markup, so a change of
// wording in the report has to be repeated here.
const char* kModele1 = "1. Appareil général de commande et de protection et son accessibilité";
const char* kModele2 =
    "2. Dispositif de protection différentielle à l'origine de l'installation — Prise de terre et installation de "
    "mise à la terre";

// GoogleTest builds a new fixture object for each test, so a row changed in one test does not
// reach the next.
class ElecReportTest : public ::testing::Test {
 protected:
  // The body runs after the members below are initialised, so the dossier is already open when it
  // is filled.
  ElecReportTest() { dossier.fillElec(); }

  // The sketch is a bare marker div that the first test looks for in the output. Without a second
  // argument the full grid applies, and its many unanswered controls then show up in the counts.
  QString build(const Json& diag, const Json& grid = ReportDossier::elecGrid()) {
    return builders.buildElecPdf(ReportDossier::records(), "<div id=\"croquis\"></div>", diag, grid);
  }
  // Starts from the complete fixture row and replaces only what bears on the points, so the other
  // columns keep realistic values.
  Json diagOf(const Json& points) {
    Json diag = dossier.row("diag_electricite");
    // The points go into the column as serialised JSON text, not as a nested array.
    diag["points_controle"] = json::str(json::dump(points));
    diag["notes_generales"] = "";
    // Marks the row as answered on the current list. With a null here the same code can be read
    // with the meaning it had in the previous list, as the last test shows.
    diag["grille"] = kGrilleElec;
    return diag;
  }
  QString buildPoints(const Json& points) { return build(diagOf(points), smallGrid()); }
  // Uses the same row and small grid as `buildPoints`, so a difference between the two results
  // comes from the rendering and not from the input.
  Json word(const Json& points) {
    WordContextInputs in;
    in.grid = smallGrid();
    return buildWordContext(Json::object(), Json::object(), Json::object(), diagOf(points), "electricite",
                            Json{{"reference", "R-1"}}, in);
  }
  // B1 and B3 of the model's first two domains; B3 holds a compensatory measure.
  static Json smallGrid() {
    // Unanswered controls are counted over E1, E2, E3, E9 and M9; the B11 items are information
    // and stay out. A survey answering E1 alone therefore leaves 4 without an answer. Adding a
    // control here shifts the expected figures below.
    return Json::parse(R"([
      {"id": "B1", "nom": "B1. Premier", "controles": [{"code": "E1", "titre": "Un", "anomalie": "Un manque."},
                                                      {"code": "E2", "titre": "Deux"}]},
      {"id": "B2", "nom": "B2. Second", "controles": [{"code": "E3", "titre": "Trois", "anomalie": "Trois manque."}]},
      {"id": "B3", "nom": "B3. Terre", "controles": [
        {"code": "E9", "titre": "Neuf", "anomalie": "Au moins un socle sans broche de terre."},
        {"code": "M9", "titre": "Mesure trente", "isMesureCompensatoire": true, "compense": ["E9"]}]},
      {"id": "B11", "nom": "B11. Informations complémentaires", "controles": [
        {"code": "B11 a1", "titre": "Ensemble protégé par un différentiel 30 mA"},
        {"code": "B11 a3", "titre": "Aucun différentiel 30 mA"}]}])");
  }
  // The status is Json so that it can be null, meaning no answer. "O" finds no anomaly, "N" finds
  // one, "SO" is not applicable and "NV" could not be checked. The domain defaults to B1 whatever
  // the code, so pass it when placement matters.
  static Json pt(const char* code, Json statut, const char* observations = "", const char* domaine = "B1") {
    return Json{{"code", code}, {"domaine", domaine}, {"statut", statut}, {"pieces", Json::array({"Cuisine"})},
                {"photos", Json::array()}, {"observations", observations}};
  }
  // The same, answered by the operator on that point.
  static Json confirmed(Json point) {
    // The point is taken by value, so the caller's copy stays unconfirmed. This flag is what lets
    // an "O" on a measure or an information item count as a real answer.
    point["confirme"] = true;
    return point;
  }

  // Declared before `builders`, which is constructed from its root: members are initialised in
  // declaration order and destroyed in reverse.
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
  // The figures have to add up: 1 without anomaly and 2 with one make 3 checked, while the point
  // not applicable and the one not verified stay outside.
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "3") << "found with or without an anomaly";
  EXPECT_EQ(summary(html, "Points sans anomalie :"), "1");
  EXPECT_EQ(summary(html, "Anomalies relevées :"), "2");
  EXPECT_EQ(summary(html, "Points sans objet :"), "1");
  EXPECT_EQ(summary(html, "Points non vérifiés :"), "1");
  // A lower bound, so adding a control to the full grid does not break the test.
  EXPECT_GT(summary(html, "Points sans réponse :").toInt(), 50) << "the grid's other controls are not answered";
  // The standard's wording of the anomaly, under the model's domain.
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>B1.3 b</code></td><td>Le dispositif assurant la "
                            "coupure d'urgence n'est pas situé à l'intérieur du logement"));
  EXPECT_TRUE(html.contains(QString("<div class=\"sub-section\">") + kModele1 + "</div>"));
  // The photo is embedded as a data URI; only the prefix is compared, not the encoded bytes.
  EXPECT_TRUE(html.contains("<br>Appareil non accessible<div class=\"photos-grid\"><div><img class=\"photo-item\" "
                            "src=\"data:image/jpeg;base64,"));
  EXPECT_TRUE(html.contains("<div id=\"croquis\"></div>"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies relevées</h3><p>L'installation "
                            "intérieure d'électricité comporte une ou des anomalies."));
  // `contains` is case-sensitive by default, so both spellings need their own check.
  EXPECT_FALSE(html.contains("mise en conformité"));
  EXPECT_FALSE(html.contains("Mise en conformité"));
  EXPECT_TRUE(html.contains("<strong>Mention légale :</strong> Ce diagnostic a été réalisé conformément à l'arrêté du 28 "
                            "septembre 2017"));
  EXPECT_TRUE(html.contains("Il ne constitue pas un contrôle de conformité"));
  // The operator's identity is the same on every report, insurance included.
  EXPECT_TRUE(html.contains("<h3>Assurance RC Pro</h3><p>Hiscox, contrat n° RC-778, valable jusqu'au 31/12/2026</p>"));
  // The signature block: visit date, place, date of signing, name.
  EXPECT_TRUE(html.contains("class=\"section-title\">Signature"));
  EXPECT_TRUE(html.contains("Visite effectuée le <strong>05/03/2026</strong>"));
  EXPECT_TRUE(html.contains("Signature de l'opérateur"));
  EXPECT_TRUE(html.contains("Fait à <strong>"));
  EXPECT_TRUE(html.contains("Rapport n° 2026-0042-ELE"));
  const QStringList order{"Résumé", "Anomalies identifiées", "Points de contrôle n'ayant pu être vérifiés",
                          "Détail de tous les points de contrôle", "Mention légale", "Signature"};
  int at = 0;
  for (const QString& mark : order) {
    // Each search starts from the previous mark, so the test covers order as well as presence. A
    // missing mark gives -1, which fails the comparison too.
    const int next = html.indexOf(mark, at);
    EXPECT_GT(next, at) << mark.toStdString();
    // Keeps the last good position after a miss. Passing -1 on would make Qt start the next search
    // at the last character, and the remaining marks would fail as well.
    at = std::max(at, next);
  }
}

// The JSON type matters as much as the value: the text "1" and the floating-point 1.0 both read as
// NON, like 0 and null.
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
    // The paired checks require one word to be present and the other absent, so showing both or
    // neither fails.
    EXPECT_EQ(html.contains("font-weight:700\">OUI</span>"), c.oui);
    EXPECT_EQ(html.contains("font-weight:700\">NON</span>"), !c.oui);
  }
  Json diag = dossier.row("diag_electricite");
  // A key that is absent is a different input from the null in the table, and it must also read
  // NON.
  diag.erase("installation_alimentee");
  EXPECT_TRUE(build(diag).contains(">NON</span>"));
}

// One table of surveys: what the PDF concludes and counts, what the Word data say.
TEST_F(ElecReportTest, SurveysAndWhatTheyConclude) {
  struct Case {
    const char* name;
    Json points;
    // The class is part of the fragment: a plain `conclusion` box cannot match a `conclusion-warn`
    // one.
    const char* heading;
    // Counted after compensation: E9 at "N" gives 0 with a confirmed M9 at "O", but 1 when M9 is
    // unconfirmed or itself "N".
    int anomalies;
    // An unconfirmed "O" on a measure counts as no answer, hence the 1 in the bulk answer case
    // although M9 has a stored status.
    int sansReponse;
    // Anomalies take precedence over missing answers: the bulk answer case has one of each and
    // still concludes ANOMALIES. INCOMPLET is expected where answers are missing and no anomaly
    // was found.
    const char* type;
    const char* statutE9;  // the Word label of E9, when answered
  } cases[] = {
      {"nothing found", Json::array({pt("E1", "O"), pt("E2", "O"), pt("E3", "SO"), pt("E9", "O"), pt("M9", "SO")}),
       "<div class=\"conclusion\"><h3>✅ Aucune anomalie relevée</h3><p>L'installation ne comporte aucune "
       "anomalie.</p>",
       0, 0, "SANS_ANOMALIE", "Sans anomalie"},
      {"a measure in place compensates",
       Json::array({pt("E1", "O"), pt("E2", "O"), pt("E3", "O"), pt("E9", "N", "", "B3"),
                    confirmed(pt("M9", "O", "", "B3"))}),
       "<div class=\"conclusion\"><h3>✅ Aucune anomalie relevée</h3>", 0, 0, "SANS_ANOMALIE", "Compensée (M9)"},
      {"a measure an earlier bulk answer gave compensates nothing",
       Json::array({pt("E1", "O"), pt("E2", "O"), pt("E3", "O"), pt("E9", "N", "", "B3"), pt("M9", "O", "", "B3")}),
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies relevées</h3>", 1, 1, "ANOMALIES", "Anomalie"},
      {"a measure absent counts once",
       Json::array({pt("E1", "O"), pt("E2", "O"), pt("E3", "O"), pt("E9", "N", "", "B3"), pt("M9", "N", "", "B3")}),
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies relevées</h3>", 1, 0, "ANOMALIES", "Anomalie"},
      {"most controls unanswered", Json::array({pt("E1", "O")}),
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Diagnostic incomplet</h3><p>4 point(s) de contrôle sans "
       "réponse : l'absence d'anomalie ne peut être établie.</p>",
       0, 4, "INCOMPLET", ""},
      {"no 30 mA device is information",
       Json::array({pt("E1", "O"), pt("E2", "O"), pt("E3", "O"), pt("E9", "O"), pt("M9", "SO"),
                    confirmed(pt("B11 a3", "O", "", "B11")), pt("B11 a1", "N", "", "B11")}),
       "<div class=\"conclusion\"><h3>✅ Aucune anomalie relevée</h3>", 0, 0, "SANS_ANOMALIE", "Sans anomalie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString html = buildPoints(c.points);
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.heading)));
    EXPECT_EQ(summary(html, "Anomalies relevées :").toInt(), c.anomalies);
    EXPECT_EQ(summary(html, "Points sans réponse :").toInt(), c.sansReponse);
    // Leaving out the first letter catches both "Conforme" and "conforme" at the end of a heading.
    EXPECT_FALSE(html.contains("onforme</h3>"));
    EXPECT_FALSE(html.contains("exigences"));
    const Json w = word(c.points);
    EXPECT_EQ(w.at("elec.conclusion_type").get<std::string>(), c.type);
    // The Word data hold counts as text, so the expected number is converted before comparing.
    EXPECT_EQ(w.at("elec.anomalies_count").get<std::string>(), std::to_string(c.anomalies));
    EXPECT_EQ(w.at("elec.points_sans_reponse").get<std::string>(), std::to_string(c.sansReponse));
    // An empty label means E9 has no answer in that survey, so there is nothing to compare.
    // Otherwise an E9 missing from the loop leaves `label` empty and fails the check.
    if (c.statutE9[0]) {
      std::string label;
      for (const Json& item : w.at("_loops").at("elec.points"))
        if (item.at("code") == "E9") label = item.at("statut_label").get<std::string>();
      EXPECT_EQ(label, c.statutE9);
    }
  }
}

// Answers to a measure or an information item never given on the point itself (as an earlier
// "Tout Conforme" left them) state nothing: no compensation, no "Mise en œuvre", no "Oui".
TEST_F(ElecReportTest, AnswersNeverGivenOnThePointStateNothing) {
  const Json points = Json::array({pt("E9", "N", "", "B3"), pt("M9", "O", "", "B3"), pt("B11 a1", "O", "", "B11")});
  const QString html = buildPoints(points);
  // The capital in "Mise en œuvre" matters: the label "Non mise en œuvre" does not contain it.
  for (const char* said : {"Mise en œuvre", "mises en œuvre", "Compensée (M9)", ">Oui</span>"})
    EXPECT_FALSE(html.contains(QString::fromUtf8(said))) << said;
  // E9 remains an anomaly because M9 was not confirmed, and M9 adds none of its own.
  EXPECT_EQ(summary(html, "Anomalies relevées :"), "1");
  const Json w = word(points);
  EXPECT_EQ(w.at("elec.anomalies_count"), "1");
  QStringList labels;
  for (const Json& item : w.at("_loops").at("elec.points")) labels << json::text(item, "statut_label");
  // On a string list `contains` compares whole entries, so a longer label that includes one of
  // these words does not match.
  EXPECT_FALSE(labels.contains("Oui") || labels.contains("Mise en œuvre")) << labels.join(", ").toStdString();
  // Nothing for it to compensate: the measure reads "sans objet", as a bulk answer gives it today.
  EXPECT_TRUE(buildPoints(Json::array({pt("E9", "O", "", "B3"), pt("M9", "O", "", "B3")}))
                  .contains("badge-so\">Sans objet</span>"));
}

// A measure in place: the point is no anomaly and the report names the measure in a part
// of its own; a measure absent is no anomaly of its own.
TEST_F(ElecReportTest, CompensatoryMeasures) {
  const QString inPlace = buildPoints(Json::array({pt("E9", "N", "", "B3"), confirmed(pt("M9", "O", "", "B3"))}));
  EXPECT_TRUE(inPlace.contains("Mesures compensatoires correctement mises en œuvre</div>\n<table>"));
  EXPECT_TRUE(inPlace.contains("<tr><td><code>E9</code></td><td>Au moins un socle sans broche de terre.</td><td><code>M9"
                               "</code> Mesure trente</td><td>Cuisine</td></tr>"));
  EXPECT_TRUE(inPlace.contains("badge-so\">Compensée (M9)</span>"));
  EXPECT_TRUE(inPlace.contains("badge-ok\">Mise en œuvre</span>"));
  EXPECT_EQ(summary(inPlace, "Anomalies compensées par une mesure compensatoire :"), "1");
  // E9 was the only "N", so once it is compensated the whole anomalies section has to disappear,
  // title included.
  EXPECT_FALSE(inPlace.contains("Anomalies identifiées"));

  const QString absent = buildPoints(Json::array({pt("E9", "N", "", "B3"), pt("M9", "N", "", "B3")}));
  EXPECT_FALSE(absent.contains("Mesures compensatoires correctement mises en œuvre"));
  // Both points are "N", yet one row is expected, since an absent measure is reported through its
  // badge and not as a second anomaly.
  EXPECT_EQ(absent.count("class=\"anomalie-row\"><td><code>"), 1) << "E9 in the anomalies, M9 in none";
  EXPECT_TRUE(absent.contains("badge-nv\">Non mise en œuvre</span>"));

  // A measure answered with no anomaly to compensate states nothing in place; "sans objet"
  // and information answers are no checks.
  const Json needless = Json::array({pt("E9", "O", "", "B3"), confirmed(pt("M9", "O", "", "B3")), pt("E2", "SO"),
                                     confirmed(pt("B11 a1", "O", "", "B11"))});
  const QString html = buildPoints(needless);
  EXPECT_FALSE(html.contains("Mise en œuvre"));
  EXPECT_FALSE(html.contains("Mesures compensatoires correctement mises en œuvre"));
  EXPECT_TRUE(html.contains("badge-so\">Sans objet</span>"));
  // E9 and M9 make the 2: M9 is counted as checked even though its label reads "Sans objet". E2
  // and B11 a1 are left out.
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "2");
  const Json w = word(needless);
  EXPECT_EQ(w.at("elec.points_verifies"), "2");
  for (const Json& item : w.at("_loops").at("elec.points"))
    if (item.at("code") == "M9") EXPECT_EQ(item.at("statut_label"), "Sans objet");
}

// The anomalies and the detail follow the model's domains: B1 under the first, B2 and
// B3 together under the second; each domain's points in stored order, with where they are.
TEST_F(ElecReportTest, PointsGoUnderTheModelsDomainsInStoredOrder) {
  // E1 and E2 are stored twice with different statuses, and Z1 is not in the grid, so the test
  // covers repeated and unknown codes together with the order.
  const QString html = buildPoints(Json::array({pt("E3", "N", "Prise arrachée", "B2"), pt("E2", "SO"),
                                                pt("E1", nullptr), pt("E2", "O"), pt("Z1", "N"), pt("E1", "NV"),
                                                pt("E9", "N", "", "B3")}));
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "4") << "E3, E2 (O), Z1, E9: not E2 (SO)";
  // E3, Z1 and E9. M9 has no answer here, so nothing compensates E9.
  EXPECT_EQ(summary(html, "Anomalies relevées :"), "3");
  // The domain headings also appear among the anomalies, so the searches below start from the
  // detail section.
  const int detail = html.indexOf("Détail de tous les points de contrôle");
  const int m1 = html.indexOf(QString("<div class=\"sub-section\">") + kModele1 + "</div>", detail);
  const int m2 = html.indexOf(QString("<div class=\"sub-section\">") + kModele2 + "</div>", detail);
  // These stop the test at once, because the slices that follow need both positions to be valid
  // and in this order.
  ASSERT_GT(m1, detail);
  ASSERT_GT(m2, m1);
  const QString first = html.mid(m1, m2 - m1);
  // A code stored twice keeps both rows; the next check shows them in stored order, "SO" before
  // "O".
  EXPECT_EQ(first.count("<code style=\"font-size:8.5pt\">E2</code>"), 2);
  EXPECT_LT(first.indexOf("badge-so\">Sans objet"), first.indexOf("badge-ok\">Sans anomalie"));
  // A null status is shown as a dash.
  EXPECT_TRUE(first.contains("<td>Un</td><td><span class=\"badge badge-nv\">—</span>"));
  EXPECT_TRUE(first.contains("<code style=\"font-size:8.5pt\">Z1</code>")) << "an unknown code under its stored domain";
  const QString second = html.mid(m2);
  EXPECT_LT(second.indexOf(">E3</code>"), second.indexOf(">E9</code>"));
  // Anomalies: the standard's wording and the rooms.
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>E3</code></td><td>Trois manque.</td><td>Cuisine</td>"
                            "<td>Prise arrachée</td></tr>"));
  // Points not checked, each with its reason.
  EXPECT_TRUE(html.contains("<tr><td><code>E2</code></td><td>Deux</td><td>Sans objet</td><td>Non précisé</td></tr>"));
  EXPECT_TRUE(html.contains("<tr><td><code>E1</code></td><td>Un</td><td>Non vérifié</td><td>Non précisé</td></tr>"));
  // M9 has no stored point but is listed all the same, with a dash as its reason; a stored point
  // with empty observations gets "Non précisé" instead.
  EXPECT_TRUE(html.contains("<tr><td><code>M9</code></td><td>Mesure trente</td><td>Sans réponse</td><td>—</td></tr>"));
}

// Codes of the earlier list are worded as anomalies and detailed under their domaine; an
// "N" there is still an anomaly. A row of the previous list reads its "B4.3 e" as it was.
TEST_F(ElecReportTest, CodesOfTheEarlierListKeepTheirWordingAndAnomalies) {
  // B1.1.a is not in the small grid, so its title has to come from elsewhere, and the anomaly is
  // worded by putting a fixed phrase before that title.
  const QString html = buildPoints(Json::array({pt("B1.1.a", "N", "AGCP absent"), pt("E1", "O")}));
  EXPECT_EQ(summary(html, "Anomalies relevées :"), "1");
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>B1.1.a</code></td><td>Anomalie relevée sur le point "
                            "de contrôle : Présence d'un appareil général de commande et de protection</td><td>Cuisine"
                            "</td><td>AGCP absent</td></tr>"));
  // Rendered with the full grid, because B4.3 e exists in both lists with different meanings.
  Json previous = dossier.row("diag_electricite");
  // A null list mark makes the code read as the previous list's, and the report says so beside it.
  previous["grille"] = nullptr;
  previous["points_controle"] = json::str(json::dump(Json::array({pt("B4.3 e", "N", "", "B4")})));
  const QString earlier = build(previous);
  // Worded as today's code of the same meaning (B4.3 f1).
  EXPECT_TRUE(earlier.contains("<code>B4.3 e (liste précédente)</code></td><td>La section des conducteurs de la "
                               "canalisation alimentant le tableau de répartition"));
  // Only the list mark changes. The same stored "N" on B4.3 e now takes today's wording, about the
  // rating of the protection instead of the conductor section.
  previous["grille"] = kGrilleElec;
  EXPECT_TRUE(build(previous).contains("<code>B4.3 e</code></td><td>Le courant assigné (calibre) de la protection"));
}

}  // namespace
