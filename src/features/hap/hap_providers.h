#pragma once

#include <QString>

#include "shared/provider_scope.h"
#include "features/hap/hap_repository.h"

// The road-coating survey of a mission's dossier (throws "Mission introuvable").
extern const FamilyProvider<HapRepository, QString> hapRepoProvider;
