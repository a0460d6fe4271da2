/*
 * Talks to the template space over HTTP: signs in or registers, lists the stored templates, and
 * moves Word files in either direction. Requests that need an account pass through withToken(),
 * which checks the service address and reads the token before anything is sent; answers pass
 * through answerObject() and isOk(), which turn a failure into one message. syncAll() chains these
 * pieces, taking the remote list first and then one template at a time. Work is asynchronous, so
 * callbacks hold copies of what they need and a QPointer where the service may be gone by the time
 * they run.
 */
#include "features/rapports/templates/espace_sync_service.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

#include "features/rapports/templates/template_storage.h"
#include "platform/platform.h"
#include "platform/secure_store.h"
#include "platform/url_launcher.h"
#include "services/app_gatekeeper.h"
#include "services/vendor_service.h"
#include "shared/http_client.h"
#include "shared/json.h"
#include "platform/error_text.h"

namespace {

const QString kNotConnected = QStringLiteral("Non connecté à l'Espace modèle de rapport.");
const QString kRefusedBase = QStringLiteral("Adresse du service refusée (https obligatoire).");

// A template travels as Base64 text inside a JSON answer.
constexpr qint64 kMaxDownloadAnswer = TemplateStorage::kMaxTemplateBytes / 3 * 4 + 64 * 1024;

// An empty query leaves the URL without one; {{"action", "docx_list"}} on "/api/sync.php" ends it
// in "/api/sync.php?action=docx_list".
QUrl endpoint(const QString& path, const QList<QPair<QString, QString>>& query = {}) {
  QUrl url = VendorService::resolve(EspaceSyncService::baseUrl(), path);
  if (!query.isEmpty()) {
    QUrlQuery q;
    q.setQueryItems(query);
    url.setQuery(q);
  }
  return url;
}

// The answer as a JSON object; otherwise the error to report.
std::optional<Json> answerObject(const HttpResponse& response, QString& error) {
  // Status 0 stands for a request that got no HTTP answer. Other statuses go on to the parser, so
  // an error status with a JSON body keeps the server's own message, while a 502 with an HTML page
  // becomes "Réponse illisible du serveur (HTTP 502)".
  if (response.status == 0) {
    error = response.error.isEmpty() ? QStringLiteral("Service injoignable.") : response.error;
    return std::nullopt;
  }
  Json answer = json::tryParse(response.body);
  if (!answer.is_object()) {
    error = QStringLiteral("Réponse illisible du serveur (HTTP %1)").arg(response.status);
    return std::nullopt;
  }
  return answer;
}

// Only the JSON boolean true counts: a missing key, the number 1 or the string "true" is a
// failure. The argument must be an object, as value() throws on other types; answerObject() has
// checked that.
bool isOk(const Json& answer) { return answer.value("ok", Json()) == Json(true); }

// A string comes back without its JSON quotes and null as empty text; other values are written as
// JSON, so the number 42 gives "42".
QString textOf(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_null()) return {};
  return QString::fromStdString(value.dump());
}

// The answer's own error text, else the fallback.
QString answerError(const Json& answer, const QString& fallback) {
  const Json error = answer.value("error", Json());
  const QString text = error.is_null() ? QString() : textOf(error);
  return text.isEmpty() ? fallback : text;
}

QByteArray utf8Json(const Json& json) { return QByteArray::fromStdString(json.dump()); }

}  // namespace

// The client is borrowed, not owned: one passed in must outlive the service, and without one the
// shared client is used.
EspaceSyncService::EspaceSyncService(QObject* parent, Limits limits, HttpClient* http)
    : QObject(parent), limits_(limits), http_(http ? http : &HttpClient::shared()) {}

QUrl EspaceSyncService::baseUrl() { return VendorService::resolve(VendorService::baseUrl(), "/espace"); }

QUrl EspaceSyncService::editorUrl(TemplateType type) {
  return endpoint("/docx_editor.php", {{"diag", templateInfo(type).spaceCode}});
}

bool EspaceSyncService::baseAcceptable() { return VendorService::isAcceptableBase(baseUrl()); }

QString EspaceSyncService::deviceName() { return currentGatePlatform() + " Tarvelinko"; }

