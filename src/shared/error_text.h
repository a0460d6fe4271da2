#pragma once

#include <QString>

#include <exception>

// The message a caught failure carries, for the user ("Erreur inconnue" when it has none).
QString errorText(std::exception_ptr error);
