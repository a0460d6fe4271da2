/*
 * Builds the HTML shared by the survey reports: style sheet, identity header, signature, photos
 * and closing lines, which document() assembles around a body made elsewhere. Values from the
 * records are escaped as they enter the markup, while arguments that are already HTML go in as
 * they are. Stored image paths become data URIs through toDataUri, which accepts files inside
 * Documents. While a DeferredReportPhotos is collecting on the thread, toDataUri returns short
 * placeholders instead, and resolve() must later be run on the finished text to put the real
 * images in.
 */
#include "features/rapports/report_builders.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtDebug>

#include "features/rapports/report_context.h"
#include "features/rapports/report_values.h"
#include "platform/image_limits.h"
#include "shared/clock.h"
#include "shared/print_photo.h"
#include "shared/random.h"
#include "shared/text_format.h"

namespace {

using report_values::has;
using report_values::text;

// The first of the keys that holds a value (the profile form and the
// certifications table name some fields differently).
QString firstText(const Json& map, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (has(map, key)) return text(map, key);
  return {};
}

QString e(const Json& map, const char* key) { return ReportBuilders::esc(text(map, key)); }

using report_values::attr;

// An image of the profile (logo, signature): only a data URI (or the placeholder of one
// being read) is ever shown.
QString profileImage(const Json& profile, const char* key, const char* style) {
  const QString uri = text(profile, key);
  // A plain stored path yields nothing here, so withProfileImages has to run on the profile before
  // the header or the signature block is built. Placeholders pass only while the collection that
  // issued them is active on this thread.
  if (!uri.startsWith(QLatin1String("data:")) && !DeferredReportPhotos::isPlaceholder(uri)) return {};
  return QStringLiteral("<img src=\"%1\" style=\"%2\">").arg(attr(uri), QLatin1String(style));
}

QString companyOrDefault(const Json& profile) {
  return has(profile, "raison_sociale") ? e(profile, "raison_sociale") : QStringLiteral("TARVELINKO");
}

QString siretOrDash(const Json& profile) {
  return has(profile, "siret") ? e(profile, "siret") : QStringLiteral("—");
}

const char* const kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                               "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// Accepts a column that holds JSON as text. Null reads as an empty list rather than as an error;
// text that does not parse comes back discarded, which callers must test before using the value.
Json decodeText(const Json& value) {
  const QString source = value.is_null() ? QStringLiteral("[]") : json::textForm(value);
  return json::tryParse(source);
}

}  // namespace

ReportBuilders::ReportBuilders(QString documentsDir) : documentsDir_(std::move(documentsDir)) {}

QString ReportBuilders::esc(const Json& value) { return value.is_null() ? QString() : esc(json::textForm(value)); }

QString ReportBuilders::esc(const QString& value) { return report_values::escText(value); }

QString ReportBuilders::printDate() {
  const QDate today = Clock::nowDateTime().date();
  // Day and year are zero-padded, so 5 March 2024 prints as "05 mars 2024". The month table starts
  // at 0 while QDate counts months from 1, hence the subtraction.
  return QStringLiteral("%1 %2 %3")
      .arg(today.day(), 2, 10, QChar('0'))
      .arg(QString::fromUtf8(kMonths[today.month() - 1]))
      .arg(today.year(), 4, 10, QChar('0'));
}

