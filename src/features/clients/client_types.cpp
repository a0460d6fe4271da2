#include "features/clients/client_types.h"

#include <QHash>

const QStringList& typesClient() {
  static const QStringList list = {"Particulier",     "Professionnel", "Agence immobilière",
                                   "Notaire",         "Bailleur social", "Syndic"};
  return list;
}

const QStringList& civilitesClient() {
  static const QStringList list = {"M.", "Mme", "Dr", "Me", "Autre"};
  return list;
}

const QStringList& statutsClient() {
  static const QStringList list = {"Actif", "Inactif", "Archivé"};
  return list;
}

bool isPersonType(const QString& typeClient) {
  return typeClient == "Particulier" || typeClient == "Notaire";
}

QString clientTypeIconKey(const QString& typeClient) {
  static const QHash<QString, QString> keys = {
      {"Particulier", "account"},         {"Professionnel", "domain"},
      {"Agence immobilière", "home-city"}, {"Notaire", "scale-balance"},
      {"Bailleur social", "home-group"},   {"Syndic", "account-group"},
  };
  return keys.value(typeClient, "account");
}
