/*
 * Checks that a survey says the same thing in each place that states it: the HTML behind the PDF,
 * the data for the Word template and, for some surveys, the repository a screen reads. Tests fill
 * the dossier's database or write small JSON surveys, build the outputs from them and compare
 * conclusions, counts and lists. Reports are built from rows as they stand at that moment, so a
 * row is read again after each change. Further tests cover the warnings given before printing,
 * visit dates, rooms not visited and signature pictures.
 */
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/amiante/amiante_releve.h"
#include "features/amiante/amiante_repository.h"
#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_conclusion.h"
#include "features/gaz/gaz_grid.h"
#include "features/gaz/gaz_repository.h"
#include "features/gaz/gaz_survey.h"
#include "features/hap/hap_repository.h"
#include "features/plomb/unite_diag_crep.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/docx_template_engine.h"
#include "features/rapports/report_context.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/word_context.h"
#include "features/rapports/templates/template_storage.h"
#include "features/rapports/word_reports.h"
#include "features/shared/survey_conclusion.h"
#include "features/termites/termites_repository.h"
#include "shared/zip_reader.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"
#include "report_html.h"

namespace {

// A signature picture of 60 × 20 pixels, as the profile stores it.
const char* const kSignaturePng =
    "iVBORw0KGgoAAAANSUhEUgAAADwAAAAUCAIAAABeYcl+AAAAN0lEQVR4nO3QQQ0AMAyAwPo3vXnog4aEU0CYMXpCRVOKpjijla6vrZRNKVoygemvuiyTYJwuAAAAABJRU5ErkJggg==";
const Json kSignature = std::string("data:image/png;base64,") + kSignaturePng;

// Phrases that claim a result. The conclusion of a survey that was not carried out may hold none
// of them.
const char* kDone[] = {"✅", "Absence de plomb", "Installation conforme", "Absence détectée",
                       "il n'a pas été repéré", "Aucun matériau", "pas été repéré d'indice"};

// An absent key gives a marker text, so a failed expectation names the problem instead of stopping
// on an exception. A value that is not a string still throws, as these keys are expected to hold
// text.
std::string wordKey(const Json& context, const char* key) {
  const auto it = context.find(key);
  return it == context.end() ? "<absent>" : it->get<std::string>();
}

// The other records are left empty and only a reference is given, so the conclusion can come from
// nothing but the survey's data and the inputs.
Json wordContext(const QString& type, const Json& data, const WordContextInputs& inputs = {}) {
  return buildWordContext(Json::object(), Json::object(), Json::object(), data, type, Json{{"reference", "R-1"}},
                          inputs);
}

// The Word data take the units already decoded, while the PDF builder reads them as text from
// uds_json. A test comparing both has to give the same units in each form.
WordContextInputs withUds(const Json& uds) {
  WordContextInputs in;
  in.uds = uds;
  return in;
}

// Uses the dossier's appliance definitions; a test with definitions of its own has to fill the
// inputs itself.
WordContextInputs withGrid(const Json& grid, const Json& appareils = Json::array()) {
  WordContextInputs in;
  in.grid = grid;
  in.appareils = appareils;
  in.appareilDefs = ReportDossier::gazAppareilDefinitions();
  return in;
}

struct ReportConclusionsTest : ::testing::Test {
  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportBuilders builders{docs.root()};
  ReportDossier dossier = ReportDossier::open();

