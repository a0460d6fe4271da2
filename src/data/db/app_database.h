#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "data/db/database_bootstrap.h"

class DriftDb;

// Raised when the main database is needed before a successful bootstrap.
class AppDatabaseNotReady : public std::runtime_error {
 public:
  AppDatabaseNotReady();
};

// The outcome of the start-up bootstrap, kept for the whole run: either the result
// or the error that stopped it. Nothing here is ever thrown at the user.
class AppDatabase {
 public:
  // Bootstraps the main database under the Documents folder; never raises. After
  // begin(), waits for that bootstrap's outcome instead.
  static void init();
  // The same over another documents folder.
  static void init(const QString& documentsDir);

  // Begins the bootstrap on a thread of its own, so that it runs while the
  // window is being made; the calling thread's init() then takes its outcome.
  // `mayOpen`, when given, runs there first: on false nothing is opened (another
  // copy of the program runs) and init() must not be called. Once bootstrapped,
  // the typed connection opens on that thread over the bootstrap's own, `ahead`
  // runs there with it (reads worth having before the first frame), and it is
  // handed to the calling thread: takeDriftDb(). Both must catch what they raise.
  using Ahead = std::function<void(const std::shared_ptr<DriftDb>&)>;
  static void begin(std::function<bool()> mayOpen = {}, Ahead ahead = {}, const QString& documentsDir = {});
  // The typed connection begin() opened, once `ahead` has run, for the thread
  // that called begin(); taken once. Null without begin(), after a failed
  // bootstrap or when it could not open (whoever opens it again meets the cause).
  static std::shared_ptr<DriftDb> takeDriftDb();

  static const std::optional<BootstrapResult>& bootstrap();
  static std::exception_ptr bootstrapError();
  // The error's text, empty when there is none.
  static QString bootstrapErrorText();

  // The result; raises AppDatabaseNotReady ("AppDatabase.init() doit être appelé
  // avant (main)") when there is none.
  static const BootstrapResult& requireBootstrap();

  // Forgets both values and what begin() prepared (tests).
  static void reset();
};
