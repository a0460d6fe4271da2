#pragma once

#include <QList>
#include <QString>

#include "shared/json.h"

class DriftDb;
class MesurageRepository;

// One room scan to draw: the room's name (empty for a whole level) and the scan map
// ("murs" and "ouvertures" in metres, x across and z down the page).
struct CroquisScan {
  QString name;
  Json scan;
};

// A new sketch of the mission drawn from scans, its base plan and its scale written
// together: a failure (a wall end that is not a number…) leaves no sketch at all and
// throws with its French cause. Several rooms are stacked down the page at 100 pixels
// per metre; a single scan is fitted to the page. A non-empty usdzUri is kept as the
// sketch's 3D model. Returns the sketch id.
QString createCroquisFromScans(DriftDb& db, const QString& missionId, const QString& bienId, const QString& titre,
                               const QList<CroquisScan>& scans, bool multiRoom, const QString& usdzUri = {});

// The elements and the scale of scans, written into an existing sketch in the base
// layer, in the caller's transaction.
void importScansIntoCroquis(DriftDb& db, const QString& croquisId, const QList<CroquisScan>& scans, bool multiRoom);

// The rooms measured by room scanning, each with the scan of its first scanned part.
QList<CroquisScan> lidarScansOf(MesurageRepository& mesurage);
