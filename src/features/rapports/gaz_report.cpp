/*
 * Builds the HTML body of the gas survey report and passes it, with its frame, to document().
 * buildGazPdf first has gazReleve combine the recorded points, the appliances and the grid into
 * one GazReleve; the alerts, the tables of checks and the conclusion are then read from that
 * object, so they agree with one another. The helpers in gaz_report_detail turn one check or value
 * into a piece of finished HTML and keep no state. Sections are appended to body in the order they
 * are printed, so moving a block moves it in the report.
 */
#include "features/gaz/gaz_conclusion.h"
#include "features/gaz/gaz_legacy_controls.h"
#include "features/gaz/gaz_repository.h"
#include "features/gaz/gaz_survey.h"
#include "features/rapports/gaz_report_texts.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_html.h"
#include "features/rapports/report_values.h"

namespace gaz_report_detail {

namespace rv = report_values;
namespace h = report_html;

// The comparison is exact, case included. A class other than these four, an empty one too, gets
// the neutral badge, so an anomaly without a known class still shows as one.
QString graviteBadge(const QString& gravite) {
  if (gravite == QLatin1String("DGI")) return QStringLiteral("<span class=\"badge badge-dgi\">⚠ DGI</span>");
  if (gravite == QLatin1String("32c")) return QStringLiteral("<span class=\"badge badge-dgi\">32c</span>");
  if (gravite == QLatin1String("A2")) return QStringLiteral("<span class=\"badge badge-a2\">A2</span>");
  if (gravite == QLatin1String("A1")) return QStringLiteral("<span class=\"badge badge-a1\">A1</span>");
  return QStringLiteral("<span class=\"badge badge-n\">Anomalie</span>");
}

// The anomaly flag, not the class, decides the fourth cell: a check whose gravite is "A2" but
// whose anomalie is false shows a dash. The installation table and the appliance tables both use
// this row, so its five cells must match both sets of headings.
QString controlRow(const GazCheck& c) {
  return h::row({rv::escText(c.code), rv::escText(c.titre), ReportBuilders::statutBadge(rv::value(c.point, "statut"), c.anomalie),
                 c.anomalie ? graviteBadge(c.gravite) : QStringLiteral("—"), rv::escOrDash(c.point, "observations")},
                c.anomalie);
}

// Where an installation point is: the rooms the operator ticked, else its section.
QString localisationPoint(const GazCheck& c) {
  // Ticked rooms replace the section entirely: "Cuisine" and "Cave" give "Cuisine, Cave" whatever
  // the section says. The joined text is escaped here, so callers insert the result as it is.
  const QStringList pieces = ReportBuilders::jsonStrList(rv::value(c.point, "pieces"));
  if (!pieces.isEmpty()) return rv::escText(pieces.join(QStringLiteral(", ")));
  return c.section.isEmpty() ? QStringLiteral("—") : rv::escText(c.section);
}

// Where an appliance's check is: the appliance, its room, and the rooms ticked on the check.
QString localisationAppareil(const Json& appareil, const GazCheck& c) {
  // The type goes in even when it is empty; the removeAll below takes it out again, so no
  // separator is left hanging in front of the room.
  QStringList parts{rv::text(appareil, "type_appareil")};
  const QString piece = rv::text(appareil, "localisation");
  if (!piece.isEmpty()) parts << piece;
  const QStringList pieces = ReportBuilders::jsonStrList(rv::value(c.point, "pieces"));
  // Rooms already listed are skipped: a "Chaudière" in "Cuisine" with "Cuisine" and "Cave" ticked
  // reads "Chaudière — Cuisine — Cave". The match is exact, so "cuisine" would be added as a
  // second room.
  for (const QString& p : pieces)
    if (!parts.contains(p)) parts << p;
  parts.removeAll(QString());
  return parts.isEmpty() ? QStringLiteral("—") : rv::escText(parts.join(QStringLiteral(" — ")));
}

// Returns the printable name of the gas and always writes *naturel, which must therefore point to
// a bool. The caller uses that flag to choose the default distributor.
QString natureGaz(const Json& diag, bool* naturel) {
  // A survey without a type_gaz counts as natural gas. Lowercasing first lets the tests below
  // ignore how the type was typed.
  const QString kind = rv::has(diag, "type_gaz") ? rv::text(diag, "type_gaz").toLower() : QStringLiteral("naturel");
  *naturel = kind == QLatin1String("naturel");
  if (*naturel) return QStringLiteral("Gaz naturel (GN)");
  // Propane and butane are matched anywhere in the text, so "Air propané" does not match but "air
  // propane" does; "gpl" must be the whole value.
  if (kind.contains(QLatin1String("propane")) || kind.contains(QLatin1String("butane")) || kind == QLatin1String("gpl"))
    return QStringLiteral("GPL (air propané / butané)");
  // An unrecognised type is printed as recorded, and since *naturel is false by now, the
  // distributor does not default to the public network.
  return rv::esc(diag, "type_gaz");
}

// The value is inserted without escaping, so callers pass text that is ready for HTML. The label
// is a UTF-8 literal and is decoded as such to keep its accents.
QString labelled(const char* label, const QString& value) {
  return QStringLiteral("<p><strong>") + QString::fromUtf8(label) + QStringLiteral("</strong> ") + value +
         QStringLiteral("</p>");
}

}  // namespace gaz_report_detail

