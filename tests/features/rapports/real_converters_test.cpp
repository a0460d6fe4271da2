// The installed chromium and soffice, for real: slow, so few.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include "docx_package.h"
#include "features/electricite/elec_grid.h"
#include "features/rapports/docx_template_engine.h"
#include "features/rapports/pdf_conversion.h"
#include "features/rapports/word_context.h"
#include "features/rapports/report_builders.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/templates/template_storage.h"
#include "features/rapports/word_reports.h"
#include "shared/zip_writer.h"
#include "support/program_output.h"
#include "support/report_dossier.h"
#include "support/temp_documents.h"
#include "support/test_clock.h"
#include "support/real_converters.h"
#include "test_pdfs.h"
#include "reports_fixture.h"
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

// The rightmost edge of any word of the PDF, in points.
double rightmostWord(const QString& path) {
  const QString bbox = programOutput("pdftotext", {"-bbox", path, "-"});
  static const QRegularExpression xMax(QStringLiteral("xMax=\"([0-9.]+)\""));
  double right = 0;
  for (auto it = xMax.globalMatch(bbox); it.hasNext();) right = std::max(right, it.next().captured(1).toDouble());
  return right;
}

TEST(RealConverters, BoxesTitlesAndWideTablesKeepTogetherAndWithinThePage) {
  ConversionSetupScope installed{realConvertersSetup()};  // closes the kept browser after
  ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
  QTemporaryDir work;
  ReportBuilders builders(work.path());
  ReportRecords records;
  records.mission = Json{{"reference", "2026-0042"}};
  // Filler that ends near the foot of page 1, then a summary box, a titled section and a
  // conclusion box, each of which would straddle a page break if allowed to.
  const auto filler = [](int lines, const QString& tag) {
    QString out;
    for (int i = 1; i <= lines; ++i) out += QString("<p>%1 %2</p>").arg(tag).arg(i);
    return out;
  };
  QString wide = "<table><tr>";
  for (int i = 0; i < 12; ++i) wide += "<td>ColonneTresLargeSansEspaceNumero" + QString::number(i) + "</td>";
  wide += "</tr></table>";
  const QString body = filler(36, "Remplissage") +
                       "<div class=\"summary-box\"><h2>Résumé</h2><p>BoxUn</p><p>BoxDeux</p><p>BoxTrois</p>"
                       "<p>BoxQuatre</p><p>BoxCinq</p><p>BoxSix</p></div>" +
                       filler(30, "Suite") + "<div class=\"section-title\">TitreSeul</div><p>ApresTitre</p>" +
                       filler(8, "Fin") + wide +
                       "<div class=\"conclusion\"><h3>ConclusionTitre</h3><p>ConclusionTexte</p></div>";
  const QString html = builders.document({"Rapport", "#1E40AF", {}, "Essai", "NF", "GAZ"}, records, body);
  std::optional<QByteArray> pdf;
  QObject context;
  htmlToPdf(html, &context, [&](std::optional<QByteArray> bytes) { pdf = std::move(bytes); },
            work.filePath(".pdf_tmp"));
  ASSERT_TRUE(waitFor([&] { return pdf.has_value(); }, kRealConversionWaitMs));
  const QString path = savePdf(work.filePath("out.pdf"), *pdf);
  const int pages = programOutput("pdfinfo", {path}).section("Pages:", 1).section('\n', 0, 0).trimmed().toInt();
  ASSERT_GE(pages, 2);
  const auto pageOf = [&](const QString& word) {
    for (int p = 1; p <= pages; ++p)
      if (programOutput("pdftotext", {"-f", QString::number(p), "-l", QString::number(p), "-layout", path, "-"})
              .contains(word))
        return p;
    return 0;
  };
  EXPECT_EQ(pageOf("BoxUn"), pageOf("BoxSix")) << "the summary box is not split";
  EXPECT_EQ(pageOf("TitreSeul"), pageOf("ApresTitre")) << "a title stays with what follows";
  EXPECT_EQ(pageOf("ConclusionTitre"), pageOf("ConclusionTexte"));
  // The wide table's words wrap inside the margins instead of running past them.
  EXPECT_LE(rightmostWord(path), 595.3 - 12 / 25.4 * 72 + 1) << "nothing past the right margin";
}

