#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/erp/erp_form.h"
#include "features/erp/erp_synthesis.h"
#include "shared/clock.h"

namespace {

Json formJson(const char* text) { return Json::parse(text); }

Json form(const Json& avis, const Json& lookup, const Json& pprsWms = Json::array(), const Json& synth = Json::array(),
          const Json& rapport = nullptr, const Json& old = nullptr) {
  return erp::buildErpFormData(avis, lookup, "", "", old, pprsWms, rapport, synth);
}

// The HTML of one section of the rendered form.
QString section(const QString& html, const QString& id) {
  const qsizetype from = html.indexOf("<section id=\"" + id + "\"");
  if (from < 0) return {};
  return html.mid(from, html.indexOf("</section>", from) - from);
}

// The answers ticked in a piece of the form, in order.
QStringList ticked(const QString& html) {
  QStringList out;
  static const QRegularExpression on(R"re(class="cb on" data-v="([^"]*)")re");
  for (auto it = on.globalMatch(html); it.hasNext();) out << it.next().captured(1);
  return out;
}

TEST(ErpFormTest, AddressPostcodeAndCommune) {
  struct Case {
    const char* avis;
    const char* lookup;
    const char* adresse;
    const char* codePostal;
    const char* commune;
  };
  const Case cases[] = {
      {"null", R"({"housenumber":"12","street":"Rue Haute","label":"autre chose 75001 Paris"})", "12 Rue Haute", "75001",
       "Paris"},
      {"null", R"({"label":"Rue de la Paix, 75002, Paris"})", "Rue de la Paix", "75002", "Paris"},
      {"null", R"({"label":"8 Bd Carnot 06000 Nice","postcode":"06300","city":"Nice Est"})", "8 Bd Carnot", "06300",
       "Nice Est"},
      {R"({"summary":{"commune":{"codePostal":"06100","nomCommune":"Nice"}}})", R"({"label":"8 Bd Carnot 06000 Nice"})",
       "8 Bd Carnot", "06100", "Nice"},
      {"null", R"({"label":"Lieu-dit Les Prés, Hameau"})", "Lieu-dit Les Prés", "", ""},
      {"null", R"({"label":", sans nom"})", ", sans nom", "", ""},
      {"null", "null", "", "", ""},
  };
  for (const Case& c : cases) {
    const Json f = form(formJson(c.avis), formJson(c.lookup));
    EXPECT_EQ(f["adresse"], c.adresse) << c.lookup;
    EXPECT_EQ(f["codePostal"], c.codePostal) << c.lookup;
    EXPECT_EQ(f["commune"], c.commune) << c.lookup;
    EXPECT_EQ(f["signatureLieu"], c.commune);
  }
}

TEST(ErpFormTest, DatesAndHazardLists) {
  EXPECT_EQ(erp::toFrDate("2018-03-12"), "12/03/2018");
  EXPECT_EQ(erp::toFrDate("2018-03-12T10:00:00"), "12/03/2018");
  EXPECT_EQ(erp::toFrDate("3/7/2019"), "03/07/2019");
  EXPECT_EQ(erp::toFrDate("03-07-2019"), "03/07/2019");
  EXPECT_EQ(erp::toFrDate("juillet 2019"), "");
  EXPECT_EQ(erp::toFrDate(nullptr), "");
  Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
  EXPECT_EQ(erp::todayFr(), "05/03/2026");
  EXPECT_EQ(form(nullptr, nullptr)["signatureDate"], "05/03/2026");
  Clock::setNow({});
  EXPECT_EQ(erp::splitRisques(" Inondation (crue, ruissellement); Séisme ,, Mouvement de terrain "),
            (QStringList{"Inondation (crue, ruissellement)", "Séisme", "Mouvement de terrain"}));
}

TEST(ErpFormTest, TwoApprovedNaturalPlansMakeOneBlockWithTheLatestDate) {
  const Json avis = formJson(R"({"planPreventionRisquesDTOs":[
    {"idGaspar":"A","libelleGaspar":"PPRN Inondation","dateApprobation":"2010-05-01",
     "alea":{"familleAlea":{"famillePPR":{"code":"PPRN"},"aleaNiv1":[{"libelle":"Inondation"}]},
             "aleaNiv2":[{"libelle":"Par une crue"},{"libelle":"Inondation"}]}},
    {"idGaspar":"B","libelleGaspar":"PPR mouvements","dateApprobation":"2018-03-12",
     "alea":{"familleAlea":{"famillePPR":{"code":"PPRN"},"aleaNiv1":[{"libelle":"inondation"},{"libelle":"Mouvement de terrain"}]}}},
    {"idGaspar":"C","libelleGaspar":"pprn prescrit","datePrescription":"2024-01-01"}]})");
  const Json f = form(avis, formJson(R"({"label":"x"})"));
  EXPECT_EQ(f["pprn1"].dump(),
            R"({"present":true,"etat":"approuve","date":"12/03/2018","risques":"Inondation, Par une crue, Mouvement de terrain, pprn prescrit","concerneTravaux":null,"travauxRealises":null})");
  EXPECT_EQ(f["pprn2"].dump(),
            R"({"present":false,"etat":null,"date":"","risques":"","concerneTravaux":"non","travauxRealises":"non"})");
  EXPECT_EQ(f["pprm"]["present"], false);
  EXPECT_EQ(erp::fromErrial(avis["planPreventionRisquesDTOs"][1]).dump(),
            R"({"codNational":"B","libelle":"PPR mouvements","etat":"approuve","bestDate":"2018-03-12","risques":"inondation, Mouvement de terrain","famille":"PPRN","libRisque":"inondation"})");

  const Json prescribed = erp::combineSameFamily(formJson(R"([
    {"codNational":"X","etat":"prescrit","bestDate":"2012-01-01","risques":"a","famille":"PPRN","libRisque":""},
    {"codNational":"Y","etat":null,"bestDate":"2015-01-01","risques":"b","famille":"PPRN","libRisque":""}])"));
  EXPECT_EQ(prescribed["codNational"], "Y");
  EXPECT_EQ(prescribed["etat"], "prescrit") << "no state on the latest plan reads as prescribed";
}

TEST(ErpFormTest, MapServerPlansReplaceOnlyWhenApproved) {
  const Json avis = formJson(R"({"planPreventionRisquesDTOs":[
    {"idGaspar":"P1","libelleGaspar":"PPRN","datePrescription":"2015-02-03"},
    {"idGaspar":"P2","libelleGaspar":"PPRN","dateApprobation":"2016-02-03"},
    {"idGaspar":"","libelleGaspar":"PPRN sans code","dateApprobation":"2001-01-01"}]})");
  const Json wms = formJson(R"([
    {"codNational":"P1","libelle":"PPR crues","numRisque":"11","libRisque":"Inondation","libAlea":"Crue","etat":"approuve","dateApprobation":"2020-06-30"},
    {"codNational":"P2","libelle":"PPR crues","numRisque":"11","libRisque":"Inondation","etat":"prescrit","datePrescription":"2023-01-01"},
    {"codNational":"P3","libelle":"PPR Mines","numRisque":"31","libRisque":"Effondrement","etat":"prescrit","datePrescription":"2021-04-05"},
    {"codNational":"P4","libelle":"PPRT Usine","numRisque":"21","libRisque":"Risque industriel","libAlea":"Effet thermique, effet de surpression","etat":"approuve","dateApprobation":"2019-09-09"}])");
  const Json merged = erp::mergePprs(avis["planPreventionRisquesDTOs"], wms);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].dump(),
            R"j({"codNational":"P1","libelle":"PPR crues","etat":"approuve","bestDate":"2020-06-30","risques":"Inondation (Crue)","famille":"PPRN","libRisque":"inondation"})j");
  EXPECT_EQ(merged[1]["bestDate"], "2016-02-03") << "a prescribed map-server plan never replaces";
  EXPECT_EQ(merged[2]["famille"], "PPRM");
  EXPECT_EQ(merged[3]["famille"], "PPRT");

  const Json f = form(avis, nullptr, wms);
  EXPECT_EQ(f["pprm"]["etat"], "prescrit");
  EXPECT_EQ(f["pprm"]["date"], "05/04/2021");
  EXPECT_EQ(f["pprt"].dump(),
            R"({"present":true,"etat":"approuve","date":"09/09/2019","effets":{"toxique":false,"thermique":true,"surpression":true},"expropriation":null,"zonePrescription":null,"travauxLogement":null})");
  const QString html = erp::renderErpFormHtml(f);
  // Whether the building is in the plan's expropriation sector or prescription zone is
  // not known here: no box, not "non".
  EXPECT_EQ(ticked(section(html, "pprt")), (QStringList{"oui", "approuve", "thermique", "surpression"}));
  // No technological plan: the building is in none of its zones.
  EXPECT_EQ(form(avis, nullptr)["pprt"]["expropriation"], "non");
}

