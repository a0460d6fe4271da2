#pragma once

#include <QString>

#include <optional>

#include "data/dossier/survey_table.h"

class ProviderScope;

// "Identique au propriétaire": the contract holder's columns (titulaire_prenom, _nom,
// _adresse, _cp, _ville) taken from the mission's client, a company's name standing
// for a missing nom. Nothing when the mission or its client does not exist.
std::optional<ColumnValues> titulaireDuProprietaire(ProviderScope& scope, const QString& missionId);
