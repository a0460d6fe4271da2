/*
 * Builds a mission's technical file: printed reports are loaded and sorted into kinds by their
 * labels, a cover is rendered from HTML, and everything is merged into one PDF that is stored and
 * recorded. The kind keys tie the steps together, since they decide which older report is
 * deselected, which ordered diagnostics are missing and which certificates are appended. makeDdt
 * drives the run and continues in a callback once the cover is rendered. From there on, inputs are
 * known by their position in one list, which the merge uses to report what it skipped or took
 * whole.
 */
#include "features/rapports/ddt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>


#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "data/db/drift_db.h"
#include "data/db/sqlite_db.h"
#include "features/diagnostiqueur/diagnostiqueur_pdf_store.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/report_attachments.h"
#include "features/rapports/report_context.h"
#include "features/rapports/report_values.h"
#include "features/rapports/word_reports.h"
#include "services/pdf_document.h"
#include "shared/clock.h"
#include "platform/error_text.h"

namespace {

using report_values::escText;

// Names the cover among the parts whether it was rendered or not, so a failed one is listed as
// left out under this label.
const QString kCoverLabel = QStringLiteral("page de garde");

}  // namespace

// The first match wins, so the order of the tests is part of the result. "DPE Immeuble" contains
// both "immeuble" and "dpe" and gets "dpeic" only because that test comes first; plain "DPE" falls
// through to the last one. The keys are compared literally by listMissingDiagnostics,
// ddtDiagnostics and ddtAppendices, so a renamed key must change there too.
DdtKind guessDiagFromLabel(const QString& label) {
  const QString l = label.toLower();
  // The label is already in lower case here, so the words must be written in lower case as well;
  // fromUtf8 keeps the accent of "élec" intact for the comparison.
  const auto any = [&l](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (l.contains(QString::fromUtf8(w))) return true;
    return false;
  };
  if (any({"immeuble"})) return {"dpeic", "DPE Immeuble"};
  if (any({"termite"})) return {"termites", "Termites"};
  if (any({"hap"})) return {"hap", "HAP"};
  if (any({"erp", "risques"})) return {"erp", "ERP"};
  if (any({"mesurage", "carrez", "boutin", "habitable"})) return {"mesurage", "Mesurage"};
  if (any({"elec", "élec"})) return {"elec", QStringLiteral("Électricité")};
  if (any({"gaz"})) return {"gaz", "Gaz"};
  if (any({"amiante"})) return {"amiante", "Amiante"};
  if (any({"crep", "plomb"})) return {"plomb", "Plomb (CREP)"};
  if (any({"dpe"})) return {"dpe", "DPE"};
  // The catch-all kind. ddtDiagnostics tells such reports apart by their whole label, so two
  // unknown reports with different labels do not replace each other.
  return {"autre", "Autre"};
}

QStringList listMissingDiagnostics(const QStringList& planned, const QSet<QString>& printed) {
  // Matched on the exact label, case included. Both lead diagnostics lead to "plomb", so one lead
  // report answers for either of them.
  static const QHash<QString, QString> diagnostics{{QStringLiteral("Surface Carrez"), "mesurage:carrez"},
                                                   {QStringLiteral("Surface Loi Boutin"), "mesurage:boutin"},
                                                   {QStringLiteral("Électricité"), "elec"},
                                                   {QStringLiteral("Gaz"), "gaz"},
                                                   {QStringLiteral("Plomb (CREP)"), "plomb"},
                                                   {QStringLiteral("Plomb Avant Travaux"), "plomb"},
                                                   {QStringLiteral("DPE"), "dpe"},
                                                   {QStringLiteral("DPE Immeuble"), "dpeic"},
                                                   {QStringLiteral("Termites"), "termites"},
                                                   {QStringLiteral("HAP"), "hap"},
                                                   {QStringLiteral("ERP"), "erp"}};
  // A measurement ordered without its surface is any surface's report.
  const auto anyMeasurement = [&printed] {
    // Only the prefix is tested, because a measurement is stored as "mesurage:" plus its surface,
    // never as the bare key.
    return std::any_of(printed.begin(), printed.end(),
                       [](const QString& d) { return d.startsWith(QLatin1String("mesurage:")); });
  };
  // Every ordered diagnostic without its report is named, one this application
  // cannot print included: the file would go out without it.
  QStringList missing;
  for (const QString& label : planned) {
    // Any label that begins with "Amiante" needs the single key "amiante", whatever follows. A
    // label absent from the table gives an empty string, which the test below counts as not found.
    const QString needed = label.startsWith(QLatin1String("Amiante")) ? QStringLiteral("amiante") : diagnostics.value(label);
    const bool found = label == QLatin1String("Mesurage") ? anyMeasurement()
                                                          : !needed.isEmpty() && printed.contains(needed);
    // Keeps the planned order and names a repeated label once: with Gaz, Amiante, Gaz planned and
    // only "amiante" printed, the result is Gaz alone.
    if (!found && !missing.contains(label)) missing << label;
  }
  return missing;
}

