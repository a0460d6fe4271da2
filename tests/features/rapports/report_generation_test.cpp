#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "data/db/drift_db.h"
#include "features/dpeic/dpeic_providers.h"
#include "features/dpeic/dpeic_repository.h"
#include "features/rapports/report_context.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/report_kinds.h"
#include "features/rapports/report_attachments.h"
#include "services/pdf_document.h"
#include "support/wait_for.h"
#include "fake_converters.h"
#include "test_pdfs.h"
#include "reports_fixture.h"

namespace {

struct GenerationTest : ReportsFixture, ::testing::Test {
  GenerationOutcome run(const QString& key, const QString& variant = {}) {
    std::optional<GenerationOutcome> outcome;
    generator.generate(key, variant, [&](const GenerationOutcome& o) { outcome = o; });
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(GenerationOutcome{});
  }

  FakeConverters fakes;
  ConversionSetupScope conversion{fakes.setup(true, false)};
  ReportGenerator generator{scope, "m1"};
};

TEST_F(GenerationTest, AGasReportIsPrintedNamedWrittenAndRecorded) {
  dossier().fillGaz();
  fakes.write("size", "421888");
  const GenerationOutcome outcome = run("gaz");

  // The printed file is written again with its own pages counted: the comment padding goes.
  EXPECT_TRUE(outcome.message.startsWith("Rapport Gaz généré (")) << outcome.message.toStdString();
  const QString name = "2026-0042_GAZ_MARTIN_05032026_2026-03-05T14-05-09-123000.pdf";
  EXPECT_EQ(reportFiles().join(",").toStdString(), name.toStdString());
  ASSERT_TRUE(outcome.file.has_value());
  EXPECT_EQ(outcome.file->toStdString(), (reportsDir() + "/" + name).toStdString());
  const qint64 written = QFileInfo(*outcome.file).size();
  EXPECT_EQ(outcome.message, generatedMessage("Rapport Gaz", written));
  QFile printed(*outcome.file);
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  EXPECT_EQ(PdfDocument::open("rapport", printed.readAll())->info(kReportPagesKey), "1") << "its own pages counted";
  // The browser was given the gas report, its temporary files in Documents' ".pdf_tmp".
  EXPECT_TRUE(fakes.read("page.html").contains("Gaz"));
  EXPECT_TRUE(fakes.read("args.txt").contains(main.docs.root() + "/.pdf_tmp/"));

  const auto rows = records();
  ASSERT_EQ(rows.size(), 1u);
  const SqlRow& r = rows[0];
  EXPECT_EQ(r.value("id").toString().size(), 36);
  EXPECT_EQ(r.value("sync_status").toString(), "local_only");
  EXPECT_EQ(r.value("updated_at").toString(), timestamps::isoUtcNow());
  EXPECT_EQ(r.value("created_at").toString(), timestamps::isoUtcNow());
  EXPECT_TRUE(r.value("deleted_at").isNull());
  EXPECT_EQ(r.value("mission_id").toString(), "m1");
  EXPECT_EQ(r.value("bien_id").toString(), "b1");
  EXPECT_EQ(r.value("type_document").toString(), "rapport_pdf");
  EXPECT_EQ(r.value("label").toString(), "Rapport Gaz");
  EXPECT_EQ(r.value("file_uri").toString(), *outcome.file);
  EXPECT_EQ(r.value("file_size").toLongLong(), written);
  EXPECT_EQ(r.value("format").toString(), "pdf");
}

TEST_F(GenerationTest, AMissingSurveyIsSaidAndNothingIsWritten) {
  const QList<QPair<QString, QString>> cases{
      {"electricite", "Le diagnostic Électricité n'a pas encore été saisi."},
      {"gaz", "Le diagnostic Gaz n'a pas encore été saisi."},
      {"amiante", "Le diagnostic Amiante n'a pas encore été saisi."},
      {"plomb", "Le diagnostic Plomb n'a pas encore été saisi."},
      {"dpe", "Le diagnostic DPE n'a pas encore été saisi."},
      {"hap", "Le repérage HAP n'a pas encore été saisi."},
      {"mesurage", "Aucune pièce mesurée."},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(run(key).message, text) << key.toStdString();
  EXPECT_EQ(run("termites").message, "");
  EXPECT_TRUE(reportFiles().isEmpty());
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(fakes.read("args.txt").isEmpty());
}

TEST_F(GenerationTest, WithoutProfileOrConverterNothingIsWritten) {
  dossier().fillGaz();
  {
    ConversionSetupScope none(fakes.setup(false, false));
    EXPECT_EQ(run("gaz").message,
              "Génération PDF indisponible sur cet ordinateur. Installez LibreOffice/Chrome, ou générez le rapport "
              "Word puis convertissez-le.");
  }
  mainDb().execute("UPDATE diagnostiqueur SET deleted_at = ?", {kStamp});
  EXPECT_EQ(run("gaz").message, "Données de mission incomplètes — configurez le profil diagnostiqueur.");
  EXPECT_TRUE(reportFiles().isEmpty());
  EXPECT_TRUE(records().empty());
}

TEST_F(GenerationTest, ABrowserThatFailsIsSaidWithItsCauseAndNotPrintedAnotherWay) {
  dossier().fillGaz();
  ConversionSetupScope both(fakes.setup(true, true));
  fakes.write("size", "0");
  EXPECT_EQ(run("gaz").message,
            "Génération impossible : Chromium s'est arrêté sans produire le PDF. Touchez la carte pour réessayer.");
  EXPECT_FALSE(fakes.read("args.txt").contains("--convert-to")) << "no office print in its place";
  EXPECT_TRUE(reportFiles().isEmpty());
  EXPECT_TRUE(records().empty());
}

// A file from the browser that does not open as a PDF is never stored as a report,
// whether attachments would be appended to it or not.
TEST_F(GenerationTest, ABrowserFileThatIsNoPdfIsSaidAndNothingIsRecorded) {
  dossier().fillAll();
  QByteArray noise(6000, '\0');
  quint32 seed = 11;
  for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 16);
  std::vector<test_pdfs::PdfPage> pages;
  for (int i = 0; i < 12; ++i) pages.push_back({595, 842, 0, "Rapport page " + std::to_string(i + 1)});
  const QByteArray whole = makePdf(pages);
  QDir().mkpath(main.docs.root() + "/diagnostiqueur_pdfs");
  test_pdfs::saveTo(main.docs.root() + "/diagnostiqueur_pdfs/assurance.pdf", makePdf({{595, 842, 0, "Assurance"}}));
  for (const bool appended : {false, true}) {
    mainDb().execute("UPDATE diagnostiqueur SET assurance_json = ?",
                     {appended ? R"j({"compagnie":"AXA","pdf_uri":"diagnostiqueur_pdfs/assurance.pdf"})j" : "{}"});
    for (const QByteArray& bytes : {noise, whole.left(whole.size() / 2)}) {
      fakes.write("pdf", bytes);
      for (const char* key : {"gaz", "electricite", "amiante", "plomb", "hap", "mesurage"}) {
        SCOPED_TRACE(QString("%1, %2 bytes, appended %3").arg(key).arg(bytes.size()).arg(appended).toStdString());
        const GenerationOutcome outcome = run(key);
        EXPECT_TRUE(outcome.message.startsWith("Génération impossible : Chromium a produit un fichier invalide : il "))
            << outcome.message.toStdString();
        EXPECT_FALSE(outcome.file.has_value());
      }
    }
  }
  EXPECT_TRUE(reportFiles().isEmpty());
  EXPECT_TRUE(records().empty());
}

TEST_F(GenerationTest, ACertificateThatCannotBeAppendedIsNamed) {
  dossier().fillGaz();
  fakes.write("pdf", makePdf({{595, 842, 0, "Rapport"}}));
  QDir().mkpath(main.docs.root() + "/diagnostiqueur_pdfs");
  QFile locked(main.docs.root() + "/diagnostiqueur_pdfs/cert_gaz.pdf");
  ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
  locked.write("%PDF-1.4\nendommagé\n");
  locked.close();
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?",
                   {R"j([{"type":"Gaz","pdf_uri":"diagnostiqueur_pdfs/cert_gaz.pdf"}])j"});
  const GenerationOutcome outcome = run("gaz");
  EXPECT_TRUE(outcome.message.startsWith("Rapport Gaz généré (")) << outcome.message.toStdString();
  EXPECT_TRUE(outcome.message.endsWith(
      "Non joint(s) au rapport : cert_gaz.pdf (illisible, endommagé ou protégé)."))
      << outcome.message.toStdString();
  EXPECT_EQ(records().size(), 1u);
}

