/*
 * Checks the lead exposure report (CREP) by rendering it to HTML and searching for exact
 * fragments. The fixture fills a dossier, and its helpers either render a given diagnosis or
 * replace its units with a list of classes, so a test can steer the counts and the conclusion. The
 * tests go through a full mission, then the percentages and the choice of conclusion, then
 * sections that vanish and values of an unexpected kind. The units live as JSON text inside the
 * diagnosis record, so tests that change them write text and not a JSON array.
 */
#include <gtest/gtest.h>

#include "features/rapports/report_builders.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

class CrepReportTest : public ::testing::Test {
 protected:
  CrepReportTest() { dossier.fillCrep(); }
  // The records default to the standard ones; OptionalSectionsAndOddValues passes an altered copy
  // to change the inspector's profile.
  QString build(const Json& diag, const ReportRecords& records = ReportDossier::records()) {
    return builders.buildCrepPdf(records, diag, QString());
  }
  // The survey with these classes, one unit each, in the room "Séjour".
  QString buildClasses(const std::vector<Json>& classes) {
    // Units are numbered from 1 and share the same room and measure, so differences between cases
    // come from the classes alone.
    Json uds = Json::array();
    int n = 0;
    for (const Json& c : classes) {
      Json u{{"piece_nom", "Séjour"}, {"num_ud", ++n}, {"mesure1", 1.2}};
      // A null entry leaves the classement key out altogether, which is how a unit without a class
      // is produced.
      if (!c.is_null()) u["classement"] = c;
      uds.push_back(u);
    }
    Json diag = dossier.row("diag_crep");
    // Overwrites the fixture's own units with the array serialised to a string, the form in which
    // this field is stored.
    diag["uds_json"] = json::str(json::dump(uds));
    return build(diag);
  }
  // Reads a count with its share. It goes from the label to the next strong tag, past the quote
  // and bracket that end its attributes, then up to the closing span, and drops the closing strong
  // tag: "<strong style=\"color:#E74C3C\">1</strong> (20 %)" gives "1 (20 %)". The strong tag must
  // therefore carry a quoted attribute, and the label must be on the page.
  static QString countOf(const QString& html, const QString& label) {
    const int at = html.indexOf(label);
    const int open = html.indexOf("\">", html.indexOf("<strong", at)) + 2;
    const int close = html.indexOf("</span>", open);
    return html.mid(open, close - open).remove("</strong>");
  }

