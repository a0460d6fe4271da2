#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// How one run of an outside program ended.
struct ProcessOutcome {
  bool started = false;   // false: the program could not be started at all
  bool timedOut = false;  // killed at its time limit
  bool crashed = false;   // ended by a signal (the time limit's kill included)
  int exitCode = -1;
  bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// Runs outside programs (browser, office converter) without blocking the event
// loop. Each run gets a process group of its own, so a program past its time
// limit is killed together with the helpers it started (soffice.bin behind
// soffice, the renderers behind chromium); what a program leaves behind after
// it ends is killed too. Standard input and outputs are discarded.
class ExternalProcess {
 public:
  using Done = std::function<void(const ProcessOutcome&)>;

  // done is called once, on the event loop, unless context was destroyed in the
  // meantime (a null context: always called).
  static void run(const QString& program, const QStringList& arguments, std::chrono::milliseconds limit,
                  const QObject* context, Done done);

  // Kills the whole process group led by pid (no-op for pid <= 0).
  static void killGroup(qint64 pid);
};
