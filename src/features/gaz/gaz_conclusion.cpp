#include "features/gaz/gaz_conclusion.h"

#include "features/gaz/gaz_survey.h"
#include "features/shared/survey_conclusion.h"

namespace gaz_conclusion {

Conclusion of(const GazReleve& r) {
  Conclusion c;
  if (!r.realise) {
    c.classes = QStringLiteral("conclusion conclusion-warn");
    c.titre = QStringLiteral("⚠️ Diagnostic non réalisé");
    c.phrases << QString::fromUtf8(survey_conclusion::kGazNonRealise);
    c.type = QString::fromUtf8(survey_conclusion::kTypeNonRealise);
    return c;
  }
  if (r.anomalies() == 0) {
    if (r.sansReponse > 0) {
      c.classes = QStringLiteral("conclusion conclusion-warn");
      c.titre = QString::fromUtf8(survey_conclusion::kTitreIncomplet);
      c.phrases << survey_conclusion::installationIncomplete(r.sansReponse);
      c.type = QString::fromUtf8(survey_conclusion::kTypeIncomplet);
    } else {
      c.classes = QStringLiteral("conclusion");
      c.titre = QStringLiteral("✅ Aucune anomalie relevée");
      c.phrases << QString::fromUtf8(kAucuneAnomalie);
      c.type = QString::fromUtf8(kTypeSansAnomalie);
    }
    return c;
  }
  QStringList classes;
  if (r.dgi > 0) {
    classes << QStringLiteral("DGI");
    c.phrases << QString::fromUtf8(kDgi);
  }
  if (r.a2 > 0) {
    classes << QStringLiteral("A2");
    c.phrases << QString::fromUtf8(kA2);
  }
  if (r.a1 > 0) {
    classes << QStringLiteral("A1");
    c.phrases << QString::fromUtf8(kA1);
  }
  if (r.c32 > 0) {
    classes << QStringLiteral("32c");
    c.phrases << QString::fromUtf8(k32c);
  }
  const int sansClasse = r.anomalies() - r.dgi - r.a2 - r.a1 - r.c32;
  if (sansClasse > 0)
    c.phrases << QStringLiteral("L'installation comporte %1 anomalie(s) dont le point de contrôle n'a pas de classe "
                                "connue : l'opérateur doit la qualifier.")
                     .arg(sansClasse);
  if (r.sansReponse > 0)
    c.phrases << QStringLiteral("%1 point(s) de contrôle sans réponse.").arg(r.sansReponse);
  c.classes = r.dgi > 0 ? QStringLiteral("conclusion conclusion-danger") : QStringLiteral("conclusion conclusion-warn");
  c.titre = (r.dgi > 0 ? QStringLiteral("🚨 ") : QStringLiteral("⚠️ ")) +
            (classes.isEmpty() ? QStringLiteral("Anomalies à qualifier")
                               : (r.anomalies() > 1 ? QStringLiteral("Anomalies ") : QStringLiteral("Anomalie ")) +
                                     classes.join(QStringLiteral(", ")));
  c.type = r.dgi > 0   ? QStringLiteral("DGI")
           : r.c32 > 0 ? QStringLiteral("32c")
           : r.a2 > 0  ? QStringLiteral("A2")
           : r.a1 > 0  ? QStringLiteral("A1")
                       : QStringLiteral("ANOMALIES");
  return c;
}

}  // namespace gaz_conclusion
