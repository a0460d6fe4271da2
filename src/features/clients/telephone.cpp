#include "features/clients/telephone.h"

#include "shared/json_list.h"

QList<Telephone> parseTelephones(const QString& text) { return parseJsonList<Telephone>(text); }

QString encodeTelephones(const QList<Telephone>& list) { return encodeJsonList(list); }

QString telephoneTypeLabel(const QString& type) {
  if (type == "mobile") return "Mobile";
  if (type == "fixe") return "Fixe";
  if (type == "professionnel") return "Pro";
  if (type == "autre") return "Autre";
  return type;
}
