/*
 * Checks AI provider calls, stored AI settings and vendor access by running the real services
 * against a local HTTP server and an in-memory secure store. A test sets the server's handler
 * first, starts a call, then spins the event loop until the callback has set a local variable.
 * What came back is compared with the expected text or French error, and server.requests shows
 * what was sent. The settings tests skip the server and wrap asynchronous load and save into
 * functions that return a value. Preferences must hold the local addresses before a call is made,
 * which the fixture's constructor sees to.
 */
#include <QObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "services/ai_service.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// Every provider's base URL points at one local server, under a prefix of its own.
class AIServiceTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the server already has an address to hand
  // out. The preference key doubles as the path prefix, which is why the expected targets begin
  // with "/service_url_openai" and the like: a request sent to the wrong provider shows up in its
  // path.
  AIServiceTest() {
    docs.preferences->setString(VendorService::kBaseUrlKey, server.baseUrl() + "/vendeur");
    for (const char* key : {ServiceUrls::kOpenAiKey, ServiceUrls::kAnthropicKey, ServiceUrls::kGeminiKey,
                            ServiceUrls::kMistralKey, ServiceUrls::kNvidiaKey, ServiceUrls::kOllamaCloudKey})
      docs.preferences->setString(key, server.baseUrl() + "/" + key);
  }

  // A successful call leaves error empty; a failed one leaves text as nullopt.
  struct Outcome {
    std::optional<QString> text;
    QString error;
  };
  // Runs one call to its end and returns what the callback received. The callback writes to locals
  // by reference, so the function must not return before the answer. If 10 seconds pass without
  // one, the expectation fails and the caller gets an Outcome with neither text nor error.
  Outcome call(const AIConfig& config, AICallOptions options = {}, const QString& text = "Salon parquet",
               int timeoutMs = AIService::kRequestTimeoutMs) {
    AIService service(nullptr, timeoutMs);
    QObject context;
    bool answered = false;
    Outcome out;
    service.callProvider(config, text, options, &context, [&](const std::optional<QString>& t, const QString& e) {
      out = {t, e};
      answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
    return out;
  }
  // The key contains the word SECRET so that a test can search an error message for it.
  static AIConfig config(const QString& provider, const QString& model = "m-1") {
    AIConfig c;
    c.provider = provider;
    c.apiKey = "sk-SECRET";
    c.model = model;
    return c;
  }
  // Needs at least one recorded request, since last() may not be called on an empty list.
  Json lastBody() const { return Json::parse(server.requests.last().body.toStdString()); }

  TempDocuments docs;
  LocalHttpServer server;
};

TEST_F(AIServiceTest, EachProviderGetsItsPathHeadersAndBodyAndItsAnswerIsRead) {
  // Header names are written in lower case because that is how they are looked up in the recorded
  // request.
  struct Case {
    QString provider;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers;
    QByteArray answer;
  };
  // The same text is wrapped in the envelope of the provider concerned, with a space at both ends,
  // so one expectation serves the whole table and also shows that the spaces survive.
  const QList<Case> cases = {
      {"openai", "/service_url_openai/v1/chat/completions", {{"authorization", "Bearer sk-SECRET"}},
       R"({"choices":[{"message":{"content":" {\"pieces\":[]} "}}]})"},
      {"mistral", "/service_url_mistral/v1/chat/completions", {{"authorization", "Bearer sk-SECRET"}},
       R"({"choices":[{"message":{"content":" {\"pieces\":[]} "}}]})"},
      {"nvidia", "/service_url_nvidia/v1/chat/completions", {{"authorization", "Bearer sk-SECRET"}},
       R"({"choices":[{"message":{"content":" {\"pieces\":[]} "}}]})"},
      {"claude", "/service_url_anthropic/v1/messages",
       {{"x-api-key", "sk-SECRET"}, {"anthropic-version", "2023-06-01"}},
       R"({"content":[{"type":"text","text":" {\"pieces\":[]} "}]})"},
      {"gemini", "/service_url_gemini/v1beta/models/m-1:generateContent", {{"x-goog-api-key", "sk-SECRET"}},
       R"({"candidates":[{"content":{"parts":[{"text":" {\"pieces\":[]} "}]}}]})"},
      {"ollama_cloud", "/service_url_ollama_cloud/api/chat", {{"authorization", "Bearer sk-SECRET"}},
       R"({"message":{"role":"assistant","content":" {\"pieces\":[]} "}})"},
      {"tarvelinko", "/vendeur/api/ai-proxy.php", {{"x-api-key", "sk-SECRET"}},
       R"({"success":true,"response":" {\"pieces\":[]} "})"},
  };
  AICallOptions options;
  options.systemPrompt = "Tu structures des pièces.";
  options.temperature = 0.3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider.toStdString());
    // The handler refers to the loop's current case; the next turn replaces it before sending
    // another request.
    server.setHandler([&](const Request&) { return Response{200, c.answer}; });
    const Outcome out = call(config(c.provider), options);
    EXPECT_EQ(out.error, QString());
    EXPECT_EQ(out.text, QString(" {\"pieces\":[]} "));  // returned untrimmed
    // A reference into the request list, good until another request is recorded, so no further
    // call may be made in this turn.
    const Request& req = server.requests.last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, c.path);  // no key in the query, Gemini included
    EXPECT_TRUE(req.headers.value("content-type").startsWith("application/json"));
    for (auto it = c.headers.begin(); it != c.headers.end(); ++it) EXPECT_EQ(req.headers.value(it.key()), it.value());

    const Json body = lastBody();
    // These four share the "messages" array with a system entry followed by a user entry. Claude,
    // Gemini and the vendor proxy carry the system prompt in a field of their own and are checked
    // further down.
    const bool chat = c.provider == "openai" || c.provider == "mistral" || c.provider == "nvidia" ||
                      c.provider == "ollama_cloud";
    // No user message is given in the options, so the dictated text is expected inside this French
    // sentence, between quotes.
    const std::string user = "Voici la description dictée par le diagnostiqueur :\n\n\"Salon parquet\"";
    if (chat) {
      EXPECT_EQ(body["model"], "m-1");
      EXPECT_EQ(body["messages"], Json::array({{{"role", "system"}, {"content", "Tu structures des pièces."}},
                                               {{"role", "user"}, {"content", user}}}));
    }
    // Sharing the chat layout does not imply sharing the JSON switch: nvidia must go without one,
    // and ollama_cloud uses its own "format" field.
    EXPECT_EQ(body.contains("response_format"), c.provider == "openai" || c.provider == "mistral");
    if (body.contains("response_format")) EXPECT_EQ(body["response_format"], Json::parse(R"({"type":"json_object"})"));
    EXPECT_EQ(body.contains("max_tokens"), c.provider == "nvidia" || c.provider == "claude");
    // The temperature of 0.3 set in the options must not appear at the top level here, and
    // streaming has to be turned off explicitly so that the answer is one JSON object.
    if (c.provider == "ollama_cloud") {
      EXPECT_FALSE(body.contains("temperature"));
      EXPECT_EQ(body["stream"], false);
      EXPECT_EQ(body["format"], "json");
    } else if (c.provider == "gemini") {
      // The whole object is compared, so an additional generation setting would fail the test too.
      EXPECT_EQ(body["generationConfig"], Json::parse(R"({"temperature":0.3,"responseMimeType":"application/json"})"));
      EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], "Tu structures des pièces.");
      EXPECT_EQ(body["contents"][0]["role"], "user");
      EXPECT_EQ(body["contents"][0]["parts"][0]["text"], user);
    } else if (c.provider == "claude") {
      EXPECT_EQ(body["max_tokens"], 4096);
      EXPECT_EQ(body["temperature"], 0.3);
      EXPECT_EQ(body["system"], "Tu structures des pièces.");
      EXPECT_EQ(body["messages"], Json::array({{{"role", "user"}, {"content", user}}}));
    } else if (c.provider == "tarvelinko") {
      // The room dictation goes raw: the proxy frames it itself.
      EXPECT_EQ(body, Json::parse(R"({"prompt":"Salon parquet","context_type":"pieces",
                                      "system_prompt":"Tu structures des pièces."})"));
    } else {
      // Reached by openai, mistral and nvidia.
      EXPECT_EQ(body["temperature"], 0.3);
    }
    if (c.provider == "nvidia") EXPECT_EQ(body["max_tokens"], 4096);
  }
}

