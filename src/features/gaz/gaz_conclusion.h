#pragma once

#include <QString>
#include <QStringList>

#include "shared/json.h"

struct GazReleve;

// The conclusion of a gas survey as the standard words it, for the PDF, the Word data
// and the dashboard alike: one sentence per class present, the 32c one of its own. The
// survey is no conformity check: with nothing found it says that no anomaly was found.
namespace gaz_conclusion {

inline constexpr const char* kA1 =
    "L'installation comporte des anomalies de type A1 qui devront être réparées ultérieurement.";
inline constexpr const char* kA2 =
    "L'installation comporte des anomalies de type A2 qui devront être réparées dans les meilleurs délais.";
inline constexpr const char* kDgi =
    "L'installation comporte des anomalies de type DGI qui devront être réparées avant remise en service.";
inline constexpr const char* k32c =
    "L'installation comporte une anomalie 32c qui devra faire l'objet d'un traitement particulier par le syndic ou "
    "le bailleur social sous le contrôle du distributeur de gaz.";
inline constexpr const char* kAucuneAnomalie = "L'installation ne comporte aucune anomalie.";

// The Word data's conclusion types.
inline constexpr const char* kTypeSansAnomalie = "SANS_ANOMALIE";

struct Conclusion {
  QString classes;      // the CSS classes of the conclusion box
  QString titre;        // the heading
  QStringList phrases;  // one paragraph each
  QString type;         // the Word data's conclusion_type
};

Conclusion of(const GazReleve& releve);

// "Oui" or "Non" as the operator recorded whether the installation was supplied with
// gas ("installation_alimentee"); empty when not recorded.
QString alimentee(const Json& row);

// The supply cut on a grave and immediate danger, as the operator recorded it in the
// survey row ("dgi_fermeture": "totale", "partielle" or "non_realisee", the part cut,
// whether it was labelled and the distributor told, or why it was not cut). Nothing
// recorded reads as such, never as done.
QString fermetureDgi(const Json& row);
inline constexpr const char* kFermetureNonRenseignee =
    "Mise en sécurité non renseignée par l'opérateur (fermeture totale ou partielle, étiquetage, information du "
    "distributeur).";

}  // namespace gaz_conclusion
