/*
 * Delays a save until edits pause, then runs the callback through saveNow(), which the timer,
 * flush() and direct callers share. The dirty flag records an edit not yet written and outlives a
 * failure, so a later flush() tries again.
 */
#include "shared/auto_save.h"

#include "shared/data_hold.h"
#include "platform/error_text.h"

#include <exception>

QtSaveTimer::QtSaveTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (onTimeout) onTimeout();
  });
}

void QtSaveTimer::start(int ms) { timer_.start(ms); }
void QtSaveTimer::stop() { timer_.stop(); }
bool QtSaveTimer::isActive() const { return timer_.isActive(); }

AutoSave::AutoSave(std::function<void()> save, QObject* parent, std::unique_ptr<SaveTimer> timer)
    : QObject(parent), save_(std::move(save)), timer_(std::move(timer)) {
  timer_->onTimeout = [this] { saveNow(); };
}

AutoSave::~AutoSave() { timer_->onTimeout = nullptr; }

void AutoSave::changed() {
  dirty_ = true;
  if (!deferred_) timer_->start(kDelayMs);
}

void AutoSave::setDeferred(bool deferred) {
  deferred_ = deferred;
  if (deferred) timer_->stop();
}

void AutoSave::cancel() {
  timer_->stop();
  dirty_ = false;
}

bool AutoSave::saveNow() {
  timer_->stop();
  // The edit stays pending: it is neither written into restored data nor reported.
  if (DataHold::held()) {
    dirty_ = true;
    return false;
  }
  if (saving_) {
    // Reached when save_() itself leads back here: the outer call loops once more, and this one
    // returns false as nothing is written yet.
    rerun_ = true;
    return false;
  }
  saving_ = true;
  Q_EMIT savingChanged(true);
  bool ok = true;
  do {
    rerun_ = false;
    // Cleared before the callback, so that an edit made while it runs marks the form dirty again.
    dirty_ = false;
    try {
      save_();
    } catch (const std::exception& e) {
      dirty_ = true;
      ok = false;
      Q_EMIT failed(QStringLiteral("Enregistrement impossible : ") + userErrorText(e));
      break;
    }
  } while (rerun_);
  saving_ = false;
  Q_EMIT savingChanged(false);
  if (ok) Q_EMIT saved();
  return ok;
}

bool AutoSave::flush() {
  if (!dirty_ && !timer_->isActive()) return true;
  // The edit stays pending, and false tells the caller so.
  if (deferred_) return false;
  return saveNow();
}
