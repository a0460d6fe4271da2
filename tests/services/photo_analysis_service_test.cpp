/*
 * Exercises photo analysis from both ends: reading and formatting the JSON a model sends back, and
 * the HTTP requests that carry a picture to each provider. The parsing and naming tests call plain
 * functions, while the configuration test fills the secure store and waits for a callback. The
 * request tests redirect the service addresses to a local server through the preferences, let a
 * handler play the provider, then inspect the last request the server recorded. Answers arrive
 * asynchronously, so the helper waits for them before anything is checked.
 */
#include <QObject>

#include <gtest/gtest.h>

#include "services/photo_analysis_service.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// The null model and the bare string among the anomalies are deliberate: the first must read as
// absent, the second must be skipped. The request tests reuse this text as the provider's reply.
const char* kAnswer = R"({"appareil":{"type":"chaudiere","marque":"Saunier Duval","modele":null,
  "description":"Chaudière murale"},"anomalies":[{"code_domaine":"G3","gravite":"grave",
  "description":"Flexible périmé"},"ignoré"],"etat_general":"degradé","commentaire":"À remplacer."})";

TEST(PhotoAnalysisTest, ReadsTheAnswerAndFormatsIt) {
  // Models often wrap JSON in a Markdown fence, so the parser has to strip the fence before it
  // reads the object.
  const ElecGazAnalysis a = parsePhotoAnalysis(QString("```json\n") + kAnswer + "\n```");
  ASSERT_TRUE(a.appareil);
  EXPECT_EQ(a.appareil->marque, QString("Saunier Duval"));
  EXPECT_EQ(a.appareil->modele, std::nullopt);
  // Two entries go in and one comes out, because the string "ignoré" is not an object. The
  // formatted count below follows the kept entries.
  ASSERT_EQ(a.anomalies.size(), 1);
  EXPECT_EQ(formatAnalysisMessage(a),
            "📷 Appareil détecté :\nType : chaudiere\nMarque : Saunier Duval\nChaudière murale\n\n"
            "⚠️ 1 anomalie(s) :\n• [grave] G3 — Flexible périmé\n\nÉtat : degradé\nÀ remplacer.");

  // With no state given, the message falls back to "correct".
  const ElecGazAnalysis empty = parsePhotoAnalysis(R"({"appareil":null,"anomalies":[]})");
  EXPECT_EQ(formatAnalysisMessage(empty), "✅ Aucune anomalie détectée\n\nÉtat : correct");
  // An empty object still counts as a detected device, of type "autre", and a missing anomaly list
  // reads as an empty one. The three line breaks after the type end its line, leave an empty
  // description line and add the separating blank line.
  const ElecGazAnalysis bare = parsePhotoAnalysis(R"({"appareil":{},"etat_general":"bon"})");
  EXPECT_EQ(formatAnalysisMessage(bare), "📷 Appareil détecté :\nType : autre\n\n\n✅ Aucune anomalie détectée\n\nÉtat : bon");
  // Valid JSON that is not an object gives the defaults instead of an error.
  EXPECT_EQ(formatAnalysisMessage(parsePhotoAnalysis("[1,2]")), "✅ Aucune anomalie détectée\n\nÉtat : correct");

  try {
    parsePhotoAnalysis("Voici : " + QString(kAnswer));  // the whole text must be the JSON
    ADD_FAILURE();
  } catch (const std::exception& e) {
    // rfind with position 0 only looks at the start of the text, so this is a prefix test that
    // leaves the parser's own detail free.
    EXPECT_EQ(std::string(e.what()).rfind("Impossible de parser la réponse IA: ", 0), 0u) << e.what();
  }
}

