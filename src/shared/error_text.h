#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

#include "platform/file_error_text.h"

// The message a caught failure carries, for the user ("Erreur inconnue" when it has none).
QString errorText(std::exception_ptr error);
// "Erreur : <cause>", as a screen shows a failure it caught.
QString errorLine(const std::exception& error);
// The exception readers and services throw: it carries a French message for the user.
std::runtime_error failure(const QString& message);
