/*
 * Sends a dictated description to the configured model provider and turns its answer into checked
 * JSON rooms or UDs. AISettings keeps the configuration in the secure store; callProvider shapes
 * the request for one provider, post sends it and extracts the text, and the parsers bound and
 * complete what came back. Parsers fail by throwing, which parseRoomsFromText and parseCrepUDs
 * turn into the error given to done. TarvelinkoAccess obtains a key from the vendor's service and
 * stores it where AISettings::load looks for it. Results come through callbacks, which must not
 * count on the calling object still being there.
 */
#include "services/ai_service.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <variant>
#include <chrono>
#include <stdexcept>

#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>

#include "platform/platform.h"
#include "platform/secure_store.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/asset_bundle.h"
#include "shared/http_client.h"
#include "platform/error_text.h"

// Each row gives the identifier compared in callProvider, the label shown, the secure store's name
// for the key and the model used when none is stored. An empty key name means that the provider
// takes no key. A new row also needs a branch in callProvider, which otherwise answers that the
// provider is not supported.
const QList<AIProviderInfo>& aiProviders() {
  static const QList<AIProviderInfo> table = {
      {"tarvelinko", "Tarvelinko", "wg_yos_pva_wwlkiceooa", "auto"},
      {"openai", "OpenAI", "ai_api_key_openai", "gpt-4o-mini"},
      {"claude", "Claude", "ai_api_key_claude", "claude-sonnet-4-20250514"},
      {"gemini", "Gemini", "ai_api_key_gemini", "gemini-2.5-flash"},
      {"mistral", "Mistral", "ai_api_key_mistral", "mistral-small-latest"},
      {"nvidia", "NVIDIA", "ai_api_key_nvidia", "meta/llama-3.3-70b-instruct"},
      {"ollama", "Ollama (local réseau)", "", "llama3.1"},
      {"ollama_cloud", "Ollama Cloud", "ai_api_key_ollama_cloud", "qwen3.5"},
  };
  return table;
}

// The pointer leads into the static table, so it stays valid for the rest of the run and is not
// the caller's to free. It is null for an identifier without a row, which a stored setting may
// well hold.
const AIProviderInfo* aiProviderInfo(const QString& id) {
  for (const AIProviderInfo& info : aiProviders())
    if (id == QLatin1String(info.id)) return &info;
  return nullptr;
}

// The user's own Ollama server needs no key, but ollama_cloud does. Only the presence of a key is
// tested: a wrong one shows up later as status 401 in post.
bool AIConfig::isConfigured() const { return provider == "ollama" || !apiKey.isEmpty(); }

QString AIConfig::label() const {
  const AIProviderInfo* info = aiProviderInfo(provider);
  const QString name = info ? QString::fromUtf8(info->label) : provider;
  // openai with gpt-4o-mini gives "OpenAI — gpt-4o-mini"; tarvelinko with auto gives "Tarvelinko"
  // alone, as auto names no particular model.
  if (model.isEmpty() || model == "auto") return name;
  return name + " — " + model;
}

namespace {

// Reads each key in turn (a failed read counts as absent) and answers with them all.
void readKeys(SecureStore& store, QStringList keys, std::shared_ptr<QMap<QString, QString>> found,
              std::function<void(QMap<QString, QString>)> done) {
  // Each step removes one key and starts the next from the callback of its read, so the reads run
  // one after another and done runs once, after the last. found is shared by the steps and
  // collects their values.
  if (keys.isEmpty()) {
    done(*found);
    return;
  }
  const QString key = keys.takeFirst();
  // The key name of a provider that takes no key is empty; it is passed over instead of being
  // asked of the store.
  if (key.isEmpty()) {
    readKeys(store, keys, found, std::move(done));
    return;
  }
  // store is captured by reference and must outlive the chain of reads; the rest is copied because
  // this call has returned by the time a later read answers.
  store.read(key, [&store, key, keys, found, done](std::optional<QString> value, QString error) {
    if (error.isEmpty() && value) found->insert(key, *value);
    readKeys(store, keys, found, done);
  });
}

// Writes each pair in turn, stopping at the first failure.
void writeKeys(SecureStore& store, QList<QPair<QString, QString>> pairs,
               std::function<void(QString)> done) {
  if (pairs.isEmpty()) {
    done(QString());
    return;
  }
  // Nothing is undone on failure: when the third write fails, the first two stay stored and done
  // gets the third one's error.
  const auto [key, value] = pairs.takeFirst();
  aiSecureWrite(store, key, value, [&store, pairs, done](QString error) {
    if (!error.isEmpty()) {
      done(error);
      return;
    }
    writeKeys(store, pairs, done);
  });
}

// A string comes without its quotes, null as an empty text, and other values as their JSON text:
// the number 12 gives "12".
QString textAt(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_null()) return QString();
  return QString::fromStdString(value.dump());
}


// The vendor proxy's own refusal, carrying its text as the whole error.
struct ProviderRefusal {
  QString message;
};

QUrl joined(const QString& base, const QString& path) { return VendorService::resolve(QUrl(base), path); }

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