  // The same counts the dashboard, the PDF summary and the Word data give.
  struct GazCounts {
    int dashboard = 0;
    int pdf = 0;
    int word = 0;
  };
  // Reaches the number of gas anomalies in three ways: the length of the dashboard's list, the sum
  // of the four lines of the PDF summary, and one key of the Word data. The sum is right only if
  // each anomaly stands under a single one of the four labels.
  GazCounts gazCounts() {
    GazRepository repo(dossier.dossier());
    GazCounts c;
    c.dashboard = int(gazAnomalies(repo, parseGazGrid(ReportDossier::gazGrid()),
                                   parseGazAppareilDefs(ReportDossier::gazAppareilDefinitions()))
                          .size());
    const QString html = builders.buildGazPdf(ReportDossier::gazAppareilDefinitions(),
                                              dossier.liveRows("gaz_appareils"), ReportDossier::records(), QString(),
                                              dossier.row("diag_gaz"), ReportDossier::gazGrid());
    for (const char* label : {"Anomalies DGI (Danger Grave et Immédiat) :", "Anomalies 32c (parties communes) :",
                              "Anomalies A2 :", "Anomalies A1 :"})
      c.pdf += summary(html, label).toInt();
    // A missing key comes back as "<absent>", on which stoi throws, so the test fails instead of
    // counting zero.
    c.word = std::stoi(wordKey(wordSource("gaz").context, "gaz.anomalies_count"));
    return c;
  }
  // Reads the database at each call, so it has to be called after the rows were changed. The
  // result is dereferenced without a test: pass only keys that have a Word report.
  WordReportSource wordSource(const QString& key) {
    const ReportInputs in{"m1", ReportDossier::records(), &dossier.db(), nullptr, docs.root()};
    return *buildWordReportSource(key, false, in);
  }
};

TEST_F(ReportConclusionsTest, ASurveyWithNothingCheckedIsNotCarriedOut) {
  // A class of -1 without a measure and a unit with neither class nor measure: both count as not
  // measured.
  const Json unmeasured = Json::parse(
      R"([{"piece_nom":"Séjour","num_ud":1,"classement":-1,"mesure1":null},{"piece_nom":"Séjour","num_ud":2}])");
  // Not applicable, not verifiable, and no status at all: none of them is a check that was made,
  // so alone they leave the survey not carried out. Once something was checked, the first two do
  // count as answers, as a later test shows.
  const Json unchecked = Json::parse(R"([{"code":"B1.1.a","statut":"SO"},{"code":"B2.1.a","statut":"NV"},{"code":"X"}])");
  const Json appareilSansControle{{"type_appareil", "Chaudière"}, {"controles_json", "[]"}};
  struct Case {
    const char* name;
    // Empty when the case has Word data only, as for termites; the PDF checks are then skipped.
    QString html;
    Json word;  // the Word data's conclusion and type keys, or null without Word data
    // Expected word for word in both outputs, so one sentence per case serves the PDF and the Word
    // data.
    const char* text;
  };
  const std::vector<Case> cases{
      {"plomb sans unité", builders.buildCrepPdf(ReportDossier::records(), Json{{"uds_json", "[]"}}, {}),
       wordContext("crep", {}, withUds(Json::array())), "Diagnostic non réalisé : aucune unité de diagnostic mesurée."},
      {"plomb non mesuré", builders.buildCrepPdf(ReportDossier::records(), Json{{"uds_json", unmeasured.dump()}}, {}),
       wordContext("crep", {}, withUds(unmeasured)), "Diagnostic non réalisé : aucune unité de diagnostic mesurée."},
      {"électricité vide", builders.buildElecPdf(ReportDossier::records(), {}, Json::object(), ReportDossier::elecGrid()),
       wordContext("electricite", Json::object(), withGrid(ReportDossier::elecGrid())),
       "Diagnostic non réalisé : aucun point de contrôle vérifié."},
      {"électricité sans objet",
       builders.buildElecPdf(ReportDossier::records(), {}, Json{{"points_controle", unchecked.dump()}},
                             ReportDossier::elecGrid()),
       wordContext("electricite", Json{{"points_controle", unchecked.dump()}}, withGrid(ReportDossier::elecGrid())),
       "Diagnostic non réalisé : aucun point de contrôle vérifié."},
      {"gaz vide",
       builders.buildGazPdf(ReportDossier::gazAppareilDefinitions(), {}, ReportDossier::records(), {}, Json::object(),
                            ReportDossier::gazGrid()),
       wordContext("gaz", Json::object(), withGrid(ReportDossier::gazGrid())),
       "Diagnostic non réalisé : aucun point de contrôle ni appareil vérifié."},
      {"gaz non vérifié",
       builders.buildGazPdf(ReportDossier::gazAppareilDefinitions(), {appareilSansControle}, ReportDossier::records(),
                            {}, Json{{"points_controle", unchecked.dump()}}, ReportDossier::gazGrid()),
       wordContext("gaz", Json{{"points_controle", unchecked.dump()}},
                   withGrid(ReportDossier::gazGrid(), Json::array({appareilSansControle}))),
       "Diagnostic non réalisé : aucun point de contrôle ni appareil vérifié."},
      {"amiante sans zone", builders.buildAmiantePdf(Json{{"type_mission", "Vente"}}, ReportDossier::records(), {}, {}, {}),
       wordContext("amiante", Json{{"type_mission", "Vente"}}), "Diagnostic non réalisé : aucune zone (ZPSO) examinée."},
      {"HAP sans carotte", builders.buildHapPdf(ReportDossier::records(), Json{{"carottes_json", "[]"}}), Json(),
       "Diagnostic non réalisé : aucune carotte prélevée."},
      {"termites sans constat", QString(), wordContext("termites", Json::object()),
       "Diagnostic non réalisé : aucun élément examiné."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = QString::fromUtf8(c.text);
    if (!c.html.isEmpty()) {
      // Two layouts are accepted, a warning heading or a plain "Conclusion" heading, but the
      // sentence below has to be the same.
      EXPECT_TRUE(c.html.contains("<h3>⚠️ Diagnostic non réalisé</h3><p>" + text + "</p>") ||
                  c.html.contains("<h3>Conclusion</h3><p>" + text + "</p>"));
      // Cuts out the conclusion box, up to its first closing div, so that the phrases are looked
      // for in the conclusion and not in the rest of the page.
      const int box = c.html.indexOf("class=\"conclusion");
      const QString conclusion = c.html.mid(box, c.html.indexOf("</div>", box) - box);
      for (const char* claim : kDone) EXPECT_FALSE(conclusion.contains(QString::fromUtf8(claim))) << claim;
    }
    if (c.word.is_null()) continue;
    std::string conclusion;
    // A context holds the conclusion key of its own survey, so trying each key saves naming it in
    // every case. If none were there, the text would stay empty and the comparison would fail.
    for (const char* key : {"crep.conclusion", "elec.conclusion", "gaz.conclusion", "amiante.conclusion",
                            "termites.conclusion"})
      if (c.word.contains(key)) conclusion = c.word.at(key).get<std::string>();
    EXPECT_EQ(conclusion, c.text);
  }
  // No grid and no inputs are given here, and the type still says not carried out. The spelling is
  // checked as well: capitals for gas and electricity, lower case for termites.
  EXPECT_EQ(wordKey(wordContext("gaz", Json::object()), "gaz.conclusion_type"), "NON_REALISE");
  EXPECT_EQ(wordKey(wordContext("electricite", Json::object()), "elec.conclusion_type"), "NON_REALISE");
  EXPECT_EQ(wordKey(wordContext("termites", Json::object()), "termites.conclusion_type"), "non_realise");

  // One measured unit is enough to conclude.
  const Json measured = Json::parse(R"([{"piece_nom":"Séjour","classement":0,"mesure1":0.2}])");
  // A measure of 0.2 lies under the threshold of 1 mg/cm² and the class is 0, so absence can be
  // stated.
  EXPECT_TRUE(builders.buildCrepPdf(ReportDossier::records(), Json{{"uds_json", measured.dump()}}, {})
                  .contains("<h3>✅ Absence de plomb</h3>"));
  EXPECT_EQ(wordKey(wordContext("crep", {}, withUds(measured)), "crep.conclusion"),
            "Absence de plomb au-dessus du seuil réglementaire");
  // Absence over measured units only: one unit left unmeasured keeps it from being concluded.
  const Json partial =
      Json::parse(R"([{"piece_nom":"Séjour","classement":0,"mesure1":0.2},{"piece_nom":"Séjour","classement":-1}])");
  // Of two units one has a measure, so the sentence counts 1 unit not measured and the heading no
  // longer claims absence.
  const QString partialHtml = builders.buildCrepPdf(ReportDossier::records(), Json{{"uds_json", partial.dump()}}, {});
  EXPECT_TRUE(partialHtml.contains("<div class=\"conclusion conclusion-warn\"><h3>⚠️ Absence de plomb non établie</h3>"
                                   "<p>Aucune unité mesurée ne présente de concentration en plomb supérieure au seuil "
                                   "réglementaire (1 mg/cm²), mais 1 unité(s) de diagnostic n'ont pas été mesurées"));
  EXPECT_FALSE(partialHtml.contains("✅ Absence de plomb"));
  EXPECT_TRUE(QString::fromStdString(wordKey(wordContext("crep", {}, withUds(partial)), "crep.conclusion"))
                  .endsWith("l'absence de plomb ne peut être conclue pour elles."));
  // A class of lead found is never hidden, measure or not.
  const Json classed = Json::parse(R"([{"piece_nom":"Séjour","classement":3}])");
  // This unit has a class but no measure. It would count as unmeasured if only the measure were
  // looked at, and the lead found would go unsaid.
  EXPECT_TRUE(builders.buildCrepPdf(ReportDossier::records(), Json{{"uds_json", classed.dump()}}, {})
                  .contains("Présence de revêtements dégradés contenant du plomb"));
}

TEST_F(ReportConclusionsTest, GasAnomaliesCountAlikeOnTheDashboardThePdfAndTheWordData) {
  dossier.fillGaz();
  const GazCounts fixture = gazCounts();
  EXPECT_EQ(fixture.dashboard, fixture.pdf);
  EXPECT_EQ(fixture.word, fixture.pdf);
  // Three zeros would agree as well, so the fixture has to hold at least one anomaly for the
  // comparison to mean anything.
  EXPECT_GT(fixture.pdf, 0);

  // Only an appliance's A1: the heading and every count follow it.
  const Json diag = dossier.row("diag_gaz");
  Json points = Json::array();
  // The points are decoded, copied one by one and written back as a whole list. The others pass
  // through unchanged, so only the answer to code 3 differs from the first count.
  for (const Json& p : ReportBuilders::jsonList(diag.at("points_controle"))) {
    Json q = p;
    if (json::text(q, "code") == QLatin1String("3")) q["statut"] = "O";  // its one A1 answered the other way
    points.push_back(q);
  }
  dossier.update("diag_gaz", json::text(diag, "id"), {{"points_controle", points}});
  const GazCounts appliance = gazCounts();
  EXPECT_EQ(appliance.dashboard, appliance.pdf);
  EXPECT_EQ(appliance.word, appliance.pdf);
  // Built anew from the updated row; the page made inside gazCounts is not kept.
  const QString html = builders.buildGazPdf(ReportDossier::gazAppareilDefinitions(), dossier.liveRows("gaz_appareils"),
                                            ReportDossier::records(), QString(), dossier.row("diag_gaz"),
                                            ReportDossier::gazGrid());
  EXPECT_FALSE(html.contains("Installation conforme"));
  const WordReportSource word = wordSource("gaz");
  // All the installation's own points are now in order, so this fails if the conclusion looks at
  // them and forgets the appliances.
  EXPECT_NE(wordKey(word.context, "gaz.conclusion"), "Installation conforme");
  EXPECT_NE(wordKey(word.context, "gaz.conclusion_type"), "SANS_ANOMALIE");
  // The appliance's anomaly is in the Word list of anomalies, with its severity.
  bool listed = false;
  // An appliance's anomaly carries the type of the appliance as its domain, which is how it is
  // recognised in the list.
  for (const Json& item : word.context.at("_loops").at("gaz.anomalies"))
    listed = listed || (item.at("domaine") == "Chaudière" && !item.at("type_anomalie").get<std::string>().empty());
  EXPECT_TRUE(listed) << word.context.at("_loops").at("gaz.anomalies").dump();
  // Agreement alone would not show that code 3 has gone. Exactly one anomaly left proves that it
  // is the appliance's.
  EXPECT_EQ(appliance.pdf, 1);
  // A conforming point shows no severity.
  for (const Json& item : word.context.at("_loops").at("gaz.points"))
    if (item.at("statut_label") != "Anomalie") EXPECT_EQ(item.at("type_anomalie"), "") << item.dump();
}

TEST_F(ReportConclusionsTest, AsbestosZonesFoundAreTheSameInThePdfAndTheWordData) {
  dossier.fillAmiante("DAPP");  // its positive zone of floor tiles is of list B, outside a DAPP's list A
  const Json diag = dossier.row("diag_amiante");
  const QString id = json::text(diag, "id");
  const QString html = builders.buildAmiantePdf(diag, ReportDossier::records(), {},
                                                dossier.liveRows("prelevement_amiante", "diag_id", id),
                                                dossier.liveRows("zpso_amiante", "diag_id", id));
  // The zone counts although its list is not one this kind of survey has to search: what was found
  // is reported whatever the scope.
  EXPECT_EQ(summary(html, "ZPSO avec présence détectée :"), "1");
  const WordReportSource word = wordSource("amiante");
  // The fixture also has a zone without a result. It is neither found nor absent, so it gets this
  // sentence of its own after the conclusion.
  const std::string waiting =
      "1 autre(s) zone(s) attend(ent) encore leur résultat (analyse ou évaluation) : aucune conclusion n'est portée "
      "pour elle(s).";
  EXPECT_EQ(wordKey(word.context, "amiante.conclusion"),
            "Présence d'amiante repérée (1 zone(s)). Une évaluation de l'état de conservation est réalisée et doit "
            "faire l'objet d'un suivi périodique conformément au code de la santé publique (décret 2011-629). " +
                waiting);
  QStringList zones;
  for (const Json& z : word.context.at("_loops").at("amiante.zpso")) zones << json::text(z, "numero_zpso");
  // The zone and its sample have to be in the lists too, or the conclusion would speak of
  // something the tables do not show.
  EXPECT_TRUE(zones.contains("ZPSO_0001")) << zones.join(", ").toStdString();
  QStringList samples;
  for (const Json& p : word.context.at("_loops").at("amiante.prelevements")) samples << json::text(p, "numero_echantillon");
  EXPECT_TRUE(samples.contains("Ech_0001"));
  // A zone found by its sample alone counts on both sides too.
  dossier.update("zpso_amiante", json::text(dossier.rowWhere("zpso_amiante", "numero_zpso", "ZPSO_0001"), "id"),
                 {{"resultat_evaluation", nullptr}, {"decision_amiante", "Par analyse laboratoire"}});
  // The zone's own evaluation was just cleared, which leaves the laboratory's positive result as
  // the only ground. The count has to stay at 1.
  EXPECT_TRUE(wordKey(wordSource("amiante").context, "amiante.conclusion").starts_with("Présence d'amiante repérée (1 zone(s))"));
}

// Every output of an asbestos survey states the same facts over its variants: what the
// zones found call for, the zones still waiting, the lists searched, and each result with
// its criterion; none states a result for a zone that has none.
TEST_F(ReportConclusionsTest, AsbestosOutputsAgreeOverTheSurveysVariants) {
  struct Zone {
    const char* nom;
    const char* statut;     // state of conservation
    Json evaluation;        // the zone's own result
    Json decision;
    const char* sample;     // "": none; else the laboratory's result
    const char* liste;      // the sample's list
  };
  // A fact in alsoSaid has to be in the PDF, the Word data and the screen's text, and one in
  // neverSaid in none of the three, so a single output that differs is enough to fail.
  struct Case {
    const char* name;
    QList<Zone> zones;
    const char* pdf;           // in the PDF's conclusion
    const char* word;          // the Word data's conclusion starts so
    QStringList alsoSaid;      // in the PDF and in the Word data
    QStringList neverSaid;     // in neither
    const char* listes;        // the Word data's lists searched
    QStringList listTables;    // the PDF's per-list tables
    QStringList rows;          // rows of those tables
  };
  // The three phrases tell the variants apart. Score 1 asks for periodic follow-up; AC2 and score
  // 3 ask for removal or containment, and follow-up is then not mentioned. The third phrase
  // appears when a zone has no result yet.
  const QString suivi = "doit faire l'objet d'un suivi périodique";
  const QString retrait = "impose des travaux de retrait ou de confinement";
  const QString attente = "1 autre(s) zone(s) attend(ent) encore leur résultat";
  // The lists searched start from "Liste A" for this kind of survey. The Dalles zone, or a sample
  // marked B, makes it "Listes A et B", and a material that no list names adds nothing.
  const Case cases[] = {
      {"untouched", {}, survey_conclusion::kAmianteNonRealise, survey_conclusion::kAmianteNonRealise, {},
       {"Absence</span>", "Présence</span>", suivi}, "Liste A", {}, {}},
      {"partial: one found, one at the laboratory",
       {{"Flocage", "Score 1", "Positif", nullptr, "", ""}, {"Colle", "", nullptr, nullptr, "En attente", "A"}},
       "il a été repéré des matériaux", "Présence d'amiante repérée (1 zone(s))", {suivi, attente},
       {retrait, "Absence</span>"}, "Liste A", {"Liste A"},
       {"<td>Colle</td><td>—</td><td>—</td><td><span class=\"badge badge-nv\">En attente</span></td><td>—</td>"}},
      {"found, graded AC2 and score 3",
       {{"Dalles", "AC2", "Positif", nullptr, "", ""}, {"Calorifugeage", "Score 3", "Positif", nullptr, "", ""}},
       "il a été repéré des matériaux", "Présence d'amiante repérée (2 zone(s))", {retrait},
       {suivi, attente, "Absence</span>"}, "Listes A et B", {"Liste A", "Liste B"},
       {"<td>Dalles</td><td>—</td><td>—</td><td><span class=\"badge badge-n\">Présence</span></td><td>—</td><td>AC2"}},
      {"full: every zone absent, each on its criterion",
       {{"Toiture", "", "Négatif", "Par jugement de l'opérateur", "", ""},
        {"Conduit", "", nullptr, "Par analyse laboratoire", "Négatif", "B"}},
       "il n'a pas été repéré de matériaux", "Aucun matériau contenant de l'amiante repéré", {},
       {suivi, attente, "Présence</span>"}, "Listes A et B", {"Liste B"},
       {"<td><span class=\"badge badge-ok\">Absence</span></td><td>Par jugement de l'opérateur</td>",
        "<td><span class=\"badge badge-ok\">Absence</span></td><td>Analyse en laboratoire (Ech_2)</td>"}},
      // Neither the norm nor a word of its name gives a list: none is claimed searched.
      {"a material no list names",
       {{"Huisserie peinte", "", "Négatif", "Par jugement de l'opérateur", "", ""}},
       "il n'a pas été repéré de matériaux", "Aucun matériau contenant de l'amiante repéré", {},
       {suivi, attente, "Présence</span>"}, "Liste A", {"Liste non précisée"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty tables, since the rows are read further down without a filter.
    // Samples go first, then zones, then the survey, so no row is left pointing to a deleted one.
    dossier.db().execute("DELETE FROM prelevement_amiante");
    dossier.db().execute("DELETE FROM zpso_amiante");
    dossier.db().execute("DELETE FROM diag_amiante");
    const QString diag = dossier.insert("diag_amiante", {{"type_mission", "DAPP"}});
    int n = 0;
    for (const Zone& z : c.zones) {
      // Numbers follow the place of the zone in its case, so the sample of the second zone is
      // Ech_2, the name its expected row quotes.
      ++n;
      const QString zone = dossier.insert("zpso_amiante", {{"diag_id", json::str(diag)},
                                                           {"numero_zpso", QString("ZPSO_%1").arg(n).toStdString()},
                                                           {"nom", z.nom},
                                                           {"statut_conservation", z.statut},
                                                           {"resultat_evaluation", z.evaluation},
                                                           {"decision_amiante", z.decision}});
      // An empty string means no sample row at all, which is not the same as a sample whose result
      // is still "En attente".
      if (*z.sample)
        dossier.insert("prelevement_amiante", {{"diag_id", json::str(diag)},
                                               {"zpso_id", json::str(zone)},
                                               {"numero_echantillon", QString("Ech_%1").arg(n).toStdString()},
                                               {"liste", z.liste},
                                               {"resultat_labo", z.sample}});
    }
    const QString html = builders.buildAmiantePdf(dossier.row("diag_amiante"), ReportDossier::records(), {},
                                                  dossier.liveRows("prelevement_amiante"),
                                                  dossier.liveRows("zpso_amiante"));
    // Takes the text from the start of the closing part to the Signature title. Result badges in
    // the tables before it therefore do not count as something the conclusion says.
    const int at = html.indexOf("<div class=\"signed-conclusion\">");
    const QString pdfConclusion = html.mid(at, html.indexOf("Signature</div>", at) - at);
    const QString word = QString::fromStdString(wordKey(wordSource("amiante").context, "amiante.conclusion"));
    AmianteRepository repo(dossier.dossier(), "DAPP");  // what the conclusions screen reads
    // This text is what follows from the findings, not the full conclusion, so it is compared on
    // the facts said and never said and not on the opening sentence.
    const QString screen = suiteConclusionAmiante(repo.releve().bilan);
    EXPECT_TRUE(pdfConclusion.contains(QString::fromUtf8(c.pdf))) << pdfConclusion.toStdString();
    EXPECT_TRUE(word.startsWith(QString::fromUtf8(c.word))) << word.toStdString();
    for (const QString& fact : c.alsoSaid) {
      EXPECT_TRUE(pdfConclusion.contains(fact)) << fact.toStdString();
      EXPECT_TRUE(word.contains(fact)) << fact.toStdString();
      EXPECT_TRUE(screen.contains(fact)) << fact.toStdString();
    }
    for (const QString& fact : c.neverSaid) {
      EXPECT_FALSE(pdfConclusion.contains(fact)) << fact.toStdString();
      EXPECT_FALSE(word.contains(fact)) << fact.toStdString();
      EXPECT_FALSE(screen.contains(fact)) << fact.toStdString();
    }
    EXPECT_EQ(wordKey(wordSource("amiante").context, "amiante.listes_recherchees"), c.listes);
    QStringList tables;
    // The titles are tried in this order, so listTables has to be written in the same order for
    // the lists to be equal.
    for (const char* t : {"Liste A", "Liste B", "Liste C", "Liste non précisée"})
      if (html.contains(QString("<div class=\"sub-section\">%1</div>").arg(t))) tables << t;
    EXPECT_EQ(tables, c.listTables);
    for (const QString& row : c.rows) EXPECT_TRUE(html.contains(row)) << row.toStdString();
  }
}

// "Not examined" is a state of its own: one rule per survey concludes alike on the
// screen, in the PDF and in the Word data, from what has a result only.
TEST_F(ReportConclusionsTest, OnlyWhatHasAResultIsConcluded) {
  // Asbestos: a DAPP's one negative zone (a material of list B), then its sample still
  // at the laboratory.
  const QString diag = dossier.insert("diag_amiante", {{"type_mission", "DAPP"}});
  // No evaluation is stored on the zone, and its decision is by laboratory analysis. Its result
  // can come from the sample only, so changing the sample below is enough to move the conclusion
  // from absence to waiting.
  const QString zone = dossier.insert(
      "zpso_amiante", {{"diag_id", json::str(diag)}, {"numero_zpso", "ZPSO_0001"}, {"nom", "Toiture"},
                       {"materiau", "plaques"}, {"decision_amiante", "Par analyse laboratoire"}});
  const QString sample = dossier.insert("prelevement_amiante", {{"diag_id", json::str(diag)},
                                                                {"zpso_id", json::str(zone)},
                                                                {"numero_echantillon", "Ech_0001"},
                                                                {"resultat_labo", "Négatif"}});
  struct AmianteCase {
    const char* name;
    const char* resultat;
    BilanAmiante::Conclusion conclusion;
    const char* pdf;
    QString word;
  };
  const AmianteCase amianteCases[] = {
      {"zone négative", "Négatif", BilanAmiante::Conclusion::absence,
       "il n'a pas été repéré de matériaux et produits contenant de l'amiante",
       "Aucun matériau contenant de l'amiante repéré"},
      {"prélèvement en attente", "En attente", BilanAmiante::Conclusion::enAttente, "Conclusion en attente : 1 zone(s)",
       survey_conclusion::amianteEnAttente(1)},
  };
  for (const AmianteCase& c : amianteCases) {
    SCOPED_TRACE(c.name);
    dossier.update("prelevement_amiante", sample, {{"resultat_labo", c.resultat}});
    // Made inside the loop, after the update, so it reads the sample's new result.
    AmianteRepository repo(dossier.dossier(), "DAPP");  // what the conclusions screen reads
    EXPECT_EQ(repo.releve().bilan.conclusion, c.conclusion);
    const Json row = dossier.row("diag_amiante");
    const QString html = builders.buildAmiantePdf(row, ReportDossier::records(), {},
                                                  dossier.liveRows("prelevement_amiante", "diag_id", diag),
                                                  dossier.liveRows("zpso_amiante", "diag_id", diag));
    EXPECT_TRUE(html.contains(QString::fromUtf8(c.pdf)));
    const WordReportSource word = wordSource("amiante");
    EXPECT_EQ(wordKey(word.context, "amiante.conclusion"), c.word.toStdString());
    // A zone still waiting is counted as a zone and its sample as a sample: only the conclusion
    // changes, not what was recorded.
    EXPECT_EQ(wordKey(word.context, "amiante.zpso_count"), "1");
    EXPECT_EQ(wordKey(word.context, "amiante.prelevement_count"), "1");
  }

  // Termites: findings made "à examiner" (by hand or by the import), given a result one
  // by one; an "absence" stored before that state existed is not a result.
  dossier.insert("diag_termites", {{"date_visite", "2026-03-05"}});
  TermitesRepository termites(dossier.dossier());
  // The three findings are added without a result, and each of them starts as still to examine.
  const QString a = termites.addConstat("Plinthes", std::nullopt, "abords");
  const QString b = termites.addConstat("Portes", std::nullopt, "abords");
  const QString c = termites.addConstat("Sol", std::nullopt, "divers");
  // The cases build on one another: each write changes the same three findings and the next case
  // starts from there. They cannot be reordered or run alone.
  struct TermiteCase {
    const char* name;
    std::function<void()> write;
    std::string type, conclusion, examines;
    const char* resultatA;
  };
  const TermiteCase termiteCases[] = {
      {"rien d'examiné", [] {}, "non_realise",
       "Diagnostic non réalisé : aucun élément examiné. 3 élément(s) à examiner.", "0", "À examiner"},
      {"une absence", [&] { termites.updateConstat(a, {{"resultat", "absence"}}); }, "incomplet",
       "Diagnostic incomplet : 2 élément(s) sans résultat. Aucun indice d'infestation n'a été repéré sur les 1 "
       "élément(s) examiné(s) ; l'absence ne peut être conclue pour les autres.",
       "1", "Absence d'indice"},
      {"ancienne absence non confirmée",
       [&] {
         termites.updateConstat(b, {{"resultat", "absence"}});
         termites.updateConstat(c, {{"resultat", "absence"}});
         // Takes away the mark that the result was entered and leaves the stored "absence".
         // Finding c then counts as still to examine, so 2 are examined and 1 has no result.
         dossier.db().execute("UPDATE termites_constats SET resultat_saisi = NULL WHERE id = ?", {c});
       },
       "incomplet",
       "Diagnostic incomplet : 1 élément(s) sans résultat. Aucun indice d'infestation n'a été repéré sur les 2 "
       "élément(s) examiné(s) ; l'absence ne peut être conclue pour les autres.",
       "2", "Absence d'indice"},
      {"tout examiné", [&] { termites.updateConstat(c, {{"resultat", "absence"}}); }, "absence",
       "Il n'a pas été repéré d'indice d'infestation de termites dans les bâtiments et parties de bâtiments visités.",
       "3", "Absence d'indice"},
  };
  for (const TermiteCase& t : termiteCases) {
    SCOPED_TRACE(t.name);
    t.write();
    const Json context = wordSource("termites").context;
    EXPECT_EQ(wordKey(context, "termites.conclusion_type"), t.type);
    EXPECT_EQ(wordKey(context, "termites.conclusion"), t.conclusion);
    EXPECT_EQ(wordKey(context, "termites.nb_examines"), t.examines);
    // Entry 0 is finding a, the first one added. It keeps its result from the second case on,
    // whatever happens to the others.
    EXPECT_EQ(context.at("_loops").at("termites.constats").at(0).at("resultat"), t.resultatA);
    // What the home screen counts.
    int aExaminer = 0;
    for (const auto& counts : termites.counts().zones) aExaminer += counts.aExaminer;
    // All three findings are either examined or still to examine, so the screen's count has to
    // complete the Word count to 3: with 2 still to examine, the Word data say 1.
    EXPECT_EQ(std::to_string(3 - aExaminer), t.examines);
    // The usual means of investigation are stated only once something was examined.
    EXPECT_EQ(wordKey(context, "termites.moyens_investigation").empty(), t.examines == "0");
  }
}

// The rooms not visited are listed with their reason, and no absence is concluded for
// them: the lead report names too every room of the property that holds no unit.
TEST_F(ReportConclusionsTest, RoomsNotVisitedAreListedAndLeftOutOfTheConclusion) {
  const Json units = Json::parse(R"([{"piece_nom":"Séjour","classement":0,"mesure1":0.2}])");
  const Json diag{{"uds_json", units.dump()},
                  {"locaux_non_visites", R"([{"piece":"Grenier","motif":"Trappe condamnée"}])"}};
  // Séjour holds a unit. "grenier ", in lower case and with a space at the end, has to be matched
  // with the recorded Grenier, or that room would be counted twice. Cave has neither unit nor
  // reason, so 2 rooms are not visited.
  const QStringList pieces{"Séjour", "grenier ", "Cave"};
  const QString html = builders.buildCrepPdf(ReportDossier::records(), diag, {}, pieces);
  EXPECT_TRUE(html.contains("<h3>⚠️ Absence de plomb non établie</h3><p>" +
                            survey_conclusion::plombLocauxNonVisites(2) + "</p>"));
  EXPECT_FALSE(html.contains("✅ Absence de plomb"));
  EXPECT_TRUE(html.contains("<tr><td>Grenier</td><td>Trappe condamnée</td></tr>"));
  // No one recorded this room as left out. It is listed because it holds no unit, and a fixed
  // sentence stands where the reason would be.
  EXPECT_TRUE(html.contains("<tr><td>Cave</td><td>Aucune unité de diagnostic relevée — motif non renseigné</td></tr>"));
  WordContextInputs in = withUds(units);
  // The PDF builder takes the rooms as an argument and the Word data take them through this field.
  // Leaving it out would list Grenier alone.
  in.piecesDuBien = pieces;
  const Json word = wordContext("crep", diag, in);
  EXPECT_EQ(wordKey(word, "crep.conclusion"), survey_conclusion::plombLocauxNonVisites(2).toStdString());
  EXPECT_EQ(wordKey(word, "crep.nb_locaux_non_visites"), "2");
  // Recorded rooms come first and those without a unit after them, so Grenier is entry 0 and Cave
  // entry 1.
  EXPECT_EQ(word.at("_loops").at("crep.locaux_non_visites").at(1).at("piece"), "Cave");
  // Every room with its units: absence stands.
  EXPECT_TRUE(builders.buildCrepPdf(ReportDossier::records(), Json{{"uds_json", units.dump()}}, {}, {"Séjour"})
                  .contains("<h3>✅ Absence de plomb</h3>"));

  // Asbestos: the rooms recorded, in the PDF and the Word data, the conclusion saying so.
  const Json amiante{{"type_mission", "Vente"},
                     {"locaux_non_visites", R"([{"piece":"Combles","motif":""}])"}};
  const Json zone{{"id", "z1"}, {"nom", "Toiture"}, {"resultat_evaluation", "Négatif"}};
  const QString amianteHtml = builders.buildAmiantePdf(amiante, ReportDossier::records(), {}, {}, {zone});
  // An empty reason is stored as such and printed as a phrase, so the cell of the table is never
  // blank.
  EXPECT_TRUE(amianteHtml.contains("<tr><td>Combles</td><td>Motif non renseigné</td></tr>"));
  EXPECT_TRUE(amianteHtml.contains(survey_conclusion::locauxNonVisitesTexte(1)));
  WordContextInputs zones;
  zones.zpsos = Json::array({zone});
  const Json amianteWord = wordContext("amiante", amiante, zones);
  // Here the finding over the visited parts stands and the sentence on the rooms is added to it,
  // whereas for lead the absence itself is no longer established.
  EXPECT_EQ(wordKey(amianteWord, "amiante.conclusion"),
            "Aucun matériau contenant de l'amiante repéré. " + survey_conclusion::locauxNonVisitesTexte(1).toStdString());
  EXPECT_EQ(amianteWord.at("_loops").at("amiante.pieces_non_visitees").at(0).at("motif"), "Motif non renseigné");
}

// Every report is dated and signed: its close holds the conclusion, then the signature
// block with the visit date, the place and date of signing and the operator's name,
// kept together on one page.
TEST_F(ReportConclusionsTest, EveryReportClosesWithItsConclusionAndTheSignature) {
  dossier.fillAll();
  const ReportRecords r = ReportDossier::records();
  // Samples and zones are picked by the survey they belong to, so the filled rows have to share
  // this id.
  const QString amianteId = json::text(dossier.row("diag_amiante"), "id");
  const struct {
    const char* name;
    QString html;
  } reports[] = {
      {"amiante", builders.buildAmiantePdf(dossier.row("diag_amiante"), r, {},
                                           dossier.liveRows("prelevement_amiante", "diag_id", amianteId),
                                           dossier.liveRows("zpso_amiante", "diag_id", amianteId))},
      {"plomb", builders.buildCrepPdf(r, dossier.row("diag_crep"), {})},
      {"HAP", builders.buildHapPdf(r, dossier.row("diag_hap"))},
      {"DPE", builders.buildDpePdf(r, dossier.dpeTables(), dossier.row("diag_dpe"))},
      {"surfaces", builders.buildMesuragePdf(r, dossier.liveRows("pieces_mesures"), "carrez")},
      {"gaz", builders.buildGazPdf(ReportDossier::gazAppareilDefinitions(), dossier.liveRows("gaz_appareils"), r, {},
                                   dossier.row("diag_gaz"), ReportDossier::gazGrid())},
      {"électricité", builders.buildElecPdf(r, {}, dossier.row("diag_electricite"), ReportDossier::elecGrid())},
  };
  for (const auto& report : reports) {
    SCOPED_TRACE(report.name);
    const int close = report.html.indexOf("<div class=\"signed-conclusion\">");
    ASSERT_GE(close, 0);
    // A second closing part would print the conclusion and the signature twice.
    EXPECT_EQ(report.html.count("<div class=\"signed-conclusion\">"), 1);
    const QString tail = report.html.mid(close);
    const QStringList order{"<div class=\"section-title\">Conclusion</div>", "class=\"conclusion",
                            "<div class=\"section-title\">Signature</div>", "Visite effectuée le <strong>",
                            "Fait à <strong>", "<strong>Marie Durand</strong>", "Signature de l'opérateur"};
    // Each piece is searched from where the one before was found, so this checks their order and
    // not just their presence.
    int at = 0;
    for (const QString& piece : order) {
      const int found = tail.indexOf(piece, at);
      EXPECT_GE(found, 0) << piece.toStdString();
      // A piece that is missing gives -1, and QString would take that as a start at the last
      // character. Keeping the greater value lets the remaining pieces be checked from the last
      // good place.
      at = std::max(at, found);
    }
  }
}

// Conformity rests on every control the diagnostician is shown: a control with no
// answer at all leaves the survey incomplete, "SO" and "NV" being answers; a finding
// is concluded whatever else is missing.
TEST_F(ReportConclusionsTest, InstallationsAreConformOnlyWithEveryControlAnswered) {
  const char* incomplet = "⚠️ Diagnostic incomplet";
  // The sentence is rebuilt with the number expected, so the comparison checks the count of
  // unanswered controls along with the wording.
  const auto sansReponse = [](int n) {
    return std::to_string(n) + " point(s) de contrôle sans réponse : l'absence d'anomalie ne peut être établie.";
  };
  struct Case {
    const char* name;
    QString html;
    Json word;
    const char* heading;
    std::string conclusion, type;
  };
  // Returns JSON text, the form in which both points_controle and an appliance's controles_json
  // hold their answers.
  const auto points = [](std::initializer_list<std::pair<const char*, Json>> list) {
    Json out = Json::array();
    for (const auto& [code, statut] : list) out.push_back({{"code", code}, {"domaine", "B1"}, {"statut", statut}});
    return out.dump();
  };

  // Electricity: B11 states information and has no conformity to establish.
  const Json elecGrid = Json::parse(R"([
      {"id":"B1","nom":"B1. Un","controles":[{"code":"E1","titre":"Un"},{"code":"E2","titre":"Deux"}]},
      {"id":"B11","nom":"B11. Informations","controles":[{"code":"B11 a1","titre":"30 mA"}]}])");
  // Both outputs come from the same answers and the same grid. E1 and E2 are the controls to
  // answer, B11 being outside the count, so E1 alone leaves 1 missing. An answer to Z9, a code the
  // grid does not have, does not fill the gap.
  const auto elec = [&](const char* name, const std::string& pts, const char* heading, const std::string& conclusion,
                        const std::string& type) {
    const Json diag{{"points_controle", pts}};
    return Case{name, builders.buildElecPdf(ReportDossier::records(), {}, diag, elecGrid),
                wordContext("electricite", diag, withGrid(elecGrid)), heading, conclusion, type};
  };
  const std::string conforme = "L'installation ne comporte aucune anomalie.";
  const std::string elecNonRealise = survey_conclusion::kElecNonRealise;
  // A null status is the same as no answer. An anomaly is stated although E2 was never answered,
  // and a survey without a single point is not carried out rather than incomplete.
  const std::vector<Case> elecCases{
      elec("tout répondu", points({{"E1", "O"}, {"E2", "O"}}), "✅ Aucune anomalie relevée", conforme, "SANS_ANOMALIE"),
      elec("un sans réponse", points({{"E1", "O"}}), incomplet, sansReponse(1), "INCOMPLET"),
      elec("statut nul", points({{"E1", "O"}, {"E2", nullptr}}), incomplet, sansReponse(1), "INCOMPLET"),
      elec("code inconnu", points({{"E1", "O"}, {"Z9", "O"}}), incomplet, sansReponse(1), "INCOMPLET"),
      elec("sans objet", points({{"E1", "SO"}, {"E2", "O"}}), "✅ Aucune anomalie relevée", conforme, "SANS_ANOMALIE"),
      elec("non vérifiable", points({{"E1", "O"}, {"E2", "NV"}}), "✅ Aucune anomalie relevée", conforme, "SANS_ANOMALIE"),
      elec("anomalie", points({{"E1", "N"}}), "⚠️ Anomalies relevées", elec_conclusion::kAnomalies, "ANOMALIES"),
      elec("rien", points({}), "⚠️ Diagnostic non réalisé", elecNonRealise, "NON_REALISE"),
  };

  // Gas: the GPL scope is answered for a GPL installation only; an appliance's checks
  // are those of its definition's sections.
  const Json gazGrid = Json::parse(R"([
      {"nom":"C.1","scope":"tuyauterie","controles":[{"code":"G1","type":"A1","sens_anomalie":"N"},
                                                    {"code":"G2","type":"A1","sens_anomalie":"N"}]},
      {"nom":"C.5","scope":"gpl_1ere_detente","controles":[{"code":"G5","type":"A1","sens_anomalie":"N"}]}])");
  const Json defs = Json::parse(R"([{"type":"Poêle","sections":[{"nom":"S","controles":[
      {"code":"P1","gravite":"A1","sens_anomalie":"N"}]}]}])");
  const auto appareil = [](const char* type, const std::string& checks) {
    return Json{{"type_appareil", type}, {"controles_json", checks}};
  };
  // The controls to answer are G1 and G2, G5 as well when the gas is "gpl", and P1 for an
  // appliance of type Poêle. An appliance whose type has no definition adds none.
  const auto gaz = [&](const char* name, const std::string& pts, const QList<Json>& appareils, const char* typeGaz,
                       const char* heading, const std::string& conclusion, const std::string& type) {
    const Json diag{{"points_controle", pts}, {"type_gaz", typeGaz}};
    WordContextInputs in;
    in.grid = gazGrid;
    in.appareils = Json::array();
    for (const Json& a : appareils) in.appareils.push_back(a);
    in.appareilDefs = defs;
    return Case{name, builders.buildGazPdf(defs, appareils, ReportDossier::records(), {}, diag, gazGrid),
                wordContext("gaz", diag, in), heading, conclusion, type};
  };
  const std::string poeleRepondu = points({{"P1", "O"}});
  const std::string gazNonRealise = survey_conclusion::kGazNonRealise;
  // In "tout manque" only G1 is answered, so G2, G5 and P1 make 3 missing. In "anomalie" the gas
  // is natural, so G2 and P1 make 2, and that number is added after the anomaly instead of
  // replacing it.
  const std::vector<Case> gazCases{
      gaz("tout répondu", points({{"G1", "O"}, {"G2", "O"}}), {appareil("Poêle", poeleRepondu)}, "naturel",
          "✅ Aucune anomalie relevée", conforme, "SANS_ANOMALIE"),
      gaz("GPL sans réponse", points({{"G1", "O"}, {"G2", "O"}}), {appareil("Poêle", poeleRepondu)}, "gpl", incomplet,
          sansReponse(1), "INCOMPLET"),
      gaz("appareil sans réponse", points({{"G1", "O"}, {"G2", "O"}}), {appareil("Poêle", "[]")}, "naturel",
          incomplet, sansReponse(1), "INCOMPLET"),
      gaz("appareil inconnu", points({{"G1", "O"}, {"G2", "O"}}), {appareil("Inconnu", "[]")}, "naturel",
          "✅ Aucune anomalie relevée", conforme, "SANS_ANOMALIE"),
      gaz("installation sans réponse", points({{"G1", "O"}, {"Z9", "O"}}), {appareil("Poêle", poeleRepondu)},
          "naturel", incomplet, sansReponse(1), "INCOMPLET"),
      gaz("sans objet et non vérifiable", points({{"G1", "NV"}, {"G2", "SO"}}), {appareil("Poêle", poeleRepondu)},
          "naturel", "✅ Aucune anomalie relevée", conforme, "SANS_ANOMALIE"),
      gaz("tout manque", points({{"G1", "O"}}), {appareil("Poêle", "[]")}, "gpl", incomplet, sansReponse(3),
          "INCOMPLET"),
      gaz("anomalie", points({{"G1", "N"}}), {appareil("Poêle", "[]")}, "naturel", "⚠️ Anomalie A1",
          std::string(gaz_conclusion::kA1) + " 2 point(s) de contrôle sans réponse.", "A1"),
      gaz("rien", points({}), {}, "naturel", "⚠️ Diagnostic non réalisé", gazNonRealise, "NON_REALISE"),
  };
  for (const std::vector<Case>* cases : {&elecCases, &gazCases})
    for (const Case& c : *cases) {
      SCOPED_TRACE(c.name);
      // Limits the checks to the conclusion box, since a heading or a sentence found elsewhere on
      // the page would prove nothing.
      const int box = c.html.indexOf("class=\"conclusion");
      const QString conclusion = c.html.mid(box, c.html.indexOf("</div>", box) - box);
      EXPECT_TRUE(conclusion.contains("<h3>" + QString::fromUtf8(c.heading) + "</h3>")) << conclusion.toStdString();
      // An incomplete survey has to show the Word sentence itself in the PDF, in a warning box.
      // The other cases compare the PDF by its heading only.
      if (c.type == "INCOMPLET") {
        EXPECT_TRUE(conclusion.startsWith("class=\"conclusion conclusion-warn\""));
        EXPECT_TRUE(conclusion.contains("<p>" + QString::fromStdString(c.conclusion) + "</p>"));
      }
      // The address of the list tells which survey is running, and with it the prefix of the keys
      // to read.
      const char* prefix = cases == &elecCases ? "elec" : "gaz";
      EXPECT_EQ(wordKey(c.word, (std::string(prefix) + ".conclusion").c_str()), c.conclusion);
      EXPECT_EQ(wordKey(c.word, (std::string(prefix) + ".conclusion_type").c_str()), c.type);
    }
}

