#include "features/clients/clients_list_filter.h"

namespace clients_list {

const QList<TypeChip>& typeChips() {
  static const QList<TypeChip> chips = {
      {kTous, kTous},
      {"Particulier", "Particulier"},
      {"Professionnel", "Professionnel"},
      {"Agence", "Agence immobilière"},
      {"Notaire", "Notaire"},
  };
  return chips;
}

std::vector<Client> filterByType(const std::vector<Client>& clients, const QString& filter) {
  if (filter == kTous) return clients;
  std::vector<Client> kept;
  for (const Client& c : clients)
    if (c.typeClient == filter) kept.push_back(c);
  return kept;
}

QString cardSubtitle(const Client& client, int biensCount) {
  QStringList parts{client.typeClient};
  if (!client.ville.isEmpty()) parts << client.ville;
  parts << QString::number(biensCount) + (biensCount > 1 ? " biens" : " bien");
  return parts.join(QStringLiteral(" · "));
}

QString emptyTitle(const QString& search) {
  return search.trimmed().isEmpty() ? QStringLiteral("Aucun client") : QStringLiteral("Aucun résultat");
}

}  // namespace clients_list
