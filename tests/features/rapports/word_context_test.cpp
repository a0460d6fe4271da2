/*
 * Checks buildWordContext, which turns the JSON records of a mission into the map that fills a
 * Word report. Single values sit in the map as ready-to-print strings under dotted keys, table
 * rows sit under "_loops", and photos sit under "_images". The helpers below shorten the call,
 * read the map back and capture error messages, and the tests then go through the common keys and
 * each kind of report in turn. Each test makes its own inputs, apart from one constant gas grid,
 * so the tests need no order.
 */
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/electricite/elec_repository.h"
#include "features/gaz/gaz_conclusion.h"
#include "features/rapports/word_context.h"
#include "support/test_clock.h"

namespace {

// Calls the builder with an empty property, client and diagnostician, for tests that look at the
// survey's own keys. The default reference "R-1" is what the expected report numbers start with,
// such as "R-1_GAZ" or "R-1-CREP".
Json contextOf(const QString& type, const Json& data = Json::object(), const WordContextInputs& inputs = {},
               const Json& mission = Json{{"reference", "R-1"}}) {
  return buildWordContext(Json::object(), Json::object(), Json::object(), data, type, mission, inputs);
}

// A missing key gives "<absent>", which keeps it apart from a key that is present but empty. A
// value that is not a string makes get throw, so each use also checks that the value was turned
// into text.
std::string at(const Json& context, const std::string& key) {
  auto it = context.find(key);
  return it == context.end() ? "<absent>" : it->get<std::string>();
}

// Throws when the loop does not exist, so an empty loop and a missing one are told apart. The
// reference points into the context, which must outlive it.
const Json& loopOf(const Json& context, const std::string& name) { return context.at("_loops").at(name); }

// Returns the message so that a test can compare the exact wording. A call that does not throw
// gives "no error" and fails that comparison. JSON library exceptions do not derive from
// std::runtime_error, so they pass through and fail the test instead of counting as the expected
// message.
std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

// Values of one key across the items of a loop.
std::vector<std::string> column(const Json& items, const char* key) {
  std::vector<std::string> out;
  for (const Json& item : items) out.push_back(item.at(key).get<std::string>());
  return out;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(WordContext, CommonKeysOfTheMissionClientPropertyAndDiagnostician) {
  // The clock is fixed, but the generation date and time are printed in local time. The expected
  // texts are therefore computed from the same instant, and the test holds in whatever time zone
  // it runs.
  TestClock clock("2026-03-05T09:15:30Z");
  const QDateTime local = QDateTime::fromString("2026-03-05T09:15:30Z", Qt::ISODate).toLocalTime();
  const Json bien{{"type_bien", "Maison"}, {"adresse_numero", "12"}, {"adresse_rue", "rue des Lilas"},
                  {"code_postal", "69003"}, {"ville", "Lyon"}, {"annee_construction", 1975},
                  {"surface_habitable", 80}, {"nb_pieces", 4}};
  // The choices to watch: the company name wins over the person's name for a "Professionnel", the
  // first phone is taken although the second is marked principal, and the billing number and
  // street are joined with the client's own postcode and town.
  const Json client{{"type_client", "Professionnel"}, {"civilite", "M."}, {"nom", "Dupont"}, {"prenom", "Jean"},
                    {"raison_sociale", "SCI Les Lilas"},
                    {"telephones", R"([{"type":"Mobile","valeur":"06 11 22 33 44","principal":false},
                                       {"type":"Fixe","valeur":"04 00 00 00 00","principal":true}])"},
                    {"emails", R"([{"type":"Pro","email":"jean@exemple.fr"}])"},
                    {"adresse_facturation_numero", "3"}, {"adresse_facturation_rue", "place Bellecour"},
                    {"code_postal", "69002"}, {"ville", "Lyon"}};
  // The policy number is stored as "police" and comes out as numero_contrat. The start date is in
  // ISO form and gets reformatted, while the end date is already in French form and must pass
  // through unchanged.
  const Json diag{{"nom", "Durand"}, {"siret", "123"},
                  {"assurance_json", R"([{"compagnie":"AXA","police":"P-77","debut":"2026-01-01","fin":"31/12/2026"}])"}};
  // The null order number must give an empty string, not a missing key.
  const Json mission{{"reference", "2026-0042"}, {"date_rdv", "2025-01-07"}, {"donneur_ordre", "Notaire"},
                     {"numero_bon_commande", nullptr}};
  const Json c = buildWordContext(bien, client, diag, Json::object(), "mesurage", mission);
  // Holds the position of "_loops" as the first key met when the map is walked.
  EXPECT_EQ(c.begin().key(), "_loops");
  EXPECT_EQ(at(c, "date_generation"), local.toString("dd/MM/yyyy").toStdString());
  EXPECT_EQ(at(c, "heure_generation"), local.toString("HH:mm").toStdString());
  // Missing values differ by kind: an absent text such as bien.niveau prints as nothing, while an
  // absent date such as the certification's prints as a dash. Numbers differ too: the year 1975
  // stays as it is, while the surface 80 becomes "80,00".
  const std::vector<std::pair<std::string, std::string>> expected{
      {"mission.reference", "2026-0042"},
      {"mission.date_rdv", "07/01/2025"},
      {"mission.donneur_ordre", "Notaire"},
      {"mission.numero_bon_commande", ""},
      {"client.nom_affichage", "SCI Les Lilas"},
      {"client.telephone", "06 11 22 33 44"},
      {"client.email", "jean@exemple.fr"},
      {"client.adresse_complete", "3 place Bellecour, 69002 Lyon"},
      {"bien.adresse_complete", "12 rue des Lilas, 69003 Lyon"},
      {"bien.annee_construction", "1975"},
      {"bien.surface_habitable", "80,00"},
      {"bien.nb_pieces", "4"},
      {"bien.niveau", ""},
      {"bien.photo_principale", ""},
      {"diag.nom", "Durand"},
      {"diag.siret", "123"},
      {"diag.assurance.compagnie", "AXA"},
      {"diag.assurance.numero_contrat", "P-77"},
      {"diag.assurance.date_debut", "01/01/2026"},
      {"diag.assurance.date_fin", "31/12/2026"},
      {"diag.certification.domaine", ""},
      {"diag.certification.date_validite", "—"},
      {"numero_rapport", "2026-0042-MES"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(at(c, key), value) << key;
  // The same inputs give the same map.
  EXPECT_EQ(buildWordContext(bien, client, diag, Json::object(), "mesurage", mission), c);
}

TEST(WordContext, AddressesAndDisplayNames) {
  struct Case {
    Json client;
    Json bien;
    std::string nom;
    std::string clientAdresse;
    std::string bienAdresse;
  };
  // The address keeps its separators when parts are missing and is then trimmed: with nothing at
  // all it is ",", and with just a town it is ",  Lyon" with two spaces. For names, a
  // "Professionnel" without a company name falls back to title, first name and last name, and a
  // "Particulier" ignores the company name even when there is one.
  const std::vector<Case> cases{
      {Json::object(), Json::object(), "", ",", ","},
      {{{"type_client", "Professionnel"}, {"civilite", "Mme"}, {"prenom", "Anne"}, {"nom", "Roy"}},
       {{"ville", "Lyon"}}, "Mme Anne Roy", ",", ",  Lyon"},
      {{{"type_client", "Particulier"}, {"raison_sociale", "SARL"}, {"prenom", "Anne"}, {"nom", "Roy"}},
       Json::object(), "Anne Roy", ",", ","},
      {{{"nom", "Roy"}}, Json::object(), "Roy", ",", ","},
  };
  for (const Case& k : cases) {
    // The case lists the client first, but the call takes the property first.
    const Json c = buildWordContext(k.bien, k.client, Json::object(), Json::object(), "hap", Json::object());
    EXPECT_EQ(at(c, "client.nom_affichage"), k.nom);
    EXPECT_EQ(at(c, "client.adresse_complete"), k.clientAdresse);
    EXPECT_EQ(at(c, "bien.adresse_complete"), k.bienAdresse);
  }
}

TEST(WordContext, DatesTextsAndTwoDecimals) {
  // A time with an offset is converted to UTC before the day is taken: 23:30 at -02:00 is 01:30
  // the next day, hence 06/03, and 00:30 at +02:00 is 22:30 the day before, hence 05/03. Text that
  // is not a real date, such as 30 February, is printed as given, and an empty or null date gives
  // a dash.
  const std::vector<std::pair<Json, std::string>> dates{
      {"2024-03-05T23:30:00Z", "05/03/2024"},       {"2024-03-05T23:30:00-02:00", "06/03/2024"},
      {"2024-03-06T00:30:00+02:00", "05/03/2024"}, {"2024-03-05T23:30:00.123456", "05/03/2024"},
      {"2025-01-07", "07/01/2025"},                 {"hello", "hello"},
      {"", "—"},                                    {nullptr, "—"},
      {"05/03/2024", "05/03/2024"},                 {"2024-02-30", "2024-02-30"},
  };
  for (const auto& [value, text] : dates)
    EXPECT_EQ(at(contextOf("hap", {}, {}, {{"date_rdv", value}}), "mission.date_rdv"), text) << value;

  // Each row gives a value, its plain text and its two-decimal form. Plain text keeps the JSON
  // spelling, so 85.0 stays "85.0" with a point. The two-decimal form uses a comma and rounds a
  // half up: 0.125 is exact in binary, and printf's "%.2f" would commonly give 0.12 where "0,13"
  // is expected.
  const std::vector<std::tuple<Json, std::string, std::string>> numbers{
      {12, "12", "12,00"}, {85.0, "85.0", "85,00"}, {72.4, "72.4", "72,40"}, {0.125, "0.125", "0,13"},
      {nullptr, "", ""},
  };
  for (const auto& [value, text, fixed] : numbers) {
    const Json bien{{"annee_construction", value}, {"surface_habitable", value}};
    const Json c = buildWordContext(bien, Json::object(), Json::object(), Json::object(), "hap", Json::object());
    EXPECT_EQ(at(c, "bien.annee_construction"), text) << value;
    EXPECT_EQ(at(c, "bien.surface_habitable"), fixed) << value;
  }
  // A number stored as text is refused, not parsed. The exception stops the whole context, and its
  // message names the field and the value so the entry can be found.
  EXPECT_EQ(failure([] {
              buildWordContext({{"surface_habitable", "72,4"}}, Json::object(), Json::object(), Json::object(), "hap",
                               Json::object());
            }),
            "« surface_habitable » n'est pas un nombre (« 72,4 »)");
}

TEST(WordContext, ContactsInsuranceAndCertificationChoice) {
  // A contact list that is empty, null or not JSON gives an empty phone. An item may be a bare
  // string or an object holding its number under "numero" as well as "valeur". An object with
  // neither gives an empty phone too.
  const std::vector<std::pair<Json, std::string>> phones{
      {"[]", ""}, {nullptr, ""}, {"pas du json", ""}, {R"(["01 02"])", "01 02"},
      {R"([{"numero":"03 04"}])", "03 04"}, {R"([{"type":"Fixe"}])", ""},
  };
  for (const auto& [value, text] : phones)
    EXPECT_EQ(at(buildWordContext(Json::object(), {{"telephones", value}}, Json::object(), Json::object(), "hap",
                                  Json::object()),
                  "client.telephone"),
              text)
        << value;

  // The three entries differ in shape on purpose of coverage: the domain is under "type" or
  // "domaine", the end date is under "fin" or "date_validite", and the last one has no end date at
  // all.
  const Json certifications = Json::parse(R"j([
      {"type":"Gaz","organisme":"Bureau G","numero":"G-1","fin":"2027-06-30"},
      {"domaine":"Électricité","organisme":"Bureau E","numero":"E-2","date_validite":"2028-01-15"},
      {"type":"Plomb (CREP)","organisme":"Bureau P","numero":"P-3"}])j");
  const std::string none = "Aucune certification enregistrée pour ce domaine";
  // Each row gives the report type, then the domain, end date and sentence expected. "crep" and
  // "plomb" lead to the same certification. It has no end date, so the date is a dash and the
  // sentence stops after the number, without the "valable jusqu'au" part.
  const std::vector<std::tuple<QString, std::string, std::string, std::string>> choices{
      {"electricite", "Électricité", "15/01/2028", "Électricité — Bureau E, n° E-2, valable jusqu'au 15/01/2028"},
      {"gaz", "Gaz", "30/06/2027", "Gaz — Bureau G, n° G-1, valable jusqu'au 30/06/2027"},
      {"crep", "Plomb (CREP)", "—", "Plomb (CREP) — Bureau P, n° P-3"},
      {"plomb", "Plomb (CREP)", "—", "Plomb (CREP) — Bureau P, n° P-3"},
      // No certification of the report's own domain, or a domain that needs none: none
      // is named, and the text says so.
      {"mesurage", "", "—", none}, {"termites", "", "—", none}, {"amiante", "", "—", none}, {"dpe", "", "—", none},
  };
  for (const auto& [type, domaine, validite, texte] : choices) {
    const Json c = buildWordContext(Json::object(), Json::object(), {{"certifications", certifications}},
                                    Json::object(), type, Json::object());
    EXPECT_EQ(at(c, "diag.certification.domaine"), domaine) << type.toStdString();
    EXPECT_EQ(at(c, "diag.certification.date_validite"), validite) << type.toStdString();
    EXPECT_EQ(at(c, "diag.certification.texte"), texte) << type.toStdString();
  }
  // The stored JSON text serves when the list is not given.
  const Json fromText = buildWordContext(Json::object(), Json::object(),
                                         {{"certifications_json", certifications.dump()}, {"assurance_json", "{"}},
                                         Json::object(), "electricite", Json::object());
  // The list read from text leads to the same electricity entry as the list given directly. The
  // insurance text "{" is cut short and counts as no insurance: its texts are empty and its date
  // is a dash, with no exception.
  EXPECT_EQ(at(fromText, "diag.certification.numero"), "E-2");
  EXPECT_EQ(at(fromText, "diag.assurance.compagnie"), "");
  EXPECT_EQ(at(fromText, "diag.assurance.date_debut"), "—");
}

TEST(WordContext, TypeOutsideTheTableGetsTheCommonKeysOnly) {
  const Json c = contextOf("hap", {{"points_controle", R"([{"code":"x"}])"}});
  // The loops key is still there, as an empty object, so code that reads it need not test for it
  // first.
  EXPECT_EQ(c.at("_loops"), Json::object());
  EXPECT_EQ(at(c, "numero_rapport"), "<absent>");
  EXPECT_EQ(at(c, "norme_reference"), "<absent>");
  EXPECT_FALSE(c.contains("_images"));
  // The control points are checked even for a type that prints none of them, so a list holding a
  // bare number is an error here as well.
  EXPECT_EQ(failure([] { contextOf("hap", {{"points_controle", "[1]"}}); }),
            "points de contrôle : un élément n'est pas un objet (« 1 »)");
  // Text that does not parse counts as an empty list, unlike text that parses into items of the
  // wrong kind, which throws.
  EXPECT_EQ(at(contextOf("gaz", {{"points_controle", "[{"}}), "gaz.anomalies_count"), "0");
}

namespace {

// sens_anomalie is the answer that makes a control an anomaly: "N" for C.1.1, "O" for C.1.2, and
// none for C.1.3. The grid has five controls, and the expected "point(s) de contrôle sans réponse"
// numbers are five less those answered, so adding a control here changes them.
const Json& gazGrid() {
  static const Json grid = Json::parse(R"([
      {"nom":"C.1 - Tuyauteries","controles":[
          {"code":"C.1.1","titre":"Matériau adapté","type":"A1","sens_anomalie":"N"},
          {"code":"C.1.2","titre":"Attente obturée","type":"DGI","sens_anomalie":"O"},
          {"code":"C.1.3","titre":"Sans sens","type":"A2"}]},
      {"nom":"C.4 - Combustion","controles":[
          {"code":"C.4.1","titre":"Monoxyde","type":"32c","sens_anomalie":"N"},
          {"code":"C.4.2","titre":"Ventilation","type":"A2","sens_anomalie":"N"}]}])");
  return grid;
}

// Pairs each code with its answer. A nullptr answer is kept as a JSON null, which stands for a
// point listed without an answer. An empty list gives an empty array, not null.
Json gazPoints(std::initializer_list<std::pair<const char*, Json>> points) {
  Json list = Json::array();
  for (const auto& [code, statut] : points) list.push_back({{"code", code}, {"statut", statut}});
  return list;
}

// The points are dumped to text because the builder reads them from the row as a JSON string. The
// shared grid replaces whatever grid the caller passes, so a test with its own grid must call
// contextOf directly.
Json gazContext(const Json& points, const Json& data = Json::object(), const WordContextInputs& more = {}) {
  WordContextInputs inputs = more;
  inputs.grid = gazGrid();
  Json row = data;
  row["points_controle"] = points.dump();
  return contextOf("gaz", row, inputs);
}

}  // namespace

TEST(WordContextGaz, AnomaliesFollowTheControlsAnomalyAnswer) {
  // Traced against the grid: C.1.1 "N" and C.1.2 "O" match their anomaly answer, C.1.2 "N" does
  // not, and C.1.3 has no such answer, so its "N" is not counted. X.9 is in no list and its "N"
  // does count. That makes three anomalies.
  const Json c = gazContext(gazPoints({{"C.1.1", "N"}, {"C.1.2", "N"}, {"C.1.2", "O"}, {"C.1.3", "N"}, {"X.9", "N"},
                                       {"C.4.1", "SO"}, {"C.4.2", "NV"}, {"C.1.1", nullptr}}));
  const Json& all = loopOf(c, "gaz.points");
  // A code no list knows: "N" is an anomaly to qualify.
  EXPECT_EQ(column(all, "statut_label"), (Strings{"Anomalie", "Sans anomalie", "Anomalie", "Sans anomalie",
                                                  "Anomalie", "Sans objet", "Non vérifié", "—"}));
  // The domain comes from the grid, by code, so the unknown X.9 has an empty one.
  EXPECT_EQ(column(all, "domaine"), (Strings{"C.1 - Tuyauteries", "C.1 - Tuyauteries", "C.1 - Tuyauteries",
                                             "C.1 - Tuyauteries", "", "C.4 - Combustion", "C.4 - Combustion",
                                             "C.1 - Tuyauteries"}));
  // The same wording is offered under two keys, and both must stay equal for each point.
  EXPECT_EQ(column(all, "titre"), column(all, "libelle"));
  EXPECT_EQ(all.at(4).at("titre"), "");
  EXPECT_EQ(all.at(0).at("titre"), "Matériau adapté");
  EXPECT_EQ(at(c, "gaz.anomalies_count"), "3");
  // The item shows the grid's severity when the point carries none.
  EXPECT_EQ(column(loopOf(c, "gaz.anomalies"), "type_anomalie"), (Strings{"A1", "DGI", ""}));
  EXPECT_EQ(column(loopOf(c, "gaz.anomalies_dgi"), "code"), (Strings{"C.1.2"}));
  EXPECT_EQ(at(c, "gaz.domaine_1.nom"), "C.1 - Tuyauteries");
  // Two and not three: X.9 counts in the report's total but belongs to no domain.
  EXPECT_EQ(at(c, "gaz.domaine_1.anomalies_count"), "2");
  EXPECT_EQ(at(c, "gaz.domaine_2.anomalies_count"), "0");
  // Domain rows hold the answered points, repeats included, so C.1.1 and C.1.2 appear twice each.
  // Five and two make seven of the eight points, and X.9 is in neither list.
  EXPECT_EQ(loopOf(c, "gaz.points_domaine_1").size(), 5u);
  EXPECT_EQ(loopOf(c, "gaz.points_domaine_2").size(), 2u);
  // A point's own anomaly answer and severity come before the grid's.
  const Json own = gazContext(Json::parse(R"([{"code":"C.1.1","statut":"O","sens_anomalie":"O","gravite":"A2"}])"));
  // The grid says "N" and A1 for C.1.1. The point's own "O" makes its answer an anomaly and its
  // own A2 replaces the class, in the count and in the conclusion alike.
  EXPECT_EQ(at(own, "gaz.a2_count"), "1");
  EXPECT_EQ(at(own, "gaz.conclusion_type"), "A2");
}

// Answers to codes of the earlier lists keep their wording, class and anomaly, on the
// installation and on appliances.
TEST(WordContextGaz, CodesOfEarlierListsKeepTheirAnomalies) {
  WordContextInputs inputs;
  // This grid knows just code "1", so C.2.1 and C.2.3 must get their wording and class from
  // elsewhere than the inputs.
  inputs.grid = Json::parse(R"([{"nom":"C1","controles":[{"code":"1","titre":"Matériau","type":"A1","sens_anomalie":"N"}]}])");
  // Likewise, D.2.1 is not among the controls defined for this appliance, while code "22" is.
  inputs.appareilDefs = Json::parse(R"([{"type":"Chaudière","sections":[{"nom":"S","controles":[
      {"code":"22","gravite":"DGI","sens_anomalie":"N"}]}]}])");
  inputs.appareils = Json::array({{{"type_appareil", "Chaudière"},
                                   {"controles_json", R"([{"code":"D.2.1","statut":"O"},{"code":"22","statut":"O"}])"}}});
  Json row{{"points_controle", gazPoints({{"C.2.1", "N"}, {"C.2.3", "N"}, {"1", "O"}}).dump()}};
  const Json c = contextOf("gaz", row, inputs);
  // One anomaly on the installation and one on the appliance. C.2.1 "N" is an A2 and D.2.1 "O" is
  // a DGI. C.2.3 "N", "1" answered "O" and "22" answered "O" are not anomalies. The conclusion
  // takes the graver of the two classes.
  EXPECT_EQ(at(c, "gaz.anomalies_count"), "2");
  EXPECT_EQ(at(c, "gaz.a2_count"), "1");
  EXPECT_EQ(at(c, "gaz.dgi_count"), "1");
  EXPECT_EQ(at(c, "gaz.conclusion_type"), "DGI");
  EXPECT_EQ(column(loopOf(c, "gaz.anomalies"), "titre"),
            (Strings{"Assemblages réalisés par un procédé adapté au matériau",
                     "Taux de monoxyde de carbone supérieur au seuil"}));
  EXPECT_EQ(column(loopOf(c, "gaz.anomalies"), "type_anomalie"), (Strings{"A2", "DGI"}));
  // This loop lists the installation's three answers and leaves out the appliance's two, although
  // the anomalies loop merges both sources.
  EXPECT_EQ(column(loopOf(c, "gaz.points"), "statut_label"), (Strings{"Anomalie", "Sans anomalie", "Sans anomalie"}));
  EXPECT_EQ(column(loopOf(c, "gaz.appareils"), "anomalies_count"), (Strings{"1"}));
}

