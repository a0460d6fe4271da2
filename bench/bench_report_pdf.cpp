// Printing reports to PDF against the browser's own one-shot print, and
// appending a certificate against the qpdf command. Runs are interleaved in
// rounds so that a machine whose load changes treats both sides alike; the
// medians and their ratios are printed with the goals.
//   bench_report_pdf [rounds]   (default 3)
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

#include "chromium_print.h"
#include "features/rapports/headless_browser.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/report_attachments.h"
#include "features/rapports/report_builders.h"
#include "shared/documents_paths.h"

namespace {

// Times two ways of producing the same PDFs and prints the medians as ratios. main writes sample
// photos and a report into a temporary folder, then in each round times a one-shot browser print
// against ourPrint, first once and then five times in a row. A second part prints a longer report
// once and times appending a certificate file to it, in memory with appendPdfAttachments and
// through the qpdf program. The photos must be on disk before reportHtml runs, because the report
// refers to them by paths relative to the documents folder.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // With an even count this takes the upper of the two middle values: four timings give index 2,
  // the third smallest.
  return values.empty() ? 0 : values[values.size() / 2];
}

// A photo of 1600 x 1200 whose JPEG weighs about 250 kB, like a site photo.
QByteArray photo(int seed) {
  QImage image(1600, 1200, QImage::Format_RGB32);
  // The generator is seeded from the argument, so a given seed draws the same picture in each run
  // and timings stay comparable.
  QRandomGenerator random(seed);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int noise = static_cast<int>(random.bounded(40));
      // The noise is 0 to 39, so red can pass 255 and wraps: at x = 1599, 228 + 39 = 267 becomes
      // 11. The seed shifts only blue directly, by 40 per step, besides changing the noise.
      line[x] = qRgb((x / 7 + noise) % 256, (y / 5 + noise) % 256, ((x + y) / 11 + seed * 40) % 256);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 55);
  return bytes;
}

// The pages argument only scales the text, at 30 paragraphs each: 2 gives 60 paragraphs and 13
// gives 390. The six photos and the signature block come on top.
QString reportHtml(const QString& documents, int pages) {
  ReportBuilders builders(documents);
  ReportRecords records;
  records.profile = Json{{"prenom", "Marie"}, {"nom", "Durand"}, {"raison_sociale", "Diag Conseil"},
                         {"ville", "Lyon"}, {"certifications", Json::array()}};
  records.mission = Json{{"reference", "2026-0042"}, {"date_rdv", "2026-03-02"}};
  Json paths = Json::array();
  for (int i = 0; i < 6; ++i) paths.push_back("photos/p" + std::to_string(i) + ".jpg");
  QString body = "<div class=\"section-title\">Constatations</div>";
  for (int i = 0; i < pages * 30; ++i) body += QString("<p>Point de contrôle %1 : conforme.</p>").arg(i);
  body += ReportBuilders::photosHtml(builders.convertPhotos(paths), "Vue du local");
  body += ReportBuilders::signatureBlock(records.profile, "2026-03-02");
  return builders.document({"Rapport", "#1E40AF", {}, "Rapport d'essai", "NF", "GAZ"}, records, body);
}

// Makes the callback-based htmlToPdf blocking: a local event loop runs until the callback has
// stored the result and quit it. The callback must arrive while exec() runs, since an earlier
// quit() has no effect. An empty optional means no PDF was made.
std::optional<QByteArray> ourPrint(const QString& html, const QString& tmp) {
  std::optional<QByteArray> result;
  QEventLoop loop;
  htmlToPdf(html, &loop, [&](std::optional<QByteArray> pdf) {
    result = std::move(pdf);
    loop.quit();
  }, tmp);
  loop.exec();
  return result;
}

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// Waits up to 60 seconds and hands back standard output only; a program that cannot be started
// gives an empty string.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(bytes);
}

