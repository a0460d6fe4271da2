/*
 * Exercises the writing of Word reports at two levels: direct calls to the generator, and clicks
 * through the reports screen and its bottom sheet. The direct tests fill a survey for mission m1,
 * generate, then read the document body back out of the written file and compare it with the data
 * and the recorded rows. The screen tests build on the same fixture: open the screen, open the
 * sheet, click, wait for the work to end, then read the messages emitted. Survey data has to be in
 * place before the report is requested or the screen opened.
 */
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "features/rapports/rapports_screen.h"
#include "features/rapports/templates/template_storage.h"
#include "features/rapports/word_reports.h"
#include "shared/bottom_sheet.h"
#include "shared/segmented_selector.h"
#include "support/wait_for.h"
#include "support/zip_contents.h"
#include "fake_converters.h"
#include "reports_fixture.h"
#include "platform/background_pool.h"

namespace {

// The report is filled on a worker: a loaded machine may take long, the wait ends as soon as it is done.
constexpr int kWorkerFill = 60000;

struct WordReportsTest : ReportsFixture, ::testing::Test {
  // A .docx is a zip archive whose body text sits in the member word/document.xml. When that
  // member is missing the result is an empty string, which would satisfy a check that some text is
  // absent, so such checks are paired with one that requires text to be present.
  QString documentXml(const QString& path) {
    for (const ZipMember& m : readZip(path))
      if (m.name == "word/document.xml") return QString::fromUtf8(m.bytes);
    return {};
  }
  // Keeps the order of the rows, so comparing the result with a fixed list checks the order as
  // well as the content.
  QStringList numbers(const Json& rows, const char* key) {
    QStringList out;
    for (const Json& r : rows) out << json::text(r, key);
    return out;
  }
};

// The Word file lists, counts and concludes over the zones and samples the PDF prints:
// every one the survey recorded, each zone with its list, whatever the mission type.
TEST_F(WordReportsTest, AsbestosZonesAndSamplesAreThoseOfThePdf) {
  ReportDossier d = dossier();
  // No list is stored with the zones, so it has to be deduced: the expected lists below are A for
  // the fibrous flocage, B for the plaques and nothing for the mastic joint.
  d.insert("zpso_amiante", {{"diag_id", "a1"}, {"numero_zpso", "Z-A"}, {"nom", "Flocage"}, {"materiau", "fibres"}});
  d.insert("zpso_amiante", {{"diag_id", "a1"}, {"numero_zpso", "Z-B"}, {"nom", "Toiture"}, {"materiau", "plaques"}});
  d.insert("zpso_amiante", {{"diag_id", "a1"}, {"numero_zpso", "Z-C"}, {"nom", "Joint"}, {"materiau", "mastic"}});
  // Belongs to another survey. If the lookup did not filter on diag_id, Z-X would show up among
  // the zones of a1.
  d.insert("zpso_amiante", {{"diag_id", "other"}, {"numero_zpso", "Z-X"}, {"nom", "Flocage"}});
  // Samples with an empty, a single and a double list value: none of the five may be dropped
  // because of it.
  for (const auto& [n, liste] : QList<QPair<QString, QString>>{{"1", ""}, {"2", "A"}, {"3", "B"}, {"4", "AC"}, {"5", "C"}})
    d.insert("prelevement_amiante", {{"diag_id", "a1"}, {"numero_echantillon", n.toStdString()}, {"liste", liste.toStdString()}});
  // The same lists are expected for two named mission types, an unknown one and an empty value, so
  // the type must not filter anything.
  for (const Json& type : {Json("DAPP"), Json("Vente"), Json("Inconnu"), Json()}) {
    const AmianteWordLists lists = amianteWordLists(Json{{"id", "a1"}, {"type_mission", type}}, d.db());
    EXPECT_EQ(numbers(lists.zpsos, "numero_zpso"), QStringList({"Z-A", "Z-B", "Z-C"})) << type.dump();
    EXPECT_EQ(numbers(lists.prelevements, "numero_echantillon"), QStringList({"1", "2", "3", "4", "5"}))
        << type.dump();
    // A joint of mastic is in no list the norm or its name gives: none is guessed.
    EXPECT_EQ(numbers(lists.zpsos, "liste"), QStringList({"A", "B", ""})) << type.dump();
  }
}

// The default gas report states whether the installation was supplied, as recorded,
// and leaves the line empty when nothing was recorded.
TEST_F(WordReportsTest, TheGasReportPrintsTheSupplyAsRecorded) {
  dossier().fillGaz();
  // Starts from the end of the label's text and skips lazily to the next text element, whose
  // content is captured. A greedy skip would run on to the last text of the document instead. The
  // dot has to match line breaks too, as the markup between the two may span several lines.
  const QRegularExpression line("Installation alimentée en gaz</w:t>.*?<w:t[^>]*>([^<]*)</w:t>",
                                QRegularExpression::DotMatchesEverythingOption);
  // A null printed value marks the case where neither answer may appear.
  const struct {
    QVariant stored;
    const char* printed;
  } cases[] = {{1, "Oui"}, {0, "Non"}, {QVariant(), nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    // There is no WHERE clause: the value goes to whatever gas survey the dossier holds, and each
    // pass overwrites the one before.
    dossier().db().execute("UPDATE diag_gaz SET installation_alimentee = ?", {c.stored});
    const WordOutcome outcome = generateWordReport(scope, "m1", "gaz", false);
    ASSERT_TRUE(outcome.written && outcome.file) << outcome.message.toStdString();
    const auto match = line.match(documentXml(*outcome.file));
    ASSERT_TRUE(match.hasMatch());
    // With nothing recorded, the captured text may be whatever comes next in the document, since
    // the pattern looks for the following text element. The check is therefore that it is neither
    // Oui nor Non, not that it is empty.
    if (c.printed) EXPECT_EQ(match.captured(1), QString(c.printed));
    else EXPECT_FALSE(QStringList({"Oui", "Non"}).contains(match.captured(1))) << match.captured(1).toStdString();
  }
}

TEST_F(WordReportsTest, AGasReportIsFilledFromTheDefaultTemplateAndRecorded) {
  dossier().fillGaz();
  const WordOutcome outcome = generateWordReport(scope, "m1", "gaz", false);
  ASSERT_TRUE(outcome.written) << outcome.message.toStdString();
  ASSERT_TRUE(outcome.file.has_value());
  // The name ends with a date and time written with dashes instead of colons, which Windows does
  // not accept in file names. Matching it exactly relies on the fixture's time standing still.
  EXPECT_TRUE(outcome.file->endsWith("_2026-03-05T14-05-09-123000.docx"));
  EXPECT_TRUE(outcome.file->startsWith(reportsDir() + "/2026-0042_GAZ_MARTIN_"));
  const QString xml = documentXml(*outcome.file);
  EXPECT_TRUE(xml.contains("Martin"));
  EXPECT_TRUE(xml.contains("Cuisine"));  // the appliance's room, by its id
  // A double brace left in the body would be a template marker that was not filled.
  EXPECT_FALSE(xml.contains("{{"));
  const auto rows = records();
  // Stops the test here if the count is wrong, because the lines below index the first row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value("label").toString().toStdString(), "Rapport_Gaz (Word)");
  EXPECT_EQ(rows[0].value("type_document").toString().toStdString(), "rapport_word");
  EXPECT_EQ(rows[0].value("format").toString().toStdString(), "docx");
  EXPECT_EQ(rows[0].value("file_size").toLongLong(), QFileInfo(*outcome.file).size());
}

// The DPE's component codes are written by their French labels.
TEST_F(WordReportsTest, ADpeReportNamesItsComponentsInFrench) {
  dossier().fillDpe();
  const WordOutcome outcome = generateWordReport(scope, "m1", "dpe", false);
  ASSERT_TRUE(outcome.written) << outcome.message.toStdString();
  ASSERT_TRUE(outcome.file.has_value());
  const QString xml = documentXml(*outcome.file);
  for (const char* label : {"Béton banché", "Chaudière gaz à condensation", "Double vitrage", "Isolé"})
    EXPECT_TRUE(xml.contains(QString::fromUtf8(label))) << label;
  // The last two codes are searched with the angle brackets around them, so they match only as the
  // whole text of an element and not as part of a longer phrase.
  for (const char* code : {"beton_banche", "chaudiere_gaz_condensation", "radiateurs_eau", "vmc_sf_auto", ">double<",
                           ">isole<"})
    EXPECT_FALSE(xml.contains(QString::fromUtf8(code))) << code;
}

TEST_F(WordReportsTest, MissingSurveysAndKindsWithoutTemplateWriteNothing) {
  // No survey has been filled, so each kind gives its own refusal. The last one, hap, is refused
  // for the kind itself and not for a missing survey.
  const QList<QPair<QString, QString>> cases{
      {"electricite", "Le diagnostic n'a pas encore été saisi."},
      {"gaz", "Le diagnostic n'a pas encore été saisi."},
      {"mesurage", "Aucune pièce mesurée."},
      {"amiante", "Le diagnostic Amiante n'a pas encore été saisi."},
      {"plomb", "Le diagnostic Plomb n'a pas encore été saisi."},
      {"dpe", "Le diagnostic DPE n'a pas encore été saisi."},
      {"termites", "Le diagnostic Termites n'a pas encore été saisi."},
      {"hap", "Génération Word indisponible pour ce diagnostic."},
  };
  for (const auto& [key, text] : cases) {
    const WordOutcome o = generateWordReport(scope, "m1", key, false);
    EXPECT_FALSE(o.written);
    EXPECT_EQ(o.message.toStdString(), text.toStdString()) << key.toStdString();
  }
  // Done after the loop, since those refusals need the profile. The gas survey is still missing
  // here, yet the message is now about the profile: that check comes first.
  mainDb().execute("UPDATE diagnostiqueur SET deleted_at = ?", {kStamp});
  EXPECT_EQ(generateWordReport(scope, "m1", "gaz", false).message.toStdString(),
            "Configurez d'abord le profil diagnostiqueur.");
  // Covers the nine refused calls together: none left a record or a file behind.
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(reportFiles().isEmpty());
}

// A report with photos is filled on a worker: the call returns before the photos are
// decoded, the file is written and recorded when the worker is done, on the window
// thread. A screen gone before then leaves nothing written and nothing recorded.
TEST_F(WordReportsTest, AReportWithPhotosIsFilledOnAWorkerAndDroppedWhenItsScreenIsGone) {
  dossier().fillTermites();
  // The abandoned run has to come first: it expects no records and no files, and the completed run
  // leaves one of each.
  for (const bool screenGone : {true, false}) {
    SCOPED_TRACE(screenGone);
    auto screen = std::make_unique<QObject>();
    std::optional<WordOutcome> outcome;
    generateWordReportAsync(scope, "m1", "termites", false, screen.get(),
                            [&outcome](const WordOutcome& o) { outcome = o; });
    EXPECT_FALSE(outcome.has_value()) << "the photos are not decoded within the call";
    if (screenGone) {
      screen.reset();
      // Drains the worker, then the events it may have queued for the window thread. Without both
      // steps, the empty results below could just mean that the work had not finished yet.
      backgroundPool()->waitForDone();
      settle();
      EXPECT_FALSE(outcome.has_value());
      EXPECT_TRUE(records().empty());
      EXPECT_TRUE(reportFiles().isEmpty());
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, kWorkerFill));
    ASSERT_TRUE(outcome->written) << outcome->message.toStdString();
    ASSERT_EQ(records().size(), 1u);
    bool photo = false;
    // Only the start of the name is compared, so the image may be stored under any extension.
    for (const ZipMember& m : readZip(*outcome->file)) photo |= m.name.startsWith("word/media/rimg1.");
    EXPECT_TRUE(photo);
  }
  // Nothing to decode when the survey is missing: said at once.
  std::optional<WordOutcome> missing;
  QObject screen;
  generateWordReportAsync(scope, "m1", "gaz", false, &screen, [&missing](const WordOutcome& o) { missing = o; });
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->message.toStdString(), "Le diagnostic n'a pas encore été saisi.");
}

