#include "features/rapports/word_batch.h"

#include <QPointer>
#include <QTimer>

WordBatch::WordBatch(QList<WordEntry> entries, Step step, QObject* parent)
    : QObject(parent), entries_(std::move(entries)), step_(std::move(step)) {}

void WordBatch::start() {
  if (started_) return;
  started_ = true;
  QTimer::singleShot(0, this, &WordBatch::runNext);
}

void WordBatch::cancel() { cancelled_ = true; }

void WordBatch::runNext() {
  if (cancelled_ || next_ >= entries_.size()) {
    Q_EMIT finished();
    return;
  }
  const WordEntry entry = entries_[next_];
  step_(entry, [self = QPointer<WordBatch>(this), entry](const WordOutcome& outcome) {
    if (self) self->stepDone(entry, outcome);
  });
}

void WordBatch::stepDone(const WordEntry& entry, const WordOutcome& outcome) {
  ++next_;
  if (outcome.written) ++written_;
  else failed_ << entry.label;
  Q_EMIT stepped(entry, outcome);
  QTimer::singleShot(0, this, &WordBatch::runNext);
}
