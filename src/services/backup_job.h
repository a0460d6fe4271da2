#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Makes a backup archive on a thread of its own: copying the databases and packing
// the photos takes seconds, and the window's thread only follows it. When the
// application quits, every job still running is asked to stop and waited for, so
// the databases close cleanly and no half-made file is left behind.
class BackupJob {
 public:
  enum class Kind { full, databaseOnly };

  struct Result {
    QString archive;  // the archive made; empty when there is none
    QString error;    // why there is none (French)
    bool cancelled = false;
  };

  struct Handlers {
    // The latest fraction (0 to 1), on the window's thread; figures the window
    // could not keep up with are skipped.
    std::function<void(double fraction)> progress;
    // Once, on the window's thread.
    std::function<void(const Result&)> done;
  };

  // Starts a job for the Documents folder given. Nothing reaches the handlers once
  // context is gone: the job is then stopped and what it made removed.
  static std::shared_ptr<BackupJob> start(Kind kind, const QString& documentsDir, const QObject* context,
                                          Handlers handlers);

  // Asks the job to stop: it ends with cancelled set and leaves no file.
  void cancel();
  bool cancelling() const;

  // Asks every running job to stop and waits until they have (at quit; tests).
  static void stopAll();
  // How many jobs run now.
  static int running();
  // Runs on the worker before each step the job reports, with its fraction (tests
  // hold the worker there); an empty function removes it.
  static void setWorkerHook(std::function<void(double fraction)> hook);

  struct State;
  explicit BackupJob(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};