// The accent is pasted into the rules as given, so it must be a valid CSS colour. Order matters
// between rules of equal weight: the conclusion-warn and conclusion-danger variants come after
// conclusion in order to override its background and border.
QString ReportBuilders::baseCss(const QString& accent) {
  const QStringList rules{
      "@page { margin: 14mm 12mm 16mm 12mm; @bottom-center { content: \"Page \" counter(page) \" / \" "
      "counter(pages); font-size: 8pt; color: #999; } }",
      "* { box-sizing: border-box; margin: 0; padding: 0; }",
      "body { font-family: Arial, Helvetica, sans-serif; color: #2c2c2c; font-size: 11pt; line-height: 1.5; }",
      ".page { padding: 28px 36px; page-break-after: always; }",
      ".report-end { text-align: center; font-size: 9pt; color: #888; margin-top: 22px; padding-top: 10px; "
      "border-top: 1px dashed #ccc; }",
      ".report-ref { font-size: 8.5pt; color: #777; text-align: center; margin-top: 4px; }",
      ".report-header { display: flex; justify-content: space-between; align-items: flex-start; "
      "border-bottom: 3px solid ACCENT; padding-bottom: 14px; margin-bottom: 24px; }",
      ".report-logo { font-size: 20px; font-weight: 900; color: ACCENT; letter-spacing: -0.5px; }",
      ".report-company { text-align: right; font-size: 9pt; color: #666; line-height: 1.6; }",
      ".report-title-block { text-align: center; margin-bottom: 24px; border: 1px solid #dde; border-radius: 6px; "
      "padding: 18px 12px; background: linear-gradient(135deg, #f8f9fc 0%, #eef2fb 100%); }",
      ".report-title-block h1 { font-size: 20px; color: ACCENT; margin-bottom: 6px; }",
      ".report-subtitle { font-size: 10pt; color: #555; }",
      ".info-grid { display: grid; grid-template-columns: 1fr 1fr; gap: 14px; margin-bottom: 22px; }",
      ".info-card { border: 1px solid #e0e0f0; border-radius: 6px; padding: 12px 14px; }",
      ".info-card h3 { font-size: 8pt; text-transform: uppercase; color: #999; letter-spacing: .5px; "
      "margin-bottom: 6px; }",
      ".info-card p { font-size: 10pt; color: #333; }",
      ".section-title { background: ACCENT; color: #fff; font-weight: 700; font-size: 11pt; padding: 7px 14px; "
      "border-radius: 4px; margin: 20px 0 10px; }",
      ".sub-section { font-weight: 700; font-size: 10pt; color: ACCENT; margin: 14px 0 6px; "
      "border-left: 3px solid ACCENT; padding-left: 9px; }",
      "table { width: 100%; border-collapse: collapse; margin-bottom: 14px; font-size: 9.5pt; }",
      "th { background: #f4f6fb; color: #444; font-weight: 700; padding: 7px 8px; text-align: left; "
      "border: 1px solid #dde; }",
      "td { padding: 6px 8px; border: 1px solid #dde; vertical-align: top; }",
      "tr:nth-child(even) { background: #fafbff; }",
      ".anomalie-row { background: #fff6f6 !important; }",
      ".badge { display: inline-block; padding: 2px 9px; border-radius: 12px; font-size: 8.5pt; font-weight: 700; "
      "color: #fff; white-space: nowrap; }",
      ".badge-ok { background: #16a34a; }",
      ".badge-so { background: #64748b; }",
      ".badge-nv { background: #9ca3af; }",
      ".badge-n { background: #dc2626; }",
      ".badge-dgi { background: #7f1d1d; }",
      ".badge-a2 { background: #b45309; }",
      ".badge-a1 { background: #d97706; }",
      ".summary-box { border: 2px solid ACCENT; border-radius: 8px; padding: 14px; margin-bottom: 22px; }",
      ".summary-box h2 { color: ACCENT; font-size: 13pt; margin-bottom: 10px; }",
      ".summary-row { display: flex; justify-content: space-between; padding: 4px 0; "
      "border-bottom: 1px solid #eee; }",
      ".summary-row:last-child { border-bottom: none; }",
      ".photos-grid { display: flex; flex-wrap: wrap; gap: 10px; margin-top: 8px; }",
      ".photo-item { width: 140px; height: 110px; object-fit: cover; border-radius: 4px; "
      "border: 1px solid #ccc; }",
      ".photo-caption { font-size: 8pt; color: #777; text-align: center; margin-top: 2px; }",
      ".conclusion { background: #f0fdf4; border: 1px solid #86efac; border-radius: 6px; padding: 14px; "
      "margin-top: 20px; }",
      ".conclusion h3 { color: #166534; margin-bottom: 6px; }",
      ".conclusion-warn { background: #fff7ed; border-color: #fdba74; }",
      ".conclusion-warn h3 { color: #9a3412; }",
      ".conclusion-danger { background: #fff1f2; border-color: #fca5a5; }",
      ".conclusion-danger h3 { color: #991b1b; }",
      ".report-footer { text-align: center; font-size: 8pt; color: #aaa; margin-top: 28px; padding-top: 10px; "
      "border-top: 1px solid #eee; }",
      ".mention-legale { background: #f9f9f9; border: 1px dashed #ccc; border-radius: 4px; padding: 10px 14px; "
      "font-size: 8.5pt; color: #555; margin-top: 14px; }",
      // On paper: a card, a box, the energy label or a photo with its caption stays on one
      // page; a title stays with what follows it; a table never runs past the margins.
      ".info-card, .summary-box, .conclusion, .mention-legale, .dpe-labels, .photos-grid > div, tr, "
      ".signed-conclusion { break-inside: avoid; page-break-inside: avoid; }",
      // A note that leads into a table stays with it too, and so does the end of the report
      // with what precedes it: no page holds only a heading and its note, or only the end.
      ".section-title, .sub-section, h1, h2, h3, .lead-in { break-after: avoid; page-break-after: avoid; }",
      ".report-end, .report-ref, .report-footer { break-before: avoid; page-break-before: avoid; }",
      // A word is cut only in a body cell, and only when it cannot fit whole: headers, codes
      // and figures keep their words, or every column of a wide table gets cut mid-word.
      "td { overflow-wrap: anywhere; }",
      "th { overflow-wrap: normal; }",
      "td code { white-space: nowrap; }",
      "td .photo-item { height: auto; }",
      "img { max-width: 100%; }",
      ".page-break { page-break-before: always; }",
  };
  QString out = QStringLiteral("<style>\n");
  // The word ACCENT is a marker replaced throughout each rule, so no rule may contain it in
  // capitals for another purpose. The rule is copied first because the list is const and replace()
  // works in place.
  for (const QString& rule : rules) out += QStringLiteral("  ") + QString(rule).replace("ACCENT", accent) + '\n';
  out += QStringLiteral("</style>\n");
  return out;
}

