#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

#include "features/rapports/report_kinds.h"
#include "features/rapports/word_reports.h"

// Writes several Word reports one after the other, each on its own turn of the event
// loop: the first one starts only once the click that asked for them has returned (and
// the dialog that asked is gone), the next one once the step has called back with the
// previous one's outcome (now or later), the window paints and reacts between two
// reports, and cancel() stops before the next one.
class WordBatch : public QObject {
  Q_OBJECT
 public:
  using Step = std::function<void(const WordEntry&, std::function<void(WordOutcome)> done)>;
  WordBatch(QList<WordEntry> entries, Step step, QObject* parent = nullptr);

  // Queues the first report; does nothing now.
  void start();
  // No report starts after the one being written.
  void cancel();

  int total() const { return int(entries_.size()); }
  // Reports finished so far (written or failed).
  int done() const { return next_; }
  bool cancelled() const { return cancelled_; }
  int written() const { return written_; }
  const QStringList& failed() const { return failed_; }

 Q_SIGNALS:
  // One report is finished; done() counts it.
  void stepped(const WordEntry& entry, const WordOutcome& outcome);
  // Every report is finished, or the batch was cancelled.
  void finished();

 private:
  void runNext();
  void stepDone(const WordEntry& entry, const WordOutcome& outcome);

  QList<WordEntry> entries_;
  Step step_;
  int next_ = 0;
  int written_ = 0;
  QStringList failed_;
  bool cancelled_ = false;
  bool started_ = false;
};
