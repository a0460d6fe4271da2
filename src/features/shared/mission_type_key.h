#pragma once

#include <QString>

// The key of a survey kept per mission type of a mission (asbestos, lead): each type
// of a mission has its own diagnostic row and its own repository.
struct MissionTypeKey {
  QString missionId;
  QString typeMission;

  // Unambiguous whatever either text holds.
  QString keyText() const { return QString::number(missionId.size()) + ":" + missionId + "," + typeMission; }
  bool operator==(const MissionTypeKey&) const = default;
};