// The match is exact, case included: "CREP" gives "plomb" while "crep" gives an empty string.
// sharedHeader uses the result to choose the certifications it prints, so a new kind of report
// needs its pair here.
QString ReportBuilders::domainOfKind(const QString& kindCode) {
  static const QList<std::pair<const char*, const char*>> domains{
      {"AMT", "amiante"}, {"CREP", "plomb"}, {"HAP", "hap"},         {"GAZ", "gaz"},
      {"ELE", "electricite"}, {"DPE", "dpe"}, {"TER", "termites"}, {"MES", "mesurage"}};
  for (const auto& [kind, domain] : domains)
    if (kindCode == QLatin1String(kind)) return QString::fromLatin1(domain);
  return {};
}

QString ReportBuilders::sharedHeader(const ReportRecords& r, const QString& title, const QString& norm,
                                     const QString& domain, const QString& visitDate) const {
  const Json& p = r.profile;
  // Only the report's own domain: another domain's certificate would certify what this
  // report is not about.
  QStringList certs;
  for (const Json& c : certificationsFor(p, domain)) certs << esc(certificationLine(c));
  const QString certText = certs.join(QStringLiteral("<br>"));
  // Whether the card appears depends on the domain, not on what the profile holds. A domain with a
  // certification keyword and no matching certification still gets the card, with the text that
  // says there is none.
  const bool certificationRequired = !certificationKeyword(domain).isEmpty();

  QString logo = profileImage(p, "logo_uri", "max-height:52px;max-width:200px;object-fit:contain;margin-bottom:4px");
  // Without a usable logo image the company name takes its place, so the left side of the header
  // is never empty.
  if (logo.isEmpty()) logo = QStringLiteral("<div class=\"report-logo\">") + companyOrDefault(p) + QStringLiteral("</div>");

  const QString name = e(p, "prenom") + ' ' + e(p, "nom");
  QString out;
  out += QStringLiteral("<div class=\"report-header\"><div>") + logo +
         QStringLiteral("<div style=\"font-size:9pt;color:#555;margin-top:4px\">") + name +
         QStringLiteral("<br>SIRET : ") + siretOrDash(p) + QStringLiteral("</div></div>");
  out += QStringLiteral("<div class=\"report-company\">") + e(p, "adresse_numero") + ' ' + e(p, "adresse_rue") +
         QStringLiteral("<br>") + e(p, "code_postal") + ' ' + e(p, "ville") + QStringLiteral("<br>") +
         e(p, "telephone_mobile") + QStringLiteral(" | ") + e(p, "email") + QStringLiteral("</div></div>\n");

  out += QStringLiteral("<div class=\"report-title-block\"><h1>") + esc(title) + QStringLiteral("</h1>");
  out += QStringLiteral("<p class=\"report-subtitle\">Norme applicable : <strong>") + esc(norm) +
         QStringLiteral("</strong></p>");
  out += QStringLiteral("<p class=\"report-subtitle\">Date de visite : <strong>") +
         (visitDate.isEmpty() ? QStringLiteral("N/A") : esc(text_format::frenchDate(visitDate))) +
         QStringLiteral("</strong>&nbsp;|&nbsp;Imprimé le : <strong>") + printDate() + QStringLiteral("</strong></p>");
  out += QStringLiteral("<p class=\"report-subtitle\">Référence mission : <strong>") + e(r.mission, "reference") +
         QStringLiteral("</strong></p></div>\n");

  // Heading and content are inserted without escaping because the content carries tags such as
  // strong and br. Each value from the records must therefore go through e() or esc() before it is
  // passed in.
  const auto card = [](const QString& heading, const QString& content) {
    return QStringLiteral("<div class=\"info-card\"><h3>") + heading + QStringLiteral("</h3><p>") + content +
           QStringLiteral("</p></div>\n");
  };
  const Json& c = r.client;
  const Json& b = r.bien;
  out += QStringLiteral("<div class=\"info-grid\">\n");
  out += card(QStringLiteral("Donneur d'ordre / Client"),
              QStringLiteral("<strong>") + e(c, "prenom") + ' ' + e(c, "nom") + QStringLiteral("</strong><br>") +
                  e(c, "adresse_facturation_numero") + ' ' + e(c, "adresse_facturation_rue") +
                  QStringLiteral("<br>") + e(c, "code_postal") + ' ' + e(c, "ville"));
  out += card(QStringLiteral("Bien diagnostiqué"),
              QStringLiteral("<strong>") + e(b, "type_bien") + QStringLiteral("</strong> — construit en ") +
                  (has(b, "annee_construction") ? e(b, "annee_construction") : QStringLiteral("N/A")) +
                  QStringLiteral("<br>") + e(b, "adresse_numero") + ' ' + e(b, "adresse_rue") +
                  QStringLiteral("<br>") + e(b, "code_postal") + ' ' + e(b, "ville"));
  const QString company = text(p, "raison_sociale");
  out += card(QStringLiteral("Diagnostiqueur"),
              QStringLiteral("<strong>") + name + QStringLiteral("</strong><br>") +
                  (company.isEmpty() ? QString() : esc(company) + QStringLiteral("<br>")) +
                  QStringLiteral("SIRET : ") + siretOrDash(p));
  if (certificationRequired)
    out += card(QStringLiteral("Certification"),
                certText.isEmpty() ? QString::fromUtf8(kAucuneCertification) : certText);
  // The same identity on every report: the insurance too.
  out += card(QStringLiteral("Assurance RC Pro"), esc(insuranceLine(profileInsurance(p))));
  out += QStringLiteral("</div>\n");
  return out;
}