// A scanned-looking certificate: text and a picture on every page.
QByteArray certificate(int pages, const QString& path) {
  {
    // The inner block matters: the painter is destroyed before the writer, which completes the
    // PDF, and only then is the file read back below.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(150);
    QPainter painter(&writer);
    const QImage stamp = QImage::fromData(photo(9)).scaled(600, 450);
    for (int i = 0; i < pages; ++i) {
      // The writer already starts on a first page, so 20 pages need 19 calls; a call at i = 0
      // would leave a blank page in front.
      if (i) writer.newPage();
      painter.drawText(100, 100, QString("Certificat de compétence — page %1").arg(i + 1));
      painter.drawImage(100, 200, stamp);
    }
  }
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which is when Qt picks its platform; a value
  // from the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Text that is not a number reads as 0 and is raised to 1, so at least one round runs and the
  // medians have a value.
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  QTemporaryDir work;
  const QString documents = work.path() + "/Documents";
  DocumentsPaths::setRootOverride(documents);
  for (int i = 0; i < 6; ++i) writeFile(documents + "/photos/p" + QString::number(i) + ".jpg", photo(i));
  const QString html = reportHtml(documents, 2);
  const QString tmp = documents + "/.pdf_tmp";
  const QString htmlFile = work.path() + "/report.html";
  writeFile(htmlFile, printableHtml(html).toUtf8());
  std::printf("report: %.2f MB of HTML with six 1600 x 1200 photos\n", html.toUtf8().size() / 1e6);

  std::vector<double> raw1, ours1, raw5, ours5;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer t;
    t.start();
    if (!chromiumPrintAlone(htmlFile, work.path() + "/raw.pdf", work.path())) std::printf("raw print failed\n");
    raw1.push_back(seconds(t));

    // Closed before the clock restarts, so closing is not counted and no browser kept from an
    // earlier round helps this single print.
    HeadlessBrowser::shared().close();
    t.restart();
    const auto pdf = ourPrint(html, tmp);
    ours1.push_back(seconds(t));
    if (!pdf) std::printf("htmlToPdf failed\n");
    // The page counts and text are compared in the first round only, between two timings: the
    // clock restarts afterwards.
    if (round == 0 && pdf) {
      writeFile(work.path() + "/ours.pdf", *pdf);
      const auto pages = [&](const QString& f) {
        const QString info = run("pdfinfo", {f});
        // From a line such as "Pages:   2" this keeps what follows the label up to the line's end,
        // trimmed to "2".
        return info.section("Pages:", 1).section('\n', 0, 0).trimmed() + " pages, " +
               info.section("Page size:", 1).section('\n', 0, 0).trimmed();
      };
      std::printf("one-shot: %s\nkept:     %s\nsame text: %s\n", qPrintable(pages(work.path() + "/raw.pdf")),
                  qPrintable(pages(work.path() + "/ours.pdf")),
                  run("pdftotext", {work.path() + "/raw.pdf", "-"}) == run("pdftotext", {work.path() + "/ours.pdf", "-"})
                      ? "yes"
                      : "NO");
    }

    t.restart();
    for (int i = 0; i < 5; ++i) chromiumPrintAlone(htmlFile, work.path() + "/raw.pdf", work.path());
    raw5.push_back(seconds(t));

    // Closed once before the five prints and not between them, so the later ones can reuse the
    // browser the first one leaves open.
    HeadlessBrowser::shared().close();
    t.restart();
    for (int i = 0; i < 5; ++i)
      if (!ourPrint(html, tmp)) std::printf("htmlToPdf failed\n");
    ours5.push_back(seconds(t));
    std::printf("round %d: raw %.2f s, htmlToPdf %.2f s; five raw %.2f s, five htmlToPdf %.2f s\n", round + 1,
                raw1.back(), ours1.back(), raw5.back(), ours5.back());
    std::fflush(stdout);
  }
  std::printf("one report:   htmlToPdf %.2f s / raw %.2f s = %.2fx (goal <= 1.1x)\n", median(ours1), median(raw1),
              median(ours1) / median(raw1));
  std::printf("five reports: htmlToPdf %.2f s / raw %.2f s = %.2fx (goal <= 0.6x)\n", median(ours5), median(raw5),
              median(ours5) / median(raw5));

  // A 20-page certificate appended to a 10-page report.
  const auto report = ourPrint(reportHtml(documents, 13), tmp);
  HeadlessBrowser::shared().close();
  if (!report) {
    std::printf("10-page report could not be printed\n");
    return 1;
  }
  writeFile(work.path() + "/report10.pdf", *report);
  const QString certPath = documents + "/diagnostiqueur_pdfs/cert_1.pdf";
  QDir().mkpath(QFileInfo(certPath).absolutePath());
  const QByteArray cert = certificate(20, certPath);
  std::printf("append: report %s, certificate %s (%.1f MB)\n",
              qPrintable(run("pdfinfo", {work.path() + "/report10.pdf"}).section("Pages:", 1).section('\n', 0, 0).trimmed() + " pages"),
              qPrintable(run("pdfinfo", {certPath}).section("Pages:", 1).section('\n', 0, 0).trimmed() + " pages"),
              cert.size() / 1e6);
  std::vector<double> ours, qpdf;
  // Appending gets at least five rounds: the default 3 becomes 5, while 8 stays 8.
  for (int round = 0; round < std::max(5, rounds); ++round) {
    QElapsedTimer t;
    t.start();
    // qpdf starts from an empty document and takes the files in the order given, report first. Its
    // time includes starting the process.
    run("qpdf", {"--empty", "--pages", work.path() + "/report10.pdf", certPath, "--", work.path() + "/qpdf.pdf"});
    qpdf.push_back(seconds(t));
    t.restart();
    const QByteArray merged = appendPdfAttachments(*report, {"diagnostiqueur_pdfs/cert_1.pdf"});
    ours.push_back(seconds(t));
    if (round == 0) {
      writeFile(work.path() + "/merged.pdf", merged);
      std::printf("merged: %s pages\n",
                  qPrintable(run("pdfinfo", {work.path() + "/merged.pdf"}).section("Pages:", 1).section('\n', 0, 0).trimmed()));
    }
  }
  std::printf("append:       appendPdfAttachments %.3f s / qpdf %.3f s = %.2fx (goal <= 2x)\n", median(ours),
              median(qpdf), median(ours) / median(qpdf));
  DocumentsPaths::setRootOverride({});
  return 0;
}
