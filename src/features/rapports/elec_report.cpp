#include <QHash>
#include <QSet>

#include "features/electricite/elec_grid.h"
#include "features/electricite/elec_repository.h"
#include "features/rapports/report_builders.h"
#include "features/shared/survey_conclusion.h"
#include "features/rapports/report_html.h"
#include "features/rapports/report_values.h"

namespace elec_report_detail {

namespace rv = report_values;
namespace h = report_html;

QString elecLabelled(const char* label, const QString& value) {
  return QStringLiteral("<p><strong>") + QString::fromUtf8(label) + QStringLiteral("</strong> ") + value +
         QStringLiteral("</p>");
}

// An information control (B11) answers yes or no; it has no conformity.
QString statutBadgeOf(const Json& p) {
  const QString statut = rv::text(p, "statut");
  if (isElecInformation(rv::text(p, "code"), rv::text(p, "domaine"))) {
    if (statut == QLatin1String("O")) return QStringLiteral("<span class=\"badge badge-nv\">Oui</span>");
    if (statut == QLatin1String("N")) return QStringLiteral("<span class=\"badge badge-nv\">Non</span>");
  }
  return ReportBuilders::statutBadge(rv::value(p, "statut"), ElecReleve::isAnomalie(p));
}

}  // namespace elec_report_detail