void AISettings::load(std::function<void(AIConfig)> done) {
  SecureStore& store = Platform::secureStore();
  auto found = std::make_shared<QMap<QString, QString>>();
  // The reads take two rounds because the name of the key depends on the provider. The second
  // round adds to the same map, so the provider's entry is still in it.
  readKeys(store, {kProviderKey}, found, [&store, found, done](QMap<QString, QString> first) {
    const QString provider = first.value(kProviderKey, "tarvelinko");
    const AIProviderInfo* info = aiProviderInfo(provider);
    const QString keyName = info ? QString::fromUtf8(info->keyName) : QString();
    readKeys(store, {keyName, kModelKey, kOllamaUrlKey}, found,
             [provider, info, keyName, done](QMap<QString, QString> all) {
               AIConfig config;
               config.provider = provider;
               config.apiKey = keyName.isEmpty() ? QString() : all.value(keyName);
               // A stored model wins even when it is empty. Without one the provider's default
               // applies, or "auto" when the provider has no row.
               config.model = all.contains(kModelKey) ? all.value(kModelKey)
                                                      : QString::fromUtf8(info ? info->defaultModel : "auto");
               config.ollamaUrl = all.value(kOllamaUrlKey, AIConfig::kDefaultOllamaUrl);
               done(config);
             });
  });
}

// An optional left out keeps the stored value as it is, while an empty string is still passed on
// to be written. The provider is written first, then the key, the model and the Ollama address.
void AISettings::save(const QString& provider, const std::optional<QString>& apiKey,
                      const std::optional<QString>& model, const std::optional<QString>& ollamaUrl,
                      std::function<void(QString error)> done) {
  QList<QPair<QString, QString>> pairs{{kProviderKey, provider}};
  const AIProviderInfo* info = aiProviderInfo(provider);
  // The key goes under the name of the provider being saved, so the keys of the others stay in
  // place and are found again on switching back. For ollama, whose key name is empty, or for an
  // unknown provider, a key given here is ignored.
  if (info && *info->keyName && apiKey) pairs.append({QString::fromUtf8(info->keyName), *apiKey});
  if (model) pairs.append({kModelKey, *model});
  if (ollamaUrl) pairs.append({kOllamaUrlKey, *ollamaUrl});
  writeKeys(Platform::secureStore(), pairs, std::move(done));
}

QString buildUserMessage(const QString& text) {
  return "Voici la description dictée par le diagnostiqueur :\n\n\"" + text + "\"";
}

// Follows one step at a time, a name into an object or an index into an array. A missing member, a
// short array or a value of the wrong kind gives an empty text instead of an exception. With
// {"choices", 0, "message", "content"} and an answer of {"choices": []}, the size 0 is not above
// index 0, so the walk ends there. Indexes must not be negative.
QString textAtPath(const Json& root, std::initializer_list<std::variant<const char*, int>> path) {
  const Json* node = &root;
  for (const auto& step : path) {
    if (std::holds_alternative<int>(step)) {
      const int i = std::get<int>(step);
      if (!node->is_array() || int(node->size()) <= i) return QString();
      node = &(*node)[size_t(i)];
    } else {
      const char* key = std::get<const char*>(step);
      if (!node->is_object() || !node->contains(key)) return QString();
      node = &(*node)[key];
    }
  }
  return textAt(*node);
}

// A null http stands for the shared client, looked up when a request is sent. A client given here
// is kept as a plain pointer, so it must last as long as requests are made with it.
AIService::AIService(HttpClient* http, int timeoutMs) : http_(http), timeoutMs_(timeoutMs) {}

