/*
 * Turns one asbestos and HAP survey of road cores into an HTML body and hands it to document()
 * with a frame. hapReleve first reduces the stored cores and dates to one result: the cores, both
 * counts, the verdict and the visit date. The summary, the conclusion box, the signature and the
 * frame all read that result, so they agree with each other. Then comes one section per core, with
 * its photos and a table of its layers. The small helpers decide how a layer's result is shown,
 * and values joined to the markup here go through an escaping reader first.
 */
#include "features/hap/hap_carottes.h"
#include "features/hap/hap_releve.h"
#include "features/rapports/hap_report_texts.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_html.h"
#include "features/rapports/report_values.h"
#include "shared/text_format.h"

namespace hap_report_detail {

namespace rv = report_values;
namespace h = report_html;

// Judged on the stored conclusion alone, whatever the analysis state says. The same answer picks
// the badge and highlights the table row.
bool amiantePositive(const Json& o) { return hap::isAmiantePositive(rv::value(o, "conclusion_amiante")); }
bool hapPositive(const Json& o) { return hap::isHapPositive(rv::value(o, "conclusion_hap")); }

// The cell of an analysis with no result yet, or not made: nothing is concluded from it.
QString sansResultat(const Json& layer, const char* analyse) {
  // Only the exact text "En attente" gives the badge. An empty state, or one with another text,
  // gives the dash.
  return rv::text(layer, analyse) == QStringLiteral("En attente")
             ? QStringLiteral("<span class=\"badge badge-nv\">En attente</span>")
             : QStringLiteral("—");
}

}  // namespace hap_report_detail

