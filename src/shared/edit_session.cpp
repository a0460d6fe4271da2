/*
 * Tracks what a form has not stored yet and decides when to store it, ask about it or drop it.
 * Edits of the form are marked by changed() and stored whole, either at once through store_ or
 * through later_, whose answer arrives by callback; single writes queue in waiting_ and stay there
 * until they succeed. submit() sends that queue before the form itself. The ways out take a
 * continuation, run once the edits are stored or given up, which may be long after the call has
 * returned.
 */
#include "shared/edit_session.h"

#include <QDebug>
#include <QDialog>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>

#include "shared/confirm_dialog.h"
#include "shared/data_hold.h"
#include "shared/json.h"
#include "platform/error_text.h"
#include "shared/snack_bar.h"

namespace {

// The sessions under root, a dialog or sheet opened over a form before the form: what the
// dialog keeps goes into its form before the form is stored or asked about.
QList<EditSession*> sessionsUnder(const QObject* root) {
  QList<EditSession*> sessions = root->findChildren<EditSession*>();
  std::reverse(sessions.begin(), sessions.end());
  return sessions;
}

}  // namespace

EditSession::EditSession(QObject* owner, Store store) : QObject(owner), store_(std::move(store)) {}

// The timer's callback holds a bare this, so it is cleared before the members go.
EditSession::~EditSession() {
  if (timer_) timer_->onTimeout = nullptr;
}

// The owner need not be a widget: the nearest one up the parent chain serves. With none, report()
// shows no message but still emits failed().
QWidget* EditSession::form() const {
  for (QObject* o = parent(); o; o = o->parent())
    if (auto* widget = qobject_cast<QWidget*>(o)) return widget;
  return nullptr;
}

// Queued writes are kept, and edits_ goes on counting rather than restarting, so stamps taken by a
// store still under way stay comparable.
void EditSession::begin(bool isNew) {
  new_ = isNew;
  dirty_ = false;
  touched_.clear();
  if (timer_) timer_->stop();
}

void EditSession::changed() {
  dirty_ = true;
  ++edits_;
  // A new element is made only by its own button.
  if (timer_ && !new_) timer_->start(kAutoSubmitDelayMs);
}

void EditSession::stored() {
  new_ = false;
  dirty_ = false;
  touched_.clear();
  settle();
}

bool EditSession::isDirty() const { return dirty_ || pending_ || !waiting_.isEmpty(); }

void EditSession::report(const QString& message) {
  qWarning().noquote() << message;
  if (quiet_) return;
  if (QWidget* shownOver = form()) SnackBar::showMessage(shownOver, message);
  Q_EMIT failed(message);
}

// True means that the store has finished here. False is not always a failure: the answer may still
// be to come, a restore may hold the data, or this may be a call made from within a running store.
bool EditSession::submit() {
  if (timer_) timer_->stop();
  if (!storeWaiting()) return false;
  // Nothing is written into data a restore replaces; the edits stay, with nothing to say.
  if (DataHold::held()) {
    // What an automatic store was asked for waits for the next one or the way out.
    if (timer_) dirty_ = true;
    return false;
  }
  if (later_) {
    storeLater();
    return false;
  }
  // store_ can lead back here. The inner call only leaves a request, and the outer loop stores
  // once more.
  if (saving_) {
    rerun_ = true;
    return false;
  }
  saving_ = true;
  Q_EMIT savingChanged(true);
  bool ok = true;
  quint64 storedUpTo = 0;
  do {
    rerun_ = false;
    // Cleared before the store, not after: an edit made while store_ runs sets it again and is not
    // lost. The count taken beside it tells the fields apart: with storedUpTo at 7, a field
    // touched meanwhile is stamped 8 and stays in touched_.
    dirty_ = false;
    storedUpTo = edits_;
    try {
      if (store_) store_();
    } catch (const std::exception&) {
      dirty_ = true;
      ok = false;
      report(QStringLiteral("Enregistrement impossible : ") + errorText(std::current_exception()));
      break;
    }
  } while (rerun_);
  saving_ = false;
  Q_EMIT savingChanged(false);
  if (!ok) return false;
  if (timer_) {
    new_ = false;
    // An edit made while it was being stored is still to store.
    touched_.removeIf([storedUpTo](const auto& field) { return field.value() <= storedUpTo; });
    if (!dirty_) settle();
  } else {
    stored();
  }
  Q_EMIT saved();
  return true;
}

