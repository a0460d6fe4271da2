#pragma once

#include <QString>

#include "shared/provider_scope.h"

// The user's Documents folder (absolute). Survey screens hand it to the photo service
// and resolve stored photo paths against it.
extern const Provider<QString> documentsDirProvider;
