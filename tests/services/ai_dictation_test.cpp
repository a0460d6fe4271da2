#include <QObject>

#include <gtest/gtest.h>

#include "services/ai_service.h"
#include "services/service_urls.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

Json room(const Json& descriptif, const std::string& nom = "Salon") {
  return {{"nom", nom}, {"niveau", "RDC"}, {"descriptif", descriptif}};
}

std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(DictationCleaningTest, FieldsTheDictationNeverMentionsGoWithTheirCounters) {
  const Json answer = {{"sol", "parquet"}, {"mur", "peinture"},  {"nb_murs", 4},     {"plafond", "plâtre"},
                       {"portes", "bois"}, {"nb_portes", 1},     {"fenetres", "PVC"}, {"nb_fenetres", 2},
                       {"extras", Json::array()}};
  const QList<Json> out = AIService::stripHallucinatedFields({room(answer)}, "Salon parquet, murs peints");
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0]["descriptif"], Json::parse(R"({"sol":"parquet","mur":"peinture","nb_murs":4,"extras":[]})"));
  EXPECT_EQ(out[0]["nom"], "Salon");

  // Accents and case fold: "Fenêtre" keeps fenetres and its counter.
  const QList<Json> win = AIService::stripHallucinatedFields({room(answer)}, "Deux FENÊTRES en PVC");
  EXPECT_EQ(win[0]["descriptif"], Json::parse(R"({"fenetres":"PVC","nb_fenetres":2,"extras":[]})"));
  // A room without descriptif gets an empty one.
  EXPECT_EQ(AIService::stripHallucinatedFields({Json{{"nom", "WC"}}}, "WC")[0]["descriptif"], Json::object());
}

TEST(DictationCleaningTest, AnomalyExtrasNeedAnAnomalyInTheDictation) {
  const Json extras = Json::array({{{"label", "Humidité"}, {"value", "traces"}},
                                   {{"label", "VMC"}, {"value", "simple flux"}},
                                   {{"label", "Radiateur"}, {"value", "fissuré"}},
                                   "pas un objet"});
  const Json descriptif = {{"extras", extras}};
  const QList<Json> calm = AIService::stripHallucinatedFields({room(descriptif)}, "Cuisine avec VMC");
  EXPECT_EQ(calm[0]["descriptif"]["extras"],
            Json::array({{{"label", "VMC"}, {"value", "simple flux"}}, "pas un objet"}));
  const QList<Json> cracked =
      AIService::stripHallucinatedFields({room(descriptif)}, "Cuisine avec VMC, une fissure au plafond");
  EXPECT_EQ(cracked[0]["descriptif"]["extras"], extras);
}

TEST(DictationCleaningTest, NormalizeFoldsFrenchAccents) {
  EXPECT_EQ(AIService::normalize("Été À Noël Ça Piñata ÔÜÏ"), "ete a noel ca pinata oui");
  EXPECT_TRUE(AIService::containsAny("murs peints", {"porte", "mur"}));
  EXPECT_FALSE(AIService::containsAny("sol", {}));
}

TEST(RoomsAnswerTest, FencedProseWrappedAndBracelessAnswers) {
  const QString body = R"({"pieces":[{"nom":"Salon","descriptif":{"sol":"parquet"}},{"nom":5},"x",
                          {"nom":"WC","descriptif":"rien"},{"nom":"Cave","descriptif":{"extras":[1]}}]})";
  for (const QString& raw : {"```json\n" + body + "\n```", "Voici le résultat :\n" + body + "\nBonne journée.",
                             "  ```\n" + body + "```  "}) {
    SCOPED_TRACE(raw.toStdString());
    const QList<Json> rooms = AIService::parseAIResponse(raw);
    ASSERT_EQ(rooms.size(), 3);  // a non-text "nom" and a non-object entry are dropped
    EXPECT_EQ(rooms[0]["descriptif"], Json::parse(R"({"sol":"parquet","extras":[]})"));
    EXPECT_EQ(rooms[1]["descriptif"], Json::parse(R"({"extras":[]})"));
    EXPECT_EQ(rooms[2]["descriptif"], Json::parse(R"({"extras":[1]})"));
  }

  const QString prose = QString("x").repeated(250);
  EXPECT_EQ(failureOf([&] { AIService::parseAIResponse(prose); }),
            ("Impossible de parser la réponse IA : pas de JSON.\n\nRéponse brute :\n" + QString("x").repeated(200))
                .toStdString());
  EXPECT_EQ(failureOf([&] { AIService::parseAIResponse("} puis {"); }),
            "Impossible de parser la réponse IA : pas de JSON.\n\nRéponse brute :\n} puis {");
  const std::string broken = failureOf([&] { AIService::parseAIResponse("{\"pieces\": [}"); });
  EXPECT_EQ(broken.rfind("Impossible de parser la réponse IA : ", 0), 0u) << broken;
  EXPECT_NE(broken.find("\n\nRéponse brute :\n{\"pieces\": [}"), std::string::npos) << broken;
  EXPECT_EQ(failureOf([&] { AIService::parseAIResponse(R"({"rooms":[]})"); }),
            "Réponse IA invalide : champ « pieces » absent.");
  EXPECT_EQ(failureOf([&] { AIService::parseAIResponse(R"({"pieces":{}})"); }),
            "Réponse IA invalide : champ « pieces » absent.");
}

