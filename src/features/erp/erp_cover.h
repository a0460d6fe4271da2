#pragma once

#include <QString>

#include "shared/json.h"

// The designed first page of the ERP file: the diagnostician, the report number,
// an aerial view with the clay map over it, the key facts and the twelve tiles.
namespace erp {

struct StatusColors {
  const char* bg;
  const char* text;
  const char* accent;
  const char* valueBg;
  const char* valueText;
};

// One self-contained A4 page from the cover data map (every value may be missing).
QString renderErpCoverHtml(const Json& cover);

// The page that closes the ERP file: the synthesis restated as the conclusion (a tile
// whose sources did not answer reads "Information indisponible"), then the
// diagnostician's signature block, on one page. profile: the report profile map
// (prenom, nom, ville…); visitDate: empty when the ERP was made without a visit.
QString renderErpSignedConclusionHtml(const Json& cover, const Json& profile, const QString& visitDate);

// The tiles in display order, each a coloured box.
QString renderTiles(const Json& tiles);
// A 24 × 24 line icon of a tile key, stroked in the given colour.
QString tileGlyph(const QString& key, const QString& accent);
StatusColors statusColor(const QString& status);

}  // namespace erp
