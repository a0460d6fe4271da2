#include "shared/auto_save_page.h"

#include "shared/navigation/router.h"

AutoSavePage::AutoSavePage(const QString& title, QWidget* parent) : PageScaffold(title, parent) {
  setBackHandler([this] { closeForm(); });
}

void AutoSavePage::setFlush(std::function<bool()> flush) { flush_ = std::move(flush); }

void AutoSavePage::closeForm() {
  if (!flushPending()) return;
  if (Router* router = Router::of(this)) router->pop(this);
}

bool AutoSavePage::flushPending() { return !flush_ || flush_(); }

bool AutoSavePage::flushAll(const QWidget* root) {
  bool ok = true;
  for (AutoSavePage* page : root->findChildren<AutoSavePage*>()) ok = page->flushPending() && ok;
  return ok;
}

void AutoSavePage::flushOnDestruction(std::initializer_list<QObject*> formObjects) {
  for (QObject* o : formObjects) disconnect(o, nullptr, this, nullptr);
  if (flush_) flush_();
  flush_ = nullptr;
}

void AutoSavePage::hideEvent(QHideEvent* event) {
  if (flush_) flush_();
  PageScaffold::hideEvent(event);
}
