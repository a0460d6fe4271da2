#include "features/missions/mission_list_item.h"

#include "data/db/tables/biens_table.h"
#include "data/db/tables/clients_table.h"
#include "data/db/tables/missions_table.h"
#include "features/clients/client_display_name.h"
#include "features/missions/mission_bien.h"
#include "features/missions/mission_labels.h"

bool MissionListItem::matches(const QString& needleLower) const {
  // A line break inside the needle could span two texts of the haystack.
  if (needleLower.contains('\n')) {
    for (const QString& t : searchTexts)
      if (t.toLower().contains(needleLower)) return true;
    return false;
  }
  return haystack.contains(needleLower);
}

// QString::toLower, letter by letter without its tables for the ASCII ones (most of a
// mission's texts); a text holding a letter that lowers to two (U+0130) or a
// character beyond the basic plane goes to toLower whole.
QString searchLower(const QString& text) {
  QString out(text.size(), Qt::Uninitialized);
  QChar* to = out.data();
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x80) {
      *to++ = QChar(u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u);
      continue;
    }
    if (c.isSurrogate()) return text.toLower();
    const char32_t lower = QChar::toLower(char32_t(u));
    if (lower == u && c.isUpper()) return text.toLower();
    *to++ = QChar(char16_t(lower));
  }
  return out;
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
  // Case maps letter by letter: one pass over the joined texts lowers each of them.
  item.haystack = searchLower(texts.join('\n'));
  item.searchTexts = std::move(texts);
  return item;
}

MissionSearchFields missionSearchFields(const Mission& mission, const Client* client, const Bien* firstBien,
                                        const MissionBiensSummary& biens) {
  MissionSearchFields f;
  f.reference = mission.reference;
  f.statut = mission.statut;
  f.notes = mission.notes;
  f.donneurOrdre = mission.donneurOrdre;
  f.dateRdv = mission.dateRdv.value_or(QString());
  f.updatedAt = mission.updatedAt.value_or(QString());
  f.transferredAt = mission.transferredAt.value_or(QString());
  if (client) {
    f.clientKnown = true;
    f.clientName = clientDisplayName(*client);
  }
  if (firstBien) {
    f.bienKnown = true;
    f.adresseRue = firstBien->adresseRue;
    f.ville = firstBien->ville;
    f.numeroLot = firstBien->numeroLot;
    f.numeroPorte = firstBien->numeroPorte;
    f.niveau = firstBien->niveau;
    f.nomResidence = firstBien->nomResidence;
  }
  f.diagnostics = biens.diagnostics;
  return f;
}