TEST(PhotoAnalysisTest, MediaTypeFollowsTheFileName) {
  EXPECT_EQ(photoMediaType("tableau.PNG"), "image/png");
  EXPECT_EQ(photoMediaType("a.png"), "image/png");
  EXPECT_EQ(photoMediaType("a.jpg"), "image/jpeg");
  // Without a dot, "png" is a bare name and not an extension, so the JPEG default applies.
  EXPECT_EQ(photoMediaType("png"), "image/jpeg");
  EXPECT_EQ(photoMediaType("a.heic"), "image/jpeg");
}

TEST(PhotoAnalysisTest, VisionConfigurationFallsBackToTheSharedService) {
  TempDocuments docs;
  struct Case {
    QMap<QString, QString> stored;
    QString provider, key, model;
  };
  // A provider with its own key keeps it even when "tk" is stored too. Without a usable key, or
  // with local ollama, "tk" moves the request to tarvelinko and the stored model gives way to
  // "auto". With neither, ollama stays as it is with an empty key.
  const QList<Case> cases = {
      {{{"ai_provider", "claude"}, {"ai_api_key_claude", "sk-c"}, {"wg_yos_pva_wwlkiceooa", "tk"}},
       "claude", "sk-c", "claude-sonnet-4-20250514"},
      {{{"ai_provider", "mistral"}, {"ai_api_key_mistral", "sk-m"}}, "mistral", "sk-m", "mistral-small-latest"},
      {{{"ai_provider", "ollama"}, {"ai_model", "llama3.1"}, {"wg_yos_pva_wwlkiceooa", "tk"}}, "tarvelinko", "tk",
       "auto"},
      {{{"ai_provider", "openai"}, {"wg_yos_pva_wwlkiceooa", "tk"}}, "tarvelinko", "tk", "auto"},
      {{{"ai_provider", "ollama"}}, "ollama", "", "llama3.1"},
      {{{"ai_provider", "ollama_cloud"}, {"ai_api_key_ollama_cloud", "sk-o"}}, "ollama_cloud", "sk-o", "qwen3.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider.toStdString());
    docs.secureStore->values = c.stored;
    // The address goes in after the assignment above, which replaces the whole map and would drop
    // it.
    docs.secureStore->values.insert("ai_ollama_url", "http://10.0.0.5:11434");
    std::optional<AIConfig> got;
    loadVisionConfig([&](AIConfig config) { got = config; });
    // The wait must succeed before got is dereferenced, and the callback writes to this
    // iteration's local by reference.
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }, 5000));
    EXPECT_EQ(got->provider, c.provider);
    EXPECT_EQ(got->apiKey, c.key);
    EXPECT_EQ(got->model, c.model);
    EXPECT_EQ(got->ollamaUrl, "http://10.0.0.5:11434");
  }
}

// Both members exist before the constructor body runs, so the local server's address is already
// known when the preferences are written.
class VisionRequestTest : public ::testing::Test {
 protected:
  VisionRequestTest() {
    docs.preferences->setString(VendorService::kBaseUrlKey, server.baseUrl() + "/vendeur");
    // Each address ends in its own preference key, so the path of a recorded request also shows
    // which setting was used, for example "/service_url_openai/v1/chat/completions".
    for (const char* key : {ServiceUrls::kOpenAiKey, ServiceUrls::kAnthropicKey, ServiceUrls::kGeminiKey,
                            ServiceUrls::kMistralKey, ServiceUrls::kNvidiaKey})
      docs.preferences->setString(key, server.baseUrl() + "/" + key);
  }
  struct Outcome {
    std::optional<ElecGazAnalysis> analysis;
    QString error;
  };
  // Turns the asynchronous call into a blocking one. The callback fills locals by reference, so
  // the function must not return before the answer; a timeout is recorded as a failure and gives
  // an empty Outcome.
  Outcome analyse(const QString& provider, const QString& model, const QString& fileName = "photo.jpg") {
    AIConfig config;
    config.provider = provider;
    config.apiKey = "sk-VISION";
    config.model = model;
    bool answered = false;
    Outcome out;
    QObject context;
    // These bytes are no real picture: the media type sent is expected to follow the file name
    // alone.
    analyzeElecGazPhoto(config, {fileName, QByteArray("\x89PNG-bytes")}, &context,
                        [&](const std::optional<ElecGazAnalysis>& a, const QString& e) {
                          out = {a, e};
                          answered = true;
                        });
    EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
    return out;
  }
  // Needs at least one recorded request, and throws if its body is not JSON.
  Json lastBody() const { return Json::parse(server.requests.last().body.toStdString()); }