// Chooses by identifier the address, headers, body and the path to the text in the answer, then
// leaves the sending and its errors to post. Each branch returns right after moving done into
// post; using done after that would call an emptied function.
void AIService::callProvider(const AIConfig& config, const QString& text, const AICallOptions& options,
                             const QObject* context, TextDone done) {
  const QString id = config.provider;
  const QString userMessage = options.userMessage.value_or(buildUserMessage(text));
  // The form shared by the OpenAI-style and Ollama branches, with the system prompt as the first
  // message. Claude and Gemini take that prompt in a field of its own and build their messages
  // themselves.
  const Json chatMessages = Json::array({{{"role", "system"}, {"content", utf8(options.systemPrompt)}},
                                         {{"role", "user"}, {"content", utf8(userMessage)}}});
  const QByteArray bearer = "Bearer " + config.apiKey.toUtf8();

  if (id == "tarvelinko") {
    // For the pieces context the proxy gets the bare dictation. Any other context sends the whole
    // user message, which for crep also names the room.
    const Json body = {{"prompt", utf8(options.contextType == "pieces" ? text : userMessage)},
                       {"context_type", utf8(options.contextType)},
                       {"system_prompt", utf8(options.systemPrompt)}};
    const Extract extract = [](const Json& answer) {
      if (answer.value("success", Json()) == Json(true)) return textAtPath(answer, {"response"});
      const QString error = textAtPath(answer, {"error"});
      // Thrown, not returned, because a returned text would pass for the model's answer. post
      // catches it and gives the message as it stands, since it already begins with the provider's
      // name.
      throw ProviderRefusal{"Tarvelinko : " + (error.isEmpty() ? QString("réponse invalide") : error)};
    };
    post(VendorService::resolve(VendorService::baseUrl(), "/api/ai-proxy.php"), body, extract,
         {{"X-Api-Key", config.apiKey.toUtf8()}}, "Tarvelinko", context, std::move(done));
    return;
  }
  if (id == "openai" || id == "mistral" || id == "nvidia") {
    Json body = {{"model", utf8(config.model)}, {"temperature", options.temperature}, {"messages", chatMessages}};
    // nvidia is sent no JSON mode, so its answer may have prose around the object. The parsers
    // cope with that, as they look for the outer braces themselves.
    if (id != "nvidia") body["response_format"] = {{"type", "json_object"}};
    if (id == "nvidia") body["max_tokens"] = 4096;
    const QString base = id == "openai"    ? ServiceUrls::read(ServiceUrls::kOpenAiKey, ServiceUrls::kOpenAiDefault)
                         : id == "mistral" ? ServiceUrls::read(ServiceUrls::kMistralKey, ServiceUrls::kMistralDefault)
                                           : ServiceUrls::read(ServiceUrls::kNvidiaKey, ServiceUrls::kNvidiaDefault);
    const Extract extract = [](const Json& a) { return textAtPath(a, {"choices", 0, "message", "content"}); };
    // The row is used without a null check because the three identifiers of this branch are all in
    // the table; removing one there would break this line.
    post(joined(base, "/v1/chat/completions"), body, extract, {{"Authorization", bearer}},
         QString::fromUtf8(aiProviderInfo(id)->label), context, std::move(done));
    return;
  }
  if (id == "claude") {
    const Json body = {{"model", utf8(config.model)},
                       {"max_tokens", 4096},
                       {"temperature", options.temperature},
                       {"system", utf8(options.systemPrompt)},
                       {"messages", Json::array({{{"role", "user"}, {"content", utf8(userMessage)}}})}};
    const Extract extract = [](const Json& a) { return textAtPath(a, {"content", 0, "text"}); };
    post(joined(ServiceUrls::read(ServiceUrls::kAnthropicKey, ServiceUrls::kAnthropicDefault), "/v1/messages"),
         body, extract, {{"x-api-key", config.apiKey.toUtf8()}, {"anthropic-version", "2023-06-01"}}, "Claude",
         context, std::move(done));
    return;
  }
  if (id == "gemini") {
    const Json body = {
        {"systemInstruction", {{"parts", Json::array({{{"text", utf8(options.systemPrompt)}}})}}},
        {"contents", Json::array({{{"role", "user"}, {"parts", Json::array({{{"text", utf8(userMessage)}}})}}})},
        {"generationConfig", {{"temperature", options.temperature}, {"responseMimeType", "application/json"}}}};
    const Extract extract = [](const Json& a) {
      return textAtPath(a, {"candidates", 0, "content", "parts", 0, "text"});
    };
    // The key goes in a header: a query string ends up in logs and proxies.
    QUrl url = joined(ServiceUrls::read(ServiceUrls::kGeminiKey, ServiceUrls::kGeminiDefault), QString());
    // The model is part of the path here, as in "/v1beta/models/gemini-2.5-flash:generateContent",
    // so it is absent from the body.
    url.setPath(url.path() + "/v1beta/models/" + config.model + ":generateContent");
    post(url, body, extract, {{"x-goog-api-key", config.apiKey.toUtf8()}}, "Gemini", context, std::move(done));
    return;
  }
  if (id == "ollama" || id == "ollama_cloud") {
    // Streaming is turned off because post decodes the whole body as a single JSON value; a stream
    // of partial objects would be reported as unreadable.
    const Json body = {{"model", utf8(config.model)}, {"stream", false}, {"format", "json"}, {"messages", chatMessages}};
    const Extract extract = [](const Json& a) { return textAtPath(a, {"message", "content"}); };
    if (id == "ollama") {
      post(joined(config.ollamaUrl.trimmed(), "/api/chat"), body, extract, {}, "Ollama", context, std::move(done),
           /*ownServer=*/true);
    } else {
      post(joined(ServiceUrls::read(ServiceUrls::kOllamaCloudKey, ServiceUrls::kOllamaCloudDefault), "/api/chat"),
           body, extract, {{"Authorization", bearer}}, "Ollama", context, std::move(done));
    }
    return;
  }
  // Reached when no branch knows the identifier. done is still called, so that a caller waiting
  // for the answer is released.
  done(std::nullopt, "Fournisseur IA « " + id + " » non pris en charge sur cette version.");
}

