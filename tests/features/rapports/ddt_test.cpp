/*
 * Checks how a mission's printed reports are merged into one PDF, from sorting labels and naming
 * missing diagnostics to the cover, the page merge and the sheet that drives them. The fixture
 * inserts documents_generes rows, writes their files in the reports folder and opens the sheet by
 * emitting the card's signal; the tests then read the sheet's model, call generate() and inspect
 * the new 'ddt' row and its file. Rows are added before the sheet opens, because the list is
 * loaded on opening. generate() finishes later, so results are awaited rather than read at once.
 * Page texts such as "Gaz 1" turn a lost, repeated or misplaced page into a plain list difference.
 */
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "features/rapports/ddt.h"
#include "features/rapports/ddt_sheet.h"
#include "features/rapports/report_attachments.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/rapports_screen.h"
#include "services/pdf_document.h"
#include "shared/clickable_card.h"
#include "shared/random.h"
#include "support/own_style_sheets.h"
#include "support/wait_for.h"
#include "fake_converters.h"
#include "reports_fixture.h"
#include "test_pdfs.h"

namespace {

using test_pdfs::makePdf;
using test_pdfs::PdfPage;

// Pages named "<name> 1".."<name> n", of the given size.
QByteArray namedPages(const std::string& name, int count, int width = 595, int height = 842, int rotate = 0) {
  std::vector<PdfPage> pages;
  // Size and rotation are the same for the whole document, so the numbered text is what tells one
  // of its pages from another.
  for (int i = 1; i <= count; ++i) pages.push_back({width, height, rotate, name + " " + std::to_string(i)});
  return makePdf(pages);
}

// A report as earlier releases printed it: the files appended whole, its own pages not counted.
QByteArray olderReport(const QByteArray& own, const QStringList& files) {
  // The sources are held in the vector until the function returns, so they are all still open when
  // the merged document is saved.
  std::vector<std::unique_ptr<PdfDocument>> sources;
  sources.push_back(PdfDocument::open("rapport", own));
  for (const QString& path : files) {
    QFile file(path);
    // ASSERT_ macros need a function returning void, so a file that cannot be opened is recorded
    // as a failure and the run goes on.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    sources.push_back(PdfDocument::open("annexe", file.readAll()));
  }
  auto out = PdfDocument::empty();
  for (auto& source : sources) out->appendPages(*source, 0, true);
  return out->save();
}

// Adds report rows, sheet access and a fake converter to ReportsFixture, which brings the
// database, the folders, the window and the sharer. ReportsFixture is the first base, so it is
// built before the gtest base and destroyed after it.
struct DdtTest : ReportsFixture, ::testing::Test {
  // A generated document of m1 with its file in the reports folder (no file when bytes is null).
  QString addReport(const QString& label, const QByteArray& bytes, const QString& createdAt,
                    const QString& format = "pdf", const QString& type = "rapport_pdf",
                    const QString& mission = "m1") {
    // A fresh id as file name lets one test print the same label twice, as "Rapport Gaz" is,
    // without the second file overwriting the first.
    const QString path = reportsDir() + "/" + newUuid() + "." + format;
    // isNull() is not isEmpty(): passing {} records a path with no file behind it and a file_size
    // of 0, which is enough for tests that look at the rows alone.
    if (!bytes.isNull()) {
      QDir().mkpath(reportsDir());
      test_pdfs::saveTo(path, bytes);
    }
    // createdAt fills both updated_at and created_at, so the caller decides the age of a report,
    // and with it the list order and which of two alike counts as the newest.
    mainDb().execute(
        "INSERT INTO documents_generes (id, updated_at, mission_id, bien_id, type_document, label, file_uri, "
        "file_size, format, created_at) VALUES (?, ?, ?, 'b1', ?, ?, ?, ?, ?, ?)",
        {newUuid(), createdAt, mission, type, label, path, qlonglong(bytes.size()), format, createdAt});
    // The path is returned so that a test can delete the file behind a row that stays.
    return path;
  }
  RapportsScreen* screen() {
    // Built on first use and then reused, so that openSheet() and the message spies work on the
    // same page.
    if (!screen_) screen_ = show(new RapportsScreen(scope, "m1"));
    return screen_;
  }
  // Opens the sheet from the reports page and waits for its list.
  DdtSheet* openSheet() {
    auto* card = screen()->findChild<ClickableCard*>("ddtCard");
    // A null result means no card or no sheet, which is why callers assert on it before going
    // further.
    if (!card) return nullptr;
    // The signal is emitted directly, so no click position is needed. The sheet is looked up right
    // afterwards, so the page has to create it while handling the signal.
    Q_EMIT card->clicked();
    DdtSheet* sheet = window.findChild<DdtSheet*>();
    // The outcome of the wait is not passed on: a sheet that never finishes loading is still
    // returned, and the caller's checks on its list then fail.
    if (sheet) waitFor([&] { return sheet->isLoaded(); });
    return sheet;
  }
  QStringList order(DdtSheet* sheet) {
    QStringList labels;
    // Read from the model, so it includes unticked entries and follows moves made by dragging.
    for (const DdtEntry& e : sheet->model()->entries()) labels << e.doc.label;
    return labels;
  }
  std::vector<SqlRow> ddtRecords() {
    // Neither mission nor deleted_at is filtered and no order is asked for, so taking element 0
    // has a definite meaning while there is a single row.
    return mainDb().select("SELECT * FROM documents_generes WHERE type_document = 'ddt'");
  }

