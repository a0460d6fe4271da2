#pragma once

#include <memory>

class PreferenceStore;
class SecureStore;
class UrlLauncher;
class Connectivity;

// The platform services in use. The host registers the real ones at start-up;
// tests register fakes. A service read before registration gets the real one.
class Platform {
 public:
  static PreferenceStore& preferences();
  static SecureStore& secureStore();
  static UrlLauncher& urlLauncher();
  static Connectivity& connectivity();

  static void setPreferences(std::shared_ptr<PreferenceStore> store);
  static void setSecureStore(std::shared_ptr<SecureStore> store);
  static void setUrlLauncher(std::shared_ptr<UrlLauncher> launcher);
  static void setConnectivity(std::shared_ptr<Connectivity> connectivity);
  // Drops every registered service (tests).
  static void reset();
};
