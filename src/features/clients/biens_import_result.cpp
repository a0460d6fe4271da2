#include "features/clients/biens_import_result.h"

#include <QStringList>

QString BiensImportResult::resume() const {
  return QStringList{
      QString::fromUtf8("\u2728 %1 créés").arg(created),
      QString::fromUtf8("\u267B\uFE0F %1 mis à jour").arg(updated),
      QString::fromUtf8("\U0001F6E1 %1 préservés (édités manuellement)").arg(preserved),
      QString::fromUtf8("\u26A0\uFE0F %1 orphelins (non supprimés)").arg(orphans),
      QString::fromUtf8("%1 lignes ignorées (vide)").arg(ignored),
      QString::fromUtf8("%1 doublons internes").arg(duplicates),
  }.join("\n");
}
