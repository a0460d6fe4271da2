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

std::vector<RowMap<Client>::Ptr> filterByType(const RowMap<Client>& clients, const QStringList& ids,
                                              const QString& filter) {
  const bool all = filter == kTous;
  std::vector<RowMap<Client>::Ptr> kept;
  kept.reserve(static_cast<size_t>(ids.size()));
  for (const QString& id : ids) {
    const auto it = clients.ptrs().constFind(id);
    if (it != clients.ptrs().constEnd() && (all || it.value()->typeClient == filter)) kept.push_back(it.value());
  }
  return kept;
}

bool keptByType(const Client& client, const QString& filter) { return filter == kTous || client.typeClient == filter; }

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
