#include "features/missions/missions_list_query.h"

#include <algorithm>

void MissionsListQuery::tapSort(const QString& key) {
  if (key == sortKey) {
    ascending = !ascending;
    return;
  }
  sortKey = key;
  ascending = key == QLatin1String("client");
}

MissionsListResult applyMissionsListQuery(const QList<MissionListItem>& items, const MissionsListQuery& query) {
  MissionsListResult result;
  const QString needle = query.search.trimmed().toLower();
  std::vector<const MissionListItem*> kept;
  kept.reserve(items.size());
  for (const MissionListItem& item : items) {
    if (item.closed) ++result.closedCount;
    if (item.transferred) ++result.transferredCount;
    const bool visible = query.showTransferred ? item.transferred
                                               : !item.transferred && (query.showClosed || !item.closed);
    if (!visible) continue;
    if (!needle.isEmpty() && !item.matches(needle)) continue;
    kept.push_back(&item);
  }

  const QString MissionListItem::*field = &MissionListItem::updatedAt;
  if (query.sortKey == QLatin1String("date_rdv")) field = &MissionListItem::dateRdv;
  else if (query.sortKey == QLatin1String("client")) field = &MissionListItem::clientName;
  const bool ascending = query.ascending;
  std::stable_sort(kept.begin(), kept.end(), [field, ascending](const MissionListItem* a, const MissionListItem* b) {
    const int c = QString::compare(a->*field, b->*field);
    return ascending ? c < 0 : c > 0;
  });

  result.shown.reserve(int(kept.size()));
  for (const MissionListItem* item : kept) result.shown << item->index;
  return result;
}
