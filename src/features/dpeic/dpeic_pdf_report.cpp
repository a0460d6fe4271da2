/*
 * Builds the visit report of one building as a single HTML text, has it printed to PDF, saves that
 * PDF and passes it to the share service. generateHtml reads the snapshot and coverage once into a
 * Survey, and the section builders turn it into HTML strings; only the visit cards and the album
 * go back to the repository, for each selected dwelling's record. Small helpers give blanks,
 * numbers and flags one look and escape stored text, so builders join pieces that are already
 * HTML. Photos are checked and measured first, then encoded straight into a buffer reserved for
 * the whole document. exportPdf wraps this and reports the saved path or an error text through its
 * callback.
 */
#include "features/dpeic/dpeic_pdf_report.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QWidget>

#include <cmath>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include "platform/error_text.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/dpeic/dpeic_vocabulaire.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/clock.h"
#include "shared/documents_paths.h"
#include "shared/image_data_url.h"
#include "shared/text_format.h"

namespace dpeic_rapport {

// The builders below refer to these class names by plain text (kv, tag, ok, ko, warn, muted,
// section, cover, summary-box), so renaming one here silently drops its look there. The section
// class keeps a card from being split between two printed pages.
const char* const kStyle =
    "* { box-sizing: border-box; }\n"
    "body { font-family: -apple-system, system-ui, \"Segoe UI\", sans-serif; font-size: 10pt; color: #111; margin: 0; "
    "padding: 0; }\n"
    "h1 { font-size: 18pt; margin: 0 0 4mm 0; color: #1E4D8C; border-bottom: 2px solid #1E4D8C; padding-bottom: 2mm; "
    "}\n"
    "h2 { font-size: 13pt; margin: 6mm 0 2mm 0; color: #1E4D8C; border-bottom: 1px solid #d0d6e0; padding-bottom: 1mm; "
    "}\n"
    "h3 { font-size: 11pt; margin: 4mm 0 1mm 0; color: #1A2332; }\n"
    "table { width: 100%; border-collapse: collapse; margin: 1mm 0 3mm 0; font-size: 9pt; }\n"
    "th { background: #f2f5fa; color: #1E4D8C; padding: 1mm 2mm; text-align: left; border: 1px solid #d0d6e0; "
    "font-weight: 600; }\n"
    "td { padding: 1mm 2mm; border: 1px solid #d0d6e0; vertical-align: top; }\n"
    "tr:nth-child(even) td { background: #fafbfd; }\n"
    ".kv { display: grid; grid-template-columns: 1fr 1fr; gap: 1mm 4mm; margin: 1mm 0; }\n"
    ".kv > div { padding: 0.5mm 0; }\n"
    ".kv b { color: #5D6D7E; font-weight: 500; display: inline-block; min-width: 38mm; }\n"
    ".tag { display: inline-block; padding: 0.5mm 1.5mm; border-radius: 1mm; font-size: 8pt; background: #e8eef7; "
    "color: #1E4D8C; margin-right: 1mm; }\n"
    ".ok { color: #16a34a; font-weight: 700; }\n"
    ".ko { color: #dc2626; font-weight: 700; }\n"
    ".warn { color: #f59e0b; font-weight: 700; }\n"
    ".muted { color: #888; font-style: italic; }\n"
    ".section { page-break-inside: avoid; }\n"
    ".page-break { page-break-before: always; }\n"
    ".cover { text-align: center; padding: 30mm 10mm 0; }\n"
    ".cover h1 { border: none; font-size: 24pt; margin: 0; }\n"
    ".cover .ref { font-size: 16pt; color: #1E4D8C; font-weight: 700; margin: 4mm 0; }\n"
    ".cover .meta { font-size: 11pt; margin: 2mm 0; color: #5D6D7E; }\n"
    ".footer { font-size: 7pt; color: #888; text-align: center; margin-top: 8mm; }\n"
    ".summary-box { border: 1px solid #d0d6e0; padding: 3mm; margin: 2mm 0; border-radius: 2mm; }\n"
    ".summary-box h3 { margin-top: 0; }\n"
    "@page { size: A4 portrait; margin: 15mm 12mm; }\n";

// Stands for every blank value the helpers meet, so that a missing reading shows as such and is
// not mistaken for zero.
const QString kDash = QStringLiteral("—");
const QLatin1String kPageBreak("<div class=\"page-break\"></div>");

// The ampersand has to be replaced first: done last, it would turn the "&lt;" already made from
// "<" into "&amp;lt;". Both quote signs are covered too, so the result also fits inside an
// attribute. Escape a text once only, since a second pass would show the entities themselves.
QString esc(const QString& text) {
  QString out = text;
  out.replace('&', QLatin1String("&amp;"));
  out.replace('<', QLatin1String("&lt;"));
  out.replace('>', QLatin1String("&gt;"));
  out.replace('"', QLatin1String("&quot;"));
  out.replace('\'', QLatin1String("&#39;"));
  return out;
}

QString str(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
// Returns finished HTML, escaped or a dash. Passing its result through esc again would escape it
// twice.
QString nz(const QString& text) { return text.isEmpty() ? kDash : esc(text); }
QString nz(const QVariant& v) { return nz(str(v)); }

// Keeps "no number" apart from 0: null and text that does not read as a number both give nullopt.
// Callers choose what that means, a dash through fmtN or 0 through orZero.
std::optional<double> num(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok) return std::nullopt;
  return d;
}

// Shows a number with a decimal comma, 12.5 m as 12,5 and so on. A missing value, a NaN or an
// infinity comes out as the dash rather than as a odd-looking figure.
QString fmtN(std::optional<double> v, int decimals = 2) {
  if (!v || !std::isfinite(*v)) return kDash;
  return text_format::fixed(*v, decimals).replace('.', ',');
}
QString fmtN(const QVariant& v, int decimals = 2) { return fmtN(num(v), decimals); }
// Needed for plain doubles: a double converts equally well to an optional and to a QVariant, so
// without this overload the call would be ambiguous and would not compile.
QString fmtN(double v, int decimals = 2) { return fmtN(std::optional<double>(v), decimals); }
// For products and sums, where a missing factor must count as 0. Use num or fmtN where the reader
// has to see that the value is missing.
double orZero(const QVariant& v) { return num(v).value_or(0); }

// A variant that holds a real bool is answered directly; whatever else it holds goes through
// wholeNumber and must equal 1, so null and 2 both count as no.
bool isOne(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  return DpeicRepository::wholeNumber(v).value_or(0) == 1;
}
QString fmtBool(const QVariant& v) { return isOne(v) ? QStringLiteral("✓") : kDash; }

// Text that does not parse as an ISO date is returned as it was stored, so the result is not yet
// escaped and the caller has to do it.
QString dateShort(const QString& text) {
  const QDate d = timestamps::parseIsoDate(text);
  return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : text;
}

QString dateTime(const QDateTime& moment) { return moment.toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

// Writes the month in French from its own table, whatever the locale of the machine. The moment
// must be valid, because its month number less one is the index: month 3 reads entry 2, "mars".
QString dateLong(const QDateTime& moment) {
  static const char* const months[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                       "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  const QDate d = moment.date();
  // The day is padded to two digits, so the fifth of March starts with "05 mars".
  return QStringLiteral("%1 %2 %3")
      .arg(d.day(), 2, 10, QChar('0'))
      .arg(QString::fromUtf8(months[d.month() - 1]))
      .arg(d.year());
}

// Reads a stored JSON list as texts. A null column is read as an empty list, so callers can loop
// over the result or count it without a test of their own.
QStringList jsonStrList(const QVariant& stored) {
  QStringList out;
  for (const Json& item : DpeicRepository::jsonList(stored.isNull() ? QVariant(QStringLiteral("[]")) : stored))
    out << json::textForm(item);
  return out;
}

// Label and value go in as HTML, unescaped. Values that come from the record must first pass
// through esc, nz or a similar helper.
QString kv(const QString& label, const QString& value) {
  return QStringLiteral("<div><b>") + label + QStringLiteral("</b> ") + value + QStringLiteral("</div>");
}
QString kvList(const QStringList& rows) { return QStringLiteral("<div class=\"kv\">") + rows.join(QString()) + "</div>"; }

// Cells are taken as finished HTML, which lets a cell hold a span; stored text has to be escaped
// before it gets here. The tag is "td" for data and "th" for a heading line.
QString row(const QStringList& cells, const char* tag = "td") {
  QString out = QStringLiteral("<tr>");
  // Tag and cell are given to one arg call on purpose. They are replaced in a single pass, so a
  // cell whose text contains "%1" is left as it is; two chained calls would replace it as well.
  for (const QString& c : cells) out += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), c);
  return out + QStringLiteral("</tr>");
}

QString smallHeading(const QString& text) {
  return QStringLiteral("<h4 style=\"margin:2mm 0 1mm 0;font-size:10pt;color:#1A2332\">") + text + "</h4>";
}

// Returns nothing for empty notes, so callers can append the result without a test.
QString notesParagraph(const QString& notes) {
  if (notes.isEmpty()) return {};
  return QStringLiteral("<p style=\"font-size:8pt;color:#5D6D7E;margin:1mm 0\">📝 ") + esc(notes) + "</p>";
}

// Joins code and name when both are there, such as "B2" and "Tour" to "B2 — Tour"; with one of
// them it shows that one alone, with neither the dash.
QString codeEtNom(const SqlRow& r, const char* code, const char* nom) {
  const QString c = str(r.value(code)), n = str(r.value(nom));
  if (!c.isEmpty() && !n.isEmpty()) return esc(c + QStringLiteral(" — ") + n);
  if (!c.isEmpty()) return esc(c);
  return n.isEmpty() ? kDash : esc(n);
}

QString tagList(const QStringList& keys, const QList<dpeic::KeyLabel>& labels) {
  if (keys.isEmpty()) return QStringLiteral("<p><span class=\"muted\">Aucun type renseigné</span></p>");
  QString out = QStringLiteral("<p>");
  for (const QString& k : keys) out += QStringLiteral("<span class=\"tag\">") + esc(dpeic::labelOf(labels, k)) + "</span>";
  return out + QStringLiteral("</p>");
}

// With labels null the values are shown as they are stored, which is how the typologies are
// printed; otherwise each key is replaced by its label. The result is escaped HTML.
QString labelsOrDash(const QStringList& values, const QList<dpeic::KeyLabel>* labels) {
  if (values.isEmpty()) return kDash;
  QStringList out;
  for (const QString& v : values) out << esc(labels ? dpeic::labelOf(*labels, v) : v);
  return out.join(QStringLiteral(", "));
}

// One line of the quota table: what is required, what is covered, and what is still missing. The
// title is inserted unescaped, so it has to be a fixed text.
QString quotaRow(const QString& title, const DpeicCouverture::Sets& sets, const QList<dpeic::KeyLabel>* labels) {
  // Lists the required values that are not among the covered ones. With T2 and T3 required and
  // only T2 covered, the last cell reads "Manque : T3"; covered values that nobody requires do not
  // matter here.
  QStringList manque;
  for (const QString& v : sets.requis)
    if (!sets.couverts.contains(v)) manque << v;
  const QString etat = manque.isEmpty() ? QStringLiteral("OK") : QStringLiteral("Manque : ") + labelsOrDash(manque, labels);
  return QStringLiteral("<tr><td>") + title + "</td><td>" + labelsOrDash(sets.requis, labels) + "</td><td>" +
         labelsOrDash(sets.couverts, labels) + "</td><td class=\"" + (sets.complete() ? "ok" : "ko") + "\">" + etat +
         "</td></tr>";
}

// A column that is absent, null or not a whole number counts as off, because it falls back to 0
// before the comparison.
bool flag(const SqlRow& r, const char* column) { return DpeicRepository::wholeNumber(r.value(column)).value_or(0) == 1; }
// A dwelling is selected once visited or marked for a visit. The visit cards and the photo album
// both filter on this, so they cover the same dwellings.
bool selected(const SqlRow& l) { return flag(l, "visite") || flag(l, "a_visiter"); }
QString idOf(const SqlRow& r) { return str(r.value("id")); }

// The keys are also compared as plain text in wallCard to decide which blocks a card gets, so a
// new or renamed key has to be handled in both places.
const QList<dpeic::KeyLabel>& wallKinds() {
  static const QList<dpeic::KeyLabel> table{{"mur-exterieur", "Mur extérieur"},
                                            {"mur-lnc", "Mur sur LNC"},
                                            {"plancher-bas", "Plancher"},
                                            {"plancher-haut", "Plafond"},
                                            {"mitoyen", "Mur mitoyen"}};
  return table;
}

// A key that is not in the list is returned as it is, so the bridge still has a name in its table
// line.
QString pontLabel(const QString& key) {
  for (const dpeic::PontKind& k : dpeic::pontKinds())
    if (k.key == key) return k.label;
  return key;
}

// Both constants open a div and leave it open. Whoever appends one must append the closing tag
// too, or the rest of the document ends up nested inside the card.
const char* const kCard = "<div class=\"section\" style=\"border:1px solid #d0d6e0;border-radius:2mm;padding:2mm 3mm;"
                          "margin:2mm 0\">";
const char* const kShaded = "<div style=\"background:#f5f7fa;border:1px solid #e1e6ee;border-radius:1.5mm;"
                            "padding:2mm 3mm;margin:2mm 0\">";

// What the document is read from, once.
struct Survey : DpeicSnapshot {
  // Filled by generateHtml after the snapshot is read, because the snapshot only has the window
  // types as a list. It must be complete before the wall and visit sections are built, which look
  // types up by id.
  QHash<QString, SqlRow> menuiserieById;
  DpeicCouverture couverture;
  // Taken once, so that the date on the cover and the one in the footer come from the same
  // instant.
  QDateTime moment;
};

// The reference, the address and the inspector's name show a dash when blank, while a blank client
// name leaves its line empty. The page break that follows the cover is added by generateHtml.
QString cover(const Survey& s, const DpeicReportContext& c) {
  QString out = QStringLiteral("<div class=\"cover\"><h1>Rapport de visite DPE Immeuble</h1>");
  out += QStringLiteral("<div class=\"ref\">") + nz(c.missionReference) + "</div>";
  out += QStringLiteral("<div class=\"meta\">") + esc(c.clientName) + "</div>";
  out += QStringLiteral("<div class=\"meta\">") + nz(s.immeuble.value("adresse")) + "</div>";
  out += QStringLiteral("<div class=\"meta\" style=\"margin-top:8mm\">Édité le ") + dateLong(s.moment) + "</div>";
  out += QStringLiteral("<div class=\"meta\">Diagnostiqueur : ") + nz(c.diagnostiqueurName) + "</div>";
  out += QStringLiteral(
      "<div style=\"position:absolute;bottom:15mm;left:0;right:0;width:100%;text-align:center;font-size:9pt;"
      "color:#5D6D7E\">Données de relevé exhaustives — destinées à la saisie dans un logiciel agréé DPE-IC</div>");
  return out + QStringLiteral("</div>");
}

QString buildingSection(const Survey& s) {
  const SqlRow& b = s.immeuble;
  const auto orDash = [](const QVariant& v) { return v.isNull() ? kDash : esc(v.toString()); };
  QString out = QStringLiteral("<h2>1. Caractéristiques de l'immeuble</h2>");
  out += kvList({kv("Groupe :", codeEtNom(b, "groupe_code", "groupe_nom")),
                 kv("Bâtiment :", codeEtNom(b, "batiment_code", "batiment_nom")),
                 kv("Adresse :", nz(b.value("adresse"))),
                 kv("Année construction :", orDash(b.value("annee_construction"))),
                 kv("Surface totale Sh :", fmtN(b.value("surface_totale")) + " m²"),
                 kv("Nb logements (Nblgt) :", orDash(b.value("nb_logements"))),
                 kv("Nb niveaux :", orDash(b.value("nb_niveaux"))),
                 kv("Hauteur sous plafond :", fmtN(b.value("hauteur_sous_plafond")) + " m"),
                 kv("Gestion homogène :",
                    fmtBool(b.value("gestion_homogene")) + " <span class=\"muted\">(§17.1.1.2)</span>")});
  out += QStringLiteral("<h3>Types de planchers bas présents</h3>");
  out += tagList(jsonStrList(b.value("types_planchers_bas")), dpeic::planchersBas());
  out += QStringLiteral("<h3>Types de planchers hauts / toitures présents</h3>");
  out += tagList(jsonStrList(b.value("types_planchers_hauts")), dpeic::planchersHauts());
  const QString notes = str(b.value("notes"));
  if (!notes.isEmpty()) out += QStringLiteral("<h3>Notes</h3><p>") + esc(notes) + "</p>";
  return out;
}

// Prints a coverage already worked out by the repository; the verdict in the heading is its
// conforme flag and is not derived again from the lines below.
QString quotaSection(const Survey& s) {
  const DpeicCouverture& c = s.couverture;
  QString out = QStringLiteral("<h2>2. Couverture des quotas réglementaires (arrêté 14/10/2021 §17.1.1.1)</h2>");
  out += QStringLiteral("<div class=\"summary-box\">");
  out += c.conforme ? QStringLiteral("<h3 class=\"ok\">✓ Échantillon conforme</h3>")
                    : QStringLiteral("<h3 class=\"ko\">✗ Quotas non couverts</h3>");
  out += QStringLiteral("<table>") + row({"Critère", "Requis", "Couvert", "État"}, "th");
  out += quotaRow(QStringLiteral("Typologies présentes"), c.typologies, nullptr);
  out += quotaRow(QStringLiteral("Planchers bas"), c.planchersBas, &dpeic::planchersBas());
  out += quotaRow(QStringLiteral("Planchers hauts"), c.planchersHauts, &dpeic::planchersHauts());
  // The middle floor line appears only when the coverage asks for it, so its absence means the
  // rule does not apply here.
  if (c.interRequis)
    out += QStringLiteral("<tr><td>Étage intermédiaire</td><td>≥ 1 logement</td><td>") +
           (c.interCouvert ? "1+" : "0") + "</td>" +
           (c.interCouvert ? "<td class=\"ok\">OK</td>" : "<td class=\"ko\">KO</td>") + "</tr>";
  // How many dwellings are still to be selected. With a quota of 5 and 3 selected it is 2 and the
  // cell reads "Manque 2"; zero or a negative number, when more than enough are selected, reads
  // OK.
  const int manque = c.quotaQuantitatif - c.nbSelectionnes;
  out += QStringLiteral("<tr><td>Quota quantitatif</td><td>") + QString::number(c.quotaQuantitatif) +
         " logements min.</td><td>" + QString::number(c.nbSelectionnes) + "</td>" +
         (manque <= 0 ? QStringLiteral("<td class=\"ok\">OK</td>")
                      : QStringLiteral("<td class=\"ko\">Manque ") + QString::number(manque) + "</td>") +
         "</tr></table>";
  // The two flags are counted separately, so a dwelling that carries both adds one to each figure.
  // The two numbers therefore need not add up to the number of selected dwellings.
  int aVisiter = 0, visites = 0;
  for (const SqlRow& l : s.logements) {
    if (flag(l, "a_visiter")) ++aVisiter;
    if (flag(l, "visite")) ++visites;
  }
  const auto mark = [](bool on) { return on ? QStringLiteral("✓") : kDash; };
  out += kvList({kv("Total logements :", QString::number(s.logements.size())),
                 kv("Sélectionnés à visiter :", QString::number(aVisiter)),
                 kv("Effectivement visités :", QString::number(visites)),
                 kv("Recommandations stratégie :",
                    "RDC " + mark(c.rdcCouvert) + " · Dernier " + mark(c.dernierCouvert))});
  return out + QStringLiteral("</div>");
}

QString floorLabel(const QVariant& key, const QList<dpeic::KeyLabel>& labels) {
  const QString k = str(key);
  return k.isEmpty() ? kDash : esc(dpeic::labelOf(labels, k));
}

// Section numbers are fixed in the headings. When there is no dwelling this part vanishes
// altogether and the next one is still headed 4.
QString dwellingList(const Survey& s) {
  if (s.logements.empty()) return {};
  QString out = QStringLiteral("<h2>3. Liste exhaustive des logements (") + QString::number(s.logements.size()) + ")</h2>";
  out += QStringLiteral("<table>") + row({"N° Lot", "N° Porte", "Étage", "Typologie", "Surface (m²)", "Position",
                                          "Plancher bas", "Plancher haut", "Statut"},
                                         "th");
  for (const SqlRow& l : s.logements) {
    // A visited dwelling is shown as visited even if it is still marked for a visit, so the order
    // of these tests matters.
    const QString statut = flag(l, "visite")       ? QStringLiteral("<span class=\"ok\">Visité</span>")
                           : flag(l, "a_visiter") ? QStringLiteral("<span class=\"warn\">À visiter</span>")
                                                  : QStringLiteral("<span class=\"muted\">Non visité</span>");
    out += row({nz(l.value("numero_lot")), nz(l.value("numero_porte")), nz(l.value("etage")), nz(l.value("typologie")),
                fmtN(l.value("surface")), nz(l.value("position")), floorLabel(l.value("plancher_bas"), dpeic::planchersBas()),
                floorLabel(l.value("plancher_haut"), dpeic::planchersHauts()), statut});
  }
  return out + QStringLiteral("</table>");
}

// A type without a width or a height has an area of 0, which also brings its total areas to 0. A
// window of 1.2 m by 1.5 m gives 1.8 m².
double unitArea(const SqlRow& type) { return orZero(type.value("largeur")) * orZero(type.value("hauteur")); }
// A count whose number is missing or not whole adds nothing to the totals.
qint64 nbOf(const SqlRow& count) { return DpeicRepository::wholeNumber(count.value("nb")).value_or(0); }

// Unlike the dwelling list, this part keeps its heading when empty and says that nothing was
// entered. The page break is put in only when there is something to list.
QString windowLibrary(const Survey& s) {
  if (s.menuiseries.empty())
    return QStringLiteral("<h2>4. Bibliothèque des menuiseries types</h2><p class=\"muted\">Aucune menuiserie saisie.</p>");
  QString out = kPageBreak + QStringLiteral("<h2>4. Bibliothèque des menuiseries types (") +
                QString::number(s.menuiseries.size()) + ")</h2>";
  for (const SqlRow& t : s.menuiseries) {
    const double surface = unitArea(t);
    // Holds pointers into the survey's own rows, which stay in place because the survey is const
    // for the whole build. The counts of this type are gathered before the card is written, since
    // its heading already shows their total.
    std::vector<const SqlRow*> counts;
    qint64 total = 0;
    for (const SqlRow& c : s.comptages)
      if (str(c.value("menuiserie_type_id")) == idOf(t)) {
        counts.push_back(&c);
        total += nbOf(c);
      }
    out += QLatin1String(kCard);
    out += QStringLiteral("<h3>") + esc(str(t.value("code"))) + " — " + nz(t.value("nature")) + " ";
    // The tag is left out for a type that is in the library but counted nowhere in the building.
    if (total > 0) out += QStringLiteral("<span class=\"tag\">×") + QString::number(total) + " sur l'immeuble</span>";
    out += QStringLiteral("</h3>");
    QString mode = str(t.value("mode_ouverture"));
    // The opening mode is taken from its own column first; the a_battant flag only fills in when
    // that column is blank.
    if (mode.isEmpty() && flag(t, "a_battant")) mode = QStringLiteral("battant");
    out += kvList({kv("Largeur :", fmtN(t.value("largeur")) + " m"), kv("Hauteur :", fmtN(t.value("hauteur")) + " m"),
                   kv("Surface unitaire :", fmtN(surface) + " m²"),
                   kv("Surface totale :", fmtN(surface * double(total)) + " m²"),
                   kv("Matériau :", nz(t.value("materiau"))), kv("Type vitrage :", nz(t.value("type_vitrage"))),
                   kv("Composition (lame) :", nz(t.value("epaisseur_lame"))), kv("Gaz lame :", nz(t.value("gaz_lame"))),
                   kv("VIR (faible-émissivité) :", fmtBool(t.value("vir"))),
                   kv("Dormant > 20 mm :", fmtBool(t.value("dormant_sup_20mm"))), kv("Mode d'ouverture :", nz(mode)),
                   kv("Fermeture extérieure :", nz(t.value("type_fermeture")))});
    if (!counts.empty()) {
      out += smallHeading(QStringLiteral("Comptage par orientation"));
      out += QStringLiteral("<table>") + row({"Orientation", "Quantité", "Surface (m²)"}, "th");
      for (const SqlRow* c : counts) {
        const QString orientation = str(c->value("orientation"));
        // The quantity is printed as stored, while the area beside it uses the whole number read
        // from it, 0 if there is none.
        out += row({orientation.isEmpty() ? QStringLiteral("non orientée") : esc(orientation), str(c->value("nb")),
                    fmtN(surface * double(nbOf(*c)))});
      }
      out += QStringLiteral("</table>");
    }
    out += notesParagraph(str(t.value("notes")));
    out += QStringLiteral("</div>");
  }
  return out;
}

// Gives the key walls are grouped under. Only a null type becomes "autre"; a type stored as an
// empty text keeps its empty key and so forms a group of its own.
QString wallTypeKey(const SqlRow& p) {
  const QString k = str(p.value("type_paroi"));
  return k.isEmpty() && p.value("type_paroi").isNull() ? QStringLiteral("autre") : k;
}

// Collects the windows set in one wall and returns nothing when there are none. The header needs
// the total units and area, so the lines are built first and the block is put together around
// them.
QString backedOnWindows(const Survey& s, const SqlRow& p) {
  const QString wallOrientation = str(p.value("orientation"));
  std::vector<const SqlRow*> counts;
  for (const SqlRow& c : s.comptages) {
    const QString wall = str(c.value("paroi_type_id"));
    // A count that names a wall belongs to that wall only. One that names none is matched by
    // orientation, so two walls facing the same way each list it, and a wall without orientation
    // takes the counts that have none either.
    if (wall == idOf(p) || (wall.isEmpty() && str(c.value("orientation")) == wallOrientation)) counts.push_back(&c);
  }
  if (counts.empty()) return {};
  qint64 units = 0;
  double area = 0;
  QString rows;
  for (const SqlRow* c : counts) {
    // The count may refer to a type that is not in the library. It is then shown with a question
    // mark and an area of 0, but its units still enter the total.
    const auto type = s.menuiserieById.constFind(str(c->value("menuiserie_type_id")));
    const bool known = type != s.menuiserieById.constEnd();
    const qint64 nb = nbOf(*c);
    const double a = known ? unitArea(*type) * double(nb) : 0;
    units += nb;
    area += a;
    QString orientation = str(c->value("orientation"));
    // A count tied to the wall by id may carry no orientation, in which case the wall's own is
    // shown.
    if (orientation.isEmpty()) orientation = wallOrientation;
    rows += row({known ? esc(str(type->value("code"))) : QStringLiteral("?"),
                 known ? nz(type->value("nature")) : kDash,
                 known ? fmtN(type->value("largeur")) + " × " + fmtN(type->value("hauteur")) + " m" : kDash,
                 nz(orientation), str(c->value("nb")), fmtN(a) + " m²"});
  }
  QString out = QStringLiteral("<div style=\"border-left:3px solid #facc15;background:#fefce8;padding:2mm 3mm;"
                               "margin:2mm 0\"><div style=\"font-weight:600;margin-bottom:1mm\">Menuiseries adossées (") +
                QString::number(units) + " unité" + (units > 1 ? "s" : "") + " · " + fmtN(area) + " m²)</div>";
  out += QStringLiteral("<table><tr>");
  for (const char* h : {"Code", "Type", "L × H", "Orientation", "Qté", "Surface"})
    out += QStringLiteral("<th style=\"background:#fde68a\">") + QString::fromUtf8(h) + "</th>";
  return out + QStringLiteral("</tr>") + rows + QStringLiteral("</table></div>");
}

// Card of one wall, floor or ceiling. Which blocks follow the common fields depends on kind, the
// group key from wallTypeKey; the group label is only printed.
QString wallCard(const Survey& s, const SqlRow& p, const QString& kind, const QString& groupLabel) {
  QString out = QLatin1String(kCard);
  out += QStringLiteral("<h3>") + esc(dpeic::paroiDisplayName(p, s.parois));
  const QString code = str(p.value("code"));
  if (!code.isEmpty()) out += QStringLiteral(" <span class=\"muted\">(") + esc(code) + ")</span>";
  out += QStringLiteral("</h3>");
  const QString adjacent = str(p.value("adjacent_a"));
  // The stored gross area wins, even if it differs from the dimensions. Only when it is null is it
  // worked out as length times height, so 5 m by 2.5 m gives 12.5 m², and a missing dimension
  // gives 0.
  const QVariant surface = p.value("surface_brute").isNull()
                               ? QVariant(orZero(p.value("longueur")) * orZero(p.value("hauteur")))
                               : p.value("surface_brute");
  // Shown as stored, with three decimals; nothing here works it out again from Aiu and Aue. The
  // override flag only decides whether it is labelled "manuel" or "auto".
  const QVariant b = p.value("coefficient_b");
  const QVariant epaisseur = p.value("epaisseur_isolant");
  out += kvList(
      {kv("Type :", esc(groupLabel)), kv("Adjacent à :", adjacent.isEmpty() ? kDash : esc(dpeic::adjacenceLabel(adjacent))),
       kv("Longueur :", fmtN(p.value("longueur")) + " m"), kv("Hauteur :", fmtN(p.value("hauteur")) + " m"),
       kv("Surface brute :", fmtN(surface) + " m²"),
       kv("Coefficient b :", num(b) ? fmtN(b, 3) + " (" + (flag(p, "coefficient_b_override") ? "manuel" : "auto") + ")"
                                    : kDash),
       kv("Composition :", nz(p.value("composition"))), kv("Isolation :", nz(p.value("isolation"))),
       kv("Épaisseur isolant :", num(epaisseur) ? text_format::decimal1(*num(epaisseur)) + " cm" : kDash),
       kv("Doublage ≥ 15 mm :", fmtBool(p.value("doublage_sup_15mm")))});
  const bool plancher = kind == QLatin1String("plancher-bas") || kind == QLatin1String("plancher-haut");
  // The block about the unheated space is printed for floors, ceilings, walls on such a space and
  // party walls. Outside walls and walls without a type do not get it.
  const bool lnc = plancher || kind == QLatin1String("mur-lnc") || kind == QLatin1String("mitoyen");
  if (lnc) {
    const auto isolee = [&](const char* column) {
      return QStringLiteral(" <span class=\"muted\">(") + (flag(p, column) ? "isolée" : "non isolée") + ")</span>";
    };
    out += QLatin1String(kShaded);
    out += QStringLiteral("<div style=\"font-weight:600;color:#1E4D8C;margin-bottom:1mm\">Surfaces du local non chauffé "
                          "(arrêté DPE 14/10/2021)</div>");
    out += kvList({kv("Aiu :", fmtN(p.value("aiu")) + " m²" + isolee("aiu_isolee")),
                   kv("Aue :", fmtN(p.value("aue")) + " m²" + isolee("aue_isolee"))});
    // Explanatory lines for the reader, not a calculation. By the formula shown, an Aue of 20 m²
    // and an Aiu of 30 m² give b = 20 / 50 = 0.4.
    for (const char* line : {"Aiu = surface des parois du LNC qui donnent sur des locaux chauffés.",
                             "Aue = surface des parois du LNC donnant sur l'extérieur ou en contact avec le sol.",
                             "Formule : b = Aue / (Aiu + Aue)."})
      out += QStringLiteral("<div style=\"font-size:8pt;font-style:italic;color:#5D6D7E\">") + esc(QString::fromUtf8(line)) +
             "</div>";
    out += QStringLiteral("</div>");
  }
  if (plancher) {
    out += QLatin1String(kShaded);
    // Only the number of linked dwellings is printed, since the stored list holds their ids. A
    // null column counts as 0.
    out += kvList({kv("Logements liés :", QString::number(jsonStrList(p.value("logements_lies_ids")).size())),
                   kv("Majoration cloisons (+5 %) :", fmtBool(p.value("applique_5pct_cloisons")))});
    out += QStringLiteral("</div>");
  }
  // Windows are listed under the three wall kinds only. For a floor or a ceiling the match by
  // orientation would make no sense: having none, it would take the counts that have none.
  if (kind == QLatin1String("mur-exterieur") || kind == QLatin1String("mur-lnc") || kind == QLatin1String("mitoyen"))
    out += backedOnWindows(s, p);
  out += notesParagraph(str(p.value("notes")));
  return out + QStringLiteral("</div>");
}

QString wallLibrary(const Survey& s) {
  if (s.parois.empty())
    return QStringLiteral("<h2>5. Bibliothèque des parois types</h2><p class=\"muted\">Aucune paroi saisie.</p>");
  QString out = kPageBreak + QStringLiteral("<h2>5. Bibliothèque des parois types (") +
                QString::number(s.parois.size()) + ")</h2>";
  // Groups come in the order in which their first wall appears in the survey, and walls keep their
  // order inside each group, so the same survey prints the same way each time.
  QStringList groups;
  for (const SqlRow& p : s.parois)
    if (!groups.contains(wallTypeKey(p))) groups << wallTypeKey(p);
  for (const QString& kind : groups) {
    std::vector<const SqlRow*> members;
    for (const SqlRow& p : s.parois)
      if (wallTypeKey(p) == kind) members.push_back(&p);
    const QString label = dpeic::labelOf(wallKinds(), kind);
    out += QStringLiteral("<h3>") + esc(label) + " (" + QString::number(members.size()) + ")</h3>";
    for (const SqlRow* p : members) out += wallCard(s, *p, kind, label);
  }
  return out;
}

// This part is left out when no bridge is recorded.
QString bridges(const Survey& s) {
  if (s.ponts.empty()) return {};
  QString out = kPageBreak + QStringLiteral("<h2>5b. Ponts thermiques (arrêté DPE 14/10/2021 §3.2.1)</h2><table>") +
                row({"Type de pont", "Mode", "Longueur", "ψ (W/m·K)", "Déperdition (W/K)"}, "th");
  double total = 0;
  for (const SqlRow& p : s.ponts) {
    // Loss of one bridge is ψ times its length, with 0 for a missing factor: 0.5 W/m·K over 12 m
    // is 6 W/K. The unrounded values are summed, so the total can differ slightly from the sum of
    // the printed lines.
    const double loss = orZero(p.value("psi")) * orZero(p.value("longueur"));
    total += loss;
    out += row({esc(pontLabel(str(p.value("type_pont")))),
                flag(p, "calcul_auto") ? QStringLiteral("Auto") : QStringLiteral("Manuel"),
                fmtN(p.value("longueur")) + " m", fmtN(p.value("psi"), 3), fmtN(loss)});
  }
  out += QStringLiteral("<tr><td colspan=\"4\" style=\"background:#fef9c3;font-weight:700;text-align:right\">Total "
                        "déperdition ponts thermiques</td><td style=\"background:#fef9c3;font-weight:700\">") +
         fmtN(total) + " W/K</td></tr>";
  return out + QStringLiteral("</table>");
}

// Orientations written beside the windows seen, by window type, when the record has any.
QHash<QString, QString> orientationsSeen(const QVariant& stored) {
  QHash<QString, QString> out;
  for (const Json& item : DpeicRepository::jsonList(stored)) {
    // An entry that is not an object has no keys to read, so it is passed over.
    if (!item.is_object()) continue;
    // The type id can stand under either of two keys; menuiserie_type_id is preferred when both
    // are present.
    const QString id = json::text(item, item.contains("menuiserie_type_id") ? "menuiserie_type_id" : "type_id");
    const QString orientation = json::text(item, "orientation");
    // The table holds one orientation per type: when a type is listed twice with different ones,
    // the last is kept. Entries without an orientation are not stored, so they do not wipe out an
    // earlier one.
    if (!orientation.isEmpty()) out.insert(id, orientation);
  }
  return out;
}

// Prints one equipment of the dwelling from its JSON object. Each pair gives the label to print
// and the key to read. An empty or unusable map prints nothing, but as soon as there is one key
// all the fields are listed, dashes included.
QString systemBlock(const Json& map, const char* title, const QList<QPair<const char*, const char*>>& fields,
                    bool withNotes) {
  if (!map.is_object() || map.empty()) return {};
  QStringList rows;
  for (const auto& [label, key] : fields) rows << kv(QString::fromUtf8(label), nz(json::text(map, key)));
  QString out = smallHeading(QString::fromUtf8(title)) + kvList(rows);
  if (withNotes) out += notesParagraph(json::text(map, "notes"));
  return out;
}

QString visitCard(DpeicRepository& repo, const Survey& s, const SqlRow& l) {
  // The visit record is not part of the snapshot, so it is read here, once per card.
  const SqlRow releve = repo.releve(idOf(l));
  const QString lot = str(l.value("numero_lot")), porte = str(l.value("numero_porte")),
                type = str(l.value("typologie"));
  QString out = QStringLiteral("<div class=\"section\" style=\"border:1.5px solid #1E4D8C;border-radius:2mm;"
                               "padding:2mm 3mm;margin:3mm 0\"><h3>Logement ") +
                nz(lot);
  // The door number is added only when it differs from the lot number, so a dwelling with lot 12
  // and door 12 is not named twice.
  if (!porte.isEmpty() && porte != lot) out += QStringLiteral(" · Porte ") + esc(porte);
  if (!type.isEmpty()) out += QStringLiteral(" <span class=\"tag\">") + esc(type) + "</span>";
  // Two states are enough here: visits only passes selected dwellings, so one that is not visited
  // is marked for a visit.
  out += flag(l, "visite") ? QStringLiteral("<span class=\"ok\" style=\"margin-left:4mm\">Visité</span>")
                           : QStringLiteral("<span class=\"warn\" style=\"margin-left:4mm\">À visiter</span>");
  out += QStringLiteral("</h3>");
  const QString date = str(releve.value("date_visite"));
  out += kvList({kv("Étage :", nz(l.value("etage"))), kv("Surface :", fmtN(l.value("surface")) + " m²"),
                 kv("Position :", nz(l.value("position"))),
                 kv("Date visite :", date.isEmpty() ? kDash : esc(dateShort(date))),
                 kv("Conformité syndic :", nz(releve.value("conformite_syndic")))});

  const QList<MenuiseriePlacee> placees = DpeicRepository::menuiseriesPlacees(releve.value("menuiseries_placees"));
  if (!placees.isEmpty()) {
    // The same column is read a second time because the placed windows carry a type and a quantity
    // but are shown without orientation otherwise. The match is by type, so all lines of one type
    // show the same orientation.
    const QHash<QString, QString> orientations = orientationsSeen(releve.value("menuiseries_placees"));
    out += smallHeading(QStringLiteral("Menuiseries présentes"));
    out += QStringLiteral("<table>") + row({"Code", "Nature", "Dimensions", "Orientation", "Quantité"}, "th");
    for (const MenuiseriePlacee& p : placees) {
      const auto type = s.menuiserieById.constFind(p.typeId);
      const bool known = type != s.menuiserieById.constEnd();
      out += row({known ? esc(str(type->value("code"))) : QStringLiteral("?"),
                  known ? esc(str(type->value("nature"))) : QStringLiteral("?"),
                  known ? fmtN(type->value("largeur")) + " × " + fmtN(type->value("hauteur")) + " m" : kDash,
                  nz(orientations.value(p.typeId)), QString::number(p.nb)});
    }
    out += QStringLiteral("</table>");
  }
  out += systemBlock(DpeicRepository::jsonMap(releve.value("chauffage")), "Chauffage",
                     {{"Générateur :", "generateur"}, {"Énergie :", "energie"}, {"Émetteur :", "emetteur"},
                      {"Régulation :", "regulation"}, {"Marque :", "marque"}, {"Modèle :", "modele"},
                      {"Année installation :", "annee"}},
                     true);
  out += systemBlock(DpeicRepository::jsonMap(releve.value("ecs")), "Eau Chaude Sanitaire",
                     {{"Production :", "generateur"}, {"Énergie :", "energie"}, {"Volume (L) :", "volume"},
                      {"Marque :", "marque"}, {"Année installation :", "annee"}},
                     true);
  out += systemBlock(DpeicRepository::jsonMap(releve.value("ventilation")), "Ventilation", {{"Type :", "type"}}, true);
  // Written out by hand instead of through systemBlock, because make and model come from two keys
  // and share one cell.
  const Json froid = DpeicRepository::jsonMap(releve.value("refroidissement"));
  if (froid.is_object() && !froid.empty())
    out += smallHeading(QStringLiteral("Refroidissement / Climatisation")) +
           kvList({kv("Type :", nz(json::text(froid, "generateur"))), kv("Énergie :", nz(json::text(froid, "energie"))),
                   kv("Marque/modèle :", nz(json::text(froid, "marque")) + " " + nz(json::text(froid, "modele")))});
  const QString notes = str(releve.value("notes"));
  if (!notes.isEmpty())
    out += QStringLiteral("<h4 style=\"font-size:9pt;margin:2mm 0 1mm 0\">Notes</h4><p>") + esc(notes) + "</p>";
  return out + QStringLiteral("</div>");
}

QString visits(DpeicRepository& repo, const Survey& s) {
  // The selected dwellings are counted first, since the heading shows their number and the whole
  // part is dropped when it is 0.
  int count = 0;
  for (const SqlRow& l : s.logements)
    if (selected(l)) ++count;
  if (count == 0) return {};
  QString out = kPageBreak + QStringLiteral("<h2>6. Détail des visites par logement (") + QString::number(count) + ")</h2>";
  for (const SqlRow& l : s.logements)
    if (selected(l)) out += visitCard(repo, s, l);
  return out;
}

// A photo that will go into the album: where it is and what it weighs.
struct AlbumPhoto {
  QString path;
  QString mime;
  // Size in bytes when the file was checked. albumSize relies on it to reserve room, before the
  // picture itself has been read.
  qint64 size = 0;
};
// The photos of one dwelling. The heading is finished UTF-8 HTML that opens the section div;
// appendAlbum closes it after the last photo.
struct AlbumBlock {
  QByteArray heading;
  QList<AlbumPhoto> photos;
};

// These pieces are both measured by albumSize and written by appendAlbum. Keeping them as shared
// constants means a change to the markup is counted in the reserved size without further work.
const char* const kImgOpen = "<img src=\"";
const char* const kImgClose = "\" style=\"width:100%;height:50mm;object-fit:cover;border-radius:1mm\">";
const char* const kGridOpen = "<div style=\"display:grid;grid-template-columns:1fr 1fr 1fr;gap:2mm\">";

// The photos of the selected dwellings that may be printed: files inside Documents that
// really are JPEG or PNG pictures. Rows also come from other devices and from bundles:
// any other path would carry a file of this computer into a document the user sends.
QList<AlbumBlock> albumBlocks(DpeicRepository& repo, const Survey& s, const QString& documentsDir) {
  QList<AlbumBlock> blocks;
  // Without a Documents folder there is nothing to check the paths against, so no photo is taken
  // and the album is left out.
  if (documentsDir.isEmpty()) return blocks;
  for (const SqlRow& l : s.logements) {
    if (!selected(l)) continue;
    AlbumBlock block;
    for (const QString& stored : jsonStrList(repo.releve(idOf(l)).value("photos"))) {
      if (stored.isEmpty()) continue;
      const QString file = DocumentsPaths::existingFileUnder(documentsDir, stored);
      // The checks belong here, before a path enters a block: appendAlbum does not repeat them and
      // encodes the files it is given. A path that fails is skipped without a word in the report.
      if (file.isEmpty() || !image_data_url::hasImageSignature(file)) continue;
      block.photos << AlbumPhoto{file, image_data_url::mimeFor(file), QFileInfo(file).size()};
    }
    // A dwelling with no printable photo gets no block, so each heading in the album has at least
    // one checked photo behind it.
    if (block.photos.isEmpty()) continue;
    QString label = str(l.value("numero_lot"));
    if (label.isEmpty()) label = str(l.value("numero_porte"));
    // The number in the heading is that of the photos that passed the checks, which may be lower
    // than the number of paths stored.
    block.heading = (QStringLiteral("<div class=\"section\"><h3>Logement ") + nz(label) + " — Étage " +
                     nz(l.value("etage")) + " · " + QString::number(block.photos.size()) + " photo(s)</h3>")
                        .toUtf8();
    blocks << block;
  }
  return blocks;
}

// Works out the length of the album in bytes without opening a photo. It only serves to reserve
// memory: a wrong figure leaves the document correct but costs spare room, or a new allocation and
// a copy of all that was written so far.
qint64 albumSize(const QList<AlbumBlock>& blocks) {
  // Leaves room for the page break and the album heading, which together take well under 256
  // bytes.
  qint64 size = 256;
  for (const AlbumBlock& b : blocks) {
    // The 12 is the length of the two closing div tags after the grid, 6 bytes each.
    size += b.heading.size() + qstrlen(kGridOpen) + 12;
    for (const AlbumPhoto& p : b.photos)
      size += qstrlen(kImgOpen) + image_data_url::length(p.mime, p.size) + qstrlen(kImgClose) + 11;
  }
  return size;
}

// Writes the blocks directly into the document, which must already hold all that comes before the
// album. No blocks means no heading and no page break.
void appendAlbum(QByteArray& out, const QList<AlbumBlock>& blocks) {
  if (blocks.isEmpty()) return;
  out += QByteArray(kPageBreak.data(), kPageBreak.size());
  out += "<h2>7. Reportage photographique</h2>";
  for (const AlbumBlock& b : blocks) {
    out += b.heading;
    out += kGridOpen;
    for (const AlbumPhoto& p : b.photos) {
      out += "<div>";
      // Position just after the opening div, to come back to if the photo cannot be read.
      const qsizetype mark = out.size();
      out += kImgOpen;
      // A file gone since it was checked is left out like any unreadable photo.
      if (!image_data_url::append(out, p.path, p.mime)) {
        // Going back 5 bytes before the mark also removes the "<div>" itself, along with anything
        // appended since. Without it an empty cell would stay in the grid. If the opening tag ever
        // changes, this 5 has to follow.
        out.truncate(mark - 5);
        continue;
      }
      out += kImgClose;
      out += "</div>";
    }
    // Closes the grid, then the section opened by the block's heading.
    out += "</div></div>";
  }
}

// Hundreds of megabytes of photos are written once into fresh memory: in pages of 2 MB
// the system prepares it with a few hundred faults instead of tens of thousands.
void adviseLargePages(QByteArray& buffer) {
#ifdef Q_OS_LINUX
  // The call below needs a start address on a page boundary, so the range is narrowed to the whole
  // pages inside the buffer.
  constexpr quintptr kPage = 4096;
  // The start is rounded up and the end down, so that memory outside the buffer is not touched. A
  // buffer at 10000 with a capacity of 20000 gives the range from 12288 to 28672.
  const quintptr begin = (quintptr(buffer.data()) + kPage - 1) & ~(kPage - 1);
  const quintptr end = (quintptr(buffer.data()) + quintptr(buffer.capacity())) & ~(kPage - 1);
  // A small buffer may hold no whole page, and then end is not above begin; the unsigned
  // difference would otherwise wrap to a huge length. The result is ignored because this is a
  // hint: if refused, the buffer works the same with ordinary pages.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  Q_UNUSED(buffer);
#endif
}

}  // namespace dpeic_rapport

