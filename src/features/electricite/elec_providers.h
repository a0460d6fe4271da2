#pragma once

#include <QString>

#include "shared/provider_scope.h"
#include "features/electricite/elec_grid.h"
#include "features/electricite/elec_repository.h"
#include "features/shared/control_help.h"

inline constexpr const char* kElecGridAsset = "assets/data/electricite/gridData.json";
inline constexpr const char* kElecHelpAsset = "assets/data/electricite/elecHelpData.json";

// The electricity survey of a mission's dossier (throws "Mission introuvable").
extern const FamilyProvider<ElecRepository, QString> elecRepoProvider;
// The eleven domains and the help sheets; each throws a French message when its asset
// does not read.
extern const Provider<ElecGrid> elecGridProvider;
extern const Provider<ControlHelpSheets> elecHelpProvider;