TEST(ErpFormTest, AnAnticipatedTechnologicalPlanIsTickedPrescribed) {
  const Json avis = formJson(R"({"planPreventionRisquesDTOs":[
    {"idGaspar":"T","libelleGaspar":"PPRT dépôt","dateApplicationAnticipee":"2022-10-01",
     "alea":{"familleAlea":{"aleaNiv1":[{"libelle":"Effet toxique"}]}}}]})");
  const Json f = form(avis, nullptr);
  EXPECT_EQ(f["pprt"]["etat"], "prescrit");
  EXPECT_EQ(f["pprt"]["effets"]["toxique"], true);
  const QString pprt = section(erp::renderErpFormHtml(f), "pprt");
  EXPECT_EQ(ticked(pprt), (QStringList{"oui", "prescrit", "toxique"}));
  EXPECT_FALSE(pprt.contains("anticipé")) << "no anticipated box on the technological strip";
  EXPECT_TRUE(section(erp::renderErpFormHtml(f), "pprn1").contains("anticipé"));
}

TEST(ErpFormTest, PageTwoAnswers) {
  const Json synth = erp::buildSynthesis(formJson(R"({"summary":{"commune":{"codeZoneSismicite":"4","classePotentielRadon":"3"}}})"),
                                         0, nullptr, Json::array(), nullptr, nullptr, nullptr);
  const Json avis = formJson(R"({"summary":{"commune":{"codeZoneSismicite":"2","classePotentielRadon":"1"}},
    "secteurInformationSolRayonParcelleDTOs":[{}]})");
  const Json f = form(avis, nullptr, Json::array(), synth, formJson(R"({"risquesNaturels":{"reculTraitCote":{"present":true}}})"),
                      formJson(R"({"inOld":true})"));
  EXPECT_EQ(f["page2"].dump(),
            R"({"zoneSismique":4,"radon3":"oui","sis":"oui","sinistres":null,"rtc":{"communeExposee":"oui","zoneDocUrbanisme":null,"horizon30":false,"horizon100":false,"prescriptions":null,"demolition":null},"old":"oui"})");

  const Json fromCommune = form(avis, nullptr);
  EXPECT_EQ(fromCommune["page2"]["zoneSismique"], 2) << "without tiles the commune's zone";
  EXPECT_EQ(fromCommune["page2"]["radon3"], "non");
  const Json none = form(nullptr, nullptr);
  EXPECT_TRUE(none["page2"]["zoneSismique"].is_null());
  EXPECT_TRUE(none["page2"]["radon3"].is_null());
  EXPECT_EQ(none["page2"]["sis"], "indisponible") << "no parcel: no notice was asked for";
  EXPECT_EQ(form(Json::object(), nullptr)["page2"]["sis"], "non") << "a notice that names no sector";
  EXPECT_EQ(none["page2"]["old"], "non");

  const QString html = erp::renderErpFormHtml(f);
  EXPECT_EQ(ticked(section(html, "sismique")), QStringList{"4"});
  EXPECT_EQ(ticked(section(html, "radon")), QStringList{"oui"});
  EXPECT_EQ(ticked(section(html, "sinistres")), QStringList{});
  EXPECT_EQ(ticked(section(html, "rtc")), QStringList{"oui"});
  EXPECT_EQ(ticked(section(erp::renderErpFormHtml(none), "sismique")), QStringList{}) << "no zone, no box";
}

