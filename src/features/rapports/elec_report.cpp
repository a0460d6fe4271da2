/*
 * Builds the HTML of the electrical installation report from the stored diagnosis and the control
 * grid. The grid is first indexed by control code, and elecPointsLus takes it with the stored
 * points to give the one list that the sections read. elecReleve judges that list once: its totals
 * feed the summary and the conclusion, and its answers on single points help decide which tables a
 * point appears in, so figures and tables rest on the same verdicts. A point may appear in several
 * tables. The list must outlive the selections made from it, which hold pointers into it.
 */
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

// value is taken as HTML, which lets the caller pass a coloured span for the supply state; stored
// text must therefore be escaped before it comes here.
QString elecLabelled(const char* label, const QString& value) {
  return QStringLiteral("<p><strong>") + QString::fromUtf8(label) + QStringLiteral("</strong> ") + value +
         QStringLiteral("</p>");
}

// What the grid says of a code: its wording, its grid domain.
struct ControleInfo {
  QString titre;
  QString domaine;
};

// Where a point is: the rooms the operator ticked.
QString localisation(const Json& p) {
  // The rooms are joined first and escaped as one string, so a name holding an ampersand prints
  // correctly.
  const QStringList pieces = ReportBuilders::jsonStrList(rv::value(p, "pieces"));
  return pieces.isEmpty() ? QStringLiteral("—") : rv::escText(pieces.join(QStringLiteral(", ")));
}

}  // namespace elec_report_detail