  // docs comes before builders because members are initialised in this order and builders needs
  // its root path.
  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

TEST_F(CrepReportTest, FixtureMissionReport) {
  const QString html = build(dossier.row("diag_crep"));
  EXPECT_TRUE(html.contains("<title>Rapport CREP</title>"));
  EXPECT_TRUE(html.contains("<h1>CONSTAT DE RISQUE D'EXPOSITION AU PLOMB (CREP)</h1>"));
  EXPECT_TRUE(html.contains("<strong>NF X 46-030 (avril 2008)</strong>"));
  EXPECT_TRUE(html.contains(".badge-c3 { background: #E74C3C; }"));
  EXPECT_TRUE(html.contains(".xrf-table td:first-child { font-weight: 700; width: 40%; background: #f8f9fc; }"));
  // Units: Séjour 1 (class 0), 2 (class 1), 4 (NC); Chambre 1: 3 (class 3), 5 (class 2).
  EXPECT_TRUE(html.contains("<span>Unités de diagnostic (UD) :</span><strong>5</strong>"));
  // Shares are taken over all five units, the unmeasured one included, so a single unit is 20 %.
  EXPECT_EQ(countOf(html, "Non mesurées (non classées) :"), "1 (20 %)");
  EXPECT_EQ(countOf(html, "Classe 3 (dégradé) :"), "1 (20 %)");
  EXPECT_TRUE(html.contains("<strong style=\"color:#E74C3C\">1</strong> (20 %)"));
  // One class 3 unit is enough for the danger conclusion, although classes 0, 1 and 2 are present
  // too; the class 2 unit gets its own sentence after it.
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-danger\"><h3>⚠️ Présence de revêtements dégradés "
                            "contenant du plomb</h3><p>1 unité(s) de diagnostic classée(s) en classe 3 (dégradé)."));
  EXPECT_TRUE(html.contains("<p>1 unité(s) classée(s) en classe 2 (état d'usage) nécessitant une surveillance.</p>"));
  EXPECT_TRUE(html.contains("<td>État d'occupation</td><td>Occupé</td>"));
  // The "<" of the label has to be escaped in the page, hence the entity here.
  EXPECT_TRUE(html.contains("<td>Présence d'enfants mineurs (dont &lt; 6 ans)</td><td>Oui</td>"));
  EXPECT_TRUE(html.contains("Facteurs de dégradation du bâti (§12)</div>\n<ul"));
  EXPECT_TRUE(html.contains("le présent constat est transmis par l'auteur au préfet"));
  EXPECT_TRUE(html.contains("<td>Fabricant / Modèle</td><td>Fondis — Protec LPA-1</td>"));
  EXPECT_TRUE(html.contains("<td>Autorisation ASN</td><td>N° T690123 du 01/02/2024 (fin : 01/02/2029)</td>"));
  // Numbers print with a decimal comma, here and in the calibration rows below.
  EXPECT_TRUE(html.contains("<td>Concentration étalon</td><td>1,04 mg/cm² (±0,06)</td>"));
  EXPECT_TRUE(html.contains("<table class=\"etal-table\"><thead><tr><th></th><th>N° mesure</th><th>Date</th>"));
  EXPECT_TRUE(html.contains("<tr><td><strong>Entrée</strong></td><td>1</td><td>05/03/2026</td><td>1,02</td></tr>"));
  EXPECT_TRUE(html.contains("<tr><td><strong>Sortie</strong></td><td>7</td><td>05/03/2026</td><td>0,98</td></tr>"));
  EXPECT_TRUE(html.contains("Convention de localisation des zones (NF X 46-030 §6) : "));
  EXPECT_TRUE(html.contains("« NC » = unité non mesurée, non classée."));
  // Rooms in the order of their first unit; units of a room grouped.
  const int sejour = html.indexOf("<div class=\"sub-section\">Séjour<span");
  const int chambre = html.indexOf("<div class=\"sub-section\">Chambre 1<span");
  // indexOf gives -1 for a missing heading, and any later position would then count as greater, so
  // the test stops here if the first room is not found.
  ASSERT_GT(sejour, 0);
  EXPECT_GT(chambre, sejour);
  // Séjour holds units 1, 2 and 4, so unit 4 must join its room although unit 3 of the other room
  // comes before it. Each share is computed within the room: 0 of 3 is 0 %, and 1 of 2 in Chambre
  // 1 is 50 %.
  EXPECT_TRUE(html.contains("Séjour<span style=\"font-size:8.5pt;color:#777;font-weight:normal\"> — 3 UD, dont 0 en "
                            "classe 3 (0 %)</span>"));
  EXPECT_TRUE(html.contains("Chambre 1<span style=\"font-size:8.5pt;color:#777;font-weight:normal\"> — 2 UD, dont 1 en "
                            "classe 3 (50 %)</span>"));
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td>3</td><td style=\"text-align:center\">C</td>"));
  // A measure takes two decimals and the colour of its class; the next check wants the same red on
  // a dash that stands where there is no value.
  EXPECT_TRUE(html.contains("<td style=\"text-align:center;font-weight:700;color:#E74C3C\">2,10</td>"));
  EXPECT_TRUE(html.contains("<td style=\"text-align:center;font-weight:700;color:#E74C3C\">—</td>"));
  EXPECT_TRUE(html.contains("<span class=\"badge\" style=\"background:#95A5A6\">NC</span>"));
  EXPECT_TRUE(html.contains("<span class=\"badge\" style=\"background:#2E86C1\">Classe 1</span>"));
  EXPECT_EQ(html.count("<p class=\"photo-caption\">Photo</p>"), 1);
  EXPECT_TRUE(html.contains("Observations générales</div>\n<p>Peintures anciennes sur menuiseries.</p>"));
  EXPECT_TRUE(html.contains("<li><span style=\"color:#F39C12\">■</span> Classe 2 (état d'usage) : <strong>1</strong> (20 %)</li>"));
  EXPECT_TRUE(html.contains("(article L. 1334-9 du CSP)."));
  EXPECT_TRUE(html.contains("Les revêtements contenant du plomb (classes 1 et 2) doivent faire l'objet"));
  EXPECT_TRUE(html.contains("<strong>Mention légale :</strong> Ce constat est établi conformément à la norme NF X "
                            "46-030 (avril 2008) et à l'arrêté du 19 août 2011."));
  EXPECT_TRUE(html.contains("<div class=\"mention-legale\" style=\"margin-top:8px\"><strong>Notice d'information "
                            "(article L. 1334-5 du CSP) :</strong>"));
  EXPECT_TRUE(html.contains("Rapport n° 2026-0042-CREP"));
}

