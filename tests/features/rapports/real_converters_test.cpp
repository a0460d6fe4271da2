// The installed chromium and soffice, for real: slow (seconds each), so few.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/rapports/pdf_conversion.h"
#include "features/rapports/report_builders.h"
#include "shared/zip_writer.h"
#include "support/program_output.h"
#include "support/wait_for.h"

namespace {

QString savePdf(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

void writeDocx(const QString& path, const QString& text) {
  ZipWriter zip(path);
  zip.addBytes("[Content_Types].xml",
               R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
  zip.addBytes("_rels/.rels",
               R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
  zip.addBytes("word/document.xml",
               (R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)" +
                text + "</w:t></w:r></w:p></w:body></w:document>")
                   .toUtf8());
  zip.commit();
}

TEST(RealConverters, ChromiumPrintsATwoPageReportOnA4WithPageNumbers) {
  ConversionSetupScope installed{ConversionSetup{}};  // closes the kept browser after
  ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
  QTemporaryDir work;
  ReportBuilders builders(work.path());
  ReportRecords records;
  records.profile = Json{{"prenom", "Marie"}, {"nom", "Durand"}, {"raison_sociale", "Diag Conseil"}};
  records.mission = Json{{"reference", "2026-0042"}};
  QString body = "<div class=\"section-title\">Constatations</div>";
  for (int i = 1; i <= 34; ++i) body += QString("<p>Ligne de constat numéro %1</p>").arg(i);
  const QString html = builders.document({"Rapport", "#1E40AF", {}, "Essai", "NF", "GAZ"}, records, body);

  std::optional<QByteArray> pdf;
  bool done = false;
  QObject context;
  htmlToPdf(html, &context, [&](std::optional<QByteArray> bytes) {
    pdf = std::move(bytes);
    done = true;
  }, work.filePath(".pdf_tmp"));
  ASSERT_TRUE(waitFor([&] { return done; }, 110000));
  ASSERT_TRUE(pdf);
  const QString path = savePdf(work.filePath("rapport.pdf"), *pdf);
  const QString info = programOutput("pdfinfo", {path});
  EXPECT_TRUE(info.contains(QRegularExpression(R"(Pages:\s+2\n)"))) << info.toStdString();
  EXPECT_TRUE(info.contains("(A4)")) << info.toStdString();
  const QString text = programOutput("pdftotext", {path, "-"});
  EXPECT_TRUE(text.contains("Page 1 / 2"));
  EXPECT_TRUE(text.contains("Page 2 / 2"));
  EXPECT_TRUE(text.contains("Rapport n° 2026-0042-GAZ"));
  EXPECT_TRUE(QDir(work.filePath(".pdf_tmp")).isEmpty());
}

TEST(RealConverters, SofficeConvertsTwoDocxAtOnce) {
  ASSERT_TRUE(findLibreOffice()) << "soffice is not installed";
  QTemporaryDir work;
  writeDocx(work.filePath("gaz.docx"), "Rapport gaz électrique");
  writeDocx(work.filePath("amiante.v2.docx"), "Rapport amiante");
  std::map<QString, std::optional<QString>> results;
  QObject context;
  for (const QString& name : {"gaz.docx", "amiante.v2.docx"})
    convertDocxToPdf(work.filePath(name), work.filePath("rapports"), &context,
                     [&results, name](std::optional<QString> pdf) { results[name] = pdf; });
  ASSERT_TRUE(waitFor([&] { return results.size() == 2; }, 115000));
  ASSERT_TRUE(results["gaz.docx"]);
  ASSERT_TRUE(results["amiante.v2.docx"]);
  EXPECT_TRUE(results["amiante.v2.docx"]->endsWith("/rapports/amiante.v2.pdf"));
  EXPECT_TRUE(programOutput("pdftotext", {*results["gaz.docx"], "-"}).contains("Rapport gaz électrique"));
  EXPECT_TRUE(programOutput("pdftotext", {*results["amiante.v2.docx"], "-"}).contains("Rapport amiante"));
}

}  // namespace
