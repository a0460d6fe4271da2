// A PDF of the diagnostician's profile (a certificate, an insurance) appended to a report.
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

#include <exception>

#include "features/rapports/report_attachments.h"
#include "fuzz_support.h"

FUZZ_INITIALIZE

namespace {

QByteArray reportPdf() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Rapport"));
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QByteArray report = reportPdf();
  const QString documents = fuzz::freshDocuments();
  QDir().mkpath(documents + "/diagnostiqueur_pdfs");
  QFile file(documents + "/diagnostiqueur_pdfs/cert_1.pdf");
  if (file.open(QIODevice::WriteOnly)) file.write(reinterpret_cast<const char*>(data), qint64(size));
  file.close();
  try {
    QStringList skipped;
    appendPdfAttachments(report, {QStringLiteral("diagnostiqueur_pdfs/cert_1.pdf")}, &skipped);
    unattachablePdfs({QStringLiteral("diagnostiqueur_pdfs/cert_1.pdf")});
  } catch (const std::exception&) {
  }
  return 0;
}
