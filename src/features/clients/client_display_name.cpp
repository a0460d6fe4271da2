/*
 * Tries two candidate names in an order set by the client's type, then a fixed text.
 */
#include "features/clients/client_display_name.h"

#include "data/db/tables/clients_table.h"
#include "features/clients/client_types.h"

QString clientDisplayName(const Client& client) {
  // Trimmed, so a missing part leaves no space and two missing parts leave it empty.
  const QString person = (client.nom + " " + client.prenom).trimmed();
  const bool isPerson = isPersonType(client.typeClient);
  const QString& first = isPerson ? person : client.raisonSociale;
  const QString& second = isPerson ? client.raisonSociale : person;
  if (!first.isEmpty()) return first;
  if (!second.isEmpty()) return second;
  return QStringLiteral("(sans nom)");
}