void EditSession::storeThen(std::function<void()> then, std::function<void()> otherwise) {
  if (!isDirty()) return then();
  if (!later_) {
    if (submit()) then();
    else if (otherwise) otherwise();
    return;
  }
  // Registered before the store starts, so that an answer given at once still finds it.
  whenAnswered([then = std::move(then), otherwise = std::move(otherwise)](bool stored) {
    if (stored) then();
    else if (otherwise) otherwise();
  });
  if (!pending_) storeLater();
}

// One request runs at a time; a call made meanwhile is remembered in rerun_ and sent after a
// successful answer. The answer may outlive the session, hence the weak pointer.
void EditSession::storeLater() {
  if (pending_) {
    rerun_ = true;
    return;
  }
  pending_ = true;
  dirty_ = false;
  Q_EMIT savingChanged(true);
  QPointer<EditSession> self(this);
  later_([self, storedUpTo = edits_](const QString& error) {
    if (self) self->onAnswer(error, storedUpTo);
  });
}

// A refusal marks the form dirty again and drops the requested repeat, so the same refusal is not
// provoked in a loop. The early return on a repeat leaves answers_ untouched: those waiting hear
// the result of the last store, not of the first.
void EditSession::onAnswer(const QString& error, quint64 storedUpTo) {
  pending_ = false;
  Q_EMIT savingChanged(false);
  if (!error.isEmpty()) {
    rerun_ = false;
    dirty_ = refused_ = true;
    refusal_ = error;
    report(QStringLiteral("Enregistrement impossible : ") + error);
  } else {
    refused_ = false;
    new_ = false;
    touched_.removeIf([storedUpTo](const auto& field) { return field.value() <= storedUpTo; });
    // Typed while it was being stored: stored next, and what waits waits for that.
    if (std::exchange(rerun_, false)) return storeLater();
    if (!dirty_) settle();
    Q_EMIT saved();
  }
  Q_EMIT answered(!refused_);
  // Taken out of the member first, because a callback may register a new one, as leaving again
  // does; that one waits for the next answer.
  const auto answers = std::exchange(answers_, {});
  for (const auto& fn : answers) fn(!refused_);
}

// The first attempt stores and comes back through leave(); if it was refused, the user is asked
// instead of storing again. retry skips that question, for the button that asks for another
// attempt.
void EditSession::leaveLater(const std::function<void()>& proceed, bool retry) {
  if (refused_ && !pending_ && !retry) return askRefused(proceed);
  QPointer<EditSession> self(this);
  // Answered, the way out is taken again: gone when stored, asked when refused.
  whenAnswered([self, proceed](bool) {
    if (self) self->leave(proceed);
  });
  if (!pending_) storeLater();
}

void EditSession::askRefused(const std::function<void()>& then) {
  ask({QStringLiteral("Enregistrement impossible"),
       QStringLiteral("Ce qui a été saisi n'a pas pu être enregistré : %1\nQuitter sans l'enregistrer ?").arg(refusal_),
       QStringLiteral("Rester"), QStringLiteral("Quitter sans enregistrer"), QStringLiteral("Réessayer")},
      then);
}

// Only the marks and the queued writes are dropped; the fields of the form are not set back here.
void EditSession::revert() {
  dirty_ = refused_ = false;
  touched_.clear();
  waiting_.clear();
  if (timer_) timer_->stop();
  settle();
}

