/*
 * Renders gas surveys to HTML with the report builder and checks exact fragments, summary counts
 * and the order of the blocks. Values that also go to Word are checked in the Word data built from
 * the same row. Tests either use the fixture's survey with the full grid, or a few points against
 * a six-control grid whose expected results can be worked out by hand. Diagnostic rows are read
 * from the dossier as JSON copies and edited in memory, so a change must be made on the copy
 * handed to the builder and leaves the database as it was.
 */
#include <QRegularExpression>

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "features/gaz/gaz_conclusion.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_repository.h"
#include "features/gaz/gaz_survey.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/word_context.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"
#include "report_html.h"

namespace {

// Gathers the arguments of the report call, so that a test states only the survey, the appliances
// and the grid it is about.
class GazReportTest : public ::testing::Test {
 protected:
  // Only the gas part is filled; the one test that also needs electricity and DPE data fills them
  // itself.
  GazReportTest() { dossier.fillGaz(); }

  // The records are the fixture's and do not vary, and the row is passed as given, so a test can
  // hand in an edited copy.
  QString build(const Json& diag, const QList<Json>& appareils, const Json& grid, const Json& defs) {
    return builders.buildGazPdf(defs, appareils, ReportDossier::records(), QString(), diag, grid);
  }
  // Uses the stored rows unchanged with the complete grid and definitions, which makes it the
  // reference case for the whole page.
  QString buildFixture() {
    return build(dossier.row("diag_gaz"), dossier.liveRows("gaz_appareils"), ReportDossier::gazGrid(),
                 ReportDossier::gazAppareilDefinitions());
  }
  // A survey of these points and appliance checks against a small grid and one definition.
  QString buildSmall(const Json& points, const Json& checks = nullptr) {
    // Edits a copy of the fixture's row and keeps its other columns, such as the meter and the
    // dates. The points column holds JSON as text, so the array is dumped to a string rather than
    // assigned as an array.
    Json diag = dossier.row("diag_gaz");
    diag["points_controle"] = json::str(json::dump(points));
    QList<Json> appareils;
    // Null checks mean a survey without any appliance, which is not the same as an appliance whose
    // checks are empty.
    if (!checks.is_null()) {
      // The fixture's first appliance serves as a template. Its type is changed to "Poêle" so that
      // it matches the single definition below; with another type, P1 and P2 would have no
      // definition to give them a title or class.
      Json a = dossier.liveRows("gaz_appareils").first();
      a["type_appareil"] = "Poêle";
      a["controles_json"] = json::str(json::dump(checks));
      appareils << a;
    }
    return build(diag, appareils, grid(), definitions());
  }
  // The six controls cover the combinations the rules depend on. X1 is anomalous on "N", X2, X4,
  // X5 and X6 on "O", and X3 names no anomalous answer. X6 has no class. Changing an entry changes
  // the counts expected by several tests.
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
  // P1 sits directly in the definition and P2 inside a section, so both places where a check can
  // be declared are exercised.
  static Json definitions() {
    return Json::parse(R"([{"type": "Poêle", "controles": [
        {"code": "P1", "titre": "Tirage", "gravite": "A1", "sens_anomalie": "O"}],
      "sections": [{"nom": "S", "controles": [
        {"code": "P2", "titre": "Ventilation", "gravite": "32c", "sens_anomalie": "O"}]}]}])");
  }
  // The answer is a JSON value and not a string, so that a test can pass null for a point recorded
  // without an answer.
  static Json pt(const char* code, Json statut, const char* observations = "") {
    return Json{{"code", code}, {"domaine", "X"}, {"statut", statut}, {"pieces", Json::array()},
                {"photos", Json::array()}, {"observations", observations}};
  }

  // The order matters: the report builders take the folder's root when they are constructed, so
  // the folder is declared before them and outlives them.
  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