TEST(RealConverters, EachFixtureReportKeepsItsTableWordsWholeWithinTheMarginsOnFilledPages) {
  ConversionSetupScope installed{realConvertersSetup()};
  ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  dossier.fillAll();
  const ReportInputs in{"m1", ReportDossier::records(), &dossier.db(), nullptr, docs.root()};
  QTemporaryDir work;
  struct Case {
    const char* key;
    const char* variant;
    QStringList words;  // table headers, codes and figures printed whole
    QStringList together = {};  // a heading, then the first words of what it introduces
  };
  const Case cases[] = {
      {"electricite", "", {"Observations", "B3.3.1 a", "B1.3 b"}},
      {"gaz", "", {"Classe", "Observations", "Code"}},
      {"amiante", "", {"Localisation", "Résultat labo"}},
      {"plomb", "", {"Repère", "Composant", "Substrat", "Revêtement", "Mes.", "Dégradation", "Observations", "0,30",
                     "1,40", "Plâtre", "Peinture", "Plinthe"},
       {"Résultats détaillés des mesures", "Convention de localisation", "Séjour", "Repère"}},
      {"dpe", "", {"Surface (m²)", "Isolation", "Béton banché", "Chaudière gaz à condensation", "Double vitrage"}},
      {"hap", "", {"Revêtement", "HAP (mg/kg)"}},
      {"mesurage", "carrez", {"Surface privative (m²)"}},
      {"mesurage", "boutin", {}},
      {"mesurage", "habitable", {}},
  };
  QObject context;
  for (const Case& c : cases) {
    const QString name = QString::fromLatin1(c.key) + c.variant;
    SCOPED_TRACE(name.toStdString());
    std::optional<QByteArray> pdf;
    bool done = false;
    htmlToPdf(buildReportSource(c.key, c.variant, in)->html, &context,
              [&](std::optional<QByteArray> bytes) {
                pdf = std::move(bytes);
                done = true;
              },
              work.filePath(".pdf_tmp"));
    ASSERT_TRUE(waitFor([&] { return done; }, kRealConversionWaitMs));
    ASSERT_TRUE(pdf);
    const QString path = savePdf(work.filePath(name + ".pdf"), *pdf);
    const QString text = programOutput("pdftotext", {"-layout", path, "-"});
    for (const QString& word : c.words)
      EXPECT_TRUE(text.contains(word)) << word.toStdString() << "\n" << text.toStdString();
    EXPECT_LE(rightmostWord(path), 595.3 - 12 / 25.4 * 72 + 1) << "nothing past the right margin";
    // No page holds only the footer and its number, or only the end of the report; the
    // last one closes the report.
    const QStringList pages = test_pdfs::pageTexts(path);
    for (const QString& page : pages) {
      QString rest = page;
      rest.remove(QRegularExpression(R"(Page \d+ / \d+)"));
      rest.remove(QRegularExpression(R"(Document établi conformément[^\n]*)"));
      rest.remove(QRegularExpression(R"(— Fin du rapport —|Rapport n° \S+)"));
      EXPECT_FALSE(rest.trimmed().isEmpty()) << "a page with nothing but its footer or its end: " << page.toStdString();
    }
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_TRUE(pages.last().contains("Fin du rapport")) << pages.last().toStdString();
    // A heading is printed on the page of what it introduces.
    const auto pageOf = [&pages](const QString& words) {
      for (qsizetype p = 0; p < pages.size(); ++p)
        if (pages[p].simplified().contains(words)) return p;
      return qsizetype(-1);
    };
    for (const QString& words : c.together) {
      EXPECT_NE(pageOf(words), -1) << words.toStdString();
      EXPECT_EQ(pageOf(words), pageOf(c.together.first())) << words.toStdString();
    }
  }
}

