#pragma once

#include <QString>

#include "shared/provider_scope.h"
#include "features/gaz/gaz_grid.h"
#include "features/gaz/gaz_repository.h"
#include "features/shared/control_help.h"

inline constexpr const char* kGazGridAsset = "assets/data/gaz/gridData.json";
inline constexpr const char* kGazAppareilsAsset = "assets/data/gaz/appareilsData.json";
inline constexpr const char* kGazHelpAsset = "assets/data/gaz/gazHelpData.json";

// The gas survey of a mission's dossier (throws "Mission introuvable").
extern const FamilyProvider<GazRepository, QString> gazRepoProvider;
// The installation grid, the appliance definitions and the help sheets; each throws a
// French message when its asset does not read.
extern const Provider<GazGrid> gazGridProvider;
extern const Provider<GazAppareilDefs> gazAppareilsDefsProvider;
extern const Provider<ControlHelpSheets> gazHelpProvider;