// Compares whole fragments of markup, not just words, so a changed style or tag in these blocks
// fails here too. The values are those of the fixture's survey.
TEST_F(GazReportTest, FixtureMissionReportsEveryBlockInOrder) {
  const QString html = buildFixture();
  EXPECT_TRUE(html.contains("<title>Rapport Gaz</title>"));
  EXPECT_TRUE(html.contains("<h1>DIAGNOSTIC GAZ</h1>"));
  EXPECT_TRUE(html.contains("Norme applicable : <strong>NF P 45-500 (juillet 2022)</strong>"));
  EXPECT_TRUE(html.contains("border-bottom: 3px solid #B45309"));
  EXPECT_TRUE(html.contains("<p><strong>N° Compteur :</strong> GZ-118402</p>"));
  // A field with nothing recorded keeps its label and shows a dash, unlike the gas supply below,
  // which is left out entirely.
  EXPECT_TRUE(html.contains("<p><strong>N° Point de livraison :</strong> —</p>"));
  EXPECT_TRUE(html.contains("<p><strong>Jean Martin</strong></p><p>8 quai Saint-Vincent</p><p>69001 Lyon</p>"));
  EXPECT_TRUE(html.contains("<strong>Nature du gaz :</strong> Gaz naturel (GN)"));
  EXPECT_TRUE(html.contains("<strong>Distributeur :</strong> Réseau public de distribution"));
  // Appliances say nothing of whether the installation is supplied: not recorded, not printed.
  EXPECT_FALSE(html.contains("Installation alimentée en gaz"));
  EXPECT_TRUE(html.contains("margin:-6px 0 10px\">Assurance RC Pro : Hiscox, contrat n° RC-778"));
  // The photo is embedded in the page as base64 data instead of being linked by path, so the page
  // does not depend on the file.
  EXPECT_TRUE(html.contains("Photo du compteur</p><img src=\"data:image/jpeg;base64,"));

  EXPECT_EQ(summary(html, "Appareils inspectés :"), "2");
  // The fixture has five points: four with a finding either way and one not verified.
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "4");  // the NV point is not checked
  EXPECT_EQ(summary(html, "Anomalies DGI (Danger Grave et Immédiat) :"), "0");
  EXPECT_EQ(summary(html, "Anomalies A1 :"), "2");  // 3 and the boiler's 25
  EXPECT_FALSE(html.contains("DANGER GRAVE ET IMMÉDIAT détecté"));

  // 3 "N" is the anomaly (answer "N"), 7a "N" is not one (answer "O"). Each anomaly is
  // listed with the standard's wording and where it is.
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>3</code></td><td>La tuyauterie fixe n'est pas "
                            "convenablement fixée ou supportée.</td><td><span class=\"badge badge-a1\">A1</span></td>"
                            "<td><span style=\"font-size:8.5pt\">Tuyauteries fixes</span></td>"
                            "<td>Collier de fixation manquant</td></tr>"));
  // A check on an appliance is listed in the same summary table as the installation's points, with
  // the appliance's type in the place column.
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td><code>25</code></td>"));
  EXPECT_TRUE(html.contains("<span style=\"font-size:8.5pt\">Chaudière</span>"));
  EXPECT_TRUE(html.contains("<tr><td>7a</td><td>Fuite de gaz constatée sur l'installation</td><td><span class=\"badge "
                            "badge-ok\">Sans anomalie</span></td><td>—</td><td>—</td></tr>"));
  EXPECT_TRUE(html.contains("<td>6a</td><td>Assemblages réalisés par un procédé adapté au matériau</td><td><span class=\"badge "
                            "badge-nv\">Non vérifié</span>"));
  EXPECT_TRUE(html.contains("Points de contrôle non réalisés"));
  // A point recorded as not verified appears again here, with its group and its reason, or "Non
  // précisé" when none was given.
  EXPECT_TRUE(html.contains("<tr><td>6a</td><td>Assemblages réalisés par un procédé adapté au matériau</td><td>Assemblages"
                            "</td><td>Non vérifié</td><td>Non précisé</td></tr>"));
  // Control 2 has no stored answer at all, yet it is listed: the table is completed from the grid.
  // The count below stays at 1 because it takes the points answered "NV" and not the unanswered
  // ones.
  EXPECT_TRUE(html.contains("<tr><td>2</td><td>Tuyauteries fixes en bon état (ni corrosion, ni écrasement, ni "
                            "déformation)</td><td>Tuyauteries fixes</td><td>Sans réponse</td><td>—</td></tr>"));
  EXPECT_EQ(summary(html, "Points non vérifiés :"), "1");

  EXPECT_TRUE(html.contains("<div class=\"sub-section\">Chaudière — Saunier Duval ThemaPlus</div>"));
  EXPECT_TRUE(html.contains("<strong>Type :</strong> Étanche&nbsp;|&nbsp;<strong>Puissance :</strong> 24 "
                            "kW&nbsp;|&nbsp;<strong>Taux de CO :</strong> 12 ppm"));
  EXPECT_TRUE(html.contains("<strong>Puissance :</strong> —&nbsp;|&nbsp;<strong>Taux de CO :</strong> —"));
  EXPECT_EQ(html.count("<p class=\"photo-caption\">Chaudière</p>"), 2);
  // Of the two appliances only the boiler has an anomaly; one without any gets no such line,
  // rather than a line saying 0.
  EXPECT_EQ(html.count("anomalie(s) sur cet appareil"), 1);
  EXPECT_TRUE(html.contains("⚠ 1 anomalie(s) sur cet appareil"));

  EXPECT_FALSE(html.contains("Constatations diverses")) << "nothing recorded, nothing printed";
  EXPECT_FALSE(html.contains("Attestation de"));
  EXPECT_TRUE(html.contains("Notes générales</div>\n<p>Robinet de compteur accessible.</p>"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalies A1</h3><p>L'installation "
                            "comporte des anomalies de type A1 qui devront être réparées ultérieurement.</p>"));
  EXPECT_TRUE(html.contains("Ce diagnostic ne constitue pas un contrôle de conformité de l'installation vis-à-vis de la "
                            "réglementation en vigueur. Il est valable 3 ans (vente) ou 6 ans (location)."));
  EXPECT_TRUE(html.contains("<em>Tous les travaux réalisés sur l'installation intérieure de gaz doivent faire l'objet "
                            "d'un certificat de conformité (modèle 2)"));
  EXPECT_TRUE(html.contains("Visite effectuée le <strong>05/03/2026</strong>"));
  EXPECT_TRUE(html.contains("Rapport n° 2026-0042-GAZ</div>\n<div class=\"report-footer\">"));

  const QStringList order{"Résumé", "Récapitulatif des anomalies", "Points de contrôle de l'installation",
                          "Appareils à gaz inspectés", "Points de contrôle non réalisés", "Notes générales",
                          "Classification des anomalies", "Anomalies A1</h3>", "Signature"};
  // Each search starts at the previous mark, so a title that exists only earlier in the page is
  // not found. A missing mark gives -1 and fails the check; max then keeps the last good position,
  // so the remaining marks are still tested from there.
  int at = 0;
  for (const QString& mark : order) {
    const int next = html.indexOf(mark, at);
    EXPECT_GT(next, at) << mark.toStdString();
    at = std::max(at, next);
  }
}

