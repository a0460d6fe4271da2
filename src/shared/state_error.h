#pragma once

#include <QString>

#include <stdexcept>

// A call made in the wrong state (a database read before start-up prepared it,
// a single row expected where there are several...). Carries a French message.
class StateError : public std::logic_error {
 public:
  explicit StateError(const QString& message)
      : std::logic_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }
  // The form shown to the user when the error reaches a screen.
  QString displayText() const { return QStringLiteral("Bad state: ") + message_; }

 private:
  QString message_;
};
