/*
 * Passes a sign-in on to the tarvelinko_oauth library, whose function is looked up by name.
 */
#include "services/oauth_login.h"

#include "platform/on_demand_library.h"

extern "C" {
using OAuthStart = bool(QObject* root, const OAuthLogin& login);
}

bool startOAuthLogin(QObject* root, const OAuthLogin& login) {
  return onDemandFunction<OAuthStart>("tarvelinko_oauth", "tarvelinko_oauth_login")(root, login);
}