struct WordScreenTest : WordReportsTest {
  WordScreenTest() {
    // Runs in the constructor, so the certifications are in place before a test opens the screen.
    // The raw string needs its j delimiter because the JSON contains a closing parenthesis
    // followed by a quote, after CREP, which would otherwise end the literal.
    mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?",
                     {R"j([{"type":"Gaz"},{"type":"Électricité"},{"type":"Amiante"},{"type":"Plomb (CREP)"}])j"});
  }
  RapportsScreen* open() {
    screen = show(new RapportsScreen(scope, "m1"));
    // The spy is attached once the screen is shown, so messages emitted during its construction
    // are not counted.
    spy = std::make_unique<QSignalSpy>(screen, &RapportsScreen::messageShown);
    return screen;
  }
  // Requires open() first. The sheet is searched for from the window, not from the screen, and the
  // result is null when it did not appear, hence the assertions in the callers.
  BottomSheet* openSheet() {
    QTest::mouseClick(screen->findChild<QPushButton*>("wordButton"), Qt::LeftButton);
    settle();
    return window.findChild<BottomSheet*>("wordSheet");
  }
  // Returns everything said since open(), not just the latest run, so callers compare positions or
  // sizes.
  QStringList messages() {
    QStringList out;
    for (const QList<QVariant>& args : *spy) out << args.at(0).toString();
    return out;
  }
  RapportsScreen* screen = nullptr;
  std::unique_ptr<QSignalSpy> spy;
};