// Each case is a report with a single point, which isolates how one answer is judged. A control
// that names no anomalous answer never gives an anomaly, while a code the grid does not know gives
// one on "N".
TEST_F(GazReportTest, AnAnomalyIsTheGridAnswerOfAKnownControl) {
  struct Case {
    const char* code;
    Json statut;
    // A fragment that completes the class attribute and runs into the label, so the style and the
    // text of the badge are checked together.
    const char* badge;
    const char* titre;
  } cases[] = {
      {"X1", "N", "badge-n\">Anomalie", "Contrôle un"},       // answer "N"
      {"X1", "O", "badge-ok\">Sans anomalie", "Contrôle un"},
      {"X2", "O", "badge-n\">Anomalie", "Contrôle deux"},     // answer "O"
      {"X2", "N", "badge-ok\">Sans anomalie", "Contrôle deux"},
      {"X3", "O", "badge-ok\">Sans anomalie", "Contrôle trois"},   // no answer: never an anomaly
      {"X3", "N", "badge-ok\">Sans anomalie", "Contrôle trois"},
      {"Z9", "O", "badge-ok\">Sans anomalie", "Z9"},               // unknown code
      {"Z9", "N", "badge-n\">Anomalie", "Z9"},               // unknown code: an anomaly to qualify
      {"X1", "SO", "badge-so\">Sans objet", "Contrôle un"},
      {"X1", nullptr, "badge-nv\">—", "Contrôle un"},
  };
  for (const Case& c : cases) {
    // The dump gives the trace a readable answer even when it is null.
    SCOPED_TRACE(std::string(c.code) + " " + c.statut.dump());
    const QString html = buildSmall(Json::array({pt(c.code, c.statut)}));
    EXPECT_TRUE(html.contains(QString("<td>%1</td><td>%2</td><td><span class=\"badge %3</span>")
                                  .arg(c.code, c.titre, c.badge)));
    // The closing quote is part of the prefix: without it "badge-nv" would also pass as an
    // anomaly.
    const bool anomaly = QString(c.badge).startsWith("badge-n\"");
    EXPECT_EQ(html.contains("Récapitulatif des anomalies"), anomaly);
    // One point of the grid answered: never conformity, the others having no answer.
    const bool answered = c.statut == "O" || c.statut == "N";
    EXPECT_FALSE(html.contains("✅ Installation conforme"));
    // Three outcomes are told apart. X1 answered "O" is a finding without anomaly, so the survey
    // is incomplete. X1 answered "N" is an anomaly and gets neither title. "SO" or no answer
    // counts as nothing done.
    EXPECT_EQ(html.contains("⚠️ Diagnostic incomplet"), !anomaly && answered);
    EXPECT_EQ(html.contains("⚠️ Diagnostic non réalisé"), !answered);
  }
}

// Points and checks answered with the earlier lists' codes keep their wording, their
// answer, their observation and, when anomalous, the class they had.
TEST_F(GazReportTest, CodesOfEarlierListsKeepTheirAnomalies) {
  // The small grid knows none of the codes starting with C or D, so their wording, anomalous
  // answer and class have to come from the tables of earlier controls. X1 is a current control
  // answered without anomaly, which shows that both kinds can be mixed in one survey.
  const QString html = buildSmall(Json::array({pt("C.1.1", "N", "Tube cuivre écrasé"), pt("C.7.2", "O"),
                                               pt("C.2.3", "N"), pt("X1", "O")}),
                                  Json::array({pt("D.2.1", "O", "120 ppm")}));
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td>C.1.1</td><td>Matériau des tuyauteries fixes adapté au gaz "
                            "distribué</td><td><span class=\"badge badge-n\">Anomalie</span></td><td><span "
                            "class=\"badge badge-a1\">A1</span></td><td>Tube cuivre écrasé</td></tr>"));
  // The anomalous answer also comes from the earlier list: "N" on a control that asks for visible
  // corrosion means that none was seen.
  EXPECT_TRUE(html.contains("<td>C.2.3</td><td>Corrosion visible sur la tuyauterie</td><td><span class=\"badge "
                            "badge-ok\">Sans anomalie</span>"));
  EXPECT_TRUE(html.contains("<td>D.2.1</td><td>Taux de monoxyde de carbone supérieur au seuil</td><td><span "
                            "class=\"badge badge-n\">Anomalie</span></td><td><span class=\"badge badge-dgi\">⚠ DGI"));
  // The second one is D.2.1 on the appliance, so the count spans installation and appliances.
  // C.1.1 alone makes the single A1.
  EXPECT_EQ(summary(html, "Anomalies DGI (Danger Grave et Immédiat) :"), "2") << "C.7.2 is a DGI";
  EXPECT_EQ(summary(html, "Anomalies 32c (parties communes) :"), "0");
  EXPECT_EQ(summary(html, "Anomalies A1 :"), "1");
  EXPECT_TRUE(html.contains("C.1 - Tuyauteries fixes"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-danger\"><h3>🚨 Anomalies DGI, A1</h3>"));
  EXPECT_TRUE(html.contains("🚨 DANGER GRAVE ET IMMÉDIAT détecté"));
}

