/*
 * Turns caught exceptions into user text and text into exceptions, as UTF-8 both ways so accents
 * survive.
 */
#include "shared/error_text.h"

QString errorText(std::exception_ptr error) {
  try {
    // Rethrowing is how the held exception is read; error must not be null.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Erreur inconnue");
  }
}

QString errorLine(const std::exception& error) {
  return QStringLiteral("Erreur : ") + QString::fromUtf8(error.what());
}

std::runtime_error failure(const QString& message) { return std::runtime_error(message.toStdString()); }
