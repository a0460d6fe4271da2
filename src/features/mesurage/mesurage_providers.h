#pragma once

#include <QString>

#include "shared/provider_scope.h"
#include "features/mesurage/mesurage_repository.h"

// The measured rooms of a mission, over its dossier; the building tree is reconciled with
// them before the first use in a run.
extern const FamilyProvider<MesurageRepository, QString> mesurageRepoProvider;
