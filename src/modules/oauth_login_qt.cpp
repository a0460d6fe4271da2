// Qt NetworkAuth's authorisation-code flow, in a library of its own: loaded at the
// first sign-in to the cloud drive.
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>

#include "services/oauth_login.h"
#include "shared/network_error_text.h"

// Runs an authorisation-code sign-in: a loopback listener waits for the browser's return, and the
// flow opens the browser and trades the code for tokens. The objects belong to root, which must
// outlive the sign-in. False means the listener could not start, and no callback has run; true
// means only that the flow has begun, the outcome coming through granted or refused.
extern "C" Q_DECL_EXPORT bool tarvelinko_oauth_login(QObject* root, const OAuthLogin& login) {
  auto* nam = new QNetworkAccessManager(root);
  // The flow only logs a refused token request: its answer goes to the caller.
  QObject::connect(nam, &QNetworkAccessManager::finished, root,
                   [tokenUrl = login.tokenUrl, answered = login.tokenAnswered](QNetworkReply* reply) {
                     // The query is stripped from the reply's address before comparing, so
                     // login.tokenUrl has to be given without one.
                     if (!answered || reply->url().adjusted(QUrl::RemoveQuery) != tokenUrl) return;
                     const bool failed = reply->error() != QNetworkReply::NoError;
                     // When no HTTP answer came, the missing attribute converts to status 0.
                     answered(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                              failed ? networkErrorText(reply->error(), reply->errorString()) : QString());
                   });
  // Port 0 lets the system pick a free port.
  auto* handler = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), 0, root);
  if (!handler->isListening()) return false;
  handler->setCallbackText(login.callbackText);

  auto* flow = new QOAuth2AuthorizationCodeFlow(nam, root);
  flow->setAuthorizationUrl(login.authorizationUrl);
  flow->setAccessTokenUrl(login.tokenUrl);
  flow->setClientIdentifier(login.clientId);
  flow->setScope(login.scope);
  flow->setReplyHandler(handler);
  flow->setModifyParametersFunction(
      [add = login.addParameters](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* params) {
        if (!add) return;
        // The flag tells add which request it is extending: true for the browser's, false for the
        // token's. Other stages keep their parameters unchanged.
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) add(true, params);
        else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) add(false, params);
      });
  QObject::connect(flow, &QAbstractOAuth::authorizeWithBrowser, root, login.openBrowser);
  QObject::connect(flow, &QAbstractOAuth2::error, root,
                   [refused = login.refused](const QString& error, const QString& description, const QUrl&) {
                     refused(description.isEmpty() ? error : description);
                   });
  QObject::connect(flow, &QAbstractOAuth::granted, root,
                   [flow, granted = login.granted] { granted(flow->token(), flow->refreshToken()); });
  // Called after the connections above, since it is what sets off the request to open the browser.
  flow->grant();
  return true;
}