// Sends one request without retry and ends in done, either with a text and an empty error or with
// no text and a French message. A refused address calls done before post returns, so callers must
// have their state ready beforehand.
void AIService::post(const QUrl& url, const Json& body, Extract extract,
                     const QList<QPair<QByteArray, QByteArray>>& headers, const QString& label,
                     const QObject* context, TextDone done, bool ownServer) {
  // Only the user's own model server, which gets no key, may be reached in plain http.
  const bool plainAllowed = ownServer && url.scheme() == "http" && !url.host().isEmpty();
  if (!VendorService::isAcceptableBase(url) && !plainAllowed) {
    done(std::nullopt, label + " : adresse du service refusée (https obligatoire).");
    return;
  }
  HttpClient& http = http_ ? *http_ : HttpClient::shared();
  const QByteArray payload = QByteArray::fromStdString(body.dump());
  // The callback copies extract, label and done and uses no member, so it does not need this
  // service to be alive when the answer comes.
  http.post(url, payload, "application/json", timeoutMs_, context,
            [extract, label, done](const HttpResponse& response) {
              // Status 0 means that no HTTP answer came at all. 401 and 429 are tested before the
              // general case because the user can act on them; another status is shown with its
              // number and a part of the body.
              if (response.status == 0) {
                done(std::nullopt, label + " : " + (response.error.isEmpty() ? QString("service injoignable.")
                                                                              : response.error));
                return;
              }
              if (response.status == 401) {
                done(std::nullopt, label + " : clef API invalide ou expirée.");
                return;
              }
              if (response.status == 429) {
                done(std::nullopt, label + " : quota dépassé ou trop de requêtes. Réessayez dans un instant.");
                return;
              }
              if (response.status != 200) {
                done(std::nullopt, label + " " + QString::number(response.status) + ": " +
                                       response.quotableBody(200));
                return;
              }
              const Json answer = json::tryParse(response.body);
              // This also catches a body that is not JSON, since a discarded value is not an
              // object. It has to come before extract, where value() would throw on any other
              // kind.
              if (!answer.is_object()) {
                done(std::nullopt, label + " : réponse illisible.");
                return;
              }
              QString text;
              try {
                text = extract(answer);
              } catch (const ProviderRefusal& refusal) {
                done(std::nullopt, refusal.message);
                return;
              }
              // An answer whose text is not at the expected path ends here too, as textAtPath
              // gives an empty text for it.
              if (text.trimmed().isEmpty()) {
                done(std::nullopt, label + " : réponse vide. Le modèle n'a pas généré de contenu.");
                return;
              }
              done(text, QString());
            },
            headers);
}

namespace {

// The label of the provider table, the identifier when it has no entry.
QString providerLabel(const QString& id) {
  const AIProviderInfo* info = aiProviderInfo(id);
  return info ? QString::fromUtf8(info->label) : id;
}

// The message travels as UTF-8 in the exception up to parseRoomsFromText or parseCrepUDs, where
// userErrorText turns it into the error for the user.
[[noreturn]] void failWith(const QString& message) { throw std::runtime_error(message.toStdString()); }

// The span from the first "{" to the last "}" decoded as a JSON object.
Json objectBetweenBraces(const QString& text, const QString& prefix, int quoted) {
  // Prose around the object is thus ignored: in "Voici : {"a":1} fin" the braces are at 8 and 14,
  // and the 7 characters from 8 are decoded. Two separate objects would be taken as one span,
  // together with what lies between them.
  const qsizetype open = text.indexOf('{');
  const qsizetype close = text.lastIndexOf('}');
  // The start of the answer is added to each error, so that the user can see what the model really
  // sent.
  const QString raw = "\n\nRéponse brute :\n" + text.left(quoted);
  if (open < 0 || close <= open) failWith(prefix + "pas de JSON." + raw);
  Json value;
  try {
    value = json::parse(text.mid(open, close - open + 1));
  } catch (const Json::exception& e) {
    failWith(prefix + userErrorText(e) + raw);
  }
  if (!value.is_object()) failWith(prefix + "la réponse n'est pas un objet JSON." + raw);
  return value;
}

// Each description field with the words that must occur in the dictation to keep it,
// and the counter that goes with it.
struct KeywordRow {
  const char* field;
  // Null when the field has no counter. Otherwise the counter is removed together with its field,
  // so that no number of doors is left without doors.
  const char* counter;
  // Written in lower case without accents, as normalize leaves the dictation: "béton" with its
  // accent would not match anything.
  QStringList keywords;
};

const QList<KeywordRow>& keywordRows() {
  // A word may serve several rows: "pierre" keeps both sol and mur. Words are matched as parts of
  // the text, so "porte" also covers "portes".
  static const QList<KeywordRow> rows = {
      {"sol", nullptr, {"sol", "plancher", "parquet", "carrelage", "tomette", "lino", "moquette", "vinyle",
                        "flooring", "dalle", "beton", "marbre", "pierre", "tapis"}},
      {"mur", "nb_murs", {"mur", "paroi", "cloison", "wall", "platre", "peint", "peinture", "papier peint", "lambris",
                          "placo", "brique", "pierre", "enduit", "tadelakt", "tapisserie", "toile de verre", "crepi",
                          "faience"}},
      {"plafond", nullptr, {"plafond", "ceiling", "staff", "moulure", "rosace", "poutre"}},
      {"plinthes", "nb_plinthes", {"plinthe", "baseboard"}},
      {"portes", "nb_portes", {"porte", "door", "battant"}},
      {"fenetres", "nb_fenetres", {"fenetre", "window", "vitrage", "vitree", "baie", "velux", "oeil de boeuf",
                                   "oeil-de-boeuf", "guillotine", "ouvrant"}},
      {"volets", nullptr, {"volet", "shutter", "persienne", "roulant"}},
      {"garde_corps", nullptr, {"garde-corps", "garde corps", "balustrade", "rambarde", "main courante", "balcon",
                                "escalier"}},
      {"embrasures", nullptr, {"embrasure", "chambranle", "encadrement"}},
  };
  return rows;
}

const QStringList& anomalyWords() {
  // stripHallucinatedFields looks for these words twice, in the dictation and then in each extra,
  // so they follow the same spelling rule as the keywords.
  static const QStringList words = {"anomalie", "pathologie", "defaut", "humidite", "moisissure", "fissure",
                                    "infiltration", "degat", "degats", "plomb", "amiante", "termite", "merule",
                                    "suspect", "desordre", "probleme", "usure", "ecaille", "degrade"};
  return words;
}


}  // namespace

