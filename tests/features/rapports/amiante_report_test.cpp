/*
 * Checks the asbestos report by rendering it to HTML and searching the text for exact fragments. A
 * fixture opens and fills a dossier, and its helpers hand a diagnosis, samples and zones to the
 * report builder, so a test can alter one record and see how the page changes. The tests cover a
 * full mission, the wording of the conservation grades, what makes a zone positive, negative or
 * still open, and what prints when records are empty or lack keys. The fragments include tags and
 * inline styles, so a change of markup breaks them just as a change of wording does.
 */
#include <gtest/gtest.h>

#include "features/rapports/report_builders.h"
#include "features/rapports/word_context.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

// GoogleTest constructs a new fixture object for each test, so the members below are not carried
// over from one test to the next.
class AmianteReportTest : public ::testing::Test {
 protected:
  // The body runs after the member initialisers, so the dossier is already open here although it
  // is declared further down.
  AmianteReportTest() { dossier.fillAmiante(); }
  // The sketch is a fixed marker that FixtureMissionReport looks for verbatim, so it has to reach
  // the page unescaped. Samples and zones travel as separate lists and are joined through the
  // sample's zpso_id.
  QString build(const Json& diag, const QList<Json>& samples, const QList<Json>& zones) {
    return builders.buildAmiantePdf(diag, ReportDossier::records(), "<svg id=\"croquis\"></svg>", samples, zones);
  }
  QString buildFixture() {
    return build(dossier.row("diag_amiante"), dossier.liveRows("prelevement_amiante"), dossier.liveRows("zpso_amiante"));
  }
  // Reads the value printed after a label. It skips the label and its closing span tag, moves past
  // the end of the next opening tag and takes the text up to the following "<": from "Laboratoire
  // :</span><strong>Eurofins</strong>" it returns "Eurofins". The label must be on the page,
  // directly followed by "</span>", and its first occurrence is the one read.
  static QString summary(const QString& html, const QString& label) {
    const int at = html.indexOf(label) + label.size() + QString("</span>").size();
    const int open = html.indexOf('>', at) + 1;
    return html.mid(open, html.indexOf('<', open) - open);
  }

  // Members are initialised in the order of declaration, so docs must stay above builders, which
  // takes its root path.
  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

TEST_F(AmianteReportTest, FixtureMissionReport) {
  const QString html = buildFixture();
  EXPECT_TRUE(html.contains("<title>Rapport Amiante</title>"));
  EXPECT_TRUE(html.contains("<h1>RAPPORT DE REPÉRAGE AMIANTE — DAPP</h1>"));
  EXPECT_TRUE(html.contains("<strong>NF X 46-020 (août 2017)</strong>"));
  EXPECT_TRUE(html.contains("border-bottom: 3px solid #D97706"));
  EXPECT_EQ(summary(html, "Type de mission :"), "DAPP");
  EXPECT_EQ(summary(html, "Programme de travaux (donneur d'ordre) :"), "—");
  // Three zones are listed but one counts as detected; the conclusion repeats that 1, and its list
  // names just that zone.
  EXPECT_EQ(summary(html, "Zones / Matériaux repérés (ZPSO) :"), "3");
  EXPECT_EQ(summary(html, "ZPSO avec présence détectée :"), "1");
  EXPECT_EQ(summary(html, "Prélèvements / Sondages :"), "2");
  EXPECT_EQ(summary(html, "Laboratoire :"), "Eurofins");
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-danger\"><h3>Conclusion</h3><p>Dans le cadre de la "
                            "mission objet du présent rapport, il a été repéré des matériaux et produits contenant de "
                            "l'amiante (1 zone(s) concernée(s), listées ci-dessous)."));
  EXPECT_TRUE(html.contains("<ul style=\"font-size:9.5pt;margin:6px 0 0 18px\"><li>Dalles de sol — Cuisine</li></ul>"));
  EXPECT_TRUE(html.contains("Programme et périmètre de repérage</div>\n<p style=\"font-size:9.5pt;color:#444\">Ensemble "
                            "des pièces du logement</p>"));
  EXPECT_TRUE(html.contains("<div class=\"sub-section\">ZPSO n°ZPSO_0001 — Dalles de sol</div>"));
  EXPECT_TRUE(html.contains("<td style=\"width:200px\"><strong>Décision</strong></td><td>Par analyse laboratoire</td>"));
  // The zones split into one positive, one negative and one pending, which adds up to the 3 of the
  // summary.
  EXPECT_EQ(html.count("POSITIF — Amiante présent"), 1);
  // The third zone's only sample is still waiting for the laboratory.
  EXPECT_EQ(html.count("NÉGATIF — Absence d'amiante"), 1);
  EXPECT_TRUE(html.contains("<td style=\"width:200px\"><strong>Résultat</strong></td><td><span class=\"badge "
                            "badge-nv\">En attente</span></td>"));
  EXPECT_EQ(html.count("<p class=\"photo-caption\">ZPSO ZPSO_0001</p>"), 1);
  // The row of a positive sample carries the anomalie-row class and a "Positif" badge in mixed
  // case, distinct from the capitals of the zone's own result.
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td>Ech_0001</td><td>Dalles de sol</td><td>Cuisine</td><td>B</td>"
                            "<td>Dalles vinyle</td><td>bon</td><td><span class=\"badge badge-n\">Positif</span></td></tr>"));
  EXPECT_TRUE(html.contains("<td><span class=\"badge badge-nv\">En attente</span></td></tr>"));
  EXPECT_TRUE(html.contains("<svg id=\"croquis\"></svg>"));
  EXPECT_TRUE(html.contains("motifs de réduction du nombre de prélèvements) sont précisés ci-après le cas échéant.</p>"));
  EXPECT_TRUE(html.contains("analysés par le laboratoire <strong>Eurofins</strong> (accrédité COFRAC)."));
  EXPECT_TRUE(html.contains("évaluation de l'état de conservation doit être réalisée périodiquement.<br>Assurance RC Pro"));
  EXPECT_TRUE(html.contains("Visite effectuée le <strong>05/03/2026</strong>"));
  EXPECT_TRUE(html.contains("Rapport n° 2026-0042-AMT"));
}

