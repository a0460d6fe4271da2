/*
 * Builds the HTML body of a lead survey report and passes it to document() with a frame and its
 * own styles. crepReleve first reduces the stored units, the rooms not visited and the dates to a
 * releve, which supplies the units, the counts per class and the conclusion. The units are then
 * copied, given converted photos and grouped by room, and that grouping drives the detailed
 * tables. Class colours come from classColour throughout, so summary, tables and closing list
 * match. The conclusion string is finished before it is printed near the top, then used again
 * above the signature.
 */
#include <QMap>

#include <algorithm>
#include <cmath>

#include "features/plomb/crep_releve.h"
#include "features/plomb/unite_diag_crep.h"
#include "features/rapports/crep_report_texts.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_html.h"
#include "features/rapports/report_values.h"
#include "features/shared/survey_conclusion.h"
#include "shared/text_format.h"

namespace crep_report_detail {

namespace rv = report_values;
namespace h = report_html;

// The range test comes before crep::classColor so that only −1 to 3 reach it; a class outside that
// range gets a neutral slate colour instead.
QString classColour(int c) {
  return c >= -1 && c <= 3 ? crep::classColor(c).name(QColor::HexRgb).toUpper() : QStringLiteral("#64748b");
}

// Only −1 is special. An unexpected class such as 7 prints as "Classe 7" in classColour's fallback
// colour, so it stays visible in the table.
QString classLabel(int c) { return c == -1 ? QStringLiteral("NC") : QStringLiteral("Classe %1").arg(c); }

// A total of zero is answered first to avoid dividing by it. Multiplying by 100.0 keeps the
// division in floating point, and lround rounds halves away from zero: 1 of 8 is 12.5 and prints
// "13 %". As each share is rounded alone, three classes of 1 in 3 read 33 % each and add up to 99.
QString share(int count, int total) {
  if (total == 0) return QStringLiteral("0 %");
  return QString::number(std::lround(count * 100.0 / total)) + QStringLiteral(" %");
}

// Tests whether the optional holds a value, not the value itself, so a reading of 0 held there is
// still formatted and only an absent one becomes a dash.
QString twoDecimals(const Json& map, const char* key) {
  const std::optional<double> v = rv::number(map, key);
  return v ? rv::french(*v, 2) : QStringLiteral("—");
}

// Accepts a column holding either an object or a string of JSON text. Whatever else it finds, such
// as a missing key, text that does not parse or an array, becomes an empty object, so callers can
// look up keys without testing the type again.
Json objectColumn(const Json& row, const char* key) {
  if (!rv::has(row, key)) return Json::object();
  const Json& v = row.at(key);
  const Json parsed = v.is_string() ? json::tryParse(json::qstr(v.get<std::string>())) : v;
  return !parsed.is_discarded() && parsed.is_object() ? parsed : Json::object();
}

// Absent keys of the analyser read "—".
QString xrf(const Json& a, const char* key) { return a.is_object() && a.contains(key) ? rv::esc(a, key) : QStringLiteral("—"); }

// A reading of the analyser, written as French readers write it.
// A date of the analyser, as every printed page writes dates.
QString xrfDate(const Json& a, const char* key) {
  return a.is_object() && a.contains(key) ? rv::escText(text_format::frenchDate(rv::text(a, key))) : QStringLiteral("—");
}

// Tries the field as a number first. When it is not one, xrf takes over and prints the stored
// text, or a dash if the key is absent, so a value typed in words is not lost.
QString xrfReading(const Json& a, const char* key) {
  if (const std::optional<double> v = a.is_object() ? rv::number(a, key) : std::nullopt) return text_format::frenchShort(*v, 3);
  return xrf(a, key);
}

// The label is inserted as HTML, so a caller writes its own entities, as in "dont &lt; 6 ans". The
// value is not escaped here either and must arrive ready to print.
QString xrfRow(const char* label, const QString& value) {
  return QStringLiteral("<tr><td>") + QString::fromUtf8(label) + QStringLiteral("</td><td>") + value +
         QStringLiteral("</td></tr>\n");
}

QString orDash(const Json& map, const char* key) { return rv::escOrDash(map, key); }

}  // namespace crep_report_detail