TEST(WordContextGaz, CountsAndConclusions) {
  // The last two fields are beginnings, compared with starts_with, because the texts may go on
  // after them. The other fields are compared whole.
  struct Case {
    Json points;
    Strings counts;  // anomalies, dgi, 32c, a2, a1
    std::string hasDgi, has32c, conclusion, type, dgiActions, actions32c;
  };
  // Nothing is said absent of what was not checked: "Néant" only once every control is.
  const std::string aucune3 = "Aucune relevée sur les points vérifiés ; diagnostic incomplet : 3 point(s) non "
                              "vérifié(s) ou sans réponse";
  // The number comes from the five controls of the shared grid: one answered leaves four, two
  // answered leave three.
  const std::string aucune4 = "Aucune relevée sur les points vérifiés ; diagnostic incomplet : 4 point(s) non "
                              "vérifié(s) ou sans réponse";
  // The closure not recorded: said so, never printed as done.
  const std::string dgi = gaz_conclusion::kFermetureNonRenseignee;
  const std::string c32 = "Une anomalie 32c a été relevée.";
  // "SO" counts as an answer but "NV" does not: with C.4.1 at "NV", four controls are settled and
  // the action texts announce one point left instead of "Néant". With several anomalies the type
  // is the gravest class, DGI before A1 and A2 before A1, while the conclusion strings together
  // one sentence per class found and then the number of controls without an answer.
  const std::vector<Case> cases{
      {gazPoints({}), {"0", "0", "0", "0", "0"}, "Non", "Non",
       "Diagnostic non réalisé : aucun point de contrôle ni appareil vérifié.", "NON_REALISE", "Diagnostic non réalisé",
       "Diagnostic non réalisé"},
      {gazPoints({{"C.1.1", "O"}, {"C.1.2", "N"}, {"C.1.3", "SO"}, {"C.4.1", "O"}, {"C.4.2", "O"}}),
       {"0", "0", "0", "0", "0"}, "Non", "Non", "L'installation ne comporte aucune anomalie.", "SANS_ANOMALIE",
       "Néant", "Néant"},
      // The 32c control not verified: no "Néant".
      {gazPoints({{"C.1.1", "O"}, {"C.1.2", "N"}, {"C.1.3", "SO"}, {"C.4.1", "NV"}, {"C.4.2", "O"}}),
       {"0", "0", "0", "0", "0"}, "Non", "Non", "L'installation ne comporte aucune anomalie.", "SANS_ANOMALIE",
       "Aucune relevée sur les points vérifiés ; diagnostic incomplet : 1 point(s) non vérifié(s) ou sans réponse",
       "Aucune relevée sur les points vérifiés ; diagnostic incomplet : 1 point(s)"},
      {gazPoints({{"C.1.1", "O"}}), {"0", "0", "0", "0", "0"}, "Non", "Non",
       "4 point(s) de contrôle sans réponse : l'absence d'anomalie ne peut être établie.", "INCOMPLET", aucune4,
       aucune4},
      // Only 32c: its own sentence, no A1 one.
      {gazPoints({{"C.4.1", "N"}}), {"1", "0", "1", "0", "0"}, "Non", "Oui",
       std::string(gaz_conclusion::k32c) + " 4 point(s) de contrôle sans réponse.", "32c", aucune4, c32},
      // A DGI and an A1: both sentences.
      {gazPoints({{"C.1.2", "O"}, {"C.1.1", "N"}}), {"2", "1", "0", "0", "1"}, "Oui", "Non",
       std::string(gaz_conclusion::kDgi) + " " + gaz_conclusion::kA1 + " 3 point(s) de contrôle sans réponse.", "DGI",
       dgi, aucune3},
      {gazPoints({{"C.1.1", "N"}, {"C.4.2", "N"}}), {"2", "0", "0", "1", "1"}, "Non", "Non",
       std::string(gaz_conclusion::kA2) + " " + gaz_conclusion::kA1 + " 3 point(s) de contrôle sans réponse.", "A2",
       aucune3, aucune3},
      {gazPoints({{"C.1.1", "N"}}), {"1", "0", "0", "0", "1"}, "Non", "Non",
       std::string(gaz_conclusion::kA1) + " 4 point(s) de contrôle sans réponse.", "A1", aucune4, aucune4},
  };
  for (const Case& k : cases) {
    const Json c = gazContext(k.points);
    // The order must match the one given beside the counts field, since the five strings are
    // compared as one list.
    EXPECT_EQ((Strings{at(c, "gaz.anomalies_count"), at(c, "gaz.dgi_count"), at(c, "gaz.count_32c"),
                       at(c, "gaz.a2_count"), at(c, "gaz.a1_count")}),
              k.counts)
        << k.points;
    EXPECT_EQ(at(c, "gaz.has_dgi"), k.hasDgi);
    EXPECT_EQ(at(c, "gaz.has_32c"), k.has32c);
    EXPECT_EQ(at(c, "gaz.conclusion"), k.conclusion);
    EXPECT_EQ(at(c, "gaz.conclusion_type"), k.type);
    EXPECT_TRUE(at(c, "gaz.dgi_actions").starts_with(k.dgiActions)) << at(c, "gaz.dgi_actions") << "\n" << k.points;
    // The whole text and the points are printed on failure, since a mismatch in the beginning
    // alone would not show which case it was.
    EXPECT_TRUE(at(c, "gaz.actions_32c").starts_with(k.actions32c)) << at(c, "gaz.actions_32c") << "\n" << k.points;
  }
  // A 32c defect concerns the building's common parts, as the PDF report says.
  const std::string actions32c = at(gazContext(gazPoints({{"C.4.1", "N"}})), "gaz.actions_32c");
  // These three checks pin the content of the 32c text: it must speak of the common parts and of
  // "F.2", and must not mention monoxide, even though the control that raised it is titled
  // "Monoxyde" in the shared grid.
  EXPECT_NE(actions32c.find("parties communes"), std::string::npos) << actions32c;
  EXPECT_NE(actions32c.find("F.2"), std::string::npos) << actions32c;
  EXPECT_EQ(actions32c.find("monoxyde"), std::string::npos) << actions32c;
  const Json none = gazContext(gazPoints({}));
  // With no point at all these loops are still present, as empty arrays, so a template can walk
  // them without a test.
  for (const char* loop : {"gaz.points", "gaz.anomalies", "gaz.points_domaine_1", "gaz.points_domaine_2",
                           "gaz.appareils"})
    EXPECT_EQ(loopOf(none, loop), Json::array()) << loop;
  // A table with nothing to list says so.
  EXPECT_EQ(loopOf(none, "gaz.pieces_non_visitees"), Json::parse(R"([{"piece":"Néant","motif":""}])"));
  // Domain names come from the grid, so they are filled in even when nothing was answered.
  EXPECT_EQ(at(none, "gaz.domaine_2.nom"), "C.4 - Combustion");
}