TEST(ErpFormTest, RenderedFormEscapesAndKeepsItsFixedParts) {
  Json f = erp::buildErpFormData(nullptr, formJson(R"({"label":"1 rue \"A\" 75001 Paris"})"), "Dupont <SCI> & fils", "Martin",
                                 nullptr, Json::array(), nullptr, Json::array());
  const QString html = erp::renderErpFormHtml(f);
  EXPECT_TRUE(html.contains("Nom : Dupont &lt;SCI&gt; &amp; fils"));
  EXPECT_FALSE(html.contains("<SCI>"));
  EXPECT_TRUE(html.contains("value=\"1 rue &quot;A&quot;\""));
  EXPECT_TRUE(html.contains("<html lang=\"fr\">"));
  EXPECT_TRUE(html.contains("<title>État des risques</title>"));
  EXPECT_EQ(html.count("page-break-after: always"), 1);
  EXPECT_TRUE(html.contains("page 1/2") && html.contains("page 2/2") && html.contains("MTEECPR / DGPR Janvier 2025"));
  // No parcel: the second natural plan is not known, never "non".
  EXPECT_EQ(ticked(section(html, "pprn2")), QStringList{});
  EXPECT_TRUE(section(html, "pprn2").contains("Information indisponible"));
  const Json placed = erp::buildErpFormData(Json::object(), formJson(R"({"label":"1 rue A 75001 Paris"})"), "", "",
                                            nullptr, Json::array(), nullptr, Json::array());
  EXPECT_EQ(ticked(section(erp::renderErpFormHtml(placed), "pprn2")), (QStringList{"non", "non", "non"}));
  EXPECT_TRUE(section(html, "pprn2").contains("PPR <b>NATURELS</b> **"));
  EXPECT_TRUE(section(html, "pprm").contains("règlement du PPR M<"));
  f["pprn2"]["present"] = true;
  EXPECT_EQ(ticked(section(erp::renderErpFormHtml(f), "pprn2")).value(0), "oui") << "the map may be edited before rendering";
}