// A report appends the certificate of its own domain only: a gas report never carries
// the asbestos certificate, nor the gas one a lead report.
TEST_F(GenerationTest, OnlyTheCertificateOfTheReportsDomainIsAppended) {
  dossier().fillGaz();
  dossier().fillCrep();
  fakes.write("pdf", makePdf({{595, 842, 0, "Rapport"}}));
  QDir().mkpath(main.docs.root() + "/diagnostiqueur_pdfs");
  test_pdfs::saveTo(main.docs.root() + "/diagnostiqueur_pdfs/cert_gaz.pdf", makePdf({{595, 842, 0, "Certificat gaz"}}));
  test_pdfs::saveTo(main.docs.root() + "/diagnostiqueur_pdfs/cert_amiante.pdf", makePdf({{595, 842, 0, "Certificat amiante"}}));
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?",
                   {R"j([{"type":"Amiante","pdf_uri":"diagnostiqueur_pdfs/cert_amiante.pdf"},
                         {"type":"Gaz","pdf_uri":"diagnostiqueur_pdfs/cert_gaz.pdf"}])j"});
  const GenerationOutcome gaz = run("gaz");
  ASSERT_TRUE(gaz.file.has_value()) << gaz.message.toStdString();
  EXPECT_EQ(test_pdfs::pageTexts(*gaz.file), QStringList({"Rapport", "Certificat gaz"}));
  Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 6, 0)));
  const GenerationOutcome plomb = run("plomb");
  ASSERT_TRUE(plomb.file.has_value()) << plomb.message.toStdString();
  EXPECT_EQ(test_pdfs::pageTexts(*plomb.file), QStringList({"Rapport"}));
}