// The first half covers a server chosen by the user, the second a context other than room
// dictation.
TEST_F(AIServiceTest, LocalOllamaUsesTheConfiguredServerWithoutKeyAndOtherContextsSendTheUserMessage) {
  server.setHandler([](const Request&) { return Response{200, R"({"message":{"content":"ok"}})"}; });
  AIConfig ollama = config("ollama", "llama3.1");
  // The trailing slash is deliberate: joined with "/api/chat" it must still give a single slash,
  // as in "/mon-serveur/api/chat".
  ollama.ollamaUrl = server.baseUrl() + "/mon-serveur/";
  EXPECT_EQ(call(ollama).text, QString("ok"));
  EXPECT_EQ(server.requests.last().target, "/mon-serveur/api/chat");
  // The configuration does hold a key, so the header's absence shows that it is withheld from this
  // provider.
  EXPECT_FALSE(server.requests.last().headers.contains("authorization"));

  server.setHandler([](const Request&) { return Response{200, R"({"success":true,"response":"[]"})"}; });
  AICallOptions options;
  options.contextType = "crep";
  // The call still passes "Salon parquet" as its text; the prompt must be this message instead,
  // without the dictation sentence around it.
  options.userMessage = "Pièce : Séjour";
  call(config("tarvelinko"), options);
  EXPECT_EQ(lastBody()["prompt"], "Pièce : Séjour");
  EXPECT_EQ(lastBody()["context_type"], "crep");
}