QString ReportBuilders::sharedFooter(const Json& profile) {
  return QStringLiteral("<div class=\"report-footer\">Document établi conformément à la réglementation en vigueur — ") +
         companyOrDefault(profile) + QStringLiteral(" — ") + e(profile, "prenom") + ' ' + e(profile, "nom") +
         QStringLiteral("</div>");
}

// A mission reference "M-12" with kind "DPE" gives "M-12-DPE"; without a reference the number is
// "RAPPORT-DPE". The result is plain text, which reportEnd escapes.
QString ReportBuilders::numeroRapport(const Json& mission, const QString& kindCode) {
  const QString reference = text(mission, "reference");
  return reference.isEmpty() ? QStringLiteral("RAPPORT-") + kindCode : reference + '-' + kindCode;
}

QString ReportBuilders::reportEnd(const QString& numero) {
  return QStringLiteral("<div class=\"report-end\">— Fin du rapport —</div><div class=\"report-ref\">Rapport n° ") +
         esc(numero) + QStringLiteral("</div>");
}

QString ReportBuilders::signatureBlock(const Json& profile, const QString& visitDate) {
  // The company stamp reuses the profile's logo. If either image is missing its box stays, kept
  // open by min-height, which leaves room to stamp or sign the printed page by hand.
  const QString stamp = profileImage(profile, "logo_uri", "max-height:56px;max-width:150px;object-fit:contain");
  const QString signature = profileImage(profile, "signature_uri", "max-height:70px;max-width:200px;object-fit:contain");
  const QString ville = text(profile, "ville");
  QString out = QStringLiteral("<div class=\"section-title\">Signature</div>\n");
  out += QStringLiteral(
      "<div style=\"display:flex;justify-content:space-between;gap:24px;page-break-inside:avoid\">"
      "<div style=\"flex:1\"><p style=\"font-size:9pt;color:#555;margin-bottom:4px\">Cachet de l'entreprise</p>"
      "<div style=\"min-height:60px;border:1px dashed #ccc;border-radius:4px;padding:6px\">");
  out += stamp + QStringLiteral("</div></div>");
  out += QStringLiteral("<div style=\"flex:1;text-align:right\"><p style=\"font-size:9.5pt\">");
  // An empty visit date drops the whole line here, unlike the header, which prints "N/A". The date
  // after the town is the day of printing, not that of the visit.
  if (!visitDate.isEmpty()) {
    out += QStringLiteral("Visite effectuée le <strong>") + esc(text_format::frenchDate(visitDate)) +
           QStringLiteral("</strong><br>");
  }
  out += QStringLiteral("Fait à <strong>") + (ville.isEmpty() ? QStringLiteral("—") : esc(ville)) +
         QStringLiteral("</strong>, le <strong>") + printDate() + QStringLiteral("</strong></p>");
  out += QStringLiteral("<p style=\"font-size:9.5pt;margin-top:8px\"><strong>") + e(profile, "prenom") + ' ' +
         e(profile, "nom") +
         QStringLiteral("</strong><br><span style=\"font-size:8.5pt;color:#777\">Signature de l'opérateur</span></p>");
  out += QStringLiteral("<div style=\"min-height:70px;margin-top:4px\">") + signature +
         QStringLiteral("</div></div></div>\n");
  return out;
}

