#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

#include "platform/file_error_text.h"

// What a caught failure tells the user: our own failures carry their French sentence; the
// standard library's and the JSON reader's English ("std::bad_alloc", "stoi",
// "[json.exception.parse_error.101] …", "filesystem error: …") become a French sentence and
// their own text goes to the log.
QString userErrorText(const std::exception& error);
// The same for a failure caught as a pointer ("Erreur inconnue" when it is no std::exception).
QString errorText(std::exception_ptr error);
// "Erreur : <cause>", as a screen shows a failure it caught.
QString errorLine(const std::exception& error);
// The exception readers and services throw: it carries a French message for the user.
std::runtime_error failure(const QString& message);
