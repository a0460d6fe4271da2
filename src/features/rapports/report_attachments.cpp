#include "features/rapports/report_attachments.h"

#include <QFile>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <vector>

#include "features/diagnostiqueur/diagnostiqueur_pdf_store.h"

namespace {

QString pdfUri(const Json& object) {
  if (!object.is_object()) return {};
  const auto it = object.find("pdf_uri");
  if (it == object.end() || it->is_null()) return {};
  return json::textForm(*it);
}

std::unique_ptr<QPDF> load(const char* description, const QByteArray& bytes) {
  auto pdf = std::make_unique<QPDF>();
  pdf->setSuppressWarnings(true);
  pdf->processMemoryFile(description, bytes.constData(), static_cast<size_t>(bytes.size()));
  return pdf;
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

QByteArray appendPdfAttachments(const QByteArray& reportPdf, const QStringList& paths) {
  QStringList files;
  for (const QString& path : paths) {
    if (path.trimmed().isEmpty()) continue;
    if (const auto file = DiagnostiqueurPdfStore::resolve(path)) files << *file;
  }
  if (files.isEmpty()) return reportPdf;

  std::unique_ptr<QPDF> report;
  try {
    report = load("rapport", reportPdf);
  } catch (const std::exception& error) {
    throw ReportPdfError(QStringLiteral("Rapport PDF illisible : %1").arg(QString::fromUtf8(error.what())));
  }
  QPDFPageDocumentHelper reportPages(*report);
  QPDFAcroFormDocumentHelper reportForms(*report);

  // The attachments' page contents are copied when the report is written: they
  // stay loaded until then.
  std::vector<QByteArray> contents;
  std::vector<std::unique_ptr<QPDF>> attachments;
  contents.reserve(static_cast<size_t>(files.size()));
  for (const QString& file : files) {
    try {
      QFile source(file);
      if (!source.open(QIODevice::ReadOnly)) continue;
      contents.push_back(source.readAll());
      attachments.push_back(load("annexe", contents.back()));
      QPDF& attachment = *attachments.back();
      QPDFAcroFormDocumentHelper attachmentForms(attachment);
      const bool hasForms = attachmentForms.hasAcroForm();
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(attachment).getAllPages()) {
        reportPages.addPage(page, false);
        if (hasForms) {
          QPDFObjectHandle added = reportPages.getAllPages().back().getObjectHandle();
          reportForms.fixCopiedAnnotations(added, page.getObjectHandle(), attachmentForms);
        }
      }
    } catch (const std::exception&) {
      // Not a PDF, or damaged beyond repair: the report goes out without it.
    }
  }

  try {
    QPDFWriter writer(*report);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
  } catch (const std::exception& error) {
    throw ReportPdfError(QStringLiteral("Enregistrement du rapport PDF impossible : %1")
                             .arg(QString::fromUtf8(error.what())));
  }
}