  TempDocuments docs;
  LocalHttpServer server;
};

TEST_F(VisionRequestTest, EachProviderGetsItsPathModelAndImagePart) {
  const std::string data = QByteArray("\x89PNG-bytes").toBase64().toStdString();
  // This makes a JSON string holding the answer, not a parsed object: providers return the
  // analysis as text nested inside their own JSON.
  const Json text = Json(kAnswer).get<std::string>();
  struct Case {
    QString provider, model, fileName;
    QByteArray path;
    QByteArray keyHeader, keyValue;
    Json answer;
    // Left empty where the body is not checked for a model: gemini carries it in the path, and the
    // tarvelinko body has none.
    std::string sentModel;
  };
  const Json chat = {{"choices", Json::array({{{"message", {{"content", text}}}}})}};
  // A model that cannot read pictures is replaced: mistral-small-latest is sent as
  // pixtral-large-latest. The nvidia name containing "VISION" passes unchanged, so that match
  // ignores case.
  const QList<Case> cases = {
      {"openai", "auto", "p.jpg", "/service_url_openai/v1/chat/completions", "authorization", "Bearer sk-VISION", chat,
       "gpt-4o-mini"},
      {"mistral", "mistral-small-latest", "p.PNG", "/service_url_mistral/v1/chat/completions", "authorization",
       "Bearer sk-VISION", chat, "pixtral-large-latest"},
      {"nvidia", "meta/llama-3.3-70b-instruct", "p.jpg", "/service_url_nvidia/v1/chat/completions", "authorization",
       "Bearer sk-VISION", chat, "meta/llama-3.2-90b-vision-instruct"},
      {"nvidia", "microsoft/phi-3.5-VISION-instruct", "p.jpg", "/service_url_nvidia/v1/chat/completions",
       "authorization", "Bearer sk-VISION", chat, "microsoft/phi-3.5-VISION-instruct"},
      {"claude", "", "p.png", "/service_url_anthropic/v1/messages", "x-api-key", "sk-VISION",
       {{"content", Json::array({{{"type", "text"}, {"text", text}}})}}, "claude-sonnet-4-20250514"},
      {"gemini", "auto", "p.jpeg", "/service_url_gemini/v1beta/models/gemini-2.5-flash:generateContent",
       "x-goog-api-key", "sk-VISION", {{"candidates", Json::array({{{"content", {{"parts", Json::array({{{"text", text}}})}}}}})}},
       ""},
      {"tarvelinko", "auto", "p.png", "/vendeur/api/ai-proxy.php", "x-api-key", "sk-VISION",
       {{"success", true}, {"response", text}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.provider + " " + c.model).toStdString());
    server.setHandler([&](const Request&) { return Response{200, QByteArray::fromStdString(c.answer.dump())}; });
    const Outcome out = analyse(c.provider, c.model, c.fileName);
    ASSERT_TRUE(out.analysis) << out.error.toStdString();
    EXPECT_EQ(out.analysis->anomalies.size(), 1);
    const Request& req = server.requests.last();
    EXPECT_EQ(req.target, c.path);
    EXPECT_EQ(req.headers.value(c.keyHeader), c.keyValue);
    const Json body = lastBody();
    const std::string mime = photoMediaType(c.fileName).toStdString();
    if (c.provider == "openai" || c.provider == "mistral" || c.provider == "nvidia") {
      EXPECT_EQ(body["model"], c.sentModel);
      EXPECT_EQ(body["max_tokens"], 2000);
      EXPECT_EQ(body["temperature"], 0.1);
      EXPECT_EQ(body.contains("response_format"), c.provider != "nvidia");
      // Chat providers get the text at index 0 and the picture at index 1 as a data URL; claude
      // and gemini get the picture first.
      EXPECT_EQ(body["messages"][1]["content"][1]["image_url"]["url"], "data:" + mime + ";base64," + data);
      EXPECT_EQ(body["messages"][1]["content"][0]["text"], "Analyse cette photo d'installation électrique ou gaz.");
      if (c.provider == "nvidia") EXPECT_EQ(req.headers.value("accept"), "application/json");
    } else if (c.provider == "claude") {
      EXPECT_EQ(body["model"], c.sentModel);
      EXPECT_EQ(req.headers.value("anthropic-version"), "2023-06-01");
      // Comparing the complete object also rejects unexpected extra fields.
      EXPECT_EQ(body["messages"][0]["content"][0],
                Json({{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", data}}}}));
      EXPECT_EQ(body["messages"][0]["content"][1]["type"], "text");
      EXPECT_TRUE(body["system"].get<std::string>().rfind("Tu es un expert diagnostiqueur immobilier", 0) == 0);
    } else if (c.provider == "gemini") {
      EXPECT_EQ(body["contents"][0]["parts"][0]["inlineData"], Json({{"mimeType", "image/jpeg"}, {"data", data}}));
      EXPECT_EQ(body["generationConfig"], Json::parse(R"({"temperature":0.1,"responseMimeType":"application/json"})"));
    } else {
      EXPECT_EQ(body["context_type"], "vision");
      EXPECT_EQ(body["image_mime"], "image/png");
      EXPECT_EQ(body["image_base64"], data);
      EXPECT_FALSE(body.contains("model"));
    }
  }
}

TEST_F(VisionRequestTest, FailuresCarryTheirText) {
  struct Case {
    QString provider;
    int status;
    QByteArray body;
    QString error;
  };
  const QString longBody = QString("z").repeated(1000);
  // Status 200 does not mean success: the text may not be JSON, the proxy may report its own
  // error, or its response may be empty. An HTML error page is replaced by a readable sentence
  // instead of showing its markup.
  const QList<Case> cases = {
      {"openai", 500, longBody.toUtf8(), "Erreur IA 500: " + longBody.left(200)},
      {"claude", 401, "refusé", "Erreur IA 401: refusé"},
      {"openai", 502, "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>", "Erreur IA 502: le service a renvoyé une page d'erreur, réessayez plus tard."},
      {"openai", 200, R"({"choices":[{"message":{"content":"pas du JSON"}}]})", "Impossible de parser la réponse IA: "},
      {"tarvelinko", 200, R"({"success":false,"error":"Quota épuisé"})", "Quota épuisé"},
      {"tarvelinko", 200, R"({"success":true,"response":""})", "Tarvelinko proxy: réponse vide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.toStdString());
    server.setHandler([&](const Request&) { return Response{c.status, c.body}; });
    const Outcome out = analyse(c.provider, "auto");
    EXPECT_FALSE(out.analysis);
    // Only the start is compared, since the parsing error continues with a detail that is not
    // fixed here.
    EXPECT_TRUE(out.error.startsWith(c.error)) << out.error.toStdString();
    // Error texts reach the user, so the key must not leak into them.
    EXPECT_FALSE(out.error.contains("sk-VISION"));
  }
  // An unsupported provider must be refused before any network traffic, hence the unchanged
  // request count.
  const int before = server.requests.size();
  const Outcome ollama = analyse("ollama", "llama3.1");
  EXPECT_EQ(ollama.error,
            "Vision non supportée pour ollama. Utilisez Tarvelinko, OpenAI, Claude, Gemini, Mistral ou NVIDIA.");
  EXPECT_EQ(server.requests.size(), before);
}

}  // namespace