TEST_F(AIServiceTest, FailuresCarryTheProviderLabelAndNeverTheKey) {
  // 1000 characters but 1850 bytes, since "é" takes two bytes in UTF-8. The expected message keeps
  // 200 characters, 150 "a" and 50 "é"; a cut at 200 bytes would leave just 25 "é".
  const QByteArray longBody = QByteArray(150, 'a') + QString("é").repeated(850).toUtf8();
  struct Case {
    QString provider;
    Response response;
    QString error;
  };
  // The first rows fail by HTTP status, the others answer 200 with a body that cannot be used.
  // Blank text and an empty list count as an empty answer, while an empty body or a top-level
  // array counts as unreadable. For the vendor proxy, "success" has to be a boolean: the string
  // "yes" makes the answer invalid.
  const QList<Case> cases = {
      {"openai", {401, "{}"}, "OpenAI : clef API invalide ou expirée."},
      {"claude", {429, "{}"}, "Claude : quota dépassé ou trop de requêtes. Réessayez dans un instant."},
      {"mistral", {500, longBody}, "Mistral 500: " + QString(150, 'a') + QString("é").repeated(50)},
      // A proxy's error page: its markup is never shown.
      {"openai", {502, "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>"}, "OpenAI 502: le service a renvoyé une page d'erreur, réessayez plus tard."},
      {"gemini", {200, R"({"candidates":[{"content":{"parts":[{"text":"   "}]}}]})"},
       "Gemini : réponse vide. Le modèle n'a pas généré de contenu."},
      {"nvidia", {200, R"({"choices":[]})"}, "NVIDIA : réponse vide. Le modèle n'a pas généré de contenu."},
      {"ollama_cloud", {200, ""}, "Ollama : réponse illisible."},
      {"openai", {200, "[1,2]"}, "OpenAI : réponse illisible."},
      {"tarvelinko", {200, R"({"success":false,"error":"Clé révoquée"})"}, "Tarvelinko : Clé révoquée"},
      {"tarvelinko", {200, R"({"success":"yes"})"}, "Tarvelinko : réponse invalide"},
      {"tarvelinko", {200, R"({"success":true})"}, "Tarvelinko : réponse vide. Le modèle n'a pas généré de contenu."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.provider + " " + c.error).toStdString());
    server.setHandler([&](const Request&) { return c.response; });
    const Outcome out = call(config(c.provider));
    EXPECT_EQ(out.text, std::nullopt);
    EXPECT_EQ(out.error, c.error);
  }

  // The server accepts the request but does not answer, so the 200 ms limit given below ends the
  // call. The rest of the message is left open; the label and the absence of the key are what
  // count.
  server.setHandler([](const Request&) {
    Response r;
    r.stall = true;
    return r;
  });
  const Outcome stalled = call(config("openai"), {}, "x", 200);
  EXPECT_TRUE(stalled.error.startsWith("OpenAI : ")) << stalled.error.toStdString();
  EXPECT_FALSE(stalled.error.contains("SECRET"));
}