DpeicPdfReport::DpeicPdfReport(DpeicRepository& repository, DpeicReportContext context, QString documentsDir)
    : repository_(repository), context_(std::move(context)), documentsDir_(std::move(documentsDir)) {}

// Builds the whole document in UTF-8. The survey must be complete before the first section is
// built, and head and footer must be ready before the buffer is reserved, because their sizes
// enter the total.
QByteArray DpeicPdfReport::generateHtml() {
  using namespace dpeic_rapport;
  // Sets only the snapshot part of the survey; the index, the coverage and the moment are filled
  // in by the next lines.
  Survey s{repository_.snapshot()};
  for (const SqlRow& t : s.menuiseries) s.menuiserieById.insert(idOf(t), t);
  s.couverture = repository_.couverture();
  s.moment = Clock::nowDateTime();

  // The page title falls back to the building's id when the mission has no reference, so it is not
  // left bare; the cover shows a dash in that case.
  const QString reference = context_.missionReference.isEmpty() ? str(s.immeuble.value("id")) : context_.missionReference;
  QString text = QStringLiteral("<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"UTF-8\">\n<title>DPE Immeuble — ") +
                 esc(reference) + QStringLiteral("</title>\n<style>") + QString::fromUtf8(kStyle) +
                 QStringLiteral("</style></head><body>\n");
  text += cover(s, context_) + '\n' + kPageBreak + '\n';
  // The list is evaluated from left to right, which is also the order in the document. A part that
  // has nothing to show is an empty text and adds just a line break.
  for (const QString& section : {buildingSection(s), quotaSection(s), dwellingList(s), windowLibrary(s), wallLibrary(s),
                                 bridges(s), visits(repository_, s)})
    text += section + '\n';
  // Converted before measuring, since the buffer is reserved in bytes and accented letters take
  // more than one in UTF-8.
  const QByteArray head = text.toUtf8();
  const QByteArray footer = (QStringLiteral("\n<div class=\"footer\">Rapport DPE Immeuble · Tarvelinko · ") +
                             dateTime(s.moment) + QStringLiteral("</div>\n</body></html>"))
                                .toUtf8();

  // The photos are most of the document: their size is known before they are read, so
  // the text is allocated once and each photo is encoded straight into it.
  const QList<AlbumBlock> blocks = albumBlocks(repository_, s, documentsDir_);
  QByteArray html;
  html.reserve(head.size() + albumSize(blocks) + footer.size());
  // Has to come after reserve, which fixes the memory block, and before the first byte is written,
  // while the pages are still unused.
  adviseLargePages(html);
  html += head;
  appendAlbum(html, blocks);
  html += footer;
  return html;
}

