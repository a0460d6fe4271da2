#pragma once

#include <optional>
#include <utility>

// What a page shows, worked out from its data: the page changes its widgets only
// when it differs from what is shown, so a write of rows it does not show costs it
// a comparison, not a rebuild.
//
//   PageState now = stateFrom(data);
//   if (!shown_.take(now)) return;  // nothing the page shows changed
template <class State>
class ShownState {
 public:
  // Keeps `now` as shown; false when it is what was shown already.
  bool take(State now) {
    if (shown_ && *shown_ == now) return false;
    shown_ = std::move(now);
    return true;
  }
  // The next take() changes the page whatever it is given (a new theme...).
  void forget() { shown_.reset(); }
  const std::optional<State>& shown() const { return shown_; }

 private:
  std::optional<State> shown_;
};