TEST_F(GenerationTest, AsbestosLabelsCarryTheMissionType) {
  ReportDossier d = dossier();
  d.fillAmiante("DAPP");
  EXPECT_EQ(run("amiante").message.section(" généré", 0, 0), "Rapport Amiante DAPP");
  SqliteDb& db = d.db();
  EXPECT_EQ(wordEntries(enteredDiagnostics(&db), &db).at(1).label, "Amiante DAPP");

  db.execute("UPDATE diag_amiante SET type_mission = ''");
  run("amiante");
  EXPECT_EQ(records().back().value("label").toString(), "Rapport Amiante ");
  EXPECT_EQ(wordEntries(enteredDiagnostics(&db), &db).at(1).label, "Amiante");
}

TEST_F(GenerationTest, AnAsbestosSurveyWhoseIdHoldsAQuoteKeepsItsSamples) {
  ReportDossier d = dossier();
  d.insert("diag_amiante", {{"id", "a'1"}, {"type_mission", "DAPP"}});
  d.insert("prelevement_amiante", {{"diag_id", "a'1"}, {"numero_echantillon", "P-QUOTE-7"}});
  d.insert("prelevement_amiante", {{"diag_id", "other"}, {"numero_echantillon", "P-OTHER-8"}});
  run("amiante");
  ASSERT_EQ(records().size(), 1u);
  const QString html = fakes.read("page.html");
  EXPECT_TRUE(html.contains("P-QUOTE-7"));
  EXPECT_FALSE(html.contains("P-OTHER-8"));
}

TEST_F(GenerationTest, TwoGenerationsGiveTwoFilesAndRecords) {
  dossier().fillGaz();
  run("gaz");
  Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 6, 0)));
  run("gaz");
  EXPECT_EQ(reportFiles().size(), 2);
  const auto rows = records();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].value("file_uri"), rows[1].value("file_uri"));
}

TEST_F(GenerationTest, SurfaceVariantsNameTheirAttestation) {
  dossier().fillMesurage();
  EXPECT_EQ(run("mesurage", "boutin").message.section(" généré", 0, 0), "Attestation Loi Boutin");
  EXPECT_EQ(run("mesurage").message.section(" généré", 0, 0), "Attestation Loi Carrez");
  EXPECT_EQ(run("mesurage", "habitable").message.section(" généré", 0, 0), "Attestation Surface Habitable");
}

TEST_F(GenerationTest, AFailedRecordTakesItsFileAway) {
  dossier().fillGaz();
  mainDb().execute("CREATE TRIGGER refuse BEFORE INSERT ON documents_generes BEGIN SELECT RAISE(ABORT, 'plein'); END");
  EXPECT_EQ(run("gaz").message, "Génération impossible : plein");
  EXPECT_TRUE(reportFiles().isEmpty());
}