TEST_F(ReportConclusionsTest, WarningsBeforePrintingAnEmptySurveyOrWithoutCertification) {
  // The warning names what the report will say.
  const QString kNoCertification = "Le profil diagnostiqueur ne contient aucune certification pour ce domaine : le "
                                   "rapport portera « Aucune certification enregistrée pour ce domaine ».";
  // A lead survey that exists but holds no unit. The gas survey filled next brings the room that
  // the first warning names.
  dossier.insert("diag_crep", {{"type_mission", "CREP"}, {"uds_json", Json::array()}});
  dossier.fillGaz();
  ReportRecords records = ReportDossier::records();  // certified for gas only
  // With a signature stored, the warning about a missing one does not come up, and the exact
  // numbers of warnings below hold.
  records.profile["signature_uri"] = kSignature;
  const ReportInputs in{"m1", records, &dossier.db(), nullptr, docs.root()};
  const QStringList plomb = reportWarnings("plomb", in);
  // Stops here when the number differs, since the lines below read the entries by position: rooms
  // first, then the empty survey, then the certification.
  ASSERT_EQ(plomb.size(), 3) << plomb.join(" | ").toStdString();
  // The gas survey's kitchen is a room of the property without any unit.
  EXPECT_EQ(plomb[0], "1 local(aux) du bien sans unité de diagnostic ni motif : Cuisine. Le rapport les listera non "
                     "visités et ne conclura pas pour eux.");
  EXPECT_TRUE(plomb[1].startsWith("Le relevé est vide"));
  EXPECT_EQ(plomb[2], kNoCertification);
  // A survey begun and not finished: the operator is told how many points have no answer.
  const QStringList gaz = reportWarnings("gaz", in);
  ASSERT_EQ(gaz.size(), 1) << gaz.join(" | ").toStdString();
  // Leaves the number open and checks the sentence from its first to its last character; for
  // electricity, below, the number is worked out from the grid.
  EXPECT_TRUE(QRegularExpression("^\\d+ point\\(s\\) de contrôle sans réponse : le rapport les listera « Sans "
                                 "réponse » et ne conclura pas pour eux\\.$")
                  .match(gaz[0])
                  .hasMatch())
      << gaz[0].toStdString();
  // Before the electricity survey is filled, nothing is said about unanswered points: the
  // certification is the only warning.
  EXPECT_EQ(reportWarnings("electricite", in), QStringList{kNoCertification});
  dossier.fillElec();
  const QStringList elec = reportWarnings("electricite", in);
  ASSERT_EQ(elec.size(), 2);
  // Counts the grid the way completeness does: without B11, which only states information, and
  // without controls that have no code, since no answer could be matched to them.
  const int elecGridControls = [] {
    int n = 0;
    for (const Json& d : ReportDossier::elecGrid())
      for (const Json& c : d.at("controles")) n += json::text(d, "id") == "B11" || json::text(c, "code").isEmpty() ? 0 : 1;
    return n;
  }();
  // The fixture answers five points of the grid.
  EXPECT_EQ(elec[0], QStringLiteral("%1 point(s) de contrôle sans réponse : le rapport les listera « Sans réponse » et "
                                    "ne conclura pas pour eux.")
                         .arg(elecGridControls - 5));
  // Information items that exclude each other, both answered "Oui", are named.
  const auto answers = [&](bool confirme) {
    const auto answered = [confirme](const char* code, const char* statut) {
      return Json{{"code", code}, {"domaine", "B11"}, {"statut", statut}, {"confirme", confirme}};
    };
    // Has no WHERE, so it rewrites the points of every electricity row. The survey then holds
    // these seven information answers and nothing else.
    dossier.db().execute("UPDATE diag_electricite SET points_controle = ?",
                         {QString::fromStdString(Json::array({answered("B11 a1", "O"), answered("B11 a2", "N"),
                                                              answered("B11 a3", "O"), answered("B11 b1", "O"),
                                                              answered("B11 b2", "O"), answered("B11 c1", "O"),
                                                              answered("B11 c2", "N")})
                                                     .dump())});
    return reportWarnings("electricite", in);
  };
  // Two pairs conflict, a1 with a3 and b1 with b2. In the c pair only c1 is "O", so it is not
  // named.
  const QString contradictoires =
      "Informations complémentaires contradictoires, toutes deux « Oui » : B11 a1 et B11 a3 ; B11 b1 et B11 b2. Le "
      "rapport les imprimera telles quelles : corrigez-les avant d'imprimer.";
  EXPECT_TRUE(answers(true).contains(contradictoires)) << answers(true).join(" | ").toStdString();
  // The same "Oui" never given on the points (as an earlier "Tout Conforme" left them) are named and not printed.
  const QStringList unconfirmed = answers(false);
  // Unconfirmed answers are not printed, so they cannot contradict each other on paper. They are
  // named by the other warning, which lists the five "O" answers and leaves out a2 and c2,
  // answered "N".
  EXPECT_FALSE(unconfirmed.contains(contradictoires));
  EXPECT_TRUE(unconfirmed.contains(
      "Réponse(s) « O » jamais confirmée(s) point par point (mesures compensatoires, informations complémentaires) : "
      "B11 a1, B11 a3, B11 b1, B11 b2, B11 c1. Le « Tout Conforme » d'une version antérieure les donnait sans "
      "contrôle : le rapport ne les compte pas (une mesure est « Sans objet » quand les points qu'elle compense sont "
      "sans anomalie, sinon sans réponse). Confirmez sur le point celles qui ont été contrôlées."))
      << unconfirmed.join(" | ").toStdString();
  // The gas survey's kitchen stands in the measured rooms, not measured yet.
  EXPECT_EQ(reportWarnings("mesurage", in),
            QStringList{"1 pièce(s) non mesurée(s) : l'attestation les listera « non mesurée » et son total sera "
                        "marqué incomplet."});

  // A certificate is found under either key, as a decoded list or as JSON text, and by type or by
  // domaine. "Électricité" matches electricite in spite of its capital and accent, and "Plomb
  // (CREP)" matches plomb. Text that cannot be read counts as no certificate.
  EXPECT_TRUE(hasCertificationFor(Json{{"certifications", Json::parse(R"([{"type":"Électricité"}])")}},
                                  "electricite"));
  EXPECT_TRUE(hasCertificationFor(Json{{"certifications_json", R"j([{"domaine":"Plomb (CREP)"}])j"}}, "plomb"));
  EXPECT_FALSE(hasCertificationFor(Json{{"certifications_json", "illisible"}}, "amiante"));
}