TEST(WordContextGaz, SurveyFieldsAppliancesAndGridErrors) {
  // The meter number is a JSON number here and must print as "1234", with no decimals. The flag 1
  // must print as "Oui".
  const Json data{{"date_visite", "2026-02-03"}, {"numero_compteur", 1234}, {"is_finished", 1},
                  {"titulaire_prenom", "Jean"}, {"titulaire_nom", "Martin"}, {"titulaire_adresse", "3 rue X"},
                  {"titulaire_cp", "75001"}, {"titulaire_ville", "Paris"}};
  WordContextInputs inputs;
  // D.3 is the odd one out: its anomaly answer is "O", while the other three have "N".
  inputs.appareilDefs = Json::parse(R"([{"type":"Chaudière","sections":[{"nom":"S","controles":[
      {"code":"D.1","sens_anomalie":"N"},{"code":"D.2","sens_anomalie":"N"},{"code":"D.3","sens_anomalie":"O"},
      {"code":"D.4","sens_anomalie":"N"}]}]}])");
  // For the known appliance this gives two anomalies: D.1 "N" and D.3 "O". "Non" is not the code
  // "N", so D.2 does not count, nor does D.4, which has no answer. The bare 7 is skipped without
  // an error.
  const std::string checks = R"([{"code":"D.1","statut":"N"},{"code":"D.2","statut":"Non"},
                                  {"code":"D.3","statut":"O"},{"code":"D.4"},7])";
  // The first appliance has an empty localisation and falls back to localisation_piece. The second
  // is of a type with no definition and the third has controls that are not JSON, and both count
  // zero anomalies.
  inputs.appareils = Json::array({{{"type_appareil", "Chaudière"}, {"marque", "Viessmann"},
                                   {"localisation", ""}, {"localisation_piece", "Cuisine"}, {"controles_json", checks}},
                                  {{"type_appareil", "Inconnu"}, {"controles_json", checks}},
                                  {{"type_appareil", "Chaudière"}, {"controles_json", "pas du json"}}});
  const Json c = gazContext(gazPoints({}), data, inputs);
  EXPECT_EQ(at(c, "numero_rapport"), "R-1_GAZ");
  EXPECT_EQ(at(c, "norme_reference"), "NF P 45-500");
  EXPECT_EQ(at(c, "gaz.date_visite"), "03/02/2026");
  EXPECT_EQ(at(c, "gaz.numero_compteur"), "1234");
  EXPECT_EQ(at(c, "gaz.is_finished"), "Oui");
  EXPECT_EQ(at(c, "gaz.titulaire_complet"), "Jean Martin, 3 rue X, 75001 Paris");
  const Json& appareils = loopOf(c, "gaz.appareils");
  EXPECT_EQ(column(appareils, "anomalies_count"), (Strings{"2", "0", "0"}));
  EXPECT_EQ(column(appareils, "localisation"), (Strings{"Cuisine", "", ""}));
  EXPECT_EQ(column(appareils, "modele"), (Strings{"", "", ""}));

  // Missing parts of the holder's line take their separators with them, so a town alone gives
  // "Paris", where the client's address would keep its comma. The text "1" in is_finished must not
  // raise an error.
  EXPECT_EQ(at(gazContext(gazPoints({}), {{"titulaire_ville", "Paris"}, {"is_finished", "1"}}),
               "gaz.titulaire_complet"),
            "Paris");
  // Without a mission reference the suffix is still added, to an empty string.
  EXPECT_EQ(at(contextOf("gaz", Json::object(), {}, Json::object()), "numero_rapport"), "_GAZ");

  WordContextInputs badGrid;
  // A control given as a bare string is an error that quotes the item. A domain with no
  // "controles" key at all is accepted further down and counts as having no controls.
  badGrid.grid = Json::parse(R"([{"nom":"D","controles":["C.1"]}])");
  EXPECT_EQ(failure([&] { contextOf("gaz", Json::object(), badGrid); }),
            "contrôles de la grille : un élément n'est pas un objet (« \"C.1\" »)");
  badGrid.grid = Json::parse(R"([{"nom":"D"}])");
  EXPECT_EQ(at(contextOf("gaz", Json::object(), badGrid), "gaz.domaine_1.anomalies_count"), "0");
}