void EditSession::whenSettled(std::function<void()> fn) { settles_.push_back(std::move(fn)); }

// Each callback runs once. The list is emptied beforehand, so one that registers again waits for
// the next time.
void EditSession::settle() {
  const auto settles = std::exchange(settles_, {});
  for (const auto& fn : settles) fn();
}

void EditSession::revertAll(const QWidget* root) {
  for (EditSession* session : root->findChildren<EditSession*>())
    if (session->isDirty()) session->revert();
}

// The order of the cases counts: a form with its own question asks it even for a new element, and
// a new element without one is never stored on the way out, only abandoned or kept.
void EditSession::leave(const std::function<void()>& proceed) {
  if (!isDirty()) return proceed();
  if (question_) return ask(proceed);
  if (later_ && !new_) return leaveLater(proceed);
  if (!new_) {
    if (submit()) proceed();
    return;
  }
  QPointer<EditSession> self(this);
  confirmAbandonNewElement(form(), [self, proceed] {
    if (!self) return;
    self->revert();
    proceed();
  });
}

void EditSession::ask(const std::function<void()>& then) { ask(*question_, then); }

void EditSession::ask(const Question& question, const std::function<void()>& then) {
  QDialog* dialog = dialogFrame(form(), question.title, "leaveDialog");
  auto* text = new QLabel(question.text);
  text->setWordWrap(true);
  dialog->layout()->addWidget(text);
  auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
  row->addStretch(1);
  const auto button = [&](const QString& label, const char* variant) {
    auto* b = new QPushButton(label);
    b->setProperty("variant", variant);
    row->addWidget(b);
    return b;
  };
  QPushButton* stay = button(question.stay, "text");
  QPushButton* drop = button(question.drop, "text");
  QPushButton* store = button(question.store, "filled");
  store->setDefault(true);
  static_cast<QVBoxLayout*>(dialog->layout())->addLayout(row);
  // Side by side where they fit in the window, else one under the other.
  const QMargins margins = dialog->layout()->contentsMargins();
  // With buttons 380 wide and margins of 24 on each side, the row needs 428; a window 400 wide
  // offers 368, so the buttons are stacked.
  if (const QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
      over && row->sizeHint().width() + margins.left() + margins.right() > over->width() - 32)
    row->setDirection(QBoxLayout::TopToBottom);
  connect(stay, &QPushButton::clicked, dialog, &QDialog::reject);
  QPointer<EditSession> self(this);
  connect(drop, &QPushButton::clicked, dialog, [self, dialog, then] {
    // The dialog is closed before anything else, as then may open the next question; the session
    // is checked afterwards, since closing runs other handlers.
    dialog->accept();
    if (!self) return;
    self->revert();
    then();
  });
  connect(store, &QPushButton::clicked, dialog, [self, dialog, then] {
    dialog->accept();
    if (!self) return;
    // Answered later: gone once stored, asked again when refused.
    if (self->later_) return self->leaveLater(then, true);
    // A store that fails has said why; the form stays with its edits.
    if (self->submit()) then();
  });
  dialog->open();
}

// Never asks anything. True means nothing is left to store; a new element, or a form with its own
// question, gives false and keeps its edits, unless the call is quiet and the question allows
// storing unasked.
bool EditSession::flush(bool quiet) {
  if (!isDirty()) return true;
  if (new_ || (question_ && !(quiet && question_->storeUnasked))) return false;
  if (later_) {
    // Cannot wait for the answer: the store is started (a refused one only when nobody can
    // be asked any more), the way out asks or waits.
    if (!pending_ && (!refused_ || quiet)) {
      // Covers only the start of the store: a refusal that arrives later is shown as usual.
      quiet_ = quiet;
      storeLater();
      quiet_ = false;
    }
    return !isDirty();
  }
  quiet_ = quiet;
  const bool stored = submit();
  quiet_ = false;
  return stored;
}

