/*
 * Starts a program as the leader of its own process group and reports once how it ended. The
 * QProcess owns the timer and deletes itself after the outcome, which the callbacks fill in
 * through shared pointers.
 */
#include "shared/external_process.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <memory>

#include <signal.h>
#include <unistd.h>

void ExternalProcess::killGroup(qint64 pid) {
  // A negative pid addresses the whole group; 0 would mean the caller's own group, hence the test.
  if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

void ExternalProcess::run(const QString& program, const QStringList& arguments, std::chrono::milliseconds limit,
                          const QObject* context, Done done) {
  auto* process = new QProcess();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // Runs in the child before the program starts: its pid becomes the group id that killGroup()
  // needs.
  process->setChildProcessModifier([] { ::setsid(); });

  // Once the guard is cleared, a destroyed context looks like one never given.
  const bool hasContext = context != nullptr;
  QPointer<QObject> guard(const_cast<QObject*>(context));
  auto outcome = std::make_shared<ProcessOutcome>();
  auto pid = std::make_shared<qint64>(0);
  auto finished = std::make_shared<bool>(false);
  auto* timer = new QTimer(process);
  timer->setSingleShot(true);

  auto finish = [=] {
    if (*finished) return;
    *finished = true;
    timer->stop();
    process->deleteLater();
    if (!hasContext || guard) done(*outcome);
  };

  QObject::connect(process, &QProcess::started, process, [=] {
    outcome->started = true;
    *pid = process->processId();
    timer->start(limit);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [=](QProcess::ProcessError error) {
    // finished() never follows a failed start.
    if (error == QProcess::FailedToStart) finish();
  });
  QObject::connect(process, &QProcess::finished, process, [=](int code, QProcess::ExitStatus status) {
    killGroup(*pid);  // helpers left running by a program that already ended
    outcome->exitCode = code;
    outcome->crashed = status == QProcess::CrashExit;
    finish();
  });
  QObject::connect(timer, &QTimer::timeout, process, [=] {
    outcome->timedOut = true;
    // No finish() here: the kill brings finished(), which reports both timedOut and crashed.
    killGroup(*pid);
  });
  if (auto* app = QCoreApplication::instance())
    QObject::connect(app, &QCoreApplication::aboutToQuit, process, [=] { killGroup(*pid); });
  process->start();
}
