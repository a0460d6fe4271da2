/*
 * Signs the user in to Google Drive through the browser with OAuth and PKCE, keeps the access and
 * refresh tokens in the secure store, and later trades the refresh token for a new access token. A
 * sign-in in progress is held in one Session, and grant, refusal, timeout and replacement all end
 * in finishLogin, which answers the caller and drops the session. Sign-in, refresh and logout
 * share the two stored keys, so a refresh gives nothing unless a sign-in has stored a refresh
 * token first.
 */
#include "services/google_drive_auth.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <exception>

#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "platform/url_launcher.h"
#include "services/oauth_login.h"
#include "services/service_urls.h"
#include "shared/http_client.h"
#include "shared/json.h"
#include "platform/error_text.h"

namespace {

constexpr int kTokenRefreshMs = 30'000;

// PKCE asks for this alphabet without "=" padding: 32 bytes become 43 characters.
QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// RFC 7636: a high-entropy verifier and its S256 challenge.
QByteArray newCodeVerifier() {
  // Left unset because the next line fills it whole, as 32 / 4 = 8 words; a size that is not a
  // multiple of 4 would leave its last bytes unset.
  QByteArray random(32, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
  return base64Url(random);
}

// Keeps "&", "=" and "+" inside a value from splitting or altering the form body: "a+b" becomes
// "a%2Bb".
QByteArray formValue(const QString& value) { return QUrl::toPercentEncoding(value); }

}  // namespace

// One sign-in attempt. Its address is also its identity, which finishLogin compares with the
// current session. Dropping a Session does not delete root: whoever drops it must do so.
struct OAuthGoogleDriveAuth::Session {
  QObject* root = new QObject();  // owns the flow, the reply handler, the network access and the timer
  QPointer<const QObject> context;
  // Tells "no context given" from "context destroyed", since the QPointer is null in both cases.
  bool hasContext = false;
  TokenCallback done;
};

OAuthGoogleDriveAuth::OAuthGoogleDriveAuth() = default;
// A sign-in still pending ends here without its callback being called.
OAuthGoogleDriveAuth::~OAuthGoogleDriveAuth() {
  if (session_) delete session_->root;
}

QString OAuthGoogleDriveAuth::clientId() {
  const QString stored = Platform::preferences().getString(kGoogleClientIdKey).value_or(QString()).trimmed();
  return stored.isEmpty() ? QString::fromLatin1(kGoogleClientIdDefault) : stored;
}

void OAuthGoogleDriveAuth::login(const QObject* context, TokenCallback done) {
  // One sign-in at a time: the earlier caller gets its answer, with no token, before the new
  // session exists.
  if (session_)
    finishLogin(session_.get(), QStringLiteral("Connexion Google remplacée par une nouvelle demande"), std::nullopt);
  session_ = std::make_unique<Session>();
  Session* s = session_.get();
  s->context = context;
  s->hasContext = context != nullptr;
  s->done = std::move(done);
  QObject* root = s->root;

  const QUrl tokenUrl(ServiceUrls::googleToken() + "/token");
  OAuthLogin flow;
  flow.authorizationUrl = QUrl(ServiceUrls::googleAuth() + "/o/oauth2/v2/auth");
  flow.tokenUrl = tokenUrl;
  flow.clientId = clientId();
  flow.scope = QString::fromLatin1(kGoogleDriveScopes);
  flow.callbackText = QStringLiteral("Connexion à Google Drive terminée : vous pouvez revenir à Tarvelinko.");

  const QByteArray verifier = newCodeVerifier();
  const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
  // Serves both requests: the browser's carries the challenge, the token exchange the verifier
  // that proves it came from the same program. Both are captured by value because they are needed
  // after login() returns.
  flow.addParameters = [verifier, challenge](bool authorization, QMultiMap<QString, QVariant>* params) {
    if (authorization) {
      params->replace("code_challenge", QString::fromLatin1(challenge));
      params->replace("code_challenge_method", QStringLiteral("S256"));
      // Offline access asks Google for a refresh token; forcing consent makes it send one again to
      // a user who had already agreed.
      params->replace("access_type", QStringLiteral("offline"));
      params->replace("prompt", QStringLiteral("consent"));
    } else {
      params->replace("code_verifier", QString::fromLatin1(verifier));
    }
  };
  flow.openBrowser = [this, s](const QUrl& url) {
    if (!Platform::urlLauncher().open(url))
      finishLogin(s, QStringLiteral("Impossible d'ouvrir le navigateur pour la connexion Google"), std::nullopt);
  };
  flow.refused = [this, s](const QString& cause) {
    finishLogin(s, QStringLiteral("Connexion Google refusée : %1").arg(cause), std::nullopt);
  };
  // Status 0 means that no HTTP answer came. A 2xx does nothing here, as granted ends the sign-in.
  flow.tokenAnswered = [this, s](int status, const QString& networkError) {
    if (status == 0)
      finishLogin(s, QStringLiteral("Connexion Google impossible : %1").arg(networkError), std::nullopt);
    else if (status / 100 != 2)
      finishLogin(s, QStringLiteral("Connexion Google refusée (HTTP %1)").arg(status), std::nullopt);
  };
  // The writes are chained, access token then refresh token, so success is reported only after
  // they are done. An empty refresh token is not written, which leaves an earlier one in place.
  flow.granted = [this, s](const QString& access, const QString& refresh) {
    SecureStore& store = Platform::secureStore();
    auto storeRefresh = [this, s, &store, access, refresh] {
      if (refresh.isEmpty()) return finishLogin(s, {}, access);
      store.write(kGoogleRefreshTokenKey, refresh, [this, s, access](QString error) {
        if (!error.isEmpty()) return finishLogin(s, error, std::nullopt);
        finishLogin(s, {}, access);
      });
    };
    if (access.isEmpty()) return storeRefresh();
    store.write(kGoogleAccessTokenKey, access, [this, s, storeRefresh](QString error) {
      if (!error.isEmpty()) return finishLogin(s, error, std::nullopt);
      storeRefresh();
    });
  };

  // Owned by root, so it goes with the session; it covers the whole attempt, including the time
  // spent in the browser.
  auto* timer = new QTimer(root);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, root,
                   [this, s] { finishLogin(s, QStringLiteral("Connexion Google expirée"), std::nullopt); });
  timer->start(loginTimeoutMs_);
  QString failure;
  try {
    if (!startOAuthLogin(root, flow)) failure = QStringLiteral("Port local indisponible pour la connexion Google");
  } catch (const std::exception& error) {
    failure = QStringLiteral("Connexion Google impossible : ") + userErrorText(error);
  }
  // Reported from the event loop, so that this failure reaches the caller after login() has
  // returned.
  if (!failure.isEmpty())
    QTimer::singleShot(0, root, [this, s, failure] { finishLogin(s, failure, std::nullopt); });
}

