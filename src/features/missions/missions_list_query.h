#pragma once

#include <QList>
#include <QString>

#include "features/missions/mission_list_item.h"

// The missions list's search, sort and toggles.
struct MissionsListQuery {
  QString search;
  QString sortKey = QStringLiteral("updated_at");  // "date_rdv", "client" or "updated_at"
  bool ascending = false;
  bool showClosed = false;
  bool showTransferred = false;

  // Tapping a sort chip: the current one flips the direction; another one is
  // selected ascending for the client name and descending for the dates.
  void tapSort(const QString& key);
};

struct MissionsListResult {
  QList<int> shown;  // item indices, in display order
  int closedCount = 0;  // every live mission in "Terminée", transferred ones included
  int transferredCount = 0;
};

// Items come in the stored order (most recently updated first); equal items
// keep it.
MissionsListResult applyMissionsListQuery(const QList<MissionListItem>& items, const MissionsListQuery& query);
