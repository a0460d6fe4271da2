#pragma once

#include "shared/provider_scope.h"
#include "features/amiante/amiante_norme.h"
#include "features/amiante/amiante_repository.h"
#include "features/shared/mission_type_key.h"

inline constexpr const char* kAmianteNormeAsset = "assets/data/amiante/ouvrage-norme.json";
inline constexpr const char* kAmiantePresetsAsset = "assets/data/amiante/amiante_preset_data.json";

// The asbestos survey of one mission type of a mission (throws "Mission introuvable").
extern const FamilyProvider<AmianteRepository, MissionTypeKey> amianteRepoProvider;
// Works table A.1 and the saved materials; each throws a French message when its asset
// does not read.
extern const Provider<NormeAmiante> amianteNormeProvider;
extern const Provider<PresetsAmiante> amiantePresetsProvider;
