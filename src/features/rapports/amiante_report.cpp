/*
 * Turns an asbestos survey into the HTML body of its report and passes it to document() with the
 * frame. The zones and samples go first through amianteReleve, whose releve and bilan then supply
 * the counts, the choice of conclusion, the zone lists and the results tables, so these sections
 * share one reading of the data. The body is one string grown in print order, and optional
 * sections are added only when their field or list has content. The conclusion is built apart
 * because it is printed twice, once near the top and once above the signature.
 */
#include "features/amiante/amiante_releve.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_html.h"
#include "features/rapports/report_values.h"
#include "features/shared/survey_conclusion.h"

namespace amiante_report_detail {

namespace rv = report_values;
namespace h = report_html;

// Inserts label and value as they are, because some callers pass a badge's markup as the value.
// Stored text must therefore be escaped before it gets here, as escOrDash does for the plain
// fields.
QString detailRow(const char* label, const QString& value) {
  return QStringLiteral("<tr><td style=\"width:200px\"><strong>") + QString::fromUtf8(label) +
         QStringLiteral("</strong></td><td>") + value + QStringLiteral("</td></tr>\n");
}

// Works on a string already taken out of a ZoneAmiante; rv::escOrDash does the same job for a
// field still held in a Json object. The dash keeps a row present when its text is empty.
QString escOrDash(const QString& text) { return text.isEmpty() ? QStringLiteral("—") : rv::escText(text); }

// What a zone's result rests on: its samples' analysis when they gave it, else the
// basis of the operator's decision.
QString critereOf(const ZoneAmiante& zone) {
  // This test must come first: a zone still open may already carry sample numbers, and without it
  // the report would cite a laboratory analysis as the ground for a result that does not exist
  // yet.
  if (zone.resultat == ResultatZpso::ouvert) return QStringLiteral("—");
  // With no analyses listed, the result rests on the operator's decision. With analyses "P1" and
  // "P2" the text is instead "Analyse en laboratoire (P1, P2)", and the decision is left out of
  // this column.
  if (zone.analyses.isEmpty()) return escOrDash(zone.decision);
  QStringList analysed;
  for (const QString& numero : zone.analyses) analysed << rv::escText(numero);
  return QStringLiteral("Analyse en laboratoire (") + analysed.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Only an exact match with one of the two constants gives a firm result. Any other text, an
// unknown wording included, reads as "En attente", so an unrecognised value is never printed as an
// absence.
QString sampleBadge(const QString& resultat) {
  if (resultat == amiante::kPositif) return QStringLiteral("<span class=\"badge badge-n\">Positif</span>");
  if (resultat == amiante::kNegatif) return QStringLiteral("<span class=\"badge badge-ok\">Négatif</span>");
  return QStringLiteral("<span class=\"badge badge-nv\">En attente</span>");
}

}  // namespace amiante_report_detail

// croquisHtml goes into the body unchanged, so the caller must supply finished HTML. The
// prelevements and zones feed the releve, and the samples are also read directly for their own
// table further down.
QString ReportBuilders::buildAmiantePdf(const Json& diag, const ReportRecords& records, const QString& croquisHtml,
                                        const QList<Json>& prelevements, const QList<Json>& zones) const {
  using namespace amiante_report_detail;
  const AmianteReleve releve = amianteReleve(zones, prelevements);
  const BilanAmiante& bilan = releve.bilan;
  using C = BilanAmiante::Conclusion;
  // The zones of one result, as the conclusion lists them; a zone found with asbestos
  // names what its state calls for beyond periodic checks.
  const auto zoneList = [&](ResultatZpso wanted) {
    // The list is opened and closed even when no zone matches, so callers ask for it only where
    // the bilan announces such zones, or print it under a sentence that introduces them.
    QString list = QStringLiteral("<ul style=\"font-size:9.5pt;margin:6px 0 0 18px\">");
    for (const ZoneAmiante& z : releve.zones) {
      if (z.resultat != wanted) continue;
      // The comparison relies on the order of MesureAmiante: only values ranked above
      // suiviPeriodique add the grade and the recommendation. A positive zone at suiviPeriodique
      // shows just its designation and location, and lists of open zones never carry the extra
      // text.
      const bool named = wanted == ResultatZpso::positif && mesureAmiante(z.statutConservation) > MesureAmiante::suiviPeriodique;
      list += QStringLiteral("<li>") + rv::escText(z.designation) + QStringLiteral(" — ") +
              (z.localisation.isEmpty() ? QStringLiteral("localisation non précisée") : rv::escText(z.localisation)) +
              (named ? QStringLiteral(" : ") + rv::escText(z.conservation.resultat) + QStringLiteral(", ") +
                           rv::escText(z.conservation.recommandation)
                     : QString()) +
              QStringLiteral("</li>");
    }
    return list + QStringLiteral("</ul>");
  };
  // The wording is a parameter because the zone sheets spell the result out while the tables by
  // list need one word. A zone neither positive nor negative takes sampleBadge's last case, so
  // waiting zones and waiting samples look alike.
  const auto resultBadge = [](const ZoneAmiante& z, const char* presence, const char* absence) {
    return z.resultat == ResultatZpso::positif
               ? QStringLiteral("<span class=\"badge badge-n\">") + QString::fromUtf8(presence) + QStringLiteral("</span>")
           : z.resultat == ResultatZpso::negatif
               ? QStringLiteral("<span class=\"badge badge-ok\">") + QString::fromUtf8(absence) + QStringLiteral("</span>")
               : sampleBadge(QString());
  };

  // The figures come from releve and bilan rather than from counting the arguments again, which
  // keeps this box in step with the conclusion. A positive count is shown in red whatever its
  // value, zero included.
  QString body = h::summaryBox(
      QStringLiteral("Résumé"),
      h::summaryRow(QStringLiteral("Type de mission :"),
                    rv::has(diag, "type_mission") ? rv::esc(diag, "type_mission") : QStringLiteral("—")) +
          QStringLiteral("<div class=\"summary-row\"><span>Programme de travaux (donneur d'ordre) :</span><span>") +
          rv::escOrDash(diag, "nature_travaux") + QStringLiteral("</span></div>\n") +
          h::summaryRow(QStringLiteral("Zones / Matériaux repérés (ZPSO) :"), QString::number(bilan.zones)) +
          h::summaryRow(QStringLiteral("ZPSO avec présence détectée :"), QString::number(bilan.positives),
                        QStringLiteral("color:#dc2626")) +
          h::summaryRow(QStringLiteral("Prélèvements / Sondages :"), QString::number(releve.prelevements)) +
          QStringLiteral("<div class=\"summary-row\"><span>Demandeur :</span><span>") +
          rv::escOrDash(diag, "demandeur") + QStringLiteral("</span></div>\n") +
          QStringLiteral("<div class=\"summary-row\"><span>Laboratoire :</span><span>") +
          rv::escOrDash(diag, "laboratoire") + QStringLiteral("</span></div>\n"));

  // Kept apart from body because signedConclusion receives the same markup at the end. Text meant
  // for both places must be appended here before the string is used.
  QString conclusion;
  if (bilan.conclusion == C::presence) {
    // Presence is stated as soon as the bilan says so, even with zones still waiting. With 2
    // positive and 1 open zone, the box announces 2 zones, lists them, then lists the open one
    // under its own heading, so the reader does not take the first list as complete.
    conclusion = h::conclusionBox(
        QStringLiteral("conclusion conclusion-danger"), QStringLiteral("Conclusion"),
        h::paragraph(QStringLiteral("Dans le cadre de la mission objet du présent rapport, il a été repéré des "
                                    "matériaux et produits contenant de l'amiante (") +
                     QString::number(bilan.positives) + QStringLiteral(" zone(s) concernée(s), listées ci-dessous).") +
                     [&] {
                       // The separating space is added only with a non-empty suite, otherwise the
                       // paragraph would end in a stray blank.
                       const QString suite = suiteConclusionAmiante(bilan);
                       return suite.isEmpty() ? QString() : QStringLiteral(" ") + rv::escText(suite);
                     }()) +
            zoneList(ResultatZpso::positif) +
            (bilan.ouvertes == 0 ? QString()
                            : h::paragraph(QStringLiteral("Zone(s) en attente de résultat :"),
                                           QStringLiteral("font-size:9.5pt;margin-top:6px")) +
                                  zoneList(ResultatZpso::ouvert)));
  } else if (bilan.conclusion == C::nonRealise) {
    // Uses a fixed sentence and no zone list: when the survey was not carried out, neither
    // presence nor absence can be stated.
    conclusion = h::conclusionBox(QStringLiteral("conclusion conclusion-warn"), QStringLiteral("Conclusion"),
                             h::paragraph(QString::fromUtf8(survey_conclusion::kAmianteNonRealise)));
  } else if (bilan.conclusion == C::enAttente) {
    // Absence is concluded only once every zone has its result.
    conclusion = h::conclusionBox(QStringLiteral("conclusion conclusion-warn"), QStringLiteral("Conclusion"),
                             h::paragraph(survey_conclusion::amianteEnAttente(bilan.ouvertes)) +
                                 zoneList(ResultatZpso::ouvert));
  } else {
    // Reached only when the bilan is none of the three cases above, so a conclusion added to the
    // enum without its own branch would be printed as an absence. Give any new value a branch
    // before this one.
    conclusion = h::conclusionBox(QStringLiteral("conclusion"), QStringLiteral("Conclusion"),
                             h::paragraph(QStringLiteral("Dans le cadre de la mission objet du présent rapport, il n'a "
                                                         "pas été repéré de matériaux et produits contenant de "
                                                         "l'amiante.")));
  }

  // The rooms not visited, with their reason: nothing is concluded for them.
  const QList<survey_conclusion::LocalNonVisite> nonVisites = survey_conclusion::locauxNonVisites(
      survey_conclusion::parseLocauxNonVisites(rv::text(diag, "locaux_non_visites")), {}, {});
  // The note joins the conclusion before it is copied into body, so it also appears above the
  // signature. The detailed table goes into body alone and is printed once.
  conclusion += nonVisitesNote(nonVisites);
  body += conclusion + nonVisitesTable(nonVisites);

  if (!rv::text(diag, "perimetre_reperage").isEmpty())
    body += h::sectionTitle(QStringLiteral("Programme et périmètre de repérage")) +
            h::paragraph(rv::esc(diag, "perimetre_reperage"), QStringLiteral("font-size:9.5pt;color:#444"));

  // The title is printed even without zones, unlike the results by list below, which are skipped
  // entirely when there are none.
  body += h::sectionTitle(QStringLiteral("Zones et Matériaux Repérés (ZPSO)"));
  for (const ZoneAmiante& z : releve.zones) {
    body += h::subSection(QStringLiteral("ZPSO n°") + rv::escText(z.numero) + QStringLiteral(" — ") +
                          rv::escText(z.designation));
    // The regulatory grade of its state of conservation and what it calls for.
    body += QStringLiteral("<table><tbody>\n") + detailRow("Matériau", escOrDash(z.materiau)) +
            detailRow("Caractéristiques", escOrDash(z.caracteristiques)) +
            detailRow("État de conservation", rv::escText(z.conservation.resultat)) +
            (z.conservation.recommandation.isEmpty()
                 ? QString()
                 : detailRow("Recommandation", rv::escText(z.conservation.recommandation))) +
            detailRow("Décision", escOrDash(z.decision)) + detailRow("Justification", escOrDash(z.justification)) +
            detailRow("Résultat", resultBadge(z, "POSITIF — Amiante présent", "NÉGATIF — Absence d'amiante")) +
            QStringLiteral("</tbody></table>\n");
    // convertPhotos takes a Json value, so the zone's string list is wrapped in an array first.
    // The zone number in the caption ties each picture to its sheet.
    Json photos = Json::array();
    for (const QString& p : z.photos) photos.push_back(json::str(p));
    body += photosHtml(convertPhotos(photos), QStringLiteral("ZPSO ") + z.numero);
  }

  // The results list by list, each with what it rests on: an absence is never printed
  // without its criterion.
  if (!releve.zones.isEmpty()) {
    body += h::sectionTitle(QStringLiteral("Résultats par liste de matériaux et produits"));
    // The order here is the print order. The last entry has a null QString as key, which Qt
    // compares equal to an empty one, so zones with no list given are gathered under "Liste non
    // précisée".
    const QList<QPair<QString, QString>> listes{{QStringLiteral("A"), QStringLiteral("Liste A")},
                                                {QStringLiteral("B"), QStringLiteral("Liste B")},
                                                {QStringLiteral("C"), QStringLiteral("Liste C")},
                                                {QString(), QStringLiteral("Liste non précisée")}};
    // Each list makes its own pass over the zones, which keeps their survey order inside a table.
    // Zones on lists A, C, A give a "Liste A" table of two rows and a "Liste C" table of one;
    // lists B and "non précisée" print nothing.
    for (const auto& [liste, titre] : listes) {
      QString rows;
      for (const ZoneAmiante& z : releve.zones) {
        if (z.liste != liste) continue;
        // The six cells must stay in the order of the headers in tableHead below. The final
        // argument flags the row of a positive zone.
        rows += h::row({rv::escText(z.designation), escOrDash(z.materiau), escOrDash(z.localisation),
                        resultBadge(z, "Présence", "Absence"), critereOf(z), rv::escText(z.conservation.resultat)},
                       z.resultat == ResultatZpso::positif);
      }
      if (rows.isEmpty()) continue;
      body += h::subSection(titre) +
              h::tableHead({"Zone", "Matériau / produit", "Localisation", "Résultat", "Critère", "État de conservation"}) +
              rows + h::tableEnd();
    }
  }

  if (!prelevements.isEmpty()) {
    body += h::sectionTitle(QStringLiteral("Prélèvements / Sondages"));
    body += h::tableHead({"N° Ech.", "Composant", "Localisation", "Liste", "Matériau", "État", "Résultat labo"});
    for (const Json& p : prelevements) {
      // Read once so that the badge and the row flag are decided from the same value.
      const QString resultat = rv::text(p, "resultat_labo");
      body += h::row({rv::esc(p, "numero_echantillon"), rv::esc(p, "composant"), rv::escOrDash(p, "localisation"),
                      rv::escOrDash(p, "liste"), rv::esc(p, "nature_materiau"), rv::esc(p, "etat_conservation"),
                      sampleBadge(resultat)},
                     resultat == amiante::kPositif);
    }
    body += h::tableEnd();
  }

  if (!rv::text(diag, "notes_generales").isEmpty())
    body += h::sectionTitle(QStringLiteral("Notes générales")) + h::paragraph(rv::esc(diag, "notes_generales"));
  body += croquisHtml;

  // The fixed sentence ends by announcing details "ci-après", so the operator's own conditions
  // must follow it directly, in the same paragraph.
  QString conditions = QStringLiteral(
      "Le repérage a été réalisé selon la norme NF X 46-020 (août 2017). Les éventuels écarts, adjonctions ou "
      "suppressions par rapport à la norme, ainsi que les conditions particulières (parties inaccessibles, "
      "impossibilité d'investigation, motifs de réduction du nombre de prélèvements) sont précisés ci-après le cas "
      "échéant.");
  if (!rv::text(diag, "conditions_realisation").isEmpty())
    conditions += QStringLiteral("<br>") + rv::esc(diag, "conditions_realisation");
  body += h::sectionTitle(QStringLiteral("Conditions de réalisation")) +
          h::paragraph(conditions, QStringLiteral("font-size:9.5pt;color:#444"));

  // Without a laboratory name the whole section is dropped, since its sentence asserts that the
  // samples were analysed there; the summary box shows a dash instead.
  if (!rv::text(diag, "laboratoire").isEmpty())
    body += h::sectionTitle(QStringLiteral("Analyses en laboratoire")) +
            h::paragraph(QStringLiteral("Les prélèvements ont été analysés par le laboratoire <strong>") +
                         rv::esc(diag, "laboratoire") +
                         QStringLiteral("</strong> (accrédité COFRAC). Les rapports d'essais correspondants sont "
                                        "annexés au présent rapport."));

  QString legal = QStringLiteral(
      "<strong>Mention légale :</strong> Ce rapport est établi conformément à la norme NF X 46-020 (août 2017) et aux "
      "arrêtés du 12 décembre 2012. Il doit être annexé aux actes de vente ou de location. En cas de présence "
      "d'amiante, une évaluation de l'état de conservation doit être réalisée périodiquement.");
  const QString assurance = assuranceLine(records.profile);
  // The line break is tied to the insurance text, so a profile without one leaves no blank line in
  // the notice.
  if (!assurance.isEmpty()) legal += QStringLiteral("<br>") + assurance;
  legal += QStringLiteral("<br><span style=\"font-size:8pt;color:#888\">La reproduction de ce rapport n'est autorisée "
                          "que sous sa forme intégrale.</span>");
  body += h::mentionLegale(legal);

  // One value serves both the signature block and the frame, so the two cannot show different
  // visit dates.
  const QString visit = signatureVisitDate(diag, records.mission);
  body += signedConclusion(conclusion, records.profile, visit);

  // The title falls back to "DAPP" when no mission type is stored, whereas the summary row prints
  // a dash for the same absence.
  const QString type = rv::has(diag, "type_mission") ? rv::text(diag, "type_mission") : QStringLiteral("DAPP");
  const Frame frame{QStringLiteral("Rapport Amiante"), QStringLiteral("#D97706"), {},
                    QStringLiteral("RAPPORT DE REPÉRAGE AMIANTE — ") + type, QStringLiteral("NF X 46-020 (août 2017)"),
                    QStringLiteral("AMT"), visit};
  return document(frame, records, body);
}
