#pragma once

#include <QString>

class QFileDevice;

#include <exception>
#include <stdexcept>

// The message a caught failure carries, for the user ("Erreur inconnue" when it has none).
QString errorText(std::exception_ptr error);
// "Erreur : <cause>", as a screen shows a failure it caught.
QString errorLine(const std::exception& error);
// The exception readers and services throw: it carries a French message for the user.
std::runtime_error failure(const QString& message);
// Why a file could not be read or written, as the user reads it ("espace disque insuffisant :
// libérez de la place puis réessayez"); the system's own text goes to the log.
QString fileErrorText(const QFileDevice& file);
// The same for an errno value.
QString systemErrorText(int errnoValue);