QString ReportBuilders::buildElecPdf(const ReportRecords& records, const QString& croquisHtml, const Json& diagElec,
                                     const Json& grid) const {
  using namespace elec_report_detail;
  // Title and section of every code of the grid.
  QHash<QString, QString> titres, sections, domaines;
  if (grid.is_array())
    for (const Json& s : grid) {
      const Json controles = rv::value(s, "controles");
      if (!s.is_object() || !controles.is_array()) continue;
      domaines.insert(rv::text(s, "id"), rv::text(s, "nom"));
      for (const Json& c : controles) {
        if (!c.is_object()) continue;
        titres.insert(rv::text(c, "code"), rv::text(c, "titre"));
        sections.insert(rv::text(c, "code"), rv::text(s, "nom"));
      }
    }
  const QList<Json> points = jsonList(rv::value(diagElec, "points_controle"));
  const ElecReleve releve = elecReleve(points, grid);
  const int verifies = releve.verifies, conformes = releve.conformes, anomalies = releve.anomalies;
  const int sansObjet = releve.sansObjet + releve.nonVerifies;
  const auto titreOf = [&](const QString& code) {
    return titres.contains(code) ? titres.value(code) : elecTitreDuPoint({}, code);
  };
  // A code the grid lacks (an earlier list's) stays under the domaine it was answered in.
  const auto sectionOf = [&](const Json& p) {
    const QString code = rv::text(p, "code");
    return sections.contains(code) ? sections.value(code) : domaines.value(rv::text(p, "domaine"));
  };

  QString body;
  const QString alimentee =
      rv::isOne(diagElec, "installation_alimentee")
          ? QStringLiteral("<span style=\"color:#16a34a;font-weight:700\">OUI</span>")
          : QStringLiteral("<span style=\"color:#dc2626;font-weight:700\">NON</span>");
  body += QStringLiteral("<div class=\"info-grid\">\n<div class=\"info-card\"><h3>Compteur Électrique</h3>") +
          elecLabelled("N° Compteur :", rv::escOrDash(diagElec, "numero_compteur")) +
          elecLabelled("N° PDL :", rv::escOrDash(diagElec, "numero_pdl")) +
          elecLabelled("Installation alimentée :", alimentee) + QStringLiteral("</div>\n");
  body += titulaireCard(diagElec) + QStringLiteral("</div>\n");
  body += meterPhoto(diagElec);
  body += h::summaryBox(
      QStringLiteral("Résumé"),
      h::summaryRow(QStringLiteral("Points de contrôle vérifiés :"), QString::number(verifies)) +
          h::summaryRow(QStringLiteral("Points conformes :"), QString::number(conformes), QStringLiteral("color:#16a34a")) +
          h::summaryRow(QStringLiteral("Anomalies relevées :"), QString::number(anomalies), QStringLiteral("color:#dc2626")) +
          h::summaryRow(QStringLiteral("Points sans objet / non vérifiés :"), QString::number(sansObjet)));

  if (anomalies > 0) {
    body += h::sectionTitle(QStringLiteral("Récapitulatif des Anomalies"));
    body += h::tableHead({"Code", "Point non conforme", "Domaine", "Observations"});
    for (const Json& p : points) {
      if (!ElecReleve::isAnomalie(p)) continue;
      const QString code = rv::text(p, "code");
      const QString section = sectionOf(p);
      body += h::row({h::code(rv::escText(code)), rv::escText(titreOf(code)),
                      QStringLiteral("<span style=\"font-size:8.5pt\">") +
                          (section.isEmpty() ? QStringLiteral("—") : rv::escText(section)) + QStringLiteral("</span>"),
                      rv::escOrDash(p, "observations")},
                     true);
    }
    body += h::tableEnd();
  }

  // Points under the grid's sections in grid order, each section's points in stored order.
  body += h::sectionTitle(QStringLiteral("Détail de tous les points de contrôle"));
  if (grid.is_array())
    for (const Json& s : grid) {
      const Json controles = rv::value(s, "controles");
      if (!s.is_object() || !controles.is_array()) continue;
      QSet<QString> codes;
      for (const Json& c : controles)
        if (c.is_object()) codes.insert(rv::text(c, "code"));
      QString rows;
      for (const Json& p : points) {
        const QString code = rv::text(p, "code");
        const QString id = rv::text(s, "id");
        if (!codes.contains(code) && (sections.contains(code) || id.isEmpty() || rv::text(p, "domaine") != id)) continue;
        const bool anomalie = ElecReleve::isAnomalie(p);
        rows += h::row({QStringLiteral("<code style=\"font-size:8.5pt\">") + rv::escText(code) + QStringLiteral("</code>"),
                        rv::escText(titreOf(code)), statutBadgeOf(p),
                        rv::escOrDash(p, "observations") +
                            photosHtml(convertPhotos(rv::value(p, "photos")), QStringLiteral("Photo"))},
                       anomalie);
      }
      if (rows.isEmpty()) continue;
      body += h::subSection(rv::esc(s, "nom"));
      body += h::tableHead({{"Code", "130px"}, "Point de contrôle", {"Statut", "110px"}, "Observations"}) + rows +
              h::tableEnd();
    }

  if (!rv::text(diagElec, "notes_generales").isEmpty())
    body += h::sectionTitle(QStringLiteral("Notes générales")) + h::paragraph(rv::esc(diagElec, "notes_generales"));
  body += croquisHtml;
  if (!releve.realise())
    body += h::conclusionBox(QStringLiteral("conclusion conclusion-warn"), QStringLiteral("⚠️ Diagnostic non réalisé"),
                             h::paragraph(QString::fromUtf8(survey_conclusion::kElecNonRealise)));
  else if (anomalies == 0 && releve.sansReponse > 0)
    body += h::conclusionBox(QStringLiteral("conclusion conclusion-warn"),
                             QString::fromUtf8(survey_conclusion::kTitreIncomplet),
                             h::paragraph(survey_conclusion::installationIncomplete(releve.sansReponse)));
  else if (anomalies == 0)
    body += h::conclusionBox(QStringLiteral("conclusion"), QStringLiteral("✅ Installation conforme"),
                             h::paragraph(QStringLiteral("Aucune anomalie relevée. L'installation répond aux exigences "
                                                         "de la norme NF C 16-600.")));
  else
    body += h::conclusionBox(
        QStringLiteral("conclusion conclusion-warn"), QStringLiteral("⚠️ Mise en conformité recommandée"),
        h::paragraph(QString::number(anomalies) +
                     QStringLiteral(" anomalie(s) relevée(s) lors du diagnostic. Des travaux de mise en conformité "
                                    "sont recommandés avant toute transaction.")));
  body += h::mentionLegale(QStringLiteral(
      "<strong>Mention légale :</strong> Ce diagnostic a été réalisé conformément à l'arrêté du 28 septembre 2017 "
      "relatif au diagnostic de l'installation intérieure d'électricité. Il ne constitue pas une obligation de travaux. "
      "Ce document est valable 3 ans pour une vente ou 6 ans pour une location."));

  const Frame frame{QStringLiteral("Rapport Electricité"), QStringLiteral("#1D4ED8"), {},
                    QStringLiteral("DIAGNOSTIC ÉLECTRICITÉ"), QStringLiteral("NF C 16-600 (juillet 2017)"),
                    QStringLiteral("ELE")};
  return document(frame, records, body);
}