// Gives one anomaly per class plus one without a class, so that each summary count should be
// exactly 1 and an anomaly counted under the wrong class shows in two figures.
TEST_F(GazReportTest, SeveritiesGiveTheirBadgesCountsAndAlerts) {
  // X1 occurs twice, as "N" and as "NV". Both are kept: the first makes the A2 anomaly, and the
  // second is the one point missing from the five counted as verified.
  const QString html = buildSmall(Json::array({pt("X4", "O"), pt("X5", "O"), pt("X1", "N"), pt("X2", "O"),
                                               pt("X6", "O"), pt("X1", "NV")}));
  EXPECT_TRUE(html.contains("<span class=\"badge badge-dgi\">⚠ DGI</span>"));
  // The 32c badge shares its style with DGI but has no warning sign, and the two classes are
  // counted separately.
  EXPECT_TRUE(html.contains("<span class=\"badge badge-dgi\">32c</span>"));
  EXPECT_TRUE(html.contains("<span class=\"badge badge-a2\">A2</span>"));
  EXPECT_TRUE(html.contains("<span class=\"badge badge-a1\">A1</span>"));
  // A control no wording is known for is printed as an anomaly on it, not as its title.
  EXPECT_TRUE(html.contains("<td><code>X6</code></td><td>Anomalie relevée sur le point de contrôle : Contrôle six</td>"));
  EXPECT_EQ(summary(html, "Anomalies DGI (Danger Grave et Immédiat) :"), "1");
  EXPECT_EQ(summary(html, "Anomalies 32c (parties communes) :"), "1");
  EXPECT_EQ(summary(html, "Anomalies A2 :"), "1");
  EXPECT_EQ(summary(html, "Anomalies A1 :"), "1");
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "5");
  // What the operator did is what he recorded (here nothing), never assumed.
  EXPECT_TRUE(html.contains("<h3>🚨 DANGER GRAVE ET IMMÉDIAT détecté</h3><p>Conformément à la NF P 45-500 (juillet "
                            "2022), une anomalie de type DGI a été relevée. L'alimentation ne doit pas être rétablie "
                            "avant la suppression du danger."));
  EXPECT_TRUE(html.contains("<h3>⚠ Anomalie 32c (parties communes)</h3><p>Une anomalie 32c a été relevée."));
  // The heading lists the classes in a fixed order with 32c last, although X5 was stored before X1
  // and X2.
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-danger\"><h3>🚨 Anomalies DGI, A2, A1, 32c</h3>"));
  // X6 is an anomaly but belongs to none of the four counts, so the conclusion mentions it
  // separately; otherwise it would drop out of the totals unnoticed.
  EXPECT_TRUE(html.contains("L'installation comporte 1 anomalie(s) dont le point de contrôle n'a pas de classe connue"));
}

