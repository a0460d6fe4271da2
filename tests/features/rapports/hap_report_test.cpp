#include <gtest/gtest.h>

#include "features/hap/hap_carottes.h"
#include "features/rapports/report_builders.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"

namespace {

class HapReportTest : public ::testing::Test {
 protected:
  HapReportTest() { dossier.fillHap(); }
  QString build(const Json& diag) { return builders.buildHapPdf(ReportDossier::records(), diag); }
  QString buildCores(const Json& cores) {
    Json diag = dossier.row("diag_hap");
    diag["carottes_json"] = json::str(json::dump(cores));
    return build(diag);
  }
  Json fixtureCores() { return json::parse(json::text(dossier.row("diag_hap"), "carottes_json")); }
  static QString summary(const QString& html, const QString& label) {
    const int at = html.indexOf(label) + label.size() + QString("</span>").size();
    const int open = html.indexOf('>', at) + 1;
    return html.mid(open, html.indexOf('<', open) - open);
  }

  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  ReportBuilders builders{docs.root()};
};

TEST_F(HapReportTest, FixtureMissionReport) {
  const QString html = build(dossier.row("diag_hap"));
  EXPECT_TRUE(html.contains("<title>Rapport HAP</title>"));
  EXPECT_TRUE(html.contains("<h1>REPÉRAGE AMIANTE / HAP SUR ENROBÉS</h1>"));
  EXPECT_TRUE(html.contains("Norme applicable : <strong>NF X 46-102</strong>"));
  EXPECT_TRUE(html.contains("border-bottom: 3px solid #16A34A"));
  EXPECT_EQ(summary(html, "Objet de la mission :"), "Repérage amiante avant travaux sur enrobés");
  EXPECT_EQ(summary(html, "Périmètre :"), "Parking de la résidence");
  EXPECT_EQ(summary(html, "Carottes prélevées :"), "2");
  EXPECT_EQ(summary(html, "Carottes amiante positives :"), "1");
  EXPECT_EQ(summary(html, "Carottes HAP ≥ 50 mg/kg :"), "1");
  EXPECT_EQ(summary(html, "Laboratoire :"), "Eurofins (COFRAC 1-1234)");
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-danger\"><h3>⚠️ Présence détectée</h3><p>1 carotte(s) "
                            "contiennent de l'amiante. 1 carotte(s) présentent une teneur en HAP ≥ 50 mg/kg. Des "
                            "précautions particulières s'imposent pour les travaux sur ces enrobés.</p>"));
  EXPECT_TRUE(html.contains("<div class=\"sub-section\">Carotte 01 — Place des Terreaux Lyon</div>"));
  EXPECT_TRUE(html.contains("Prélevée le 05/03/2026 à 9 h 30 · GPS 45.76404, 4.83566 · ± 5 m</p>"));
  EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td>1</td><td>enrobé</td><td>40</td><td><span class=\"badge "
                            "badge-n\">Détecté</span></td><td><span class=\"badge badge-a2\">120</span></td><td>—</td>"
                            "<td>PV-2026-118</td></tr>"));
  EXPECT_TRUE(html.contains("<tr><td>2</td><td>grave</td><td>40</td><td><span class=\"badge badge-ok\">Non "
                            "détecté</span></td><td>&lt;50</td><td>—</td><td>PV-2026-118</td></tr>"));
  EXPECT_EQ(html.count("<p class=\"photo-caption\">Carotte 01</p>"), 1);
  EXPECT_TRUE(html.contains("<div class=\"sub-section\">Carotte 02 — localisation GPS Lyon</div>"));
  EXPECT_TRUE(html.contains("Prélevée le 05/03/2026 à 9 h 30 · ± 5 m</p>"));
  EXPECT_TRUE(html.contains("Conclusion</div>\n<p>Enrobés amiantés sur la zone nord.</p>"));
  EXPECT_TRUE(html.contains("<strong>Mention légale :</strong> Le repérage de l'amiante dans les enrobés routiers"));
  EXPECT_TRUE(html.contains("50 mg/kg"));
  EXPECT_TRUE(html.contains("Signature de l'opérateur"));
  EXPECT_TRUE(html.contains("Rapport n° 2026-0042-HAP"));
}

TEST_F(HapReportTest, PositiveConclusionsOfCores) {
  struct Case {
    const char* amiante;
    Json hap;
    int amianteCount;
    int hapCount;
  } cases[] = {
      {"Amiante non détecté", "<50", 0, 0},      {"Amiante détecté", "<50", 1, 0},
      {"AMIANTE DÉTECTÉ", "120", 1, 1},          {"AMIANTE NON DÉTECTÉ", "50-500", 0, 1},
      {"", "", 0, 0},                            {"Amiante non détecté", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amiante);
    Json core = fixtureCores()[1];
    core["conclusion_amiante"] = c.amiante;
    core["conclusion_hap"] = c.hap;
    // A positive layer does not count the core.
    core["couches"][0]["conclusion_amiante"] = "Amiante détecté";
    const QString html = buildCores(Json::array({core}));
    EXPECT_EQ(summary(html, "Carottes amiante positives :"), QString::number(c.amianteCount));
    EXPECT_EQ(summary(html, "Carottes HAP ≥ 50 mg/kg :"), QString::number(c.hapCount));
    EXPECT_EQ(html.contains("✅ Absence détectée"), c.amianteCount + c.hapCount == 0);
    EXPECT_TRUE(html.contains("<tr class=\"anomalie-row\"><td>1</td>"));
  }
}