std::optional<QDateTime> EspaceSyncService::parseRemoteDate(const QString& text) {
  QString iso = text.trimmed();
  // The space writes its dates as SQL does, with a space between date and time.
  if (iso.size() > 10 && iso.at(10) == ' ') iso[10] = 'T';
  // Text without a zone, such as "2024-05-03T14:20:00", is read as local time, so it can be
  // compared with a file's lastModified() in syncAll().
  QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

QDateTime EspaceSyncService::epoch() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime); }

// An empty stored value counts as no token. If the service is destroyed before the store answers,
// the callback is not called.
void EspaceSyncService::token(ValueDone done) {
  QPointer<EspaceSyncService> self(this);
  Platform::secureStore().read(kTokenKey, [self, done](std::optional<QString> value, QString) {
    if (self) done(value && !value->isEmpty() ? value : std::nullopt);
  });
}

void EspaceSyncService::email(ValueDone done) {
  QPointer<EspaceSyncService> self(this);
  Platform::secureStore().read(kEmailKey, [self, done](std::optional<QString> value, QString) {
    if (self) done(value && !value->isEmpty() ? value : std::nullopt);
  });
}

// The address is checked before the token is read, so a refused address ends the call early.
// Callers may capture a plain "this" in next, because token() drops its callback once the service
// is gone.
void EspaceSyncService::withToken(std::function<void(QString token)> next, std::function<void(QString error)> fail) {
  if (!baseAcceptable()) return fail(kRefusedBase);
  token([next, fail](std::optional<QString> value) {
    if (!value) return fail(kNotConnected);
    next(*value);
  });
}

// Shared by login() and registerAccount(), which differ in path, body, time limit and refusal
// text. The "%1" in refusal receives the HTTP status, and shows only when the answer has no error
// text of its own: a bare 401 at login reads "Connexion refusée (401)".
void EspaceSyncService::authenticate(const QString& path, const QByteArray& body, int timeoutMs,
                                     const QString& email, const QString& refusal, Done done) {
  // Checked here as well because this path has no token yet and so does not go through
  // withToken(); the body holds the password.
  if (!EspaceSyncService::baseAcceptable()) return done(kRefusedBase);
  QPointer<EspaceSyncService> self(this);
  http_->post(endpoint(path), body, "application/json", timeoutMs, this,
              [self, email, refusal, done](const HttpResponse& response) {
                QString error;
                const std::optional<Json> answer = answerObject(response, error);
                if (!answer) return done(error);
                // Success takes all three: status 200, "ok" true and a token that is a string. A
                // missing token becomes null and fails the last test.
                const Json token = answer->value("token", Json());
                if (response.status != 200 || !isOk(*answer) || !token.is_string())
                  return done(answerError(*answer, refusal.arg(response.status)));
                // The token first: an e-mail alone would show an account that cannot sync.
                SecureStore& store = Platform::secureStore();
                // The two writes are chained, so the e-mail is written only after the token write
                // has succeeded, and done() runs once, with the first failure or after both.
                aiSecureWrite(store, kTokenKey, textOf(token), [self, &store, email, done](QString failed) {
                  if (!self) return;
                  if (!failed.isEmpty()) return done(failed);
                  aiSecureWrite(store, kEmailKey, email, [self, done](QString failed) {
                    if (self) done(failed);
                  });
                });
              });
}

// The e-mail is passed beside the body because authenticate() stores it after success; the
// password goes into the request body alone.
void EspaceSyncService::login(const QString& email, const QString& password, Done done) {
  const Json body = {{"email", email.toStdString()},
                     {"password", password.toStdString()},
                     {"device_name", deviceName().toStdString()}};
  authenticate("/api/app_login.php", utf8Json(body), limits_.loginMs, email, "Connexion refusée (%1)",
               std::move(done));
}

void EspaceSyncService::registerAccount(const QString& nom, const QString& prenom, const QString& email,
                                        const QString& mobile, const QString& password, Done done) {
  const Json body = {{"nom", nom.toStdString()},       {"prenom", prenom.toStdString()},
                     {"email", email.toStdString()},   {"mobile", mobile.toStdString()},
                     {"password", password.toStdString()}, {"device_name", deviceName().toStdString()}};
  authenticate("/api/app_register.php", utf8Json(body), limits_.registerMs, email,
               "Création du compte refusée (%1)", std::move(done));
}

