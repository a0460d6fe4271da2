#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <utility>

// The result of one asynchronous computation held by a provider: loading, then
// a value or an error. changed() when it settles (or is reset to loading).
class AsyncValueBase : public QObject {
  Q_OBJECT
 public:
  enum class State { Loading, Value, Error };
  using QObject::QObject;

  State state() const { return state_; }
  bool isLoading() const { return state_ == State::Loading; }
  bool hasValue() const { return state_ == State::Value; }
  bool hasError() const { return state_ == State::Error; }
  const QString& error() const { return error_; }

  void setError(const QString& error) {
    state_ = State::Error;
    error_ = error;
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 protected:
  void settle() {
    state_ = State::Value;
    error_.clear();
    Q_EMIT changed();
  }

 private:
  State state_ = State::Loading;
  QString error_;
};

template <class T>
class AsyncValue final : public AsyncValueBase {
 public:
  using AsyncValueBase::AsyncValueBase;
  // Meaningful once hasValue().
  const T& value() const { return *value_; }
  T valueOr(T fallback) const { return hasValue() ? *value_ : std::move(fallback); }
  void setValue(T value) {
    value_ = std::move(value);
    settle();
  }

 private:
  std::optional<T> value_;
};
