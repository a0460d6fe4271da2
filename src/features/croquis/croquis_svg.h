#pragma once

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

#include "data/db/sqlite_db.h"
#include "features/croquis/annotation.h"

// The "Plans et Croquis" section of a diagnostic report: every sketch of the
// mission showing its base plan and the report's layer as inline SVG. Empty
// when no sketch has anything to show in that layer. unreadable: per sketch id, why some of
// its elements could not be read; the sketch then says so under what could be drawn.
QString renderAllCroquisHtml(const std::vector<SqlRow>& croquis, const QHash<QString, QList<Annotation>>& annotations,
                             const QString& layer, const QHash<QString, QStringList>& unreadable = {});
// One sketch's block, or the empty text when none of its elements shows in the layer.
QString renderCroquisSvgHtml(const QString& titre, const QList<Annotation>& annotations, const QString& layer);
// SVG markup of one element, or the empty text for an unknown type.
QString renderAnnotationSvg(const Annotation& a);

// Edges of an element in the report drawing (not normalised for rectangles).
struct CroquisBounds {
  double left, top, right, bottom;
};
std::optional<CroquisBounds> _bounds(const Annotation& a);
QString _esc(const QString& text);
