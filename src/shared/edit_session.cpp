#include "shared/edit_session.h"

#include <QDebug>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>

#include "shared/auto_save.h"
#include "shared/confirm_dialog.h"
#include "shared/data_hold.h"
#include "platform/error_text.h"
#include "shared/snack_bar.h"

EditSession::EditSession(QWidget* form, Store store) : QObject(form), form_(form), store_(std::move(store)) {}

EditSession::~EditSession() = default;

void EditSession::follow(AutoSave* autoSave) {
  autoSave_ = autoSave;
  connect(autoSave, &AutoSave::failed, this, &EditSession::report);
  holdAutoSave();
}

void EditSession::holdAutoSave() {
  if (autoSave_) autoSave_->setDeferred(new_);
}

void EditSession::begin(bool isNew) {
  new_ = isNew;
  dirty_ = false;
  if (autoSave_) autoSave_->cancel();
  holdAutoSave();
}

void EditSession::changed() { dirty_ = true; }

void EditSession::stored() {
  new_ = false;
  dirty_ = false;
  holdAutoSave();
  settle();
}

bool EditSession::isDirty() const { return dirty_ || (autoSave_ && autoSave_->pending()); }

void EditSession::report(const QString& message) {
  qWarning().noquote() << message;
  if (quiet_) return;
  if (form_) SnackBar::showMessage(form_, message);
  Q_EMIT failed(message);
}

bool EditSession::submit() {
  if (autoSave_) {
    // The auto-save reports its own failure (failed → report).
    if (!autoSave_->saveNow()) return false;
  } else {
    // As for an auto-save: nothing is written into data a restore replaces; the edits stay.
    if (DataHold::held()) return false;
    try {
      if (store_) store_();
    } catch (const std::exception&) {
      report(QStringLiteral("Enregistrement impossible : ") + errorText(std::current_exception()));
      return false;
    }
  }
  stored();
  return true;
}

void EditSession::revert() {
  dirty_ = false;
  if (autoSave_) autoSave_->cancel();
  settle();
}

void EditSession::whenSettled(std::function<void()> fn) { settles_.push_back(std::move(fn)); }

void EditSession::settle() {
  const auto settles = std::exchange(settles_, {});
  for (const auto& fn : settles) fn();
}

void EditSession::revertAll(const QWidget* root) {
  for (EditSession* session : root->findChildren<EditSession*>())
    if (session->isDirty()) session->revert();
}

void EditSession::leave(const std::function<void()>& proceed) {
  if (!isDirty()) return proceed();
  if (!new_) {
    if (submit()) proceed();
    return;
  }
  QPointer<EditSession> self(this);
  confirmAbandonNewElement(form_, [self, proceed] {
    if (!self) return;
    self->revert();
    proceed();
  });
}

bool EditSession::flush(bool quiet) {
  if (!isDirty()) return true;
  if (new_) return false;
  quiet_ = quiet;
  const bool stored = submit();
  quiet_ = false;
  return stored;
}

bool EditSession::flushAll(const QWidget* root, bool quiet) {
  bool ok = true;
  for (EditSession* session : root->findChildren<EditSession*>()) ok = session->flush(quiet) && ok;
  return ok;
}

bool EditSession::holdsNewElementUnder(const QWidget* root) {
  const QList<EditSession*> sessions = root->findChildren<EditSession*>();
  return std::any_of(sessions.begin(), sessions.end(), [](const EditSession* s) { return s->holdsNewElement(); });
}

void EditSession::leaveAll(const QList<QWidget*>& pages, const std::function<void()>& proceed) {
  QList<QPointer<EditSession>> fresh;
  bool stored = true;
  for (QWidget* page : pages) {
    if (!page) continue;
    for (EditSession* session : page->findChildren<EditSession*>()) {
      if (session->holdsNewElement()) fresh << session;
      else stored = session->flush() && stored;
    }
  }
  // Each failed store has said why; the pages stay with what was typed.
  if (!stored) return;
  if (fresh.isEmpty()) return proceed();
  QWidget* asker = fresh.first()->form_ ? fresh.first()->form_->window() : nullptr;
  confirmAbandonNewElement(asker, [fresh, proceed] {
    for (const QPointer<EditSession>& session : fresh)
      if (session) session->revert();
    proceed();
  });
}
