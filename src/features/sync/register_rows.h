#pragma once

#include <QString>

#include "shared/json.h"

// Rows that come from outside (a received snapshot or mission), compared with the
// register's own before they are written (IncomingTable writes them).

// A value of a row as text: empty when absent or null, numbers as written.
QString rowText(const Json& row, const char* key);
// Whether a record stamped `incoming` replaces the local one stamped `local`: never when
// the incoming stamp is empty, always when the local one is empty, then never when the
// incoming one is unreadable, always when the local one is, else when strictly later.
bool incomingIsNewer(const QString& incoming, const QString& local);