// The survey's own visit date wins, then the mission's appointment, then the mission's visit date.
// With no date in the survey and both in the mission, date_rdv is the one returned; empty means
// none of the three is filled in.
QString ReportBuilders::signatureVisitDate(const Json& surveyRow, const Json& mission) {
  for (const QString& visit : {text(surveyRow, "date_visite"), text(mission, "date_rdv"), text(mission, "date_visite")})
    if (!visit.isEmpty()) return visit;
  return {};
}

// The wrapper's class is what keeps the conclusion and the signature on one page: baseCss forbids
// a break inside it. conclusionHtml must already be escaped HTML, as it is inserted unchanged.
QString ReportBuilders::signedConclusion(const QString& conclusionHtml, const Json& profile, const QString& visitDate) {
  return QStringLiteral("<div class=\"signed-conclusion\">\n<div class=\"section-title\">Conclusion</div>\n") +
         conclusionHtml + signatureBlock(profile, visitDate) + QStringLiteral("</div>\n");
}

// An empty list gives an empty string in both this note and nonVisitesTable, so a builder can add
// them unconditionally without leaving a bare heading in the report.
QString ReportBuilders::nonVisitesNote(const QList<survey_conclusion::LocalNonVisite>& locaux) {
  if (locaux.isEmpty()) return {};
  return QStringLiteral("<p style=\"font-weight:700;color:#9a3412\">") +
         esc(survey_conclusion::locauxNonVisitesTexte(int(locaux.size()))) + QStringLiteral("</p>\n");
}

QString ReportBuilders::nonVisitesTable(const QList<survey_conclusion::LocalNonVisite>& locaux) {
  if (locaux.isEmpty()) return {};
  QString out = QStringLiteral("<div class=\"section-title\">Locaux non visités</div>\n<table><thead><tr><th>Local</th>"
                               "<th>Motif</th></tr></thead><tbody>\n");
  for (const survey_conclusion::LocalNonVisite& l : locaux)
    out += QStringLiteral("<tr><td>") + esc(l.piece) + QStringLiteral("</td><td>") + esc(l.motif) +
           QStringLiteral("</td></tr>\n");
  return out + QStringLiteral("</tbody></table>\n");
}

QString ReportBuilders::assuranceLine(const Json& profile) {
  const Json insurance = profileInsurance(profile);
  // No insurer recorded means no line at all, whereas the card in sharedHeader is printed in
  // either case.
  if (text(insurance, "compagnie").isEmpty()) return {};
  return QStringLiteral("Assurance RC Pro : ") + esc(insuranceLine(insurance));
}

QString ReportBuilders::unreadablePhotoUri() {
  // Built on first use and then shared by later calls; C++ makes the initialisation of a local
  // static thread-safe. The constant value also lets profileImageUri recognise this image by plain
  // comparison.
  static const QString uri = [] {
    const QString svg = QStringLiteral(
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"160\" viewBox=\"0 0 240 160\">"
                            "<rect x=\"0.5\" y=\"0.5\" width=\"239\" height=\"159\" fill=\"#f2f2f2\" stroke=\"#999\"/>"
                            "<text x=\"120\" y=\"86\" font-family=\"sans-serif\" font-size=\"16\" fill=\"#555\" "
                            "text-anchor=\"middle\">%1</text></svg>")
                            .arg(image_limits::unreadableText());
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toUtf8().toBase64());
  }();
  return uri;
}

// Returns a reference to the thread's pointer so that Collecting can both read and replace it.
// Each thread has its own, so a report built on one thread does not divert the photos of another.
DeferredReportPhotos*& DeferredReportPhotos::active() {
  thread_local DeferredReportPhotos* collecting = nullptr;
  return collecting;
}

// Remembers the collection that was active so that scopes can nest: the inner one receives the
// photos until its destructor restores the outer one. Scopes must end in the reverse order of
// their creation, and the photos object must outlive its scope, since a bare pointer to it is
// kept.
DeferredReportPhotos::Collecting::Collecting(DeferredReportPhotos& photos) : previous_(active()) { active() = &photos; }