  // Plays the HTML to PDF program: tests write the "pdf" it has to produce and read back the
  // arguments and the page it was given.
  FakeConverters converters;
  // Null until screen() is first called.
  RapportsScreen* screen_ = nullptr;
};

// Case and accents do not matter, and the more specific kind wins: "Fiche DPE Immeuble" is dpeic
// and not dpe, and "Mesurage du local gaz" is mesurage although it also contains "gaz". A label
// that matches nothing, the empty one included, falls to autre.
TEST_F(DdtTest, LabelsAreSortedIntoKinds) {
  const QList<QPair<QString, QString>> cases{
      {"Attestation Loi Boutin", "mesurage"}, {"Rapport Électricité", "elec"}, {"RAPPORT ELEC", "elec"},
      {"Fiche DPE Immeuble", "dpeic"},        {"Rapport HAP", "hap"},          {"Rapport_Gaz (PDF)", "gaz"},
      {"Rapport_Termites (PDF)", "termites"}, {"Rapport DPE", "dpe"},          {"État des risques (ERP)", "erp"},
      {"Rapport Amiante DAPP", "amiante"},     {"Rapport CREP", "plomb"},       {"Plomb avant travaux", "plomb"},
      {"Mesurage du local gaz", "mesurage"},  {"", "autre"}};
  for (const auto& [label, key] : cases) EXPECT_EQ(guessDiagFromLabel(label).key, key) << label.toStdString();
  // The name is what the user reads and can differ from the key: the key plomb is shown as "Plomb
  // (CREP)".
  EXPECT_EQ(guessDiagFromLabel("Rapport Électricité").name, "Électricité");
  EXPECT_EQ(guessDiagFromLabel("Rapport CREP").name, "Plomb (CREP)");
  EXPECT_EQ(guessDiagFromLabel("Rapport HAP").name, "HAP");
  EXPECT_EQ(guessDiagFromLabel("Rapport sans domaine").name, "Autre");
}

TEST_F(DdtTest, MissingDiagnosticsAndTheirWarning) {
  // The first list holds planned names and the second the keys of printed reports. "Gaz" is
  // covered by gaz, so "DPE" is left.
  EXPECT_EQ(listMissingDiagnostics({"Gaz", "DPE"}, {"gaz"}), QStringList({"DPE"}));
  // The first line of the warning agrees in number with the list, while the second keeps its
  // plural even for one diagnostic.
  EXPECT_EQ(missingDiagnosticsWarning({"DPE"}),
            "Diagnostic prévu non imprimé : DPE\nImprimez-les d'abord si vous voulez les inclure.");
  // A report of kind autre covers nothing, so three of the four planned names remain.
  const QStringList two = listMissingDiagnostics({"Électricité", "Termites", "Amiante DAPP", "Gaz"}, {"gaz", "autre"});
  EXPECT_EQ(two, QStringList({"Électricité", "Termites", "Amiante DAPP"})) << "planned order, termites included";
  EXPECT_EQ(missingDiagnosticsWarning(two), "Diagnostics prévus non imprimés : Électricité, Termites, Amiante DAPP\n"
                                            "Imprimez-les d'abord si vous voulez les inclure.");
  // The question put before generating has its own wording, and its ending changes with the count:
  // "sans eux" for several, "sans lui" for one.
  EXPECT_EQ(ddtMissingQuestion(two),
            "Diagnostics commandés absents du DDT : Électricité, Termites, Amiante DAPP. Générer le DDT sans eux ?");
  EXPECT_EQ(ddtMissingQuestion({"HAP"}), "Diagnostic commandé absent du DDT : HAP. Générer le DDT sans lui ?");
  // Variants of a diagnostic share a key: "Amiante RAAT" is covered by amiante, so nothing is
  // missing.
  EXPECT_EQ(listMissingDiagnostics({"Termites", "HAP", "ERP", "Amiante RAAT"}, {"termites", "hap", "erp", "amiante"}),
            QStringList());
  // Ordered, and no report of this application can stand for it.
  EXPECT_EQ(listMissingDiagnostics({"Assainissement"}, {"autre"}), QStringList({"Assainissement"}));
  // One lead report answers for both planned lead diagnostics, since both come down to the key
  // plomb.
  EXPECT_EQ(listMissingDiagnostics({"Plomb Avant Travaux", "Plomb (CREP)"},
                                   {guessDiagFromLabel("Rapport CREP").key}),
            QStringList());
}

// Surfaces all share the key mesurage, so the key alone cannot tell them apart and the label has
// to. A Carrez report leaves "Surface Loi Boutin" missing, whereas a planned plain "Mesurage" is
// met by a report of any one surface. Likewise a DPE for the whole building does not stand for a
// planned "DPE".
TEST_F(DdtTest, EachOrderedDiagnosticNeedsItsOwnReport) {
  const struct {
    QStringList planned;
    QStringList printed;  // report labels
    QStringList missing;
  } cases[] = {
      {{"Surface Carrez"}, {"Attestation Loi Boutin"}, {"Surface Carrez"}},
      {{"Surface Carrez", "Surface Loi Boutin"}, {"Attestation Loi Carrez"}, {"Surface Loi Boutin"}},
      {{"Surface Carrez", "Surface Loi Boutin"}, {"Attestation Loi Boutin", "Attestation Loi Carrez"}, {}},
      {{"Surface Loi Boutin"}, {"Attestation Surface Habitable"}, {"Surface Loi Boutin"}},
      {{"Mesurage"}, {"Attestation Surface Habitable"}, {}},
      {{"Mesurage"}, {"Rapport Gaz"}, {"Mesurage"}},
      // A measurement converted from Word shows every surface.
      {{"Surface Carrez", "Surface Loi Boutin"}, {"Rapport_Mesurage (PDF)"}, {}},
      {{"DPE", "DPE Immeuble"}, {"Fiche DPE Immeuble"}, {"DPE"}},
      {{"Gaz", "Électricité"}, {"Rapport Gaz", "Rapport Électricité"}, {}},
  };
  // Entries are built from the label alone and go through ddtDiagnostics(), so the label's path
  // from guessed kind to covered diagnostics is tested as a whole.
  for (const auto& c : cases) {
    QList<DdtEntry> reports;
    for (const QString& label : c.printed)
      reports << DdtEntry{GeneratedDocument{.label = label}, guessDiagFromLabel(label), true};
    EXPECT_EQ(listMissingDiagnostics(c.planned, ddtDiagnostics(reports)), c.missing)
        << c.planned.join(", ").toStdString() << " / " << c.printed.join(", ").toStdString();
  }
}

TEST_F(DdtTest, TheSheetNamesAnOrderedSurfaceWhoseReportIsNotPrinted) {
  // Planned diagnostics are read from the JSON in missions.biens. The update has no WHERE clause,
  // so it changes all missions in the table.
  mainDb().execute(R"(UPDATE missions SET biens = '[{"bien_id":"b1","diagnostics":["Surface Carrez","Surface Loi Boutin"]}]')");
  // This report has the kind mesurage, as a Carrez report would; comparing kinds alone would leave
  // the sheet without a warning.
  addReport("Attestation Loi Boutin", namedPages("Boutin", 1), "2026-03-05T10:00:00.000000Z");
  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  auto* warning = sheet->findChild<QLabel*>("ddtWarningText");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->text(), "Diagnostic prévu non imprimé : Surface Carrez\nImprimez-les d'abord si vous voulez les inclure.");
}

TEST_F(DdtTest, CoverEscapesEveryValueAndListsTheItems) {
  // The fourth argument, the diagnostician's name, is left empty to check that its line is
  // dropped. The second item has no date.
  const QString html = buildDdtCoverHtml("8 rue <b>&", "69001 Lyon", "SCI \"Les <Tilleuls>\"", "",
                                         {{"Gaz", "Rapport <Gaz>", "05/03/2026"}, {"DPE", "DPE & co", ""}},
                                         "R&D-1");
  // Ampersands and angle brackets are escaped, but double quotes are not, so the expected text
  // keeps them as typed.
  EXPECT_TRUE(html.contains("SCI \"Les &lt;Tilleuls&gt;\"")) << "quotes stay";
  EXPECT_TRUE(html.contains("8 rue &lt;b&gt;&amp;"));
  EXPECT_TRUE(html.contains("Mission R&amp;D-1"));
  EXPECT_TRUE(html.contains("<strong>Client :</strong>"));
  EXPECT_FALSE(html.contains("Diagnostiqueur :")) << "no diagnostician name, no line";
  EXPECT_FALSE(html.contains("<Gaz>"));
  EXPECT_TRUE(html.contains("DPE &amp; co"));
  // Items have to appear in the order given; positions are compared on the escaped texts because
  // those are what the page contains.
  EXPECT_LT(html.indexOf("Rapport &lt;Gaz&gt;"), html.indexOf("DPE &amp; co"));
  EXPECT_TRUE(html.contains(">2</td>"));
  EXPECT_TRUE(html.contains("Émis le 05/03/2026"));
  // The same rule for the other name: an empty client removes the client line while the
  // diagnostician is given.
  EXPECT_FALSE(buildDdtCoverHtml("a", "b", "", "Marie Durand", {}, "R").contains("Client :"));
}

