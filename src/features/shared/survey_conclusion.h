#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "shared/json.h"

// What a survey's conclusion may rest on. A report, its Word data and the survey's
// screen conclude from what was measured or checked only: a survey with nothing of
// the kind concludes that the diagnostic was not carried out, never absence or
// conformity.
namespace survey_conclusion {

inline constexpr const char* kPlombNonRealise = "Diagnostic non réalisé : aucune unité de diagnostic mesurée.";
inline constexpr const char* kElecNonRealise = "Diagnostic non réalisé : aucun point de contrôle vérifié.";
inline constexpr const char* kGazNonRealise =
    "Diagnostic non réalisé : aucun point de contrôle ni appareil vérifié.";
inline constexpr const char* kAmianteNonRealise = "Diagnostic non réalisé : aucune zone (ZPSO) examinée.";
inline constexpr const char* kTermitesNonRealise = "Diagnostic non réalisé : aucun élément examiné.";
inline constexpr const char* kHapNonRealise = "Diagnostic non réalisé : aucune carotte prélevée.";

// An asbestos survey with no zone found but some without a result yet (analysis or
// evaluation): what its conclusion says in place of absence.
QString amianteEnAttente(int zonesSansResultat);
// A lead survey with no lead found but some units not measured.
QString plombNonMesurees(int unitesNonMesurees);

// The type of conclusion the Word data give a survey with nothing checked.
inline constexpr const char* kTypeNonRealise = "NON_REALISE";

// An installation survey with no anomaly but controls left without an answer: it
// cannot conclude conformity.
inline constexpr const char* kTitreIncomplet = "⚠️ Diagnostic incomplet";
inline constexpr const char* kTypeIncomplet = "INCOMPLET";
QString installationIncomplete(int pointsSansReponse);
// A control counts as answered once it holds any status, "SO" and "NV" included.
bool pointRepondu(const Json& point);
// How many of the codes (each once) no point answers.
int sansReponse(const QStringList& codes, const QList<Json>& points);

// A control point or check counts as checked once answered "O" or "N" ("SO" and "NV"
// say it was not).
bool pointVerifie(const std::optional<QString>& statut);
bool pointVerifie(const Json& point);

// A lead unit counts as measured when it holds a measure, or a class of 1 or more
// (a class of lead found is never left out).
bool uniteMesuree(const Json& unit);
// How many of the units are not measured (uniteMesuree).
int unitesNonMesurees(const QList<Json>& units);

}  // namespace survey_conclusion
