#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

// One field of a write record: absent (left out of the SQL, so an insert takes
// the column default and an update leaves the column alone) or present with a
// value. For a nullable column T is std::optional<...>, and `field = std::nullopt`
// means "present, write NULL"; `field.reset()` makes it absent again.
template <class T>
class Value {
 public:
  Value() = default;
  template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, Value> && std::constructible_from<T, U &&>)
  Value(U&& v) : v_(std::in_place, std::forward<U>(v)) {}

  bool present() const { return v_.has_value(); }
  const T& get() const { return *v_; }
  void reset() { v_.reset(); }
  bool operator==(const Value&) const = default;

 private:
  std::optional<T> v_;
};