// Every printed page writes dates one way, dd/mm/yyyy: no stored ISO date reaches a
// report's text, and its Word data agree.
TEST_F(ReportConclusionsTest, EveryReportPrintsDatesTheFrenchWay) {
  dossier.fillAll();
  ReportRecords r = ReportDossier::records();
  // Set in ISO form on purpose: this is the form that must not reach the printed page.
  r.mission["date_rdv"] = "2026-03-05";
  const QMap<QString, QString> pdfs{
      {"amiante", builders.buildAmiantePdf(dossier.row("diag_amiante"), r, {}, dossier.liveRows("prelevement_amiante"),
                                           dossier.liveRows("zpso_amiante"))},
      {"plomb", builders.buildCrepPdf(r, dossier.row("diag_crep"), {}, piecesDuBien(dossier.db()))},
      {"hap", builders.buildHapPdf(r, dossier.row("diag_hap"))},
      {"mesurage", builders.buildMesuragePdf(r, dossier.liveRows("pieces_mesures"), "carrez")},
      {"dpe", builders.buildDpePdf(r, dossier.dpeTables(), dossier.row("diag_dpe"))},
      {"gaz", builders.buildGazPdf(ReportDossier::gazAppareilDefinitions(), dossier.liveRows("gaz_appareils"), r, {},
                                   dossier.row("diag_gaz"), ReportDossier::gazGrid())},
  };
  // Taking the tags out leaves what a reader sees: attributes are not searched, and a label and
  // its date in a strong tag join into one plain text, as the check on "Date de visite" needs.
  static const QRegularExpression tags("<[^>]*>");
  static const QRegularExpression iso("\\b\\d{4}-\\d\\d-\\d\\d\\b");
  for (auto it = pdfs.begin(); it != pdfs.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QString text = QString(it.value()).remove(tags);
    EXPECT_FALSE(iso.match(text).hasMatch()) << iso.match(text).captured(0).toStdString();
    EXPECT_TRUE(text.contains("Date de visite : 05/03/2026"));
  }
  for (const char* key : {"amiante", "plomb", "termites", "dpe", "mesurage"}) {
    SCOPED_TRACE(key);
    const Json context = wordSource(key).context;
    // Goes over the top-level values and looks at strings only, so the rows kept under _loops are
    // not searched here.
    for (auto it = context.begin(); it != context.end(); ++it)
      if (it.value().is_string())
        EXPECT_FALSE(iso.match(QString::fromStdString(it.value().get<std::string>())).hasMatch()) << it.key();
  }
}

