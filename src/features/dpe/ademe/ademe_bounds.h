#pragma once

#include "shared/json.h"

// Refuses, before anything is written, a published DPE whose surfaces, volumes or counts no
// building has: a value written that is no decimal number ("95,5", "0x10", nothing), a surface of
// zero or less or above 100 000 m², a count that is not a whole number from 1. Throws
// AdemeImportError with a French message naming the element and its value. Elements that are
// absent are left to the import's defaults.
void checkAdemePhysicalBounds(const Json& dpe);