bool EditSession::flushAll(const QWidget* root, bool quiet) {
  bool ok = true;
  // flush() stands before ok so that a failure does not keep the remaining sessions from being
  // stored.
  for (EditSession* session : sessionsUnder(root)) ok = session->flush(quiet) && ok;
  return ok;
}

bool EditSession::holdsNewElementUnder(const QWidget* root) {
  const QList<EditSession*> sessions = root->findChildren<EditSession*>();
  const auto any = [&](const auto& test) { return std::any_of(sessions.begin(), sessions.end(), test); };
  if (any([](const EditSession* s) { return s->asksOnLeaving(); })) return true;
  // What a dialog over a new element's form holds goes into that element.
  return any([](const EditSession* s) { return s->isNew(); }) &&
         any([](const EditSession* s) { return !s->isNew() && s->isDirty(); });
}

// Each pass stores what it can at once and sorts the rest. Forms with their own question come
// first, then stores awaiting an answer, then refused ones, and each of these steps ends in a new
// pass, where settled forms are no longer dirty. New elements come last, under one question for
// all of them, so that nothing is abandoned while another form could still keep the user here.
void EditSession::leaveAll(const QList<QWidget*>& pages, const std::function<void()>& proceed) {
  QList<QPointer<EditSession>> fresh, answering;
  QPointer<EditSession> asking, refused;
  bool stored = true;
  for (QWidget* page : pages) {
    if (!page) continue;
    for (EditSession* session : sessionsUnder(page)) {
      if (session->question_ && session->isDirty()) {
        if (!asking) asking = session;
      } else if (session->later_ && !session->new_ && session->isDirty()) {
        if (session->refused_ && !session->pending_) {
          if (!refused) refused = session;
        } else {
          answering << session;
        }
      } else if (session->holdsNewElement()) {
        fresh << session;
      } else {
        stored = session->flush() && stored;
      }
    }
  }
  // Each failed store has said why; the pages stay with what was typed.
  if (!stored) return;
  // Pages may be destroyed while a question or an answer is awaited; the next pass skips those.
  const QList<QPointer<QWidget>> guarded(pages.begin(), pages.end());
  // Once a question or an answer has settled a form, the others are asked in turn.
  const auto again = [guarded, proceed] {
    QList<QWidget*> still;
    for (const QPointer<QWidget>& page : guarded)
      if (page) still << page.data();
    leaveAll(still, proceed);
  };
  if (asking) return asking->ask(again);
  if (!answering.isEmpty()) {
    // Starts at the full number before any store begins: with three sessions it goes 3, 2, 1, 0,
    // and only the last answer, accepted or refused, starts the next pass.
    auto left = std::make_shared<qsizetype>(answering.size());
    for (const QPointer<EditSession>& session : answering) {
      session->whenAnswered([left, again](bool) {
        if (--*left == 0) again();
      });
      if (!session->pending_) session->storeLater();
    }
    return;
  }
  if (refused) return refused->askRefused(again);
  if (fresh.isEmpty()) return proceed();
  QWidget* asker = fresh.first()->form() ? fresh.first()->form()->window() : nullptr;
  confirmAbandonNewElement(asker, [fresh, proceed] {
    for (const QPointer<EditSession>& session : fresh)
      if (session) session->revert();
    proceed();
  });
}

// The timer must not be null. Having one also changes submit(): fields touched during a store stay
// marked, and a store held back by a restore leaves the form dirty.
void EditSession::setAutoSubmit(std::unique_ptr<SaveTimer> timer) {
  timer_ = std::move(timer);
  timer_->onTimeout = [this] { submit(); };
}

// The count goes up first, so the stamp is newer than any store already under way.
void EditSession::changedField(const QString& key) {
  changed();
  touched_.insert(key, edits_);
}

QStringList EditSession::touchedKeys() const {
  QStringList keys = touched_.keys();
  keys.sort();
  return keys;
}