// Expects a list that is not empty; showEntries checks that first. The same "s" agrees all three
// words: two names give "Diagnostics prévus non imprimés : Gaz, ERP".
QString missingDiagnosticsWarning(const QStringList& missing) {
  const QString s = missing.size() > 1 ? QStringLiteral("s") : QString();
  return QStringLiteral("Diagnostic") + s + QStringLiteral(" prévu") + s + QStringLiteral(" non imprimé") + s +
         QStringLiteral(" : ") + missing.join(QStringLiteral(", ")) +
         QStringLiteral("\nImprimez-les d'abord si vous voulez les inclure.");
}

// Also expects at least one name, as generate() ensures. The count picks both the opening and the
// closing "eux" or "lui", so they agree with each other.
QString ddtMissingQuestion(const QStringList& missing) {
  const bool several = missing.size() > 1;
  return (several ? QStringLiteral("Diagnostics commandés absents du DDT : ")
                  : QStringLiteral("Diagnostic commandé absent du DDT : ")) +
         missing.join(QStringLiteral(", ")) +
         (several ? QStringLiteral(". Générer le DDT sans eux ?") : QStringLiteral(". Générer le DDT sans lui ?"));
}

// Returns a complete page with its style inline, so it needs no other file to render. Every value
// passed in goes through escText before it joins the markup, and a new field must do the same or a
// "<" in a name would break the page.
QString buildDdtCoverHtml(const QString& address, const QString& town, const QString& clientName,
                          const QString& diagnosticianName, const QList<DdtCoverItem>& items,
                          const QString& reference) {
  QString html = QStringLiteral(
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "body{font-family:Helvetica,Arial,sans-serif;color:#333;padding:30px;}"
      "h1{color:#3B82F6;text-align:center;font-size:26px;margin-bottom:4px;}"
      ".sub{text-align:center;color:#888;font-size:13px;margin-bottom:20px;}"
      ".card{border:1px solid #e5e7eb;border-radius:6px;padding:12px 16px;margin:16px 0;}"
      "table{width:100%;border-collapse:collapse;font-size:12px;margin-top:20px;}"
      "th{background:#3B82F6;color:white;padding:8px;text-align:left;}"
      "td{border-bottom:1px solid #eee;padding:8px;}"
      ".footer-info{margin-top:30px;font-size:11px;color:#888;text-align:center;}"
      "</style></head><body>");
  html += QStringLiteral("<h1>DOSSIER DE DIAGNOSTIC TECHNIQUE</h1>");
  html += QStringLiteral("<div class=\"sub\">Mission ") + escText(reference) + QStringLiteral("</div>");
  html += QStringLiteral("<div class=\"card\"><div><strong>Adresse :</strong> ") + escText(address) +
          QStringLiteral("</div><div>") + escText(town) + QStringLiteral("</div>");
  // The client and diagnostician lines disappear when empty, while address and town are written in
  // any case.
  if (!clientName.isEmpty())
    html += QStringLiteral("<div style=\"margin-top:8px;\"><strong>Client :</strong> ") + escText(clientName) +
            QStringLiteral("</div>");
  if (!diagnosticianName.isEmpty())
    html += QStringLiteral("<div><strong>Diagnostiqueur :</strong> ") + escText(diagnosticianName) +
            QStringLiteral("</div>");
  html += QStringLiteral("</div><h3 style=\"color:#3B82F6;\">Rapports inclus dans ce DDT</h3>");
  html += QStringLiteral("<table><thead><tr><th>#</th><th>Type</th><th>Rapport</th><th>Date</th></tr></thead><tbody>");
  // Rows follow the order of the list, which is the order in which the reports are merged behind
  // the cover; the number shown starts at 1.
  for (int i = 0; i < items.size(); ++i) {
    const DdtCoverItem& item = items[i];
    html += QStringLiteral("<tr><td style=\"text-align:center;width:40px;\">") + QString::number(i + 1) +
            QStringLiteral("</td><td><strong>") + escText(item.kindName) + QStringLiteral("</strong></td><td>") +
            escText(item.label) + QStringLiteral("</td><td style=\"text-align:center;white-space:nowrap;\">") +
            escText(item.date) + QStringLiteral("</td></tr>");
  }
  // The issue date comes from Clock, like the date in the recorded label in makeDdt, not from the
  // reports.
  html += QStringLiteral("</tbody></table><div class=\"footer-info\">Émis le ") +
          escText(Clock::nowDateTime().date().toString(QStringLiteral("dd/MM/yyyy"))) +
          QStringLiteral("</div></body></html>");
  return html;
}

