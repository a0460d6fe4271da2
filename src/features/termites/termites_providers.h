#pragma once

#include <QString>

#include "shared/provider_scope.h"
#include "data/dossier/descriptif_repository.h"
#include "data/dossier/dossier_db.h"
#include "shared/json.h"

class TermitesRepository;

// The dossier of a mission, opened on first read and kept open for the run. Records the
// folder in the mission when it has none. Throws MissionNotFoundError for an unknown id.
extern const FamilyProvider<DossierDb, QString> dossierDbProvider;
// The building tree of a mission's dossier, reconciled with its measured rooms once.
extern const FamilyProvider<DescriptifRepository, QString> descriptifRepoProvider;
// The termite survey of a mission's dossier (throws "Mission introuvable").
extern const FamilyProvider<TermitesRepository, QString> termitesRepoProvider;
// The termite survey's reference data (elements per zone, termite categories and their signs).
extern const Provider<Json> normeTermitesProvider;

inline constexpr const char* kNormeTermitesAsset = "assets/data/termites/norme_nfp03201.json";
