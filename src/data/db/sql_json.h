#pragma once

#include <QVariant>

#include "data/db/sqlite_db.h"
#include "shared/json.h"

// Stored SQL values as JSON and back: numbers keep their kind, blobs travel as base64,
// flags are stored as 1/0 and lists or objects as their compact JSON text.
Json sqlToJson(const QVariant& v);
QVariant jsonToSql(const Json& v);
// A row as an object keyed by column name, in column order.
Json rowToJson(const SqlRow& row);