void OAuthGoogleDriveAuth::finishLogin(Session* s, const QString& error, std::optional<QString> token) {
  // A late signal of an earlier sign-in changes nothing.
  if (!session_ || session_.get() != s) return;
  // Emptied before the callback runs, so a second ending of the same session stops at the test
  // above.
  std::unique_ptr<Session> session = std::move(session_);
  lastError_ = error;
  const bool alive = !session->hasContext || session->context;
  // The flow may be inside one of its own signals: it goes on the next turn.
  session->root->deleteLater();
  // lastError_ is already set here, so the callback can read the reason when it gets no token.
  if (alive && session->done) session->done(error.isEmpty() ? token : std::nullopt);
}

// The removals run one after the other, and done is called after the second whatever their
// results.
void OAuthGoogleDriveAuth::logout(const QObject* context, std::function<void()> done) {
  QPointer<const QObject> guard(context);
  const bool hasContext = context != nullptr;
  SecureStore& store = Platform::secureStore();
  store.remove(kGoogleAccessTokenKey, [&store, guard, hasContext, done](QString) {
    store.remove(kGoogleRefreshTokenKey, [guard, hasContext, done](QString) {
      if ((!hasContext || guard) && done) done();
    });
  });
}

void OAuthGoogleDriveAuth::refreshAccessToken(const QObject* context, TokenCallback done) {
  QPointer<const QObject> guard(context);
  const bool hasContext = context != nullptr;
  // Every outcome goes through here, so a caller whose context has died is never called.
  auto answer = [guard, hasContext, done](std::optional<QString> token) {
    if ((!hasContext || guard) && done) done(token);
  };
  SecureStore& store = Platform::secureStore();
  store.read(kGoogleRefreshTokenKey, [&store, context, answer](std::optional<QString> refresh, QString) {
    if (!refresh || refresh->isEmpty()) return answer(std::nullopt);
    const QByteArray body = "client_id=" + formValue(clientId()) + "&refresh_token=" + formValue(*refresh) +
                            "&grant_type=refresh_token";
    HttpClient::shared().post(
        QUrl(ServiceUrls::googleToken() + "/token"), body, "application/x-www-form-urlencoded",
        kTokenRefreshMs, context, [&store, answer](const HttpResponse& r) {
          if (r.status == 200) {
            const QString access = json::getString(json::tryParse(r.body), "access_token");
            if (access.isEmpty()) return answer(std::nullopt);
            // The new token is handed out only once stored; a failed write counts as a failed
            // refresh.
            store.write(kGoogleAccessTokenKey, access, [answer, access](QString error) {
              answer(error.isEmpty() ? std::optional<QString>(access) : std::nullopt);
            });
            return;
          }
          // A revoked grant never comes back: the user must sign in again.
          if (r.body.contains("invalid_grant"))
            return store.remove(kGoogleRefreshTokenKey, [answer](QString) { answer(std::nullopt); });
          // Other failures, such as a cut network or a 500, keep the refresh token so that a later
          // call can succeed.
          answer(std::nullopt);
        });
  });
}

std::shared_ptr<GoogleDriveAuth> makeGoogleDriveAuth() { return std::make_shared<OAuthGoogleDriveAuth>(); }
