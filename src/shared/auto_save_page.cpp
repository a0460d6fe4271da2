#include "shared/auto_save_page.h"

#include "shared/edit_session.h"
#include "shared/navigation/router.h"

AutoSavePage::AutoSavePage(const QString& title, QWidget* parent)
    : PageScaffold(title, parent) {
  setBackHandler([this] { closeForm(); });
}

void AutoSavePage::follow(EditSession& session, bool isNew) {
  session_ = &session;
  session_->begin(isNew);
}

void AutoSavePage::pop() {
  if (Router* router = Router::of(this)) router->pop(this);
}

void AutoSavePage::closeForm() {
  session_->leave([this] { pop(); });
}

void AutoSavePage::saveAndClose() {
  if (session_->isDirty() && !session_->submit()) return;
  pop();
}

bool AutoSavePage::flushPending() { return session_->flush(); }

void AutoSavePage::flushOnDestruction(std::initializer_list<QObject*> formObjects) {
  for (QObject* o : formObjects) disconnect(o, nullptr, this, nullptr);
  disconnect(session_, nullptr, this, nullptr);
  // The page can show nothing any more: a failure goes to the log.
  session_->flush(true);
  // The session goes with the form.
  session_ = nullptr;
}

void AutoSavePage::hideEvent(QHideEvent* event) {
  // A new element typed stays on the page as it is; only its button makes it.
  if (session_) session_->flush();
  PageScaffold::hideEvent(event);
}
