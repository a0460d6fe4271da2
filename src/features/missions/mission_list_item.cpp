#include "features/missions/mission_list_item.h"

#include "features/missions/mission_labels.h"

bool MissionListItem::matches(const QString& needleLower) const {
  // A line break inside the needle could span two texts of the haystack.
  if (needleLower.contains('\n')) {
    for (const QString& t : searchTexts)
      if (t.contains(needleLower)) return true;
    return false;
  }
  return haystack.contains(needleLower);
}

MissionListItem makeMissionListItem(int index, const MissionSearchFields& f) {
  MissionListItem item;
  item.index = index;
  item.dateRdv = f.dateRdv;
  item.clientName = f.clientKnown ? f.clientName : QString();
  item.updatedAt = f.updatedAt;
  item.closed = f.statut == mission_labels::kTerminee;
  item.transferred = !f.transferredAt.isEmpty();
  QStringList texts{f.reference, f.statut, f.notes, f.donneurOrdre};
  if (f.clientKnown) texts << f.clientName;
  if (f.bienKnown) texts << f.adresseRue << f.ville << f.numeroLot << f.numeroPorte << f.niveau << f.nomResidence;
  texts << f.diagnostics;
  for (QString& t : texts) t = t.toLower();
  item.searchTexts = texts;
  item.haystack = texts.join('\n');
  return item;
}