// An anomaly is printed in the standard's words, never as the control's title (its
// positive wording), and where it is: the rooms ticked, else the appliance's room. The
// appliance's power and CO and the findings ticked travel too.
TEST(WordContextGaz, AnomaliesInTheStandardsWordsWithTheirPlace) {
  WordContextInputs inputs;
  // The title and the "anomalie" sentence say opposite things, so a mix-up between the two shows
  // at once in the expected texts.
  inputs.grid = Json::parse(R"([{"nom":"C.3","controles":[
      {"code":"6c","titre":"Aucun défaut d'étanchéité observé","type":"DGI","sens_anomalie":"N",
       "anomalie":"Au moins un défaut d'étanchéité a été observé."}]}])");
  inputs.appareilDefs = Json::parse(R"([{"type":"Cuisinière","sections":[{"nom":"S","controles":[
      {"code":"17","titre":"Tuyau dans sa date","gravite":"A2","sens_anomalie":"N","anomalie":"Le tuyau est périmé."}]}]}])");
  // The appliance gives its own room and its control gives none, so this room is the one the
  // anomaly must show. The power is a number and the CO level is a text.
  inputs.appareils = Json::array({{{"type_appareil", "Cuisinière"}, {"localisation", "Cuisine"},
                                   {"puissance_kw", 7.5}, {"taux_co", "12"}, {"type_raccordement", "Non raccordé"},
                                   {"controles_json", R"([{"code":"17","statut":"N"}])"}}});
  // The installation's point carries the room ticked for it. The second finding is a single space
  // and must not produce a row.
  Json row{{"grille", "NF P 45-500:2022"},
           {"points_controle", R"([{"code":"6c","statut":"N","pieces":["Cellier"]}])"},
           {"constatations_diverses", R"(["Raccord mécanique réalisé avec du ruban d'étanchéité", " "])"}};
  const Json c = contextOf("gaz", row, inputs);
  const Json& anomalies = loopOf(c, "gaz.anomalies");
  // The installation's anomalies come before the appliances', and the two columns checked here
  // follow that same order.
  EXPECT_EQ(column(anomalies, "libelle_anomalie"),
            (Strings{"Au moins un défaut d'étanchéité a été observé.", "Le tuyau est périmé."}));
  EXPECT_EQ(column(anomalies, "localisation"), (Strings{"Cellier", "Cuisine"}));
  EXPECT_EQ(column(loopOf(c, "gaz.anomalies_dgi"), "libelle_anomalie"),
            (Strings{"Au moins un défaut d'étanchéité a été observé."}));
  const Json& appareils = loopOf(c, "gaz.appareils");
  // The power prints with a decimal comma and no padding, "7,5" and not "7,50", unlike the
  // surfaces of the other reports.
  EXPECT_EQ(column(appareils, "puissance_kw"), (Strings{"7,5"})) << "as the PDF prints it";
  EXPECT_EQ(column(appareils, "taux_co"), (Strings{"12"}));
  EXPECT_EQ(column(loopOf(c, "gaz.constatations"), "texte"),
            (Strings{"Raccord mécanique réalisé avec du ruban d'étanchéité"}));
}

TEST(WordContextElec, CountsByStatusAndDomains) {
  WordContextInputs inputs;
  // The electricity grid has no anomaly answer per control: "N" is the anomaly throughout this
  // test.
  inputs.grid = Json::parse(R"([{"nom":"B1","controles":[{"code":"B1.1","titre":"AGCP"},{"code":"B1.2","titre":"Accès"}]},
                                {"nom":"B2","controles":[{"code":"B2.1","titre":"Différentiel"}]}])");
  // Six points: "N" twice, "O" once, "SO" once, "NV" once and one with no answer. The checked
  // total is the "N" and "O" answers, 2 + 1 = 3, and the unanswered point enters none of the
  // counts.
  const Json points = Json::parse(R"([{"code":"B1.1","statut":"N"},{"code":"B1.2","statut":"O"},
      {"code":"B2.1","statut":"SO"},{"code":"B2.1","statut":"NV"},{"code":"B1.2"},{"code":"Z.9","statut":"N"}])");
  const Json c = contextOf("electricite", {{"points_controle", points.dump()}, {"is_finished", 0}}, inputs);
  // Z.9 is not in the grid, so it counts in the two anomalies of the report but not in the one of
  // domain B1.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"numero_rapport", "R-1_ELE"},     {"norme_reference", "NF C 16-600"}, {"elec.norme_reference", "NF C 16-600"},
      {"elec.is_finished", "Non"},       {"elec.anomalies_count", "2"},      {"elec.points_verifies", "3"},
      {"elec.points_conformes", "1"},    {"elec.points_so", "1"},            {"elec.points_nv", "1"},
      {"elec.conclusion", elec_conclusion::kAnomalies},                      {"elec.conclusion_type", "ANOMALIES"},
      {"elec.domaine_1.nom", "B1"},      {"elec.domaine_1.anomalies_count", "1"},
      {"elec.domaine_2.anomalies_count", "0"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(at(c, key), value) << key;
  EXPECT_EQ(column(loopOf(c, "elec.points"), "statut_label"),
            (Strings{"Anomalie", "Sans anomalie", "Sans objet", "Non vérifié", "—", "Anomalie"}));
  // The raw code is kept beside its label, and a missing answer gives an empty code where the
  // label is a dash.
  EXPECT_EQ(column(loopOf(c, "elec.points"), "statut"), (Strings{"N", "O", "SO", "NV", "", "N"}));
  EXPECT_EQ(column(loopOf(c, "elec.anomalies"), "code"), (Strings{"B1.1", "Z.9"}));
  EXPECT_EQ(column(loopOf(c, "elec.anomalies"), "titre"), (Strings{"AGCP", ""}));
  // The same code answered twice stays as two rows and is not merged.
  EXPECT_EQ(column(loopOf(c, "elec.points_domaine_2"), "domaine"), (Strings{"B2", "B2"}));
  // The parts not visited travel as recorded: none here, and the tables with nothing to
  // list say "Néant".
  for (const char* loop : {"elec.pieces_non_visitees", "elec.mesures_compensatoires", "elec.informations"}) {
    ASSERT_EQ(loopOf(c, loop).size(), 1u) << loop;
    // Reads the first column of the row whatever its name is, since the three tables do not share
    // their columns.
    EXPECT_EQ(loopOf(c, loop)[0].begin().value(), "Néant") << loop;
  }

  // The grid is still given here, so it is the lack of answers and not of controls that makes the
  // diagnosis "not carried out".
  const Json none = contextOf("electricite", Json::object(), inputs);
  EXPECT_EQ(at(none, "elec.conclusion"), "Diagnostic non réalisé : aucun point de contrôle vérifié.");
  EXPECT_EQ(at(none, "elec.conclusion_type"), "NON_REALISE");
}