namespace {

// Every page digest of the store's PDFs; one that does not read adds none.
QSet<QByteArray> pageDigests(const QStringList& files) {
  QSet<QByteArray> out;
  for (const QString& path : files) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The try stands inside the loop, so a PDF that throws ends its own reading and the next file
    // is still opened.
    try {
      auto pdf = PdfDocument::open("annexe", file.readAll());
      for (int i = 0, n = pdf->pageCount(); i < n; ++i) out.insert(pdf->pageDigest(i));
    } catch (const std::exception&) {
    }
  }
  return out;
}

// A report's own pages: what its count says, else those before the first page that is a
// page of the store's PDFs (never its first); nothing when no such page is found. What
// follows it was appended. The store is read only for a report without a count.
std::optional<int> ownPages(PdfDocument& report, const std::function<const QSet<QByteArray>&()>& carried) {
  // A missing or non-numeric count converts to 0 and so falls through to the search by digest.
  const int stated = report.info(kReportPagesKey).toInt();
  if (stated > 0) return stated;
  const int count = report.pageCount();
  // Starts at 1, so a page found at index 4 of a 6-page report means 4 own pages and 2 appended
  // ones. The bound is tested before carried() is called, so a one-page report never causes the
  // store to be read.
  for (int i = 1; i < count && !carried().isEmpty(); ++i) {
    try {
      if (carried().contains(report.pageDigest(i))) return i;
    } catch (const std::exception&) {
      // A page that does not decode is the report's own.
    }
  }
  return std::nullopt;
}

}  // namespace

QString ddtWholeReportsNote(const QStringList& labels) {
  return (labels.size() > 1 ? QStringLiteral("Rapports joints entiers : ") : QStringLiteral("Rapport joint entier : ")) +
         labels.join(QStringLiteral(", ")) +
         QStringLiteral(". Imprimés par une version antérieure, ils peuvent porter une attestation remplacée depuis : "
                        "imprimez-les à nouveau pour n'y joindre que les attestations actuelles.");
}

