/*
 * Turns the certificates recorded in a profile into pages that follow a generated report. The
 * paths gathered from the certifications and the insurance go to appendPdfAttachments, which
 * resolves them in the store, opens the report, notes its own page count, adds the attachments'
 * pages and saves once. A set of page digests shared across the attachments keeps a repeated page
 * from going in twice. unattachablePdfs runs the same resolving and opening without building
 * anything, so a problem can be named beforehand.
 */
#include "features/rapports/report_attachments.h"

#include <QFile>
#include <QFileInfo>


#include <memory>
#include <vector>

#include "features/diagnostiqueur/diagnostiqueur_pdf_store.h"
#include "services/pdf_document.h"
#include "platform/error_text.h"

namespace {

QString pdfUri(const Json& object) {
  if (!object.is_object()) return {};
  const auto it = object.find("pdf_uri");
  if (it == object.end() || it->is_null()) return {};
  return json::textForm(*it);
}

QString absent(const QString& path) { return QFileInfo(path).fileName() + QStringLiteral(" (introuvable)"); }
QString unreadable(const QString& path) {
  return QFileInfo(path).fileName() + QStringLiteral(" (illisible, endommagé ou protégé)");
}

// The attachment's document, or nothing when it cannot be read as a PDF.
std::unique_ptr<PdfDocument> openAttachment(const QString& file) {
  try {
    QFile source(file);
    // A file that cannot be opened and bytes that PdfDocument rejects by throwing both end as
    // null, so callers have one failure to test.
    if (!source.open(QIODevice::ReadOnly)) return nullptr;
    return PdfDocument::open("annexe", source.readAll());
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

QStringList diagAttachmentPaths(const Json& assurance, const Json& certifications) {
  QStringList paths;
  if (certifications.is_array()) {
    for (const Json& certification : certifications) {
      const QString uri = pdfUri(certification);
      if (!uri.isEmpty()) paths << uri;
    }
  }
  const QString insurance = pdfUri(assurance);
  if (!insurance.isEmpty()) paths << insurance;
  return paths;
}

QStringList unattachablePdfs(const QStringList& paths) {
  QStringList out;
  for (const QString& path : paths) {
    // Blank entries count as no attachment at all: they are passed over without being named, here
    // as in appendPdfAttachments.
    if (path.trimmed().isEmpty()) continue;
    const auto file = DiagnostiqueurPdfStore::resolve(path);
    if (!file)
      out << absent(path);
    else if (!openAttachment(*file))
      out << unreadable(*file);
  }
  return out;
}

QByteArray withOwnPagesCounted(const QByteArray& reportPdf) {
  try {
    auto report = PdfDocument::open("rapport", reportPdf);
    report->setInfo(kReportPagesKey, QString::number(report->pageCount()));
    return report->save();
  } catch (const std::exception&) {
    // The report still goes out; a technical file then reads it as an earlier release's.
    return reportPdf;
  }
}

void appendDistinctPages(PdfDocument& out, PdfDocument& source, QSet<QByteArray>& seen, bool withForms) {
  // The callback decides page by page: true copies the page, false leaves it out. With pages A, B
  // in one file and B, C in the next, the second B is refused and the report gains A, B, C.
  out.appendPages(source, 0, withForms, [&](int page) {
    QByteArray digest;
    try {
      digest = source.pageDigest(page);
    } catch (const std::exception&) {
      return true;
    }
    if (digest.isEmpty()) return true;
    if (seen.contains(digest)) return false;
    seen.insert(digest);
    return true;
  });
}

QByteArray appendPdfAttachments(const QByteArray& reportPdf, const QStringList& paths, QStringList* skipped) {
  const auto skip = [skipped](const QString& why) {
    if (skipped) *skipped << why;
  };
  QStringList files;
  for (const QString& path : paths) {
    if (path.trimmed().isEmpty()) continue;
    if (const auto file = DiagnostiqueurPdfStore::resolve(path))
      files << *file;
    else
      skip(absent(path));
  }
  // Returning here leaves the page count key unwritten as well; withOwnPagesCounted is what
  // records it for a report with nothing appended.
  if (files.isEmpty()) return reportPdf;

  std::unique_ptr<PdfDocument> report;
  try {
    report = PdfDocument::open("rapport", reportPdf);
  } catch (const std::exception& error) {
    throw ReportPdfError(QStringLiteral("Rapport PDF illisible : %1").arg(userErrorText(error)));
  }
  // Counted before the first append: for 12 report pages and 3 certificate pages the key must hold
  // 12, not 15.
  report->setInfo(kReportPagesKey, QString::number(report->pageCount()));

  // The attachments' page contents are copied when the report is written: they
  // stay loaded until then.
  std::vector<std::unique_ptr<PdfDocument>> attachments;
  QSet<QByteArray> seen;
  for (const QString& file : files) {
    // Not a PDF, damaged beyond repair or locked: the report goes out without it, and
    // the user is told which.
    std::unique_ptr<PdfDocument> attachment = openAttachment(file);
    if (!attachment) {
      skip(unreadable(file));
      continue;
    }
    try {
      appendDistinctPages(*report, *attachment, seen, true);
      attachments.push_back(std::move(attachment));
    } catch (const std::exception&) {
      skip(unreadable(file));
    }
  }

  try {
    return report->save();
  } catch (const std::exception& error) {
    throw ReportPdfError(QStringLiteral("Enregistrement du rapport PDF impossible : %1")
                             .arg(userErrorText(error)));
  }
}
