// The installed chromium and soffice, for real: slow (seconds each), so few.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "docx_package.h"
#include "features/rapports/docx_template_engine.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/word_context.h"
#include "shared/asset_bundle.h"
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

Json gazContext() {
  WordContextInputs inputs;
  inputs.grid = AssetBundle::json("assets/data/gaz/gridData.json").at("NFP45500_GRID");
  inputs.appareilDefs = AssetBundle::json("assets/data/gaz/appareilsData.json").at("APPAREILS_GAZ_DEFINITIONS");
  const Json points = Json::parse(R"([{"code":"C.1.1","domaine":"C1","statut":"N","observations":"Cuivre écroui"},
                                      {"code":"C.1.2","domaine":"C1","statut":"O"},
                                      {"code":"C.1.3","domaine":"C1","statut":"O"}])");
  return buildWordContext({{"adresse_numero", "12"}, {"adresse_rue", "rue des Lilas"}, {"code_postal", "69003"},
                           {"ville", "Lyon"}},
                          {{"type_client", "Particulier"}, {"civilite", "M."}, {"prenom", "Jean"}, {"nom", "Dupont"}},
                          {{"nom", "Durand"}, {"prenom", "Marie"}},
                          {{"points_controle", points.dump()}, {"date_visite", "2026-02-03"}}, "gaz",
                          {{"reference", "2026-0042"}}, inputs);
}

QString gazTemplateBody() {
  using namespace docx_test;
  return paragraph("Rapport {{numero_rapport}} pour {{client.nom_affichage}}, {{bien.adresse_complete}}") +
         paragraph("Visite du {{gaz.date_visite}} : {{gaz.conclusion}}") +
         table({row({"Code", "Contrôle", "Gravité", "Observation"}),
                row({"{#gaz.anomalies}{{code}}", "{{titre}}", "{{type_anomalie}}", "{{observations}}{/gaz.anomalies}"})});
}

TEST(RealConverters, FilledGasAndTermiteWordReportsPrintTheirValuesRowsAndPhoto) {
  ConversionSetupScope installed{ConversionSetup{}};
  ASSERT_TRUE(findLibreOffice()) << "soffice is not installed";
  QTemporaryDir work;
  savePdf(work.filePath("gaz.docx"), processDocxTemplate(docx_test::build({gazTemplateBody()}), gazContext()));

  QDir(work.path()).mkpath("Documents/dossiers");
  QImage photo(640, 480, QImage::Format_RGB32);
  photo.fill(Qt::darkGreen);
  ASSERT_TRUE(photo.save(work.filePath("Documents/dossiers/plinthe.jpg"), "JPG"));
  WordContextInputs inputs;
  inputs.photosBaseDir = work.filePath("Documents");
  inputs.constats = Json::parse(R"([{"zone":"batiment","localisation":"Cuisine","element":"Plinthe","resultat":"indice",
                                     "photos":"[\"dossiers/plinthe.jpg\"]"}])");
  const Json termites = buildWordContext(Json::object(), Json::object(), Json::object(), Json::object(), "termites",
                                         {{"reference", "2026-0043"}}, inputs);
  using namespace docx_test;
  const QString termiteBody = paragraph("{{termites.conclusion_type}} {{numero_rapport}}") + paragraph("{#termites.photos_annexe}") +
                              paragraph("{{image}}") + paragraph("Légende : {{legende}}") +
                              paragraph("{/termites.photos_annexe}");
  savePdf(work.filePath("termites.docx"), processDocxTemplate(build({termiteBody}), termites));

  std::map<QString, std::optional<QString>> pdfs;
  QObject context;
  for (const QString& name : {"gaz.docx", "termites.docx"})
    convertDocxToPdf(work.filePath(name), work.path(), &context,
                     [&pdfs, name](std::optional<QString> pdf) { pdfs[name] = pdf; });
  ASSERT_TRUE(waitFor([&] { return pdfs.size() == 2; }, 115000));
  ASSERT_TRUE(pdfs["gaz.docx"] && pdfs["termites.docx"]);

  const QString gaz = programOutput("pdftotext", {"-layout", *pdfs["gaz.docx"], "-"}).simplified();
  EXPECT_TRUE(gaz.contains("Rapport 2026-0042_GAZ pour M. Jean Dupont, 12 rue des Lilas, 69003 Lyon")) << gaz.toStdString();
  EXPECT_TRUE(gaz.contains("Visite du 03/02/2026 : Danger Grave et Immédiat (DGI)")) << gaz.toStdString();
  EXPECT_TRUE(gaz.contains("C.1.1")) << gaz.toStdString();
  EXPECT_TRUE(gaz.contains("Cuivre écroui")) << gaz.toStdString();
  EXPECT_TRUE(gaz.contains("C.1.3")) << gaz.toStdString();
  EXPECT_TRUE(gaz.contains("DGI")) << gaz.toStdString();
  EXPECT_FALSE(gaz.contains("C.1.2")) << gaz.toStdString();
  EXPECT_FALSE(gaz.contains("{")) << gaz.toStdString();

  const QString termitesText = programOutput("pdftotext", {*pdfs["termites.docx"], "-"}).simplified();
  EXPECT_TRUE(termitesText.contains("presence 2026-0043-TERMITES")) << termitesText.toStdString();
  EXPECT_TRUE(termitesText.contains("Légende : Bâtiment — Cuisine — Plinthe")) << termitesText.toStdString();
  // pdfimages lists one line per picture below a two-line header.
  const QStringList images = programOutput("pdfimages", {"-list", *pdfs["termites.docx"]}).trimmed().split('\n');
  EXPECT_EQ(images.size(), 3) << images.join('\n').toStdString();
}

}  // namespace
