#pragma once

#include <QString>

#include <stdexcept>

// A file that is not what the import expects (not JSON, wrong type, too big).
// Its message is shown to the user as it is, without any prefix.
class ImportFormatError : public std::runtime_error {
 public:
  explicit ImportFormatError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};