// The loops below use one index for both appareils and releve.appareils, so the two lists must
// keep the same length and order. croquisHtml is ready markup and goes into the body unchanged.
QString ReportBuilders::buildGazPdf(const Json& appareilDefinitions, const QList<Json>& appareils,
                                    const ReportRecords& records, const QString& croquisHtml, const Json& diagGaz,
                                    const Json& grid) const {
  using namespace gaz_report_detail;
  // Whether the gas is GPL is decided here by isGazGpl, separately from natureGaz, which only
  // chooses the printed wording. A gas name added to one of them has to be considered for the
  // other.
  const GazReleve releve = gazReleve(gazPointsLus(jsonList(rv::value(diagGaz, "points_controle")), rv::text(diagGaz, "grille")), appareils, grid,
                                     appareilDefinitions, isGazGpl(rv::text(diagGaz, "type_gaz")));
  // This refers to the list inside releve rather than copying it; the addresses collected in
  // nonRealises depend on that.
  const QList<GazCheck>& points = releve.points;

  QString body;
  // 1. Information cards.
  bool naturel = false;
  // This call has to come before the distributor is chosen, because it sets naturel.
  const QString nature = natureGaz(diagGaz, &naturel);
  // A recorded distributor wins whatever the gas. Without one, natural gas names the public
  // network and any other gas shows a dash.
  const QString distributeur = !rv::text(diagGaz, "gpl_distributeur").isEmpty() ? rv::esc(diagGaz, "gpl_distributeur")
                               : naturel ? QStringLiteral("Réseau public de distribution")
                                         : QStringLiteral("—");
  // This grid stays open across the three cards: the second closing div at the end of the
  // "Installation gaz" card ends it, so a new card belongs before that point.
  body += QStringLiteral("<div class=\"info-grid\">\n");
  body += QStringLiteral("<div class=\"info-card\"><h3>Compteur Gaz</h3>") +
          labelled("N° Compteur :", rv::escOrDash(diagGaz, "numero_compteur")) +
          labelled("N° PCE :", rv::escOrDash(diagGaz, "numero_pce")) +
          labelled("N° Point de livraison :", rv::escOrDash(diagGaz, "numero_point_livraison")) +
          QStringLiteral("</div>\n");
  body += titulaireCard(diagGaz);
  // An empty answer drops the whole line from the card instead of printing a label with nothing
  // after it.
  const QString alimentee = gaz_conclusion::alimentee(diagGaz);
  body += QStringLiteral("<div class=\"info-card\"><h3>Installation gaz</h3>") + labelled("Nature du gaz :", nature) +
          labelled("Distributeur :", distributeur) +
          (alimentee.isEmpty() ? QString() : labelled("Installation alimentée en gaz :", alimentee)) +
          QStringLiteral("</div>\n</div>\n");
  // 2. Insurance, 3. meter photo.
  const QString assurance = assuranceLine(records.profile);
  if (!assurance.isEmpty()) body += h::paragraph(assurance, QStringLiteral("font-size:8.5pt;color:#666;margin:-6px 0 10px"));
  body += meterPhoto(diagGaz);
  // 4. Summary.
  int sansObjet = 0, nonVerifies = 0;
  // Holds the addresses of checks inside releve, which is const and outlives every use below.
  // Section 10 finds its rows by comparing these addresses, so the lists must be walked by
  // reference and not copied.
  QList<const GazCheck*> nonRealises;
  // Counts a check as "SO" or "NV" and remembers it for section 10. Any other status returns
  // before the append, so answered checks never enter the list.
  const auto countNotChecked = [&](const GazCheck& c) {
    const QString statut = rv::text(c.point, "statut");
    if (statut == QLatin1String("SO")) ++sansObjet;
    else if (statut == QLatin1String("NV")) ++nonVerifies;
    else return;
    nonRealises << &c;
  };
  // Installation points and appliance checks feed the same two counters, so the summary gives
  // totals for the whole survey.
  for (const GazCheck& c : points) countNotChecked(c);
  for (const QList<GazCheck>& checks : releve.appareils)
    for (const GazCheck& c : checks) countNotChecked(c);
  // The "sans objet" and "non vérifiés" figures come from the counting above, the other totals
  // from releve. Unanswered points have their own total and are not part of nonRealises.
  body += h::summaryBox(
      QStringLiteral("Résumé"),
      h::summaryRow(QStringLiteral("Appareils inspectés :"), QString::number(appareils.size())) +
          h::summaryRow(QStringLiteral("Points de contrôle vérifiés :"), QString::number(releve.pointsRenseignes)) +
          h::summaryRow(QStringLiteral("Points sans objet :"), QString::number(sansObjet)) +
          h::summaryRow(QStringLiteral("Points non vérifiés :"), QString::number(nonVerifies)) +
          h::summaryRow(QStringLiteral("Points sans réponse :"), QString::number(releve.sansReponse)) +
          h::summaryRow(QStringLiteral("Anomalies DGI (Danger Grave et Immédiat) :"), QString::number(releve.dgi),
                        QStringLiteral("color:#7f1d1d")) +
          h::summaryRow(QStringLiteral("Anomalies 32c (parties communes) :"), QString::number(releve.c32),
                        QStringLiteral("color:#7f1d1d")) +
          h::summaryRow(QStringLiteral("Anomalies A2 :"), QString::number(releve.a2), QStringLiteral("color:#b45309")) +
          h::summaryRow(QStringLiteral("Anomalies A1 :"), QString::number(releve.a1), QStringLiteral("color:#d97706")));
  // 5, 6. Alerts.
  if (releve.dgi > 0)
    body += h::conclusionBox(QStringLiteral("conclusion conclusion-danger"),
                             QStringLiteral("🚨 DANGER GRAVE ET IMMÉDIAT détecté"),
                             h::paragraph(QString::fromUtf8(gaz_report_texts::kAlerteDgi)) +
                                 h::paragraph(rv::escText(gaz_conclusion::fermetureDgi(diagGaz))));
  // This test is independent of the DGI one, so a survey with both kinds of anomaly prints both
  // boxes, the DGI box first.
  if (releve.c32 > 0)
    body += h::conclusionBox(QStringLiteral("conclusion conclusion-warn"),
                             QStringLiteral("⚠ Anomalie 32c (parties communes)"),
                             h::paragraph(QString::fromUtf8(gaz_report_texts::kAlerte32c)));
  // 7. Every anomaly, the installation's then each appliance's, with where it is.
  if (releve.anomalies() > 0) {
    body += h::sectionTitle(QStringLiteral("Récapitulatif des anomalies"));
    body += h::tableHead(
        {{"Code", "80px"}, "Anomalie", {"Classe", "70px"}, "Localisation", "Observations"});
    // Appends straight to body, which it captures by reference, so the order of the calls is the
    // order of the rows. The place arrives already escaped from the localisation helpers and is
    // put into the span unchanged.
    const auto anomalyRow = [&](const GazCheck& c, const QString& lieu) {
      body += h::row({h::code(rv::escText(c.code)), rv::escText(c.libelleAnomalie), graviteBadge(c.gravite),
                      QStringLiteral("<span style=\"font-size:8.5pt\">") + lieu + QStringLiteral("</span>"),
                      rv::escOrDash(c.point, "observations")},
                     true);
    };
    for (const GazCheck& c : points)
      if (c.anomalie) anomalyRow(c, localisationPoint(c));
    // The index pairs each appliance with its own list of checks; localisationAppareil needs both
    // to name the appliance and the rooms.
    for (qsizetype i = 0; i < appareils.size(); ++i)
      for (const GazCheck& c : releve.appareils[i])
        if (c.anomalie) anomalyRow(c, localisationAppareil(appareils[i], c));
    body += h::tableEnd();
  }
  // 8. Every point.
  body += h::sectionTitle(QStringLiteral("Points de contrôle de l'installation"));
  // These headings must stay in the order of the cells built by controlRow. Every installation
  // point is listed here, including those already shown as anomalies above.
  body += h::tableHead({"Code", "Point contrôlé", "Statut", "Classe", "Observations"});
  for (const GazCheck& c : points) body += controlRow(c);
  body += h::tableEnd();
  // 9. Appliances.
  if (!appareils.isEmpty()) {
    body += h::sectionTitle(QStringLiteral("Appareils à gaz inspectés"));
    for (qsizetype i = 0; i < appareils.size(); ++i) {
      const Json& a = appareils[i];
      body += h::subSection(rv::esc(a, "type_appareil") + QStringLiteral(" — ") + rv::esc(a, "marque") + ' ' +
                            rv::esc(a, "modele"));
      // The unit is added only when there is a reading: "12" prints as "12 ppm", while a missing
      // value prints a dash alone. The power in kW follows the same rule.
      const QString co = rv::text(a, "taux_co");
      body += h::paragraph(
          QStringLiteral("<strong>Localisation :</strong> ") + rv::escOrDash(a, "localisation") +
              QStringLiteral("&nbsp;|&nbsp;<strong>Type :</strong> ") + rv::escOrDash(a, "type_raccordement") +
              QStringLiteral("&nbsp;|&nbsp;<strong>Puissance :</strong> ") +
              (gazPuissance(a).isEmpty() ? QStringLiteral("—") : rv::escText(gazPuissance(a)) + QStringLiteral(" kW")) +
              QStringLiteral("&nbsp;|&nbsp;<strong>Taux de CO :</strong> ") +
              (co.isEmpty() ? QStringLiteral("—") : rv::escText(co) + QStringLiteral(" ppm")),
          QStringLiteral("font-size:9pt;color:#555"));
      if (!rv::text(a, "description").isEmpty())
        body += h::paragraph(rv::esc(a, "description"), QStringLiteral("font-size:9.5pt;color:#555"));
      body += photosHtml(photosOf(rv::value(a, "photos")), rv::text(a, "type_appareil"));
      body += h::tableHead({"Code", "Contrôle", "Statut", "Classe", "Observations"});
      // Counts this appliance's anomalies only, starting again at zero for each one, and feeds the
      // warning under its table; two flagged checks give "⚠ 2 anomalie(s) sur cet appareil".
      int anomalies = 0;
      for (const GazCheck& c : releve.appareils[i]) {
        body += controlRow(c);
        if (c.anomalie) ++anomalies;
      }
      body += h::tableEnd();
      if (anomalies > 0)
        body += h::paragraph(QStringLiteral("⚠ ") + QString::number(anomalies) +
                                 QStringLiteral(" anomalie(s) sur cet appareil"),
                             QStringLiteral("color:#b45309;font-size:9pt"));
    }
  }
  // 10. Points not checked, each with its reason: "sans objet", "non vérifié" (with the
  // operator's motive), or no answer at all.
  if (!nonRealises.isEmpty() || !releve.sansReponseListe.isEmpty()) {
    body += h::sectionTitle(QStringLiteral("Points de contrôle non réalisés"));
    body += h::tableHead({{"Code", "80px"}, "Point de contrôle", "Localisation", {"Motif", "110px"}, "Précision"});
    // Called only for checks held in nonRealises, whose status is either "SO" or "NV"; that is why
    // everything that is not "SO" can be labelled "Non vérifié". Another status added to
    // countNotChecked would need its own label here.
    const auto motifRow = [&](const GazCheck& c, const QString& lieu) {
      const bool so = rv::text(c.point, "statut") == QLatin1String("SO");
      const QString precision = rv::text(c.point, "observations");
      body += h::row({rv::escText(c.code), rv::escText(c.titre), lieu,
                      so ? QStringLiteral("Sans objet") : QStringLiteral("Non vérifié"),
                      precision.isEmpty() ? QStringLiteral("Non précisé") : rv::escText(precision)});
    };
    // The address of the loop variable is what gets looked up, so c must stay a reference: a copy
    // would have another address and no row would be printed.
    for (const GazCheck& c : points)
      if (nonRealises.contains(&c)) motifRow(c, localisationPoint(c));
    for (qsizetype i = 0; i < appareils.size(); ++i)
      for (const GazCheck& c : releve.appareils[i])
        if (nonRealises.contains(&c)) motifRow(c, localisationAppareil(appareils[i], c));
    // Unanswered points are not GazCheck objects. They bring their own source as the place, and
    // have no observation to show, hence the dash in the last of the five columns.
    for (const GazReleve::SansReponse& sr : releve.sansReponseListe)
      body += h::row({rv::escText(sr.code), rv::escText(sr.titre), rv::escText(sr.source),
                      QStringLiteral("Sans réponse"), QStringLiteral("—")});
    body += h::tableEnd();
  }
  // The parts not visited, with their reason; the survey does not bear on them.
  body += nonVisitesTable(survey_conclusion::parseLocauxNonVisites(rv::text(diagGaz, "locaux_non_visites")));
  // 11. Miscellaneous findings: only those the operator recorded.
  const QStringList constatations = jsonStrList(rv::value(diagGaz, "constatations_diverses"));
  // Blank entries are removed before the heading is written, so a list holding only spaces prints
  // no section at all. For example "  " and " Fuite " leave the single item "Fuite".
  QStringList recorded;
  for (const QString& item : constatations)
    if (!item.trimmed().isEmpty()) recorded << item.trimmed();
  if (!recorded.isEmpty()) {
    body += h::sectionTitle(QStringLiteral("Constatations diverses"));
    body += QStringLiteral("<ul style=\"font-size:9.5pt;margin:6px 0 0 18px\">");
    for (const QString& item : recorded) body += QStringLiteral("<li>") + rv::escText(item) + QStringLiteral("</li>");
    body += QStringLiteral("</ul>\n");
  }
  // 12, 13. Notes and sketches.
  if (!rv::text(diagGaz, "notes_generales").isEmpty())
    body += h::sectionTitle(QStringLiteral("Notes générales")) + h::paragraph(rv::esc(diagGaz, "notes_generales"));
  body += croquisHtml;
  // The classes' meaning, then the conclusion (one sentence of the standard per class
  // present) and the signature on one page.
  body += h::mentionLegale(QString::fromUtf8(gaz_report_texts::kClassification));
  // Drawn from the same releve as the summary and the tables, so the classes it names are those
  // counted above.
  const gaz_conclusion::Conclusion conclusion = gaz_conclusion::of(releve);
  QString phrases;
  for (const QString& p : conclusion.phrases) phrases += h::paragraph(rv::escText(p));
  // One date serves both the signature block and the frame below, which keeps the two from
  // differing.
  const QString visit = signatureVisitDate(diagGaz, records.mission);
  body += signedConclusion(h::conclusionBox(conclusion.classes, conclusion.titre, phrases), records.profile, visit);

  // The empty braces leave the third field of the frame at its default; the values are positional,
  // so their order must follow the declaration of Frame.
  const Frame frame{QStringLiteral("Rapport Gaz"), QStringLiteral("#B45309"), {}, QStringLiteral("DIAGNOSTIC GAZ"),
                    QStringLiteral("NF P 45-500 (juillet 2022)"), QStringLiteral("GAZ"), visit};
  return document(frame, records, body);
}
