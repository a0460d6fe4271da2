#pragma once

#include "shared/tile_store.h"

// The tile services of the maps, at the addresses of the preferences.
namespace map_tiles {

// The street plan.
TileLayer plan();
// The satellite imagery.
TileLayer satellite();

}  // namespace map_tiles
