/*
 * Builds a floor-area certificate in one of three variants that share the same code. A row of
 * kVariants supplies the wording, the colour, the room flag to test and the surface to add. One
 * pass sorts the rooms into counted, not counted and still to be measured, and the tables and
 * totals are then written from those lists. A single text, empty when the measurement is complete,
 * switches the summary, the total row and the signed conclusion to their incomplete form together.
 */
#include <stdexcept>

#include "features/mesurage/mesurage_repository.h"
#include "features/rapports/mesurage_report_texts.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_html.h"
#include "features/rapports/report_values.h"

namespace mesurage_report_detail {

namespace rv = report_values;
namespace h = report_html;

// What differs between certificates. The flag and the counted member must concern the same
// surface: the first decides whether a room enters, the second how much it adds.
struct Variant {
  const char* key;
  const char* title;
  const char* basis;
  const char* flag;
  const char* surfaceLabel;
  const char* legalTitle;
  const char* accent;
  const char* legalText;
  // A pointer to member, so one expression reads either total. It also tells whether the Carrez
  // ceiling rule applies.
  double SurfaceTotaux::*counted;
};

// Values follow the field order of Variant. The boutin and habitable rows share their flag and
// surface, so the same rooms give the same total and only the wording and colour differ.
const Variant kVariants[] = {
    {"carrez", "ATTESTATION DE SUPERFICIE PRIVATIVE", "Loi n° 96-1107 du 18 décembre 1996 (Loi Carrez)",
     "inclure_carrez", "Surface privative (m²)", "Cadre juridique — Loi Carrez", "#1E40AF", mesurage_report_texts::kCarrez,
     &SurfaceTotaux::carrez},
    {"boutin", "ATTESTATION DE SURFACE HABITABLE", "Loi n° 89-462 du 6 juillet 1989 (Loi Boutin) — Location",
     "inclure_habitable", "Surface habitable (m²)", "Cadre juridique — Loi Boutin", "#7C3AED",
     mesurage_report_texts::kBoutin, &SurfaceTotaux::habitable},
    {"habitable", "ATTESTATION DE SURFACE HABITABLE", "Article R. 111-2 du Code de la construction et de l'habitation",
     "inclure_habitable", "Surface habitable (m²)", "Cadre juridique — Surface habitable", "#059669",
     mesurage_report_texts::kHabitable, &SurfaceTotaux::habitable},
};

// A missing value, or a number other than 1, counts as not set.
bool isFlagOne(const Json& room, const char* key) {
  const std::optional<double> v = rv::number(room, key);
  return v && *v == 1;
}

QString methodLabel(const Json& room) {
  const QString m = rv::text(room, "methode");
  if (m == QLatin1String("lidar")) return QStringLiteral("LiDAR");
  if (m == QLatin1String("triangulation")) return QStringLiteral("Triangulation");
  // Also the label when the method is missing or unknown.
  return QStringLiteral("Simple");
}

// The result is already escaped, so callers join it to the markup as it is. A room without a level
// is shown on the ground floor, "RDC".
QString niveauOf(const Json& room) {
  const QString n = rv::text(room, "niveau");
  return n.isEmpty() ? QStringLiteral("RDC") : rv::escText(n);
}

QString motifOf(const Json& room) {
  // A room not visited says so with its reason, whatever else it holds.
  if (isFlagOne(room, "non_visite")) {
    const QString motif = rv::text(room, "motif_non_visite");
    return motif.isEmpty() ? QStringLiteral("Non visitée") : QStringLiteral("Non visitée : ") + rv::escText(motif);
  }
  // The limit itself is not low: 1.75 gives the height as the reason, while 1.80 or a missing
  // height gives the general one.
  const std::optional<double> hsp = rv::number(room, "hauteur_sous_plafond");
  // The text holds a "<", which would start a tag if it were not escaped.
  if (hsp && *hsp < 1.8) return rv::escText(QStringLiteral("HSP < 1,80 m"));
  return QStringLiteral("Non incluse");
}

}  // namespace mesurage_report_detail

