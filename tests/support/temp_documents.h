#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "platform/platform.h"
#include "platform/preference_store.h"
#include "platform/secure_store.h"
#include "shared/documents_paths.h"

// A fresh Documents folder, preference file and in-memory secure store for one test;
// everything is restored when it goes out of scope.
class TempDocuments {
 public:
  TempDocuments() {
    DocumentsPaths::setRootOverride(dir_.path() + "/Documents");
    preferences = std::make_shared<PreferenceStore>(dir_.path() + "/prefs.ini");
    secureStore = std::make_shared<MemorySecureStore>();
    Platform::setPreferences(preferences);
    Platform::setSecureStore(secureStore);
  }
  ~TempDocuments() {
    DocumentsPaths::setRootOverride({});
    Platform::reset();
  }
  QString root() const { return DocumentsPaths::root(); }
  QString path(const QString& relative) const { return root() + "/" + relative; }
  // A scratch folder beside Documents (outside it).
  QString outside() const { return dir_.path(); }

  std::shared_ptr<PreferenceStore> preferences;
  std::shared_ptr<MemorySecureStore> secureStore;

 private:
  QTemporaryDir dir_;
};