// B11 answers are information; codes of the earlier list keep their wording and anomaly.
TEST(WordContextElec, B11IsInformationAndEarlierCodesStillCount) {
  WordContextInputs inputs;
  inputs.grid = Json::parse(R"([{"nom":"B1","controles":[{"code":"B1.3 a","titre":"AGCP"}]},
                                {"nom":"B11","controles":[{"code":"B11 a1","titre":"30 mA"}]}])");
  // B11 a1 "N" and B11.1.b "O" are in the information domain, so they are labelled "Non" and "Oui"
  // and stay out of the counts. B1.1.a is not in the grid but its "N" counts as the single
  // anomaly, and B1.3 a "O" is the single conforming point.
  const Json points = Json::parse(R"([{"code":"B11 a1","domaine":"B11","statut":"N"},
      {"code":"B1.1.a","domaine":"B1","statut":"N"},{"code":"B11.1.b","domaine":"B11","statut":"O","confirme":true},
      {"code":"B1.3 a","domaine":"B1","statut":"O"}])");
  const Json c = contextOf("electricite", {{"points_controle", points.dump()}}, inputs);
  EXPECT_EQ(at(c, "elec.anomalies_count"), "1");
  EXPECT_EQ(at(c, "elec.points_conformes"), "1");
  EXPECT_EQ(at(c, "elec.conclusion"), elec_conclusion::kAnomalies);
  EXPECT_EQ(at(c, "elec.domaine_2.anomalies_count"), "0");
  EXPECT_EQ(column(loopOf(c, "elec.anomalies"), "code"), (Strings{"B1.1.a"}));
  // The title cannot come from this grid, which has no B1.1.a, so it must come from the wording
  // kept for earlier codes.
  EXPECT_EQ(column(loopOf(c, "elec.anomalies"), "titre"),
            (Strings{"Présence d'un appareil général de commande et de protection"}));
  EXPECT_EQ(column(loopOf(c, "elec.points"), "statut_label"), (Strings{"Non", "Anomalie", "Oui", "Sans anomalie"}));
  const Json onlyB11 = contextOf(
      "electricite", {{"points_controle", R"([{"code":"B11 a1","domaine":"B11","statut":"N"}])"}}, inputs);
  EXPECT_EQ(at(onlyB11, "elec.anomalies_count"), "0");
  // A "N" in B11 alone must not lead to the anomalies conclusion. The test leaves open which other
  // type is given.
  EXPECT_NE(at(onlyB11, "elec.conclusion_type"), "ANOMALIES");
}

// The report model's layout: anomalies in the standard's words under the model's
// domains, the measures in place, the information answers, what was not checked.
TEST(WordContextElec, TheReportModelsParts) {
  WordContextInputs inputs;
  inputs.grid = Json::parse(R"([
      {"id":"B1","nom":"B1. AGCP","controles":[{"code":"B1.3 b","titre":"Coupure accessible",
        "anomalie":"Le dispositif de coupure d'urgence n'est pas accessible."}]},
      {"id":"B3","nom":"B3. Terre","controles":[{"code":"B3.3.6 a1","titre":"Broche de terre",
        "anomalie":"Au moins un socle ne comporte pas de broche de terre."},
        {"code":"B3.3.6.1","titre":"Différentiel 30 mA","isMesureCompensatoire":true,"compense":["B3.3.6 a1"]}]},
      {"id":"B11","nom":"B11. Informations","controles":[{"code":"B11 a1","titre":"30 mA partout"}]}])");
  // The B3 anomaly is answered "N", but the measure that compensates it is answered "O" and
  // confirmed. It therefore leaves the anomalies table for the measures table, and B1.3 b is the
  // one anomaly left there.
  const Json points = Json::parse(R"([{"code":"B3.3.6 a1","domaine":"B3","statut":"N","pieces":["Salon"]},
      {"code":"B3.3.6.1","domaine":"B3","statut":"O","confirme":true},{"code":"B1.3 b","domaine":"B1","statut":"N","pieces":["Entrée"]},
      {"code":"B11 a1","domaine":"B11","statut":"N"}])");
  const Json c = contextOf("electricite", {{"points_controle", points.dump()}}, inputs);
  const Json& anomalies = loopOf(c, "elec.anomalies_par_domaine");
  EXPECT_EQ(column(anomalies, "code"), (Strings{"B1.3 b"}));
  EXPECT_EQ(column(anomalies, "libelle_anomalie"), (Strings{"Le dispositif de coupure d'urgence n'est pas accessible."}));
  EXPECT_EQ(column(anomalies, "localisation"), (Strings{"Entrée"}));
  // Checks just that a model domain was found for B1.3 b, leaving its wording free to change.
  EXPECT_FALSE(column(anomalies, "domaine_modele").front().empty());
  // A measures row joins two points: the sentence and the room come from the compensated anomaly,
  // and the title comes from the measure.
  const Json& mesures = loopOf(c, "elec.mesures_compensatoires");
  EXPECT_EQ(column(mesures, "libelle_anomalie"), (Strings{"Au moins un socle ne comporte pas de broche de terre."}));
  EXPECT_EQ(column(mesures, "mesure_titre"), (Strings{"Différentiel 30 mA"}));
  EXPECT_EQ(column(mesures, "localisation"), (Strings{"Salon"}));
  EXPECT_EQ(column(loopOf(c, "elec.informations"), "reponse"), (Strings{"Non"}));
}

