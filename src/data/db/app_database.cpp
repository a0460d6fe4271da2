#include "data/db/app_database.h"

#include "shared/documents_paths.h"
#include "shared/error_text.h"

namespace {

struct State {
  std::optional<BootstrapResult> result;
  std::exception_ptr error;
  QString errorText;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

AppDatabaseNotReady::AppDatabaseNotReady()
    : std::runtime_error("AppDatabase.init() doit être appelé avant (main)") {}

void AppDatabase::init() {
  try {
    init(DocumentsPaths::root());
  } catch (...) {
    reset();
    state().error = std::current_exception();
    state().errorText = errorText(state().error);
  }
}

void AppDatabase::init(const QString& documentsDir) {
  reset();
  try {
    state().result = DatabaseBootstrap(documentsDir).open();
  } catch (...) {
    state().error = std::current_exception();
    state().errorText = errorText(state().error);
  }
}

const std::optional<BootstrapResult>& AppDatabase::bootstrap() { return state().result; }
std::exception_ptr AppDatabase::bootstrapError() { return state().error; }
QString AppDatabase::bootstrapErrorText() { return state().errorText; }

const BootstrapResult& AppDatabase::requireBootstrap() {
  if (!state().result) throw AppDatabaseNotReady();
  return *state().result;
}

void AppDatabase::reset() { state() = State{}; }