QByteArray mergeDdtPdfs(const QList<QByteArray>& inputs, QList<int>* skipped, const DdtCarried& carried,
                        QList<int>* whole) {
  // Filled at the first call of carriedPages and kept for the remaining inputs, so the store's
  // PDFs are opened at most once per merge, and not at all when no report needs them.
  std::optional<QSet<QByteArray>> digests;
  const auto carriedPages = [&]() -> const QSet<QByteArray>& {
    if (!digests) digests = pageDigests(carried.pdfFiles);
    return *digests;
  };
  std::unique_ptr<PdfDocument> output = PdfDocument::empty();
  // Shared by all the appendices of this merge, so a page that two certificates have in common is
  // recognised the second time.
  QSet<QByteArray> appended;
  // Copied page contents are read from their sources when the output is written.
  std::vector<std::unique_ptr<PdfDocument>> sources;
  sources.reserve(static_cast<size_t>(inputs.size()));
  for (int i = 0; i < inputs.size(); ++i) {
    // The page count before this input is the mark to which the catch block rolls back.
    const int before = output->pageCount();
    try {
      auto source = PdfDocument::open("rapport", inputs[i]);
      // Thrown inside the try on purpose: the catch below takes it, so an empty PDF is skipped
      // like an unreadable one and the merge goes on.
      if (source->pageCount() == 0) throw DdtError(QStringLiteral("PDF sans page"));
      // A limit of 0 means no limit, which is why a negative count is raised to 0. A report of 6
      // pages with a count of 4 gives its first 4.
      int limit = std::max(0, source->info(kReportPagesKey).toInt());
      if (carried.reports.contains(i)) {
        // A report's appended certificates are left out: the file appends each once.
        const std::optional<int> own = ownPages(*source, carriedPages);
        limit = own.value_or(0);
        // The input is noted as whole only if the store held pages to compare with and the report
        // had more than one page; otherwise there was nothing to look for and no doubt to mention.
        if (!own && !carriedPages().isEmpty() && source->pageCount() > 1 && whole) whole->append(i);
      }
      if (carried.appendices.contains(i))
        appendDistinctPages(*output, *source, appended, false);
      else
        output->appendPages(*source, limit);
      // Kept alive until save() below has returned, since output still reads from it; a source
      // that failed is dropped at the end of the try.
      sources.push_back(std::move(source));
    } catch (const std::exception&) {
      // A document that breaks half-way leaves none of its pages behind.
      output->removeLastPages(output->pageCount() - before);
      if (skipped) skipped->append(i);
    }
  }
  // Reached with no pages when each input failed or the list was empty. One readable input is
  // enough for a file.
  if (output->pageCount() == 0) throw DdtError(QStringLiteral("Aucun PDF lisible"));
  return output->save();
}

// The ordered diagnostics a report stands for: its kind, the measurement split by the
// surface it attests. A measurement report converted from Word shows every surface, so it
// stands for each; a report of no known kind stands for its own label.
QStringList ddtDiagnostics(const DdtEntry& entry) {
  const QString& key = entry.kind.key;
  // The label becomes part of the key, so reports of unknown kind match only when their labels are
  // identical.
  if (key == QLatin1String("autre")) return {QStringLiteral("autre:") + entry.doc.label};
  if (key != QLatin1String("mesurage")) return {key};
  static const QStringList surfaces{QStringLiteral("carrez"), QStringLiteral("boutin"), QStringLiteral("habitable")};
  const QString label = entry.doc.label.toLower();
  // The first surface found in the label, in the order of the list, decides. "Surface Loi Boutin"
  // gives only "mesurage:boutin"; a label that names no surface falls through to all three.
  for (const QString& surface : surfaces)
    if (label.contains(surface)) return {QStringLiteral("mesurage:") + surface};
  QStringList all;
  for (const QString& surface : surfaces) all << QStringLiteral("mesurage:") + surface;
  return all;
}

QSet<QString> ddtDiagnostics(const QList<DdtEntry>& reports) {
  QSet<QString> out;
  for (const DdtEntry& e : reports)
    for (const QString& d : ddtDiagnostics(e)) out.insert(d);
  return out;
}