TEST_F(GenerationTest, TheBuildingSheetIsPrintedWithTheClientAndProfileNamesAndRecorded) {
  auto survey = scope.read(dpeicRepoProvider, QString("m1"));
  survey->insert(DpeicRepository::kLogements, {{"numero_lot", "3"}, {"a_visiter", 1}});
  fakes.write("size", "421888");
  const auto generate = [&] {
    std::optional<GenerationOutcome> outcome;
    generator.generateDpeic([&](const GenerationOutcome& o) { outcome = o; });
    EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(GenerationOutcome{});
  };
  const GenerationOutcome outcome = generate();
  EXPECT_TRUE(outcome.message.startsWith("Fiche DPE Immeuble générée (")) << outcome.message.toStdString();
  EXPECT_EQ(outcome.file.value_or("").toStdString(),
            (reportsDir() + "/Fiche_DPE_Immeuble_2026-03-05T14-05-09-123000.pdf").toStdString());
  const QString html = fakes.read("page.html");
  for (const char* expected : {"<div class=\"ref\">2026-0042</div>", "<div class=\"meta\">Jean Martin</div>",
                               "Diagnostiqueur : Marie Durand", "6. Détail des visites par logement (1)"})
    EXPECT_TRUE(html.contains(QString::fromUtf8(expected))) << expected;
  const auto rows = records();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value("bien_id").toString(), "");
  EXPECT_EQ(rows[0].value("label").toString(), "Fiche DPE Immeuble");
  EXPECT_EQ(rows[0].value("type_document").toString(), "rapport_pdf");

  // Without a profile the sheet is still made; without a converter it is not.
  mainDb().execute("UPDATE diagnostiqueur SET deleted_at = ?", {kStamp});
  EXPECT_TRUE(generate().message.startsWith("Fiche DPE Immeuble générée ("));
  EXPECT_TRUE(fakes.read("page.html").contains("Diagnostiqueur : —"));
  {
    ConversionSetupScope none(fakes.setup(false, false));
    EXPECT_EQ(generate().message,
              "Génération PDF indisponible sur cet ordinateur. Installez LibreOffice/Chrome, ou générez le rapport "
              "Word puis convertissez-le.");
  }
  // A browser that stops without its PDF is named, as on the other report cards.
  fakes.write("size", "0");
  fakes.write("exit", "1");
  EXPECT_EQ(generate().message,
            "Génération impossible : Chromium s'est arrêté sans produire le PDF. Touchez la carte pour réessayer.");
  EXPECT_EQ(records().size(), 2u);
}

TEST(ReportContextTest, KeysBecomeSnakeCase) {
  EXPECT_EQ(snakeMap(Json{{"adresseNumero", 1}, {"codePostal", "x"}, {"id", nullptr}}),
            (Json{{"adresse_numero", 1}, {"code_postal", "x"}, {"id", nullptr}}));
}

TEST_F(GenerationTest, TheContextDecodesTheProfileAndAddsTheNamesReportsRead) {
  mainDb().execute(
      "UPDATE diagnostiqueur SET certifications_json = ?, assurance_json = ?, appareil_xrf_json = ?",
      {R"([{"type":"Gaz","numero":"C-1","fin":"2029-01-31"},{"numero_certificat":"K","numero":"N"}])",
       R"({"compagnie":"Hiscox","police":"RC-9","debut":"2026-01-01","fin":"2026-12-31"})", R"({"modele":"X"})"});
  auto ctx = buildReportContext(*scope.read(driftDbProvider), "m1");
  ASSERT_TRUE(ctx.has_value());
  EXPECT_EQ(ctx->mission.value("client_id", ""), "c1");
  EXPECT_EQ(ctx->client.value("nom", ""), "Martin");
  EXPECT_EQ(ctx->bien.value("adresse_rue", ""), "quai Saint-Vincent");
  const Json certs = ctx->profile["certifications"];
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0], (Json{{"type", "Gaz"}, {"numero", "C-1"}, {"fin", "2029-01-31"}, {"numero_certificat", "C-1"},
                            {"date_expiration", "2029-01-31"}, {"date_validite", "2029-01-31"}, {"domaine", "Gaz"}}));
  EXPECT_EQ(certs[1].value("numero_certificat", ""), "K");
  EXPECT_EQ(ctx->profile["appareil_xrf"], (Json{{"modele", "X"}}));
  const Json insurance = profileInsurance(ctx->profile);
  EXPECT_EQ(insurance.value("numero_contrat", ""), "RC-9");
  EXPECT_EQ(insurance.value("date_debut", ""), "2026-01-01");
  EXPECT_EQ(insurance.value("date_fin", ""), "2026-12-31");

  // Unreadable profile texts give empty values; a mission without property an empty map.
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = 'x', appareil_xrf_json = '{', assurance_json = '['");
  mainDb().execute("UPDATE missions SET biens = '[]'");
  ctx = buildReportContext(*scope.read(driftDbProvider), "m1");
  ASSERT_TRUE(ctx.has_value());
  EXPECT_EQ(ctx->profile["certifications"], Json::array());
  EXPECT_FALSE(ctx->profile.contains("appareil_xrf"));
  EXPECT_EQ(profileInsurance(ctx->profile), Json::object());
  EXPECT_EQ(ctx->bien, Json::object());
  EXPECT_FALSE(buildReportContext(*scope.read(driftDbProvider), "nope").has_value());
}

}  // namespace