// Works on the secure store alone, without a request to the space. The token goes first, as in
// authenticate(): if the second removal fails, what remains is an e-mail without a token, and
// withToken() already reports no connection.
void EspaceSyncService::logout(Done done) {
  QPointer<EspaceSyncService> self(this);
  SecureStore& store = Platform::secureStore();
  store.remove(kTokenKey, [self, &store, done](QString failed) {
    if (!self) return;
    if (!failed.isEmpty()) return done(failed);
    store.remove(kEmailKey, [self, done](QString failed) {
      if (self) done(failed);
    });
  });
}

void EspaceSyncService::remoteList(ListDone done) {
  const int timeoutMs = limits_.listMs;
  withToken(
      [this, timeoutMs, done](const QString& token) {
        http_->get(
            endpoint("/api/sync.php", {{"action", "docx_list"}}), timeoutMs, this,
            [done](const HttpResponse& response) {
              QString error;
              const std::optional<Json> answer = answerObject(response, error);
              if (!answer) return done({}, error);
              if (!isOk(*answer)) return done({}, answerError(*answer, "Liste distante inaccessible"));
              QMap<QString, QDateTime> list;
              // A missing or non-array "docx" gives an empty list, not an error, and entries that
              // are not objects are skipped.
              const Json docx = answer->value("docx", Json::array());
              if (docx.is_array()) {
                for (const Json& entry : docx) {
                  if (!entry.is_object()) continue;
                  const QString code = textOf(entry.value("diag", Json()));
                  // An unreadable date still leaves the code in the list, at epoch(), so syncAll()
                  // sees the template as present remotely but older than an ordinary local file.
                  // If a code comes twice, the last entry wins.
                  list.insert(code, parseRemoteDate(textOf(entry.value("updated_at", Json()))).value_or(epoch()));
                }
              }
              done(list, {});
            },
            {{"X-Sync-Token", token.toUtf8()}});
      },
      [done](const QString& error) { done({}, error); });
}