// Throws std::runtime_error on an unknown variant name, before any output is built. The name must
// match a key exactly, including case.
QString ReportBuilders::buildMesuragePdf(const ReportRecords& records, const QList<Json>& pieces,
                                         const QString& variantName) const {
  using namespace mesurage_report_detail;
  const Variant* variant = nullptr;
  for (const Variant& v : kVariants)
    if (variantName == QLatin1String(v.key)) variant = &v;
  if (!variant)
    throw std::runtime_error(QStringLiteral("type d'attestation inconnu : %1").arg(variantName).toStdString());

  // A counted room adds what the measurement dashboard adds for it: a room of parts
  // counts only the parts included in that surface. Only measured rooms count; a room
  // still to be measured is listed as such and leaves the total incomplete.
  using Etat = MesurageRepository::EtatPiece;
  // Each list keeps the order of the rooms received, and that is the order of the printed rows.
  QList<QPair<Json, double>> counted;
  QList<Json> others, unmeasured;
  int measured = 0, unvisited = 0;
  double total = 0;
  for (const Json& room : pieces) {
    // The state is settled before the inclusion flag is read, so a flagged room that is unmeasured
    // or unvisited adds nothing to the total.
    const Etat etat = MesurageRepository::etatPiece(room);
    if (etat == Etat::aMesurer) {
      unmeasured << room;
      continue;
    }
    if (etat == Etat::nonVisitee) {
      // An unvisited room is listed with its reason but does not make the total incomplete. Only
      // unmeasured rooms do.
      ++unvisited;
      others << room;
      continue;
    }
    ++measured;
    // Floor under a ceiling wholly lower than 1.80 m never counts in Carrez, whatever
    // the room's flag; a partly low room counts what its sloped-ceiling split leaves.
    const bool keptOut = variant->counted == &SurfaceTotaux::carrez && MesurageRepository::plafondBas(room);
    // Take three measured rooms, all flagged, of 20.50, 12.25 and 8.00, the last under a wholly
    // low ceiling. In Carrez two are counted for 32.75 and the third goes to the other list.
    if (isFlagOne(room, variant->flag) && !keptOut) {
      const double surface = MesurageRepository::roomTotaux(room).*(variant->counted);
      counted.append({room, surface});
      // Adds the full values, and formatting to two decimals comes later. Two rooms of 10.004
      // print as 10,00 each while the total of 20.008 prints as 20,01.
      total += surface;
    } else {
      others << room;
    }
  }
  const QString surfaceLabel = QString::fromUtf8(variant->surfaceLabel);
  const QString accent = QString::fromLatin1(variant->accent);
  const QString totalText = rv::french(total, 2) + QStringLiteral(" m²");
  // Empty means complete. The later branches test this text rather than the list, so the summary,
  // table and conclusion cannot disagree.
  const QString incomplet =
      unmeasured.isEmpty()
          ? QString()
          : QStringLiteral("Total incomplet : %1 pièce(s) non mesurée(s)").arg(unmeasured.size());

  // The second figure of the counted rooms is the number of all rooms received. With six rooms,
  // one unvisited, one unmeasured and three of the other four counted, it shows 4 measured and "3
  // / 6".
  QString body = h::summaryBox(
      QStringLiteral("Résultat du mesurage"),
      (rv::text(records.bien, "numero_lot").isEmpty()
           ? QString()
           : h::summaryRow(QStringLiteral("Lot n°"), rv::esc(records.bien, "numero_lot"))) +
          h::summaryRow(QStringLiteral("Nombre de pièces mesurées"), QString::number(measured)) +
          h::summaryRow(QStringLiteral("Pièces comptabilisées"),
                        QString::number(counted.size()) + QStringLiteral(" / ") + QString::number(pieces.size())) +
          (unmeasured.isEmpty() ? QString()
                                : h::summaryRow(QStringLiteral("Pièces non mesurées"),
                                                QString::number(unmeasured.size()), QStringLiteral("color:#b45309"))) +
          (unvisited == 0 ? QString()
                          : h::summaryRow(QStringLiteral("Pièces non visitées"), QString::number(unvisited))) +
          QStringLiteral("<div class=\"summary-row\" style=\"font-size:14pt;padding:8px 0\"><span>") + surfaceLabel +
          QStringLiteral("</span><strong style=\"color:") + accent + QStringLiteral(";font-size:18pt\">") +
          totalText + QStringLiteral("</strong></div>\n") +
          (incomplet.isEmpty() ? QString()
                               : h::paragraph(QStringLiteral("⚠ ") + incomplet + QStringLiteral("."),
                                              QStringLiteral("font-weight:700;color:#b45309"))));

  body += h::sectionTitle(QStringLiteral("Détail par pièce"));
  body += h::tableHead({"Pièce", "Niveau", "HSP (m)", "Méthode", surfaceLabel});
  // The surface was stored while sorting, so the rows show the very values that were added up.
  for (const auto& [room, surface] : counted) {
    const std::optional<double> hsp = rv::number(room, "hauteur_sous_plafond");
    body += h::row({QStringLiteral("<strong>") + rv::esc(room, "nom") + QStringLiteral("</strong>"), niveauOf(room),
                    hsp ? rv::french(*hsp, 2) : QStringLiteral("—"), methodLabel(room),
                    QStringLiteral("<strong>") + rv::french(surface, 2) + QStringLiteral("</strong>")});
  }
  // These rooms follow the counted ones in the same table, with words in place of a surface and
  // the row highlighted, so the gap shows right above the total.
  for (const Json& room : unmeasured) {
    const std::optional<double> hsp = rv::number(room, "hauteur_sous_plafond");
    body += h::row({QStringLiteral("<strong>") + rv::esc(room, "nom") + QStringLiteral("</strong>"), niveauOf(room),
                    hsp ? rv::french(*hsp, 2) : QStringLiteral("—"), methodLabel(room),
                    QStringLiteral("<em>non mesurée</em>")},
                   true);
  }
  // The label spans the first four of the five columns, which puts the total under the surfaces. A
  // new column must change this span too.
  body += QStringLiteral("<tr style=\"background:#eef2fb\"><td colspan=\"4\"><strong>") +
          (incomplet.isEmpty() ? QStringLiteral("TOTAL") : QStringLiteral("TOTAL (incomplet)")) +
          QStringLiteral("</strong></td><td><strong>") + totalText + QStringLiteral("</strong></td></tr>\n") +
          h::tableEnd();

  // Holds both unvisited rooms and measured ones left out of this surface. The section disappears
  // when there are none.
  if (!others.isEmpty()) {
    body += h::sectionTitle(QStringLiteral("Pièces non comptabilisées"));
    body += h::tableHead({"Pièce", "Niveau", "Surface brute (m²)", "Motif"});
    // An unvisited room shows a dash even if a surface is stored for it. The others print their
    // raw surface, or 0 when none is stored.
    for (const Json& room : others)
      body += h::row({rv::esc(room, "nom"), niveauOf(room),
                      isFlagOne(room, "non_visite") ? QStringLiteral("—")
                                                    : rv::french(rv::number(room, "surface_brute").value_or(0), 2),
                      motifOf(room)});
    body += h::tableEnd();
  }

  body += h::sectionTitle(QString::fromUtf8(variant->legalTitle));
  body += h::mentionLegale(QString::fromUtf8(variant->legalText));
  // No survey record exists here, so an empty object is passed and the mission alone can give the
  // date. The frame uses the same date as the signature.
  const QString visit = signatureVisitDate(Json::object(), records.mission);
  // With rooms still unmeasured, the signed box turns into a warning that gives the total and says
  // it covers measured rooms only.
  body += signedConclusion(
      incomplet.isEmpty()
          ? h::conclusionBox(QStringLiteral("conclusion"), surfaceLabel,
                             h::paragraph(QStringLiteral("Total des pièces comptabilisées : <strong>") + totalText +
                                          QStringLiteral("</strong>")))
          : h::conclusionBox(QStringLiteral("conclusion conclusion-warn"), QStringLiteral("⚠️ Mesurage incomplet"),
                             h::paragraph(incomplet + QStringLiteral(" : le total de ") + totalText +
                                          QStringLiteral(" ne compte que les pièces mesurées."))),
      records.profile, visit);

  const Frame frame{QString::fromUtf8(variant->title), accent, {}, QString::fromUtf8(variant->title),
                    QString::fromUtf8(variant->basis), QStringLiteral("MES"), visit};
  return document(frame, records, body);
}
