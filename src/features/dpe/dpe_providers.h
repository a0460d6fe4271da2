#pragma once

#include <QString>
#include <QStringList>

#include "shared/provider_scope.h"
#include "features/dpe/dpe_calc_service.h"
#include "features/dpe/dpe_repository.h"
#include "shared/json.h"

// The DPE of a mission's dossier.
extern const FamilyProvider<DpeRepository, QString> dpeRepoProvider;
// The calculation engine, loaded once per run.
extern const Provider<DpeCalcService> dpeCalcProvider;
// The DPE label catalogues: catalogue name -> its decoded content ("murTypes" -> {"MUR_TYPE_LABELS": ...}).
extern const Provider<Json> dpeLabelsProvider;

// The catalogue names, in load order; each is the asset "assets/data/dpe/<name>.json".
const QStringList& dpeCatalogueNames();
// Reads the ten catalogues; fails when one is missing or not a JSON object.
Json loadDpeCatalogues();
// The same, read once.
const Json& dpeCatalogues();
