#include "services/oauth_login.h"

#include "platform/on_demand_library.h"

extern "C" {
using OAuthStart = bool(QNetworkAccessManager* nam, QObject* root, const OAuthLogin& login);
}

bool startOAuthLogin(QNetworkAccessManager* nam, QObject* root, const OAuthLogin& login) {
  return onDemandFunction<OAuthStart>("tarvelinko_oauth", "tarvelinko_oauth_login")(nam, root, login);
}
