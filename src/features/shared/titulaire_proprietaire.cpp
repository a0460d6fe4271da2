#include "features/shared/titulaire_proprietaire.h"

#include "services/providers.h"
#include "features/missions/missions_repository.h"

std::optional<ColumnValues> titulaireDuProprietaire(ProviderScope& scope, const QString& missionId) {
  const auto mission = scope.read(missionsRepositoryProvider)->byId(missionId);
  if (!mission) return std::nullopt;
  const auto& clients = scope.read(clientsByIdProvider)->value();
  auto it = clients.constFind(mission->clientId);
  if (it == clients.constEnd()) return std::nullopt;
  const Client& c = it.value();
  return ColumnValues{
      {"titulaire_prenom", c.prenom},
      {"titulaire_nom", c.nom.isEmpty() ? c.raisonSociale : c.nom},
      {"titulaire_adresse", (c.adresseFacturationNumero + " " + c.adresseFacturationRue).trimmed()},
      {"titulaire_cp", c.codePostal},
      {"titulaire_ville", c.ville},
  };
}