QString roomsSystemPrompt() {
  // The asset is read on the first call and kept for the rest of the run; later calls return the
  // same text.
  static const QString prompt = AssetBundle::text("assets/prompts/pieces_system.txt").trimmed();
  return prompt;
}

QString crepSystemPrompt() {
  static const QString prompt = AssetBundle::text("assets/prompts/crep_system.txt").trimmed();
  return prompt;
}

QString buildCrepUserMessage(const QString& text, const QString& pieceNom) {
  return "Pièce en cours : \"" + pieceNom + "\"\n\nDescription dictée par le diagnostiqueur :\n\"" + text +
         "\"\n\nGénère les UDs CREP correspondantes.";
}

// Lower-cases first, then replaces each accented letter by the one at the same position in the
// second string, so the two must stay aligned. In "Fenêtre", ê is at 5 in the first string and e
// at 5 in the second, which gives "fenetre".
QString AIService::normalize(const QString& text) {
  static const QString from = QString::fromUtf8("àâäéèêëîïôöùûüçñÀÂÄÉÈÊËÎÏÔÖÙÛÜÇÑ");
  static const QString to = QStringLiteral("aaaeeeeiioouuucnAAAEEEEIIOOUUUCN").toLower();
  QString out = text.toLower();
  for (QChar& c : out) {
    const qsizetype i = from.indexOf(c);
    if (i >= 0) c = to.at(i);
  }
  return out;
}

// A plain search for parts of words, without changing case or accents: both sides must be
// normalized beforehand. An empty list gives false.
bool AIService::containsAny(const QString& text, const QStringList& words) {
  for (const QString& word : words)
    if (text.contains(word)) return true;
  return false;
}

// Removes from the rooms what the dictation gives no ground for. The test is on the whole
// dictation, not on the part about one room: a word spoken for the kitchen keeps that field in the
// other rooms too. Entries of rooms must be objects, as parseAIResponse returns them, because the
// description is written back into a copy of each.
QList<Json> AIService::stripHallucinatedFields(const QList<Json>& rooms, const QString& text) {
  const QString norm = normalize(text);
  const bool anomalySpoken = containsAny(norm, anomalyWords());
  QList<Json> out;
  for (const Json& room : rooms) {
    Json descriptif = room.is_object() && room.contains("descriptif") && room["descriptif"].is_object()
                          ? room["descriptif"]
                          : Json::object();
    for (const KeywordRow& row : keywordRows()) {
      // With "parquet au sol, murs peints", sol, mur and nb_murs stay, while portes and nb_portes
      // go, along with the other rows. Erasing a field that is absent does nothing.
      if (containsAny(norm, row.keywords)) continue;
      descriptif.erase(row.field);
      if (row.counter) descriptif.erase(row.counter);
    }
    // Once the dictation mentions an anomaly, the extras are left alone. Otherwise those whose
    // label or value speaks of one are dropped and the rest stay in their order.
    if (descriptif.contains("extras") && descriptif["extras"].is_array() && !anomalySpoken) {
      Json kept = Json::array();
      for (const Json& extra : descriptif["extras"]) {
        const QString label = normalize(json::text(extra, "label"));
        const QString value = normalize(json::text(extra, "value"));
        if (!containsAny(label, anomalyWords()) && !containsAny(value, anomalyWords())) kept.push_back(extra);
      }
      descriptif["extras"] = kept;
    }
    Json copy = room;
    copy["descriptif"] = descriptif;
    out.append(copy);
  }
  return out;
}

// An answer is data to be checked like any imported file: a model that goes astray can
// send thousands of items or megabytes of text, which no screen can show.
void checkAnswerSize(const QString& raw) {
  // Called ahead of the fences and the JSON, so that an oversized answer costs no parsing.
  if (raw.size() > AIService::kMaxAnswerBytes)
    failWith(QStringLiteral("Réponse IA refusée : elle est trop volumineuse. Raccourcissez la dictée puis réessayez."));
}