QString ReportBuilders::buildElecPdf(const ReportRecords& records, const QString& croquisHtml, const Json& diagElec,
                                     const Json& grid) const {
  using namespace elec_report_detail;
  // Maps a control code to its wording and section, so the lookups below need not walk the grid.
  // It stays empty when the grid is not an array, and the fallbacks in titreOf and domaineOf then
  // apply to every point.
  QHash<QString, ControleInfo> infos;
  if (grid.is_array())
    for (const Json& s : grid) {
      const Json controles = rv::value(s, "controles");
      if (!s.is_object() || !controles.is_array()) continue;
      for (const Json& c : controles) {
        if (!c.is_object()) continue;
        const QString code = rv::text(c, "code");
        // The first occurrence wins: if two sections list the same code, it keeps the wording and
        // the domain of the earlier one.
        if (!infos.contains(code)) infos.insert(code, {rv::text(c, "titre"), rv::text(s, "id")});
      }
    }
  // Being const, the list does not detach when it is iterated, so the pointers collected further
  // down stay valid until the function returns.
  const QList<Json> points = elecPointsLus(jsonList(rv::value(diagElec, "points_controle")), rv::text(diagElec, "grille"), grid);
  const ElecReleve releve = elecReleve(points, grid);
  const auto titreOf = [&](const QString& code) {
    return infos.contains(code) ? infos.value(code).titre : elecTitreDuPoint({}, code);
  };
  // Anomaly wording is looked up through this grid and not through infos, which holds only the
  // title of the control.
  const ElecGrid domaines = elecGridOrEmpty(grid);
  const auto anomalieOf = [&](const QString& code) { return elecLibelleAnomalie(domaines, code); };
  // A code the grid lacks (an earlier list's) stays under the domaine it was answered in.
  const auto domaineOf = [&](const Json& p) {
    const QString code = rv::text(p, "code");
    return infos.contains(code) ? infos.value(code).domaine : rv::text(p, "domaine");
  };
  const QList<ElecDomaineModele>& modele = elecDomainesModele();
  // Gives a position in modele, which the loops below compare with their counter m; a negative one
  // stands for points outside the model's domains.
  const auto modeleOf = [&](const Json& p) { return elecDomaineModeleOf(domaineOf(p)); };
  const auto modeleTitre = [&](int i) {
    return i < 0 ? QStringLiteral("Autres points (codes d'une liste antérieure)") : modele[i].titre;
  };

  QString body;
  const QString alimentee =
      rv::isOne(diagElec, "installation_alimentee")
          ? QStringLiteral("<span style=\"color:#16a34a;font-weight:700\">OUI</span>")
          : QStringLiteral("<span style=\"color:#dc2626;font-weight:700\">NON</span>");
  // Opens the info-grid container, which is closed only after titulaireCard. Anything added
  // between the two statements lands inside the grid.
  body += QStringLiteral("<div class=\"info-grid\">\n<div class=\"info-card\"><h3>Compteur Électrique</h3>") +
          elecLabelled("N° Compteur :", rv::escOrDash(diagElec, "numero_compteur")) +
          elecLabelled("N° PDL :", rv::escOrDash(diagElec, "numero_pdl")) +
          elecLabelled("Installation alimentée :", alimentee) + QStringLiteral("</div>\n");
  body += titulaireCard(diagElec) + QStringLiteral("</div>\n");
  body += meterPhoto(diagElec);

  // Pointers into points, so no point is copied. The three tests below are independent, and a
  // point can enter more than one list.
  QList<const Json*> compenses, informations, nonRealises;
  for (const Json& p : points) {
    const QString statut = rv::text(p, "statut");
    if (!releve.compenseePar(p).isEmpty()) compenses << &p;
    // An information point is listed here only when answered yes or no. With SO or NV it goes to
    // nonRealises instead, since the two tests on statut exclude each other.
    if (isElecInformation(rv::text(p, "code"), rv::text(p, "domaine")) &&
        (statut == QLatin1String("O") || statut == QLatin1String("N")))
      informations << &p;
    if (statut == QLatin1String("SO") || statut == QLatin1String("NV")) nonRealises << &p;
  }
  // The totals come from releve, except the compensated points: they are counted from the list
  // built above, so the number matches the rows of their table.
  body += h::summaryBox(
      QStringLiteral("Résumé"),
      h::summaryRow(QStringLiteral("Points de contrôle vérifiés :"), QString::number(releve.verifies)) +
          h::summaryRow(QStringLiteral("Points sans anomalie :"), QString::number(releve.conformes),
                        QStringLiteral("color:#16a34a")) +
          h::summaryRow(QStringLiteral("Anomalies relevées :"), QString::number(releve.anomalies),
                        QStringLiteral("color:#dc2626")) +
          h::summaryRow(QStringLiteral("Anomalies compensées par une mesure compensatoire :"),
                        QString::number(compenses.size())) +
          h::summaryRow(QStringLiteral("Points sans objet :"), QString::number(releve.sansObjet)) +
          h::summaryRow(QStringLiteral("Points non vérifiés :"), QString::number(releve.nonVerifies)) +
          h::summaryRow(QStringLiteral("Points sans réponse :"), QString::number(releve.sansReponse)));

  // Anomalies by the model's domains, each with the standard's wording and where it is.
  if (releve.anomalies > 0) {
    body += h::sectionTitle(QStringLiteral("Anomalies identifiées"));
    // Starts at -1 so that points outside the model get their own group, printed before the first
    // domain. The rows are gathered before the heading, so a domain without anomalies prints
    // nothing.
    for (int m = -1; m < modele.size(); ++m) {
      QString rows;
      for (const Json& p : points) {
        if (!releve.isAnomalie(p) || modeleOf(p) != m) continue;
        const QString code = rv::text(p, "code");
        rows += h::row({h::code(rv::escText(code)), rv::escText(anomalieOf(code)), localisation(p),
                        rv::escOrDash(p, "observations")},
                       true);
      }
      if (rows.isEmpty()) continue;
      body += h::subSection(rv::escText(modeleTitre(m)));
      body += h::tableHead({{"Article", "90px"}, "Libellé de l'anomalie", {"Localisation", "120px"}, "Observations"}) +
              rows + h::tableEnd();
    }
  }
  // Compensatory measures in place: the point is no anomaly, the measure is named.
  if (!compenses.isEmpty()) {
    body += h::sectionTitle(QStringLiteral("Mesures compensatoires correctement mises en œuvre"));
    body += h::tableHead({{"Article", "90px"}, "Point compensé", "Mesure compensatoire", {"Localisation", "120px"}});
    for (const Json* p : compenses) {
      const QString code = rv::text(*p, "code");
      // This is the code of the measure, not its wording, which titreOf looks up. It is not empty
      // here, as that was the condition for entering the list.
      const QString mesure = releve.compenseePar(*p);
      body += h::row({h::code(rv::escText(code)), rv::escText(anomalieOf(code)),
                      h::code(rv::escText(mesure)) + ' ' + rv::escText(titreOf(mesure)), localisation(*p)});
    }
    body += h::tableEnd();
  }
  // Information (B11): what the installation has, as answered.
  if (!informations.isEmpty()) {
    body += h::sectionTitle(QStringLiteral("Informations complémentaires"));
    body += h::tableHead({{"Article", "90px"}, "Information", {"Réponse", "80px"}});
    for (const Json* p : informations) {
      const QString code = rv::text(*p, "code");
      body += h::row({h::code(rv::escText(code)), rv::escText(titreOf(code)),
                      rv::text(*p, "statut") == QLatin1String("O") ? QStringLiteral("Oui") : QStringLiteral("Non")});
    }
    body += h::tableEnd();
  }
  // Points not checked, each with its reason.
  if (!nonRealises.isEmpty() || !releve.sansReponseListe.isEmpty()) {
    // Two sources feed this table: the points marked SO or NV, then the unanswered ones from
    // releve, which carry their own code and title. Either alone is enough to open the section.
    body += h::sectionTitle(QStringLiteral("Points de contrôle n'ayant pu être vérifiés"));
    body += h::tableHead({{"Article", "90px"}, "Point de contrôle", {"Motif", "110px"}, "Précision"});
    for (const Json* p : nonRealises) {
      const QString code = rv::text(*p, "code");
      const QString precision = rv::text(*p, "observations");
      body += h::row({h::code(rv::escText(code)), rv::escText(titreOf(code)),
                      rv::text(*p, "statut") == QLatin1String("SO") ? QStringLiteral("Sans objet")
                                                                    : QStringLiteral("Non vérifié"),
                      precision.isEmpty() ? QStringLiteral("Non précisé") : rv::escText(precision)});
    }
    for (const ElecReleve::SansReponse& sr : releve.sansReponseListe)
      body += h::row({h::code(rv::escText(sr.code)), rv::escText(sr.titre), QStringLiteral("Sans réponse"),
                      QStringLiteral("—")});
    body += h::tableEnd();
  }

  // The parts not visited, with their reason; the survey does not bear on them.
  body += nonVisitesTable(survey_conclusion::parseLocauxNonVisites(rv::text(diagElec, "locaux_non_visites")));
  // Every answered point under the model's domains, each domain's points in stored order.
  body += h::sectionTitle(QStringLiteral("Détail de tous les points de contrôle"));
  // Same grouping as for the anomalies but without their filter, so a point already shown in a
  // table above appears again here with its badge.
  for (int m = -1; m < modele.size(); ++m) {
    QString rows;
    for (const Json& p : points) {
      if (modeleOf(p) != m) continue;
      const QString code = rv::text(p, "code");
      const QString statut = rv::text(p, "statut");
      // The first matching case wins: a compensatory measure, a yes or no to an information point,
      // a measure label, and last the ordinary status badge. The order matters because a
      // compensated point still has a status, which would otherwise be shown in place of the
      // measure.
      QString badge;
      // Holds a code. The third case declares its own mesure, which hides this one and holds a
      // label instead.
      const QString mesure = releve.compenseePar(p);
      if (!mesure.isEmpty())
        badge = QStringLiteral("<span class=\"badge badge-so\">Compensée (") + rv::escText(mesure) +
                QStringLiteral(")</span>");
      else if (isElecInformation(code, rv::text(p, "domaine")) &&
               (statut == QLatin1String("O") || statut == QLatin1String("N")))
        badge = QStringLiteral("<span class=\"badge badge-nv\">") +
                (statut == QLatin1String("O") ? QStringLiteral("Oui") : QStringLiteral("Non")) +
                QStringLiteral("</span>");
      else if (const QString mesure = releve.mesureLibelle(p); !mesure.isEmpty())
        badge = QStringLiteral("<span class=\"badge ") +
                (mesure == QStringLiteral("Mise en œuvre") ? QStringLiteral("badge-ok")
                 : mesure == QStringLiteral("Sans objet")    ? QStringLiteral("badge-so")
                                                         : QStringLiteral("badge-nv")) +
                QStringLiteral("\">") + mesure + QStringLiteral("</span>");
      else
        badge = ReportBuilders::statutBadge(rv::value(p, "statut"), releve.isAnomalie(p));
      // The last argument follows the verdict of releve and not the raw status, so the rows
      // flagged here are the ones listed as anomalies above.
      rows += h::row({QStringLiteral("<code style=\"font-size:8.5pt\">") + rv::escText(code) + QStringLiteral("</code>"),
                      rv::escText(titreOf(code)), badge,
                      localisation(p) + QStringLiteral("<br>") + rv::escOrDash(p, "observations") +
                          photosHtml(convertPhotos(rv::value(p, "photos")), QStringLiteral("Photo"))},
                     releve.isAnomalie(p));
    }
    if (rows.isEmpty()) continue;
    body += h::subSection(rv::escText(modeleTitre(m)));
    body += h::tableHead({{"Article", "110px"}, "Point de contrôle", {"Statut", "110px"}, "Localisation et observations"}) +
            rows + h::tableEnd();
  }

  if (!rv::text(diagElec, "notes_generales").isEmpty())
    body += h::sectionTitle(QStringLiteral("Notes générales")) + h::paragraph(rv::esc(diagElec, "notes_generales"));
  // Inserted as it is: the caller supplies finished HTML, and an empty string adds nothing.
  body += croquisHtml;
  body += h::mentionLegale(QStringLiteral(
      "<strong>Mention légale :</strong> Ce diagnostic a été réalisé conformément à l'arrêté du 28 septembre 2017 "
      "relatif au diagnostic de l'installation intérieure d'électricité. Il ne constitue pas un contrôle de conformité "
      "de l'installation vis-à-vis de la réglementation en vigueur et ne constitue pas une obligation de travaux. "
      "Ce document est valable 3 ans pour une vente ou 6 ans pour une location."));
  // The conclusion and the signature on one page.
  QString conclusion;
  // The order of the tests sets the priority. A survey not carried out comes before any count;
  // then unanswered points rule out the "no anomaly" box. With 0 anomalies and 3 unanswered points
  // the survey is called incomplete; with 2 anomalies and 3 unanswered points the anomaly box is
  // used, and the 3 are mentioned after the 2.
  if (!releve.realise())
    conclusion = h::conclusionBox(QStringLiteral("conclusion conclusion-warn"), QStringLiteral("⚠️ Diagnostic non réalisé"),
                             h::paragraph(QString::fromUtf8(survey_conclusion::kElecNonRealise)));
  else if (releve.anomalies == 0 && releve.sansReponse > 0)
    conclusion = h::conclusionBox(QStringLiteral("conclusion conclusion-warn"),
                             QString::fromUtf8(survey_conclusion::kTitreIncomplet),
                             h::paragraph(survey_conclusion::installationIncomplete(releve.sansReponse)));
  else if (releve.anomalies == 0)
    conclusion = h::conclusionBox(QStringLiteral("conclusion"), QStringLiteral("✅ Aucune anomalie relevée"),
                             h::paragraph(QString::fromUtf8(elec_conclusion::kAucuneAnomalie)));
  else
    conclusion = h::conclusionBox(
        QStringLiteral("conclusion conclusion-warn"), QStringLiteral("⚠️ Anomalies relevées"),
        h::paragraph(QString::fromUtf8(elec_conclusion::kAnomalies)) +
            h::paragraph(QString::number(releve.anomalies) + QStringLiteral(" anomalie(s) relevée(s).") +
                         (releve.sansReponse > 0
                              ? QStringLiteral(" %1 point(s) de contrôle sans réponse.").arg(releve.sansReponse)
                              : QString())));
  // One date for both the signature block and the frame, so the two cannot differ.
  const QString visit = signatureVisitDate(diagElec, records.mission);
  body += signedConclusion(conclusion, records.profile, visit);

  const Frame frame{QStringLiteral("Rapport Electricité"), QStringLiteral("#1D4ED8"), {},
                    QStringLiteral("DIAGNOSTIC ÉLECTRICITÉ"), QStringLiteral("NF C 16-600 (juillet 2017)"),
                    QStringLiteral("ELE"), visit};
  return document(frame, records, body);
}