// Both kinds of refusal are decided before the network is used: the final check on the request
// list covers all three calls.
TEST_F(AIServiceTest, UnservedProvidersAndPlainHttpToAHostedServiceAreRefusedWithoutARequest) {
  EXPECT_EQ(call(config("local")).error, "Fournisseur IA « local » non pris en charge sur cette version.");
  EXPECT_EQ(call(config("grok")).error, "Fournisseur IA « grok » non pris en charge sur cette version.");
  // A plain http address outside this computer. The fixture's local address is accepted by the
  // other tests, so this one isolates the rule for a remote host.
  docs.preferences->setString(ServiceUrls::kOpenAiKey, "http://192.0.2.10");
  EXPECT_EQ(call(config("openai")).error, "OpenAI : adresse du service refusée (https obligatoire).");
  EXPECT_TRUE(server.requests.isEmpty());
}

// A network Ollama needs no key to count as configured, whereas openai is tested once a key is
// present.
TEST(AIConfigTest, ConfiguredAndLabel) {
  AIConfig c;
  EXPECT_FALSE(c.isConfigured());
  c.provider = "ollama";
  EXPECT_TRUE(c.isConfigured());
  c.provider = "local";
  EXPECT_FALSE(c.isConfigured());
  c.apiKey = "k";
  c.provider = "openai";
  EXPECT_TRUE(c.isConfigured());

  // The model is left out of the label when it is "auto" or empty. A provider without a display
  // name, here "local", appears under its raw identifier.
  const QList<std::tuple<QString, QString, QString>> labels = {
      {"openai", "gpt-4o-mini", "OpenAI — gpt-4o-mini"}, {"openai", "auto", "OpenAI"},
      {"ollama", "", "Ollama (local réseau)"},         {"tarvelinko", "auto", "Tarvelinko"},
      {"local", "phi", "local — phi"},
  };
  for (const auto& [provider, model, label] : labels) {
    c.provider = provider;
    c.model = model;
    EXPECT_EQ(c.label(), label);
  }
}

// Turns the asynchronous load into a return value. Without an answer in 5 seconds the test is
// marked as failed but goes on with a default configuration.
AIConfig loadNow() {
  std::optional<AIConfig> out;
  AISettings::load([&](AIConfig c) { out = c; });
  EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 5000));
  return out.value_or(AIConfig{});
}

// An empty result means success, otherwise it is the error text. The fallback is not empty, so a
// save that does not answer also fails a comparison with "". Passing nullopt for a field leaves
// its stored value alone, whereas an empty string is written.
QString saveNow(const QString& provider, std::optional<QString> key, std::optional<QString> model,
                std::optional<QString> url) {
  std::optional<QString> out;
  AISettings::save(provider, key, model, url, [&](QString e) { out = e; });
  EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 5000));
  return out.value_or("pas de réponse");
}