// Each termite finding names its room in the Word data, as the row knows it.
TEST_F(ReportConclusionsTest, TermiteFindingsNameTheirRoom) {
  dossier.insert("diag_termites", {{"date_visite", "2026-03-05"}});
  // The finding keeps the room's id, not its name, so the name in the Word data has to be looked
  // up from this row.
  const QString sejour = dossier.insert("pieces", {{"niveau_id", "n1"}, {"nom", "Séjour"}});
  TermitesRepository termites(dossier.dossier());
  termites.updateConstat(termites.addConstat("Plinthes", sejour, "batiment"), {{"resultat", "absence"}});
  termites.updateConstat(termites.addConstat("Clôture", std::nullopt, "abords"), {{"resultat", "absence"}});
  const Json context = wordSource("termites").context;
  QStringList zones;
  for (const Json& c : context.at("_loops").at("termites.constats")) zones << json::text(c, "zone");
  // With a room, the label is the zone and the room's name; without one, the zone stands alone,
  // with no dash left behind it.
  EXPECT_EQ(zones, QStringList({"Bâtiment — Séjour", "Abords"}));
}

// The lead report's Word data carry what its PDF prints of the analyser, the occupants
// and the building; the rooms not visited are the PDF's and are named before printing.
TEST_F(ReportConclusionsTest, TheWordLeadReportCarriesTheAnalyserOccupantsAndDegradation) {
  dossier.fillCrep();
  const ReportInputs in{"m1", ReportDossier::records(), &dossier.db(), nullptr, docs.root()};
  const Json word = buildWordReportSource("plomb", false, in)->context;
  const QString pdf = builders.buildCrepPdf(ReportDossier::records(), dossier.row("diag_crep"), {}, piecesDuBien(dossier.db()));
  // Absent and empty are checked apart, so a failure tells whether the key is gone or has lost its
  // value.
  for (const char* key : {"crep.xrf.fabricant_modele", "crep.xrf.numero_serie", "crep.xrf.radionucleide",
                          "crep.xrf.autorisation_asn", "crep.etat_occupation", "crep.enfants_mineurs",
                          "crep.facteurs_degradation"}) {
    const std::string value = wordKey(word, key);
    EXPECT_NE(value, "<absent>") << key;
    EXPECT_NE(value, "") << key;
  }
  EXPECT_TRUE(pdf.contains(QString::fromStdString(wordKey(word, "crep.xrf.numero_serie"))));
  EXPECT_EQ(wordKey(word, "crep.etat_occupation"), "Occupé");
  EXPECT_EQ(wordKey(word, "crep.enfants_mineurs"), "Oui");
  // The text is the first label of the list the application itself uses. An empty list would give
  // an empty string here, but the loop above has already refused an empty value.
  EXPECT_EQ(wordKey(word, "crep.facteurs_degradation"), crep::facteursDegradation().value(0).toStdString());
  // Dates print as every page prints them.
  EXPECT_EQ(wordKey(word, "crep.etalonnage_entree_date"), "05/03/2026");
  EXPECT_TRUE(pdf.contains("<td>05/03/2026</td>"));
  // Searches the whole HTML, tags included, so the stored form of the date may not stand in an
  // attribute either.
  EXPECT_FALSE(pdf.contains("2026-03-05"));

  // Three rooms of the property without any unit: listed by the PDF and the Word data,
  // and named before printing.
  for (const char* room : {"Cave", "Garage", "Bureau"}) dossier.insert("pieces", {{"niveau_id", "n1"}, {"nom", room}});
  // The rooms are read again, because the list used for the first page was made before these three
  // were added.
  const QString listed = builders.buildCrepPdf(ReportDossier::records(), dossier.row("diag_crep"), {},
                                               piecesDuBien(dossier.db()));
  // The same inputs serve again: they hold a pointer to the database, so the new rooms are seen
  // without rebuilding them.
  const Json listedWord = buildWordReportSource("plomb", false, in)->context;
  QStringList wordRooms;
  for (const Json& l : listedWord.at("_loops").at("crep.locaux_non_visites")) wordRooms << json::text(l, "piece");
  // The order matters as well: the rooms come out as they were inserted, and the warning below
  // names them in that order.
  EXPECT_EQ(wordRooms, QStringList({"Cave", "Garage", "Bureau"}));
  for (const QString& room : wordRooms) EXPECT_TRUE(listed.contains("<tr><td>" + room + "</td>"));
  EXPECT_TRUE(reportWarnings("plomb", in).contains(
      "3 local(aux) du bien sans unité de diagnostic ni motif : Cave, Garage, Bureau. Le rapport les listera non "
      "visités et ne conclura pas pour eux."));
}

