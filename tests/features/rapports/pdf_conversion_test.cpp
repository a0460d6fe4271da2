/*
 * Runs the HTML and DOCX conversions to PDF against fake converter programs, then checks the
 * answer, the switches passed, the page received and what is left on disk. A converting test
 * installs a setup for its scope, which decides which converters can be found, starts the
 * conversion and waits for its callback. The fakes are steered through small files such as size,
 * exit, hang or pdf, and record their arguments and input in others. The browser is either started
 * for one print or kept running behind a pipe, and a second fixture counts the starts of the kept
 * one.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>
#include <unistd.h>

#include "features/rapports/fake_converters.h"
#include "features/rapports/headless_browser.h"
#include "features/rapports/pdf_conversion.h"
#include "platform/default_app_opener.h"
#include "platform/platform.h"
#include "support/process_alive.h"
#include "support/wait_for.h"
#include "test_pdfs.h"

namespace {

// Has a head and no page rule, so the browser must receive it with both the A4 rule and the policy
// added, while the office converter gets it as it is.
const QString kHtml = "<!DOCTYPE html><html><head><title>t</title></head><body><p>Rapport</p></body></html>";
// Has to equal what printableHtml inserts, character for character. Under this policy the page can
// load nothing but images embedded as data and its own inline styles.
const char kPolicy[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'\">";

class PdfConversionTest : public ::testing::Test {
 protected:
  // Turns the asynchronous call into a blocking one. The separate done flag is needed because an
  // empty result is a valid answer, meaning failure. The callback writes to locals by reference;
  // the context is declared after them and so is destroyed first, which drops an answer that comes
  // after a timeout.
  std::optional<QByteArray> convert(const QString& html = kHtml) {
    bool done = false;
    std::optional<QByteArray> result;
    QObject context;
    htmlToPdf(html, &context, [&](std::optional<QByteArray> pdf) {
      result = std::move(pdf);
      done = true;
    }, tmp());
    EXPECT_TRUE(waitFor([&] { return done; }, 30000)) << "no answer";
    return result;
  }
  // Same wait, but keeps the reason of a failure. An outcome is filled in even when there is no
  // PDF, so its presence alone marks the answer. After a timeout an empty outcome is returned and
  // the test has already failed.
  PdfOutcome convertWithCause(const QString& html = kHtml) {
    std::optional<PdfOutcome> result;
    QObject context;
    htmlToPdfWithCause(html, &context, [&](PdfOutcome outcome) { result = std::move(outcome); }, tmp());
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 30000)) << "no answer";
    return result.value_or(PdfOutcome{});
  }
  QString tmp() const { return work.filePath(".pdf_tmp"); }
  // Hidden entries are listed too, since working folders can start with a dot. A folder that was
  // never created also gives an empty list, so this alone does not prove that anything ran.
  QStringList leftovers() const {
    return QDir(tmp()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  // The fake records one argument per line, in the order received.
  QStringList args() const { return fakes.read("args.txt").split('\n', Qt::SkipEmptyParts); }

  FakeConverters fakes;
  QTemporaryDir work;
};

// A disk without room is named in the printing's failure, with its cause.
TEST_F(PdfConversionTest, AFullDiskIsNamedWhenTheDocumentToPrintCannotBeWritten) {
  ConversionSetupScope scope(fakes.setup(true, false));
  const QString disk = work.filePath("petit_disque");
  QDir().mkpath(disk);
  // Mounting needs root, so the command is not even tried otherwise. A mount that fails also skips
  // the test rather than failing it.
  if (::geteuid() != 0 || QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk}) != 0)
    GTEST_SKIP() << "no small disk can be mounted here";
  // Unmounts when the test is left, also when the assertion below returns early. Declared before
  // the context and the result, it runs after both are gone.
  struct Unmount {
    QString dir;
    ~Unmount() { QProcess::execute("umount", {dir}); }
  } unmount{disk};
  std::optional<PdfOutcome> result;
  QObject context;
  // 200,000 characters take about 200 kB in the file, well over the 64 kB of the disk, so the
  // write runs out of room.
  htmlToPdfWithCause("<p>" + QString(200000, 'x') + "</p>", &context,
                     [&](PdfOutcome outcome) { result = std::move(outcome); }, disk + "/tmp");
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 30000));
  EXPECT_FALSE(result->pdf);
  // The message names the disk's mount point, not the tmp folder below it that was asked for.
  EXPECT_EQ(result->error, "écriture du document à imprimer impossible sur le disque " + disk +
                               " : espace disque insuffisant : libérez de la place puis réessayez");
}

TEST_F(PdfConversionTest, BrowserPrintsOnA4WithItsSwitchesAndLeavesNothing) {
  ConversionSetupScope scope(fakes.setup(true, false));
  const auto pdf = convert();
  ASSERT_TRUE(pdf);
  // The size the fake prints when no size file tells it otherwise.
  EXPECT_EQ(pdf->size(), 2000);
  EXPECT_TRUE(pdf->startsWith("%PDF-"));

  const QStringList a = args();
  // The last three arguments hold a stamp that changes with the run, so they are checked apart.
  // Without three of them the indexing below would go out of range.
  ASSERT_GE(a.size(), 3);
  QStringList expected{"--headless=new", "--disable-gpu", "--no-pdf-header-footer",
                       "--run-all-compositor-stages-before-draw"};
  // Chromium refuses to start as root with its sandbox on, so the switch is expected for root and
  // must be absent for other users.
  if (::geteuid() == 0) expected << "--no-sandbox";
  expected << "--no-first-run" << "--disable-background-networking" << "--disable-component-update"
           << "--disable-sync";
  EXPECT_EQ(a.mid(0, a.size() - 3), expected);
  // The part between "/doc_" and ".html" in the page's address: doc_42.html gives 42. The profile,
  // the PDF and the page must all carry the same one.
  const QString stamp = a.last().section("/doc_", 1).section(".html", 0, 0);
  EXPECT_FALSE(stamp.isEmpty());
  const QString dir = QFileInfo(tmp()).absoluteFilePath();
  EXPECT_EQ(a[a.size() - 3], "--user-data-dir=" + dir + "/cr_" + stamp);
  EXPECT_EQ(a[a.size() - 2], "--print-to-pdf=" + dir + "/doc_" + stamp + ".pdf");
  EXPECT_EQ(a.last(), "file://" + dir + "/doc_" + stamp + ".html");

  // replace() changes the string in place, hence the copy of the constant. Apart from the two
  // insertions after the head tag, the page must arrive untouched.
  EXPECT_EQ(fakes.read("page.html"), QString(kHtml).replace(
                                         "<head>", "<head><style>@page{size:A4;margin:0}</style>" + QString(kPolicy)));
  EXPECT_EQ(leftovers(), QStringList());
}

// The limit lies between 500 and 501 bytes, and holds for the browser started for one print as
// well as for the one behind the pipe.
TEST_F(PdfConversionTest, BrowserOutputOf500BytesOrLessIsRejected) {
  for (const bool pipe : {false, true}) {
    ConversionSetupScope scope(fakes.setup(true, false, pipe));
    for (const auto& [size, accepted] : {std::pair{500, false}, std::pair{501, true}}) {
      SCOPED_TRACE(QString("pipe %1, %2 bytes").arg(pipe).arg(size).toStdString());
      fakes.write("size", QByteArray::number(size));
      const auto pdf = convert();
      EXPECT_EQ(pdf.has_value(), accepted);
      if (pdf) EXPECT_EQ(pdf->size(), size);
      EXPECT_EQ(leftovers(), QStringList());
    }
  }
}

// What the browser hands back is opened as a PDF before anyone gets it: a garbled or
// cut file of any size is a failure naming its defect, never a report.
TEST_F(PdfConversionTest, BrowserOutputThatDoesNotOpenAsAPdfIsAFailure) {
  QByteArray noise(6000, '\0');
  // A fixed seed gives the same bytes at each run; the unsigned arithmetic wraps by definition.
  // The first byte comes out as 108, the letter l and not a percent sign, so the header check is
  // the one that refuses the file.
  quint32 seed = 7;
  for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 16);
  std::vector<test_pdfs::PdfPage> pages;
  for (int i = 0; i < 12; ++i) pages.push_back({595, 842, 0, "Attestation page " + std::to_string(i + 1)});
  const QByteArray whole = test_pdfs::makePdf(pages);
  // The cases get further through the check one after the other: a wrong start, a right start
  // without an end, then both markers with nothing that opens between them. The 1000 bytes of
  // filler keep the last one above the size limit.
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* error;
  } cases[] = {
      {"6000 random bytes", noise, "Chromium a produit un fichier invalide : il ne commence pas comme un PDF"},
      {"the first half of a real PDF", whole.left(whole.size() / 2),
       "Chromium a produit un fichier invalide : il est incomplet (pas de fin de fichier)"},
      {"a PDF marker around nothing", "%PDF-1.4\n" + QByteArray(1000, 'x') + "\n%%EOF\n",
       "Chromium a produit un fichier invalide : il ne s'ouvre pas"},
  };
  for (const bool pipe : {false, true}) {
    // The office converter is available on purpose: a fallback to it would show in the recorded
    // arguments.
    ConversionSetupScope scope(fakes.setup(true, true, pipe));
    for (const Case& c : cases) {
      SCOPED_TRACE(QString("pipe %1, %2").arg(pipe).arg(c.name).toStdString());
      fakes.write("pdf", c.bytes);
      const PdfOutcome outcome = convertWithCause();
      EXPECT_FALSE(outcome.pdf);
      // Tells a browser that failed from a machine that has no converter at all.
      EXPECT_FALSE(outcome.noConverter);
      EXPECT_TRUE(outcome.error.startsWith(QString::fromUtf8(c.error))) << outcome.error.toStdString();
      EXPECT_FALSE(args().contains("--convert-to")) << "no office print in its place";
      EXPECT_EQ(leftovers(), QStringList());
    }
    // A sound file must come back byte for byte, which also shows that the refusals above were due
    // to the content.
    fakes.write("pdf", whole);
    const PdfOutcome printed = convertWithCause();
    EXPECT_EQ(printed.pdf, std::optional<QByteArray>(whole)) << printed.error.toStdString();
    fakes.remove("pdf");
  }
  // A document can open and still be refused: one without pages has its own message.
  EXPECT_EQ(pdfDefect(test_pdfs::makePdf({})), QString("il ne contient aucune page"));
}

TEST_F(PdfConversionTest, BrowserExitCodeDoesNotMatterWhenItPrinted) {
  ConversionSetupScope scope(fakes.setup(true, false));
  // A failing exit code beside a complete PDF is ignored; the file decides.
  fakes.write("exit", "1");
  const auto pdf = convert();
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->size(), 2000);
}

TEST_F(PdfConversionTest, HungOrCrashedBrowserIsAFailureWithItsCauseNotAnOfficePrint) {
  ConversionSetup setup = fakes.setup(true, true);
  // Long enough for the fake to start its sleeping child on a loaded machine.
  setup.browserLimit = std::chrono::milliseconds(3000);
  ConversionSetupScope scope(setup);
  fakes.write("hang", "");
  const QString html = "<p>sans en-tête @page</p>";
  const PdfOutcome hung = convertWithCause(html);
  EXPECT_FALSE(hung.pdf);
  EXPECT_FALSE(hung.noConverter);
  EXPECT_EQ(hung.error, "Chromium n'a pas répondu dans le temps imparti");
  EXPECT_FALSE(args().contains("--convert-to")) << "the office converter was not asked";
  // The fake's child process must go too. Killing only the browser's own process would leave it
  // running after the time limit.
  const qint64 child = fakes.read("child.pid").trimmed().toLongLong();
  ASSERT_GT(child, 0);
  EXPECT_EVENTUALLY_TRUE(!processAlive(child));
  EXPECT_EQ(leftovers(), QStringList());

  // The hang file has to go first, or the second run would time out again instead of stopping by
  // itself. An empty output then counts as no PDF produced, not as an invalid one.
  fakes.remove("hang");
  fakes.write("size", "0");
  fakes.write("exit", "139");
  const PdfOutcome crashed = convertWithCause(html);
  EXPECT_FALSE(crashed.pdf);
  EXPECT_EQ(crashed.error, "Chromium s'est arrêté sans produire le PDF");
  EXPECT_FALSE(args().contains("--convert-to"));
  EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(PdfConversionTest, OfficeOutputIsPlacedOnlyOnceItReadsAsAWholePdf) {
  ConversionSetupScope scope(fakes.setup(false, true));
  const QString docx = work.filePath("rapport.docx");
  QFile file(docx);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("docx");
  file.close();
  const QString out = work.filePath("rapports");
  const auto run = [&] {
    // The outer optional says whether the callback has answered, the inner one whether it brought
    // a path.
    std::optional<std::pair<std::optional<QString>, QString>> result;
    QObject context;
    convertDocxToPdfWithCause(docx, out, &context, [&](std::optional<QString> pdf, QString error) {
      result = std::make_pair(pdf, error);
    });
    EXPECT_TRUE(waitFor([&] { return result.has_value(); }, 30000));
    return result.value_or(std::make_pair(std::optional<QString>(), QString("no answer")));
  };
  const auto files = [&] { return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
  // The exit code is looked at before the content: the same half PDF is reported as a failure with
  // code 1, and as an incomplete file with code 0.
  struct Case {
    const char* name;
    QByteArray written;  // empty: the converter's own PDF
    const char* exit;
    const char* error;
  } cases[] = {
      {"half a PDF, then a failure", "%PDF-1.4\n1 0 obj<</Type/Catalog", "1", "LibreOffice a échoué (code 1)"},
      {"half a PDF announced as done", "%PDF-1.4\n1 0 obj<</Type/Catalog", "0",
       "LibreOffice a produit un fichier invalide : il est incomplet (pas de fin de fichier)"},
      {"no PDF at all", "Erreur de conversion\n", "0",
       "LibreOffice a produit un fichier invalide : il ne commence pas comme un PDF"},
      {"a marker without a document", "%PDF-1.4\nrien\n%%EOF\n", "0", "LibreOffice a produit un fichier invalide : il ne s'ouvre pas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.write("office_out", c.written);
    fakes.write("exit", c.exit);
    const auto [pdf, error] = run();
    EXPECT_FALSE(pdf);
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
    // Hidden entries are included, so a temporary file or folder left beside the reports would be
    // seen as well.
    EXPECT_EQ(files(), QStringList()) << "nothing placed, nothing left";
  }
  // Without this file the fake writes its own PDF, and the same call must now place exactly one
  // file.
  fakes.remove("office_out");
  fakes.write("exit", "0");
  const auto [pdf, error] = run();
  ASSERT_TRUE(pdf) << error.toStdString();
  EXPECT_EQ(files(), QStringList{"rapport.pdf"});
  QFile placed(*pdf);
  ASSERT_TRUE(placed.open(QIODevice::ReadOnly));
  EXPECT_EQ(pdfDefect(placed.readAll()), std::nullopt);
}

TEST_F(PdfConversionTest, OfficeConverterAlonePrintsTheDocumentUnchanged) {
  ConversionSetupScope scope(fakes.setup(false, true));
  const auto pdf = convert();
  ASSERT_TRUE(pdf);
  EXPECT_TRUE(pdf->startsWith("%PDF-1.4\n% office report_"));
  EXPECT_EQ(fakes.read("page.html"), kHtml) << "no A4 rule";
  const QStringList a = args();
  // The fixed order is the profile, the conversion switches, the output folder and the input, so
  // the count is checked before the arguments are read by position.
  ASSERT_EQ(a.size(), 7);
  EXPECT_EQ(a[0], "--headless");
  EXPECT_TRUE(a[1].startsWith("-env:UserInstallation=file:///"));
  EXPECT_EQ(a.mid(2, 3), QStringList({"--convert-to", "pdf", "--outdir"}));
  EXPECT_TRUE(a[5].startsWith(QFileInfo(tmp()).absoluteFilePath() + "/.conversion-")) << "a folder of its own";
  EXPECT_TRUE(a[6].startsWith(QFileInfo(tmp()).absoluteFilePath() + "/report_"));
  // Cuts the path out of the profile's file address to check that the folder is gone after the
  // run.
  EXPECT_FALSE(QFileInfo::exists(a[1].section("file://", 1))) << "profile removed";
  EXPECT_EQ(leftovers(), QStringList());

  // The output is there but the exit code is 1: unlike for the browser, that is enough to refuse
  // it.
  fakes.write("exit", "1");
  EXPECT_FALSE(convert());
  EXPECT_EQ(leftovers(), QStringList()) << "nor what a failed run wrote";
}

TEST_F(PdfConversionTest, NothingInstalledGivesNullWithoutWritingAnything) {
  ConversionSetupScope scope(fakes.setup(false, false));
  EXPECT_FALSE(convert());
  // Tests the folder itself, because leftovers() would be empty for a missing folder too.
  EXPECT_FALSE(QFileInfo::exists(tmp()));
  EXPECT_FALSE(findHeadlessBrowser());
  EXPECT_FALSE(findLibreOffice());
  EXPECT_FALSE(findMsWord());
  EXPECT_FALSE(isOfficeAvailable());
}

TEST_F(PdfConversionTest, DoneIsDroppedWithItsContextButFilesAreStillRemoved) {
  ConversionSetupScope scope(fakes.setup(true, false));
  bool called = false;
  auto context = std::make_unique<QObject>();
  htmlToPdf(kHtml, context.get(), [&](std::optional<QByteArray>) { called = true; }, tmp());
  // Destroyed right after the start, before the test waits for events. The conversion must go on
  // to its cleanup, but its answer has nowhere to go.
  context.reset();
  // The recorded arguments prove that the browser did run; an empty folder by itself could also
  // mean that nothing had started yet.
  EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(fakes.path("args.txt")) && leftovers().isEmpty(); }, 30000));
  // Keeps events running for another 200 ms, so that a late callback would have time to arrive.
  // The result is false by design and is ignored.
  waitFor([] { return false; }, 200);
  EXPECT_FALSE(called);
}

TEST_F(PdfConversionTest, PageRuleAndContentPolicyAddedForTheBrowser) {
  const QString policy = kPolicy;
  // With no page rule, both the A4 size and a zero margin are added; with a rule that sets no
  // size, the size alone, so the document's margins stand; with a size, just the policy. The
  // additions go right after the head tag, or at the very start without one, so the document's own
  // styles come later and win.
  struct Case {
    const char* name;
    QString html;
    QString printed;
  } cases[] = {
      {"no @page, no head", "<p>x</p>", "<style>@page{size:A4;margin:0}</style>" + policy + "<p>x</p>"},
      {"no @page", "<html><head><title>t</title></head></html>",
       "<html><head><style>@page{size:A4;margin:0}</style>" + policy + "<title>t</title></head></html>"},
      {"@page with a size", "<head><style>@page { size: A3 landscape; margin: 0 }</style></head>",
       "<head>" + policy + "<style>@page { size: A3 landscape; margin: 0 }</style></head>"},
      {"@page with margins only", "<head><style>@page { margin: 14mm; @bottom-center { content: 'x' } }</style></head>",
       "<head><style>@page{size:A4}</style>" + policy +
           "<style>@page { margin: 14mm; @bottom-center { content: 'x' } }</style></head>"},
      {"@page only in the body", "<head></head><body>@page {size: A5}</body>",
       "<head><style>@page{size:A4}</style>" + policy + "</head><body>@page {size: A5}</body>"},
      {"font-size is not a size", "<head><style>@page{ font-size: 8pt }</style></head>",
       "<head><style>@page{size:A4}</style>" + policy + "<style>@page{ font-size: 8pt }</style></head>"},
  };
  // Compared as standard strings so that a failure prints readable text.
  for (const Case& c : cases) EXPECT_EQ(printableHtml(c.html).toStdString(), c.printed.toStdString()) << c.name;
}

TEST_F(PdfConversionTest, DocxIsConvertedUnderItsNameLessTheLastExtension) {
  ConversionSetupScope scope(fakes.setup(false, true));
  const QString docx = work.filePath("rapport.final.docx");
  QFile file(docx);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("docx");
  file.close();
  const QString out = work.filePath("rapports");
  std::optional<QString> result;
  bool done = false;
  QObject context;
  convertDocxToPdf(docx, out, &context, [&](std::optional<QString> pdf) {
    result = pdf;
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return done; }, 30000));
  ASSERT_TRUE(result);
  // Only what follows the last dot is replaced: rapport.final.docx gives rapport.final.pdf. The
  // path handed back is absolute.
  EXPECT_EQ(*result, QFileInfo(out).absoluteFilePath() + "/rapport.final.pdf");
  EXPECT_TRUE(QFileInfo(*result).isFile());

  fakes.write("exit", "3");
  // Reset before the second run, or the wait would end at once with the first run's path still in
  // result.
  done = false;
  convertDocxToPdf(docx, out, &context, [&](std::optional<QString> pdf) {
    result = pdf;
    done = true;
  });
  ASSERT_TRUE(waitFor([&] { return done; }, 30000));
  EXPECT_FALSE(result);
}

TEST_F(PdfConversionTest, OfficeConverterIsFoundInTheListThenOnTheSearchPath) {
  ConversionSetup setup = fakes.setup(false, false);
  // The fake program exists on disk, but neither the list nor the search path leads to it yet, so
  // nothing is found.
  setup.offices = {work.filePath("absent/soffice")};
  {
    ConversionSetupScope scope(setup);
    EXPECT_FALSE(findLibreOffice());
    EXPECT_FALSE(isOfficeAvailable());
  }
  // The first folder of the search path lacks the program; the search must go on to the second.
  setup.officeSearchPath = QStringList{work.filePath("absent"), QFileInfo(fakes.path("soffice")).absolutePath()};
  ConversionSetupScope scope(setup);
  EXPECT_EQ(findLibreOffice(), fakes.path("soffice"));
  EXPECT_TRUE(isOfficeAvailable());
}

TEST_F(PdfConversionTest, OpensFilesThroughThePlatformOpener) {
  auto opener = std::make_shared<RecordingAppOpener>();
  Platform::setDefaultAppOpener(opener);
  EXPECT_TRUE(openWithDefaultApp("/tmp/rapport.pdf"));
  // An opener that cannot start makes the call return false, and the second file is not recorded
  // as opened.
  opener->startable = false;
  EXPECT_FALSE(openWithDefaultApp("/tmp/autre.pdf"));
  EXPECT_EQ(opener->opened, QStringList({"/tmp/rapport.pdf"}));
  // The opener is set for the whole process, so it has to be put back before other tests run.
  Platform::reset();
}

// The kept browser is shared by the whole process and its count of starts keeps growing across
// tests. The count is therefore noted when the fixture is built, and launches() gives the starts
// since then. The reference is declared before the count because the count is read through it.
class KeptBrowserTest : public PdfConversionTest {
 protected:
  HeadlessBrowser& browser = HeadlessBrowser::shared();
  int launchesBefore = browser.launches();
  int launches() const { return browser.launches() - launchesBefore; }
};

TEST_F(KeptBrowserTest, OneStartServesReportsInARowAndAtOnce) {
  ConversionSetupScope scope(fakes.setup(true, false, true));
  ASSERT_TRUE(convert());
  ASSERT_TRUE(convert());
  EXPECT_EQ(launches(), 1);
  EXPECT_TRUE(fakes.read("page.html").startsWith(QString(kHtml).section("<head>", 0, 0) +
                                                  "<head><style>@page{size:A4;margin:0}</style>" + kPolicy));
  const QStringList a = args();
  EXPECT_TRUE(a.contains("--remote-debugging-pipe"));
  EXPECT_TRUE(a.contains("--headless=new"));
  EXPECT_TRUE(a.contains("--disable-background-networking"));
  EXPECT_FALSE(a.contains("--no-pdf-header-footer")) << "a one-shot switch: the real browser closes the page";

  int answers = 0;
  int printed = 0;
  QObject context;
  // The three prints are started before any answer is awaited, so they overlap in the one browser.
  // The callback adds 1 to printed only for a PDF of the expected 2000 bytes.
  for (int i = 0; i < 3; ++i)
    htmlToPdf(kHtml, &context, [&](std::optional<QByteArray> pdf) {
      ++answers;
      printed += pdf && pdf->size() == 2000;
    }, tmp());
  EXPECT_TRUE(waitFor([&] { return answers == 3; }, 30000));
  EXPECT_EQ(printed, 3);
  EXPECT_EQ(launches(), 1);
  EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(KeptBrowserTest, IdleBrowserClosesWithItsProfileAndStartsAgainWhenNeeded) {
  ConversionSetup setup = fakes.setup(true, false, true);
  // Short enough for the test to see the browser close by itself once it has nothing to print.
  setup.browserIdle = std::chrono::milliseconds(200);
  ConversionSetupScope scope(setup);
  ASSERT_TRUE(convert());
  // Everything after the first equals sign is the path. Were the switch absent, the path would be
  // empty and the assertion below would stop the test.
  const QString profile = args().filter("--user-data-dir=").value(0).section('=', 1);
  ASSERT_TRUE(QFileInfo(profile).isDir());
  EXPECT_EVENTUALLY_TRUE(!browser.isRunning());
  EXPECT_FALSE(QFileInfo::exists(profile));
  ASSERT_TRUE(convert());
  EXPECT_EQ(launches(), 2);
}

TEST_F(KeptBrowserTest, HungBrowserIsKilledAndTheFailureSaid) {
  ConversionSetupScope scope(fakes.setup(true, true, true));
  ASSERT_TRUE(convert());
  // The short limit only once the browser has started, however loaded the machine.
  ConversionSetup::current().browserLimit = std::chrono::milliseconds(500);
  // Noted while the browser runs, to check afterwards that this very process has ended.
  const qint64 pid = browser.processId();
  fakes.write("hang", "");
  const PdfOutcome hung = convertWithCause();
  EXPECT_FALSE(hung.pdf);
  EXPECT_EQ(hung.error, "Chromium n'a pas produit le PDF (arrêt ou délai dépassé)");
  EXPECT_FALSE(browser.isRunning());
  EXPECT_EVENTUALLY_TRUE(!processAlive(pid));
  EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(KeptBrowserTest, BrowserThatDiedIsStartedAgain) {
  ConversionSetupScope scope(fakes.setup(true, false, true));
  ASSERT_TRUE(convert());
  ::kill(static_cast<pid_t>(browser.processId()), SIGKILL);
  // Waits until the loss has been noticed; the next print must then start a new browser rather
  // than write to the dead one, which makes two starts in all.
  EXPECT_EVENTUALLY_TRUE(!browser.isRunning());
  const auto pdf = convert();
  ASSERT_TRUE(pdf);
  EXPECT_EQ(pdf->size(), 2000);
  EXPECT_EQ(launches(), 2);
}

}  // namespace
