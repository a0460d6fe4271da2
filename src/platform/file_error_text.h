#pragma once

#include <QString>

class QFileDevice;

// Why a file could not be read or written, as the user reads it ("espace disque insuffisant :
// libérez de la place puis réessayez"); the system's own text goes to the log.
QString fileErrorText(const QFileDevice& file);
// The same for an errno value.
QString systemErrorText(int errnoValue);
