#pragma once

#include <QFuture>

#include <functional>
#include <type_traits>
#include <utility>

class QWidget;

// Work running on another thread whose result a widget takes on the window's thread (a
// picked photo read or checked, then stored by its page). A widget about to go away ends
// its work first (finishFor()), so that what it would have stored is not lost.
class WidgetWork {
 public:
  // Calls take on the window's thread once work is done, or within finishFor() of widget or
  // of one holding it, whichever comes first; once. take is called even when widget is gone.
  static void follow(QWidget* widget, QFuture<void> work, std::function<void()> take);
  template <typename T>
  static void follow(QWidget* widget, QFuture<T> work, std::type_identity_t<std::function<void(T)>> take) {
    follow(widget, QFuture<void>(work), [work, take = std::move(take)] { take(work.result()); });
  }
  // Ends now, on this thread, the work followed for root or a widget inside it, and the work
  // its results start in turn: each result is taken as it would have been.
  static void finishFor(const QWidget* root);
};