// Printing is preceded by a question when no signature picture can be printed: none stored,
// or its file gone; a picture stored in the profile or as a file of Documents says nothing.
TEST_F(ReportConclusionsTest, APrintWithoutASignaturePictureIsToldFirst) {
  QDir().mkpath(docs.root() + "/diagnostiqueur");
  QFile file(docs.root() + "/diagnostiqueur/signature.png");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromBase64(kSignaturePng));
  // Closing writes out what QFile still holds in its buffer, so the file is complete before a
  // report looks for it.
  file.close();
  // A null, an empty text and a path whose file does not exist all bring the question. partie.png
  // is never written here: it stands for a signature file that has gone.
  const struct {
    Json stored;
    bool told;
  } cases[] = {{nullptr, true},
               {"", true},
               {kSignature, false},
               {"diagnostiqueur/signature.png", false},
               {"diagnostiqueur/partie.png", true}};
  dossier.fillGaz();
  // Leaves the survey without open points, so the stored signature is what changes from one case
  // to the next.
  dossier.answerEveryControl();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    ReportRecords records = ReportDossier::records();
    records.profile["signature_uri"] = c.stored;
    const ReportInputs in{"m1", records, &dossier.db(), nullptr, docs.root()};
    EXPECT_EQ(reportWarnings("gaz", in).contains(QString::fromUtf8(kMissingSignature)), c.told);
  }
}

