/*
 * Runs the Google sign-in from start to finish against a local fake server, without a real
 * browser. login hands its page address to a recording launcher; the test reads the redirect
 * address and state from that page, then visit requests the redirect as a browser would. The
 * callback's result, the requests received by the server and the contents of the secure store are
 * then checked. The page must have been recorded before the redirect can be visited, hence the
 * wait after each login that is answered.
 */
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "platform/url_launcher.h"
#include "services/google_drive_auth.h"
#include "support/fake_drive_server.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

class GoogleDriveAuthTest : public ::testing::Test {
 protected:
  // Installed before each test, so that login records the page address in launcher->opened.
  void SetUp() override { Platform::setUrlLauncher(launcher); }

  // The browser following the provider's redirect back to the application.
  int visit(const QUrl& url) {
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(url));
    EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }, 10000));
    // Gives 0 when no HTTP answer came, since an absent attribute converts to 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
  }

  TempDocuments docs;
  FakeDriveServer drive;
  std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
};

TEST_F(GoogleDriveAuthTest, SignInWithProofKeyRefusesAWrongStateAndStoresTheTokens) {
  drive.tokenAnswers = {{200, R"({"access_token":"acces-1","refresh_token":"rafraichir-1","expires_in":3599,)"
                              R"("token_type":"Bearer"})"}};
  OAuthGoogleDriveAuth auth;
  QObject context;
  // The outer optional says whether the callback has run, the inner one carries the token. An
  // inner nullopt is therefore a failed sign-in, not a pending one.
  std::optional<std::optional<QString>> result;
  auth.login(&context, [&](std::optional<QString> token) { result = token; });

  ASSERT_TRUE(waitFor([&] { return !launcher->opened.isEmpty(); }));
  const QUrl page = launcher->opened.first();
  EXPECT_EQ(page.adjusted(QUrl::RemoveQuery).toString(), drive.server.baseUrl() + "/o/oauth2/v2/auth");
  const QUrlQuery q(page);
  // Full decoding is needed because the scope and the redirect address are percent-encoded inside
  // the query.
  const auto value = [&](const char* key) { return q.queryItemValue(key, QUrl::FullyDecoded); };
  EXPECT_EQ(value("client_id"), QString(kGoogleClientIdDefault));
  EXPECT_EQ(value("response_type"), "code");
  EXPECT_EQ(value("scope"), "https://www.googleapis.com/auth/drive.file https://www.googleapis.com/auth/drive.appdata");
  EXPECT_EQ(value("access_type"), "offline");
  EXPECT_EQ(value("prompt"), "consent");
  EXPECT_EQ(value("code_challenge_method"), "S256");
  const QString challenge = value("code_challenge");
  // A SHA-256 hash has 32 bytes, which make 44 base64 characters with one padding sign, so 43
  // without it.
  EXPECT_EQ(challenge.size(), 43);
  const QString state = value("state");
  ASSERT_FALSE(state.isEmpty());
  const QUrl redirect(value("redirect_uri"));
  EXPECT_EQ(redirect.host(), "127.0.0.1");
  EXPECT_EQ(redirect.scheme(), "http");

  // Another program on this machine reaching the loopback port with its own code.
  QUrl forged = redirect;
  forged.setQuery("code=code-vole&state=autre-etat");
  visit(forged);
  // A wrong state must neither start a code exchange nor end the sign-in: the same listener still
  // has to accept the genuine redirect below.
  EXPECT_TRUE(drive.requestsTo("/token").isEmpty());
  EXPECT_FALSE(result.has_value());

  QUrl back = redirect;
  QUrlQuery answer;
  answer.addQueryItem("code", "code-recu");
  // Encoded first because QUrlQuery leaves a + as it is, and the receiving side could read it as a
  // space.
  answer.addQueryItem("state", QUrl::toPercentEncoding(state));
  back.setQuery(answer);
  EXPECT_EQ(visit(back), 200);
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 10000));
  EXPECT_EQ(*result, QString("acces-1")) << auth.lastError().toStdString();

  const auto tokenRequests = drive.requestsTo("/token");
  // Exactly one exchange, for the genuine code; the forged visit added none.
  ASSERT_EQ(tokenRequests.size(), 1);
  const QUrlQuery form(QString::fromUtf8(tokenRequests[0].body));
  EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
  EXPECT_EQ(form.queryItemValue("code", QUrl::FullyDecoded), "code-recu");
  EXPECT_FALSE(form.hasQueryItem("client_secret"));
  // The verifier goes out only with the code exchange. Hashing it must give the challenge sent
  // earlier in the page address, which ties both requests to the same sign-in.
  const QByteArray verifier = form.queryItemValue("code_verifier", QUrl::FullyDecoded).toUtf8();
  ASSERT_GE(verifier.size(), 43);
  EXPECT_EQ(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
            challenge.toUtf8());
  EXPECT_EQ(docs.secureStore->values.value(kGoogleAccessTokenKey), "acces-1");
  EXPECT_EQ(docs.secureStore->values.value(kGoogleRefreshTokenKey), "rafraichir-1");

  bool out = false;
  auth.logout(&context, [&] { out = true; });
  EXPECT_EVENTUALLY_TRUE(out);
  // Both tokens must be gone, the refresh token included, or a later refresh could sign in again.
  EXPECT_TRUE(docs.secureStore->values.isEmpty());
}

TEST_F(GoogleDriveAuthTest, RefusedConsentAndRefusedCodeReachTheCaller) {
  OAuthGoogleDriveAuth auth;
  QObject context;
  std::optional<std::optional<QString>> result;
  // Signs in and comes back from the browser with the given answer and the right state.
  const auto signInAnswering = [&](const QString& answer) {
    result.reset();
    // The list keeps earlier pages, so without clearing it value(0) would return the previous
    // sign-in's redirect address and state.
    launcher->opened.clear();
    auth.login(&context, [&](std::optional<QString> token) { result = token; });
    EXPECT_TRUE(waitFor([&] { return !launcher->opened.isEmpty(); }));
    const QUrlQuery q(launcher->opened.value(0));
    QUrl back(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    back.setQuery(answer + "&state=" + q.queryItemValue("state"));
    visit(back);
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 10000));
    // If the callback never ran, this text is returned instead of nullopt, so silence cannot pass
    // for a refusal.
    return result.value_or(QString("pas de réponse"));
  };
  // The provider's error code from the redirect is carried into the message, and no token request
  // is needed to end the sign-in.
  EXPECT_EQ(signInAnswering("error=access_denied"), std::nullopt);
  EXPECT_EQ(auth.lastError(), "Connexion Google refusée : access_denied");

  // The token service refuses the code: the sign-in ends instead of waiting.
  drive.tokenAnswers = {{400, R"({"error":"invalid_grant"})"}};
  EXPECT_EQ(signInAnswering("code=c"), std::nullopt);
  EXPECT_EQ(auth.lastError(), "Connexion Google refusée (HTTP 400)");
  EXPECT_TRUE(docs.secureStore->values.isEmpty());

  // Nobody answers in the browser: the sign-in gives up.
  result.reset();
  // Must be set before login so that this attempt uses it. The 10 s wait leaves ample room for the
  // 50 ms limit.
  auth.setLoginTimeoutMs(50);
  auth.login(&context, [&](std::optional<QString> token) { result = token; });
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 10000));
  EXPECT_EQ(auth.lastError(), "Connexion Google expirée");
}

}  // namespace