// One rule gives the class of every anomaly: the PDF's heading and sentences (one of the
// standard per class present, the 32c one of its own), the Word data's conclusion and
// the screens' badge. With nothing found the survey says so, never "conforme".
TEST_F(GazReportTest, ConclusionNamesEveryClassPresent) {
  // The sentences are taken from the constants the product uses, so the test checks which ones are
  // chosen and not how they are worded.
  const QString a1 = QString::fromUtf8(gaz_conclusion::kA1), a2 = QString::fromUtf8(gaz_conclusion::kA2),
                dgi = QString::fromUtf8(gaz_conclusion::kDgi), c32 = QString::fromUtf8(gaz_conclusion::k32c);
  // Each of the six controls gets an answer that is not anomalous: "O" for X1, "N" for X2, X4, X5
  // and X6, and either one for X3. All must be answered, since a gap would give the "incomplete"
  // conclusion instead of "no anomaly found".
  const Json everyAnswer = Json::array({pt("X1", "O"), pt("X2", "N"), pt("X3", "O"), pt("X4", "N"), pt("X5", "N"),
                                        pt("X6", "N")});
  struct Case {
    const char* name;
    Json points;
    Json checks;
    const char* box;
    // In the order in which they are printed, because they are joined to check the start of the
    // Word conclusion.
    QStringList phrases;
    // The single class given to the Word data is the gravest one present: a survey with DGI and A1
    // gives "DGI".
    const char* type;
    const char* label;  // the screens' badge of the class
  } cases[] = {
      {"only 32c, on an appliance", Json::array({pt("X1", "O")}), Json::array({pt("P2", "O")}),
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalie 32c</h3>", {c32}, "32c", "32c"},
      {"only 32c, on the installation", Json::array({pt("X5", "O")}), nullptr,
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalie 32c</h3>", {c32}, "32c", "32c"},
      {"DGI and A1", Json::array({pt("X4", "O"), pt("X2", "O")}), nullptr,
       "<div class=\"conclusion conclusion-danger\"><h3>🚨 Anomalies DGI, A1</h3>", {dgi, a1}, "DGI", "DGI"},
      {"A1 on an appliance", Json::array({pt("X1", "O")}), Json::array({pt("P1", "O")}),
       "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalie A1</h3>", {a1}, "A1", "A1"},
      {"A2", Json::array({pt("X1", "N")}), nullptr, "<div class=\"conclusion conclusion-warn\"><h3>⚠️ Anomalie A2</h3>",
       {a2}, "A2", "A2"},
      {"an earlier list's DGI", Json::array({pt("C.7.2", "O")}), nullptr,
       "<div class=\"conclusion conclusion-danger\"><h3>🚨 Anomalie DGI</h3>", {dgi}, "DGI", "DGI"},
      {"nothing found", everyAnswer, Json::array({pt("P1", "N"), pt("P2", "N")}),
       "<div class=\"conclusion\"><h3>✅ Aucune anomalie relevée</h3><p>L'installation ne comporte aucune "
       "anomalie.</p>\n</div>",
       {"L'installation ne comporte aucune anomalie."}, "SANS_ANOMALIE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString html = buildSmall(c.points, c.checks);
    // On failure the message shows the first 300 characters from the conclusion box, so that the
    // full page is not dumped into the log.
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.box))) << html.mid(html.indexOf("<div class=\"conclusion")).left(300).toStdString();
    // Runs from the last conclusion box to the end of the page. The absence checks below therefore
    // also cover what follows the box, but not the alerts printed before it.
    const QString box = html.mid(html.lastIndexOf("<div class=\"conclusion"));
    for (const QString& phrase : c.phrases) EXPECT_TRUE(box.contains(phrase)) << phrase.toStdString();
    // The sentences of classes that are not in the case must be missing, which catches a
    // conclusion that lists every class regardless of the findings.
    for (const QString& other : {a1, a2, dgi, c32})
      if (!c.phrases.contains(other)) EXPECT_FALSE(box.contains(other)) << other.toStdString();
    // Without its first letter the text matches both "Conforme" and "conforme". It does not match
    // "conformité", where an i follows, so the notice about the check's scope can stay.
    EXPECT_FALSE(box.contains("onforme"));
    EXPECT_FALSE(box.contains("exigences"));

    // The Word data starts from the same points as the page, set on a new copy of the row and
    // marked with the current list. The appliance is reduced to its type and checks.
    Json diag = dossier.row("diag_gaz");
    diag["points_controle"] = json::str(json::dump(c.points));
    diag["grille"] = kGrilleGaz;
    Json appareils = Json::array();
    if (!c.checks.is_null())
      appareils.push_back(Json{{"type_appareil", "Poêle"}, {"controles_json", c.checks.dump()}});
    WordContextInputs in;
    in.grid = grid();
    in.appareils = appareils;
    in.appareilDefs = definitions();
    const Json word = buildWordContext(Json::object(), Json::object(), Json::object(), diag, "gaz",
                                       Json{{"reference", "R-1"}}, in);
    EXPECT_EQ(word.at("gaz.conclusion_type").get<std::string>(), c.type);
    const QString conclusion = json::qstr(word.at("gaz.conclusion").get<std::string>());
    // Only the beginning is compared, so further text may follow. For DGI and A1 the conclusion
    // must start with the DGI sentence, a space and the A1 sentence.
    EXPECT_TRUE(conclusion.startsWith(c.phrases.join(' '))) << conclusion.toStdString();
    // An empty label stands for "no class", which is passed as nullopt and must give an empty
    // badge text.
    EXPECT_EQ(GazRepository::graviteLabel(c.label[0] ? std::optional<QString>(c.label) : std::nullopt), QString(c.label));
  }
}

// A cooker-only survey with nothing ticked prints no miscellaneous finding; a ticked or
// typed one is printed as recorded, and only it.
TEST_F(GazReportTest, MiscellaneousFindingsAreThoseRecorded) {
  // The empty points and the single cooker leave nothing from which a finding could be deduced, so
  // any sentence printed under this heading would have been made up by the report.
  Json diag = dossier.row("diag_gaz");
  diag["points_controle"] = "[]";
  diag["grille"] = kGrilleGaz;
  Json cuisiniere = dossier.liveRows("gaz_appareils").last();
  // ASSERT stops the test at once if the fixture's last appliance is no longer the cooker, because
  // the later checks would then say nothing about a cooker-only survey.
  ASSERT_EQ(json::text(cuisiniere, "type_appareil"), QString("Cuisinière"));
  const QString nothing =
      build(diag, {cuisiniere}, ReportDossier::gazGrid(), ReportDossier::gazAppareilDefinitions());
  EXPECT_FALSE(nothing.contains("Constatations diverses"));
  EXPECT_FALSE(nothing.contains("vacuité"));
  EXPECT_FALSE(nothing.contains("PTFE"));
  EXPECT_FALSE(nothing.contains("✅"));

  // Of the three entries the blank one is dropped and no empty bullet is printed. The angle
  // brackets of the last one check that typed text is escaped.
  diag["constatations_diverses"] = R"(["Le conduit de raccordement n'est pas visitable.", "  ", "Robinet <grippé>"])";
  const QString recorded =
      build(diag, {cuisiniere}, ReportDossier::gazGrid(), ReportDossier::gazAppareilDefinitions());
  EXPECT_TRUE(recorded.contains("Constatations diverses</div>\n<ul style=\"font-size:9.5pt;margin:6px 0 0 18px\">"
                                "<li>Le conduit de raccordement n'est pas visitable.</li><li>Robinet &lt;grippé&gt;"
                                "</li></ul>"));
  EXPECT_FALSE(recorded.contains("vacuité"));
}