TEST_F(DdtTest, MergeKeepsEveryPageInOrderWithItsSize) {
  // Six inputs, two of them unreadable, give 1 + 4 + 2 + 10 = 17 pages: the cover at index 0, gas
  // at 1 to 4, plans at 5 and 6, annexes at 7 to 16.
  const QByteArray cover = namedPages("Garde", 1);
  const QByteArray four = namedPages("Gaz", 4);
  const QByteArray two = namedPages("Plan", 2, 842, 595);
  // The first annexe alone is rotated by 90 degrees, so a rotation lost or spread to its
  // neighbours would show in the boxes.
  const QByteArray ten = makePdf({{420, 595, 90, "Annexe 1"}, {420, 595, 0, "Annexe 2"}, {420, 595, 0, "Annexe 3"},
                                  {420, 595, 0, "Annexe 4"}, {420, 595, 0, "Annexe 5"}, {420, 595, 0, "Annexe 6"},
                                  {420, 595, 0, "Annexe 7"}, {420, 595, 0, "Annexe 8"}, {420, 595, 0, "Annexe 9"},
                                  {420, 595, 0, "Annexe 10"}},
                                 true);
  // Receives positions in the input list, not page numbers: 1 for the damaged file and 4 for the
  // empty array. Unreadable inputs are left out without stopping the merge.
  QList<int> skipped;
  const QByteArray merged = mergeDdtPdfs({cover, "%PDF-1.4\nabîmé", four, two, QByteArray(), ten}, &skipped);
  EXPECT_EQ(skipped, QList<int>({1, 4}));
  const QString path = test_pdfs::saveTo(reportsDir() + ".pdf", merged);
  const QStringList boxes = test_pdfs::pageBoxes(path);
  // Asserted rather than expected, because the lines below index into the list and a shorter one
  // would be read out of range.
  ASSERT_EQ(boxes.size(), 17);
  EXPECT_EQ(boxes[0], "595 x 842 / 0");
  EXPECT_EQ(boxes.mid(1, 4), QStringList(4, "595 x 842 / 0"));
  EXPECT_EQ(boxes.mid(5, 2), QStringList(2, "842 x 595 / 0"));
  EXPECT_EQ(boxes[7], "420 x 595 / 90");
  EXPECT_EQ(boxes.mid(8), QStringList(9, "420 x 595 / 0")) << "size inherited from the page tree";
  const QStringList texts = test_pdfs::pageTexts(path);
  ASSERT_EQ(texts.size(), 17);
  EXPECT_EQ(texts[0], "Garde 1");
  EXPECT_EQ(texts[4], "Gaz 4");
  EXPECT_EQ(texts[5], "Plan 1");
  EXPECT_EQ(texts[16], "Annexe 10");
}

TEST_F(DdtTest, NothingReadableIsAnError) {
  // An empty list and a list in which nothing can be read end in the same error. The second
  // argument is left out, so a caller need not collect the skipped positions.
  for (const QList<QByteArray>& inputs : {QList<QByteArray>{}, QList<QByteArray>{"pas un pdf", QByteArray()}}) {
    try {
      mergeDdtPdfs(inputs);
      // Reached when the call returns normally. Without it, a merge that stopped throwing would
      // let the test pass.
      ADD_FAILURE() << "no error";
    } catch (const DdtError& e) {
      EXPECT_STREQ(e.what(), "Aucun PDF lisible");
    }
  }
}

TEST_F(DdtTest, TheSheetListsPrintedPdfReportsAndWarnsOfMissingOnes) {
  // Three diagnostics are planned but gas alone gets a report that counts, so the warning must
  // name the other two.
  mainDb().execute(R"(UPDATE missions SET biens = '[{"bien_id":"b1","diagnostics":["Gaz","DPE","Termites"]}]')");
  // Of the six rows two qualify. The others are a Word file, an earlier DDT, a report of mission
  // m2 and a deleted report. The Carrez report is inserted after the gas one but dated a day
  // before, so the order checked comes from the date and not from insertion.
  addReport("Rapport Gaz", namedPages("Gaz", 1), "2026-03-05T10:00:00.000000Z");
  addReport("Attestation Loi Carrez", namedPages("Carrez", 1), "2026-03-04T10:00:00.000000Z");
  addReport("Rapport_Gaz (Word)", "PK", "2026-03-05T11:00:00.000000Z", "docx", "rapport_word");
  addReport("DDT - 04/03/2026", namedPages("DDT", 2), "2026-03-05T12:00:00.000000Z", "pdf", "ddt");
  addReport("Rapport Amiante", namedPages("Amiante", 1), "2026-03-05T13:00:00.000000Z", "pdf", "rapport_pdf", "m2");
  addReport("Rapport DPE supprimé", namedPages("DPE", 1), "2026-03-05T09:00:00.000000Z");
  // Deletion is a mark on the row: the row and its file both remain, so the list has to filter on
  // deleted_at.
  mainDb().execute("UPDATE documents_generes SET deleted_at = '2026-03-05T09:30:00Z' WHERE label LIKE '%supprimé'");

  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->title(), "Dossier de Diagnostic Technique");
  EXPECT_EQ(order(sheet), QStringList({"Attestation Loi Carrez", "Rapport Gaz"})) << "oldest first";
  EXPECT_EQ(sheet->model()->entries()[0].kind.name, "Mesurage");
  auto* warning = sheet->findChild<QLabel*>("ddtWarningText");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->text(),
            "Diagnostics prévus non imprimés : DPE, Termites\nImprimez-les d'abord si vous voulez les inclure.");
  // The list must be empty; it is joined into one string so that a failure prints what was found.
  EXPECT_EQ(ownStyleSheets(sheet).join('\n').toStdString(), "");

  auto* generate = sheet->findChild<QPushButton*>("genererDdt");
  EXPECT_EQ(generate->text(), "Générer le DDT (2)");
  EXPECT_TRUE(generate->isEnabled());
  // Ticking off by a click on a card's box.
  QListView* list = sheet->list();
  ASSERT_NE(list, nullptr);
  const QRect first = list->visualRect(sheet->model()->index(0));
  // visualRect() is in viewport coordinates, so the click goes to the viewport. The point lies 20
  // pixels from the card's left edge and slightly above its middle, where the box is drawn.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(first.left() + 20, first.center().y() - 3));
  EXPECT_FALSE(sheet->model()->entries()[0].selected);
  EXPECT_EQ(generate->text(), "Générer le DDT (1)");
  // The second entry is unticked through the model instead of the mouse; the button has to follow
  // both ways, from 2 to 1 to 0.
  sheet->model()->setData(sheet->model()->index(1), Qt::Unchecked, Qt::CheckStateRole);
  EXPECT_EQ(generate->text(), "Générer le DDT (0)");
  EXPECT_FALSE(generate->isEnabled());
  QSignalSpy messages(sheet, &DdtSheet::messageShown);
  // Called directly because the button is disabled at zero. generate() has to refuse an empty
  // selection by itself, with one message and no new row.
  sheet->generate();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(),
            "Aucun rapport sélectionné — cochez au moins un rapport à inclure dans le DDT.");
  EXPECT_EQ(ddtRecords().size(), 1u) << "the earlier DDT only";
}

