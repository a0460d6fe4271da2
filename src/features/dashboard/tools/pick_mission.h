#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "data/db/row_list.h"
#include "data/db/tables/missions_table.h"

class ProviderScope;
class QWidget;

// The missions in the order the chooser lists them: those still to do (neither
// closed nor cancelled) first, then the others, each group in list order.
std::vector<Mission> missionsForPicker(const RowList<Mission>& missions);

// Lets the user choose a mission for the road-coating survey in a sheet over
// the window of context. done gets the chosen mission's id, or nothing when
// there is no mission at all (a floating message says so) or the sheet was
// dismissed; it is dropped when context is destroyed first.
void pickMission(QWidget* context, const RowList<Mission>& missions,
                 std::function<void(std::optional<QString> missionId)> done);

// The same over the live missions list of the scope.
void pickMission(QWidget* context, ProviderScope& scope, std::function<void(std::optional<QString> missionId)> done);