TEST_F(HapReportTest, AbsenceRestsOnDrilledAndAnalysedCores) {
  const QString pending = "<span class=\"badge badge-nv\">En attente</span>";
  struct Case {
    const char* name;
    bool done;
    const char* analyseAmiante;
    const char* analyseHap;
    const char* conclusionAmiante;
    QString amianteCell, hapCell, heading;
  } cases[] = {
      {"drilled and analysed", true, "Oui", "Oui", "Amiante non détecté",
       "<span class=\"badge badge-ok\">Non détecté</span>", "&lt;50", "✅ Absence détectée"},
      {"not drilled yet", false, "Oui", "Oui", "Amiante non détecté", "—", "—", "⚠️ Absence non établie"},
      {"asbestos analysis pending", true, "En attente", "Oui", "Amiante non détecté", pending, "&lt;50",
       "⚠️ Absence non établie"},
      {"no HAP analysis", true, "Oui", "Non", "Amiante non détecté",
       "<span class=\"badge badge-ok\">Non détecté</span>", "—", "⚠️ Absence non établie"},
      // A presence found is reported whatever else is missing.
      {"found, not marked drilled", false, "Oui", "En attente", "Amiante détecté",
       "<span class=\"badge badge-n\">Détecté</span>", pending, "⚠️ Présence détectée"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json core = fixtureCores()[1];
    core["done"] = c.done;
    Json& layer = core["couches"][0];
    layer["analyse_amiante"] = c.analyseAmiante;
    layer["analyse_hap"] = c.analyseHap;
    layer["conclusion_amiante"] = c.conclusionAmiante;
    core = hap::syncFlatFromCouches(core);
    const QString html = buildCores(Json::array({core}));
    EXPECT_TRUE(html.contains("<h3>" + c.heading + "</h3>")) << c.heading.toStdString();
    EXPECT_TRUE(html.contains("<td>60</td><td>" + c.amianteCell + "</td><td>" + c.hapCell + "</td>"));
    EXPECT_EQ(html.contains("Non détecté") || html.contains("Absence détectée"),
              QString(c.name) == "drilled and analysed" || QString(c.name) == "no HAP analysis");
  }
  const QString html = buildCores(Json::array({fixtureCores()[1], [&] {
    Json c = fixtureCores()[1];
    c["done"] = false;
    return c;
  }()}));
  EXPECT_TRUE(html.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Absence non établie</h3><p>1 carotte(s) "
                            "sans résultat d'analyse (amiante ou HAP) : carotte non faite, analyse en attente ou non "
                            "réalisée.</p>"));
}

TEST_F(HapReportTest, NoCoreAndOddCores) {
  const QString none = buildCores(Json::array());
  EXPECT_EQ(summary(none, "Carottes prélevées :"), "0");
  EXPECT_TRUE(none.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Diagnostic non réalisé</h3><p>Diagnostic "
                            "non réalisé : aucune carotte prélevée.</p>"));
  EXPECT_TRUE(none.contains("Carottes de prélèvement</div>\n<div class=\"section-title\">Conclusion"));

  Json core = fixtureCores()[0];
  core.erase("lat");
  core.erase("date_prelevement");
  core["precision"] = "";
  core["couches"][0]["numero"] = "<b>1</b>";
  core["couches"][0]["epaisseur_mm"] = "4<0";
  core["couches"][1].erase("numero");
  const QString html = buildCores(Json::array({core, Json{{"reference", "Sans couche"}}}));
  EXPECT_TRUE(html.contains("Prélevée le — à 9 h 30</p>"));
  EXPECT_TRUE(html.contains("<td>&lt;b&gt;1&lt;/b&gt;</td><td>enrobé</td><td>4&lt;0</td>"));
  EXPECT_TRUE(html.contains("<tr><td></td><td>grave</td>"));
  EXPECT_TRUE(html.contains("<div class=\"sub-section\">Sans couche — localisation GPS </div>"));

  Json diag = dossier.row("diag_hap");
  diag.erase("norme_reference");
  diag.erase("objet_mission");
  diag["labo_accreditation"] = "";
  diag["conclusion_globale"] = "";
  const QString bare = build(diag);
  EXPECT_TRUE(bare.contains("Norme applicable : <strong>NF X 46-102</strong>"));
  EXPECT_EQ(summary(bare, "Objet de la mission :"), "—");
  EXPECT_EQ(summary(bare, "Laboratoire :"), "Eurofins ");
  // No conclusion of the operator's: only the report's own, signed.
  EXPECT_FALSE(bare.contains("Conclusion</div>\n<p>"));
  EXPECT_EQ(bare.count("Conclusion</div>"), 1);
}

}  // namespace

// One visit date per report, the survey's own, on the cover as above the signature; none
// while the stored date waits for the operator's confirmation.
TEST_F(HapReportTest, TheCoverStatesTheSurveysOwnVisitDate) {
  Json diag = dossier.row("diag_hap");
  diag["date_visite"] = "2026-03-04";
  diag["date_visite_a_confirmer"] = 0;
  const QString confirmed = build(diag);
  EXPECT_TRUE(confirmed.contains("Date de visite : <strong>04/03/2026</strong>"));
  EXPECT_TRUE(confirmed.contains("Visite effectuée le <strong>04/03/2026</strong>"));
  EXPECT_FALSE(confirmed.contains("05/03/2026</strong>&nbsp;|")) << "the appointment is not the visit";
  diag["date_visite_a_confirmer"] = 1;
  const QString waiting = build(diag);
  EXPECT_TRUE(waiting.contains("Date de visite : <strong>N/A</strong>"));
  EXPECT_FALSE(waiting.contains("Visite effectuée le"));
}