TEST(RealConverters, ChromiumPrintsATwoPageReportOnA4WithPageNumbers) {
  ConversionSetupScope installed{realConvertersSetup()};  // closes the kept browser after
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
  ASSERT_TRUE(waitFor([&] { return done; }, kRealConversionWaitMs));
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
  ConversionSetupScope installed{realConvertersSetup()};
  ASSERT_TRUE(findLibreOffice()) << "soffice is not installed";
  QTemporaryDir work;
  writeDocx(work.filePath("gaz.docx"), "Rapport gaz électrique");
  writeDocx(work.filePath("amiante.v2.docx"), "Rapport amiante");
  std::map<QString, std::optional<QString>> results;
  QObject context;
  for (const QString& name : {"gaz.docx", "amiante.v2.docx"})
    convertDocxToPdf(work.filePath(name), work.filePath("rapports"), &context,
                     [&results, name](std::optional<QString> pdf) { results[name] = pdf; });
  ASSERT_TRUE(waitFor([&] { return results.size() == 2; }, kRealConversionWaitMs));
  ASSERT_TRUE(results["gaz.docx"]);
  ASSERT_TRUE(results["amiante.v2.docx"]);
  EXPECT_TRUE(results["amiante.v2.docx"]->endsWith("/rapports/amiante.v2.pdf"));
  EXPECT_TRUE(programOutput("pdftotext", {*results["gaz.docx"], "-"}).contains("Rapport gaz électrique"));
  EXPECT_TRUE(programOutput("pdftotext", {*results["amiante.v2.docx"], "-"}).contains("Rapport amiante"));
}

