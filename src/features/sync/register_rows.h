#pragma once

#include <QSet>
#include <QString>

#include "shared/json.h"

class SqliteDb;

// Rows that come from outside (a received snapshot or mission) and are written as
// they stand into a table of the register.

// A value of a row as text: empty when absent or null, numbers as written.
QString rowText(const Json& row, const char* key);
// Throws (French message) unless every key of the row names one of the table's columns.
void checkRowColumns(const Json& row, const QString& table, const QSet<QString>& columns);
// The same for every row of a list.
void checkRowsColumns(const Json& rows, const QString& table, const QSet<QString>& columns);
// Whether a record stamped `incoming` replaces the local one stamped `local`: never when
// the incoming stamp is empty, always when the local one is empty, then never when the
// incoming one is unreadable, always when the local one is, else when strictly later.
bool incomingIsNewer(const QString& incoming, const QString& local);
// INSERT OR REPLACE of the row, its keys quoted as column names.
void writeRegisterRow(SqliteDb& db, const QString& table, const Json& row);