// Keys are JSON pointers without their leading slash, such as "address/city". Only touched places
// are taken from edited, so what was stored elsewhere meanwhile survives: stored {a:1, b:2},
// edited {a:5, b:0} and touched "a" give {a:5, b:2}. A touched place missing from edited is
// removed.
Json EditSession::mergeTouched(const Json& stored, const Json& edited, const QStringList& touched) {
  Json out = stored.is_object() ? stored : Json::object();
  for (const QString& key : touched) {
    const Json::json_pointer at(json::str(QLatin1Char('/') + key));
    if (edited.contains(at)) {
      try {
        out[at] = edited[at];
      } catch (const Json::exception&) {
        // Stored in another shape than the form's (a list where a value was): the form's
        // whole member.
        const std::string member = json::str(key.section(QLatin1Char('/'), 0, 0));
        out[member] = edited[member];
      }
    } else if (out.contains(at)) {
      Json& holder = out[at.parent_pointer()];
      // Erasing by name works on objects only; in a list the element stays as stored.
      if (holder.is_object()) holder.erase(at.back());
    }
  }
  return out;
}

Json EditSession::mergedOver(const Json& stored, const Json& edited) const {
  return mergeTouched(stored, edited, touchedKeys());
}

bool EditSession::storeEdit(const QString& key, std::function<void()> write) {
  return storeEdit(Waiting{key, std::move(write), {}, {}, {}});
}

// A newer write under the same key replaces the waiting one and goes to the end of the queue. It
// is queued before the attempt, so after false it still waits and isDirty() stays true.
bool EditSession::storeEdit(Waiting edit) {
  waiting_.removeIf([&](const Waiting& w) { return w.key == edit.key; });
  waiting_.append(std::move(edit));
  if (!storeWaiting()) return false;
  if (!isDirty()) settle();
  return true;
}

bool EditSession::storeColumns(const QString& row, const Columns& values, std::function<void(const Columns&)> write) {
  if (values.isEmpty()) return true;
  QStringList columns;
  for (const auto& [column, value] : values) columns << column;
  // Row "r/7" with columns name and city gives the key "r/7/name+city". A later write of name
  // alone has another key, so both wait and go out in order.
  return storeEdit(
      Waiting{row + '/' + columns.join('+'), [write = std::move(write), values] { write(values); }, row, values, {}});
}

bool EditSession::waits(const QString& key) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.key == key; });
}

QVariantMap EditSession::over(const QString& row, QVariantMap read) const {
  // Columns come in queue order, so where two waiting writes set the same column, the later value
  // wins, as it will once both are stored.
  for (const auto& [column, value] : waitingColumns(row)) read.insert(column, value);
  return read;
}

EditSession::Columns EditSession::waitingColumns(const QString& row) const {
  Columns columns;
  for (const Waiting& w : waiting_)
    if (w.row == row) columns << w.columns;
  return columns;
}

QStringList EditSession::waitingRows() const {
  QStringList rows;
  for (const Waiting& w : waiting_)
    if (!w.row.isEmpty() && !rows.contains(w.row)) rows << w.row;
  return rows;
}

// A write leaves the queue only after it has succeeded. One that throws stops the run and stays
// first, with those behind it, for the next attempt.
bool EditSession::storeWaiting() {
  if (waiting_.isEmpty()) return true;
  // As for the form's own store: nothing is written into data a restore replaces.
  if (DataHold::held()) return false;
  Q_EMIT aboutToWrite();
  bool stored = true;
  try {
    while (!waiting_.isEmpty()) {
      const std::function<void()> write = waiting_.first().write;
      write();
      waiting_.removeFirst();
    }
  } catch (const std::exception&) {
    report(QStringLiteral("Enregistrement impossible : ") + errorText(std::current_exception()));
    stored = false;
  }
  // Emitted after a failure too, so that every aboutToWrite() has its counterpart.
  Q_EMIT writeDone();
  return stored;
}
