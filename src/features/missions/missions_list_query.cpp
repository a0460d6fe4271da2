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

QString missionsListNeedle(const MissionsListQuery& query) { return query.search.trimmed().toLower(); }

bool missionsListShows(const MissionListItem& item, const MissionsListQuery& query, const QString& needle) {
  const bool visible =
      query.showTransferred ? item.transferred : !item.transferred && (query.showClosed || !item.closed);
  return visible && (needle.isEmpty() || item.matches(needle));
}

MissionsListSort::MissionsListSort(const MissionsListQuery& query)
    : field_(query.sortKey == QLatin1String("date_rdv")  ? &MissionListItem::dateRdv
             : query.sortKey == QLatin1String("client") ? &MissionListItem::clientName
                                                         : &MissionListItem::updatedAt),
      ascending_(query.ascending) {}

MissionsListResult applyMissionsListQuery(const QList<MissionListItem>& items, const MissionsListQuery& query) {
  MissionsListResult result;
  const QString needle = missionsListNeedle(query);
  std::vector<const MissionListItem*> kept;
  kept.reserve(items.size());
  for (const MissionListItem& item : items) {
    if (item.closed) ++result.closedCount;
    if (item.transferred) ++result.transferredCount;
    if (missionsListShows(item, query, needle)) kept.push_back(&item);
  }
  const MissionsListSort sort(query);
  std::stable_sort(kept.begin(), kept.end(), [&sort](const MissionListItem* a, const MissionListItem* b) {
    return sort.compare(*a, *b) < 0;
  });
  result.shown.reserve(int(kept.size()));
  for (const MissionListItem* item : kept) result.shown << item->index;
  return result;
}
