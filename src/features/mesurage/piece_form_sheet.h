#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ProviderScope;
class QWidget;

// The sheet that edits a measured room's name, level and non-visit. When it closes, saved
// or not, the dossier counter is bumped and closed runs. A room that no longer exists
// opens nothing.
void showPieceFormSheet(QWidget* context, ProviderScope& scope, const QString& missionId, const QString& pieceId,
                        std::function<void()> closed = {});

// The reasons proposed for a room that could not be visited.
QStringList motifsNonVisite();
