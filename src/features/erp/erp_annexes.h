#pragma once

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "features/erp/erp_pdf.h"
#include "shared/json.h"

// The annex pages of the ERP document: nine risk maps over one base map, the
// natural-disaster decrees of the commune, the prevention plans and the polluted
// sites near the parcel, with a dated source line on the last page. Drawn into a
// PDF of their own that the assembly appends.
namespace erp {

// done gets the annex PDF; when drawing fails part way, the pages drawn so far.
// Progress runs from 79 to 94 over twelve steps.
void addErpAnnexPages(const Json& report, ErpProgress progress, const QObject* context,
                      std::function<void(QByteArray pdf)> done, const ErpPdfServices& services = {},
                      std::optional<QDate> today = std::nullopt);

// Box of an annex map around a point (WMS 1.1.1, longitude first).
QString annexBbox(double lat, double lon);
// Base map and risk layer requests of an annex map (480 × 310).
QUrl annexOsmUrl(double lat, double lon);
QUrl annexLayerUrl(const QString& layer, const QString& server, double lat, double lon);
// A picture from its bytes; nothing under 150 bytes or when it does not decode.
std::optional<QImage> annexBitmap(const std::optional<QByteArray>& bytes);

}  // namespace erp
