#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>
#include <vector>

#include "support/program_output.h"

// Small real PDFs for the report tests, read back with pdfinfo and pdftotext.
namespace test_pdfs {

struct PdfPage {
  int width;
  int height;
  int rotate;
  std::string text;
};

inline constexpr PdfPage kA4{595, 842, 0, ""};

// One page per entry with its text in Helvetica. inheritedBox: the pages take their
// size from the page tree, as some producers write them.
inline QByteArray makePdf(const std::vector<PdfPage>& pages, bool inheritedBox = false) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper document(pdf);
  const QPDFObjectHandle font =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  for (const PdfPage& want : pages) {
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(want.width) +
                                                    " " + std::to_string(want.height) + "] >>");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 20 Tf 60 300 Td (" + want.text + ") Tj ET"));
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    if (want.rotate) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(want.rotate));
    document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  if (inheritedBox && !pages.empty()) {
    QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
    tree.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 " + std::to_string(pages[0].width) + " " +
                                                         std::to_string(pages[0].height) + "]"));
    for (QPDFObjectHandle kid : tree.getKey("/Kids").getArrayAsVector()) kid.removeKey("/MediaBox");
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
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
  while (sizes.hasNext() && rots.hasNext()) {
    const auto s = sizes.next();
    boxes << QString("%1 x %2 / %3").arg(s.captured(1), s.captured(2), rots.next().captured(1));
  }
  return boxes;
}

// The text of each page, trimmed.
inline QStringList pageTexts(const QString& path) {
  QStringList pages = programOutput("pdftotext", {"-layout", path, "-"}).split('\f');
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  for (QString& page : pages) page = page.trimmed();
  return pages;
}

}  // namespace test_pdfs