QList<DdtEntry> loadDdtEntries(DriftDb& main, const QString& missionId) {
  QList<DdtEntry> entries;
  for (const GeneratedDocument& doc : DocumentsGeneresRepository(main.db()).printedPdfReports(missionId))
    entries << DdtEntry{doc, guessDiagFromLabel(doc.label), true};
  // One report per ordered diagnostic: a report printed again, or the same diagnostic's
  // Word report converted, replaces the earlier ones.
  QSet<QString> latest;
  // Walks from the newest entry to the oldest, so latest holds what later reports already cover.
  // With Gaz, DPE, Gaz in that order, the last Gaz and the DPE stay ticked and the first Gaz is
  // unticked. Nothing is removed, so the user can tick it again.
  for (qsizetype i = entries.size() - 1; i >= 0; --i) {
    const QStringList diagnostics = ddtDiagnostics(entries[i]);
    entries[i].selected = std::none_of(diagnostics.begin(), diagnostics.end(),
                                       [&latest](const QString& d) { return latest.contains(d); });
    for (const QString& d : diagnostics) latest.insert(d);
  }
  return entries;
}

// A stored file that cannot be resolved is still returned, with an empty path, so that makeDdt can
// name it as not found instead of dropping it silently.
QList<QPair<QString, QString>> ddtAppendices(const Json& profile, const QList<DdtEntry>& selected) {
  QList<QPair<QString, QString>> out;
  QSet<QString> seen;
  const auto add = [&](const QString& stored) {
    if (stored.trimmed().isEmpty()) return;
    const std::optional<QString> file = DiagnostiqueurPdfStore::resolve(stored);
    // Duplicates are judged by the resolved path, so two stored names that lead to the same file
    // count once; without a file, the stored name itself is the key.
    const QString key = file.value_or(stored);
    if (seen.contains(key)) return;
    seen.insert(key);
    out.append({QFileInfo(stored).fileName(), file.value_or(QString())});
  };
  QSet<QString> domains;
  for (const DdtEntry& e : selected) {
    // The profile's domains use other names than the kinds for these two. "dpe" and "dpeic" end up
    // as one domain, so a mission with both looks up those certificates once.
    const QString key = e.kind.key == QLatin1String("elec")    ? QStringLiteral("electricite")
                        : e.kind.key == QLatin1String("dpeic") ? QStringLiteral("dpe")
                                                               : e.kind.key;
    if (domains.contains(key)) continue;
    domains.insert(key);
    for (const Json& c : certificationsFor(profile, key)) add(json::text(c, "pdf_uri"));
  }
  // Added last, so the insurance certificate follows those of the domains. It passes the same
  // duplicate check.
  add(json::text(profileInsurance(profile), "pdf_uri"));
  return out;
}