TEST_F(DdtTest, ASheetWithoutReportsSaysSo) {
  // No row is added: the sheet still opens and explains itself instead of being refused by the
  // page.
  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  auto* none = sheet->findChild<QLabel*>("ddtEmpty");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->text(),
            "Aucun rapport imprimé pour cette mission.\nImprimez les diagnostics individuellement d'abord.");
  // Gaz is planned and not printed.
  ASSERT_NE(sheet->findChild<QLabel*>("ddtWarningText"), nullptr);
  // Nothing can be ticked, so the count is zero and the button stays disabled.
  EXPECT_FALSE(sheet->findChild<QPushButton*>("genererDdt")->isEnabled());
}

// A destination is a gap between rows, counted while the moved row is still in place. With three
// rows the gaps run from 0 to 3, and 3 means after the last row.
TEST_F(DdtTest, DraggingKeepsTheIndexRule) {
  DdtEntriesModel model;
  QList<DdtEntry> entries;
  for (const char* label : {"1", "2", "3"}) entries << DdtEntry{GeneratedDocument{QString(), label}, {}, true};
  const auto labels = [&] {
    QStringList out;
    for (const DdtEntry& e : model.entries()) out << e.doc.label;
    return out;
  };
  model.reset(entries);
  // Dropped after the last one: position 3 counted before the move.
  EXPECT_TRUE(model.moveRow({}, 0, {}, 3));
  EXPECT_EQ(labels(), QStringList({"2", "3", "1"}));
  // Moving up needs no adjustment: row 2 put before row 0 turns 2, 3, 1 back into 1, 2, 3.
  EXPECT_TRUE(model.moveRow({}, 2, {}, 0));
  EXPECT_EQ(labels(), QStringList({"1", "2", "3"}));
  // The gap just after a row is where it already stands. Qt's beginMoveRows() refuses such a move,
  // so the model has to treat it apart to report success and leave the order alone.
  EXPECT_TRUE(model.moveRow({}, 1, {}, 2)) << "onto its own place";
  EXPECT_EQ(labels(), QStringList({"1", "2", "3"}));
  // Gap 4 lies past the end of three rows, so the move is refused.
  EXPECT_FALSE(model.moveRow({}, 0, {}, 4));
  // What a drop hands the model when the view leaves the move to it.
  std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0)}));
  // The model moves the row itself, from 0 to gap 2, giving 2, 1, 3. Returning true would tell the
  // view that the move was taken, and it would then remove the source row; the row count checked
  // below guards against that.
  EXPECT_FALSE(model.dropMimeData(dragged.get(), Qt::MoveAction, 2, 0, {})) << "nothing left for the view to remove";
  EXPECT_EQ(labels(), QStringList({"2", "1", "3"}));
  EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(DdtTest, TheDdtFollowsTheListOrderBehindItsCover) {
  // The first flag makes a browser available; with both false there is no converter at all. The
  // scope is a named local, so the setup lasts through the conversion until the test ends.
  ConversionSetupScope conversion(converters.setup(true, false));
  // The fake browser answers with this page whatever HTML it receives, so the cover shows up in
  // the merged file as "Garde 1".
  converters.write("pdf", namedPages("Garde", 1));
  // The angle brackets let the cover check below prove that client names coming from the database
  // are escaped too.
  mainDb().execute("UPDATE clients SET nom = 'Martin <SCI>' WHERE id = 'c1'");
  addReport("Rapport Gaz", namedPages("Gaz", 4), "2026-03-05T08:00:00.000000Z");
  addReport("Rapport Électricité", namedPages("Elec", 2, 842, 595), "2026-03-05T09:00:00.000000Z");
  addReport("Attestation Loi Carrez", namedPages("Carrez", 10, 420, 595), "2026-03-05T10:00:00.000000Z");
  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  // Gas, the diagnostic planned by the fixture's mission, is printed here, so there is no warning
  // and no question before generating.
  EXPECT_EQ(sheet->findChild<QLabel*>("ddtWarningText"), nullptr);
  // Gas goes from first to last, so the list order differs from the date order and the file can
  // show which of the two was followed.
  ASSERT_TRUE(sheet->model()->moveRow({}, 0, {}, 3));
  EXPECT_EQ(order(sheet), QStringList({"Rapport Électricité", "Attestation Loi Carrez", "Rapport Gaz"}));
  QSignalSpy screenMessages(screen(), &RapportsScreen::messageShown);

  sheet->generate();
  // generate() returns while the work is still going on. The disabled button keeps a second run
  // from starting in the meantime.
  EXPECT_TRUE(sheet->isWorking());
  EXPECT_FALSE(sheet->findChild<QPushButton*>("genererDdt")->isEnabled());
  // The file is read as soon as its row appears, so it has to be complete before the row is
  // inserted.
  EXPECT_EVENTUALLY_EQ(ddtRecords().size(), 1u);

  // The cover was printed in the reports folder's temporary folder, with the page's values.
  EXPECT_TRUE(converters.read("args.txt").contains("--print-to-pdf=" + reportsDir() + "/.ddt_tmp/"));
  const QString cover = converters.read("page.html");
  EXPECT_TRUE(cover.contains("Mission 2026-0042"));
  EXPECT_TRUE(cover.contains("8 quai Saint-Vincent"));
  EXPECT_TRUE(cover.contains("69001 Lyon"));
  EXPECT_TRUE(cover.contains("Jean Martin &lt;SCI&gt;"));
  EXPECT_TRUE(cover.contains("Marie Durand"));
  const qsizetype elec = cover.indexOf("Rapport Électricité"), carrez = cover.indexOf("Attestation Loi Carrez"),
                  gaz = cover.indexOf("Rapport Gaz");
  // indexOf() gives -1 for an absent text. As the first position must be above zero and the others
  // must rise, this also proves that all three reports are on the cover.
  EXPECT_TRUE(elec > 0 && elec < carrez && carrez < gaz);
  EXPECT_TRUE(cover.contains(">Mesurage</strong>"));

  const SqlRow record = ddtRecords()[0];
  const QString file = record.value("file_uri").toString();
  // The expected name holds the full date and time to the microsecond, with hyphens in place of
  // the separators, while the label has the day alone.
  EXPECT_EQ(file, reportsDir() + "/DDT_2026-03-05T14-05-09-123000.pdf");
  EXPECT_EQ(record.value("label").toString(), "DDT - 05/03/2026");
  EXPECT_EQ(record.value("format").toString(), "pdf");
  EXPECT_EQ(record.value("mission_id").toString(), "m1");
  EXPECT_EQ(record.value("bien_id").toString(), "b1");
  EXPECT_EQ(record.value("sync_status").toString(), "local_only");
  EXPECT_EQ(record.value("file_size").toLongLong(), QFileInfo(file).size());
  const QStringList texts = test_pdfs::pageTexts(file);
  // 1 cover, 2 electricity, 10 Carrez and 4 gas pages make 17, so the reports start at indexes 1,
  // 3 and 13.
  ASSERT_EQ(texts.size(), 17);
  EXPECT_EQ(texts[0], "Garde 1");
  EXPECT_EQ(texts[1], "Elec 1");
  EXPECT_EQ(texts[3], "Carrez 1");
  EXPECT_EQ(texts[13], "Gaz 1");
  const QStringList boxes = test_pdfs::pageBoxes(file);
  EXPECT_EQ(boxes.mid(1, 2), QStringList(2, "842 x 595 / 0"));
  EXPECT_EQ(boxes.mid(3, 10), QStringList(10, "420 x 595 / 0"));

  // The finished file is handed to the sharer exactly once.
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(sharer->requests[0].path, file);
  EXPECT_EQ(sharer->requests[0].mimeType, "application/pdf");
  // The cover's intermediate files must not stay behind in the temporary folder.
  EXPECT_TRUE(QDir(reportsDir() + "/.ddt_tmp").entryList(QDir::Files).isEmpty());
  // The row can appear before the sheet has gone, so pending work is let through before the window
  // is searched.
  settle();
  EXPECT_EQ(window.findChild<DdtSheet*>(), nullptr) << "closed after the DDT";
  EXPECT_TRUE(screenMessages.isEmpty()) << "nothing left out, nothing to say";
  // The page lists the DDT.
  bool listed = false;
  // All titles are looked at, so the test does not depend on where the page places the new
  // document.
  for (QLabel* l : screen()->findChildren<QLabel*>("documentTitle")) listed |= l->text() == "DDT - 05/03/2026";
  EXPECT_TRUE(listed);
}

