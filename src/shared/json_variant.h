#pragma once

#include <QVariant>

#include "shared/json.h"

// Values crossing Qt's variant world (route extras, platform answers) and our JSON.
// Maps become objects with text keys, lists become arrays, deeply; other values keep
// their kind (whole numbers stay whole, 2.0 stays a decimal).
Json jsonFromVariant(const QVariant& value);
QVariant variantFromJson(const Json& value);
