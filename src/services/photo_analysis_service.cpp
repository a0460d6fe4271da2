/*
 * Sends one photo to the configured AI provider and turns the model's text into an
 * ElecGazAnalysis. analyzeElecGazPhoto gets the address, body, headers and extract function from
 * visionRequest, posts them, then hands the extracted text to parsePhotoAnalysis. What differs
 * between providers stays inside visionRequest, so the handling of the answer is common to them. A
 * failed request or an unreadable answer ends as an error text given to done. loadVisionConfig
 * comes before all this, to choose the configuration, and formatAnalysisMessage after it, to make
 * the text shown.
 */
#include "services/photo_analysis_service.h"

#include <QRegularExpression>

#include <stdexcept>

#include "platform/platform.h"
#include "platform/secure_store.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/asset_bundle.h"
#include "shared/http_client.h"
#include "platform/error_text.h"

namespace {

const char* kVisionUserText = "Analyse cette photo d'installation électrique ou gaz.";

QString visionPrompt() {
  // Read and trimmed at the first call, then kept for the life of the process.
  static const QString prompt = AssetBundle::text("assets/prompts/vision_elec_gaz.txt").trimmed();
  return prompt;
}

// A JSON value as text: null and absent give nothing.
std::optional<QString> optionalText(const Json& object, const char* key) {
  // contains() has to come before the []: on a const object, nlohmann's operator[] with an absent
  // key is undefined behaviour.
  if (!object.is_object() || !object.contains(key) || object[key].is_null()) return std::nullopt;
  const Json& v = object[key];
  // A model may answer with another type than asked: the number 12 becomes "12" and a list its
  // JSON text, instead of get<std::string>() throwing.
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

// The fallback replaces an absent or null value only; an empty string in the answer stays empty.
QString textOr(const Json& object, const char* key, const QString& fallback = {}) {
  return optionalText(object, key).value_or(fallback);
}


// The path is added to the base's own, not put in its place: a base ending in /proxy gives
// /proxy/v1/messages. It must therefore start with a slash.
QUrl providerUrl(const char* key, const char* fallback, const QString& path) {
  QUrl url = VendorService::resolve(QUrl(ServiceUrls::read(key, fallback)), QString());
  url.setPath(url.path() + path);
  return url;
}

// What one provider needs for a photo. extract takes the parsed answer and gives the model's text;
// it may throw, so it is called inside a try block.
struct VisionRequest {
  QUrl url;
  Json body;
  HttpClient::Headers headers;
  std::function<QString(const Json&)> extract;
};

// Builds the request without sending it; a provider with no branch here gives nullopt. The lambdas
// returned as extract capture nothing, so they can outlive this call, unlike chatBody, which
// refers to the locals.
std::optional<VisionRequest> visionRequest(const AIConfig& config, const QString& mime, const QString& data) {
  // "auto" and an unset model both become empty, so the branches below have a single case in which
  // to put their default.
  const QString model = config.model.isEmpty() || config.model == "auto" ? QString() : config.model;
  const std::string prompt = visionPrompt().toStdString();
  const std::string user = kVisionUserText;
  const QByteArray bearer = "Bearer " + config.apiKey.toUtf8();
  const std::string dataUri = ("data:" + mime + ";base64," + data).toStdString();
  const auto chatBody = [&](const QString& chosenModel) {
    return Json{{"model", chosenModel.toStdString()},
                {"messages", Json::array({{{"role", "system"}, {"content", prompt}},
                                          {{"role", "user"},
                                           {"content", Json::array({{{"type", "text"}, {"text", user}},
                                                                    {{"type", "image_url"},
                                                                     {"image_url", {{"url", dataUri}}}}})}}})},
                {"temperature", 0.1},
                {"max_tokens", 2000}};
  };
  // Path to the text in the chat completions format, shared by the OpenAI, Mistral and NVIDIA
  // branches.
  const auto chatText = [](const Json& a) { return textAtPath(a, {"choices", 0, "message", "content"}); };
  const QString& p = config.provider;
  if (p == "openai") {
    Json body = chatBody(model.isEmpty() ? "gpt-4o-mini" : model);
    // Asks for an answer that is a bare JSON object. The NVIDIA branch does not set it;
    // parsePhotoAnalysis also accepts JSON inside a Markdown fence.
    body["response_format"] = {{"type", "json_object"}};
    return VisionRequest{providerUrl(ServiceUrls::kOpenAiKey, ServiceUrls::kOpenAiDefault, "/v1/chat/completions"),
                         body, {{"Authorization", bearer}}, chatText};
  }
  if (p == "mistral") {
    // The configured model is not used here: Mistral photos go to this one whatever the settings
    // say.
    Json body = chatBody("pixtral-large-latest");
    body["response_format"] = {{"type", "json_object"}};
    return VisionRequest{providerUrl(ServiceUrls::kMistralKey, ServiceUrls::kMistralDefault, "/v1/chat/completions"),
                         body, {{"Authorization", bearer}}, chatText};
  }
  if (p == "nvidia") {
    // A configured model is kept only when its name contains "vision", in any case. An empty one,
    // or a text model's name, gives way to the default.
    const QString chosen = model.contains("vision", Qt::CaseInsensitive) ? model : "meta/llama-3.2-90b-vision-instruct";
    return VisionRequest{providerUrl(ServiceUrls::kNvidiaKey, ServiceUrls::kNvidiaDefault, "/v1/chat/completions"),
                         chatBody(chosen), {{"Authorization", bearer}, {"Accept", "application/json"}}, chatText};
  }
  if (p == "claude") {
    // The Messages API takes the system prompt as a field of its own, not as a message, and the
    // image as plain base64 beside its media type, so dataUri is not used.
    const Json body = {
        {"model", (model.isEmpty() ? QString("claude-sonnet-4-20250514") : model).toStdString()},
        {"max_tokens", 2000},
        {"system", prompt},
        {"messages",
         Json::array({{{"role", "user"},
                       {"content", Json::array({{{"type", "image"},
                                                 {"source", {{"type", "base64"},
                                                             {"media_type", mime.toStdString()},
                                                             {"data", data.toStdString()}}}},
                                                {{"type", "text"}, {"text", user}}})}}})},
        {"temperature", 0.1}};
    return VisionRequest{providerUrl(ServiceUrls::kAnthropicKey, ServiceUrls::kAnthropicDefault, "/v1/messages"), body,
                         {{"x-api-key", config.apiKey.toUtf8()}, {"anthropic-version", "2023-06-01"}},
                         [](const Json& a) { return textAtPath(a, {"content", 0, "text"}); }};
  }
  if (p == "gemini") {
    // The model is part of the address here, not of the body.
    const QString chosen = model.isEmpty() ? "gemini-2.5-flash" : model;
    const Json body = {
        {"systemInstruction", {{"parts", Json::array({{{"text", prompt}}})}}},
        {"contents", Json::array({{{"role", "user"},
                                   {"parts", Json::array({{{"inlineData", {{"mimeType", mime.toStdString()},
                                                                           {"data", data.toStdString()}}}},
                                                          {{"text", user}}})}}})},
        {"generationConfig", {{"temperature", 0.1}, {"responseMimeType", "application/json"}}}};
    // The key goes in a header: a query string ends up in logs and proxies.
    return VisionRequest{providerUrl(ServiceUrls::kGeminiKey, ServiceUrls::kGeminiDefault,
                                     "/v1beta/models/" + chosen + ":generateContent"),
                         body, {{"x-goog-api-key", config.apiKey.toUtf8()}},
                         [](const Json& a) { return textAtPath(a, {"candidates", 0, "content", "parts", 0, "text"}); }};
  }
  // The proxy is sent no model, so config.model has no effect in this branch.
  if (p == "tarvelinko") {
    const Json body = {{"prompt", user},
                       {"context_type", "vision"},
                       {"system_prompt", prompt},
                       {"image_base64", data.toStdString()},
                       {"image_mime", mime.toStdString()}};
    return VisionRequest{VendorService::resolve(VendorService::baseUrl(), "/api/ai-proxy.php"), body,
                         {{"X-Api-Key", config.apiKey.toUtf8()}}, [](const Json& a) {
                           const QString response = textAtPath(a, {"response"});
                           // The proxy tells success inside the body, so a 2xx status is not
                           // enough. Only the JSON value true counts, not 1 or "true", and the
                           // text must not be empty. Otherwise the proxy's error text, or a fixed
                           // one, is thrown and reaches the user through the catch in
                           // analyzeElecGazPhoto.
                           if (a.value("success", Json()) == Json(true) && !response.isEmpty()) return response;
                           const QString error = textAtPath(a, {"error"});
                           throw std::runtime_error(
                               (error.isEmpty() ? QString("Tarvelinko proxy: réponse vide") : error).toStdString());
                         }};
  }
  return std::nullopt;
}

}  // namespace

// Keep this list in step with the branches of visionRequest: loadVisionConfig trusts it, and a
// name without a branch would be chosen there and then refused. The comparison is case-sensitive.
bool isVisionProvider(const QString& provider) {
  return QStringList{"tarvelinko", "openai", "claude", "gemini", "mistral", "nvidia"}.contains(provider);
}

// Narrower than isVisionProvider: Mistral and NVIDIA have a branch in visionRequest but are left
// out here.
bool isPhotoActionProvider(const QString& provider) {
  return QStringList{"tarvelinko", "openai", "claude", "gemini"}.contains(provider);
}

void loadVisionConfig(std::function<void(AIConfig)> done) {
  AISettings::load([done](AIConfig loaded) {
    // Both conditions matter: a vision provider without a key falls through to the vendor's key,
    // as does a provider that cannot see images.
    if (isVisionProvider(loaded.provider) && !loaded.apiKey.isEmpty()) {
      done(loaded);
      return;
    }
    const QString vendorKey = QString::fromUtf8(aiProviderInfo("tarvelinko")->keyName);
    Platform::secureStore().read(vendorKey, [loaded, done](std::optional<QString> value, QString error) {
      // A read error, an absent key and an empty key are treated alike. The settings then go back
      // unchanged, possibly with a provider that analyzeElecGazPhoto will refuse with its own
      // message.
      if (!error.isEmpty() || !value || value->isEmpty()) {
        done(loaded);
        return;
      }
      // Built afresh instead of copied from loaded, so that the other provider's key and model do
      // not go along; only ollamaUrl is carried over.
      AIConfig vendor;
      vendor.provider = "tarvelinko";
      vendor.apiKey = *value;
      vendor.model = "auto";
      vendor.ollamaUrl = loaded.ollamaUrl;
      done(vendor);
    });
  });
}

QString photoMediaType(const QString& fileName) {
  return fileName.toLower().endsWith(".png") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
}

// An unsupported provider or a refused address is answered through done before this function
// returns, with nothing sent. Callers must be ready for done to run during the call itself.
void analyzeElecGazPhoto(const AIConfig& config, const AnalysisPhoto& photo, const QObject* context,
                         AnalysisDone done, HttpClient* http, int timeoutMs) {
  const QString mime = photoMediaType(photo.fileName);
  const std::optional<VisionRequest> request =
      visionRequest(config, mime, QString::fromLatin1(photo.bytes.toBase64()));
  if (!request) {
    done(std::nullopt, "Vision non supportée pour " + config.provider +
                           ". Utilisez Tarvelinko, OpenAI, Claude, Gemini, Mistral ou NVIDIA.");
    return;
  }
  // Tested on the final address and before the post, because the request carries the API key and
  // the photo.
  if (!VendorService::isAcceptableBase(request->url)) {
    done(std::nullopt, QString("Erreur IA : adresse du service refusée (https obligatoire)."));
    return;
  }
  HttpClient& client = http ? *http : HttpClient::shared();
  // Copied out because request ends with this function, while the callback keeps its own copy for
  // when the answer comes.
  const auto extract = request->extract;
  client.post(
      request->url, QByteArray::fromStdString(request->body.dump()), "application/json", timeoutMs, context,
      [extract, done](const HttpResponse& response) {
        // Status 0 means that no HTTP answer came. It is handled before ok() so that the user
        // reads the network's cause and not "Erreur IA 0".
        if (response.status == 0) {
          done(std::nullopt, "Erreur IA : " + (response.error.isEmpty() ? QString("service injoignable.")
                                                                         : response.error));
          return;
        }
        if (!response.ok()) {
          done(std::nullopt, "Erreur IA " + QString::number(response.status) + ": " +
                                 response.quotableBody(200));
          return;
        }
        const Json answer = json::tryParse(response.body);
        if (answer.is_discarded()) {
          done(std::nullopt, QString("Erreur IA : réponse illisible."));
          return;
        }
        // extract and parsePhotoAnalysis both report by throwing; caught here, their message
        // becomes the error text.
        try {
          done(parsePhotoAnalysis(extract(answer)), QString());
        } catch (const std::exception& e) {
          done(std::nullopt, userErrorText(e));
        }
      },
      request->headers);
}

ElecGazAnalysis parsePhotoAnalysis(const QString& text) {
  // Takes the inside of the first Markdown fence, with or without the json tag, and drops the text
  // around it: a sentence, then ```json {"a":1} ```, leaves {"a":1}. Text without a fence is
  // parsed whole.
  static const QRegularExpression fenced(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"));
  // Comes before the regular expression and the parser, which both go through the whole text.
  checkAnswerSize(text);
  QString cleaned = text.trimmed();
  const QRegularExpressionMatch block = fenced.match(cleaned);
  if (block.hasMatch()) cleaned = block.captured(1).trimmed();
  Json answer;
  try {
    answer = json::parse(cleaned);
  } catch (const Json::exception& e) {
    throw failure(QStringLiteral("Impossible de parser la réponse IA: ") + userErrorText(e));
  }
  ElecGazAnalysis analysis;
  // Valid JSON that is not an object, such as a list or a number, gives the default values of
  // ElecGazAnalysis.
  if (!answer.is_object()) return analysis;
  // contains() also guards the []: answer is not const, so reading an absent key that way would
  // add it as null.
  if (answer.contains("anomalies") && answer["anomalies"].is_array()) checkAnswerItems(answer["anomalies"], "anomalies");
  checkAnswerTexts(answer, {"type", "marque", "modele", "code_domaine", "gravite", "etat_general"});
  if (answer.contains("appareil") && answer["appareil"].is_object()) {
    const Json& a = answer["appareil"];
    AppareilDetecte appareil;
    appareil.type = textOr(a, "type", "autre");
    // Brand and model stay optional, without a fallback, so that formatAnalysisMessage can leave
    // out their lines.
    appareil.marque = optionalText(a, "marque");
    appareil.modele = optionalText(a, "modele");
    appareil.description = textOr(a, "description");
    analysis.appareil = appareil;
  }
  if (answer.contains("anomalies") && answer["anomalies"].is_array()) {
    for (const Json& entry : answer["anomalies"]) {
      // A stray entry, such as a bare string, is skipped without losing the others.
      if (!entry.is_object()) continue;
      analysis.anomalies.append({textOr(entry, "code_domaine"), textOr(entry, "gravite"), textOr(entry, "description")});
    }
  }
  analysis.etatGeneral = textOr(answer, "etat_general", "correct");
  analysis.commentaire = textOr(answer, "commentaire");
  return analysis;
}

// Each empty string put in lines becomes a blank line between sections once joined. With no
// appliance, no anomaly and no comment, the result is the "Aucune anomalie" line, a blank line and
// "État : correct".
QString formatAnalysisMessage(const ElecGazAnalysis& analysis) {
  QStringList lines;
  if (analysis.appareil) {
    const AppareilDetecte& a = *analysis.appareil;
    lines << "📷 Appareil détecté :" << "Type : " + a.type;
    if (a.marque) lines << "Marque : " + *a.marque;
    if (a.modele) lines << "Modèle : " + *a.modele;
    lines << a.description << QString();
  }
  if (!analysis.anomalies.isEmpty()) {
    lines << "⚠️ " + QString::number(analysis.anomalies.size()) + " anomalie(s) :";
    for (const AnomalieElecGaz& an : analysis.anomalies)
      lines << "• [" + an.gravite + "] " + an.codeDomaine + " — " + an.description;
    lines << QString();
  } else {
    lines << "✅ Aucune anomalie détectée" << QString();
  }
  QString state = "État : " + analysis.etatGeneral;
  if (!analysis.commentaire.isEmpty()) state += "\n" + analysis.commentaire;
  lines << state;
  return lines.join('\n');
}