TEST(AISettingsTest, NothingStoredThenEachProviderKeepsItsOwnKeyAndTheModelFollowsTheProvider) {
  TempDocuments docs;
  // The store is empty, so these are the built-in defaults.
  const AIConfig fresh = loadNow();
  EXPECT_EQ(fresh.provider, "tarvelinko");
  EXPECT_EQ(fresh.apiKey, "");
  EXPECT_EQ(fresh.model, "auto");
  EXPECT_EQ(fresh.ollamaUrl, "http://127.0.0.1:11434");
  EXPECT_FALSE(fresh.isConfigured());

  EXPECT_EQ(saveNow("openai", QString("sk-openai"), QString("gpt-4o"), std::nullopt), "");
  EXPECT_EQ(saveNow("claude", QString("sk-claude"), std::nullopt, std::nullopt), "");
  EXPECT_EQ(docs.secureStore->values.value("ai_api_key_openai"), "sk-openai");
  EXPECT_EQ(docs.secureStore->values.value("ai_api_key_claude"), "sk-claude");
  AIConfig claude = loadNow();
  EXPECT_EQ(claude.apiKey, "sk-claude");
  EXPECT_EQ(claude.model, "gpt-4o");  // a stored model stays until the next choice writes one

  // With no stored model, loading falls back on the default of the current provider, which is
  // still claude.
  docs.secureStore->values.remove("ai_model");
  EXPECT_EQ(loadNow().model, "claude-sonnet-4-20250514");
  // The key passed here must not come back on loading, and the provider is still configured
  // without it.
  EXPECT_EQ(saveNow("ollama", QString("ignoré"), QString("llama3.1"), QString("http://10.0.0.5:11434")), "");
  const AIConfig ollama = loadNow();
  EXPECT_EQ(ollama.apiKey, "");
  EXPECT_EQ(ollama.ollamaUrl, "http://10.0.0.5:11434");
  EXPECT_TRUE(ollama.isConfigured());
  // An empty key replaces the stored one and the entry stays: had it been removed, the lookup
  // below would give "absent".
  EXPECT_EQ(saveNow("openai", QString(""), std::nullopt, std::nullopt), "");
  EXPECT_EQ(docs.secureStore->values.value("ai_api_key_openai", "absent"), "");

  // From here on the store fails. Loading falls back on the default provider although openai is
  // the last one saved, and saving passes on the store's own message.
  docs.secureStore->failWith = "Trousseau indisponible";
  EXPECT_EQ(loadNow().provider, "tarvelinko");
  EXPECT_EQ(saveNow("openai", QString("k"), std::nullopt, std::nullopt), "Trousseau indisponible");
}

// Refuses the next `failures` writes.
class FlakyStore : public MemorySecureStore {
 public:
  // Refused attempts are counted too. The refusal calls done before returning, without going
  // through the event loop.
  void write(const QString& key, const QString& value, DoneCallback done) override {
    ++writes;
    if (failures > 0) {
      --failures;
      done("Écriture refusée");
      return;
    }
    MemorySecureStore::write(key, value, std::move(done));
  }
  // Reports a failure and leaves the values untouched, so the test also shows that a failed
  // deletion does not prevent the second write.
  void remove(const QString&, DoneCallback done) override {
    ++removes;
    done("Suppression refusée");  // ignored
  }
  int failures = 0;
  int writes = 0;
  int removes = 0;
};

// With 0 failures there is one write and no deletion. With 1, the refused write is followed by a
// deletion and a second write that succeeds. With 2, the second write is refused as well and its
// error is reported, with nothing stored.
TEST(AISecureWriteTest, AFailedWriteIsRetriedOnceAfterDeletingTheKey) {
  for (int failures : {0, 1, 2}) {
    SCOPED_TRACE(failures);
    FlakyStore store;
    store.failures = failures;
    std::optional<QString> result;
    aiSecureWrite(store, "device_uid", "linux_x", [&](QString e) { result = e; });
    // No waiting is needed, because this store answers within the call.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, failures < 2 ? QString() : QString("Écriture refusée"));
    EXPECT_EQ(store.writes, failures == 0 ? 1 : 2);
    EXPECT_EQ(store.removes, failures == 0 ? 0 : 1);
    EXPECT_EQ(store.values.value("device_uid"), failures < 2 ? QString("linux_x") : QString());
  }
}