// An answer beyond what a dictation can hold is refused whole with a French message, for
// rooms and for lead units alike; one at the bounds is taken.
TEST(AnswerBoundsTest, TooManyItemsOrTooLongATextIsRefused) {
  const auto rooms = [](int n, const std::string& nom) {
    Json pieces = Json::array();
    for (int i = 0; i < n; ++i) pieces.push_back({{"nom", nom}, {"descriptif", Json::object()}});
    return QString::fromStdString(Json{{"pieces", pieces}}.dump());
  };
  const auto units = [](int n, const std::string& nom) {
    Json uds = Json::array();
    for (int i = 0; i < n; ++i) uds.push_back({{"nom_ud", nom}});
    return QString::fromStdString(Json{{"uds", uds}}.dump());
  };
  EXPECT_EQ(AIService::parseAIResponse(rooms(200, std::string(200, 'a'))).size(), 200);
  EXPECT_EQ(AIService::parseCrepResponse(units(200, "Mur")).size(), 200);
  const struct {
    std::function<void()> parse;
    const char* message;
  } refused[] = {
      {[&] { AIService::parseAIResponse(rooms(201, "Salon")); },
       "Réponse IA refusée : 201 pièces, 200 au plus par dictée. Dictez en plusieurs fois."},
      {[&] { AIService::parseCrepResponse(units(3001, "Mur")); },
       "Réponse IA refusée : 3001 UD, 200 au plus par dictée. Dictez en plusieurs fois."},
      {[&] { AIService::parseAIResponse(rooms(1, std::string(201, 'a'))); },
       "Réponse IA refusée : un texte (« nom ») dépasse 200 caractères."},
      {[&] { AIService::parseCrepResponse(units(1, std::string(201, 'a'))); },
       "Réponse IA refusée : un texte (« nom_ud ») dépasse 200 caractères."},
      {[&] {
         AIService::parseAIResponse(QString::fromStdString(
             Json{{"pieces", {{{"nom", "Salon"}, {"notes", std::string(5001, 'n')}}}}}.dump()));
       },
       "Réponse IA refusée : un texte (« notes ») dépasse 5000 caractères."},
      {[&] { AIService::parseAIResponse(rooms(1, std::string(3'000'000, 'a'))); },
       "Réponse IA refusée : elle est trop volumineuse. Raccourcissez la dictée puis réessayez."},
  };
  for (const auto& r : refused) EXPECT_EQ(failureOf(r.parse), r.message);
}

TEST(CrepAnswerTest, UnitsGetTheirMarkDefaultsAndClass) {
  const QString raw = R"(Voici :
```json
{"uds":[
 {"nom_ud":"Mur","nom_ud_label":"Mur C","classement":1,"mesure1":1.2},
 {"nom_ud":"Fenetre_int","nom_ud_label":"Fenêtre int. F1","classement":"2"},
 {"nom_ud":"Mur","classement":7,"substrat":"plâtre","revetement_apparent":"enduit","observations":null},
 {"nom_ud":"Porte","nom_ud_label":"Porte P2","repere_plan":"X","classement":3.5},
 "ignoré"
]}
```
fin)";
  const QList<Json> units = AIService::parseCrepResponse(raw);
  ASSERT_EQ(units.size(), 4);
  EXPECT_EQ(units[0]["repere_plan"], "C");
  EXPECT_EQ(units[0]["classement"], 1);
  EXPECT_EQ(units[0]["mesure1"], 1.2);
  EXPECT_EQ(units[0]["substrat"], "inconnu");
  EXPECT_EQ(units[0]["revetement_apparent"], "peinture");
  EXPECT_EQ(units[0]["observations"], "");
  EXPECT_EQ(units[0]["type_degradation"], "");
  EXPECT_EQ(units[1]["repere_plan"], "F1");
  EXPECT_EQ(units[1]["classement"], 0);
  EXPECT_EQ(units[2]["nom_ud_label"], "Mur");
  EXPECT_EQ(units[2]["repere_plan"], "");
  EXPECT_EQ(units[2]["classement"], 0);
  EXPECT_EQ(units[2]["substrat"], "plâtre");
  EXPECT_EQ(units[2]["revetement_apparent"], "enduit");
  EXPECT_EQ(units[2]["observations"], "");
  EXPECT_EQ(units[3]["repere_plan"], "X");
  EXPECT_EQ(units[3]["classement"], 3.5);
  EXPECT_FALSE(units[2].contains("mesure1"));  // measurements stay as returned

  EXPECT_EQ(failureOf([] { AIService::parseCrepResponse(R"({"uds":[{"nom_ud":"Sol"},{"nom_ud_label":"Mur A"}]})"); }),
            "UD sans « nom_ud »");
  EXPECT_EQ(failureOf([] { AIService::parseCrepResponse(R"({"uds":"Sol"})"); }),
            "Format invalide : « uds » manquant ou pas un tableau");
  EXPECT_EQ(failureOf([] { AIService::parseCrepResponse(QString("y").repeated(400)); }),
            ("Impossible de parser la réponse IA CREP : pas de JSON.\n\nRéponse brute :\n" +
             QString("y").repeated(300)).toStdString());
}