// Every Word report carries the operator's signature picture where the profile holds one,
// in its signature block, and none where it holds none.
TEST_F(ReportConclusionsTest, EveryWordReportCarriesTheStoredSignature) {
  dossier.fillAll();
  const QByteArray png = QByteArray::fromBase64(kSignaturePng);
  for (const char* key : {"gaz", "electricite", "amiante", "plomb", "termites", "mesurage", "dpe"}) {
    // The unsigned run shows that the picture found in the signed one comes from the profile and
    // is not part of the template.
    for (const bool stored : {true, false}) {
      SCOPED_TRACE(std::string(key) + (stored ? " signed" : " unsigned"));
      ReportRecords records = ReportDossier::records();
      if (stored) records.profile["signature_uri"] = kSignature;
      const ReportInputs in{"m1", records, &dossier.db(), nullptr, docs.root()};
      const std::optional<WordReportSource> source = buildWordReportSource(key, false, in);
      ASSERT_TRUE(source);
      // Follows the whole path of a Word report: the template for its type, filled from the
      // context, then opened again as the zip archive that a docx file is.
      ZipReader docx(processDocxTemplate(TemplateStorage(docs.root()).readBytes(source->type), source->context),
                     64 << 20);
      QStringList pictures;
      // The picture is recognised by its bytes, so other pictures of a template are not taken for
      // the signature. Cutting the first five characters removes "word/", because the targets in
      // the relationships file are relative to that folder.
      for (const QString& name : docx.names())
        if (name.startsWith("word/media/") && docx.read(name) == png) pictures << name.mid(5);
      ASSERT_EQ(pictures.size(), stored ? 1 : 0);
      const QString xml = QString::fromUtf8(docx.read("word/document.xml"));
      EXPECT_FALSE(xml.contains("{{")) << "no tag left";
      if (!stored) continue;
      // A docx names a picture in two steps: this file gives the picture an rId, and the document
      // draws it by that rId. Both are needed to show that the picture is used and not merely
      // stored.
      const QString rels = QString::fromUtf8(docx.read("word/_rels/document.xml.rels"));
      const QRegularExpressionMatch rel =
          QRegularExpression("Id=\"(rId\\d+)\"[^>]*Target=\"" + QRegularExpression::escape(pictures[0]) + "\"")
              .match(rels);
      ASSERT_TRUE(rel.hasMatch()) << rels.toStdString();
      // The searched text stops before the apostrophe, so it matches whichever apostrophe the
      // template is written with.
      const qsizetype block = xml.indexOf("Signature de l");
      ASSERT_GT(block, 0);
      // The search starts at the signature block, so a picture placed earlier in the document does
      // not count. A result of -1 fails as well.
      EXPECT_GT(xml.indexOf("r:embed=\"" + rel.captured(1) + "\"", block), block) << "in the signature block";
    }
  }
}