// Covers the order in which the conclusions win: class 3 first, then any class 1 or 2, then
// absence, with a separate outcome for a survey without units.
TEST_F(CrepReportTest, SharesAndConclusions) {
  // The first member lists one class per unit. A unit of class -1 does not count as lead: 1, 1, -1
  // gives "2 unité(s) avec présence de plomb". The shares are rounded to whole percents, with
  // halves going up: 1 of 3 is 33, 2 of 3 is 67, and 1 of 8, or 12.5, is 13.
  struct Case {
    std::vector<Json> classes;
    const char* class3;
    const char* heading;
    const char* text;
    bool surveillance;
  } cases[] = {
      {{3, 0, 0}, "1 (33 %)", "⚠️ Présence de revêtements dégradés contenant du plomb", "1 unité(s) de diagnostic", false},
      {{3, 3, 0}, "2 (67 %)", "⚠️ Présence de revêtements dégradés contenant du plomb", "2 unité(s) de diagnostic", false},
      {{3, 0, 0, 0, 0, 0, 0, 0}, "1 (13 %)", "⚠️ Présence", "1 unité(s)", false},
      {{1, 1, -1}, "0 (0 %)", "Présence de plomb sans dégradation majeure",
       "2 unité(s) avec présence de plomb (concentration ≥ 1 mg/cm²). Revêtements en bon état (classe 1).", true},
      {{1, 2}, "0 (0 %)", "Présence de plomb sans dégradation majeure",
       "2 unité(s) avec présence de plomb (concentration ≥ 1 mg/cm²). 1 en état d'usage (classe 2) nécessitant une "
       "surveillance.",
       true},
      {{0, -1, nullptr}, "0 (0 %)", "✅ Absence de plomb", "Aucune unité de diagnostic ne présente", false},
      // Nothing measured concludes nothing.
      {{}, "0 (0 %)", "⚠️ Diagnostic non réalisé", "Diagnostic non réalisé : aucune unité de diagnostic mesurée.", false},
  };
  for (const Case& c : cases) {
    const QString html = buildClasses(c.classes);
    SCOPED_TRACE(c.heading);
    // The survey without units also passes here, and has to print "0 (0 %)" although there is
    // nothing to divide by.
    EXPECT_EQ(countOf(html, "Classe 3 (dégradé) :"), c.class3);
    // The closing tag is left out of the search, so a case may give just the beginning of its
    // heading, as "⚠️ Présence" does.
    EXPECT_TRUE(html.contains(QString("<h3>%1").arg(c.heading)));
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.text)));
    // The advice on classes 1 and 2 depends on such units being there, so a survey with only
    // classes 3 and 0 must not show it.
    EXPECT_EQ(html.contains("(classes 1 et 2) doivent faire l'objet"), c.surveillance);
  }
  // A unit without a class is class 0; no unit at all gives no room block.
  EXPECT_TRUE(buildClasses({Json(nullptr)}).contains("<span class=\"badge\" style=\"background:#27AE60\">Classe 0</span>"));
  EXPECT_FALSE(buildClasses(std::vector<Json>{}).contains("class=\"sub-section\""));
}

TEST_F(CrepReportTest, OptionalSectionsAndOddValues) {
  Json diag = dossier.row("diag_crep");
  // An entry check with nothing but its number and an exit check that is not JSON leave nothing to
  // tabulate, so the whole verification section must disappear without an error.
  diag["etalonnage_entree_json"] = "{\"numero_mesure\": 1}";
  diag["etalonnage_sortie_json"] = "pas du JSON";
  diag["facteurs_degradation"] = "[]";
  // Only the recorded yes prints "Oui"; the value 2 falls in with "no" and "not filled in".
  diag["enfants_mineurs"] = 2;
  diag["etat_occupation"] = "";
  // One unit gathers several oddities: a measure stored as text, a class outside the known ones,
  // no room name, and an observation containing markup that must come out escaped.
  diag["uds_json"] = R"([{"mesure1": "1,4", "classement": 7, "observations": "<i>"}])";
  ReportRecords records = ReportDossier::records();
  // An empty manufacturer name is enough to drop the device section. Further down the whole entry
  // is erased, which must give the same result.
  records.profile["appareil_xrf"]["nom_fabricant"] = "";
  const QString html = build(diag, records);
  EXPECT_FALSE(html.contains("Appareil à fluorescence X"));
  EXPECT_FALSE(html.contains("Vérification de la justesse"));
  EXPECT_TRUE(html.contains("<p style=\"font-size:9.5pt;color:#444\">Aucun facteur de dégradation du bâti relevé.</p>"));
  EXPECT_TRUE(html.contains("<td>Non / non renseigné</td>"));
  EXPECT_TRUE(html.contains("<td>État d'occupation</td><td>Non renseigné</td>"));
  // A measure stored as text prints "—"; an unknown class is drawn in slate; room "—".
  EXPECT_TRUE(html.contains("<td style=\"text-align:center;font-weight:700;color:#64748b\">—</td>"));
  EXPECT_TRUE(html.contains("<div class=\"sub-section\">—<span"));
  EXPECT_TRUE(html.contains("&lt;i&gt;"));
  records.profile.erase("appareil_xrf");
  EXPECT_FALSE(build(diag, records).contains("Appareil à fluorescence X"));
}

}  // namespace