// The storage is captured by copy, because the answer arrives after this call has returned and the
// caller's object may be gone.
void EspaceSyncService::download(const TemplateStorage& store, TemplateType type, Done done) {
  const int timeoutMs = limits_.downloadMs;
  const QString code = templateInfo(type).spaceCode;
  withToken(
      [this, store, type, code, timeoutMs, done](const QString& token) {
        // This request passes its own answer limit: Base64 turns 3 bytes into 4 characters, so a
        // template of 3,000,000 bytes needs 4,000,000, and 64 KiB are added on top.
        http_->get(
            endpoint("/api/sync.php", {{"action", "docx_template"}, {"diag", code}}), timeoutMs, this,
            [store, type, code, done](const HttpResponse& response) {
              QString error;
              const std::optional<Json> answer = answerObject(response, error);
              if (!answer) return done(error);
              if (!isOk(*answer)) return done(answerError(*answer, "Téléchargement échoué (" + code + ")"));
              // Without the abort flag Qt skips invalid characters and would hand over damaged
              // bytes as if they were whole. A missing "data_b64" decodes to an empty array, which
              // store() then refuses.
              const auto decoded = QByteArray::fromBase64Encoding(
                  textOf(answer->value("data_b64", Json())).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
              if (!decoded) return done("Modèle reçu illisible (" + code + ")");
              try {
                // store() checks the bytes before it writes and throws on a refusal, so a bad
                // answer leaves the local file as it was.
                store.store(type, *decoded);
              } catch (const std::exception& e) {
                return done("Modèle reçu refusé (" + code + ") : " + userErrorText(e));
              }
              done({});
            },
            {{"X-Sync-Token", token.toUtf8()}}, kMaxDownloadAnswer);
      },
      done);
}

// A type without a file reports success at once, before any token is read.
void EspaceSyncService::upload(const TemplateStorage& store, TemplateType type, Done done) {
  const QString path = store.pathFor(type);
  if (!QFileInfo::exists(path)) return done({});
  const int timeoutMs = limits_.uploadMs;
  const QString code = templateInfo(type).spaceCode;
  withToken(
      [this, path, code, timeoutMs, done](const QString& token) {
        // Opened only once the token is there, so the bytes sent are those on disk at that moment.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return done("Lecture impossible : " + path + " (" + fileErrorText(file) + ")");
        // The boundary must not occur in the file, which is not searched for it; a fresh UUID
        // makes a clash practically impossible. The 18 fixed characters and 32 hexadecimal digits
        // make 50, within the 70 that multipart allows.
        const QByteArray boundary = "----TarvelinkoForm" + QUuid::createUuid().toByteArray(QUuid::Id128);
        QByteArray body;
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"diag\"\r\n\r\n" + code.toUtf8() + "\r\n";
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + code.toUtf8() +
                ".docx\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        body += file.readAll();
        // The line break before the boundary belongs to the delimiter, not to the file, and the
        // two dashes after it close the body.
        body += "\r\n--" + boundary + "--\r\n";
        http_->post(
            endpoint("/api/docx_save.php"), body, "multipart/form-data; boundary=" + boundary, timeoutMs, this,
            [code, done](const HttpResponse& response) {
              QString error;
              const std::optional<Json> answer = answerObject(response, error);
              if (!answer) return done(error);
              if (!isOk(*answer)) return done(answerError(*answer, "Envoi échoué (" + code + ")"));
              done({});
            },
            {{"X-Sync-Token", token.toUtf8()}});
      },
      done);
}

// Runs the types strictly in turn: each transfer's callback starts the next index, and a type with
// nothing to do moves on directly. An error from the list or from a transfer ends the chain
// through done(), and what was already moved stays moved.
void EspaceSyncService::syncAll(const TemplateStorage& store, SyncDone done) {
  struct Run {
    TemplateStorage store;
    QMap<QString, QDateTime> remote;
    int sent = 0;
    int received = 0;
  };
  using Step = std::function<void(size_t)>;
  remoteList([this, store, done](QMap<QString, QDateTime> remote, QString error) {
    if (!error.isEmpty()) return done({}, error);
    auto run = std::make_shared<Run>(Run{store, std::move(remote)});
    auto step = std::make_shared<Step>();
    // The step holds itself weakly: the transfer in flight keeps the chain alive.
    std::weak_ptr<Step> weakStep = step;
    QPointer<EspaceSyncService> self(this);
    *step = [self, run, weakStep, done](size_t index) {
      if (!self) return;
      if (index == kTemplateTypes.size())
        return done(QStringLiteral("%1 envoyé(s), %2 récupéré(s)").arg(run->sent).arg(run->received), {});
      // The lock succeeds because the running call is held by the list callback's own pointer on
      // the first step, or by the finished transfer's callback later.
      std::shared_ptr<Step> step = weakStep.lock();
      const TemplateType type = kTemplateTypes[index];
      const QString code = templateInfo(type).spaceCode;
      const QFileInfo file(run->store.pathFor(type));
      const bool local = file.exists();
      const QDateTime localDate = local ? file.lastModified() : epoch();
      // Builds the callback of one transfer. The counter is held by reference into run, which
      // stays alive because the callback owns step and step owns run. It is raised only on
      // success.
      auto then = [step, done, index](int& counter) {
        return [step, done, index, &counter](QString error) {
          if (!error.isEmpty()) return done({}, error);
          ++counter;
          (*step)(index + 1);
        };
      };
      // A code absent from the remote list can only be sent, and only if a file exists here.
      if (!run->remote.contains(code)) {
        if (local) return self->upload(run->store, type, then(run->sent));
      } else {
        const QDateTime remoteDate = run->remote.value(code);
        // The two dates come from different clocks, so a gap of up to 60 seconds counts as equal:
        // 14:20:00 there and 14:20:45 here moves nothing, while 14:22:00 here sends the file.
        // Without a local file the date is epoch(), so a later remote date leads to a download.
        if (remoteDate > localDate.addSecs(60)) return self->download(run->store, type, then(run->received));
        if (local && localDate > remoteDate.addSecs(60)) return self->upload(run->store, type, then(run->sent));
      }
      (*step)(index + 1);
    };
    (*step)(0);
  });
}

bool openOnlineEditor(TemplateType type) {
  // A type without a space code has nothing to name in the editor's "diag" parameter, so it is
  // turned away before the browser is asked.
  if (templateInfo(type).spaceCode.isEmpty() || !EspaceSyncService::baseAcceptable()) return false;
  return Platform::urlLauncher().open(EspaceSyncService::editorUrl(type));
}
