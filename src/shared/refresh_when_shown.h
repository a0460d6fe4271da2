#pragma once

#include <QObject>

#include <functional>

class QWidget;

// How a page follows its data: a change refreshes it now while it is shown; a page
// not shown only notes it, and refreshes once when it is shown again, however many
// changes came meanwhile.
class RefreshWhenShown : public QObject {
 public:
  RefreshWhenShown(QWidget* page, std::function<void()> refresh);

  // The data changed.
  void request();
  // The page refreshed by itself: nothing is left to do when it is shown.
  void clear() { stale_ = false; }
  bool isStale() const { return stale_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* page_;
  std::function<void()> refresh_;
  bool stale_ = false;
};
