#include "shared/edit_session.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

#include "shared/confirm_dialog.h"
#include "shared/error_text.h"
#include "shared/snack_bar.h"

EditSession::EditSession(QWidget* form, Store store) : QObject(form), form_(form), store_(std::move(store)) {}

EditSession::~EditSession() = default;

void EditSession::begin(bool isNew) {
  new_ = isNew;
  dirty_ = false;
}

void EditSession::changed() { dirty_ = true; }

void EditSession::stored() {
  new_ = false;
  dirty_ = false;
}

bool EditSession::submit() {
  try {
    store_();
  } catch (const std::exception&) {
    const QString message = QStringLiteral("Enregistrement impossible : ") + errorText(std::current_exception());
    qWarning().noquote() << message;
    if (form_) SnackBar::showMessage(form_, message);
    Q_EMIT failed(message);
    return false;
  }
  stored();
  return true;
}

void EditSession::revert() { dirty_ = false; }

void EditSession::leave(const std::function<void()>& proceed) {
  if (!dirty_) return proceed();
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

bool EditSession::flush() {
  if (!dirty_) return true;
  if (new_) return false;
  return submit();
}

bool EditSession::flushAll(const QWidget* root) {
  bool ok = true;
  for (EditSession* session : root->findChildren<EditSession*>()) ok = session->flush() && ok;
  return ok;
}

bool EditSession::holdsNewElementUnder(const QWidget* root) {
  const QList<EditSession*> sessions = root->findChildren<EditSession*>();
  return std::any_of(sessions.begin(), sessions.end(), [](const EditSession* s) { return s->holdsNewElement(); });
}