DeferredReportPhotos::Collecting::~Collecting() { active() = previous_; }

// The fresh identifier ties a placeholder to this instance, so resolve() passes over the
// placeholders of another collection and any ordinary text that happens to start with
// "deferred-photo:".
DeferredReportPhotos::DeferredReportPhotos()
    : prefix_(QStringLiteral("deferred-photo:") + newUuid() + QLatin1Char(':')) {}

bool DeferredReportPhotos::isPlaceholder(const QString& text) {
  // Outside a Collecting scope the answer is false even for a genuine placeholder, so the code
  // that prints profile images has to run inside the scope.
  const DeferredReportPhotos* collecting = active();
  return collecting && text.startsWith(collecting->prefix_);
}

QString DeferredReportPhotos::add(const QString& file, bool pngName) {
  photos_.append(Photo{file, pngName});
  // The number is the photo's index in the list: the first photo gives the prefix followed by
  // "0;". The semicolon marks where the number ends, so 1 followed by other digits in the text
  // cannot be read as 12.
  return prefix_ + QString::number(photos_.size() - 1) + QLatin1Char(';');
}

// Scans the text from left to right and copies what lies between placeholders. With one photo,
// "A", its placeholder, then "B" becomes "A", the data URI, "B". A photo added once but present
// twice in the text is read and converted at each place. The collection itself is unchanged.
QString DeferredReportPhotos::resolve(const QString& text) const {
  QString out;
  qsizetype from = 0;
  for (;;) {
    const qsizetype at = text.indexOf(prefix_, from);
    if (at < 0) break;
    const qsizetype start = at + prefix_.size();
    const qsizetype end = text.indexOf(QLatin1Char(';'), start);
    bool ok = false;
    const qsizetype index = end < 0 ? -1 : text.mid(start, end - start).toLongLong(&ok);
    // A prefix without its semicolon, with something other than a number or with an index outside
    // the list is no placeholder of ours. The prefix is copied as ordinary text and the search
    // resumes just after it, which guarantees that the loop advances.
    if (!ok || index < 0 || index >= photos_.size()) {
      out += QStringView(text).mid(from, start - from);
      from = start;
      continue;
    }
    out += QStringView(text).mid(from, at - from);
    const Photo& photo = photos_[index];
    // A file gone or unreadable since the report named it is said so in its place.
    QFile file(photo.file);
    const QByteArray original = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    out += original.isEmpty() || file.error() != QFileDevice::NoError ? ReportBuilders::unreadablePhotoUri()
                                                                     : ReportBuilders::printUri(original, photo.pngName);
    // Resumes after the semicolon, which belongs to the placeholder and must not show in the
    // output.
    from = end + 1;
  }
  out += QStringView(text).mid(from);
  return out;
}

// Checks the path as text first, then the real file, and reads pixels last. An empty result means
// there is no image to show; callers leave it out. A file inside Documents that is refused as a
// picture gives the "unreadable" image instead, so the two outcomes differ for the reader of the
// report.
QString ReportBuilders::toDataUri(const QString& path) const {
  if (path.isEmpty() || path.contains(QChar(0))) return {};
  const QString base = QDir::cleanPath(QFileInfo(documentsDir_).absoluteFilePath());
  // Stored paths use "/"; an absolute one is taken as is, but only inside Documents:
  // a report that is then e-mailed must not carry any other file of the machine.
  QString full;
  if (path.startsWith('/')) {
    full = QDir::cleanPath(path);
    // The raw path is searched for ".." because cleanPath has already folded it away in full:
    // "/docs/a/../b.jpg" would otherwise pass as "/docs/b.jpg".
    if (path.split('/').contains(QStringLiteral(".."))) return {};
  } else {
    // Empty segments are dropped, so "photos//a.jpg" becomes "photos/a.jpg" under Documents.
    // Backslashes are refused because Windows treats them as separators, which would hide a ".."
    // from the split on "/".
    const QStringList segments = path.split('/', Qt::SkipEmptyParts);
    if (segments.isEmpty() || segments.contains(QStringLiteral("..")) || path.contains('\\')) return {};
    full = QDir::cleanPath(base + '/' + segments.join('/'));
  }
  const QFileInfo info(full);
  if (!info.isFile()) return {};
  const QString canonicalBase = QFileInfo(base).canonicalFilePath();
  // Canonical paths have their symbolic links resolved, so a link placed in Documents that leads
  // elsewhere is refused. The added "/" matters: without it "/home/u/Documents2/x.png" would count
  // as being inside "/home/u/Documents". An empty base, when the folder does not exist, would
  // match any absolute path and is rejected first.
  if (canonicalBase.isEmpty() || !info.canonicalFilePath().startsWith(canonicalBase + '/')) return {};

  // A file that is no picture, or one beyond the limits, is said so in its place: the
  // report neither carries it nor drops it without a word.
  QImageReader reader(full);
  if (!image_limits::fits(reader)) return unreadablePhotoUri();
  const bool pngName = info.suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
  // Read then, one at a time: 200 camera photos are not held in memory at once.
  if (DeferredReportPhotos* deferred = DeferredReportPhotos::active()) return deferred->add(full, pngName);
  QFile file(full);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray original = file.readAll();
  if (file.error() != QFileDevice::NoError) return {};
  return printUri(original, pngName);
}

