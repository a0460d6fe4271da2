#pragma once

#include <QMultiMap>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QObject;

// One sign-in by the OAuth 2.0 authorisation-code flow of an installed application
// (Qt NetworkAuth): the user answers in the system browser, which comes back to a
// loopback port of 127.0.0.1. Qt NetworkAuth is loaded at the first sign-in.
struct OAuthLogin {
  QUrl authorizationUrl;
  QUrl tokenUrl;
  QString clientId;
  QString scope;
  QString callbackText;  // the page the browser shows once answered
  // Adds to the parameters of the authorisation request (authorization) or of the token request.
  std::function<void(bool authorization, QMultiMap<QString, QVariant>* params)> addParameters;
  std::function<void(const QUrl& url)> openBrowser;
  std::function<void(const QString& cause)> refused;
  std::function<void(const QString& accessToken, const QString& refreshToken)> granted;
  // Every answer to the token request: its HTTP status, 0 with the network's error when none came.
  std::function<void(int status, const QString& networkError)> tokenAnswered;
};

// Starts the sign-in, every object it makes (its network access too) a child of root.
// False when no local port could be opened. Throws std::runtime_error with a French
// message when Qt NetworkAuth's library is missing.
bool startOAuthLogin(QObject* root, const OAuthLogin& login);
