#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "shared/json.h"

// One headless browser kept open between prints and driven over its DevTools
// pipe: starting the browser is most of the cost of a print, and the reports of
// one mission come in a row. Each print gets a tab of its own; the browser and
// its throwaway profile go away after an idle time and when the application
// quits. A print past its time limit means a hung browser: it is killed and
// every print it held fails.
class HeadlessBrowser : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(std::optional<QByteArray>)>;

  static HeadlessBrowser& shared();
  ~HeadlessBrowser() override;

  // Prints a local HTML file to PDF as the browser's own --print-to-pdf does
  // (CSS paper size, backgrounds, no header or footer). program and flags start
  // the browser when none runs (another program: the running one is replaced).
  // done is called once, with null when the browser failed.
  void print(const QString& program, const QStringList& flags, const QString& htmlFile,
             std::chrono::milliseconds limit, std::chrono::milliseconds idle, Done done);

  // Kills the browser and removes its profile; prints in progress fail.
  void close();

  bool isRunning() const { return process_ != nullptr; }
  // Browser starts since the application started (tests count them).
  int launches() const { return launches_; }
  qint64 processId() const;

 private:
  struct Job {
    int id = 0;
    QString url;
    Done done;
    QTimer* timer = nullptr;
    QString targetId;
    QString sessionId;
    QString loaderId;
    std::set<QString> loadedLoaders;
    bool printing = false;
  };
  using Reply = std::function<void(const Json& message)>;

  HeadlessBrowser();
  bool launch(const QString& program, const QStringList& flags);
  void send(const QString& method, Json params, const QString& sessionId, Reply reply);
  void flushOutgoing();
  void readIncoming();
  void dispatch(const Json& message);
  void navigated(int jobId);
  void printPage(int jobId);
  void finishJob(int jobId, std::optional<QByteArray> pdf);
  void failAll();
  void scheduleIdleClose();
  Job* job(int jobId);

  QProcess* process_ = nullptr;
  QString program_;
  std::unique_ptr<QTemporaryDir> profile_;
  int writeFd_ = -1;
  int readFd_ = -1;
  std::unique_ptr<QSocketNotifier> readNotifier_;
  std::unique_ptr<QSocketNotifier> writeNotifier_;
  QByteArray incoming_;
  qsizetype scanned_ = 0;
  QByteArray outgoing_;
  int nextCommand_ = 1;
  int nextJob_ = 1;
  int launches_ = 0;
  int generation_ = 0;
  std::map<int, Reply> replies_;
  std::map<int, Job> jobs_;
  QTimer idleTimer_;
};