// What was done on a grave and immediate danger is what the operator recorded, in the
// PDF and the Word data alike; nothing recorded is said so, never printed as done. The
// parts not visited are printed with their reason.
TEST_F(GazReportTest, DgiClosureAndPartsNotVisitedAsRecorded) {
  // Control 6b1 answered "N" gives the DGI anomaly that the closure text belongs to. The room not
  // visited stays the same in all cases, so its row is expected each time.
  Json diag = dossier.row("diag_gaz");
  diag["grille"] = kGrilleGaz;
  diag["points_controle"] = R"([{"code":"6b1","domaine":"C3","statut":"N"}])";
  diag["locaux_non_visites"] = R"([{"piece":"Cave","motif":"Clé absente"}])";
  struct Case {
    // Columns laid over the common row. An empty object leaves the closure columns as they are in
    // the fixture, which is the case of nothing recorded.
    Json columns;
    QString text;
  };
  // For the yes/no columns three states are told apart: 1 prints "oui", 0 prints "non", and a
  // column without a value prints "non renseigné". Reading a missing value as 0 would state that
  // the distributor was not informed when nobody recorded it.
  const std::vector<Case> cases = {
      {Json::object(), QString::fromUtf8(gaz_conclusion::kFermetureNonRenseignee)},
      {Json{{"dgi_fermeture", "partielle"}, {"dgi_partie", "Cuisinière"}, {"dgi_etiquetee", 1},
            {"dgi_distributeur_informe", 0}},
       "L'opérateur a interrompu l'alimentation en gaz d'une partie de l'installation : Cuisinière. Partie condamnée "
       "signalée par une étiquette : oui. Distributeur de gaz informé : non."},
      {Json{{"dgi_fermeture", "non_realisee"}},
       "L'alimentation en gaz n'a pas été interrompue : motif non renseigné. Distributeur de gaz informé : non "
       "renseigné."},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so columns set by one case do not carry over to the next.
    Json row = diag;
    for (const auto& [k, v] : c.columns.items()) row[k] = v;
    const QString html = build(row, {}, ReportDossier::gazGrid(), ReportDossier::gazAppareilDefinitions());
    EXPECT_TRUE(html.contains(ReportBuilders::esc(c.text))) << c.text.toStdString();
    EXPECT_TRUE(html.contains("<td>Cave</td><td>Clé absente</td>"));
    // Applies to the case with nothing recorded: the page must then not claim that the supply was
    // cut off.
    EXPECT_FALSE(html.contains("a interrompu") && c.columns.empty());
    WordContextInputs inputs;
    inputs.grid = ReportDossier::gazGrid();
    const Json word = buildWordContext({}, {}, {}, row, "gaz", {}, inputs);
    // The Word text is compared unescaped, whereas the page above needed the escaped form of the
    // same sentence.
    EXPECT_EQ(json::text(word, "gaz.dgi_actions"), c.text);
    EXPECT_EQ(word.at("_loops").at("gaz.pieces_non_visitees").size(), 1u);
  }
}

// Whether the installation is supplied with gas is printed as the operator recorded it,
// in the PDF and the Word data, and not at all when not recorded.
TEST_F(GazReportTest, SupplyIsPrintedOnlyAsRecorded) {
  // The value may be stored as the number 1 or as the text "1", and both print "Oui". A stored 0
  // is a recorded "no" and prints "Non", so it must not be confused with null, which prints
  // nothing.
  struct Case {
    Json stored;
    const char* shown;
  } cases[] = {{nullptr, ""}, {1, "Oui"}, {0, "Non"}, {"1", "Oui"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Json diag = dossier.row("diag_gaz");
    diag["installation_alimentee"] = c.stored;
    const QString html = build(diag, dossier.liveRows("gaz_appareils"), ReportDossier::gazGrid(),
                               ReportDossier::gazAppareilDefinitions());
    // An empty expected text means that even the label has to be absent from the page.
    EXPECT_EQ(html.contains("Installation alimentée en gaz"), c.shown[0] != 0);
    if (c.shown[0]) EXPECT_TRUE(html.contains(QString("<strong>Installation alimentée en gaz :</strong> ") + c.shown));
    WordContextInputs inputs;
    inputs.grid = ReportDossier::gazGrid();
    const Json word = buildWordContext({}, {}, {}, diag, "gaz", {}, inputs);
    EXPECT_EQ(json::text(word, "gaz.installation_alimentee"), QString(c.shown));
  }
}

// The public network is named as distributor only for natural gas, which is also the assumption
// when no type is stored. For other gases an empty distributor prints a dash, and a type not
// recognised is printed as typed, escaped.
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
    // The key is removed for the null case, so a row without the column is covered as well.
    if (c.type.is_null()) diag.erase("type_gaz");
    else diag["type_gaz"] = c.type;
    diag["gpl_distributeur"] = c.distributeur;
    const QString html = build(diag, {}, ReportDossier::gazGrid(), ReportDossier::gazAppareilDefinitions());
    EXPECT_TRUE(html.contains(QString("<strong>Nature du gaz :</strong> %1</p>").arg(c.nature)));
    EXPECT_TRUE(html.contains(QString("<strong>Distributeur :</strong> %1</p>").arg(c.shownDistributeur)));
  }
}