// Makes a reference fit for a file name. Unaccented letters, digits, "_" and "-" stay, each other
// character becomes "_": "IMM 12/B" gives "IMM_12_B". Two references can therefore end up with the
// same name, and an empty one becomes "DPEIC".
QString DpeicPdfReport::namePart(const QString& missionReference) {
  if (missionReference.isEmpty()) return QStringLiteral("DPEIC");
  QString out;
  for (const QChar c : missionReference) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    out += kept ? c : QChar('_');
  }
  return out;
}

// The name holds the day but no time, so a second export of the same reference on the same day has
// the same name and replaces the first file.
QString DpeicPdfReport::fileName(const QString& missionReference, const QDate& date) {
  return namePart(missionReference) + QStringLiteral("_VisiteImmeuble_") + date.toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral(".pdf");
}

// The outcome is reported through done: a path and an empty text on success, an empty path and a
// message on failure. When the HTML cannot be built, done is called before this method returns;
// otherwise it is called from the conversion's callback.
void DpeicPdfReport::exportPdf(QWidget* parent, Done done) {
  QString html;
  try {
    html = QString::fromUtf8(generateHtml());
  } catch (const std::exception& e) {
    // Reading the survey can fail with an exception. It is turned into a message here, so the
    // caller has one way only to learn of a failure.
    return done({}, userErrorText(e));
  }
  // An empty folder falls back to the Documents root for saving. generateHtml does not use this
  // fallback, so in that case the album stays out of the report.
  const QString folder = documentsDir_.isEmpty() ? DocumentsPaths::root() : documentsDir_;
  const QString reference = context_.missionReference;
  // The callback captures copies of the folder, the reference and done, not this object, so it
  // does not depend on the report still being there when the conversion ends.
  htmlToPdfWithCause(html, parent, [parent, folder, reference, done](PdfOutcome printed) {
    // A conversion that gives no bytes counts as failed, like one that gives no result, so that an
    // empty file is not saved.
    if (!printed.pdf || printed.pdf->isEmpty())
      return done({}, QStringLiteral("PDF indisponible : ") + pdfFailureCause(printed) + '.');
    const std::optional<QByteArray>& pdf = printed.pdf;
    // The date in the name is that of the moment the conversion ends, read separately from the one
    // printed in the document.
    const QString path = QDir(folder).filePath(fileName(reference, Clock::nowDateTime().date()));
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only on commit, so a full disk or
    // a short write leaves an earlier report of the same name untouched. The tests stop at the
    // first failure, and the file object still holds its error for the message.
    if (!file.open(QIODevice::WriteOnly) || file.write(*pdf) != pdf->size() || !file.commit())
      return done({}, QStringLiteral("écriture de ") + QFileInfo(path).fileName() + QStringLiteral(" impossible : ") +
                          fileErrorText(file));
    // Comes after commit, because the file does not exist under its final name before that.
    Platform::fileSharer().share(parent, ShareRequest{path, QStringLiteral("application/pdf"),
                                                      QStringLiteral("Rapport DPE Immeuble ") + namePart(reference)});
    // Reports that the file was written. It does not wait for or depend on what the user does with
    // the share request.
    done(path, {});
  });
}
