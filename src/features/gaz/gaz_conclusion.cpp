#include "features/gaz/gaz_conclusion.h"

#include "features/gaz/gaz_survey.h"
#include "features/shared/survey_conclusion.h"

namespace gaz_conclusion {

QString alimentee(const Json& row) {
  const QString v = json::text(row, "installation_alimentee");
  if (v.isEmpty()) return {};
  return v == QLatin1String("0") ? QStringLiteral("Non") : QStringLiteral("Oui");
}

QString fermetureDgi(const Json& row) {
  const QString mode = json::text(row, "dgi_fermeture");
  const auto yesNo = [&](const char* column) {
    const QString v = json::text(row, column);
    return v.isEmpty() ? QStringLiteral("non renseigné") : v == QLatin1String("1") ? QStringLiteral("oui")
                                                                                     : QStringLiteral("non");
  };
  const QString suite = QStringLiteral(" Partie condamnée signalée par une étiquette : %1. Distributeur de gaz informé : %2.")
                            .arg(yesNo("dgi_etiquetee"), yesNo("dgi_distributeur_informe"));
  if (mode == QLatin1String("totale"))
    return QStringLiteral("L'opérateur a interrompu l'alimentation en gaz de l'ensemble de l'installation.") + suite;
  if (mode == QLatin1String("partielle")) {
    const QString partie = json::text(row, "dgi_partie").trimmed();
    return QStringLiteral("L'opérateur a interrompu l'alimentation en gaz d'une partie de l'installation : %1.")
               .arg(partie.isEmpty() ? QStringLiteral("partie non précisée") : partie) +
           suite;
  }
  if (mode == QLatin1String("non_realisee")) {
    const QString motif = json::text(row, "dgi_motif").trimmed();
    return QStringLiteral("L'alimentation en gaz n'a pas été interrompue : %1.")
               .arg(motif.isEmpty() ? QStringLiteral("motif non renseigné") : motif) +
           QStringLiteral(" Distributeur de gaz informé : %1.").arg(yesNo("dgi_distributeur_informe"));
  }
  return QString::fromUtf8(kFermetureNonRenseignee);
}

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
