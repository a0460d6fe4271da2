#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantMap>

#include <functional>

#include "features/metre_laser/assembly_geometry.h"

class QWidget;

// What the level plan PDF is made from.
struct MetrePdfData {
  QString niveauNom;
  QList<QVariantMap> pieces;                    // every room row of the level
  QHash<QString, RoomPlacement> placements;     // the saved assembly, by room id (may be empty)
  QString adresse;                              // carried, not printed
  QString missionReference;                     // printed in the header line when not empty
  QString client;                               // carried, not printed
};

// The two outlines of a room's walls: the room itself and the outer face, each wall
// moved outwards by its own thickness (0.2 m when none is given), corners mitered.
struct MiteredWalls {
  MetreVertices inner;
  MetreVertices outer;
};
MiteredWalls computeMiteredOffset(const MetreVertices& polygon, const QList<double>& thicknesses = {});

// Two walls on one line (within 0.25 m, nearly parallel) that overlap by 0.1 m or more.
bool wallsCollinearAndOverlap(QPointF a1, QPointF a2, QPointF b1, QPointF b2);

// The closed rooms whose outline has at least 3 corners, in order.
QList<QVariantMap> usablePlanRooms(const QList<QVariantMap>& rooms);
// The world outlines of the rooms: placed ones by their placement, the others in a row
// after them, 1 m apart, tops at z = 0.
QList<MetreVertices> assembledPolygons(const QList<QVariantMap>& rooms, const QHash<QString, RoomPlacement>& placements);
// Per room and per wall, the thickness drawn: a partition between two rooms is drawn
// once, by the first room of the pair, and is 0 for the other.
QList<QList<double>> assembledWallThicknesses(const QList<MetreVertices>& polygons);

// The HTML pieces of the document (SVG sizes in millimetres).
QString buildSurfaceTable(const QList<QVariantMap>& rooms);
QString buildPieceSvg(const QVariantMap& room, double width, double height);
QString buildAssembledSvg(const QList<QVariantMap>& rooms, const QHash<QString, RoomPlacement>& placements,
                          double width, double height);
QString buildNiveauPlanHtml(const MetrePdfData& data, QDate today);

// The level name as it goes into the file name: anything but letters (accented ones
// included), digits, "_" and "-" becomes "_".
QString planFileSafeName(const QString& niveauNom);

// Builds the A3 plan, prints it to PDF, writes it to the temporary folder as
// "Plan_Metre_<name>_<ms>.pdf" and hands it to the user. done gets the path written, or
// an empty path and the French reason. Not called when context is gone.
using PlanExportDone = std::function<void(const QString& path, const QString& error)>;
void exportNiveauPlanPdf(const MetrePdfData& data, QWidget* context, PlanExportDone done,
                         const QString& tmpDir = {});
