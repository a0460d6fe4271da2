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
  bool operator==(const MissionsListQuery&) const = default;
};

struct MissionsListResult {
  QList<int> shown;  // item indices, in display order
  int closedCount = 0;  // every live mission in "Terminée", transferred ones included
  int transferredCount = 0;
};

// Items come in the stored order (most recently updated first); equal items
// keep it.
MissionsListResult applyMissionsListQuery(const QList<MissionListItem>& items, const MissionsListQuery& query);

// The query's search text as items are matched against it.
QString missionsListNeedle(const MissionsListQuery& query);
// Whether the query shows the item; `needle` from missionsListNeedle.
bool missionsListShows(const MissionListItem& item, const MissionsListQuery& query, const QString& needle);
// The query's sort.
class MissionsListSort {
 public:
  explicit MissionsListSort(const MissionsListQuery& query);
  // Below zero when the sort puts `a` before `b`, zero when it leaves them in the
  // stored order.
  int compare(const MissionListItem& a, const MissionListItem& b) const {
    const int c = QString::compare(a.*field_, b.*field_);
    return ascending_ ? c : -c;
  }

 private:
  const QString MissionListItem::*field_;
  bool ascending_;
};