QString ReportBuilders::profileImageUri(const QString& stored) const {
  // A data URI is already in its final form, and an empty value means no image was chosen, so
  // neither is worth a warning.
  if (stored.isEmpty() || stored.startsWith(QLatin1String("data:"))) return stored;
  QString uri = toDataUri(stored);
  // A logo or signature that cannot be shown is dropped rather than replaced by the "unreadable"
  // drawing, which would look odd as a company logo; sharedHeader then prints the company name.
  if (uri == unreadablePhotoUri()) uri.clear();
  if (uri.isEmpty())
    qWarning().noquote() << "profile image left out of the report:" << stored
                         << "(missing, unreadable or outside Documents)";
  return uri;
}

// Works on a copy, so the caller's profile keeps its stored paths. A path that yields no image is
// overwritten with null, so that it does not stay behind as if it were an image source.
Json ReportBuilders::withProfileImages(const Json& profile) const {
  Json out = profile;
  for (const char* key : {"logo_uri", "signature_uri"}) {
    const QString stored = text(profile, key);
    if (stored.isEmpty() || stored.startsWith(QLatin1String("data:"))) continue;
    const QString uri = profileImageUri(stored);
    out[key] = uri.isEmpty() ? Json(nullptr) : Json(uri.toStdString());
  }
  return out;
}

QString ReportBuilders::printUri(const QByteArray& original, bool pngName) {
  // At print size: a report of camera photos stays small enough to be e-mailed.
  const std::optional<print_photo::Photo> photo = print_photo::forReport(original);
  if (!photo) return unreadablePhotoUri();
  const QByteArray& bytes = photo->bytes;
  // The type follows the converted bytes before the file name: a ".png" that forReport turned into
  // a JPEG is declared as image/jpeg, and image/png is used when the bytes are not JPEG and the
  // name ended in ".png".
  const QString mime = !photo->jpeg && pngName ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
  // Photos make most of a report: each is converted once, straight into its text.
  const QByteArray base64 = bytes.toBase64();
  QString uri;
  // 5 is the length of "data:" and 8 that of ";base64,". For image/jpeg that makes 23 characters
  // ahead of the payload, and the exact size avoids reallocating a string that may run to
  // megabytes.
  uri.reserve(5 + mime.size() + 8 + base64.size());
  uri += QLatin1String("data:");
  uri += mime;
  uri += QLatin1String(";base64,");
  uri += QLatin1String(base64);
  return uri;
}

// Keeps the order of the paths and leaves out those that give no image, so the result can be
// shorter than the input and its positions do not map back to it. A null element is looked up as a
// file named "null".
QStringList ReportBuilders::convertPhotos(const Json& paths) const {
  QStringList out;
  if (!paths.is_array()) return out;
  for (const Json& p : paths) {
    const QString uri = toDataUri(p.is_null() ? QStringLiteral("null") : json::textForm(p));
    if (!uri.isEmpty()) out << uri;
  }
  return out;
}

QString ReportBuilders::photosHtml(const QStringList& dataUris, const QString& caption) {
  if (dataUris.isEmpty()) return {};
  const QString escapedCaption = esc(caption);
  const QLatin1String open("<div><img class=\"photo-item\" src=\""), middle("\"><p class=\"photo-caption\">"),
      close("</p></div>");
  // The 64 covers the surrounding grid tags, which take 31 characters. The total is an estimate
  // from unescaped URIs: should attr() lengthen one, the string simply grows. The same caption
  // goes under each photo.
  qsizetype size = 64;
  for (const QString& uri : dataUris) size += open.size() + uri.size() + middle.size() + escapedCaption.size() + close.size();
  QString out;
  out.reserve(size);
  out += QLatin1String("<div class=\"photos-grid\">");
  for (const QString& uri : dataUris) {
    out += open;
    out += attr(uri);
    out += middle;
    out += escapedCaption;
    out += close;
  }
  out += QLatin1String("</div>");
  return out;
}

