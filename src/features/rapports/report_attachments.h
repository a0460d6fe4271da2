#pragma once

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <stdexcept>

#include "shared/json.h"

// The report's own PDF could not be read or written back; carries the French message.
class PdfDocument;

class ReportPdfError : public std::runtime_error {
 public:
  explicit ReportPdfError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The PDFs of the profile that follow every generated report: the certificate
// of each certification, in list order, then the insurance certificate. Entries
// without `pdf_uri` (or not objects) are left out; existence is not checked here.
QStringList diagAttachmentPaths(const Json& assurance, const Json& certifications);

// Appends every page of the attachments to the report, each keeping its size and
// rotation. Paths are the profile's stored values, read through the profile PDF
// store: one that names no file of that store, or a file that is not a PDF (or is
// damaged, or protected by a password), is skipped and named in skipped with why
// ("cert_1.pdf (introuvable)", "b_2.pdf (illisible, endommagé ou protégé)"). No
// attachment left: the bytes come back unchanged. Throws ReportPdfError when the
// report itself cannot be read or saved.
// The report keeps the number of its own pages under kReportPagesKey of its
// information dictionary, so that a technical file can leave the appended pages out
// and append each certificate once.
QByteArray appendPdfAttachments(const QByteArray& reportPdf, const QStringList& paths, QStringList* skipped = nullptr);
inline constexpr char kReportPagesKey[] = "/TarvelinkoPagesRapport";

// Appends the pages of source that show nothing seen holds yet, and notes them there: a
// certificate attached to several certifications goes once. A page whose content cannot
// be read goes in.
void appendDistinctPages(PdfDocument& out, PdfDocument& source, QSet<QByteArray>& seen, bool withForms);

// The report with its own pages counted under kReportPagesKey, so that one printed with
// nothing appended is told apart from one an earlier release printed. A report that
// cannot be read comes back unchanged.
QByteArray withOwnPagesCounted(const QByteArray& reportPdf);

// The attachments among paths that appendPdfAttachments would skip, named the same way;
// empty when every one can be appended.
QStringList unattachablePdfs(const QStringList& paths);