// The file holds one report per diagnostic (the newest of each), and the certificate of
// each domain and the insurance certificate once, whatever each report appended; a
// diagnostic ordered and not printed is named in a question first.
TEST_F(DdtTest, EachReportOnceAndEachAppendixOnce) {
  ConversionSetupScope conversion(converters.setup(true, false));
  converters.write("pdf", namedPages("Garde", 1));
  mainDb().execute(R"(UPDATE missions SET biens = '[{"bien_id":"b1","diagnostics":["Gaz","Électricité","Termites"]}]')");
  // The pdf_uri values below are relative to the documents root, so they resolve to the files
  // saved in this folder.
  const QString certificates = main.docs.root() + "/diagnostiqueur_pdfs";
  QDir().mkpath(certificates);
  test_pdfs::saveTo(certificates + "/cert_gaz.pdf", namedPages("Certificat gaz", 1));
  test_pdfs::saveTo(certificates + "/cert_elec.pdf", namedPages("Certificat elec", 1));
  test_pdfs::saveTo(certificates + "/assurance.pdf", namedPages("Assurance", 2));
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?, assurance_json = ?",
                   {R"j([{"type":"Gaz","pdf_uri":"diagnostiqueur_pdfs/cert_gaz.pdf"},
                         {"type":"Électricité","pdf_uri":"diagnostiqueur_pdfs/cert_elec.pdf"}])j",
                    R"j({"compagnie":"Hiscox","pdf_uri":"diagnostiqueur_pdfs/assurance.pdf"})j"});
  const QStringList gazAppendices{"diagnostiqueur_pdfs/cert_gaz.pdf", "diagnostiqueur_pdfs/assurance.pdf"};
  // The older gas report has a text of its own, "Ancien gaz 1", so its pages would be recognised
  // if it slipped into the file.
  addReport("Rapport Gaz", appendPdfAttachments(namedPages("Ancien gaz", 1), gazAppendices),
            "2026-03-04T08:00:00.000000Z");
  addReport("Rapport Gaz", appendPdfAttachments(namedPages("Gaz", 2), gazAppendices), "2026-03-05T08:00:00.000000Z");
  addReport("Rapport Électricité",
            appendPdfAttachments(namedPages("Elec", 1),
                                 {"diagnostiqueur_pdfs/cert_elec.pdf", "diagnostiqueur_pdfs/assurance.pdf"}),
            "2026-03-05T09:00:00.000000Z");
  // HAP is not planned and has no certificate in the profile. It must still be ticked and
  // included, since printing a report is enough.
  addReport("Rapport HAP", namedPages("HAP", 1), "2026-03-05T10:00:00.000000Z");

  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  QStringList selected;
  for (const DdtEntry& e : sheet->model()->entries())
    selected << e.doc.label + (e.selected ? " ✓" : "") + " (" + e.kind.name + ")";
  // The older gas report stays in the list, unticked, so the user can still choose it.
  EXPECT_EQ(selected, QStringList({"Rapport Gaz (Gaz)", "Rapport Gaz ✓ (Gaz)", "Rapport Électricité ✓ (Électricité)",
                                   "Rapport HAP ✓ (HAP)"}));

  sheet->generate();
  // The dialog is found after generate() has returned, so the question must not block; the work
  // continues from its button.
  QDialog* question = window.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(question, nullptr) << "termites are ordered and not printed";
  bool named = false;
  // The dialog's labels are searched by text because the one with the question is not looked up by
  // name.
  for (QLabel* l : question->findChildren<QLabel*>())
    named |= l->text() == "Diagnostic commandé absent du DDT : Termites. Générer le DDT sans lui ?";
  EXPECT_TRUE(named);
  EXPECT_TRUE(ddtRecords().empty()) << "nothing made before the answer";
  question->findChild<QPushButton*>("confirmButton")->click();
  EXPECT_EVENTUALLY_EQ(ddtRecords().size(), 1u);
  // The reports' own pages come first, without what was appended to them, then the certificates in
  // domain order, then the insurance. The gas report's file has 2 + 1 + 2 = 5 pages, and 2 of them
  // are taken as its own.
  EXPECT_EQ(test_pdfs::pageTexts(ddtRecords()[0].value("file_uri").toString()),
            QStringList({"Garde 1", "Gaz 1", "Gaz 2", "Elec 1", "HAP 1", "Certificat gaz 1", "Certificat elec 1",
                         "Assurance 1", "Assurance 2"}));
}