TEST(WordContextAmiante, VariantsCountsAndConclusion) {
  // An empty or unknown mission type gets the same label as "RAAT", so a report always has a
  // heading for these cases.
  const std::vector<std::pair<Json, std::string>> variants{
      {"RAAT", "Repérage amiante avant travaux"}, {"", "Repérage amiante avant travaux"},
      {"XYZ", "Repérage amiante avant travaux"},  {"DAAT", "Repérage amiante avant démolition"},
      {"DAPP", "Dossier Amiante - Parties Privatives (DA-PP)"},
      {"Vente", "Diagnostic amiante avant vente"}, {"DTA", "Dossier Technique Amiante (DTA)"},
  };
  for (const auto& [type, label] : variants)
    EXPECT_EQ(at(contextOf("amiante", {{"type_mission", type}}), "amiante.type_mission_label"), label) << type;
  const Json daat = contextOf("amiante", {{"type_mission", "DAAT"}});
  EXPECT_EQ(at(daat, "amiante.listes_recherchees"), "Listes A, B et C");
  // Compared by its ending, so the rest of the regulatory text can change without touching this
  // test.
  EXPECT_TRUE(at(daat, "amiante.cadre_reglementaire").ends_with("Sondages destructifs autorisés."));

  struct Case {
    Json zones;
    Json samples;
    std::string conclusion;
  };
  // Presence wins first, then waiting, and absence comes last. In the third case z1 has no result
  // and z2 has a negative sample, so one zone is waiting. In the fourth, z1 has no result of its
  // own but its sample is positive, so presence is concluded for one zone. The last case has no id
  // and no sample: its decision alone makes it positive.
  const std::vector<Case> cases{
      {Json::parse(R"([{"id":"z1","resultat_evaluation":"Positif"},{"id":"z2","resultat_evaluation":"Positif"}])"),
       Json::array(), "Présence d'amiante repérée (2 zone(s))"},
      {Json::parse(R"([{"id":"z1","decision_amiante":"Par analyse laboratoire","resultat_evaluation":"Négatif"}])"),
       Json::array(), "Aucun matériau contenant de l'amiante repéré"},
      // A zone without a result yet never makes absence.
      {Json::parse(R"([{"id":"z1","decision_amiante":"Par analyse laboratoire"},{"id":"z2"}])"),
       Json::parse(R"([{"zpso_id":"z2","resultat_labo":"Négatif"}])"),
       "Conclusion en attente : 1 zone(s) sans résultat (analyse ou évaluation). L'absence d'amiante ne peut être "
       "conclue avant leur résultat."},
      // A zone whose sample is positive is positive, whatever its own evaluation says.
      {Json::parse(R"([{"id":"z1","decision_amiante":"Par analyse laboratoire"},{"id":"z2"}])"),
       Json::parse(R"([{"zpso_id":"z1","resultat_labo":"Positif"},{"zpso_id":"z2","resultat_labo":"Négatif"}])"),
       "Présence d'amiante repérée (1 zone(s))"},
      {Json::parse(R"([{"decision_amiante":"Amiante détecté"}])"), Json::array(),
       "Présence d'amiante repérée (1 zone(s))"},
  };
  for (const Case& k : cases) {
    WordContextInputs inputs;
    inputs.zpsos = k.zones;
    inputs.prelevements = k.samples;
    // What the zones' states call for follows the first sentence.
    EXPECT_EQ(at(contextOf("amiante", Json::object(), inputs), "amiante.conclusion").substr(0, k.conclusion.size()),
              k.conclusion)
        << k.zones;
  }

  WordContextInputs inputs;
  // The material is null and several fields are missing. They must become empty strings, except
  // the conservation and the result, which say "Non évalué" and "En attente".
  inputs.zpsos = Json::parse(R"([{"numero_zpso":"Z1","nom":"Toiture","liste":"B","materiau":null}])");
  inputs.prelevements = Json::parse(R"([{"numero_echantillon":3,"resultat_labo":"En attente"}])");
  const Json c = contextOf("amiante", {{"date_visite", "2026-02-03"}, {"laboratoire", "Labo"}}, inputs);
  EXPECT_EQ(at(c, "numero_rapport"), "R-1-AMT");
  EXPECT_EQ(at(c, "amiante.zpso_count"), "1");
  EXPECT_EQ(at(c, "amiante.prelevement_count"), "1");
  EXPECT_EQ(at(c, "amiante.date_visite"), "03/02/2026");
  // The whole row is compared, so a field added to or removed from the zone's table has to be
  // reflected here.
  EXPECT_EQ(loopOf(c, "amiante.zpso").at(0),
            Json::parse(R"({"numero_zpso":"Z1","nom":"Toiture","materiau":"","liste":"B","localisation":"",
                            "statut_conservation":"","decision_amiante":"","conservation_resultat":"Non évalué",
                            "conservation_recommandation":"","resultat":"En attente"})"));
  // Sample numbers are stored as numbers and must come out as text, like the other cells.
  EXPECT_EQ(loopOf(c, "amiante.prelevements").at(0).at("numero_echantillon"), "3");
  const Json empty = contextOf("amiante");
  EXPECT_EQ(at(empty, "amiante.zpso_count"), "0");
  EXPECT_EQ(loopOf(empty, "amiante.zpso"), Json::array());
  // This table stays empty when there is nothing to list, unlike the gas and electricity ones,
  // which get a "Néant" row.
  EXPECT_EQ(loopOf(empty, "amiante.pieces_non_visitees"), Json::array());
}

TEST(WordContextCrep, ClassesConclusionsUnitsAndCalibrations) {
  auto crep = [](const Json& uds, const Json& data = Json::object()) {
    WordContextInputs inputs;
    inputs.uds = uds;
    return contextOf("crep", data, inputs);
  };
  // The classes cover the edges: 2.7 is cut to 2, not rounded to 3, and -1 is outside the scale
  // and prints as "NC".
  const Json five = crep(Json::parse(R"([{"num_ud":"1","classement":0,"mesure1":1.2,"mesure2":null},
      {"num_ud":"2","repere_plan":"P2","classement":1},{"num_ud":"3","classement":2.7},{"classement":3},
      {"classement":-1}])"));
  // The total counts units, not readings: five units, though a single one has a measure. Positives
  // are the units of class 1, 2 and 3, so three, and the "NC" unit is not among them.
  EXPECT_EQ((Strings{at(five, "crep.nb_mesures_total"), at(five, "crep.nb_mesures_positives"),
                     at(five, "crep.ud_classe1_count"), at(five, "crep.ud_classe3_count")}),
            (Strings{"5", "3", "1", "1"}));
  EXPECT_EQ(at(five, "crep.conclusion"), "1 unité(s) de classe 3 (revêtements dégradés) — travaux obligatoires");
  const Json& unites = loopOf(five, "crep.unites");
  EXPECT_EQ(column(unites, "classement"), (Strings{"0", "1", "2", "3", "NC"}));
  // The plan mark falls back to the unit's number, so the first unit shows "1" and the third "3",
  // while the second keeps its own "P2". With neither, the cell is empty.
  EXPECT_EQ(column(unites, "repere_plan"), (Strings{"1", "P2", "3", "", ""}));
  EXPECT_EQ(column(unites, "mesure1"), (Strings{"1,20", "", "", "", ""}));
  EXPECT_EQ(column(unites, "mesure2"), (Strings{"", "", "", "", ""}));

  // Class 2 alone means lead is present without a degraded coating. One unit of class 3 would
  // switch to the sentence that calls for works.
  EXPECT_EQ(at(crep(Json::parse(R"([{"classement":0},{"classement":2}])")), "crep.conclusion"),
            "Présence de plomb sans revêtement dégradé (classe 3)");
  EXPECT_EQ(at(crep(Json::parse(R"([{"classement":0},{"classement":2}])")), "crep.nb_mesures_positives"), "1");
  const Json none = crep(Json::array());
  EXPECT_EQ(at(none, "crep.conclusion"), "Diagnostic non réalisé : aucune unité de diagnostic mesurée.");
  EXPECT_EQ(at(none, "crep.nb_mesures_total"), "0");
  // A class written as text is refused even when it reads as a whole number, and so is a measure
  // with a comma. A silent zero would make the unit look free of lead.
  EXPECT_EQ(failure([&] { crep(Json::parse(R"([{"classement":"1"}])")); }),
            "« classement » n'est pas un nombre (« 1 »)");
  EXPECT_EQ(failure([&] { crep(Json::parse(R"([{"mesure3":"0,9"}])")); }), "« mesure3 » n'est pas un nombre (« 0,9 »)");

  // A calibration may be stored as a list, whose first entry is used here and whose second is
  // ignored, or as a single object, as on the way out.
  const Json c = crep(Json::array(), {{"etalonnage_entree_json", R"([{"numero_mesure":1,"date":"2026-02-03T08:00:00Z",
                                                                      "concentration":1.04},{"numero_mesure":2}])"},
                                      {"etalonnage_sortie_json", R"({"numero_mesure":9,"concentration":0.98})"},
                                      {"type_mission", "CREP"}});
  EXPECT_EQ(at(c, "numero_rapport"), "R-1-CREP");
  EXPECT_EQ(at(c, "crep.etalonnage_entree_numero"), "1");
  EXPECT_EQ(at(c, "crep.etalonnage_entree_date"), "03/02/2026");
  EXPECT_EQ(at(c, "crep.etalonnage_entree_concentration"), "1,04");
  EXPECT_EQ(at(c, "crep.etalonnage_sortie_numero"), "9");
  // The exit calibration has no date, which gives the usual dash for dates. Text that does not
  // parse leaves its concentration empty without an error.
  EXPECT_EQ(at(c, "crep.etalonnage_sortie_date"), "—");
  EXPECT_EQ(at(crep(Json::array(), {{"etalonnage_sortie_json", "{oups"}}), "crep.etalonnage_sortie_concentration"), "");
  // "plomb" is another name for the same report and must give the same number suffix.
  EXPECT_EQ(at(contextOf("plomb"), "numero_rapport"), "R-1-CREP");
}