// Each material's state of conservation prints as the regulations grade it, with what it
// calls for, in the PDF and in the Word data alike; nothing recorded says so.
TEST_F(AmianteReportTest, TheStateOfConservationAndItsRecommendation) {
  // One recorded status with the label and the advice expected from it. The empty status is the
  // ungraded material: it still prints a label, "Non évalué", but no advice.
  struct Case {
    const char* statut;
    const char* resultat;
    const char* recommandation;  // its beginning, or empty for none
  } cases[] = {
      {"Score 1", "Score 1 (liste A)", "Évaluation périodique de l'état de conservation dans un délai maximal de trois ans"},
      {"Score 2", "Score 2 (liste A)", "Mesure d'empoussièrement dans l'air dans un délai de trois mois"},
      {"Score 3", "Score 3 (liste A)", "Travaux de confinement ou de retrait de l'amiante"},
      {"EP", "EP — Évaluation périodique (liste B)", "Contrôle périodique de l'état de conservation"},
      {"AC1", "AC1 — Action corrective de premier niveau (liste B)", "Remise en état limitée des matériaux dégradés"},
      {"AC2", "AC2 — Action corrective de second niveau (liste B)", "Analyse de risque, mesures conservatoires"},
      {"", "Non évalué", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statut);
    // The zone holds a bare status code and no advice, so the label and the recommendation both
    // have to be derived from statut_conservation.
    const Json zone{{"id", "z1"}, {"numero_zpso", "ZPSO_0009"}, {"nom", "Flocage"}, {"statut_conservation", c.statut},
                    {"resultat_evaluation", "Positif"}};
    const QString html = build(Json{{"type_mission", "DTA"}}, {}, {zone});
    EXPECT_TRUE(html.contains(QString("<td style=\"width:200px\"><strong>État de conservation</strong></td><td>%1</td>")
                                  .arg(c.resultat)));
    const QString reco = QString::fromUtf8(c.recommandation);
    // With an empty reco the search is for the bare row heading, and the expected value is false,
    // so an ungraded material must have no recommendation row at all. Otherwise the row must exist
    // and begin with the expected words.
    EXPECT_EQ(html.contains("<strong>Recommandation</strong></td><td>" + reco), !reco.isEmpty());
    WordContextInputs inputs;
    // The Word data takes its zones from the inputs, as a JSON array, and returns them under the
    // loop key "amiante.zpso", read below at index 0.
    inputs.zpsos = Json::array({zone});
    const Json word = buildWordContext(Json::object(), Json::object(), Json::object(), Json{{"type_mission", "DTA"}},
                                       "amiante", Json::object(), inputs);
    const Json& item = word.at("_loops").at("amiante.zpso").at(0);
    // Both keys must be present as text even for the ungraded zone, because at() throws on a
    // missing key and get<std::string>() on a null.
    EXPECT_EQ(item.at("conservation_resultat"), c.resultat);
    EXPECT_TRUE(QString::fromStdString(item.at("conservation_recommandation").get<std::string>()).startsWith(reco));
  }
}

