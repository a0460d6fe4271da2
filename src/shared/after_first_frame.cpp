#include "shared/after_first_frame.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace {

struct Pending {
  QPointer<const QObject> context;
  std::function<void()> work;
};

// Watches the application for the first widget painted, then hands the work
// waiting for it to the next turn of the event loop.
class FirstFrameWatch : public QObject {
 public:
  static FirstFrameWatch& instance() {
    static auto* watch = new FirstFrameWatch(qApp);
    return *watch;
  }

  void add(Pending pending) {
    waiting_.push_back(std::move(pending));
    if (!scheduled_) {
      scheduled_ = true;
      QTimer::singleShot(0, this, [this] { decide(); });
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      painted_ = true;
      qApp->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] { runAll(); });
    }
    return false;
  }

 private:
  static constexpr int kLongestWaitMs = 1000;

  explicit FirstFrameWatch(QObject* parent) : QObject(parent) {}

  static bool windowShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) return true;
    return false;
  }

  void decide() {
    if (painted_ || !windowShown()) {
      runAll();
      return;
    }
    if (!filtering_) {
      filtering_ = true;
      qApp->installEventFilter(this);
      // A window hidden again before it painted must not hold the work back for good.
      QTimer::singleShot(kLongestWaitMs, this, [this] {
        if (filtering_) {
          qApp->removeEventFilter(this);
          runAll();
        }
      });
    }
  }

  void runAll() {
    scheduled_ = false;
    filtering_ = false;
    std::vector<Pending> work;
    work.swap(waiting_);
    for (Pending& p : work)
      if (p.context) p.work();
  }

  std::vector<Pending> waiting_;
  bool scheduled_ = false;
  bool filtering_ = false;
  bool painted_ = false;
};

}  // namespace

void afterFirstFrame(const QObject* context, std::function<void()> work) {
  FirstFrameWatch::instance().add({context, std::move(work)});
}