// One certificate attached to three certifications (the store keeps a copy for each) goes
// into the file once, and into each report once; a Word report converted after the printed
// one of the same diagnostic is the one ticked, and goes in as printed.
TEST_F(DdtTest, ACertificateOfSeveralCertificationsGoesOnceAndOneReportPerDiagnosticIsTicked) {
  ConversionSetupScope conversion(converters.setup(true, false));
  converters.write("pdf", namedPages("Garde", 1));
  const QString certificates = main.docs.root() + "/diagnostiqueur_pdfs";
  QDir().mkpath(certificates);
  // Three paths with the same content: repeats have to be recognised by what the files contain,
  // since their names differ.
  for (const char* name : {"/cert_1.pdf", "/cert_2.pdf", "/cert_3.pdf"})
    test_pdfs::saveTo(certificates + name, namedPages("Certificat multi", 1));
  // The same profile goes to the database and to withProfileAttachments(), so reports and sheet
  // agree on which file belongs to which domain.
  const Json profile = Json::parse(R"j({"certifications":[
    {"type":"Gaz","pdf_uri":"diagnostiqueur_pdfs/cert_1.pdf"},
    {"type":"Électricité","pdf_uri":"diagnostiqueur_pdfs/cert_2.pdf"},
    {"type":"DPE","pdf_uri":"diagnostiqueur_pdfs/cert_3.pdf"}]})j");
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?, assurance_json = '{}'",
                   {QString::fromStdString(profile["certifications"].dump())});
  // Two paths are passed but the certificate is appended once, which the next check shows before
  // the sheet comes into play.
  const QByteArray gaz =
      appendPdfAttachments(namedPages("Gaz", 1), {"diagnostiqueur_pdfs/cert_1.pdf", "diagnostiqueur_pdfs/cert_2.pdf"});
  EXPECT_EQ(test_pdfs::pageTexts(test_pdfs::saveTo(main.docs.root() + "/gaz.pdf", gaz)),
            QStringList({"Gaz 1", "Certificat multi 1"}));
  addReport("Rapport Gaz", gaz, "2026-03-05T08:00:00.000000Z");
  addReport("Rapport DPE", withProfileAttachments(namedPages("DPE", 1), profile, "dpe"), "2026-03-05T09:00:00.000000Z");
  // The newest DPE report, with nothing appended. It replaces the printed one, so the certificate
  // has to reach the file by way of the other domains.
  addReport("Rapport_DPE (PDF)", namedPages("DPE Word", 2), "2026-03-05T10:00:00.000000Z");
  addReport("Rapport Électricité", withProfileAttachments(namedPages("Elec", 1), profile, "electricite"),
            "2026-03-05T11:00:00.000000Z");

  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  QStringList selected;
  for (const DdtEntry& e : sheet->model()->entries()) selected << e.doc.label + (e.selected ? " ✓" : "");
  EXPECT_EQ(selected, QStringList({"Rapport Gaz ✓", "Rapport DPE", "Rapport_DPE (PDF) ✓", "Rapport Électricité ✓"}));
  QSignalSpy screenMessages(screen(), &RapportsScreen::messageShown);
  sheet->generate();
  EXPECT_EVENTUALLY_EQ(ddtRecords().size(), 1u);
  // The certificate stands once at the end although the gas and electricity reports both carry it,
  // and both pages of the Word report are kept.
  EXPECT_EQ(test_pdfs::pageTexts(ddtRecords()[0].value("file_uri").toString()),
            QStringList({"Garde 1", "Gaz 1", "DPE Word 1", "DPE Word 2", "Elec 1", "Certificat multi 1"}));
  settle();
  // "antérieure" is a word of the notice about reports joined whole. Other messages may pass, but
  // that one must not appear.
  for (const QList<QVariant>& said : screenMessages)
    EXPECT_FALSE(said[0].toString().contains("antérieure")) << said[0].toString().toStdString();
}

// Ticked at load: the newest report of each ordered diagnostic, two surfaces of a
// measurement being two diagnostics.
TEST_F(DdtTest, OneReportPerOrderedDiagnosticIsTicked) {
  // A later report unticks the earlier ones it covers. Boutin, Habitable, Boutin leaves Habitable
  // and the last Boutin. A Word measurement shows all surfaces, so it replaces both before it, and
  // a Carrez report printed after it replaces it in turn. Reports of no known kind are told apart
  // by label, so "Plan" stays beside the last "Annexe".
  const struct {
    const char* name;
    QStringList labels;  // oldest first
    QStringList ticked;
  } cases[] = {
      {"DPE printed, then converted from Word", {"Rapport DPE", "Rapport_DPE (PDF)"}, {"Rapport_DPE (PDF)"}},
      {"Carrez and Boutin", {"Attestation Loi Carrez", "Attestation Loi Boutin"},
       {"Attestation Loi Carrez", "Attestation Loi Boutin"}},
      {"one diagnostic printed twice", {"Rapport Gaz", "Attestation Loi Carrez", "Rapport Gaz"},
       {"Attestation Loi Carrez", "Rapport Gaz"}},
      {"a surface printed again beside another",
       {"Attestation Loi Boutin", "Attestation Surface Habitable", "Attestation Loi Boutin"},
       {"Attestation Surface Habitable", "Attestation Loi Boutin"}},
      {"a measurement converted from Word after both surfaces",
       {"Attestation Loi Carrez", "Attestation Loi Boutin", "Rapport_Mesurage (PDF)"}, {"Rapport_Mesurage (PDF)"}},
      {"a surface printed after the Word measurement", {"Rapport_Mesurage (PDF)", "Attestation Loi Carrez"},
       {"Attestation Loi Carrez"}},
      {"electricity by both Word templates", {"Rapport_Electricite_Norme (PDF)", "Rapport_Electricite_Arrete (PDF)"},
       {"Rapport_Electricite_Arrete (PDF)"}},
      {"reports of no known kind", {"Annexe", "Plan", "Annexe"}, {"Plan", "Annexe"}},
  };
  for (const auto& c : cases) {
    // Clears the rows of the previous case, which would otherwise join the list of this one.
    mainDb().execute("DELETE FROM documents_generes");
    int minute = 0;
    // The cases list labels from oldest to newest, and one minute per label turns that into dates.
    // Padding to two digits keeps the dates in order when compared as text. No file is written, as
    // ticking depends on the rows alone.
    for (const QString& label : c.labels)
      addReport(label, {}, QString("2026-03-05T10:%1:00.000000Z").arg(minute++, 2, 10, QChar('0')));
    QStringList ticked;
    // The entries are loaded straight from the database, without page or sheet, so the ticking is
    // tested on its own.
    for (const DdtEntry& e : loadDdtEntries(*scope.read(driftDbProvider), "m1"))
      if (e.selected) ticked << e.doc.label;
    EXPECT_EQ(ticked, c.ticked) << c.name;
  }
}