// Points cut off in the middle of the JSON are read as no points, and a photo path without a file
// is left out. The page is still produced, with an empty table body in place of an error.
TEST_F(GazReportTest, UnreadablePointsAndNoApplianceLeaveEmptyTables) {
  Json diag = dossier.row("diag_gaz");
  diag["points_controle"] = "[{\"code\": ";
  diag["photo_compteur"] = "dossiers/2026/absente.jpg";
  const QString html = build(diag, {}, ReportDossier::gazGrid(), ReportDossier::gazAppareilDefinitions());
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "0");
  EXPECT_EQ(summary(html, "Appareils inspectés :"), "0");
  EXPECT_FALSE(html.contains("Installation alimentée en gaz"));
  EXPECT_TRUE(html.contains("Points de contrôle de l'installation</div>\n<table><thead><tr><th>Code</th><th>Point "
                            "contrôlé</th><th>Statut</th><th>Classe</th><th>Observations</th></tr></thead><tbody>\n"
                            "</tbody></table>"));
  EXPECT_FALSE(html.contains("Appareils à gaz inspectés"));
  EXPECT_FALSE(html.contains("Photo du compteur"));
  // With no readable answer, the grid's controls are listed as unanswered rather than the section
  // disappearing.
  EXPECT_TRUE(html.contains("<td>Sans réponse</td>")) << "no control is answered";
  EXPECT_FALSE(html.contains("✅"));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Diagnostic non réalisé</h3><p>Diagnostic "
                            "non réalisé : aucun point de contrôle ni appareil vérifié.</p>"));
}

// Typed text reaches the page through two paths here, the general notes and a point's observation,
// and both must be escaped. With no visit date on the survey, the mission's date is used.
TEST_F(GazReportTest, RecordTextsAreEscapedAndTheVisitDateFallsBack) {
  Json diag = dossier.row("diag_gaz");
  diag["notes_generales"] = "<script>x</script>";
  diag["date_visite"] = nullptr;
  diag["points_controle"] = json::str(json::dump(Json::array({pt("X1", "N", "Fuite <b>légère</b> & odeur")})));
  const QString html = build(diag, {}, grid(), definitions());
  // Searches the whole page, so this also requires that the report template itself has no bare
  // script tag.
  EXPECT_FALSE(html.contains("<script>"));
  EXPECT_TRUE(html.contains("&lt;script&gt;x&lt;/script&gt;"));
  EXPECT_TRUE(html.contains("Fuite &lt;b&gt;légère&lt;/b&gt; &amp; odeur"));
  EXPECT_TRUE(html.contains("Visite effectuée le <strong>05/03/2026</strong>"));  // the mission's date_rdv
}

}  // namespace