// An untouched road-coating survey states no visit: its row is dated when its screen opens.
TEST_F(ReportConclusionsTest, AnUntouchedRoadSurveyStatesNoVisitDate) {
  // The row has a date but no core. The date is left out because nothing was examined, not because
  // it is missing.
  const Json untouched{{"date_visite", "2026-12-17"}, {"carottes_json", "[]"}};
  EXPECT_FALSE(builders.buildHapPdf(ReportDossier::records(), untouched).contains("Visite effectuée le"));
  dossier.fillHap();
  const QString html = builders.buildHapPdf(ReportDossier::records(), dossier.row("diag_hap"));
  EXPECT_TRUE(html.contains("Visite effectuée le <strong>")) << "a survey with its cores states its visit";
}

// The visit date is the operator's: opening the screen and adding cores date nothing; the
// report states the date typed, else the appointment, else none.
TEST_F(ReportConclusionsTest, ARoadSurveysVisitDateIsOnlyTheOperators) {
  // Months after the fixture's own day, so a visit date taken from the clock would show as
  // 17/12/2026, which is neither the appointment nor the date typed below.
  TestClock opened{"2026-12-17T12:00:00Z"};
  HapRepository hap(dossier.dossier());
  EXPECT_TRUE(hap.diag().value("date_visite").isNull());
  // An empty optional means that the cores were saved. The test stops otherwise, since the next
  // pages need a survey that has a core.
  ASSERT_EQ(hap.saveCarottes({HapRepository::newCarotte(0)}), std::nullopt);
  ReportRecords noAppointment = ReportDossier::records();
  // Removes the second source of a date, so the page can state a visit only if the survey itself
  // holds one.
  noAppointment.mission["date_rdv"] = nullptr;
  const QString cores = builders.buildHapPdf(noAppointment, dossier.row("diag_hap"));
  EXPECT_FALSE(cores.contains("Visite effectuée le")) << "no date was recorded";
  // The same row with the usual records: the appointment of 5 March is printed, although the
  // survey still has no date of its own.
  EXPECT_TRUE(builders.buildHapPdf(ReportDossier::records(), dossier.row("diag_hap"))
                  .contains("Visite effectuée le <strong>05/03/2026</strong>"));
  hap.updateDiag({{"date_visite", "16/12/2026"}});
  EXPECT_TRUE(builders.buildHapPdf(noAppointment, dossier.row("diag_hap"))
                  .contains("Visite effectuée le <strong>16/12/2026</strong>"));
}

}  // namespace

// Termites: the parts recorded not visited with their reason, then every room of the property
// holding no finding, listed in the Word data, counted by its conclusion and named before
// printing; a room with a finding, even one still to examine, is visited.
TEST_F(ReportConclusionsTest, TermiteRoomsWithoutAFindingAreListedNotVisited) {
  dossier.insert("diag_termites", {{"date_visite", "2026-03-05"}});
  const QString sejour = dossier.insert("pieces", {{"niveau_id", "n1"}, {"nom", "Séjour"}});
  const QString chambre = dossier.insert("pieces", {{"niveau_id", "n1"}, {"nom", "Chambre 1"}});
  dossier.insert("pieces", {{"niveau_id", "n1"}, {"nom", "Cave"}});
  TermitesRepository termites(dossier.dossier());
  // Gives Séjour a finding with a result, so it counts as visited in all the cases. Chambre 1 and
  // Cave start without one.
  termites.updateConstat(termites.addConstat("Plinthes", sejour, "batiment"), {{"resultat", "absence"}});
  // Reads the Word list and the warnings from the database at each call, because every case
  // changes the rows in between.
  const auto parts = [this] {
    const ReportInputs in{"m1", ReportDossier::records(), &dossier.db(), nullptr, docs.root()};
    const WordReportSource word = wordSource("termites");
    // A reference into word, which therefore has to be kept in a variable: taken from a temporary,
    // it would point to data already destroyed.
    const Json& loop = word.context.at("_loops").at("termites.non_visitees");
    QStringList out;
    for (const Json& p : loop)
      out << QString::fromStdString(p.at("partie").get<std::string>() + " : " + p.at("justification").get<std::string>());
    return std::make_pair(out, reportWarnings("termites", in));
  };
  const QString sansConstat = QString::fromUtf8(survey_conclusion::kMotifTermitesNonRenseigne);
  // The cases add up: what one writes is still there in the next, so their order matters.
  struct Case {
    const char* name;
    std::function<void()> write;
    QStringList listed;
    int warned;  // rooms without a finding nor a reason, named before printing
  };
  const Case cases[] = {
      {"deux pièces sans constat", [] {}, {"Chambre 1 : " + sansConstat, "Cave : " + sansConstat}, 2},
      {"une partie déclarée, une pièce du bien avec motif",
       [&] {
         // No reason is given, so a phrase is printed in its place. Combles is not a room of the
         // property, and the warning, which counts those rooms only, leaves it out.
         termites.addNonVisitee("Combles", "");
         // "cave" is matched with the room Cave in spite of the capital, so it is listed once,
         // with its reason. That leaves Chambre 1 as the only room to warn about.
         termites.addNonVisitee("cave", "Porte fermée à clé");
       },
       {"Combles : Motif non renseigné", "cave : Porte fermée à clé", "Chambre 1 : " + sansConstat}, 1},
      {"un élément à examiner dans la chambre", [&] { termites.addConstat("Fenêtre", chambre, "batiment"); },
       {"Combles : Motif non renseigné", "cave : Porte fermée à clé"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    const auto [listed, warnings] = parts();
    EXPECT_EQ(listed, c.listed);
    const Json context = wordSource("termites").context;
    EXPECT_EQ(wordKey(context, "termites.nb_non_visitees"), std::to_string(c.listed.size()));
    EXPECT_TRUE(QString::fromStdString(wordKey(context, "termites.conclusion"))
                    .endsWith(survey_conclusion::locauxNonVisitesTexte(int(c.listed.size()))))
        << wordKey(context, "termites.conclusion");
    const QString named = QString("%1 pièce(s) du bien sans aucun constat").arg(c.warned);
    EXPECT_EQ(warnings.join('\n').contains(named), c.warned > 0) << warnings.join('\n').toStdString();
    // With nothing to warn about, the text searched above begins with "0 pièce(s)" and would be
    // missed if another number were printed. This line refuses the phrase with whatever number.
    EXPECT_FALSE(warnings.join('\n').contains("sans aucun constat") && c.warned == 0);
  }
}

namespace {

// A road-coating visit date stored by an earlier release may be the day its screen first
// opened: the report states it only once the operator confirms or changes it, and says so
// before printing.
TEST(HapVisitDate, AStoredDateWaitingForConfirmationIsNotPrinted) {
  TempDocuments docs;
  TestClock clock{"2026-03-09T11:00:00Z"};
  ReportBuilders builders{docs.root()};
  ReportDossier dossier = ReportDossier::open();
  dossier.fillHap();
  ReportRecords records = ReportDossier::records();
  records.profile["signature_uri"] = kSignature;
  // One day before the stored visit date, so that the two can be told apart on the page. While the
  // stored date waits for confirmation, the report prints no date and does not fall back on this
  // one.
  records.mission["date_rdv"] = "2026-03-04";
  HapRepository repo(dossier.dossier());
  const QString kWarning =
      "La date de visite 05/03/2026 a été enregistrée par une version antérieure, peut-être à la première ouverture "
      "de l'écran : le rapport n'imprimera pas de date de visite tant qu'elle n'est pas confirmée sur l'écran du "
      "repérage HAP.";
  const ReportInputs in{"m1", records, &dossier.db(), nullptr, docs.root()};
  // Reads the date back from the page as printed; "aucune" stands for a page without the sentence
  // about the visit.
  const auto visit = [&]() {
    const QString html = builders.buildHapPdf(records, dossier.row("diag_hap"));
    const QRegularExpressionMatch m = QRegularExpression("Visite effectuée le <strong>([^<]*)<").match(html);
    return m.hasMatch() ? m.captured(1) : QString("aucune");
  };
  // The steps work on one and the same row, so each case starts from what the one before left, and
  // their order has to stay.
  const struct {
    const char* name;
    std::function<void()> step;
    const char* printed;
    bool warned;
  } cases[] = {
      {"entered by this release", [] {}, "05/03/2026", false},
      {"stored by an earlier release",
       [&] { dossier.db().exec("UPDATE diag_hap SET date_visite = '05/03/2026', date_visite_a_confirmer = 1"); },
       "aucune", true},
      {"confirmed as it is", [&] { repo.confirmDateVisite(); }, "05/03/2026", false},
      {"earlier again, then changed",
       [&] {
         // Sets the mark alone and keeps the date from before. Entering another date then has to
         // clear the mark, since this case expects the new date printed and no warning.
         dossier.db().exec("UPDATE diag_hap SET date_visite_a_confirmer = 1");
         repo.updateDiag({{"date_visite", "06/03/2026"}});
       },
       "06/03/2026", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.step();
    EXPECT_EQ(visit(), c.printed);
    // The warning and the missing date go together: it is expected in exactly the case where the
    // page prints no visit.
    EXPECT_EQ(reportWarnings("hap", in).contains(kWarning), c.warned);
  }
  EXPECT_EQ(dossier.row("diag_hap").value("date_visite", ""), "06/03/2026") << "the stored date is kept";
}

}  // namespace
