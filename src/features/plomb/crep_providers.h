#pragma once

#include "shared/provider_scope.h"
#include "features/plomb/crep_data.h"
#include "features/plomb/crep_repository.h"
#include "features/shared/mission_type_key.h"

inline constexpr const char* kComposantsCrepAsset = "assets/data/plomb/composantsCrep.json";

// The lead survey of one mission type of a mission (throws "Mission introuvable").
extern const FamilyProvider<CrepRepository, MissionTypeKey> crepRepoProvider;
// The components and lists of the lead screens; throws a French message when the asset
// does not read.
extern const Provider<CrepData> crepDataProvider;