// Every text the gas, electricity and DPE Word data give, over the fixture dossier and the
// real grids, is a label: no stored key ("chaudiere_mixte", a hot-water type no list knows)
// nor answer code outside the `statut` key, which keeps the answer's code for templates
// that test it.
TEST_F(GazReportTest, WordDataGiveLabelsNeverStoredKeys) {
  // The fixture class fills only gas, so the two other diagnostics are added before their rows are
  // read.
  dossier.fillElec();
  dossier.fillDpe();
  // Matches a whole text made of at least two lowercase parts joined by underscores, such as
  // "chaudiere_mixte". A single lowercase word is not caught, since it could just as well be a
  // label.
  const QRegularExpression storedKey(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
  const QStringList answerCodes{"O", "N", "SO", "NV"};
  QStringList raw;
  // A std::function is used so that the lambda can call itself by name through the reference
  // capture. Array items inherit the key of their array, while object members bring their own.
  // Numbers, booleans and null are ignored because only texts are printed as labels.
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& value, const std::string& key) {
    if (value.is_object()) {
      for (auto it = value.begin(); it != value.end(); ++it) walk(it.value(), it.key());
    } else if (value.is_array()) {
      for (const Json& item : value) walk(item, key);
    } else if (value.is_string()) {
      const QString text = json::qstr(value.get<std::string>());
      // The key "statut" is exempt from the answer-code check only; a stored key found there would
      // still be reported. Offending texts are collected and compared at the end, so one run shows
      // them all.
      if (storedKey.match(text).hasMatch() || (key != "statut" && answerCodes.contains(text)))
        raw << QString::fromStdString(key) + " = " + text;
    }
  };
  Json gazDiag = dossier.row("diag_gaz");
  WordContextInputs gaz;
  gaz.grid = ReportDossier::gazGrid();
  gaz.appareilDefs = ReportDossier::gazAppareilDefinitions();
  for (const Json& a : dossier.liveRows("gaz_appareils")) gaz.appareils.push_back(a);
  Json elecDiag = dossier.row("diag_electricite");
  WordContextInputs elec;
  elec.grid = ReportDossier::elecGrid();
  const Json mission{{"reference", "R-1"}};
  const Json gazWord = buildWordContext(Json::object(), Json::object(), Json::object(), gazDiag, "gaz", mission, gaz);
  const Json elecWord =
      buildWordContext(Json::object(), Json::object(), Json::object(), elecDiag, "electricite", mission, elec);
  WordContextInputs dpe;
  // The table name is the component's name with the "dpe_" prefix, while the inputs are keyed by
  // the bare name.
  for (const char* name : {"murs", "plafonds", "planchers", "baies", "portes", "chauffages", "ecs", "ventilations"}) {
    Json rows = Json::array();
    for (const Json& row : dossier.liveRows(QStringLiteral("dpe_") + name)) rows.push_back(row);
    dpe.composants[name] = rows;
  }
  // Without a hot-water row the case of an unknown type would not be tested, so the test stops
  // here instead.
  ASSERT_FALSE(dpe.composants["ecs"].empty());
  const Json dpeWord =
      buildWordContext(Json::object(), Json::object(), Json::object(), dossier.row("diag_dpe"), "dpe", mission, dpe);
  walk(gazWord, "");
  walk(elecWord, "");
  walk(dpeWord, "");
  EXPECT_EQ(raw, QStringList()) << raw.join('\n').toStdString();

  // Keeps pointers to the three Word contexts, which are declared before it, so these large
  // objects are not copied.
  struct Case {
    const Json* word;
    const char* loop;
    const char* key;
    // Compared in the loop's order and in full, so a missing, extra or reordered item fails. The
    // unknown type is expected as readable text with a note, not as its stored key.
    std::vector<std::string> values;
  } cases[] = {
      {&gazWord, "gaz.appareils", "type_appareil", {"Chaudière", "Cuisinière"}},
      {&gazWord, "gaz.points", "statut_label", {"Sans anomalie", "Anomalie", "Sans anomalie", "Non vérifié", "Sans anomalie"}},
      {&elecWord, "elec.points", "statut_label", {"Sans anomalie", "Anomalie", "Sans objet", "Non vérifié", "Anomalie"}},
      {&dpeWord, "dpe.ecs", "type_ecs", {"Chaudiere mixte (type non répertorié)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    std::vector<std::string> values;
    for (const Json& item : c.word->at("_loops").at(c.loop)) values.push_back(item.at(c.key).get<std::string>());
    EXPECT_EQ(values, c.values);
  }
}

// A gas survey of 04/03 in a mission of 05/03: the cover and the signature state the survey's date.
TEST_F(GazReportTest, TheCoverAndTheSignatureStateTheSurveysVisitDate) {
  Json diag = dossier.row("diag_gaz");
  // One day before the mission's date, so that the two can be told apart in the page.
  diag["date_visite"] = "2026-03-04";
  const QString html = build(diag, dossier.liveRows("gaz_appareils"), ReportDossier::gazGrid(),
                             ReportDossier::gazAppareilDefinitions());
  EXPECT_TRUE(html.contains("Date de visite : <strong>04/03/2026</strong>"));
  EXPECT_TRUE(html.contains("Visite effectuée le <strong>04/03/2026</strong>"));
  // Looks for the mission's date only where the separator follows it. The date itself may appear
  // elsewhere, as the test clock is set to the same day.
  EXPECT_FALSE(html.contains("05/03/2026</strong>&nbsp;|"));
}

// The rated power as every output prints it: French digits, a text as typed.
TEST(GazPuissanceTest, FrenchDigitsOrTheTextAsTyped) {
  // A whole number loses its decimal part, 24.5 takes a comma, and a typed text is only trimmed of
  // surrounding spaces: "24,5 " gives "24,5". Null gives an empty text.
  for (const auto& [stored, shown] : std::vector<std::pair<Json, QString>>{
           {24.0, "24"}, {24.5, "24,5"}, {"24,5 ", "24,5"}, {nullptr, ""}})
    EXPECT_EQ(gazPuissance(Json{{"puissance_kw", stored}}), shown) << stored.dump();
  // A row without the column behaves like one holding null.
  EXPECT_EQ(gazPuissance(Json::object()), "");
}

// A point checked is found with or without an anomaly: "sans objet" and "non vérifié" are no checks.
TEST_F(GazReportTest, OnlyPointsFoundWithOrWithoutAnAnomalyCountAsChecked) {
  // Four points are stored: X4 and X1 have a finding, both anomalous, while "SO" and "NV" do not
  // count, which leaves 2.
  const QString html = buildSmall(Json::array({pt("X4", "O"), pt("X1", "N"), pt("X5", "SO"), pt("X2", "NV")}));
  EXPECT_EQ(summary(html, "Points de contrôle vérifiés :"), "2");
}