// With sources that did not answer, the answers they give are "indisponible" and
// print so, never "non"; what was fetched and says "oui" stands.
TEST(ErpFormTest, AnswersOfFailedSourcesAreUnavailableNeverNo) {
  const Json inOld = formJson(R"({"inOld":true})");
  const Json coast = formJson(R"({"risquesNaturels":{"reculTraitCote":{"present":true}}})");
  const Json pprt = formJson(R"([{"codNational":"T1","libelle":"PPRT Usine","numRisque":"21","etat":"approuve",
                                  "libRisque":"Risque industriel","libAlea":"effet thermique"}])");
  const Json na = "indisponible";
  // The parcel's notice, found and naming nothing; null where it failed or no parcel is known.
  const auto build = [](const QStringList& failed, const Json& pprsWms, const Json& rapport, const Json& old,
                        const Json& avis = Json::object()) {
    const bool noNotice = failed.contains("avis") || failed.contains("cadastre");
    return erp::buildErpFormData(noNotice ? Json(nullptr) : avis, formJson(R"({"label":"1 rue Haute 13200 Arles"})"),
                                 "", "", old, pprsWms, rapport, Json::array(), failed);
  };
  struct Case {
    const char* what;
    QStringList failed;
    Json pprsWms, rapport, old;
    // pprn1, pprn2, pprm, pprt presence; zone, radon3, sis, communeExposee, old
    std::vector<Json> expected;
    Json avis = Json::object();
  };
  const Case cases[] = {
      {"nothing failed", {}, Json::array(), nullptr, nullptr,
       {false, false, false, false, nullptr, nullptr, "non", "non", "non"}},
      {"notice", {"avis"}, Json::array(), nullptr, nullptr, {na, na, na, na, na, na, na, na, "non"}},
      {"cadastre, so no notice", {"cadastre"}, Json::array(), nullptr, nullptr, {na, na, na, na, na, na, na, na, "non"}},
      {"notice, with what else was found", {"avis", "old"}, pprt, coast, inOld,
       {na, na, na, true, na, na, na, "oui", "oui"}},
      {"natural plans' layer", {"pprn"}, Json::array(), nullptr, nullptr,
       {na, na, na, false, nullptr, nullptr, "non", "non", "non"}},
      {"technological plans' layer", {"pprt"}, Json::array(), nullptr, nullptr,
       {false, false, false, na, nullptr, nullptr, "non", "non", "non"}},
      {"risk report", {"rapport"}, Json::array(), nullptr, nullptr,
       {false, false, false, false, na, na, "non", na, "non"}},
      {"brush-clearing map", {"old"}, Json::array(), nullptr, nullptr,
       {false, false, false, false, nullptr, nullptr, "non", "non", na}},
      // No parcel at the address: no notice was asked for, nothing failed; the plans the
      // property could not be placed against are not known, a plan the layers found is.
      {"no parcel", {}, Json::array(), nullptr, nullptr, {na, na, na, na, nullptr, nullptr, na, na, "non"}, nullptr},
      {"no parcel, a coast found", {}, Json::array(), coast, nullptr, {na, na, na, na, nullptr, nullptr, na, "oui", "non"},
       nullptr},
      {"no parcel, a plan found on the layers", {}, pprt, nullptr, nullptr,
       {na, na, na, true, nullptr, nullptr, na, na, "non"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json f = build(c.failed, c.pprsWms, c.rapport, c.old, c.avis);
    const std::vector<Json> got = {f["pprn1"]["present"], f["pprn2"]["present"], f["pprm"]["present"],
                                   f["pprt"]["present"],  f["page2"]["zoneSismique"], f["page2"]["radon3"],
                                   f["page2"]["sis"],     f["page2"]["rtc"]["communeExposee"], f["page2"]["old"]};
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << i;
  }

  // Printed: no box ticked where the answer is not known, the words instead.
  const Json all = build({"avis", "rapport", "pprn", "pprt", "old", "sismicite"}, Json::array(), nullptr, nullptr);
  EXPECT_EQ(all["pprn1"]["concerneTravaux"], na);
  EXPECT_EQ(all["pprt"]["expropriation"], na);
  const QString html = erp::renderErpFormHtml(all);
  for (const char* id : {"pprn1", "pprn2", "pprm", "pprt", "sismique", "radon", "sis", "rtc", "old"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ticked(section(html, id)), QStringList{});
    EXPECT_TRUE(section(html, id).contains("Information indisponible"));
  }
  EXPECT_EQ(html.count(R"(data-v="non">✓)"), 0) << "no \"non\" anywhere";

  // Without a parcel and nothing failed, no "non" is ticked for a plan either.
  const QString noParcel = erp::renderErpFormHtml(build({}, Json::array(), nullptr, nullptr, nullptr));
  for (const char* id : {"pprn1", "pprn2", "pprm", "pprt", "sis"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(ticked(section(noParcel, id)), QStringList{});
    EXPECT_TRUE(section(noParcel, id).contains("Information indisponible"));
  }

  // A found plan keeps its "oui" beside the unknown ones.
  const QString found = erp::renderErpFormHtml(build({"avis"}, pprt, nullptr, nullptr));
  EXPECT_EQ(ticked(section(found, "pprt")).value(0), "oui");
  EXPECT_TRUE(section(found, "pprn1").contains("Information indisponible"));
}

}  // namespace
