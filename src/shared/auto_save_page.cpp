#include "shared/auto_save_page.h"

#include "shared/edit_session.h"
#include "shared/navigation/router.h"

AutoSavePage::AutoSavePage(const QString& title, QWidget* parent)
    : PageScaffold(title, parent), session_(new EditSession(this)) {
  setBackHandler([this] { closeForm(); });
}

void AutoSavePage::follow(AutoSave& autoSave, bool isNew) {
  session_->begin(isNew);
  session_->follow(&autoSave);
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
  for (QObject* o : formObjects) {
    disconnect(o, nullptr, this, nullptr);
    disconnect(o, nullptr, session_, nullptr);
  }
  session_->flush();
}

void AutoSavePage::hideEvent(QHideEvent* event) {
  // A new element typed stays on the page as it is; only its button makes it.
  session_->flush();
  PageScaffold::hideEvent(event);
}
