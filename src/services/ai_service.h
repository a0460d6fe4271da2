#pragma once

#include <QList>
#include <QPair>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <initializer_list>
#include <variant>
#include <optional>

#include "shared/json.h"

class HttpClient;
struct HttpResponse;

// One entry of the provider table. keyName is empty for a provider without a key.
struct AIProviderInfo {
  const char* id;
  const char* label;
  const char* keyName;
  const char* defaultModel;
};

// The known providers, in table order; "local" can be chosen but has no entry.
const QList<AIProviderInfo>& aiProviders();
const AIProviderInfo* aiProviderInfo(const QString& id);

// The chosen AI provider, its key (empty when none), its model and the local server.
struct AIConfig {
  static constexpr const char* kDefaultOllamaUrl = "http://127.0.0.1:11434";
  QString provider = "tarvelinko";
  QString apiKey;
  QString model = "auto";
  QString ollamaUrl = kDefaultOllamaUrl;

  // The local server needs no key; every other provider needs one.
  bool isConfigured() const;
  // "OpenAI — gpt-4o-mini"; the provider's label alone when the model is "auto" or empty.
  QString label() const;
};

// The provider settings, kept in the keyring only.
class AISettings {
 public:
  static constexpr const char* kProviderKey = "ai_provider";
  static constexpr const char* kModelKey = "ai_model";
  static constexpr const char* kOllamaUrlKey = "ai_ollama_url";

  // Reads the stored settings; done is called once, possibly later. A keyring that
  // cannot be read counts as nothing stored.
  static void load(std::function<void(AIConfig)> done);
  // Writes the provider, then each value given (the key only for a provider that has
  // one). done receives an empty text, or the keyring's French error.
  static void save(const QString& provider, const std::optional<QString>& apiKey,
                   const std::optional<QString>& model, const std::optional<QString>& ollamaUrl,
                   std::function<void(QString error)> done);
};

// The system prompts of the dictation requests (rooms, lead-survey units).
QString roomsSystemPrompt();
QString crepSystemPrompt();

// What one model request carries besides the text.
struct AICallOptions {
  QString contextType = "pieces";
  QString systemPrompt = roomsSystemPrompt();
  double temperature = 0.1;
  std::optional<QString> userMessage;  // buildUserMessage(text) when absent
};

// The text at a path of object keys and array indexes of a model's answer ("choices",
// 0, "message", "content"); empty when a step is missing or the value is null.
QString textAtPath(const Json& root, std::initializer_list<std::variant<const char*, int>> path);

// The dictated text framed for the model.
QString buildUserMessage(const QString& text);
// The dictated components of one room framed for the lead-survey request.
QString buildCrepUserMessage(const QString& text, const QString& pieceNom);

// Bounds of a model's answer (AIService::kMax…): each throws std::runtime_error with a
// French message. The answer's size; the number of items of its list (what: "pièces");
// every text of an item, names (nameKeys) within the shorter bound.
void checkAnswerSize(const QString& raw);
void checkAnswerItems(const Json& items, const char* what);
void checkAnswerTexts(const Json& item, std::initializer_list<const char*> nameKeys);

// The assistant's calls to the chosen provider. Each answers once, through done, with
// the result or a French error text; a caller that may be gone guards its own callback.
class AIService {
 public:
  using TextDone = std::function<void(const std::optional<QString>& text, const QString& error)>;
  using CrepUdsDone = std::function<void(const QList<Json>& units, const std::optional<QString>& error)>;
  using RoomsDone = std::function<void(const QList<Json>& rooms, const std::optional<QString>& error)>;
  static constexpr int kRequestTimeoutMs = 120000;

  explicit AIService(HttpClient* http = nullptr, int timeoutMs = kRequestTimeoutMs);
  virtual ~AIService() = default;

  // One request to the provider of config; answers with the model's text unchanged.
  void callProvider(const AIConfig& config, const QString& text, const AICallOptions& options,
                    const QObject* context, TextDone done);

  // The rooms the dictated text describes: objects with "nom", "niveau", "description",
  // "descriptif" (with its "extras" list) and "notes".
  void parseRoomsFromText(const AIConfig& config, const QString& text, const QObject* context, RoomsDone done);

  // The lead-survey units the dictated text describes for the room: objects with the
  // keys of a unit ("nom_ud", "nom_ud_label", "repere_plan", "substrat", ...).
  virtual void parseCrepUDs(const AIConfig& config, const QString& text, const QString& pieceNom,
                            CrepUdsDone done);

  // What one answer may hold: more units or rooms, or a longer name, is refused whole.
  static constexpr int kMaxItemsPerAnswer = 200;
  static constexpr int kMaxNameLength = 200;
  static constexpr int kMaxTextLength = 5000;  // any other text of an item
  static constexpr int kMaxAnswerBytes = 2 * 1024 * 1024;
  // The model's answers read back; each throws std::runtime_error with a French message.
  static QList<Json> parseAIResponse(const QString& raw);
  static QList<Json> parseCrepResponse(const QString& raw);
  // The rooms without the description fields (and their counters) that the dictation
  // never mentions, and without anomaly extras when it speaks of no anomaly.
  static QList<Json> stripHallucinatedFields(const QList<Json>& rooms, const QString& text);
  // Lower case with the French accents folded ("Fenêtre" → "fenetre").
  static QString normalize(const QString& text);
  static bool containsAny(const QString& text, const QStringList& words);

 private:
  using Extract = std::function<QString(const Json& answer)>;
  void post(const QUrl& url, const Json& body, Extract extract,
            const QList<QPair<QByteArray, QByteArray>>& headers, const QString& label,
            const QObject* context, TextDone done, bool ownServer = false);
  HttpClient* http_;
  int timeoutMs_;
};

// The account for the vendor's shared AI service.
class TarvelinkoAccess {
 public:
  // "approved" (a key is stored), "pending", "none", "offline".
  using StatusDone = std::function<void(const QString& status)>;
  // (status, message), or a French error text.
  using RequestDone = std::function<void(const std::optional<QPair<QString, QString>>& result, const QString& error)>;
  static constexpr int kCheckTimeoutMs = 15000;
  static constexpr int kRequestTimeoutMs = 20000;
  static constexpr const char* kDeviceUidKey = "device_uid";

  explicit TarvelinkoAccess(HttpClient* http = nullptr, int checkTimeoutMs = kCheckTimeoutMs,
                            int requestTimeoutMs = kRequestTimeoutMs);

  // This installation's identifier, made from the clock on first use and kept.
  static void deviceUid(std::function<void(const QString& uid)> done);
  // Never fails: every problem is "offline".
  void checkKey(const QObject* context, StatusDone done);
  void requestAccess(const QString& email, const QString& nom, const QString& telephone,
                     const QObject* context, RequestDone done);

 private:
  HttpClient* http_;
  int checkTimeoutMs_;
  int requestTimeoutMs_;
};