// Each bundled Word report, as LibreOffice prints it, keeps its conclusion with the signature
// block and the operator's signature picture on one page.
TEST(RealConverters, EachWordReportKeepsItsConclusionAndSignaturePictureOnOnePage) {
  ConversionSetupScope installed{realConvertersSetup()};
  ASSERT_TRUE(findLibreOffice()) << "soffice is not installed";
  TempDocuments docs;
  ReportDossier dossier = ReportDossier::open();
  dossier.fillAll();
  ReportRecords records = ReportDossier::records();
  QImage signature(300, 100, QImage::Format_RGB32);
  signature.fill(Qt::darkBlue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(signature.save(&buffer, "PNG"));
  records.profile["signature_uri"] = ("data:image/png;base64," + png.toBase64()).toStdString();
  const ReportInputs in{"m1", records, &dossier.db(), nullptr, docs.root()};
  QTemporaryDir work;
  const QStringList kinds{"gaz", "electricite", "amiante", "plomb", "termites", "mesurage", "dpe"};
  std::map<QString, std::optional<QString>> pdfs;
  std::map<QString, Json> loops;
  QObject context;
  for (const QString& kind : kinds) {
    const std::optional<WordReportSource> source = buildWordReportSource(kind, false, in);
    ASSERT_TRUE(source) << kind.toStdString();
    loops[kind] = source->context.value("_loops", Json::object());
    const QString docx = savePdf(work.filePath(kind + ".docx"),
                                 processDocxTemplate(TemplateStorage(docs.root()).readBytes(source->type),
                                                     source->context));
    convertDocxToPdf(docx, work.path(), &context, [&pdfs, kind](std::optional<QString> pdf) { pdfs[kind] = pdf; });
  }
  ASSERT_TRUE(waitFor([&] { return pdfs.size() == size_t(kinds.size()); }, kRealConversionWaitMs * 3));
  for (const QString& kind : kinds) {
    SCOPED_TRACE(kind.toStdString());
    ASSERT_TRUE(pdfs[kind]);
    const QStringList pages = test_pdfs::pageTexts(*pdfs[kind]);
    qsizetype signed_ = -1;
    for (qsizetype i = 0; i < pages.size(); ++i)
      if (pages[i].contains("Signature de l'opérateur")) signed_ = i;
    ASSERT_GE(signed_, 0);
    EXPECT_TRUE(pages[signed_].contains("Conclusion")) << pages[signed_].toStdString();
    // "page num type width height …": the signature picture, on the signature's page.
    bool pictured = false;
    for (const QString& line : programOutput("pdfimages", {"-list", *pdfs[kind]}).split('\n')) {
      const QStringList f = line.simplified().split(' ');
      pictured |= f.size() > 4 && f[0] == QString::number(signed_ + 1) && f[3] == "300" && f[4] == "100";
    }
    EXPECT_TRUE(pictured) << programOutput("pdfimages", {"-list", *pdfs[kind]}).toStdString();
  }
  // No table cuts a room's name inside a word.
  QStringList words;
  for (const Json& room : dossier.liveRows("pieces"))
    for (const QString& word : json::text(room, "nom").split(' ', Qt::SkipEmptyParts))
      if (word.size() > 3) words << word;
  ASSERT_FALSE(words.isEmpty());
  for (const QString& kind : {"plomb", "termites"}) {
    const QString text = programOutput("pdftotext", {"-layout", *pdfs[kind], "-"});
    for (const QString& word : words)
      EXPECT_TRUE(text.contains(QRegularExpression("\\b" + QRegularExpression::escape(word) + "\\b")))
          << kind.toStdString() << ": " << word.toStdString();
  }
  // Nor any word of any table: a word printed in two pieces, each standing alone, with
  // the whole word nowhere.
  const auto token = [](const QString& text, const QString& word) {
    return text.contains(QRegularExpression("(?<![\\w])" + QRegularExpression::escape(word) + "(?![\\w])",
                                            QRegularExpression::UseUnicodePropertiesOption));
  };
  for (const QString& kind : kinds) {
    const QString text = programOutput("pdftotext", {"-layout", *pdfs[kind], "-"});
    QSet<QString> cellWords;
    for (const auto& [name, items] : loops[kind].items())
      for (const Json& item : items)
        if (item.is_object())
          for (const auto& [key, value] : item.items())
            if (value.is_string())
              for (const QString& w : json::qstr(value.get<std::string>())
                                          .split(QRegularExpression("[^\\w]+", QRegularExpression::UseUnicodePropertiesOption),
                                                 Qt::SkipEmptyParts))
                if (w.size() > 4) cellWords.insert(w);
    for (const QString& word : cellWords) {
      if (token(text, word)) continue;
      for (int at = 2; at < word.size() - 1; ++at)
        EXPECT_FALSE(token(text, word.left(at)) && token(text, word.mid(at)))
            << kind.toStdString() << ": " << word.toStdString() << " cut after " << word.left(at).toStdString();
    }
  }
}

// A dossier answered under the earlier lists prints, through chromium and through
// LibreOffice from the default Word template alike, each anomaly under the standard's
// code in its wording, and none in a wording of the codes it was filed under.
TEST(RealConverters, EarlierCodesPrintUnderTheStandardsCodesInThePdfAndTheWordFile) {
  ConversionSetupScope installed{realConvertersSetup()};
  ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
  ASSERT_TRUE(findLibreOffice()) << "soffice is not installed";
  TempDocuments docs;
  TestClock clock{"2026-03-05T11:00:00Z"};
  ReportDossier dossier = ReportDossier::open();
  dossier.fillElec();
  dossier.fillGaz();
  Json points = Json::array();
  for (const auto& [code, domaine] : {std::pair{"B3.3.2 a", "B3"}, {"B7.3 e", "B7"}, {"B8.3 e", "B8"}})
    points.push_back({{"code", code}, {"domaine", domaine}, {"statut", "N"}});
  dossier.db().execute("UPDATE diag_electricite SET grille = ?, points_controle = ?",
                       {QString(kGrilleElecPrecedente), json::dump(points)});
  dossier.db().execute("UPDATE gaz_appareils SET deleted_at = '2026-03-01T10:00:00Z'");
  dossier.insert("gaz_appareils", {{"type_appareil", "Chaudière"}, {"controles_json", R"([{"code":"17","statut":"N"}])"}});
  const ReportInputs in{"m1", ReportDossier::records(), &dossier.db(), nullptr, docs.root()};
  QTemporaryDir work;
  QObject context;
  struct Printed {
    QString pdf, word;
  };
  std::map<QString, Printed> texts;
  // A table's text as read: the cells of a row left empty ("—") come between the lines of
  // the wording beside them.
  const auto read = [](const QString& pdf) {
    return programOutput("pdftotext", {pdf, "-"}).remove(QString::fromUtf8("—")).simplified();
  };
  for (const QString key : {"electricite", "gaz"}) {
    std::optional<QByteArray> pdf;
    bool done = false;
    htmlToPdf(buildReportSource(key, "", in)->html, &context,
              [&](std::optional<QByteArray> bytes) {
                pdf = std::move(bytes);
                done = true;
              },
              work.filePath(".pdf_tmp"));
    ASSERT_TRUE(waitFor([&] { return done; }, kRealConversionWaitMs));
    ASSERT_TRUE(pdf) << key.toStdString();
    texts[key].pdf = read(savePdf(work.filePath(key + ".pdf"), *pdf));
    const std::optional<WordReportSource> source = buildWordReportSource(key, false, in);
    ASSERT_TRUE(source) << key.toStdString();
    const QString docx =
        savePdf(work.filePath(key + "_word.docx"),
                processDocxTemplate(TemplateStorage(docs.root()).readBytes(source->type), source->context));
    std::optional<std::optional<QString>> converted;
    convertDocxToPdf(docx, work.path(), &context, [&](std::optional<QString> path) { converted = path; });
    ASSERT_TRUE(waitFor([&] { return converted.has_value(); }, kRealConversionWaitMs));
    ASSERT_TRUE(*converted) << key.toStdString();
    texts[key].word = read(**converted);
  }
  const struct {
    const char* key;
    const char* printed;
  } expected[] = {
      {"electricite", "La valeur de la résistance de la prise de terre n'est pas adaptée"},
      {"electricite", "Au moins un conducteur isolé n'est pas placé sur toute sa longueur"},
      {"electricite", "Anomalie relevée sur le point de contrôle : Absence de conducteurs non isolés"},
      {"gaz", "Appareil installé dans un local de volume"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.printed);
    EXPECT_TRUE(texts[e.key].pdf.contains(QString::fromUtf8(e.printed))) << texts[e.key].pdf.toStdString();
    EXPECT_TRUE(texts[e.key].word.contains(QString::fromUtf8(e.printed))) << texts[e.key].word.toStdString();
  }
  for (const QString& text : {texts["electricite"].pdf, texts["electricite"].word}) {
    EXPECT_FALSE(text.contains("B3.3.2 a"));
    EXPECT_FALSE(text.contains("isolé sous gaine de tissu.")) << "the earlier B8.3 e is no anomaly wording of today's";
  }
  for (const QString& text : {texts["gaz"].pdf, texts["gaz"].word})
    EXPECT_FALSE(text.contains("local où il n'est pas admis"));
}

QString gazTemplateBody() {
  using namespace docx_test;
  return paragraph("Rapport {{numero_rapport}} pour {{client.nom_affichage}}") +
         paragraph("Titulaire : {{gaz.titulaire_complet}}") +
         paragraph("Visite du {{gaz.date_visite}} : {{gaz.conclusion}} ({{gaz.conclusion_type}})") +
         table({row({"Code", "Contrôle", "Gravité", "Observation"}),
                row({"{#gaz.anomalies}{{code}}", "{{titre}}", "{{type_anomalie}}", "{{observations}}{/gaz.anomalies}"})}) +
         paragraph("{#gaz.appareils}") + paragraph("{{type_appareil}} {{marque}} en {{localisation}} : {{anomalies_count}} anomalie(s)") +
         paragraph("{/gaz.appareils}");
}

QString termitesTemplateBody() {
  using namespace docx_test;
  return paragraph("{{termites.conclusion_type}} {{numero_rapport}} {{termites.duree}}") +
         table({row({"{#termites.constats}{{zone}}", "{{element}}", "{{resultat}}{/termites.constats}"})}) +
         paragraph("{#termites.photos_annexe}") + paragraph("{{image}}") + paragraph("Légende : {{legende}}") +
         paragraph("{/termites.photos_annexe}");
}

TEST(RealConverters, FixtureGasAndTermiteWordReportsPrintTheirValuesRowsAndPhoto) {
  ConversionSetupScope installed{realConvertersSetup()};
  ASSERT_TRUE(findLibreOffice()) << "soffice is not installed";
  TempDocuments docs;
  ReportDossier dossier = ReportDossier::open();
  dossier.fillGaz();
  dossier.fillTermites();
  const ReportRecords records = ReportDossier::records();
  QTemporaryDir work;

  WordContextInputs gaz;
  gaz.grid = ReportDossier::gazGrid();
  gaz.appareilDefs = ReportDossier::gazAppareilDefinitions();
  gaz.appareils = Json::array();
  for (Json a : dossier.liveRows("gaz_appareils")) {
    a["localisation"] = "Cuisine";  // the reports screen names the room
    gaz.appareils.push_back(a);
  }
  const Json gazContext = buildWordContext(records.bien, records.client, records.profile, dossier.row("diag_gaz"),
                                           "gaz", records.mission, gaz);
  savePdf(work.filePath("gaz.docx"), processDocxTemplate(docx_test::build({gazTemplateBody()}), gazContext));

  WordContextInputs termites;
  termites.constats = Json::array();
  for (const Json& c : dossier.liveRows("termites_constats")) termites.constats.push_back(c);
  termites.photosBaseDir = dossier.documentsDir();
  const Json termitesContext = buildWordContext(records.bien, records.client, records.profile,
                                                dossier.row("diag_termites"), "termites", records.mission, termites);
  savePdf(work.filePath("termites.docx"),
          processDocxTemplate(docx_test::build({termitesTemplateBody()}), termitesContext));

  std::map<QString, std::optional<QString>> pdfs;
  QObject context;
  for (const QString& name : {"gaz.docx", "termites.docx"})
    convertDocxToPdf(work.filePath(name), work.path(), &context,
                     [&pdfs, name](std::optional<QString> pdf) { pdfs[name] = pdf; });
  ASSERT_TRUE(waitFor([&] { return pdfs.size() == 2; }, kRealConversionWaitMs));
  ASSERT_TRUE(pdfs["gaz.docx"] && pdfs["termites.docx"]);

  const QString text = programOutput("pdftotext", {"-layout", *pdfs["gaz.docx"], "-"}).simplified();
  const std::string shown = text.toStdString();
  EXPECT_TRUE(text.contains("Rapport 2026-0042_GAZ pour")) << shown;
  EXPECT_TRUE(text.contains("Titulaire : Jean Martin, 8 quai Saint-Vincent, 69001 Lyon")) << shown;
  EXPECT_TRUE(text.contains("Visite du 05/03/2026 : L")) << shown;
  EXPECT_TRUE(text.contains("comporte des anomalies de type A1 qui devront être réparées ultérieurement.")) << shown;
  EXPECT_TRUE(text.contains("(A1)")) << shown;
  EXPECT_TRUE(text.contains("3 Tuyauteries fixes A1")) << shown;  // code, wrapped title, severity
  EXPECT_TRUE(text.contains("Collier de fixation")) << shown;
  EXPECT_FALSE(text.contains("Fuite de gaz constatée")) << shown;  // answered as its control expects
  EXPECT_TRUE(text.contains("Chaudière Saunier Duval en Cuisine : 1 anomalie(s)")) << shown;
  EXPECT_FALSE(text.contains("{")) << shown;

  const QString annex = programOutput("pdftotext", {*pdfs["termites.docx"], "-"}).simplified();
  EXPECT_TRUE(annex.contains("presence 2026-0042-TERMITES 1 h 30")) << annex.toStdString();
  EXPECT_TRUE(annex.contains("Légende : Bâtiment — Plinthes")) << annex.toStdString();
  // pdfimages lists one line per picture below a two-line header.
  const QStringList images = programOutput("pdfimages", {"-list", *pdfs["termites.docx"]}).trimmed().split('\n');
  EXPECT_EQ(images.size(), 3) << images.join('\n').toStdString();
}

// A profile of an older version holds file paths for its logo and signature, not their
// data: the printed report carries both pictures. A file gone prints the block without it,
// and nothing about it in the report.
struct ProfileImagesTest : ReportsFixture, ::testing::Test {
  ConversionSetupScope installed{realConvertersSetup()};

  // The pictures the PDF of the gas report holds, as pdfimages lists them (a two-line header).
  int printedImages() {
    std::optional<GenerationOutcome> outcome;
    ReportGenerator generator{scope, "m1"};
    generator.generate("gaz", {}, [&](const GenerationOutcome& o) { outcome = o; });
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, kRealConversionWaitMs));
    if (!outcome || !outcome->file) {
      ADD_FAILURE() << (outcome ? outcome->message.toStdString() : "no outcome");
      return -1;
    }
    EXPECT_TRUE(outcome->message.startsWith("Rapport Gaz généré")) << outcome->message.toStdString();
    const QString text = programOutput("pdftotext", {*outcome->file, "-"});
    EXPECT_FALSE(text.contains("illisible")) << text.toStdString();
    EXPECT_TRUE(text.contains("Signature de l'opérateur")) << text.toStdString();
    return int(programOutput("pdfimages", {"-list", *outcome->file}).trimmed().split('\n').size()) - 2;
  }
};

