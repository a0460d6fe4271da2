/*
 * Joins each map's base address from ServiceUrls to a path template and an attribution; the
 * satellite template puts {y} before {x}, the plan {x} first.
 */
#include "services/map_tiles.h"

#include "services/service_urls.h"

namespace map_tiles {

TileLayer plan() {
  return {"plan", ServiceUrls::planTiles(), "/{z}/{x}/{y}.png", QStringLiteral("© les contributeurs d'OpenStreetMap"),
          19};
}

TileLayer satellite() {
  return {"satellite", ServiceUrls::satelliteTiles(), "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}",
          QStringLiteral("Imagerie © Esri, Maxar, Earthstar Geographics"), 19};
}

}  // namespace map_tiles
