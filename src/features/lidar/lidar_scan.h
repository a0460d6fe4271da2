#pragma once

#include <QString>

class QWidget;

// Starts the room scan of a measured room and opens its result; on a computer without a
// room scanner it says so and starts nothing.
void lancerScanLidar(QWidget* context, const QString& missionId, const QString& pieceId, const QString& nom);