TEST_F(WordScreenTest, ThreeReportsWithOneFailingAreCountedAndNamed) {
  ReportDossier d = dossier();
  d.fillGaz();
  d.fillMesurage();
  d.fillAmiante("DAPP");
  d.answerEveryControl();
  const TemplateStorage templates(main.docs.root());
  // Opening a file for writing does not create its folder.
  QDir().mkpath(templates.dir());
  QFile broken(templates.pathFor(TemplateType::mesurage));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // Plain text placed where the stored template for mesurage is looked up. It is not a zip
  // archive, so filling that report fails while the other two go through.
  broken.write("pas un document Word");
  // Flushes the buffered text to disk before the screen reads the template.
  broken.close();
  open();
  BottomSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  QPushButton* go = sheet->findChild<QPushButton*>("genererWord");
  EXPECT_EQ(go->text().toStdString(), "Générer (3)");
  QTest::mouseClick(go, Qt::LeftButton);
  EXPECT_TRUE(records().empty()) << "written after the click, one per turn of the event loop";
  ASSERT_TRUE(waitFor([&] { return !screen->writesWord(); }, 60000));
  settle();
  const QStringList m = messages();
  // One message for each of the three reports, then the summary.
  ASSERT_EQ(m.size(), 4) << m.join(" | ").toStdString();
  EXPECT_EQ(m[0].toStdString(), "Gaz généré (1)…");
  EXPECT_TRUE(m[1].startsWith("Génération Word impossible : ")) << m[1].toStdString();
  // The number is the position in the run, not the count of successes: this report is the third
  // although only the second one written.
  EXPECT_EQ(m[2].toStdString(), "Amiante DAPP généré (3)…");
  EXPECT_EQ(m[3].toStdString(),
            "2 rapport(s) Word généré(s) — retrouvez-les dans « Rapports générés ». — échec : Mesurage");
  EXPECT_EQ(records().size(), 2u);
  EXPECT_FALSE(screen->isBusy());
}