// All or nothing: one element that is not an object empties the whole list, so [{"a":1}, 3] gives
// no entries. Callers can then read fields from each element without testing its type.
QList<Json> ReportBuilders::jsonList(const Json& value) {
  const Json decoded = decodeText(value);
  if (decoded.is_discarded() || !decoded.is_array()) return {};
  QList<Json> out;
  for (const Json& element : decoded) {
    if (!element.is_object()) return {};
    out << element;
  }
  return out;
}

QStringList ReportBuilders::jsonStrList(const Json& value) {
  const Json decoded = decodeText(value);
  if (decoded.is_discarded() || !decoded.is_array()) return {};
  QStringList out;
  // More lenient than jsonList: numbers and other values are kept in their text form, and null
  // becomes the text "null", so positions still match those of the stored array.
  for (const Json& element : decoded) out << (element.is_null() ? QStringLiteral("null") : json::textForm(element));
  return out;
}

QString ReportBuilders::document(const Frame& frame, const ReportRecords& records, const QString& body) const {
  QString out = QStringLiteral("<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"UTF-8\"><title>") +
                esc(frame.documentTitle) + QStringLiteral("</title>");
  // extraStyle lands after the closing style tag of baseCss, so it has to bring its own style
  // element. Coming later, its rules win over the shared ones of equal weight.
  out += baseCss(frame.accent) + frame.extraStyle;
  out += QStringLiteral("</head>\n<body><div class=\"page\">\n");
  out += sharedHeader(records, frame.title, frame.norm, domainOfKind(frame.kindCode), frame.visitDate);
  // Closes the page div opened above along with body and html, so the body passed in must have its
  // own tags balanced.
  const QString end = reportEnd(numeroRapport(records.mission, frame.kindCode)) + '\n' +
                      sharedFooter(records.profile) + QStringLiteral("</div></body></html>");
  // The body holds the photos: copied once, into room made for it.
  out.reserve(out.size() + body.size() + end.size());
  out += body;
  out += end;
  return out;
}

// The column holds a list encoded as text; it is decoded, then rebuilt as a JSON array because
// that is what convertPhotos takes. Text that does not decode to a list gives no photos.
QStringList ReportBuilders::photosOf(const Json& stored) const {
  Json paths = Json::array();
  for (const QString& p : jsonStrList(stored)) paths.push_back(json::str(p));
  return convertPhotos(paths);
}

// The status is tested before the flag: "SO", "NV" and an empty status keep their neutral badge
// even when anomalie is true. For any other status the flag alone chooses between the red and the
// green badge.
QString ReportBuilders::statutBadge(const Json& statut, bool anomalie) {
  const QString s = statut.is_null() ? QString() : json::textForm(statut);
  if (s == QLatin1String("SO")) return QStringLiteral("<span class=\"badge badge-so\">Sans objet</span>");
  if (s == QLatin1String("NV")) return QStringLiteral("<span class=\"badge badge-nv\">Non vérifié</span>");
  if (s.isEmpty()) return QStringLiteral("<span class=\"badge badge-nv\">—</span>");
  return anomalie ? QStringLiteral("<span class=\"badge badge-n\">Anomalie</span>")
                  : QStringLiteral("<span class=\"badge badge-ok\">Sans anomalie</span>");
}

QString ReportBuilders::titulaireCard(const Json& row) {
  using report_values::escOrDash;
  // A missing surname or address shows a dash, while a missing first name, postcode or town just
  // leaves a blank.
  return QStringLiteral("<div class=\"info-card\"><h3>Titulaire du contrat</h3><p><strong>") +
         e(row, "titulaire_prenom") + ' ' + escOrDash(row, "titulaire_nom") + QStringLiteral("</strong></p><p>") +
         escOrDash(row, "titulaire_adresse") + QStringLiteral("</p><p>") + e(row, "titulaire_cp") + ' ' +
         e(row, "titulaire_ville") + QStringLiteral("</p></div>\n");
}

QString ReportBuilders::meterPhoto(const Json& row) const {
  const QString path = text(row, "photo_compteur");
  const QString uri = path.isEmpty() ? QString() : toDataUri(path);
  // Without a photo the whole block goes, title included, so that no caption stands over an empty
  // frame.
  if (uri.isEmpty()) return {};
  return QStringLiteral(
             "<div style=\"margin-bottom:14px\"><p style=\"font-weight:700;font-size:9pt;color:#555;"
             "margin-bottom:4px\">Photo du compteur</p><img src=\"") +
         attr(uri) + QStringLiteral("\" style=\"max-width:200px;border-radius:4px;border:1px solid #ccc\"></div>\n");
}