// The day can shift with the conversion: 23:30 UTC on 7 January reads 08/01/2025 in a zone one
// hour ahead.
QString ddtDate(const QString& createdAt) {
  const QDateTime t = timestamps::parseIso(createdAt);
  return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

void makeDdt(const DdtArgs& args, const QList<DdtEntry>& selected, const QObject* context,
             std::function<void(const DdtOutcome&)> done) {
  QList<DdtCoverItem> items;
  for (const DdtEntry& e : selected) items << DdtCoverItem{e.kind.name, e.doc.label, ddtDate(e.doc.createdAt)};
  const QString html =
      buildDdtCoverHtml(args.address, args.town, args.clientName, args.diagnosticianName, items, args.reference);
  // The callback can run after makeDdt has returned, so it holds its own copies of args and
  // selected; references to the parameters would dangle by then.
  htmlToPdfWithCause(
      html, context,
      [args, selected, done = std::move(done)](PdfOutcome cover) {
        DdtOutcome outcome;
        // Each part of the file in order, with its input's position, or why it has none.
        QList<QByteArray> inputs;
        // input is the index into inputs, or -1 when there was nothing to read; missing is filled
        // only in that second case.
        struct Part {
          QString name;
          int input = -1;
          QString missing;
        };
        QList<Part> parts;
        if (cover.pdf && !cover.pdf->isEmpty()) {
          inputs << *cover.pdf;
          parts.append({kCoverLabel, 0, {}});
        } else {
          // A failed cover does not stop the file: the reports are still merged, the first one
          // readable then taking position 0, and the cause is listed with what was left out.
          parts.append({kCoverLabel, -1, pdfFailureCause(cover)});
        }
        // Adds exactly one part per call, readable or not. The callers below depend on it when
        // they look at parts.last() straight afterwards.
        const auto read = [&](const QString& name, const QString& path) {
          QFile file(path);
          if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            parts.append({name, -1, QStringLiteral("fichier introuvable")});
            return;
          }
          inputs << file.readAll();
          parts.append({name, int(inputs.size() - 1), {}});
        };
        DdtCarried carried;
        for (const DdtEntry& e : selected) {
          read(e.doc.label, e.doc.fileUri);
          // A Word report converted appends nothing: it goes in as it is.
          if (parts.last().input >= 0 && !isConvertedWordLabel(e.doc.label)) carried.reports.insert(parts.last().input);
        }
        // The certificate of each domain and the insurance certificate, once each.
        std::optional<ReportRecords> records;
        // An unreadable profile costs the certificates and the insurance, not the file; one line
        // in omitted stands for all of them.
        try {
          records = buildReportContext(*args.main, args.missionId);
        } catch (const std::exception&) {
          outcome.omitted << QStringLiteral("certificats et attestation d'assurance (profil illisible)");
        }
        if (records) {
          for (const auto& [name, path] : ddtAppendices(records->profile, selected)) {
            read(name, path);
            if (parts.last().input >= 0) carried.appendices.insert(parts.last().input);
          }
        }
        carried.pdfFiles = DiagnostiqueurPdfStore::files();
        try {
          QList<int> skipped, whole;
          const QByteArray merged = mergeDdtPdfs(inputs, &skipped, carried, &whole);
          // The positions reported by the merge are turned back into names here. A part with input
          // -1 was never merged, so it carries its own reason rather than that of an unreadable
          // PDF.
          for (const Part& part : std::as_const(parts)) {
            if (whole.contains(part.input)) outcome.whole << part.name;
            if (part.input < 0)
              outcome.omitted << part.name + QStringLiteral(" (") + part.missing + ')';
            else if (skipped.contains(part.input))
              outcome.omitted << part.name + QStringLiteral(" (PDF illisible ou protégé)");
          }
          // Throwing here leads to the same catch as a failed merge, so a folder that cannot be
          // created ends up in outcome.error.
          if (!QDir().mkpath(args.reportsDir))
            throw failure(QStringLiteral("Création du dossier impossible : %1").arg(args.reportsDir));
          const QString path = args.reportsDir + QStringLiteral("/DDT_") + timestamps::fileStampFullNow() +
                               QStringLiteral(".pdf");
          DocumentsGeneresRepository repo(args.main->db());
          storeGeneratedDocument(repo,
                                 {args.missionId, args.bienId, QStringLiteral("ddt"),
                                  QStringLiteral("DDT - ") +
                                      Clock::nowDateTime().date().toString(QStringLiteral("dd/MM/yyyy")),
                                  QStringLiteral("pdf")},
                                 path, merged);
          // Set only after the document has been stored. The receiver takes an unset file as
          // failure, so nothing that can throw should come after this line.
          outcome.file = path;
        } catch (const std::exception&) {
          outcome.error = errorText(std::current_exception());
          // Once the file has failed as a whole, the lists of parts no longer describe anything,
          // so only the error is left.
          outcome.omitted.clear();
          outcome.whole.clear();
        }
        // Called outside the try, once on either path, so an exception from the receiver is not
        // mistaken for a failed merge.
        done(outcome);
      },
      args.reportsDir + QStringLiteral("/.ddt_tmp"));
}