TEST(WordContextTermites, DurationsDeclarationsAndFindings) {
  // Minutes are split into hours and a two-digit remainder: 605 is 10 x 60 + 5, hence "10 h 05".
  // The fraction is cut, so 45.9 gives 45. Zero, null and negative values mean no duration and
  // print as nothing.
  const std::vector<std::pair<Json, std::string>> durations{
      {0, ""}, {nullptr, ""}, {-5, ""}, {60, "1 h 00"}, {605, "10 h 05"}, {150, "2 h 30"}, {65, "1 h 05"},
      {45.9, "0 h 45"},
  };
  for (const auto& [minutes, text] : durations)
    EXPECT_EQ(at(contextOf("termites", {{"temps_passe_minutes", minutes}}), "termites.duree"), text) << minutes;
  // The match is exact and in lower case: "Oui" with a capital is not recognised and falls into
  // "Non communiqué", like an empty or null value.
  const std::vector<std::pair<Json, std::string>> arretes{
      {"oui", "Oui"}, {"non", "Non"}, {"Oui", "Non communiqué"}, {"", "Non communiqué"}, {nullptr, "Non communiqué"}};
  for (const auto& [value, text] : arretes)
    EXPECT_EQ(at(contextOf("termites", {{"arrete_prefectoral", value}}), "termites.arrete_prefectoral"), text);

  WordContextInputs inputs;
  // Three findings: two with signs of termites and one absence that the operator entered. The
  // photo lists hold three, one and unreadable text, which counts as zero, so the total expected
  // is 4. The signs list mixes an object with a label, a bare string and an object with a code,
  // and each must yield a name.
  inputs.constats = Json::parse(R"([
      {"zone":"batiment","localisation":"Cuisine","element":"Plinthe","materiau":"Bois","resultat":"indice",
       "categorie_termite":"souterrain","indices_json":"[{\"label\":\"Galeries\"},\"Cordonnets\",{\"code\":\"T3\"}]",
       "photos":"[\"a.jpg\",\"b.jpg\",\"c.jpg\"]"},
      {"zone":"abords","localisation":"","element":"Souche","resultat":"absence","resultat_saisi":1,"photos":"[\"d.jpg\"]"},
      {"zone":"garage","resultat":"indice","commentaire":"Traces anciennes","photos":"oups"}])");
  // The second list has no justification, and its row must still carry that key, as an empty
  // string.
  inputs.partiesNonVisitees = Json::parse(R"([{"partie":"Combles","justification":"Pas d'accès"}])");
  inputs.elementsNonExamines = Json::parse(R"([{"element":"Parquet"}])");
  const Json c = contextOf("termites", Json::object(), inputs);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"numero_rapport", "R-1-TERMITES"},
      {"norme_reference", "NF P 03-201"},
      {"termites.norme_reference", "NF P 03-201 (Février 2016)"},
      {"termites.nb_constats", "3"},
      {"termites.nb_infestations", "2"},
      {"termites.nb_photos", "4"},
      {"termites.conclusion_type", "presence"},
      {"termites.traitements_anterieurs", "Non communiqué"},
      {"termites.documents_fournis", "Néant"},
      {"termites.constatations_diverses", "Néant"},
      {"termites.presence_declaree", "Non"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(at(c, key), value) << key;
  // Looks for the count and the start of the next sentence, so the rest of the legal wording stays
  // free.
  EXPECT_TRUE(at(c, "termites.conclusion").find(": 2 constat(s). Conformément") != std::string::npos);
  EXPECT_TRUE(at(c, "termites.moyens_investigation").starts_with("Examen visuel de tous les ouvrages"));
  const Json& constats = loopOf(c, "termites.constats");
  // A known zone code is replaced by its name and an unknown one, "garage", is printed as it is.
  // The location is added after a dash when it is not empty.
  EXPECT_EQ(column(constats, "zone"), (Strings{"Bâtiment — Cuisine", "Abords", "garage"}));
  // Element and material are joined by a slash when both are there. The third finding has neither
  // and gives an empty cell.
  EXPECT_EQ(column(constats, "element"), (Strings{"Plinthe / Bois", "Souche", ""}));
  // The cell is built from the parts that exist: result, kind of termite, names of the signs,
  // comment and number of photos. The absence row has one photo, yet its text does not mention it,
  // and the photo shows in nb_photos instead.
  EXPECT_EQ(column(constats, "resultat"),
            (Strings{"Indices de termites — Termites souterrains — Galeries, Cordonnets, T3 — 3 photo(s)",
                     "Absence d'indice", "Indices de termites — Traces anciennes"}));
  EXPECT_EQ(column(constats, "nb_photos"), (Strings{"3", "1", "0"}));
  EXPECT_EQ(loopOf(c, "termites.non_visitees"),
            Json::parse(R"([{"partie":"Combles","justification":"Pas d'accès"}])"));
  EXPECT_EQ(loopOf(c, "termites.non_examines"), Json::parse(R"([{"element":"Parquet","justification":""}])"));
  // No Documents folder given: relative photos are left out, but still counted.
  EXPECT_EQ(loopOf(c, "termites.photos_annexe"), Json::array());
  EXPECT_FALSE(c.contains("_images"));

  const Json none = contextOf("termites");
  EXPECT_EQ(at(none, "termites.conclusion_type"), "non_realise");
  EXPECT_EQ(at(none, "termites.conclusion"), "Diagnostic non réalisé : aucun élément examiné.");
  const Json absence =
      contextOf("termites", Json::object(), [] {
        WordContextInputs in;
        in.constats = Json::parse(R"([{"zone":"batiment","element":"Parquet","resultat":"absence","resultat_saisi":1}])");
        return in;
      }());
  EXPECT_EQ(at(absence, "termites.conclusion_type"), "absence");
  EXPECT_EQ(at(absence, "termites.conclusion"),
            "Il n'a pas été repéré d'indice d'infestation de termites dans les bâtiments et parties de bâtiments "
            "visités.");
  // An "absence" the operator did not give (the old default) is no result.
  const Json legacy = contextOf("termites", Json::object(), [] {
    WordContextInputs in;
    in.constats = Json::parse(R"([{"zone":"batiment","element":"Parquet","resultat":"absence"}])");
    return in;
  }());
  // With its one element not counted as examined, the report is in the same state as one with no
  // finding at all, and it must not conclude that there are no termites.
  EXPECT_EQ(at(legacy, "termites.conclusion_type"), "non_realise");
  EXPECT_EQ(column(loopOf(legacy, "termites.constats"), "resultat"), (Strings{"À examiner"}));
  // As for the other reports, a number stored as text stops the build with the field's name.
  EXPECT_EQ(failure([] { contextOf("termites", {{"temps_passe_minutes", "90"}}); }),
            "« temps_passe_minutes » n'est pas un nombre (« 90 »)");
}

TEST(WordContextTermites, PhotosResolvedInsideDocumentsOnly) {
  QTemporaryDir dir;
  // The folder and the photos are not created: paths are worked out from their text, and a missing
  // file does not remove its entry.
  const QString documents = dir.path() + "/Documents";
  const std::string inside = (documents + "/dossiers/p3.jpg").toStdString();
  WordContextInputs inputs;
  // The base is given with a trailing slash, and the paths expected below have a single slash at
  // the join.
  inputs.photosBaseDir = documents + "/";
  Json first{{"zone", "batiment"}, {"localisation", "Salon"}, {"element", "Poutre"}};
  // The empty name in the middle is counted as a photo but gets no place in the annex.
  first["photos"] = Json::array({"dossiers/p1.jpg", "", "dossiers/p2.jpg"}).dump();
  Json second{{"zone", "divers"}};
  // An absolute path inside the folder, two paths that lead out of it, and a number, which is read
  // as the relative name "12".
  second["photos"] = Json::array({inside, "/etc/passwd", "../secret.jpg", 12}).dump();
  inputs.constats = Json::array({first, second});
  const Json c = contextOf("termites", Json::object(), inputs);
  // Three and four entries make seven, while the annex has six rows because the empty name is left
  // out.
  EXPECT_EQ(at(c, "termites.nb_photos"), "7");
  const Json& annexe = loopOf(c, "termites.photos_annexe");
  // The placeholders are numbered across the findings, not restarted for each one. Each number is
  // the position of the photo in "_images", so the two lists must stay the same length and in the
  // same order.
  EXPECT_EQ(column(annexe, "image"), (Strings{"{{__IMG_0__}}", "{{__IMG_1__}}", "{{__IMG_2__}}", "{{__IMG_3__}}",
                                              "{{__IMG_4__}}", "{{__IMG_5__}}"}));
  // The caption is the same for the photos of one finding: zone, location and element, without the
  // parts that are missing.
  EXPECT_EQ(column(annexe, "legende"),
            (Strings{"Bâtiment — Salon — Poutre", "Bâtiment — Salon — Poutre", "Divers", "Divers", "Divers", "Divers"}));
  // Paths leading out of Documents stay in the annex as missing files.
  EXPECT_EQ(column(c.at("_images"), "path"),
            (Strings{(documents + "/dossiers/p1.jpg").toStdString(), (documents + "/dossiers/p2.jpg").toStdString(),
                     inside, "", "", (documents + "/12").toStdString()}));
}

TEST(WordContextMesurage, VisitedRoomsAndTheirSurfaces) {
  WordContextInputs inputs;
  // The cave is marked as not visited, so it leaves both the list and the totals even though it
  // has a surface. The bedroom is split into two parts of 10 and 2.25, and the second does not
  // count for Carrez. The attic counts on the floor and for reference, but neither for Carrez nor
  // as living space.
  inputs.pieces = Json::parse(R"([
      {"nom":"Séjour","niveau":"RDC","methode":"triangulation","surface_brute":25.5,"surface_nette":25.5,"inclure_au_sol":1,
       "inclure_carrez":1,"inclure_habitable":1,"inclure_reference":1,"hauteur_sous_plafond":2.5,"notes":"Parquet"},
      {"nom":"Cave","methode":"triangulation","surface_nette":12,"non_visite":1,"inclure_carrez":1},
      {"nom":"Combles","methode":"lidar","surface_brute":10,"surface_nette":10,"inclure_au_sol":1,"inclure_carrez":0,
       "inclure_habitable":0,"inclure_reference":1,"non_visite":0},
      {"nom":"Chambre","methode":"simple","surface_brute":12.25,"surface_nette":0,"inclure_au_sol":1,"inclure_carrez":1,
       "inclure_habitable":1,"inclure_reference":1,"parties_json":
       "[{\"surface\":10,\"inclure_habitable\":true,\"inclure_carrez\":true,\"inclure_reference\":true,\"inclure_au_sol\":true},{\"surface\":2.25,\"inclure_habitable\":true,\"inclure_carrez\":false,\"inclure_reference\":true,\"inclure_au_sol\":true}]"}])");
  const Json c = contextOf("mesurage", Json::object(), inputs);
  EXPECT_EQ(at(c, "numero_rapport"), "R-1-MES");
  EXPECT_EQ(at(c, "pieces.count"), "3");
  // Floor and reference: 25.5 + 10 + 12.25 = 47.75. Carrez: 25.5 + 10 of the bedroom = 35.5.
  // Living space: 25.5 + 12.25 = 37.75. The bedroom's net surface is 0, so its figures can come
  // just from its parts.
  EXPECT_EQ((Strings{at(c, "pieces.total_au_sol"), at(c, "pieces.total_carrez"), at(c, "pieces.total_habitable"),
                     at(c, "pieces.total_reference")}),
            (Strings{"47,75", "35,50", "37,75", "47,75"}));
  const Json& pieces = loopOf(c, "pieces");
  EXPECT_EQ(column(pieces, "nom"), (Strings{"Séjour", "Combles", "Chambre"}));
  // A measured room that is excluded from a surface prints "0,00" there, which differs from the
  // text used for a room not yet measured.
  EXPECT_EQ(column(pieces, "surface_carrez"), (Strings{"25,50", "0,00", "10,00"}));
  EXPECT_EQ(column(pieces, "surface_habitable"), (Strings{"25,50", "0,00", "12,25"}));
  // A height that was not given is left empty and not printed as zero.
  EXPECT_EQ(column(pieces, "hauteur_sous_plafond"), (Strings{"2,50", "", ""}));
  EXPECT_EQ(column(pieces, "niveau"), (Strings{"RDC", "", ""}));

  const Json none = contextOf("mesurage");
  EXPECT_EQ(at(none, "pieces.count"), "0");
  EXPECT_EQ(at(none, "pieces.total_carrez"), "0,00");
  // A room still to be measured is listed, not counted.
  inputs.pieces = Json::parse(R"([{"nom":"A","surface_brute":0,"inclure_carrez":1}])");
  const Json toMeasure = contextOf("mesurage", Json::object(), inputs);
  // The zero gross surface is what marks the room as not measured. Its row shows words in place of
  // a figure, so the zero cannot be taken for a real surface.
  EXPECT_EQ(at(toMeasure, "pieces.count"), "0");
  EXPECT_EQ(at(toMeasure, "pieces.nb_non_mesurees"), "1");
  EXPECT_EQ(column(loopOf(toMeasure, "pieces"), "surface_carrez"), (Strings{"non mesurée"}));
  // A flag stored as text is refused like any other number, since reading it as false would drop
  // the room from the total unnoticed.
  inputs.pieces = Json::parse(R"([{"nom":"A","surface_brute":5,"inclure_carrez":"1"}])");
  EXPECT_EQ(failure([&] { contextOf("mesurage", Json::object(), inputs); }),
            "« inclure_carrez » n'est pas un nombre (« 1 »)");
}

TEST(WordContextDpe, FieldsUnchangedAndElementLoops) {
  WordContextInputs inputs;
  // The insulation thickness is written 10.0 to show that it keeps its JSON spelling, while the
  // surfaces go through the two-decimal format.
  inputs.composants = Json::parse(R"({"murs":[{"type_mur":"Pierre","surface_m2":12,"epaisseur_isolant_cm":10.0}],
      "baies":[{"type_baie":"Fenêtre","surface_m2":1.456,"sw":0.42,"nombre":2}]})");
  const Json c = contextOf("dpe", {{"cep_m2_an", 245.7362}, {"classe_dpe", "E"}, {"altitude_m", 120},
                                   {"date_visite", "2026-01-02"}},
                           inputs);
  EXPECT_EQ(at(c, "numero_rapport"), "R-1-DPE");
  // 245.7362 is rounded to the nearest whole number here, not to two decimals.
  EXPECT_EQ(at(c, "dpe.cep_m2_an"), "246") << "the label's rounding";
  EXPECT_EQ(at(c, "dpe.altitude_m"), "120");
  EXPECT_EQ(at(c, "dpe.classe_dpe"), "E");
  // A field that the survey does not hold still has its key, with an empty text.
  EXPECT_EQ(at(c, "dpe.cef_m2_an"), "");
  EXPECT_EQ(at(c, "dpe.date_visite"), "02/01/2026");
  // The whole row is compared: 12 becomes "12,00", the thickness stays "10.0", and the columns the
  // wall does not have are present but empty.
  EXPECT_EQ(loopOf(c, "dpe.murs"),
            Json::parse(R"([{"type_mur":"Pierre","materiau":"","surface_m2":"12,00","epaisseur_isolant_cm":"10.0",
                             "etat_isolation":"","orientation":""}])"));
  // 1.456 rounds up to "1,46", while the number of windows beside it stays a plain "2".
  EXPECT_EQ(column(loopOf(c, "dpe.baies"), "surface_m2"), (Strings{"1,46"}));
  EXPECT_EQ(column(loopOf(c, "dpe.baies"), "nombre"), (Strings{"2"}));
  EXPECT_EQ(loopOf(c, "dpe.ventilations"), Json::array());
  // The eight loops exist whatever the survey holds: two lists were given here, and the others
  // come out empty.
  EXPECT_EQ(c.at("_loops").size(), 8u);

  // A bare string in place of an element is an error, and the message names the list it was found
  // in.
  inputs.composants = Json::parse(R"({"portes":["Porte"]})");
  EXPECT_EQ(failure([&] { contextOf("dpe", Json::object(), inputs); }),
            "éléments DPE « portes » : un élément n'est pas un objet (« \"Porte\" »)");
  // The strict reading of numbers applies inside the element lists too: "12" as text is refused.
  inputs.composants = Json::parse(R"({"murs":[{"surface_m2":"12"}]})");
  EXPECT_EQ(failure([&] { contextOf("dpe", Json::object(), inputs); }), "« surface_m2 » n'est pas un nombre (« 12 »)");
}