// The whole request through a local provider.
class DictationRequestTest : public ::testing::Test {
 protected:
  DictationRequestTest() {
    docs.preferences->setString(ServiceUrls::kOpenAiKey, server.baseUrl());
    config.provider = "openai";
    config.apiKey = "sk-test";
    config.model = "gpt-4o-mini";
  }
  void answerWith(const QString& content) {
    const Json body = {{"choices", Json::array({{{"message", {{"content", content.toStdString()}}}}})}};
    server.setHandler([body](const Request&) { return Response{200, QByteArray::fromStdString(body.dump())}; });
  }
  Json lastBody() const { return Json::parse(server.requests.last().body.toStdString()); }

  TempDocuments docs;
  LocalHttpServer server;
  AIConfig config;
};

TEST_F(DictationRequestTest, RoomsComeBackCleanedFromTheRoomsPrompt) {
  answerWith(R"({"pieces":[{"nom":"Salon","niveau":"RDC","descriptif":{"sol":"parquet","mur":"peinture",
      "plafond":"plâtre","portes":"bois","nb_portes":1}}]})");
  AIService service;
  std::optional<QList<Json>> rooms;
  service.parseRoomsFromText(config, "Salon parquet, murs peints", nullptr,
                             [&](const QList<Json>& r, const std::optional<QString>& e) {
                               EXPECT_EQ(e, std::nullopt);
                               rooms = r;
                             });
  ASSERT_TRUE(waitFor([&] { return rooms.has_value(); }, 10000));
  ASSERT_EQ(rooms->size(), 1);
  EXPECT_EQ((*rooms)[0]["descriptif"], Json::parse(R"({"sol":"parquet","mur":"peinture","extras":[]})"));
  const Json body = lastBody();
  EXPECT_EQ(body["temperature"], 0.1);
  EXPECT_EQ(body["messages"][0]["content"], roomsSystemPrompt().toStdString());
  EXPECT_EQ(body["messages"][1]["content"], buildUserMessage("Salon parquet, murs peints").toStdString());
  EXPECT_NE(roomsSystemPrompt().indexOf("Règles STRICTES :"), -1);
  EXPECT_TRUE(roomsSystemPrompt().endsWith("Pas de texte avant, pas de texte après."));
}

TEST_F(DictationRequestTest, LeadUnitsUseTheirOwnPromptAndMessage) {
  answerWith(R"({"uds":[{"nom_ud":"Mur","nom_ud_label":"Mur A"}]})");
  AIService service;
  std::optional<QList<Json>> units;
  service.parseCrepUDs(config, "mur a plâtre", "Cuisine", [&](const QList<Json>& u, const std::optional<QString>& e) {
    EXPECT_EQ(e, std::nullopt);
    units = u;
  });
  ASSERT_TRUE(waitFor([&] { return units.has_value(); }, 10000));
  ASSERT_EQ(units->size(), 1);
  EXPECT_EQ((*units)[0]["repere_plan"], "A");
  const Json body = lastBody();
  EXPECT_EQ(body["temperature"], 0.05);
  EXPECT_EQ(body["messages"][0]["content"], crepSystemPrompt().toStdString());
  EXPECT_EQ(body["messages"][1]["content"],
            "Pièce en cours : \"Cuisine\"\n\nDescription dictée par le diagnostiqueur :\n\"mur a plâtre\"\n\n"
            "Génère les UDs CREP correspondantes.");
  EXPECT_TRUE(crepSystemPrompt().startsWith("Tu es un assistant expert en diagnostic plomb (CREP) certifié"));
}

TEST_F(DictationRequestTest, UnconfiguredAndFailingProvidersAnswerWithTheirText) {
  AIService service;
  AIConfig none;
  none.provider = "mistral";
  QString roomsError, crepError;
  service.parseRoomsFromText(none, "Salon", nullptr, [&](auto, const std::optional<QString>& e) { roomsError = *e; });
  service.parseCrepUDs(none, "Mur", "Salon", [&](auto, const std::optional<QString>& e) { crepError = *e; });
  EXPECT_EQ(roomsError,
            "Clef API Mistral non configurée.\n\nAllez dans Réglages > Intelligence Artificielle, sélectionnez "
            "Mistral, et collez votre clef.");
  EXPECT_EQ(crepError, "Clef API Mistral non configurée.\n\nAllez dans Réglages > Intelligence Artificielle.");
  EXPECT_TRUE(server.requests.isEmpty());

  answerWith("Désolé, je ne peux pas.");
  std::optional<QString> error;
  service.parseRoomsFromText(config, "Salon", nullptr, [&](auto, const std::optional<QString>& e) { error = e; });
  ASSERT_TRUE(waitFor([&] { return error.has_value(); }, 10000));
  EXPECT_TRUE(error->startsWith("Impossible de parser la réponse IA : pas de JSON.")) << error->toStdString();
}

}  // namespace
