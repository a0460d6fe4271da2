#pragma once

#include <QString>

class QWidget;

// Starts the room scan of a measured room. This build has no depth sensor: it says so.
void lancerScanLidar(QWidget* context, const QString& missionId, const QString& pieceId, const QString& nom);
