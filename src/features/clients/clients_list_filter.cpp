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

std::vector<const Client*> filterByType(const RowMap<Client>& clients, const QStringList& ids,
                                        const QString& filter) {
  const bool all = filter == kTous;
  std::vector<const Client*> kept;
  kept.reserve(static_cast<size_t>(ids.size()));
  for (const QString& id : ids) {
    const auto it = clients.constFind(id);
    if (it != clients.constEnd() && (all || it->typeClient == filter)) kept.push_back(&*it);
  }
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
