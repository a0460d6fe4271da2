#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

#include "data/db/database_bootstrap.h"

// Raised when the main database is needed before a successful bootstrap.
class AppDatabaseNotReady : public std::runtime_error {
 public:
  AppDatabaseNotReady();
};

// The outcome of the start-up bootstrap, kept for the whole run: either the result
// or the error that stopped it. Nothing here is ever thrown at the user.
class AppDatabase {
 public:
  // Bootstraps the main database under the Documents folder; never raises.
  static void init();
  // The same over another documents folder.
  static void init(const QString& documentsDir);

  static const std::optional<BootstrapResult>& bootstrap();
  static std::exception_ptr bootstrapError();
  // The error's text, empty when there is none.
  static QString bootstrapErrorText();

  // The result; raises AppDatabaseNotReady ("AppDatabase.init() doit être appelé
  // avant (main)") when there is none.
  static const BootstrapResult& requireBootstrap();

  // Forgets both values (tests).
  static void reset();
};