TEST_F(WordScreenTest, TheElectricityChoiceHoldsForTheNextRun) {
  dossier().fillElec();
  dossier().answerEveryControl();
  open();
  BottomSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  auto* choice = sheet->findChild<SegmentedSelector*>("electriciteChoice");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->value(), "norme");
  QTest::mouseClick(choice->segment("arrete"), Qt::LeftButton);
  QTest::mouseClick(sheet->findChild<QPushButton*>("genererWord"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !screen->writesWord(); }, 60000));
  settle();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].value("label").toString().toStdString(), "Rapport_Electricite_Arrete (Word)");
  // The sheet is looked up again after the run instead of reusing the earlier pointer, and it must
  // now start on arrete, not on norme.
  sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<SegmentedSelector*>("electriciteChoice")->value(), "arrete");
  // Unticking everything leaves nothing to generate.
  sheet->findChild<QCheckBox*>("word_electricite")->setChecked(false);
  // Electricity is the only survey filled, so clearing its box leaves an empty selection.
  EXPECT_FALSE(sheet->findChild<QPushButton*>("genererWord")->isEnabled());
  EXPECT_FALSE(sheet->findChild<SegmentedSelector*>("electriciteChoice")->isVisible());
}

TEST_F(WordScreenTest, AWordRecordIsConvertedToPdfWithTheOfficeConverter) {
  dossier().fillGaz();
  ASSERT_TRUE(generateWordReport(scope, "m1", "gaz", false).written);
  // Declared ahead of both setups so that it outlives them.
  FakeConverters fakes;
  open();
  {
    ConversionSetupScope none(fakes.setup(false, false));
    QTest::mouseClick(screen->findChild<QWidget*>("convertir"), Qt::LeftButton);
    // Read right after the click with no wait: without a converter the answer comes at once.
    // value(0) gives an empty string if nothing was said, so the comparison fails cleanly instead
    // of reading out of range.
    EXPECT_EQ(messages().value(0).toStdString(),
              "Installez LibreOffice pour convertir le Word en PDF sur ordinateur, ou ouvrez le .docx et exportez-le "
              "en PDF.");
  }
  ConversionSetupScope office(fakes.setup(false, true));
  QTest::mouseClick(screen->findChild<QWidget*>("convertir"), Qt::LeftButton);
  // The Word record is the first row; the PDF is added as the second.
  ASSERT_TRUE(waitFor([&] { return records().size() == 2; }, 20000));
  settle();
  const SqlRow pdf = records()[1];
  EXPECT_EQ(pdf.value("label").toString().toStdString(), "Rapport_Gaz (PDF)");
  EXPECT_EQ(pdf.value("format").toString().toStdString(), "pdf");
  EXPECT_EQ(pdf.value("type_document").toString().toStdString(), "rapport_pdf");
  EXPECT_EQ(pdf.value("bien_id").toString().toStdString(), "b1");
  EXPECT_TRUE(QFileInfo(pdf.value("file_uri").toString()).isFile());
  EXPECT_EQ(messages().last().toStdString(), "Converti en PDF via LibreOffice.");

  // Converted again: the same file, the same record.
  const qsizetype said = messages().size();
  // The record count stays at two this time and cannot signal the end, so the wait is on a message
  // beyond those counted before the click.
  QTest::mouseClick(screen->findChild<QWidget*>("convertir"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return messages().size() > said; }, 20000));
  EXPECT_EQ(messages().last().toStdString(), "Converti en PDF via LibreOffice.");
  const auto again = records();
  ASSERT_EQ(again.size(), 2u);
  // The same id, still not marked deleted: the existing PDF record was kept rather than replaced
  // by a new one.
  EXPECT_EQ(again[1].value("id"), pdf.value("id"));
  EXPECT_TRUE(again[1].value("deleted_at").isNull());
}

}  // namespace
