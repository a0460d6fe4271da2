#include "features/clients/client_type_icon.h"

#include <QHash>

#include "features/clients/client_types.h"

QString clientTypeIcon(const QString& typeClient) {
  static const QHash<QString, QString> icons = {
      {"account", "person"},           {"domain", "domain"},          {"home-city", "location_city"},
      {"scale-balance", "balance"},    {"home-group", "holiday_village"}, {"account-group", "groups"},
  };
  return icons.value(clientTypeIconKey(typeClient), QStringLiteral("person"));
}
