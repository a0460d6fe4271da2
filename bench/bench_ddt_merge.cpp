// The technical file of a large mission: 20 reports of 10 pages each (text and a
// photo on every page) read from disk, merged and written, timed against
// `qpdf --empty --pages <the 20 files> -- out.pdf` on the same files, interleaved.
// Goal: the merge takes at most 1.5 times the qpdf tool.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <string>

#include "features/rapports/ddt.h"
#include "interleaved.h"
#include "qt_benchmark_main.h"

namespace {

// A report of ten A4 pages, each with a heading, a paragraph and its own
// 120 x 90 photo (deflated noise, as a camera's picture does not compress).
QByteArray report(int number) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFPageDocumentHelper pages(pdf);
  const QPDFObjectHandle font =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  unsigned seed = 7u + unsigned(number);
  for (int p = 0; p < 10; ++p) {
    std::string pixels(120 * 90 * 3, '\0');
    for (char& c : pixels) {
      seed = seed * 1103515245u + 12345u;
      c = char(seed >> 16);
    }
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, pixels);
    image.replaceDict(QPDFObjectHandle::parse(
        "<< /Type /XObject /Subtype /Image /Width 120 /Height 90 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
    std::string text = "BT /F1 18 Tf 50 780 Td (Rapport " + std::to_string(number) + " - page " +
                       std::to_string(p + 1) + ") Tj ET BT /F1 10 Tf 50 740 Td";
    for (int line = 0; line < 40; ++line)
      text += " (Point de controle " + std::to_string(line) + " : conforme, observations sans objet.) Tj 0 -14 Td";
    text += " ET q 240 0 0 180 300 60 cm /Im1 Do Q";
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, text));
    page.replaceKey("/Resources", QPDFObjectHandle::parse("<< >>"));
    QPDFObjectHandle resources = page.getKey("/Resources");
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F1", font);
    resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
    resources.getKey("/XObject").replaceKey("/Im1", image);
    pages.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
  }
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setCompressStreams(true);
  writer.write();
  auto buffer = writer.getBufferSharedPointer();
  return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

void BM_DdtMergeAgainstQpdf(benchmark::State& state) {
  QTemporaryDir dir;
  QStringList files;
  qint64 inputBytes = 0;
  for (int i = 0; i < 20; ++i) {
    const QString path = dir.filePath(QStringLiteral("Rapport_%1.pdf").arg(i));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    inputBytes += f.write(report(i));
    files << path;
  }
  const QString ours = dir.filePath("DDT_ours.pdf");
  const QString theirs = dir.filePath("DDT_qpdf.pdf");
  Interleaved runs;
  for (auto _ : state) {
    const double subject = Interleaved::time([&] {
      QList<QByteArray> inputs;
      for (const QString& path : files) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        inputs << f.readAll();
      }
      QFile out(ours);
      out.open(QIODevice::WriteOnly | QIODevice::Truncate);
      out.write(mergeDdtPdfs(inputs));
    });
    const double floor = Interleaved::time([&] {
      QProcess qpdf;
      qpdf.start("qpdf", QStringList{"--empty", "--pages"} + files + QStringList{"--", theirs});
      qpdf.waitForFinished(-1);
    });
    runs.add(subject, floor);
  }
  runs.report(state, "qpdf");
  state.counters["input_kb"] = double(inputBytes / 1024);
  state.counters["output_kb"] = double(QFileInfo(ours).size() / 1024);
  state.counters["qpdf_output_kb"] = double(QFileInfo(theirs).size() / 1024);
}
BENCHMARK(BM_DdtMergeAgainstQpdf)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

QT_BENCHMARK_MAIN();