// records supplies the profile and the mission, diag the survey's own columns. croquisHtml is
// inserted unchanged, so it must already be HTML.
QString ReportBuilders::buildCrepPdf(const ReportRecords& records, const Json& diag, const QString& croquisHtml,
                                     const QStringList& piecesDuBien) const {
  using namespace crep_report_detail;
  // Both the survey's visit date and the mission's appointment date go in; the code below uses
  // only the resulting releve.dateVisite, so the choice between them is made in one place.
  const CrepReleve releve = crepReleve(jsonList(rv::value(diag, "uds_json")), rv::text(diag, "locaux_non_visites"),
                                       piecesDuBien, rv::text(diag, "date_visite"), rv::text(records.mission, "date_rdv"));
  // The const reference matters: on a const QMap, operator[] returns 0 for a class with no entry
  // and inserts nothing. Every counts[c] below relies on this to print absent classes as zero.
  const QMap<int, int>& counts = releve.parClasse;
  // A copy, because the loop below replaces the photos of each unit and the releve must stay as
  // computed.
  QList<Json> units = releve.unites;
  QStringList rooms;
  QMap<QString, QList<int>> unitsOfRoom;
  for (int i = 0; i < units.size(); ++i) {
    Json& u = units[i];
    Json uris = Json::array();
    // The photos are converted once here and stored back into the unit; the detailed table later
    // reads them from the same key and prints them as they are.
    for (const QString& uri : convertPhotos(rv::value(u, "photos"))) uris.push_back(json::str(uri));
    u["photos"] = uris;
    // Units without a room name share the group "—" so that they still appear in the detailed
    // results.
    const QString room = rv::has(u, "piece_nom") ? rv::text(u, "piece_nom") : QStringLiteral("—");
    // rooms keeps the order of first appearance, which the map would lose because QMap sorts its
    // keys. Units in "Séjour", "Chambre", "Séjour" give rooms Séjour then Chambre, with indexes 0
    // and 2 for the first and 1 for the second.
    if (!rooms.contains(room)) rooms << room;
    unitsOfRoom[room] << i;
  }
  const int total = releve.total;
  const Json entree = objectColumn(diag, "etalonnage_entree_json");
  const Json sortie = objectColumn(diag, "etalonnage_sortie_json");
  const QStringList facteurs =
      jsonStrList(rv::has(diag, "facteurs_degradation") ? diag.at("facteurs_degradation") : Json("[]"));
  const QString occupation = rv::text(diag, "etat_occupation");
  const QList<survey_conclusion::LocalNonVisite>& nonVisites = releve.nonVisites;
  const std::optional<double> mineurs = rv::number(diag, "enfants_mineurs");
  // The checks run from left to right: contains and at are reached only on an object, since at
  // throws on any other type or on a missing key. The empty object used otherwise has no
  // "nom_fabricant", which drops the analyser section.
  const Json xrfDevice = records.profile.is_object() && records.profile.contains("appareil_xrf") &&
                                 records.profile.at("appareil_xrf").is_object()
                             ? records.profile.at("appareil_xrf")
                             : Json::object();
  const QString visit = text_format::frenchDate(releve.dateVisite);

  // Takes the class number and derives the colour, count and share from it, so a row cannot mix
  // the figures of two classes. With 2 of 8 units in class 3 it prints "2 (25 %)".
  const auto countRow = [&](const char* label, int c) {
    return QStringLiteral("<div class=\"summary-row\"><span>") + QString::fromUtf8(label) +
           QStringLiteral("</span><span><strong style=\"color:") + classColour(c) + QStringLiteral("\">") +
           QString::number(counts[c]) + QStringLiteral("</strong> (") + share(counts[c], total) +
           QStringLiteral(")</span></div>\n");
  };
  QString body = h::summaryBox(
      QStringLiteral("Résumé"),
      h::summaryRow(QStringLiteral("Unités de diagnostic (UD) :"), QString::number(total)) +
          countRow("Non mesurées (non classées) :", -1) + countRow("Classe 0 (absence de plomb) :", 0) +
          countRow("Classe 1 (non dégradé) :", 1) + countRow("Classe 2 (état d'usage) :", 2) +
          countRow("Classe 3 (dégradé) :", 3) +
          h::summaryRow(QStringLiteral("Date de visite :"), visit.isEmpty() ? QStringLiteral("—") : esc(visit)));

  QString conclusion;
  using C = CrepReleve::Conclusion;
  // The releve has already ranked the findings; this switch only words them. It has no default, so
  // an enumerator without a case would leave the conclusion with no box at all.
  switch (releve.conclusion) {
    // The braces give text its own scope; without them the later case labels would jump over its
    // initialisation, which C++ rejects.
    case C::degrade: {
      QString text = h::paragraph(QString::number(counts[3]) +
                                  QStringLiteral(" unité(s) de diagnostic classée(s) en classe 3 (dégradé). Des travaux "
                                                 "de suppression du risque d'exposition au plomb sont obligatoires "
                                                 "conformément à l'article L. 1334-9 du Code de la santé publique."));
      // Class 3 decides the heading, but units in class 2 still need watching, so they get their
      // own sentence here when there are some.
      if (counts[2] > 0)
        text += h::paragraph(QString::number(counts[2]) + QStringLiteral(" unité(s) classée(s) en classe 2 (état "
                                                                         "d'usage) nécessitant une surveillance."));
      conclusion += h::conclusionBox(QStringLiteral("conclusion conclusion-danger"),
                                     QStringLiteral("⚠️ Présence de revêtements dégradés contenant du plomb"), text);
      break;
    }
    // Lead is present in classes 1 and 2 alike, so the first figure is their sum. With 3 units in
    // class 1 and 2 in class 2 the text says 5 units with lead, then 2 "en état d'usage"; with
    // none in class 2 it says the coatings are in good condition.
    case C::presence:
      conclusion += h::conclusionBox(
          QStringLiteral("conclusion"), QStringLiteral("Présence de plomb sans dégradation majeure"),
          h::paragraph(QString::number(counts[1] + counts[2]) +
                       QStringLiteral(" unité(s) avec présence de plomb (concentration ≥ 1 mg/cm²). ") +
                       (counts[2] > 0 ? QString::number(counts[2]) +
                                            QStringLiteral(" en état d'usage (classe 2) nécessitant une surveillance.")
                                      : QStringLiteral("Revêtements en bon état (classe 1)."))));
      break;
    case C::nonRealise:
      conclusion += h::conclusionBox(QStringLiteral("conclusion conclusion-warn"), QStringLiteral("⚠️ Diagnostic non réalisé"),
                                     h::paragraph(QString::fromUtf8(survey_conclusion::kPlombNonRealise)));
      break;
    case C::nonMesurees:
      // Absence is concluded only over units all measured.
      conclusion += h::conclusionBox(QStringLiteral("conclusion conclusion-warn"),
                                     QStringLiteral("⚠️ Absence de plomb non établie"),
                                     h::paragraph(survey_conclusion::plombNonMesurees(releve.nonMesurees)));
      break;
    // size() is converted to int explicitly because Qt 6 containers return a wider type.
    case C::locauxNonVisites:
      // Absence holds for the rooms visited only.
      conclusion += h::conclusionBox(QStringLiteral("conclusion conclusion-warn"),
                                     QStringLiteral("⚠️ Absence de plomb non établie"),
                                     h::paragraph(survey_conclusion::plombLocauxNonVisites(int(nonVisites.size()))));
      break;
    // The only case that states an absence; unmeasured units and unvisited rooms have their own
    // cases above, each worded as an absence not established.
    case C::absence:
      conclusion += h::conclusionBox(QStringLiteral("conclusion"), QStringLiteral("✅ Absence de plomb"),
                                     h::paragraph(QStringLiteral("Aucune unité de diagnostic ne présente de "
                                                                 "concentration en plomb supérieure au seuil "
                                                                 "réglementaire (1 mg/cm²).")));
      break;
  }
  // Appended before the string is copied into body, so the note is repeated above the signature;
  // the table of rooms is added to body only.
  conclusion += nonVisitesNote(nonVisites);
  body += conclusion + nonVisitesTable(nonVisites);

  // Situation and degradation factors.
  body += h::sectionTitle(QStringLiteral("Situation du bien"));
  // The flag may be stored as a number with a fraction, hence the trunc: 1 and 1.0 read "Oui",
  // while 0, 2 or no value read "Non / non renseigné". The negative answer is worded to cover a
  // question left blank.
  body += QStringLiteral("<table class=\"xrf-table\"><tbody>\n") +
          xrfRow("État d'occupation", occupation.isEmpty() ? QStringLiteral("Non renseigné") : esc(occupation)) +
          xrfRow("Présence d'enfants mineurs (dont &lt; 6 ans)",
                 mineurs && std::trunc(*mineurs) == 1 ? QStringLiteral("Oui") : QStringLiteral("Non / non renseigné")) +
          QStringLiteral("</tbody></table>\n");
  body += h::sectionTitle(QStringLiteral("Facteurs de dégradation du bâti (§12)"));
  // The warning paragraph belongs to the list and is printed only when at least one factor was
  // noted; otherwise a sentence says that none was, so the section is never left empty.
  if (!facteurs.isEmpty()) {
    body += QStringLiteral("<ul style=\"font-size:9.5pt;margin:6px 0 0 18px\">");
    for (const QString& f : facteurs) body += QStringLiteral("<li>") + esc(f) + QStringLiteral("</li>");
    body += QStringLiteral("</ul>\n") +
            h::paragraph(QString::fromUtf8(crep_report_texts::kFacteursPrefet),
                         QStringLiteral("font-weight:700;color:#E74C3C;font-size:9.5pt"));
  } else {
    body += h::paragraph(QStringLiteral("Aucun facteur de dégradation du bâti relevé."),
                         QStringLiteral("font-size:9.5pt;color:#444"));
  }

  // Analyser and calibration.
  if (!rv::text(xrfDevice, "nom_fabricant").isEmpty()) {
    const Json& a = xrfDevice;
    body += h::sectionTitle(QStringLiteral("Appareil à fluorescence X"));
    // Once the manufacturer is known all rows are printed, and a field the profile lacks shows a
    // dash inside its row, so a gap stays visible to the reader.
    body += QStringLiteral("<table class=\"xrf-table\"><tbody>\n") +
            xrfRow("Fabricant / Modèle", xrf(a, "nom_fabricant") + QStringLiteral(" — ") + xrf(a, "modele")) +
            xrfRow("N° de série", xrf(a, "numero_serie")) + xrfRow("Radionucléide", xrf(a, "nature_radionucleide")) +
            xrfRow("Date chargement source", xrfDate(a, "date_dernier_chargement_source")) +
            xrfRow("Activité / Durée de vie", xrf(a, "activite_source") + QStringLiteral(" / ") + xrf(a, "duree_vie_source")) +
            xrfRow("Autorisation ASN", QStringLiteral("N° ") + xrf(a, "autorisation_asn_numero") + QStringLiteral(" du ") +
                                           xrfDate(a, "autorisation_asn_date") + QStringLiteral(" (fin : ") +
                                           xrfDate(a, "autorisation_asn_fin_validite") + ')') +
            xrfRow("Titulaire ASN", xrf(a, "nom_titulaire_asn")) + xrfRow("PCR", xrf(a, "nom_pcr")) +
            xrfRow("Étalon (fabricant / NIST)",
                   xrf(a, "fabricant_etalon") + QStringLiteral(" / N° ") + xrf(a, "numero_nist_etalon")) +
            xrfRow("Concentration étalon", xrfReading(a, "concentration_etalon") + QStringLiteral(" mg/cm² (±") +
                                               xrfReading(a, "incertitude_etalon") + ')') +
            QStringLiteral("</tbody></table>\n");
  }
  // One of the two readings is enough to show the table. The other row then appears with a dash as
  // its concentration, which shows that this check has no reading recorded.
  if (rv::has(entree, "concentration") || rv::has(sortie, "concentration")) {
    // numeroFallback replaces a missing measure number and differs by row: the entry check falls
    // back to "1", the exit check to a dash.
    const auto etalRow = [&](const char* label, const Json& o, const char* numeroFallback) {
      return QStringLiteral("<tr><td><strong>") + QString::fromUtf8(label) + QStringLiteral("</strong></td><td>") +
             (rv::has(o, "numero_mesure") ? rv::esc(o, "numero_mesure") : QString::fromUtf8(numeroFallback)) +
             QStringLiteral("</td><td>") + xrfDate(o, "date") + QStringLiteral("</td><td>") +
             twoDecimals(o, "concentration") + QStringLiteral("</td></tr>\n");
    };
    body += h::sectionTitle(QStringLiteral("Vérification de la justesse (étalonnage)"));
    body += h::tableHead({"", "N° mesure", "Date", "Concentration (mg/cm²)"}, QStringLiteral("etal-table")) +
            etalRow("Entrée", entree, "1") + etalRow("Sortie", sortie, "—") + h::tableEnd();
  }

  // Detailed results, room by room.
  body += h::sectionTitle(QStringLiteral("Résultats détaillés des mesures"));
  body += QStringLiteral("<p class=\"lead-in\" style=\"font-size:8.5pt;color:#666\">") +
          QString::fromUtf8(crep_report_texts::kConvention) + QStringLiteral("</p>\n");
  for (const QString& room : rooms) {
    // The key always exists, because the grouping loop fills rooms and unitsOfRoom together.
    const QList<int>& indexes = unitsOfRoom[room];
    // Counted from the units of this room alone, so the share in the heading is relative to the
    // room and not to the whole survey: 1 of 4 units gives "25 %" even if the property has 40.
    int class3 = 0;
    for (int i : indexes)
      if (crepClasse(units[i]) == 3) ++class3;
    // The arg calls bind to the literal only, not to the room name joined before it, so a room
    // whose name contains "%1" is printed unchanged.
    body += h::subSection(esc(room) +
                          QStringLiteral("<span style=\"font-size:8.5pt;color:#777;font-weight:normal\"> — %1 UD, dont "
                                         "%2 en classe 3 (%3)</span>")
                              .arg(indexes.size())
                              .arg(class3)
                              .arg(share(class3, int(indexes.size()))));
    // Twelve headers, matched by position with the twelve cells written for each unit below. A
    // column added or moved here must change there too, and the units-table style is sized for
    // this number.
    body += h::tableHead({"N°", "Zone", "Repère", "Composant", "Substrat", "Revêtement", "Mes. 1", "Mes. 2", "Mes. 3",
                          "Classe", "Dégradation", "Observations"},
                         QStringLiteral("units-table"));
    for (int i : indexes) {
      const Json& u = units[i];
      // The class drives the colour of the measures, the badge and the row's highlight, so all
      // three agree. It comes from crepClasse, as does the room's class 3 count.
      const int c = crepClasse(u);
      const QString colour = classColour(c);
      const auto centred = [](const QString& v) { return QStringLiteral("<td style=\"text-align:center\">") + v + QStringLiteral("</td>"); };
      const auto measure = [&](const char* key) {
        return QStringLiteral("<td style=\"text-align:center;font-weight:700;color:") + colour + QStringLiteral("\">") +
               twoDecimals(u, key) + QStringLiteral("</td>");
      };
      const auto cell = [](const QString& v) { return QStringLiteral("<td>") + v + QStringLiteral("</td>"); };
      // Only class 3 gets the highlighted row. Photos share the last cell with the observations,
      // which keeps the cell count equal to the headers.
      body += (c == 3 ? QStringLiteral("<tr class=\"anomalie-row\">") : QStringLiteral("<tr>")) + cell(rv::esc(u, "num_ud")) +
              centred(orDash(u, "zone")) + centred(orDash(u, "repere_plan")) + cell(orDash(u, "nom_ud_label")) +
              cell(orDash(u, "substrat")) + cell(orDash(u, "revetement_apparent")) + measure("mesure1") +
              measure("mesure2") + measure("mesure3") +
              cell(QStringLiteral("<span class=\"badge\" style=\"background:") + colour + QStringLiteral("\">") +
                   classLabel(c) + QStringLiteral("</span>")) +
              cell(orDash(u, "type_degradation")) +
              cell(orDash(u, "observations") + photosHtml(jsonStrList(rv::value(u, "photos")), QStringLiteral("Photo"))) +
              QStringLiteral("</tr>\n");
    }
    body += h::tableEnd();
  }

  if (!rv::text(diag, "notes_generales").isEmpty())
    body += h::sectionTitle(QStringLiteral("Observations générales")) + h::paragraph(rv::esc(diag, "notes_generales"));
  body += croquisHtml;

  // This closing section restates the counts in full and does not reuse the conclusion string,
  // which returns only with the signature.
  body += h::sectionTitle(QStringLiteral("Conclusion"));
  body += h::paragraph(QStringLiteral("<strong>") + QString::number(total) +
                       QStringLiteral("</strong> unité(s) de diagnostic contrôlée(s) :"));
  // Reads the same counts and total as countRow, so the closing list always repeats the summary's
  // figures; only the markup and labels differ.
  const auto item = [&](const char* text, int c) {
    return QStringLiteral("<li><span style=\"color:") + classColour(c) + QStringLiteral("\">■</span> ") +
           QString::fromUtf8(text) + QStringLiteral("<strong>") + QString::number(counts[c]) +
           QStringLiteral("</strong> (") + share(counts[c], total) + QStringLiteral(")</li>");
  };
  body += QStringLiteral("<ul style=\"list-style:none;font-size:9.5pt;margin:6px 0 10px 0\">") +
          item("Non mesurées, non classées : ", -1) + item("Classe 0 (absence de plomb) : ", 0) +
          item("Classe 1 (non dégradé ou non visible) : ", 1) + item("Classe 2 (état d'usage) : ", 2) +
          item("Classe 3 (dégradé) : ", 3) + QStringLiteral("</ul>\n");
  // Independent of the next test: a survey with units in classes 1 and 3 prints both the warning
  // with its legal article and the surveillance text.
  if (counts[3] > 0)
    body += h::paragraph(QString::fromUtf8(crep_report_texts::kClasse3Avertissement),
                         QStringLiteral("font-weight:700;color:#E74C3C")) +
            h::paragraph(QString::fromUtf8(crep_report_texts::kArticleL1334_9),
                         QStringLiteral("font-size:8.5pt;font-style:italic;color:#555"));
  if (counts[1] > 0 || counts[2] > 0) body += h::paragraph(QString::fromUtf8(crep_report_texts::kSurveillance));

  QString legal = QString::fromUtf8(crep_report_texts::kMentionLegale);
  const QString assurance = assuranceLine(records.profile);
  if (!assurance.isEmpty()) legal += QStringLiteral("<br>") + assurance;
  body += h::mentionLegale(legal);
  body += h::mentionLegale(QString::fromUtf8(crep_report_texts::kNotice), QStringLiteral("margin-top:8px"));
  // Must come after the last change to conclusion, since it prints the string as it stands,
  // unvisited rooms' note included.
  body += signedConclusion(conclusion, records.profile, visit);

  QString style = QStringLiteral("<style>\n");
  // The badge rules are generated from classColour, so a palette change reaches the stylesheet as
  // well as the inline colours.
  for (int c = 0; c <= 3; ++c)
    style += QStringLiteral("  .badge-c%1 { background: %2; }\n").arg(c).arg(classColour(c));
  style += QStringLiteral(
      "  .xrf-table td:first-child { font-weight: 700; width: 40%; background: #f8f9fc; }\n"
      "  .etal-table { width: auto; min-width: 50%; }\n"
      "  .etal-table th, .etal-table td { text-align: center; }\n"
      // Twelve columns: in the common size their headers alone are wider than the page.
      "  .units-table { font-size: 8pt; }\n"
      "  .units-table th, .units-table td { padding: 4px; }\n</style>\n");
  // The style travels in the frame rather than in body. Its selectors depend on the class names
  // xrf-table, etal-table and units-table used above, so renaming one means changing both.
  const Frame frame{QStringLiteral("Rapport CREP"), QStringLiteral("#7C3AED"), style,
                    QStringLiteral("CONSTAT DE RISQUE D'EXPOSITION AU PLOMB (CREP)"),
                    QStringLiteral("NF X 46-030 (avril 2008)"), QStringLiteral("CREP"), releve.dateVisite};
  return document(frame, records, body);
}
