/*
 * Builds small PDF files in memory with qpdf, stores them on disk and reads them back as short
 * strings that a test can compare. makePdf turns page descriptions into bytes, saveTo writes those
 * bytes and hands back the path, and pageBoxes or pageTexts then runs a poppler tool on that path.
 * The readers need a file on disk, so saveTo comes between building and reading. Nothing is kept
 * between calls.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// qpdf's C interface: its C++ headers do not compile with clang 14 in C++20.
#include <qpdf/qpdf-c.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/program_output.h"

// Small real PDFs for the report tests, read back with pdfinfo and pdftotext.
namespace test_pdfs {

// Width and height are in PDF points and rotate is in degrees. The text is pasted as it stands
// between the parentheses of a PDF string, so it must hold no backslash or unbalanced parenthesis.
struct PdfPage {
  int width;
  int height;
  int rotate;
  std::string text;
};

inline const PdfPage kA4{595, 842, 0, ""};

// One page per entry with its text in Helvetica. inheritedBox: the pages take their
// size from the page tree, as some producers write them.
inline QByteArray makePdf(const std::vector<PdfPage>& pages, bool inheritedBox = false) {
  const auto box = [](const PdfPage& page) {
    return "[0 0 " + std::to_string(page.width) + " " + std::to_string(page.height) + "]";
  };
  qpdf_data pdf = qpdf_init();
  qpdf_empty_pdf(pdf);
  // One indirect object, so the pages refer to the same font instead of each carrying a copy.
  const qpdf_oh font =
      qpdf_make_indirect_object(pdf, qpdf_oh_parse(pdf, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  for (const PdfPage& want : pages) {
    const qpdf_oh page = qpdf_oh_parse(pdf, ("<< /Type /Page /MediaBox " + box(want) + " >>").c_str());
    const std::string text = "BT /F1 20 Tf 60 300 Td (" + want.text + ") Tj ET";
    const qpdf_oh contents = qpdf_oh_new_stream(pdf);
    qpdf_oh_replace_stream_data(pdf, contents, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                qpdf_oh_new_null(pdf), qpdf_oh_new_null(pdf));
    qpdf_oh_replace_key(pdf, page, "/Contents", contents);
    const qpdf_oh fonts = qpdf_oh_new_dictionary(pdf);
    qpdf_oh_replace_key(pdf, fonts, "/F1", font);
    const qpdf_oh resources = qpdf_oh_new_dictionary(pdf);
    qpdf_oh_replace_key(pdf, resources, "/Font", fonts);
    qpdf_oh_replace_key(pdf, page, "/Resources", resources);
    // Zero is the default in PDF, so an unrotated page has no /Rotate key.
    if (want.rotate) qpdf_oh_replace_key(pdf, page, "/Rotate", qpdf_oh_new_integer(pdf, want.rotate));
    qpdf_add_page(pdf, pdf, qpdf_make_indirect_object(pdf, page), QPDF_FALSE);
  }
  // The tree takes the first page's size and the pages lose their own, so pages of other sizes
  // would read back with the first one's.
  if (inheritedBox && !pages.empty()) {
    const qpdf_oh tree = qpdf_oh_get_key(pdf, qpdf_get_root(pdf), "/Pages");
    qpdf_oh_replace_key(pdf, tree, "/MediaBox", qpdf_oh_parse(pdf, box(pages[0]).c_str()));
    const qpdf_oh kids = qpdf_oh_get_key(pdf, tree, "/Kids");
    for (int i = 0, count = qpdf_oh_get_array_n_items(pdf, kids); i < count; ++i)
      qpdf_oh_remove_key(pdf, qpdf_oh_get_array_item(pdf, kids, i), "/MediaBox");
  }
  qpdf_init_write_memory(pdf);
  const bool failed = qpdf_write(pdf) & QPDF_ERRORS;
  // The bytes are copied here because the buffer belongs to qpdf and goes away with qpdf_cleanup.
  const QByteArray bytes = failed ? QByteArray()
                                  : QByteArray(reinterpret_cast<const char*>(qpdf_get_buffer(pdf)),
                                               static_cast<qsizetype>(qpdf_get_buffer_length(pdf)));
  qpdf_cleanup(&pdf);
  // Thrown after the cleanup, so a failed write does not leak the qpdf handle.
  if (failed) throw std::runtime_error("qpdf could not write the test PDF");
  return bytes;
}

inline QString saveTo(const QString& path, const QByteArray& pdf) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(pdf);
  return path;
}

// "595 x 842 / 0" for each page of the file.
inline QStringList pageBoxes(const QString& path) {
  const QString info = programOutput("pdfinfo", {"-f", "1", "-l", "999", path});
  QStringList boxes;
  static const QRegularExpression size(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
  static const QRegularExpression rot(R"(Page\s+\d+ rot:\s+(\d+))");
  auto sizes = size.globalMatch(info);
  auto rots = rot.globalMatch(info);
  // Sizes and rotations are paired by their order in the output.
  while (sizes.hasNext() && rots.hasNext()) {
    const auto s = sizes.next();
    boxes << QString("%1 x %2 / %3").arg(s.captured(1), s.captured(2), rots.next().captured(1));
  }
  return boxes;
}

// The text of each page, trimmed.
inline QStringList pageTexts(const QString& path) {
  QStringList pages = programOutput("pdftotext", {"-layout", path, "-"}).split('\f');
  // pdftotext ends a page with a form feed, so the split leaves an empty piece at the end. One
  // piece at most is dropped, which keeps a blank last page.
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  for (QString& page : pages) page = page.trimmed();
  return pages;
}

}  // namespace test_pdfs
