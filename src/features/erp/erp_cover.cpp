/*
 * Turns one cover data map into two standalone HTML pages: the front page and the conclusion page
 * that closes the document. The front page is assembled from top to bottom out of helpers that
 * each return a piece of markup, for the header, the aerial picture, the key facts and the tiles.
 * The conclusion page restates the same tiles as table rows and hands the result, with the
 * profile, to ReportBuilders for the signature. Both pages take their tiles through one sorting
 * step, so boxes and rows come in the same order. Nothing but constant tables is kept between
 * calls.
 */
#include "features/erp/erp_cover.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <vector>

#include "features/erp/erp_form.h"
#include "features/erp/erp_json.h"
#include "features/rapports/report_builders.h"
#include "shared/text_format.h"

namespace erp {

namespace {

// Tiles are shown in this order, not in the order the synthesis builds them.
const QStringList kCoverTileOrder{"seisme", "radon", "mvt", "inondation", "feu", "old",
                                  "ensa",   "cote",  "rga", "tech",       "minier", "sites"};

// Raw text, for tests, comparisons and joins. What is joined raw has to pass through esc once
// before it enters the markup.
QString coverText(const Json& map, const char* key) { return str(at(map, {key})); }
// Escaped text, ready for the markup. Passing it through esc again would print the entities
// themselves on the page.
QString coverEsc(const Json& map, const char* key) { return esc(at(map, {key})); }

// The page box is exactly one A4 sheet with hidden overflow, so content that grows too tall is cut
// off instead of starting a second sheet. Twelve tiles in four columns make three rows of at least
// 90px, about 24 mm each; a thirteenth tile would open a fourth row and push the footer down. The
// target is centred by negative margins of half its size (38px and -19px, 10px and -5px), so size
// and margin change together. print-color-adjust keeps the backgrounds, which browsers may
// otherwise drop in print.
const char* const kCoverStyle = R"(
@page { size: A4; margin: 0; }
* { box-sizing: border-box; }
html, body { margin: 0; padding: 0; }
body { font-family: "Helvetica Neue", Helvetica, Arial, sans-serif; font-size: 9px; line-height: 1.35; color: #0F172A;
       -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.page { width: 210mm; height: 297mm; padding: 6mm 7mm; display: flex; flex-direction: column; overflow: hidden; }
.header { display: flex; justify-content: space-between; align-items: flex-start; }
.diag img { height: 32px; display: block; margin-bottom: 3px; }
.diag .name { font-weight: bold; font-size: 11px; }
.diag .grey { color: #64748B; }
.num { text-align: right; }
.num .lbl { color: #64748B; text-transform: uppercase; font-size: 7px; letter-spacing: 0.08em; }
.num .val { font-family: Menlo, "Courier New", monospace; font-size: 12px; font-weight: bold; }
.title { display: flex; gap: 8px; margin: 5mm 0 3mm; padding-bottom: 3mm; border-bottom: 1px solid #E2E8F0; }
.title .bar { width: 4px; background: #DC2626; border-radius: 2px; }
.title h1 { font-size: 24px; font-weight: 800; margin: 0; line-height: 1.1; }
.title .sub { text-transform: uppercase; font-size: 8px; color: #64748B; letter-spacing: 0.06em; margin-top: 2px; }
.hero { position: relative; width: 100%; height: 78mm; border-radius: 6px; overflow: hidden; background: #1E293B; flex: none; }
.hero img.sat, .hero img.zon { position: absolute; inset: 0; width: 100%; height: 100%; object-fit: cover; }
.hero img.zon { opacity: 0.55; }
.hero .none { position: absolute; inset: 0; display: flex; align-items: center; justify-content: center; padding-top: 80px; color: #CBD5E1; font-size: 12px; }
.hero .legend { position: absolute; top: 8px; left: 8px; background: rgba(255,255,255,0.92); border-radius: 4px; padding: 4px 6px; font-size: 7.5px; }
.hero .legend b { display: block; margin-bottom: 2px; }
.hero .legend i { display: inline-block; width: 10px; height: 8px; margin: 0 3px 0 6px; vertical-align: middle; border: 1px solid rgba(0,0,0,0.2); }
.hero .legend i:first-of-type { margin-left: 0; }
.hero .credit { position: absolute; top: 6px; right: 8px; color: #fff; font-size: 7px; text-shadow: 0 1px 2px rgba(0,0,0,0.8); }
.hero .target { position: absolute; left: 50%; top: 50%; width: 38px; height: 38px; margin: -19px 0 0 -19px; border-radius: 50%;
                border: 3px solid #DC2626; background: rgba(255,255,255,0.85); box-shadow: 0 0 0 2px #fff; }
.hero .target::after { content: ""; position: absolute; left: 50%; top: 50%; width: 10px; height: 10px; margin: -5px 0 0 -5px; border-radius: 50%; background: #DC2626; }
.hero .band { position: absolute; left: 0; right: 0; bottom: 0; padding: 18px 10px 8px; display: flex; justify-content: space-between;
              align-items: flex-end; background: linear-gradient(to bottom, rgba(15,23,42,0), rgba(15,23,42,0.88)); color: #fff; }
.hero .band .lbl { text-transform: uppercase; font-size: 7px; opacity: 0.8; }
.hero .band .addr { font-weight: bold; font-size: 12px; }
.hero .valid { background: #fff; color: #0F172A; border-radius: 4px; padding: 4px 8px; text-align: center; }
.hero .valid .d { color: #DC2626; font-weight: bold; font-size: 11px; }
.facts { display: flex; gap: 2mm; margin: 3mm 0; }
.facts .f { flex: 1; border-left: 3px solid; padding: 2px 5px; min-width: 0; }
.facts .f .lbl { text-transform: uppercase; font-size: 6.5px; color: #64748B; letter-spacing: 0.05em; }
.facts .f .val { font-weight: bold; font-size: 9px; word-break: break-word; }
.mono { font-family: Menlo, "Courier New", monospace; }
.small { font-size: 7px; font-weight: normal; }
.synth-head { display: flex; align-items: center; gap: 6px; margin: 2mm 0; }
.synth-head .badge { background: #0F172A; color: #fff; border-radius: 3px; padding: 2px 6px; font-weight: bold; font-size: 8px; }
.synth-head h2 { margin: 0; font-size: 12px; }
.synth-head .line { flex: 1; border-top: 1px solid #E2E8F0; }
.tiles { display: grid; grid-template-columns: repeat(4, 1fr); gap: 3mm; }
.na { margin-top: 2mm; padding: 2mm 3mm; border: 1px solid #F59E0B; background: #FEF3C7; color: #78350F; border-radius: 4px; }
.tile { min-height: 90px; padding: 4mm; border-radius: 5px; border: 1.5px solid; display: flex; flex-direction: column; }
.tile .th { display: flex; align-items: center; gap: 4px; font-weight: bold; font-size: 9px; }
.tile .th svg { width: 16px; height: 16px; flex: none; }
.tile .tv { margin-top: auto; border-radius: 3px; padding: 3px; font-weight: bold; font-size: 10.5px; text-align: center; }
.tile .td { font-style: italic; font-size: 7.5px; text-align: center; opacity: 0.8; margin-top: 2px; }
.footer { margin-top: auto; padding-top: 2mm; border-top: 1px solid #E2E8F0; display: flex; justify-content: space-between;
          align-items: center; color: #64748B; font-size: 7.5px; }
.footer .pill { background: #0F172A; color: #fff; border-radius: 8px; padding: 1px 6px; margin-right: 4px; font-weight: bold; }
)";

// Left side of the header. A map without a profile holds null here and gives empty text; the
// caller still writes the surrounding box, which keeps the report number on the right.
QString coverDiagBlock(const Json& diag) {
  if (!diag.is_object()) return {};
  QString html;
  const QString logo = coverText(diag, "logoDataUrl");
  if (!logo.isEmpty()) html += QStringLiteral("<img src=\"%1\" alt=\"\">").arg(logo);
  html += QStringLiteral("<div class=\"name\">%1</div>").arg(coverEsc(diag, "raisonSociale"));
  if (!coverText(diag, "adresse").isEmpty())
    html += QStringLiteral("<div class=\"grey\">%1</div>").arg(coverEsc(diag, "adresse"));
  // Postcode and town are joined raw and escaped as one text, so a missing one leaves no stray
  // space and the line goes away only when both are missing.
  const QString cp = coverText(diag, "codePostal"), ville = coverText(diag, "ville");
  if (!cp.isEmpty() || !ville.isEmpty())
    html += QStringLiteral("<div class=\"grey\">%1</div>").arg(esc(text_format::joinNonEmpty({cp, ville}, " ")));
  if (!coverText(diag, "siret").isEmpty())
    html += QStringLiteral("<div class=\"grey\">SIRET %1</div>").arg(coverEsc(diag, "siret"));
  return html;
}

// Both pictures are requested for the same ground box and pixel size, and the style crops them
// alike, so the clay colours fall on the right ground. The 196 mm wide frame scales a 700 × 600
// picture to 168 mm high and shows the middle 78 mm. The crop is centred, so the requested point
// stays under the target at 50 % / 50 %.
QString coverHero(const Json& cover) {
  const QString satellite = coverText(cover, "satelliteDataUrl"), zonage = coverText(cover, "zonageDataUrl");
  QString html = QStringLiteral("<div class=\"hero\">");
  if (!satellite.isEmpty()) {
    html += QStringLiteral("<img class=\"sat\" src=\"%1\" alt=\"\">").arg(satellite);
    // The clay layer and its legend are drawn only over an aerial view: without one, the layer is
    // left out even when it was fetched, since colours without ground under them could not be
    // located.
    if (!zonage.isEmpty())
      html += QStringLiteral("<img class=\"zon\" src=\"%1\" alt=\"\"><div class=\"legend\"><b>Retrait-gonflement des "
                             "argiles</b><i style=\"background:#FFF2B2\"></i>Faible<i style=\"background:#F4A94A\"></i>Moyen"
                             "<i style=\"background:#D1461E\"></i>Fort</div>")
                  .arg(zonage);
  } else {
    // The style gives this box 80px of top padding, which moves the centred text 40px below the
    // middle, clear of the target's 19px radius.
    html += QStringLiteral("<div class=\"none\">Vue satellite non disponible</div>");
  }
  html += QStringLiteral("<div class=\"target\"></div><div class=\"credit\">IGN Géoportail · Orthophoto</div>");
  // This closes the hero box opened at the start of the method. The three values go in through one
  // arg call, which fills the places in a single pass: an address holding a percent sign and a
  // digit is not taken for another placeholder.
  html += QStringLiteral("<div class=\"band\"><div><div class=\"lbl\">Adresse du bien</div><div class=\"addr\">%1</div>"
                         "<div>%2</div></div><div class=\"valid\"><div class=\"lbl\">Valide jusqu'au</div>"
                         "<div class=\"d\">%3</div></div></div></div>")
              .arg(coverEsc(cover, "adresse"),
                   esc(text_format::joinNonEmpty({coverText(cover, "codePostal"), coverText(cover, "commune")}, " ")),
                   coverEsc(cover, "dateValiditeFin"));
  return html;
}

// One box of the facts row. The value is inserted as markup, so the caller escapes the data inside
// it; the label is inserted as it stands and is meant for fixed text.
QString coverFact(const QString& label, const QString& valueHtml, const char* border, const char* background = nullptr) {
  // The second place sits inside the style attribute, right after the border colour. It receives
  // either nothing or a whole declaration with its leading semicolon, such as
  // ";background:#ECFDF5".
  return QStringLiteral("<div class=\"f\" style=\"border-left-color:%1%2\"><div class=\"lbl\">%3</div>"
                        "<div class=\"val\">%4</div></div>")
      .arg(QLatin1String(border),
           background ? QStringLiteral(";background:%1").arg(QLatin1String(background)) : QString(), label, valueHtml);
}

// Five decimals of a degree are about one metre of latitude, fine enough for a parcel. A value
// that is not a JSON number, even a number written as text, gives empty text.
QString coverCoordinate(const Json& value) {
  return value.is_number() ? text_format::fixed(value.get<double>(), 5) : QString();
}

QString coverFacts(const Json& cover) {
  QString parcelle;
  // Section and number are shown only as a pair, as one without the other does not identify a
  // parcel. The full code is tested apart, so it can appear without them, and the "Non renseignée"
  // text comes only when both parts have added nothing.
  const QString section = coverText(cover, "parcelleSection"), numero = coverText(cover, "parcelleNumero");
  if (!section.isEmpty() && !numero.isEmpty())
    parcelle = QStringLiteral("Section %1 / Parcelle %2").arg(esc(section), esc(numero));
  if (!coverText(cover, "parcelleCode").isEmpty())
    parcelle += QStringLiteral("<br><span class=\"mono small\">%1</span>").arg(coverEsc(cover, "parcelleCode"));
  if (parcelle.isEmpty()) parcelle = QStringLiteral("<span class=\"small\">Non renseignée</span>");

  // The seller's line is always filled, by the name or by the placeholder; the buyer or tenant is
  // added below only when named. Both names are escaped here because coverFact takes markup.
  QString parties = coverText(cover, "vendeurNom").isEmpty() ? QStringLiteral("<span class=\"small\">Non renseigné</span>")
                                                             : coverEsc(cover, "vendeurNom");
  if (!coverText(cover, "acquereurNom").isEmpty())
    parties += QStringLiteral("<br><span class=\"small\">Acquéreur · Locataire : %1</span>").arg(coverEsc(cover, "acquereurNom"));

  // The coordinates come from the map as numbers and are formatted here, unlike the INSEE code,
  // which stays text and so keeps a leading zero such as in 01004.
  const QString location =
      QStringLiteral("<span class=\"mono\">%1, %2</span><br><span class=\"small\">INSEE %3</span>")
          .arg(coverCoordinate(at(cover, {"lat"})), coverCoordinate(at(cover, {"lon"})), coverEsc(cover, "codeInsee"));
  return QStringLiteral("<div class=\"facts\">") +
         coverFact(QStringLiteral("Date de réalisation"), coverEsc(cover, "dateCommande"), "#DC2626") +
         coverFact(QStringLiteral("Fin de validité"), coverEsc(cover, "dateValiditeFin"), "#059669", "#ECFDF5") +
         coverFact(QStringLiteral("Localisation"), location, "#0EA5E9") +
         coverFact(QStringLiteral("Parcelle cadastrale"), parcelle, "#7C3AED") +
         coverFact(QStringLiteral("Vendeur · Bailleur"), parties, "#0F172A") + QStringLiteral("</div>");
}

}  // namespace

// The initialisers follow the field order of StatusColors: background, text, accent, value
// background, value text. The pointers refer to string literals, so the result can be kept and
// copied freely.
StatusColors statusColor(const QString& status) {
  if (status == QLatin1String("ok")) return {"#DCFCE7", "#14532D", "#22C55E", "#166534", "#FFFFFF"};
  if (status == QLatin1String("moderate")) return {"#FEF3C7", "#78350F", "#F59E0B", "#B45309", "#FFFFFF"};
  if (status == QLatin1String("concerned")) return {"#FEE2E2", "#7F1D1D", "#EF4444", "#B91C1C", "#FFFFFF"};
  // Grey is the answer for "unknown" and also for an empty or new status, so a status added to the
  // synthesis shows as undetermined until it gets a branch here.
  return {"#F1F5F9", "#334155", "#94A3B8", "#475569", "#FFFFFF"};
}

// The drawing comes from a fixed table and the key serves only to look it up, so the key itself
// does not reach the markup. The accent is the caller's text and is escaped. The table is built
// once, on the first call.
QString tileGlyph(const QString& key, const QString& accent) {
  static const QMap<QString, QString> paths{
      {"seisme", "M3 12h3l2-7 4 14 2-7 3 7h4"},
      {"radon", "M12 2a10 10 0 1 0 10 10M12 12m-3 0a3 3 0 1 0 6 0a3 3 0 1 0-6 0M12 2v4M22 12h-4M12 22v-4M2 12h4"},
      {"mvt", "M3 18l5-8 5 5 3-4 5 7H3z"},
      {"inondation", "M3 18c2 0 2-2 4-2s2 2 4 2s2-2 4-2s2 2 4 2M3 13c2 0 2-2 4-2s2 2 4 2s2-2 4-2s2 2 4 2"},
      {"feu", "M12 2c2 4 6 6 6 11a6 6 0 1 1-12 0c0-3 2-4 3-6s1-3 3-5z"},
      {"old", "M12 2L4 12h3v8h10v-8h3L12 2z"},
      {"cote", "M2 20h20M4 16c4-4 6 4 10 0s6 4 6 4M4 10c4-4 6 4 10 0s6 4 6 4"},
      {"ensa", "M2 12l20-8-8 20-2-8-10-4z"},
      {"rga", "M4 20l4-10 4 6 3-4 5 8H4z"},
      {"tech", "M12 2l3 7h7l-6 4 2 7-6-4-6 4 2-7-6-4h7z"},
      {"minier", "M6 18l4-10 3 2 5-6 3 8-4 6H6z"},
      {"sites", "M4 22V10l8-6 8 6v12M9 22v-6h6v6"},
  };
  // A key without a drawing gets three quarters of a circle, so the tile's title keeps its place
  // beside an icon.
  const QString path = paths.value(key, QStringLiteral("M12 2a10 10 0 1 0 10 10"));
  return QStringLiteral("<svg viewBox=\"0 0 24 24\" width=\"16\" height=\"16\" fill=\"none\" stroke=\"%1\" "
                        "stroke-width=\"1.8\" stroke-linecap=\"round\" stroke-linejoin=\"round\"><path d=\"%2\"/></svg>")
      .arg(esc(accent), path);
}

namespace {

// Works on copies, which leaves the caller's map in its own order. Anything that is not an array
// gives an empty list, and the pages are then drawn without tiles.
std::vector<Json> tilesInDisplayOrder(const Json& tiles) {
  std::vector<Json> sorted;
  if (tiles.is_array()) sorted.assign(tiles.begin(), tiles.end());
  // The rank is the position in kCoverTileOrder: "rga" at 8 comes after "cote" at 7. A key missing
  // from that list has rank -1 and therefore comes before "seisme" at 0. Several such tiles
  // compare as equal, and the stable sort keeps them in the order they arrived.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
    return kCoverTileOrder.indexOf(coverText(a, "key")) < kCoverTileOrder.indexOf(coverText(b, "key"));
  });
  return sorted;
}

}  // namespace

// One pass over the tiles fills three things at once: the table rows, the names of the risks that
// apply and the names of those without an answer. The sentences below the table are then built
// from the two name lists, so they cannot disagree with the rows.
QString renderErpSignedConclusionHtml(const Json& cover, const Json& profile, const QString& visitDate) {
  QString rows;
  QStringList exposed, unknown;
  // The loop runs over a vector that owns its tiles. The map returned by at is only a temporary
  // and need not outlive the sort.
  for (const Json& tile : tilesInDisplayOrder(at(cover, {"synth"}))) {
    const QString title = coverText(tile, "title");
    const QString status = coverText(tile, "status");
    // An unknown tile shows the fixed "unavailable" text in place of its own value, and its detail
    // is dropped below, so that the signed page does not state a result for a source that gave
    // none.
    QString situation = status == QLatin1String("unknown") ? QString::fromUtf8(kIndisponibleText) : coverText(tile, "value");
    if (const QString detail = coverText(tile, "detail"); !detail.isEmpty() && status != QLatin1String("unknown"))
      situation += QStringLiteral(" — ") + detail;
    // "moderate" counts as exposed just like "concerned": the signed sentence knows no middle
    // level. A tile with status "ok" appears in the table only.
    if (status == QLatin1String("concerned") || status == QLatin1String("moderate")) exposed << title;
    if (status == QLatin1String("unknown")) unknown << title;
    rows += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(esc(title), esc(situation));
  }
  // An address read from a label may already end with its town: it is named once.
  const QString town = text_format::joinNonEmpty({coverText(cover, "codePostal"), coverText(cover, "commune")}, " ");
  const QString adresse = coverText(cover, "adresse").trimmed();
  // With the town "69003 Lyon", the address "8 rue des Lilas 69003 Lyon" stays as it is, while "8
  // rue des Lilas" becomes "8 rue des Lilas, 69003 Lyon". The comparison is exact and covers
  // postcode and town together; the address is trimmed first because a trailing space would defeat
  // it.
  const QString place =
      !town.isEmpty() && adresse.endsWith(town) ? adresse : text_format::joinNonEmpty({adresse, town}, ", ");
  // From here on the conclusion is markup: the rows were escaped one by one above, and each text
  // added later is escaped as it goes in.
  QString conclusion =
      QStringLiteral("<p>Synthèse établie le %1 d'après les données publiques (Géorisques, ERRIAL, IGN, BRGM) pour "
                     "l'immeuble situé %2.</p>")
          .arg(coverEsc(cover, "dateCommande"), esc(place));
  conclusion += QStringLiteral("<table><tr><th>Risque</th><th>Situation de l'immeuble</th></tr>%1</table>").arg(rows);
  // The names are joined raw and escaped once as a whole. With no exposed risk the sentence is
  // left out, and the table alone speaks.
  if (!exposed.isEmpty())
    conclusion += QStringLiteral("<p><strong>L'immeuble est concerné par : %1.</strong></p>").arg(esc(exposed.join(", ")));
  if (!unknown.isEmpty())
    conclusion += QStringLiteral("<p><strong>%1</strong> pour : %2 ; ces risques ne sont pas renseignés.</p>")
                      .arg(QString::fromUtf8(kIndisponibleText), esc(unknown.join(", ")));

  const QString numero = coverText(cover, "numeroCommande");
  // The small style block has to follow baseCss: for rules of equal weight the later one wins, and
  // placed before it, this one could be overridden.
  QString html = QStringLiteral("<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
                                "<title>État des risques et pollutions — conclusion</title>") +
                 ReportBuilders::baseCss(QStringLiteral("#DC2626")) +
                 // A page of a longer file: its own count of pages would be false there.
                 QStringLiteral("<style>@page { @bottom-center { content: none; } }</style>") +
                 QStringLiteral("</head><body><div class=\"page\">");
  html += QStringLiteral("<div class=\"report-title-block\"><h1>État des risques et pollutions</h1>"
                         "<div class=\"report-subtitle\">Rapport n° %1</div></div>")
              .arg(numero.isEmpty() ? QStringLiteral("—") : esc(numero));
  // The conclusion is passed as finished markup. The visit date goes through untouched, and an
  // empty one stands for a document made without a visit.
  html += ReportBuilders::signedConclusion(conclusion, profile, visitDate);
  return html + QStringLiteral("</div></body></html>");
}

// Returns only the boxes; the grid around them belongs to the caller.
QString renderTiles(const Json& tiles) {
  const std::vector<Json> sorted = tilesInDisplayOrder(tiles);
  QString html;
  for (const Json& t : sorted) {
    const StatusColors c = statusColor(coverText(t, "status"));
    // The nine values are filled in one pass, so a title or value containing something like "%2"
    // stays literal. The accent serves twice, for the border and for the icon's stroke. The outer
    // box is left open here because the detail line may still follow inside it.
    html += QStringLiteral("<div class=\"tile\" data-key=\"%1\" style=\"background:%2;color:%3;border-color:%4\">"
                           "<div class=\"th\">%5<span>%6</span></div>"
                           "<div class=\"tv\" style=\"background:%7;color:%8\">%9</div>")
                .arg(coverEsc(t, "key"), QLatin1String(c.bg), QLatin1String(c.text), QLatin1String(c.accent),
                     tileGlyph(coverText(t, "key"), QLatin1String(c.accent)), coverEsc(t, "title"),
                     QLatin1String(c.valueBg), QLatin1String(c.valueText), coverEsc(t, "value"));
    // The detail is shown whatever the status, unlike on the conclusion page, which drops it for
    // an unknown tile.
    if (!coverText(t, "detail").isEmpty()) html += QStringLiteral("<div class=\"td\">%1</div>").arg(coverEsc(t, "detail"));
    html += QStringLiteral("</div>");
  }
  return html;
}

// The style sheet is written into the page and the pictures arrive as data URLs, so the page can
// be printed without loading anything.
QString renderErpCoverHtml(const Json& cover) {
  const QString numero = coverText(cover, "numeroCommande");
  QString html = QStringLiteral("<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
                                "<title>État des Risques et Pollutions</title><style>%1</style></head><body><div class=\"page\">")
                     .arg(QString::fromUtf8(kCoverStyle));
  html += QStringLiteral("<div class=\"header\"><div class=\"diag\">%1</div><div class=\"num\"><div class=\"lbl\">Rapport</div>"
                         "<div class=\"val\">%2</div></div></div>")
              .arg(coverDiagBlock(at(cover, {"diag"})), numero.isEmpty() ? QStringLiteral("—") : esc(numero));
  html += QStringLiteral("<div class=\"title\"><div class=\"bar\"></div><div><h1>État des risques et pollutions</h1>"
                         "<div class=\"sub\">Articles L.125-5 à L.125-7 · R.125-26 · Code de l'environnement</div></div></div>");
  html += coverHero(cover);
  html += coverFacts(cover);
  html += QStringLiteral("<div class=\"synth-head\"><span class=\"badge\">Synthèse</span><h2>État des risques de "
                         "l'immeuble</h2><span class=\"line\"></span></div>");
  html += QStringLiteral("<div class=\"tiles\">%1</div>").arg(renderTiles(at(cover, {"synth"})));
  QStringList unavailable;
  // The names are escaped one by one here and joined as markup below, so the joined text must not
  // be escaped again. When the entry is missing or empty, the amber notice is left out and the
  // tiles are followed directly by the footer.
  if (const Json list = at(cover, {"sourcesIndisponibles"}); list.is_array())
    for (const Json& source : list) unavailable << esc(textOf(source));
  if (!unavailable.isEmpty())
    html += QStringLiteral("<div class=\"na\"><b>%1</b> : %2 n'ont pas répondu lors de la collecte des données ; "
                           "les réponses qui en dépendent ne sont pas renseignées.</div>")
                .arg(QString::fromUtf8(kIndisponibleText), unavailable.join(QStringLiteral(", ")));
  // The automatic top margin of the footer takes up the free height of the page column and holds
  // it at the bottom edge, however many tiles or notices come before it.
  html += QStringLiteral("<div class=\"footer\"><span><span class=\"pill\">Source</span><b>georisques.gouv.fr</b> · ERRIAL · "
                         "IGN · BRGM</span><span>Rapport établi selon les données officielles au %1</span></div>")
              .arg(coverEsc(cover, "dateCommande"));
  return html + QStringLiteral("</div></body></html>");
}

}  // namespace erp