// Reports printed before their pages were counted carry every certificate of the profile and
// the insurance certificate: the file still holds each once, an insurance certificate replaced
// in the profile since included, and nothing of the reports' own pages is lost.
TEST_F(DdtTest, OlderReportsBringTheirAppendicesOnlyOnce) {
  ConversionSetupScope conversion(converters.setup(true, false));
  converters.write("pdf", namedPages("Garde", 1));
  const QString certificates = main.docs.root() + "/diagnostiqueur_pdfs";
  QDir().mkpath(certificates);
  const QString gaz = test_pdfs::saveTo(certificates + "/cert_gaz.pdf", namedPages("Certificat gaz", 1));
  const QString elec = test_pdfs::saveTo(certificates + "/cert_elec.pdf", namedPages("Certificat elec", 1));
  // This file is in the store but the profile does not name it. Its page in the gas report must
  // still be taken for an appendix, so checking against the profile's current files would not be
  // enough.
  const QString old = test_pdfs::saveTo(certificates + "/assurance_2025.pdf", namedPages("Assurance 2025", 1));
  const QString insurance = test_pdfs::saveTo(certificates + "/assurance.pdf", namedPages("Assurance", 2));
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?, assurance_json = ?",
                   {R"j([{"type":"Gaz","pdf_uri":"diagnostiqueur_pdfs/cert_gaz.pdf"},
                         {"type":"Électricité","pdf_uri":"diagnostiqueur_pdfs/cert_elec.pdf"}])j",
                    R"j({"compagnie":"Hiscox","pdf_uri":"diagnostiqueur_pdfs/assurance.pdf"})j"});
  // Four reports bring 2 + 1 + 1 + 3 = 7 pages of their own. Everything after those came from the
  // store and must be dropped before the current certificates are added once.
  addReport("Rapport Gaz", olderReport(namedPages("Gaz", 2), {gaz, elec, old}), "2026-03-05T08:00:00.000000Z");
  addReport("Rapport Électricité", olderReport(namedPages("Elec", 1), {gaz, elec, insurance}),
            "2026-03-05T09:00:00.000000Z");
  addReport("Rapport HAP", olderReport(namedPages("HAP", 1), {gaz, elec, insurance}), "2026-03-05T10:00:00.000000Z");
  // Pages of their own alike the certificates' but for the text stay.
  addReport("Attestation Loi Carrez", olderReport(namedPages("Carrez", 3), {}), "2026-03-05T11:00:00.000000Z");

  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->generate();
  EXPECT_EVENTUALLY_EQ(ddtRecords().size(), 1u);
  // The 2025 insurance is absent and the current one is there with both pages, although the gas
  // report was printed with the old one.
  EXPECT_EQ(test_pdfs::pageTexts(ddtRecords()[0].value("file_uri").toString()),
            QStringList({"Garde 1", "Gaz 1", "Gaz 2", "Elec 1", "HAP 1", "Carrez 1", "Carrez 2", "Carrez 3",
                         "Certificat gaz 1", "Certificat elec 1", "Assurance 1", "Assurance 2"}));
}

// A report whose certificates were all replaced in the profile since still brings its own
// pages only, the replaced copies staying in the store; one that carries a file gone from
// the store goes in whole, and the message says so.
TEST_F(DdtTest, OlderReportsWhoseCertificatesWereAllReplaced) {
  ConversionSetupScope conversion(converters.setup(true, false));
  converters.write("pdf", namedPages("Garde", 1));
  const QString certificates = main.docs.root() + "/diagnostiqueur_pdfs";
  QDir().mkpath(certificates);
  // Two pages long, so a replaced certificate has to be recognised over its full length and not by
  // the report's last page alone.
  const QString oldGaz = test_pdfs::saveTo(certificates + "/cert_gaz_2024.pdf", namedPages("Certificat gaz 2024", 2));
  const QString oldInsurance = test_pdfs::saveTo(certificates + "/assurance_2025.pdf", namedPages("Assurance 2025", 1));
  test_pdfs::saveTo(certificates + "/cert_gaz.pdf", namedPages("Certificat gaz", 1));
  test_pdfs::saveTo(certificates + "/assurance.pdf", namedPages("Assurance", 1));
  // Saved at the documents root and not in the certificates folder: the file exists to be appended
  // to the report, but the store has nothing to compare it with.
  const QString gone = test_pdfs::saveTo(main.docs.root() + "/cert_elec_2023.pdf", namedPages("Certificat elec 2023", 1));
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?, assurance_json = ?",
                   {R"j([{"type":"Gaz","pdf_uri":"diagnostiqueur_pdfs/cert_gaz.pdf"}])j",
                    R"j({"compagnie":"Hiscox","pdf_uri":"diagnostiqueur_pdfs/assurance.pdf"})j"});
  addReport("Rapport Gaz", olderReport(namedPages("Gaz", 2), {oldGaz, oldInsurance}), "2026-03-05T08:00:00.000000Z");
  addReport("Rapport Électricité", olderReport(namedPages("Elec", 2), {gone}), "2026-03-05T09:00:00.000000Z");

  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  QSignalSpy screenMessages(screen(), &RapportsScreen::messageShown);
  sheet->generate();
  EXPECT_EVENTUALLY_EQ(ddtRecords().size(), 1u);
  const QString file = ddtRecords()[0].value("file_uri").toString();
  // The electricity report keeps its certificate because nothing identifies that page as an
  // appendix; keeping a page too many is preferred to losing one of the report's own. The gas
  // report loses all three appended pages.
  EXPECT_EQ(test_pdfs::pageTexts(file),
            QStringList({"Garde 1", "Gaz 1", "Gaz 2", "Elec 1", "Elec 2", "Certificat elec 2023 1", "Certificat gaz 1",
                         "Assurance 1"}));
  EXPECT_EQ(test_pdfs::pageBoxes(file).size(), 8);
  // The page's message is awaited separately, since the row can be there before it.
  ASSERT_TRUE(waitFor([&] { return !screenMessages.isEmpty(); }));
  EXPECT_EQ(screenMessages.last()[0].toString().toStdString(),
            "Rapport joint entier : Rapport Électricité. Imprimés par une version antérieure, ils peuvent porter une "
            "attestation remplacée depuis : imprimez-les à nouveau pour n'y joindre que les attestations actuelles.");
}

// Reports printed today with nothing appended, the profile naming no certificate for their
// domain or one gone from the store, go in as printed, the store holding other files.
TEST_F(DdtTest, ReportsPrintedWithNothingAppendedGoInAsPrinted) {
  ConversionSetupScope conversion(converters.setup(true, false));
  converters.write("pdf", namedPages("Garde", 1));
  const QString certificates = main.docs.root() + "/diagnostiqueur_pdfs";
  QDir().mkpath(certificates);
  // The store holds another gas certificate than the one the profile names. It must neither be
  // added in its place nor make the reports look like older ones.
  test_pdfs::saveTo(certificates + "/cert_gaz_2024.pdf", namedPages("Certificat gaz 2024", 1));
  const Json profile = Json::parse(R"j({"certifications":[{"type":"Gaz","pdf_uri":"diagnostiqueur_pdfs/cert_gaz.pdf"}]})j");
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?, assurance_json = '{}'",
                   {QString::fromStdString(profile["certifications"].dump())});
  QStringList skipped;
  addReport("Rapport Gaz", withProfileAttachments(namedPages("Gaz", 2), profile, "gaz", &skipped),
            "2026-03-05T08:00:00.000000Z");
  // The absent certificate is reported when the report is printed, and the report is made without
  // it.
  EXPECT_EQ(skipped, QStringList{"cert_gaz.pdf (introuvable)"});
  // The profile has no certification for this domain, so nothing is appended and nothing counts as
  // skipped.
  addReport("Rapport Amiante", withProfileAttachments(namedPages("Amiante", 3), profile, "amiante"),
            "2026-03-05T09:00:00.000000Z");

  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  QSignalSpy screenMessages(screen(), &RapportsScreen::messageShown);
  sheet->generate();
  EXPECT_EVENTUALLY_EQ(ddtRecords().size(), 1u);
  // 1 + 2 + 3 pages: the reports lose nothing, and no certificate follows them.
  EXPECT_EQ(test_pdfs::pageTexts(ddtRecords()[0].value("file_uri").toString()),
            QStringList({"Garde 1", "Gaz 1", "Gaz 2", "Amiante 1", "Amiante 2", "Amiante 3"}));
  ASSERT_TRUE(waitFor([&] { return !screenMessages.isEmpty(); }));
  EXPECT_EQ(screenMessages.last()[0].toString().toStdString(), "DDT généré sans : cert_gaz.pdf (fichier introuvable).")
      << "the reports are not said to have gone in whole";
}

