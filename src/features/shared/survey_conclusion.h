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

// A room or part of the property that was not visited, and why. Stored as a JSON list
// of {"piece", "motif"} objects.
struct LocalNonVisite {
  QString piece;
  QString motif;
  bool operator==(const LocalNonVisite&) const = default;
};
inline constexpr const char* kMotifNonRenseigne = "Aucune unité de diagnostic relevée — motif non renseigné";
inline constexpr const char* kMotifTermitesNonRenseigne = "Aucun élément examiné dans cette pièce — motif non renseigné";
QList<LocalNonVisite> parseLocauxNonVisites(const QString& stored);
QString encodeLocauxNonVisites(const QList<LocalNonVisite>& locaux);
// The rooms a survey did not visit: those recorded with their reason, then every room of
// the property (piecesDuBien) holding no unit of the survey (piecesVisitees), named with
// motif (kMotifNonRenseigne by default). Names compare without regard to case and surrounding blanks.
QList<LocalNonVisite> locauxNonVisites(const QList<LocalNonVisite>& recorded, const QStringList& piecesDuBien,
                                       const QStringList& piecesVisitees,
                                       const QString& motif = QString::fromUtf8(kMotifNonRenseigne));
// What a conclusion says of them.
QString locauxNonVisitesTexte(int count);
// The conclusion followed by that sentence, as a sentence of its own.
QString avecLocauxNonVisites(const QString& conclusion, int count);
// A lead survey with no lead found in the rooms visited, and rooms not visited.
QString plombLocauxNonVisites(int count);

// A survey whose elements are not all given a result: what its conclusion says,
// counting only what has one.
QString sansResultat(int elementsSansResultat);

// A termite finding's result. Only the operator gives one: a finding is made "à
// examiner", and an "absence" stored before that state existed (the column's
// default, written by the import too) is not taken as a result until confirmed.
enum class ResultatTermite { aExaminer, absence, indice };
inline constexpr const char* kTermiteAExaminer = "a_examiner";
ResultatTermite resultatTermite(const QString& resultat, bool resultatSaisi);
ResultatTermite resultatTermite(const Json& constat);
// The findings' conclusion, the same for the screen, the PDF and the Word data.
struct ConclusionTermites {
  int constats = 0;
  int indices = 0;
  int sansResultat = 0;
  QString type;   // "presence", "incomplet", "non_realise" or "absence"
  QString texte;
};
// nonVisites: the parts and rooms not visited; the conclusion says it does not bear on them.
ConclusionTermites conclusionTermites(const QList<Json>& constats, int nonVisites = 0);

}  // namespace survey_conclusion
