/*
 * Opens PDFs through the tarvelinko_qpdf library, turning its null result into an exception that
 * carries the library's text.
 */
#include "services/pdf_document.h"

#include <stdexcept>

#include "platform/on_demand_library.h"

namespace {

extern "C" {
// The document, or null with the reason in error.
using PdfOpen = PdfDocument*(const char* description, const QByteArray* bytes, QString* error);
}

std::unique_ptr<PdfDocument> openWith(const char* description, const QByteArray* bytes) {
  QString error;
  std::unique_ptr<PdfDocument> document(
      onDemandFunction<PdfOpen>("tarvelinko_qpdf", "tarvelinko_pdf_open")(description, bytes, &error));
  if (!document) throw std::runtime_error(error.toStdString());
  return document;
}

}  // namespace

// Two null pointers ask for a new document; open() passes the address of its bytes, even when they
// are empty.
std::unique_ptr<PdfDocument> PdfDocument::empty() { return openWith(nullptr, nullptr); }

std::unique_ptr<PdfDocument> PdfDocument::open(const char* description, const QByteArray& bytes) {
  return openWith(description, &bytes);
}