TEST_F(AIServiceTest, VendorAccountCheckStoresAnApprovedKeyAndEveryProblemIsOffline) {
  struct Case {
    Response response;
    QString status;
  };
  // The body matters more than the HTTP status: a 404 with readable JSON still gives "pending". A
  // claimed key that is not included, or an unknown status, gives "none", and a body that is not
  // JSON gives "offline".
  const QList<Case> cases = {
      {{200, R"({"has_key":true,"api_key":"tk-123"})"}, "approved"},
      {{404, R"({"has_key":false,"status":"pending"})"}, "pending"},
      {{200, R"({"has_key":true})"}, "none"},
      {{200, R"({"status":"refused"})"}, "none"},
      {{200, "<html>"}, "offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.toStdString());
    // Drops the key stored by an earlier turn, so the check at the end of the turn reflects this
    // answer alone. The device identifier is left in place on purpose, as the checks after the
    // loop rely on it being reused.
    docs.secureStore->values.remove("wg_yos_pva_wwlkiceooa");
    server.setHandler([&](const Request&) { return c.response; });
    TarvelinkoAccess access(nullptr, 200);
    QObject context;
    QString status;
    access.checkKey(&context, [&](const QString& s) { status = s; });
    EXPECT_TRUE(waitFor([&] { return !status.isEmpty(); }, 10000));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(docs.secureStore->values.value("wg_yos_pva_wwlkiceooa"), c.status == "approved" ? "tk-123" : "");
  }
  // One identifier for the installation, sent URL-encoded.
  const QString uid = docs.secureStore->values.value("device_uid");
  EXPECT_TRUE(QRegularExpression("^linux_flutter_[0-9a-z]+_[0-9a-z]+$").match(uid).hasMatch()) << uid.toStdString();
  // All five checks must have sent the identifier that is in the store now, which shows that it
  // was made once and then reused.
  for (const Request& r : server.requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/vendeur/api/ai-access.php?uid=" + uid.toUtf8());
  }

  server.setHandler([](const Request&) {
    Response r;
    r.stall = true;
    return r;
  });
  // The same limit of 200 ends a check whose server stays mute, and the result is a status like
  // the others, not an error.
  TarvelinkoAccess access(nullptr, 200);
  QObject context;
  QString status;
  access.checkKey(&context, [&](const QString& s) { status = s; });
  EXPECT_TRUE(waitFor([&] { return !status.isEmpty(); }, 10000));
  EXPECT_EQ(status, "offline");
}

// The identifier is put in the store beforehand, so the request body can be compared with a fixed
// value.
TEST_F(AIServiceTest, AccessRequestDescribesThisComputerAndReadsEachAnswer) {
  docs.secureStore->values.insert("device_uid", "linux_flutter_abc_12");
  struct Case {
    QByteArray answer;
    std::optional<QPair<QString, QString>> result;
    QString error;
  };
  // The server's own message wins over the default French one. An approval without a key is
  // treated as an error, since there would be nothing to store.
  const QList<Case> cases = {
      {R"({"approved":true,"api_key":"tk-9"})", QPair<QString, QString>("approved", "Votre clé a été générée automatiquement."), ""},
      {R"({"pending":true})", QPair<QString, QString>("pending", "En attente de validation par l'administrateur."), ""},
      {R"({"pending":true,"message":"Merci !"})", QPair<QString, QString>("pending", "Merci !"), ""},
      {R"({"error":"Email invalide"})", std::nullopt, "Email invalide"},
      {R"({"approved":true})", std::nullopt, "Erreur inconnue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.toStdString());
    server.setHandler([&](const Request&) { return Response{200, c.answer}; });
    TarvelinkoAccess access;
    QObject context;
    bool answered = false;
    std::optional<QPair<QString, QString>> result;
    QString error;
    access.requestAccess("a@b.fr", "Jeanne Dupré", "", &context, [&](const auto& r, const QString& e) {
      result = r;
      error = e;
      answered = true;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }, 10000));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, c.error);
  }
  // The first case stored this key; the pending and failed answers that followed must not have
  // erased it.
  EXPECT_EQ(docs.secureStore->values.value("wg_yos_pva_wwlkiceooa"), "tk-9");
  // The form fields are the same in each turn, so looking at the first request is enough.
  const Request& req = server.requests.first();
  EXPECT_EQ(req.target, "/vendeur/api/ai-access.php");
  EXPECT_EQ(req.headers.value("accept"), "application/json");
  const Json body = Json::parse(req.body.toStdString());
  EXPECT_EQ(body["nom"], "Jeanne Dupré");
  EXPECT_EQ(body["email"], "a@b.fr");
  EXPECT_EQ(body["telephone"], "");
  EXPECT_EQ(body["device_uid"], "linux_flutter_abc_12");
  EXPECT_EQ(body["device_brand"], "flutter");
  EXPECT_EQ(body["device_model"], "linux");
  EXPECT_TRUE(QString::fromStdString(body["device_os"].get<std::string>()).startsWith("linux "));
}

}  // namespace
