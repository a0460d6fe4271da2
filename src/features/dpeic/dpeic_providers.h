#pragma once

#include <QString>

#include <functional>

#include "shared/provider_scope.h"
#include "shared/json.h"

class DpeicNumerosLot;
class DpeicRepository;

// The building survey of a mission's dossier (the dossier's own error when it can't open).
extern const FamilyProvider<DpeicRepository, QString> dpeicRepoProvider;
// The lot numbers of the firm's buildings, over the main database and Documents.
DpeicNumerosLot dpeicNumerosLot(ProviderScope& scope);
// The reference of a mission, empty when it has none or does not exist.
QString dpeicMissionReference(ProviderScope& scope, const QString& missionId);
// The survey's option lists: the four catalogues merged, a later file's key winning.
extern const Provider<Json> dpeicDataProvider;

// The catalogue names in merge order.
inline constexpr const char* kDpeicCatalogues[] = {"chauffage", "constants", "arrete", "derived"};
QString dpeicCatalogueAsset(const QString& name);
// Merges what load gives for each catalogue name; throws when one is missing or no JSON object.
Json mergeDpeicCatalogues(const std::function<QByteArray(const QString& name)>& load);