// Too many items refuse the whole answer instead of cutting it short, so the user does not miss
// that a part was lost. The limit itself is still accepted. what must be UTF-8, as in "pièces".
void checkAnswerItems(const Json& items, const char* what) {
  if (items.size() > size_t(AIService::kMaxItemsPerAnswer))
    failWith(QStringLiteral("Réponse IA refusée : %1 %2, %3 au plus par dictée. Dictez en plusieurs fois.")
                 .arg(items.size())
                 .arg(QString::fromUtf8(what))
                 .arg(AIService::kMaxItemsPerAnswer));
}

// Every text of the item within its bound; names (nameKeys) within the shorter one.
void checkAnswerTexts(const Json& item, std::initializer_list<const char*> nameKeys) {
  // Held in a std::function so that it can call itself by name. It goes down through objects and
  // lists, so a name such as "label" gets the shorter bound at any depth, also inside the extras.
  std::function<void(const Json&, const QString&)> walk = [&](const Json& value, const QString& key) {
    if (value.is_string()) {
      const bool isName = std::any_of(nameKeys.begin(), nameKeys.end(), [&](const char* k) { return key == k; });
      const int limit = isName ? AIService::kMaxNameLength : AIService::kMaxTextLength;
      // A text exactly at the limit passes; one character more refuses the whole answer, and the
      // message names the field.
      if (QString::fromStdString(value.get<std::string>()).size() > limit)
        failWith(QStringLiteral("Réponse IA refusée : un texte (« %1 ») dépasse %2 caractères.").arg(key).arg(limit));
    } else if (value.is_object()) {
      for (auto it = value.begin(); it != value.end(); ++it) walk(*it, QString::fromStdString(it.key()));
    } else if (value.is_array()) {
      // Elements of a list have no name of their own and are judged under the list's.
      for (const Json& v : value) walk(v, key);
    }
  };
  walk(item, QString());
}

// Gives rooms that have a text nom, a descriptif object and an extras entry, so
// stripHallucinatedFields can rely on that shape. Throws when the answer as a whole cannot be
// used; a single entry without a proper nom is only passed over.
QList<Json> AIService::parseAIResponse(const QString& raw) {
  checkAnswerSize(raw);
  // Takes the opening fence with its json tag at the start of any line; the plain removal after it
  // takes the closing fences that remain.
  static const QRegularExpression fence(QStringLiteral("^```(?:json)?"), QRegularExpression::MultilineOption);
  QString cleaned = raw.trimmed();
  cleaned.remove(fence);
  cleaned.remove(QStringLiteral("```"));
  cleaned = cleaned.trimmed();
  const Json answer = objectBetweenBraces(cleaned, "Impossible de parser la réponse IA : ", 200);
  if (!answer.contains("pieces") || !answer["pieces"].is_array())
    failWith("Réponse IA invalide : champ « pieces » absent.");
  // Counts what was sent, including entries that the loop then passes over.
  checkAnswerItems(answer["pieces"], "pièces");
  QList<Json> rooms;
  for (const Json& entry : answer["pieces"]) {
    if (!entry.is_object() || !entry.contains("nom") || !entry["nom"].is_string()) continue;
    checkAnswerTexts(entry, {"nom", "niveau", "label"});
    Json room = entry;
    // A descriptif that is missing or of another kind becomes an empty object, which keeps the
    // indexing below from throwing.
    Json descriptif = entry.contains("descriptif") && entry["descriptif"].is_object() ? entry["descriptif"]
                                                                                      : Json::object();
    if (!descriptif.contains("extras")) descriptif["extras"] = Json::array();
    room["descriptif"] = descriptif;
    rooms.append(room);
  }
  return rooms;
}