TEST_F(AmianteReportTest, WhatMakesAZoneDetected) {
  const Json diag = dossier.row("diag_amiante");
  const QList<Json> fixtureZones = dossier.liveRows("zpso_amiante");
  // The third state, ouvert, is a zone with no result yet; it must read neither as presence nor as
  // absence.
  enum Result { positif, negatif, ouvert };
  // A null decision or evaluation is written into the zone as JSON null, while a null sampleResult
  // means that the zone gets no sample. The "decision detected" case sets a negative evaluation
  // against "Amiante détecté", and the zone must still come out positive.
  struct Case {
    const char* name;
    Json decision;
    Json evaluation;
    const char* sampleResult;  // of a live sample of the zone, or none
    Result result;
  } cases[] = {
      {"evaluation positive", "Par jugement de l'opérateur", "Positif", nullptr, positif},
      {"decision detected", "Amiante détecté", "Négatif", nullptr, positif},
      {"positive sample", "Par analyse laboratoire", nullptr, "Positif", positif},
      {"negative sample", "Par analyse laboratoire", nullptr, "Négatif", negatif},
      {"evaluation negative", "Par jugement de l'opérateur", "Négatif", nullptr, negatif},
      {"pending sample", nullptr, nullptr, "En attente", ouvert},
      {"decision without result", "Par analyse laboratoire", nullptr, nullptr, ouvert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the second fixture zone, the "Conduit — Cave" looked
    // for in the conclusion list below.
    Json zone = fixtureZones[1];
    zone["decision_amiante"] = c.decision;
    zone["resultat_evaluation"] = c.evaluation;
    QList<Json> samples;
    if (c.sampleResult) {
      Json s = dossier.liveRows("prelevement_amiante").first();
      // The borrowed sample is tied to the zone under test, since it counts for a zone only when
      // zpso_id matches the zone's id.
      s["zpso_id"] = zone["id"];
      s["resultat_labo"] = c.sampleResult;
      samples << s;
    }
    const QString html = build(diag, samples, {zone});
    // Comparing contains() with a condition checks both directions: the wording must appear for
    // its own state and be missing for the other two.
    EXPECT_EQ(html.contains("POSITIF — Amiante présent"), c.result == positif);
    EXPECT_EQ(html.contains("il a été repéré des matériaux"), c.result == positif);
    // Absence only from a result, never from a zone still without one.
    EXPECT_EQ(html.contains("NÉGATIF — Absence d'amiante"), c.result == negatif);
    EXPECT_EQ(html.contains("il n'a pas été repéré de matériaux"), c.result == negatif);
    EXPECT_EQ(html.contains("<div class=\"conclusion conclusion-warn\"><h3>Conclusion</h3><p>Conclusion en attente : 1 "
                            "zone(s) sans résultat"),
              c.result == ouvert);
    // The conclusion lists positive zones and those still waiting for a result; a negative zone is
    // left out.
    EXPECT_EQ(html.contains("<li>Conduit — Cave</li>"), c.result != negatif);
  }
  // A positive sample of another zone does not make this one detected.
  Json other = dossier.liveRows("prelevement_amiante").first();
  // No zone has this id, so the sample stays unattached. The search below is case-sensitive, so a
  // "Positif" badge in the sample table would not match "POSITIF".
  other["zpso_id"] = "ailleurs";
  Json zone = fixtureZones[1];
  zone["resultat_evaluation"] = nullptr;
  EXPECT_FALSE(build(diag, {other}, {zone}).contains("POSITIF"));
}

TEST_F(AmianteReportTest, EmptySurveyAndMissingKeys) {
  Json diag = dossier.row("diag_amiante");
  // Without a mission type the title falls back to DAPP while the summary line shows a dash, so
  // the fallback is not presented as recorded data.
  diag.erase("type_mission");
  diag["perimetre_reperage"] = "";
  diag["laboratoire"] = "";
  diag["conditions_realisation"] = "Cave inondée";
  const QString html = build(diag, {}, {});
  EXPECT_TRUE(html.contains("<h1>RAPPORT DE REPÉRAGE AMIANTE — DAPP</h1>"));
  EXPECT_EQ(summary(html, "Type de mission :"), "—");
  // With no zone at all the conclusion says that nothing was examined, instead of announcing an
  // absence of asbestos.
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>Conclusion</h3><p>Diagnostic non réalisé : "
                            "aucune zone (ZPSO) examinée.</p>"));
  // The next section title follows directly, which shows that no zone block was printed in
  // between.
  EXPECT_TRUE(html.contains("Zones et Matériaux Repérés (ZPSO)</div>\n<div class=\"section-title\">Notes générales"));
  EXPECT_FALSE(html.contains("N° Ech."));
  EXPECT_FALSE(html.contains("Programme et périmètre"));
  EXPECT_FALSE(html.contains("Analyses en laboratoire"));
  EXPECT_TRUE(html.contains("le cas échéant.<br>Cave inondée</p>"));

  // A zone without a number is headed with its position; an empty number stays empty.
  QList<Json> zones = dossier.liveRows("zpso_amiante");
  // Index 2 is the third zone, hence the padded "0003" in the heading. Its name is removed too,
  // and the heading still ends in "Colle", so another value of the record takes its place.
  zones[2].erase("numero_zpso");
  zones[2].erase("nom");
  zones[1]["numero_zpso"] = "";
  // The photos are a JSON array stored as text. One path names a file this test does not create
  // and the other climbs upward with ".."; the check below wants no photo grid at all, not an
  // empty one.
  zones[0]["photos"] = "[\"dossiers/absente.jpg\", \"../../etc/passwd\"]";
  const QString numbered = build(dossier.row("diag_amiante"), {}, zones);
  EXPECT_TRUE(numbered.contains("<div class=\"sub-section\">ZPSO n°0003 — Colle</div>"));
  EXPECT_TRUE(numbered.contains("<div class=\"sub-section\">ZPSO n° — Conduit</div>"));
  EXPECT_FALSE(numbered.contains("class=\"photos-grid\""));
  EXPECT_TRUE(numbered.contains("<li>Dalles de sol — Cuisine</li>"));  // its evaluation, not its samples
}

}  // namespace