TEST_F(DdtTest, WhatCouldNotGoInIsNamed) {
  // No converter: no cover; one report's file is gone, another is not a PDF.
  ConversionSetupScope conversion(converters.setup(false, false));
  addReport("Rapport Gaz", namedPages("Gaz", 2), "2026-03-05T08:00:00.000000Z");
  const QString gone = addReport("Rapport Amiante", namedPages("Amiante", 1), "2026-03-05T09:00:00.000000Z");
  addReport("Rapport DPE", "%PDF-1.4\ntronqué", "2026-03-05T10:00:00.000000Z");
  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  // Removed after the list was loaded, so the entry is still ticked and the loss is met while
  // generating.
  QFile::remove(gone);
  QSignalSpy screenMessages(screen(), &RapportsScreen::messageShown);
  sheet->generate();
  ASSERT_TRUE(waitFor([&] { return !screenMessages.isEmpty(); }));
  // The cover comes first, then the reports in list order, each with its own reason in brackets.
  EXPECT_EQ(screenMessages.last()[0].toString(),
            "DDT généré sans : page de garde (aucun convertisseur HTML→PDF n'est installé sur cet ordinateur, ni "
            "Chromium ni LibreOffice); Rapport Amiante (fichier introuvable); Rapport DPE (PDF illisible ou "
            "protégé).");
  // One readable report is enough for a DDT; the file then starts with its first page, without a
  // cover.
  ASSERT_EQ(ddtRecords().size(), 1u);
  EXPECT_EQ(test_pdfs::pageTexts(ddtRecords()[0].value("file_uri").toString()), QStringList({"Gaz 1", "Gaz 2"}));

  // A browser that stops without its PDF is named as the cause.
  ConversionSetupScope crashing(converters.setup(true, false));
  // With these settings the fake browser leaves no usable PDF and exits with an error, so the
  // cover fails for another reason than an absent converter.
  converters.write("size", "0");
  converters.write("exit", "1");
  settle();
  // openSheet() returns the first sheet found in the window, so the one from the first run has to
  // be gone before another is opened.
  ASSERT_EQ(window.findChild<DdtSheet*>(), nullptr);
  sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  // The spy still holds the first run's message, which would satisfy the wait below at once.
  screenMessages.clear();
  sheet->generate();
  ASSERT_TRUE(waitFor([&] { return !screenMessages.isEmpty(); }));
  EXPECT_EQ(screenMessages.last()[0].toString().toStdString(),
            "DDT généré sans : page de garde (Chromium s'est arrêté sans produire le PDF); Rapport Amiante (fichier "
            "introuvable); Rapport DPE (PDF illisible ou protégé).");
}

TEST_F(DdtTest, NothingReadableLeavesTheSheetOpenWithTheError) {
  ConversionSetupScope conversion(converters.setup(false, false));
  // With no converter there is no cover either, so not one input of the merge can be read and
  // generating fails as a whole.
  addReport("Rapport Gaz", "pas un pdf", "2026-03-05T08:00:00.000000Z");
  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  QSignalSpy messages(sheet, &DdtSheet::messageShown);
  sheet->generate();
  ASSERT_TRUE(waitFor([&] { return !messages.isEmpty(); }));
  // The error is shown by the sheet itself, not the page, because the sheet stays open.
  EXPECT_EQ(messages.last()[0].toString(), "Erreur DDT : Aucun PDF lisible");
  EXPECT_TRUE(ddtRecords().empty());
  // A failed run has to end the working state and give the button back, so the user can change the
  // selection and try again.
  EXPECT_FALSE(sheet->isWorking());
  EXPECT_TRUE(sheet->findChild<QPushButton*>("genererDdt")->isEnabled());
  // A failure leaves no trace: no row, no DDT file in the folder and nothing handed to the sharer.
  EXPECT_FALSE(QDir(reportsDir()).entryList({"DDT_*"}, QDir::Files).size() > 0);
  EXPECT_TRUE(sharer->requests.isEmpty());
  // Cancelling closes it without a result: the page says nothing.
  QSignalSpy screenMessages(screen(), &RapportsScreen::messageShown);
  sheet->findChild<QPushButton*>("annulerDdt")->click();
  settle();
  EXPECT_EQ(window.findChild<DdtSheet*>(), nullptr);
  EXPECT_TRUE(screenMessages.isEmpty());
}

TEST_F(DdtTest, AProfessionalClientIsNamedByItsCompanyAndAMissingProfileStopsTheSheet) {
  ConversionSetupScope conversion(converters.setup(true, false));
  converters.write("pdf", namedPages("Garde", 1));
  // For a client of this type the cover takes raison_sociale in place of the person's name.
  mainDb().execute("UPDATE clients SET type_client = 'Professionnel', raison_sociale = 'Foncière Rhône' WHERE id = 'c1'");
  addReport("Rapport Gaz", namedPages("Gaz", 1), "2026-03-05T08:00:00.000000Z");
  DdtSheet* sheet = openSheet();
  ASSERT_NE(sheet, nullptr);
  sheet->generate();
  EXPECT_EVENTUALLY_EQ(ddtRecords().size(), 1u);
  EXPECT_TRUE(converters.read("page.html").contains("<strong>Client :</strong> Foncière Rhône"));
  // Lets the first sheet close, as the check below expects to find no sheet in the window.
  settle();

  // Removed after a successful run, so the profile has to be looked up again at each opening and
  // not remembered by the page.
  mainDb().execute("DELETE FROM diagnostiqueur");
  QSignalSpy messages(screen(), &RapportsScreen::messageShown);
  // The signal is emitted without openSheet() because no sheet is expected; the page has to answer
  // with one message instead.
  Q_EMIT screen()->findChild<ClickableCard*>("ddtCard")->clicked();
  EXPECT_EQ(window.findChild<DdtSheet*>(), nullptr);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0][0].toString(), "Configurez d'abord le profil diagnostiqueur.");
}

}  // namespace