// Completes each UD so that the fields handled here are present with usable values, while other
// fields of the entry are kept as sent. An unusable answer throws; an empty list gives no units
// and no error.
QList<Json> AIService::parseCrepResponse(const QString& raw) {
  checkAnswerSize(raw);
  static const QRegularExpression fenced(QStringLiteral("```(?:json)?\\s*([\\s\\S]*?)```"));
  // These two find a plan mark in a label: "Mur A" ends in a lone letter from A to H and gives
  // "A", while "Porte P2" has none and gives "P2" through the second.
  static const QRegularExpression finalLetter(QStringLiteral("\\b([A-H])\\b\\s*$"));
  static const QRegularExpression numbered(QStringLiteral("\\b(P\\d+|F\\d+)\\b"));
  QString text = raw.trimmed();
  const QRegularExpressionMatch block = fenced.match(text);
  // Only the content of the first closed fence is used. Without one the whole text goes on, and
  // the search for braces passes over a fence left open.
  if (block.hasMatch()) text = block.captured(1).trimmed();
  const Json answer = objectBetweenBraces(text, "Impossible de parser la réponse IA CREP : ", 300);
  if (!answer.contains("uds") || !answer["uds"].is_array())
    failWith("Format invalide : « uds » manquant ou pas un tableau");
  checkAnswerItems(answer["uds"], "UD");
  QList<Json> units;
  for (const Json& entry : answer["uds"]) {
    if (!entry.is_object()) continue;  // nothing a unit could be made of
    checkAnswerTexts(entry, {"nom_ud", "nom_ud_label", "repere_plan", "substrat", "revetement_apparent"});
    Json unit = entry;
    const QString nomUd = json::text(entry, "nom_ud");
    // Unlike an entry that is not an object, a UD without a name fails the whole answer, and the
    // units already built are lost with it.
    if (nomUd.isEmpty()) failWith("UD sans « nom_ud »");
    unit["nom_ud"] = nomUd.toStdString();
    QString label = json::text(entry, "nom_ud_label");
    if (label.isEmpty()) label = nomUd;
    unit["nom_ud_label"] = label.toStdString();
    QString repere = json::text(entry, "repere_plan");
    if (repere.isEmpty()) {
      // The label is searched, not nom_ud, though it is nom_ud when no label was sent. The final
      // letter is tried first; when neither form is found, the mark stays empty.
      QRegularExpressionMatch m = finalLetter.match(label);
      if (!m.hasMatch()) m = numbered.match(label);
      if (m.hasMatch()) repere = m.captured(1);
    }
    unit["repere_plan"] = repere.toStdString();
    const QString substrat = json::text(entry, "substrat");
    unit["substrat"] = substrat.isEmpty() ? "inconnu" : substrat.toStdString();
    const QString revetement = json::text(entry, "revetement_apparent");
    unit["revetement_apparent"] = revetement.isEmpty() ? "peinture" : revetement.toStdString();
    const Json classement = entry.value("classement", Json());
    // Both bounds are exclusive: 3 is kept, while 4, -1 or the string "2" becomes 0.
    const bool validClass = classement.is_number() && classement.get<double>() > -1 && classement.get<double>() < 4;
    if (!validClass) unit["classement"] = 0;
    // After this the three keys exist as strings in each unit, so a reader of the unit needs no
    // check for null or another kind.
    for (const char* key : {"type_degradation", "raison_non_mesure", "observations"})
      unit[key] = json::text(entry, key).toStdString();
    units.append(unit);
  }
  return units;
}

// Checks the configuration, asks the provider, then parses the answer and filters it against the
// same dictation. done gets either the rooms with no error or an empty list with a message. With
// no key it runs before this method returns.
void AIService::parseRoomsFromText(const AIConfig& config, const QString& text, const QObject* context,
                                   RoomsDone done) {
  if (!config.isConfigured()) {
    const QString label = providerLabel(config.provider);
    done({}, "Clef API " + label + " non configurée.\n\nAllez dans Réglages > Intelligence Artificielle, sélectionnez " +
                 label + ", et collez votre clef.");
    return;
  }
  callProvider(config, text, AICallOptions(), context,
               [text, done](const std::optional<QString>& answer, const QString& error) {
                 if (!answer) {
                   done({}, error);
                   return;
                 }
                 try {
                   // The order matters: the filter relies on the shape that the parser
                   // establishes. text was copied into the callback because the caller's string
                   // may be gone by now.
                   done(stripHallucinatedFields(parseAIResponse(*answer), text), std::nullopt);
                 } catch (const std::exception& e) {
                   done({}, userErrorText(e));
                 }
               });
}

// The same course as parseRoomsFromText with its own prompt, a low temperature and a user message
// that names the room, but without a filter against the dictation.
void AIService::parseCrepUDs(const AIConfig& config, const QString& text, const QString& pieceNom, CrepUdsDone done) {
  if (!config.isConfigured()) {
    done({}, "Clef API " + providerLabel(config.provider) +
                 " non configurée.\n\nAllez dans Réglages > Intelligence Artificielle.");
    return;
  }
  AICallOptions options;
  options.contextType = "crep";
  options.systemPrompt = crepSystemPrompt();
  options.temperature = 0.05;
  options.userMessage = buildCrepUserMessage(text, pieceNom);
  // No context object goes with the request, so what done captures must stay valid until the
  // answer comes or the time limit passes.
  callProvider(config, text, options, nullptr, [done](const std::optional<QString>& answer, const QString& error) {
    if (!answer) {
      done({}, error);
      return;
    }
    try {
      done(parseCrepResponse(*answer), std::nullopt);
    } catch (const std::exception& e) {
      done({}, userErrorText(e));
    }
  });
}

TarvelinkoAccess::TarvelinkoAccess(HttpClient* http, int checkTimeoutMs, int requestTimeoutMs)
    : http_(http), checkTimeoutMs_(checkTimeoutMs), requestTimeoutMs_(requestTimeoutMs) {}

