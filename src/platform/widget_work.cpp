#include "platform/widget_work.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct Followed {
  QPointer<QWidget> widget;
  QFuture<void> work;
  std::function<void()> take;
};

// The work under way; the window's thread alone reads and changes it.
std::vector<std::shared_ptr<Followed>>& underWay() {
  static std::vector<std::shared_ptr<Followed>> followed;
  return followed;
}

// Takes the work out of that under way; false when its result has already been taken.
bool takeOut(const std::shared_ptr<Followed>& work) {
  auto& all = underWay();
  const auto it = std::find(all.begin(), all.end(), work);
  if (it == all.end()) return false;
  all.erase(it);
  return true;
}

}  // namespace

void WidgetWork::follow(QWidget* widget, QFuture<void> work, std::function<void()> take) {
  auto followed = std::make_shared<Followed>(Followed{widget, work, std::move(take)});
  underWay().push_back(followed);
  // Owned by the application: the result is taken even when the widget is gone.
  auto* watcher = new QFutureWatcher<void>(QCoreApplication::instance());
  QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher, followed] {
    watcher->deleteLater();
    if (takeOut(followed)) followed->take();
  });
  watcher->setFuture(work);
}

void WidgetWork::finishFor(const QWidget* root) {
  const auto inside = [root](const std::shared_ptr<Followed>& f) {
    return f->widget && (f->widget == root || root->isAncestorOf(f->widget));
  };
  // A result taken may start more work for the same widget (a photo read, then checked).
  for (;;) {
    const auto& all = underWay();
    const auto it = std::find_if(all.begin(), all.end(), inside);
    if (it == all.end()) return;
    const std::shared_ptr<Followed> work = *it;
    takeOut(work);
    // Runs here if no thread has taken it yet.
    work->work.waitForFinished();
    work->take();
  }
}
