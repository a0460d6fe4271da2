#include "data/db/app_database.h"

#include <QThread>

#include <future>
#include <system_error>
#include <thread>

#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "shared/documents_paths.h"
#include "platform/error_text.h"
#include "platform/start_memory.h"

namespace {

// A bootstrap begun on a thread of its own. The thread writes each part before
// it sets the promise that announces it, and reads nothing the caller writes.
struct Begun {
  std::optional<BootstrapResult> result;
  std::exception_ptr error;
  std::shared_ptr<DriftDb> drift;
  std::promise<void> bootstrapped, prepared;
  std::future<void> bootstrappedSeen = bootstrapped.get_future(), preparedSeen = prepared.get_future();
  std::thread thread;
  bool outcomeTaken = false;

  ~Begun() {
    if (thread.joinable()) thread.join();
  }
};

struct State {
  std::optional<BootstrapResult> result;
  std::exception_ptr error;
  QString errorText;
  std::unique_ptr<Begun> begun;
};

State& state() {
  static State s;
  return s;
}

void setError(std::exception_ptr error) {
  state().error = std::move(error);
  state().errorText = errorText(state().error);
}

// About what this thread allocates until the first page's figures are read from a
// firm's database, SQLite's page cache above all: faulted in at once rather than page
// by page.
constexpr std::size_t kPrepareHeap = std::size_t{2} << 20;

void prepare(Begun& b, const std::function<bool()>& mayOpen, const AppDatabase::Ahead& ahead, QString documentsDir,
             QThread* owner) {
  if (mayOpen && !mayOpen()) {
    b.bootstrapped.set_value();
    b.prepared.set_value();
    return;
  }
  StartMemory::faultInThreadHeap(kPrepareHeap);
  std::unique_ptr<SqliteDb> connection;
  try {
    if (documentsDir.isEmpty()) documentsDir = DocumentsPaths::root();
    b.result = DatabaseBootstrap(documentsDir).open(&connection);
  } catch (...) {
    b.error = std::current_exception();
  }
  b.bootstrapped.set_value();
  if (connection) {
    std::shared_ptr<DriftDb> drift;
    try {
      drift = std::make_shared<DriftDb>(b.result->dbPath, std::move(connection));
    } catch (...) {
      // The page that opens it again shows the cause.
    }
    if (drift) {
      try {
        if (ahead) ahead(drift);
      } catch (...) {
      }
      drift->moveToThread(owner);
      b.drift = std::move(drift);
    }
  }
  b.prepared.set_value();
}

}  // namespace

AppDatabaseNotReady::AppDatabaseNotReady()
    : std::runtime_error("AppDatabase.init() doit être appelé avant (main)") {}

void AppDatabase::init() {
  if (Begun* b = state().begun.get(); b && !b->outcomeTaken) {
    b->bootstrappedSeen.wait();
    b->outcomeTaken = true;
    state().result = b->result;
    if (b->error) setError(b->error);
    return;
  }
  try {
    init(DocumentsPaths::root());
  } catch (...) {
    reset();
    setError(std::current_exception());
  }
}

void AppDatabase::init(const QString& documentsDir) {
  reset();
  try {
    state().result = DatabaseBootstrap(documentsDir).open();
  } catch (...) {
    setError(std::current_exception());
  }
}

void AppDatabase::begin(std::function<bool()> mayOpen, Ahead ahead, const QString& documentsDir) {
  reset();
  // Asked first on this thread, which Qt then knows as the main one even before
  // the application object exists; the connection comes back here.
  QThread* const owner = QThread::currentThread();
  auto begun = std::make_unique<Begun>();
  try {
    begun->thread = std::thread(prepare, std::ref(*begun), mayOpen, ahead, documentsDir, owner);
  } catch (const std::system_error&) {
    prepare(*begun, mayOpen, ahead, documentsDir, owner);  // no thread to spare: here and now
  }
  state().begun = std::move(begun);
}

std::shared_ptr<DriftDb> AppDatabase::takeDriftDb() {
  Begun* b = state().begun.get();
  if (!b) return nullptr;
  if (b->thread.joinable()) {
    b->preparedSeen.wait();
    b->thread.join();
  }
  return std::move(b->drift);
}

const std::optional<BootstrapResult>& AppDatabase::bootstrap() { return state().result; }
std::exception_ptr AppDatabase::bootstrapError() { return state().error; }
QString AppDatabase::bootstrapErrorText() { return state().errorText; }

const BootstrapResult& AppDatabase::requireBootstrap() {
  if (!state().result) throw AppDatabaseNotReady();
  return *state().result;
}

void AppDatabase::reset() { state() = State{}; }