// Gives the stored identifier, or makes one and tries to store it. An unreadable or empty entry
// counts as none. done runs only after the write has ended, whatever its result.
void TarvelinkoAccess::deviceUid(std::function<void(const QString& uid)> done) {
  SecureStore& store = Platform::secureStore();
  store.read(kDeviceUidKey, [&store, done](std::optional<QString> value, QString error) {
    if (error.isEmpty() && value && !value->isEmpty()) {
      done(*value);
      return;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    // Joins two readings of one clock in base 36: 1700000000000 ms is written "loyw3v28", and the
    // second part is the microseconds reduced to at most 16777214.
    const QString uid = "linux_flutter_" + QString::number(ms, 36) + "_" + QString::number(us % 16777215, 36);
    // A keyring that refuses still gets this run an identifier.
    aiSecureWrite(store, kDeviceUidKey, uid, [uid, done](QString) { done(uid); });
  });
}

namespace {

// Must equal the key name in the tarvelinko row of aiProviders(): AISettings::load reads the key
// under that name, so a change to one alone would leave an approved key unfound.
const char* kVendorKeyName = "wg_yos_pva_wwlkiceooa";

QUrl accessUrl() { return VendorService::resolve(VendorService::baseUrl(), "/api/ai-access.php"); }

}  // namespace

// Answers with one word: "approved" once a key has been received and stored, "pending", "none", or
// "offline" when the address is refused, no answer comes or the answer does not read.
void TarvelinkoAccess::checkKey(const QObject* context, StatusDone done) {
  HttpClient* http = http_ ? http_ : &HttpClient::shared();
  const int timeoutMs = checkTimeoutMs_;
  // context can be destroyed while the identifier is being read. The guard tells, and only then is
  // the plain pointer passed on. context must not be null: the guard would be empty from the start
  // and done would not be called.
  const QPointer<const QObject> guard(context);
  deviceUid([http, timeoutMs, guard, context, done](const QString& uid) {
    if (!guard) return;
    QUrl url = accessUrl();
    if (!VendorService::isAcceptableBase(url)) {
      done("offline");
      return;
    }
    url.setQuery("uid=" + QString::fromLatin1(QUrl::toPercentEncoding(uid)));
    http->get(url, timeoutMs, context, [done](const HttpResponse& response) {
      if (response.status == 0) {
        done("offline");
        return;
      }
      const Json answer = json::tryParse(response.body);
      if (!answer.is_object()) {
        done("offline");
        return;
      }
      // Only a JSON true counts, not 1 or "true". "approved" waits for the write, because a key
      // that could not be stored would be missing at the next load; a failed write is answered as
      // "offline".
      if (answer.value("has_key", Json()) == Json(true) && answer.contains("api_key")) {
        aiSecureWrite(Platform::secureStore(), kVendorKeyName, textAt(answer["api_key"]),
                      [done](QString error) { done(error.isEmpty() ? "approved" : "offline"); });
        return;
      }
      done(answer.value("status", Json()) == Json("pending") ? "pending" : "none");
    });
  });
}

// Asks for a key with the user's details and the device's identifier. done gets a pair of status
// and message with an empty error, or no pair and an error.
void TarvelinkoAccess::requestAccess(const QString& email, const QString& nom, const QString& telephone,
                                     const QObject* context, RequestDone done) {
  HttpClient* http = http_ ? http_ : &HttpClient::shared();
  const int timeoutMs = requestTimeoutMs_;
  const QPointer<const QObject> guard(context);
  // Copies the client and the time limit taken above instead of using members, so this object may
  // be gone when the identifier arrives.
  deviceUid([=](const QString& uid) {
    if (!guard) return;
    const QUrl url = accessUrl();
    if (!VendorService::isAcceptableBase(url)) {
      done(std::nullopt, QString("Adresse du service refusée (https obligatoire)."));
      return;
    }
    const Json body = {{"nom", utf8(nom)},
                       {"email", utf8(email)},
                       {"telephone", utf8(telephone)},
                       {"device_uid", utf8(uid)},
                       {"device_brand", "flutter"},
                       {"device_model", "linux"},
                       {"device_os", utf8("linux " + QSysInfo::productVersion())}};
    http->post(
        url, QByteArray::fromStdString(body.dump()), "application/json", timeoutMs, context,
        [done](const HttpResponse& response) {
          if (response.status == 0) {
            done(std::nullopt, response.error.isEmpty() ? QString("Service injoignable.") : response.error);
            return;
          }
          const Json answer = json::tryParse(response.body);
          if (!answer.is_object()) {
            done(std::nullopt, QString("Erreur inconnue"));
            return;
          }
          // Tested before pending, and approval is announced only after the key is stored. A
          // failed write passes its own error on, where checkKey would say "offline".
          if (answer.value("approved", Json()) == Json(true) && answer.contains("api_key")) {
            aiSecureWrite(Platform::secureStore(), kVendorKeyName, textAt(answer["api_key"]),
                          [done](QString error) {
                            if (!error.isEmpty()) {
                              done(std::nullopt, error);
                              return;
                            }
                            done(QPair<QString, QString>("approved", "Votre clé a été générée automatiquement."),
                                 QString());
                          });
            return;
          }
          // The service's own message is preferred, and the built-in one replaces it when it is
          // missing or empty.
          if (answer.value("pending", Json()) == Json(true)) {
            const QString message = textAtPath(answer, {"message"});
            done(QPair<QString, QString>(
                     "pending", message.isEmpty() ? QString("En attente de validation par l'administrateur.") : message),
                 QString());
            return;
          }
          // Neither approved nor pending is a refusal, whatever the HTTP status was; the service's
          // own text is shown if it gave one.
          const QString error = textAtPath(answer, {"error"});
          done(std::nullopt, error.isEmpty() ? QString("Erreur inconnue") : error);
        },
        {{"Accept", "application/json"}});
  });
}