QString ReportBuilders::buildHapPdf(const ReportRecords& records, const Json& diag) const {
  using namespace hap_report_detail;
  // The dates come from the survey and the mission together. The visit date kept in the result is
  // used again for the signature and the frame.
  const HapReleve releve = hapReleve(rv::value(diag, "carottes_json"), hapDates(diag, records.mission));
  const QList<Json>& carottes = releve.carottes;

  // The space at the end separates the name from the accreditation added next. A name "Labo A"
  // with number "1-234" gives "Labo A (COFRAC 1-234)".
  QString labo = rv::escOrDash(diag, "labo_nom") + ' ';
  if (!rv::text(diag, "labo_accreditation").isEmpty())
    labo += QStringLiteral("(COFRAC ") + rv::esc(diag, "labo_accreditation") + ')';
  QString body = h::summaryBox(
      QStringLiteral("Résumé"),
      h::summaryRow(QStringLiteral("Objet de la mission :"),
                    rv::has(diag, "objet_mission") ? rv::esc(diag, "objet_mission") : QStringLiteral("—")) +
          QStringLiteral("<div class=\"summary-row\"><span>Périmètre :</span><span>") +
          rv::escOrDash(diag, "perimetre_reperage") + QStringLiteral("</span></div>\n") +
          h::summaryRow(QStringLiteral("Carottes prélevées :"), QString::number(carottes.size())) +
          h::summaryRow(QStringLiteral("Carottes amiante positives :"), QString::number(releve.amiante),
                        QStringLiteral("color:#dc2626")) +
          h::summaryRow(QStringLiteral("Carottes HAP ≥ 50 mg/kg :"), QString::number(releve.hap),
                        QStringLiteral("color:#b45309")) +
          QStringLiteral("<div class=\"summary-row\"><span>Laboratoire :</span><span>") + labo +
          QStringLiteral("</span></div>\n"));

  // An outcome that is neither presence nor absence takes the warning style, so an undecided
  // survey never looks like a clear one.
  const char* box = releve.conclusion == HapReleve::Conclusion::presence ? "conclusion conclusion-danger"
                    : releve.conclusion == HapReleve::Conclusion::absence ? "conclusion"
                                                                          : "conclusion conclusion-warn";
  // Built once and used twice, near the top and beside the signature, so the signed text is word
  // for word the one announced first.
  const QString conclusion = h::conclusionBox(QString::fromLatin1(box), releve.titre, h::paragraph(releve.texte));

  body += conclusion;

  body += h::sectionTitle(QStringLiteral("Carottes de prélèvement"));
  // Cores not drilled get a section too, and they are part of the number of cores given in the
  // summary.
  for (const Json& c : carottes) {
    const Json couches = rv::value(c, "couches");
    QStringList photos;
    const Json stored = rv::value(c, "photos");
    // A photos value that is not a list leaves the core without photos, and the rest of its
    // section is still written.
    if (stored.is_array())
      for (const Json& p : stored) {
        if (p.is_null()) continue;
        const QString uri = toDataUri(json::textForm(p));
        // An entry for which no data URI could be made is left out, so the photo block gets no
        // image without a source.
        if (!uri.isEmpty()) photos << uri;
      }
    // Read unescaped to test whether it is empty, then escaped where it is joined to the title.
    const QString adresse = rv::text(c, "adresse");
    body += h::subSection(rv::esc(c, "reference") + QStringLiteral(" — ") +
                          (adresse.isEmpty() ? QStringLiteral("localisation GPS") : rv::escText(adresse)) + ' ' +
                          rv::esc(c, "commune"));
    // A core is dated when placed: only a drilled one states when it was taken.
    QString line = !hap::isDone(c)
                       ? QStringLiteral("Carotte non faite")
                       : QStringLiteral("Prélevée le ") +
                             (rv::has(c, "date_prelevement") ? rv::esc(c, "date_prelevement") : QStringLiteral("—")) +
                             QStringLiteral(" à ") +
                             (rv::has(c, "heure_prelevement") ? rv::esc(c, "heure_prelevement") : QStringLiteral("—"));
    const std::optional<double> lat = rv::number(c, "lat");
    // A latitude of 0 counts as no position, just like a missing one.
    if (lat && *lat != 0)
      line += QStringLiteral(" · GPS ") + text_format::fixed(*lat, 5) + QStringLiteral(", ") +
              text_format::fixed(rv::number(c, "lng").value_or(0), 5);
    if (!rv::text(c, "precision").isEmpty()) line += QStringLiteral(" · ") + rv::esc(c, "precision");
    body += h::paragraph(line, QStringLiteral("font-size:9pt;color:#555;margin-bottom:6px"));

    // Head and end are written even when couches is not a list, so a core without layers shows an
    // empty table.
    body += h::tableHead({"Couche", "Revêtement", "Ép. (mm)", "Amiante", "HAP (mg/kg)", "HCT", "PV labo"});
    if (couches.is_array())
      for (const Json& layer : couches) {
        if (!layer.is_object()) continue;
        const bool amianteLayer = amiantePositive(layer);
        // The order matters. A positive conclusion wins first, and "Non détecté" needs a recorded
        // result. Without one the cell shows a pending badge or a dash, so a missing analysis is
        // not read as a negative one.
        const QString amianteCell =
            amianteLayer ? QStringLiteral("<span class=\"badge badge-n\">Détecté</span>")
            : hap::hasResult(c, layer, "analyse_amiante")
                ? QStringLiteral("<span class=\"badge badge-ok\">Non détecté</span>")
                : sansResultat(layer, "analyse_amiante");
        // Same order as for asbestos, but a result that is not positive prints its stored
        // conclusion. One positive analysis is enough to highlight the row: asbestos not detected
        // with HAP positive is highlighted.
        const bool hapLayer = hapPositive(layer);
        // The number and the thickness are escaped like every other stored value.
        body += h::row({rv::esc(layer, "numero"), rv::esc(layer, "revetement"), rv::esc(layer, "epaisseur_mm"),
                        amianteCell,
                        hapLayer ? QStringLiteral("<span class=\"badge badge-a2\">") + rv::esc(layer, "conclusion_hap") +
                                       QStringLiteral("</span>")
                        : hap::hasResult(c, layer, "analyse_hap") ? rv::escOrDash(layer, "conclusion_hap")
                                                                   : sansResultat(layer, "analyse_hap"),
                        rv::escOrDash(layer, "conclusion_hct"), rv::escOrDash(layer, "pv_analyse")},
                       amianteLayer || hapLayer);
      }
    body += h::tableEnd();
    body += photosHtml(photos, rv::text(c, "reference"));
  }

  if (!rv::text(diag, "conclusion_globale").isEmpty())
    body += h::sectionTitle(QStringLiteral("Conclusion")) + h::paragraph(rv::esc(diag, "conclusion_globale"));
  if (!rv::text(diag, "notes_generales").isEmpty())
    body += h::sectionTitle(QStringLiteral("Notes")) + h::paragraph(rv::esc(diag, "notes_generales"));
  body += h::mentionLegale(QString::fromUtf8(hap_report_texts::kMentionLegale));
  body += signedConclusion(conclusion, records.profile, releve.dateVisite);

  // A norm stored with the survey replaces the default NF X 46-102 under the title.
  const Frame frame{QStringLiteral("Rapport HAP"), QStringLiteral("#16A34A"), {},
                    QStringLiteral("REPÉRAGE AMIANTE / HAP SUR ENROBÉS"),
                    rv::has(diag, "norme_reference") ? rv::text(diag, "norme_reference") : QStringLiteral("NF X 46-102"),
                    QStringLiteral("HAP"), releve.dateVisite};
  return document(frame, records, body);
}
