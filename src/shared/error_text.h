#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

// The message a caught failure carries, for the user ("Erreur inconnue" when it has none).
QString errorText(std::exception_ptr error);
// The exception readers and services throw: it carries a French message for the user.
std::runtime_error failure(const QString& message);