TEST_F(ProfileImagesTest, AnOlderProfileHoldingImagePathsPrintsItsLogoAndSignature) {
  ASSERT_TRUE(findHeadlessBrowser()) << "chromium is not installed";
  dossier().fillGaz();
  QDir().mkpath(main.docs.root() + "/diagnostiqueur");
  for (const auto& [name, colour] : {std::pair{"logo.png", Qt::darkBlue}, std::pair{"signature.png", Qt::darkRed}}) {
    QImage image(160, 60, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(main.docs.root() + "/diagnostiqueur/" + name));
  }
  mainDb().execute("UPDATE diagnostiqueur SET signature_uri = NULL");
  const int without = printedImages();
  ASSERT_GE(without, 0);

  const struct {
    const char* logo;
    const char* signature;
    bool printed;
  } cases[] = {
      {"diagnostiqueur/logo.png", "diagnostiqueur/signature.png", true},
      {"diagnostiqueur/parti.png", "diagnostiqueur/partie.png", false},  // files gone
      {"../logo.png", "/etc/hostname", false},                          // never a file outside Documents
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logo);
    mainDb().execute("UPDATE diagnostiqueur SET logo_uri = ?, signature_uri = ?",
                     {QString(c.logo), QString(c.signature)});
    const int images = printedImages();
    if (c.printed) {
      // The logo heads the report and stamps the signature; the signature is under it.
      EXPECT_GE(images, without + 2);
    } else {
      EXPECT_EQ(images, without);
    }
  }
}

}  // namespace
