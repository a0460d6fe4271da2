/*
 * Drives the reports page of one mission the way a user does, with mouse clicks and key presses,
 * and checks what it prints, lists, shares, mails and deletes. Tests fill the dossier and profile
 * with survey data first, then open the page, either directly or through a Router, and read the
 * result back from child widgets found by object name and from the records table. The platform and
 * the network are replaced by recorders: opened files, share requests and mail requests are kept
 * in lists instead of leaving the process. Printing runs after the click has returned, so the
 * tests wait for the page to stop being busy before they read the records.
 */
#include <QCheckBox>
#include <QDialog>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/router.h"
#include "features/rapports/rapports_screen.h"
#include "features/rapports/report_email_dialog.h"
#include "features/rapports/report_generation.h"
#include "features/rapports/templates/templates_screen.h"
#include "features/termites/termites_home_screen.h"
#include "platform/default_app_opener.h"
#include "services/vendor_service.h"
#include "support/local_http_server.h"
#include "support/sheet_rows.h"
#include "shared/bottom_sheet.h"
#include "shared/elided_label.h"
#include "shared/empty_state.h"
#include "shared/impression_button.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "support/wait_for.h"
#include "fake_converters.h"
#include "reports_fixture.h"

namespace {

// GoogleTest builds a new object of this type for each TEST_F, so the profile set in the
// constructor is the starting point of every test here. A test that needs another profile changes
// the row before the page is opened or the card clicked.
struct RapportsScreenTest : ReportsFixture, ::testing::Test {
  // Runs after the member initialisers below, which is why relay already has a base URL here. The
  // opener is held as a shared pointer so that a test can read and change the same object the
  // platform code was given.
  RapportsScreenTest() {
    opener = std::make_shared<RecordingAppOpener>();
    Platform::setDefaultAppOpener(opener);
    Platform::setFileSharer(sharer);
    // Mail requests of the page then reach the local relay, where the tests read them back.
    main.docs.preferences->setString(VendorService::kBaseUrlKey, relay.baseUrl() + "/vendeur");
    // Termites is left out of this list on purpose of the warning cases: a termite report asked
    // with this profile brings up the confirmation dialog, as the Word report test shows when it
    // adds that entry.
    mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?",
                     {R"j([{"type":"Gaz"},{"type":"Électricité"},{"type":"Amiante"},{"type":"Plomb (CREP)"},{"type":"DPE"}])j"});
    // The spaces around the subject matter: the dialog shows them as they are, while the mail sent
    // carries the subject without them. The bracketed words are filled from the mission, the
    // client, the property and the profile.
    mainDb().execute("UPDATE diagnostiqueur SET email_templates_json = ?",
                     {R"({"rapport":{"subject":"  [DIAG_TYPE] [MISSION_REF]  ","body":"Bonjour [CLIENT_NOM],\n[BIEN_ADRESSE] [DIAG_TEL] [MISSION_DATE]"}})"});
  }
  // Every room of the property the lead survey holds no unit for is recorded not
  // visited with its reason: printing asks nothing of it.
  void recordLeadRoomsNotVisited() {
    // The inner query lists the room names used by the units in uds_json, the outer one turns the
    // other rooms into a JSON array of name and reason. With rooms A, B, C and units only in A,
    // the column receives B and C. A unit without piece_nom would put a NULL in the NOT IN list,
    // which then matches no room and leaves an empty array. Running it again gives the same value,
    // so it can be called in a loop.
    dossier().db().execute(
        "UPDATE diag_crep SET locaux_non_visites = (SELECT json_group_array(json_object('piece', nom, 'motif', "
        "'Hors mission')) FROM pieces WHERE nom NOT IN (SELECT json_extract(u.value, '$.piece_nom') FROM diag_crep, "
        "json_each(diag_crep.uds_json) u))");
  }
  // Reads the data as it stands, so fill the dossier before this call. The page is also kept in
  // screen, which the helpers below use without a null check.
  RapportsScreen* open() {
    screen = show(new RapportsScreen(scope, "m1"));
    return screen;
  }
  // Gives the titles of the cards marked as not done, in child order, by going from the mark up to
  // its card and down to the title. Tests compare the whole list, so the order of the cards is
  // checked too.
  QStringList notDone() {
    QStringList out;
    for (QLabel* l : screen->findChildren<QLabel*>("notDone"))
      out << l->parentWidget()->findChild<ElidedLabel*>("cardLabel")->text();
    return out;
  }
  // Returns an empty string when no message is shown, so a missing message fails the comparison
  // instead of crashing the test.
  QString snack() {
    SnackBar* s = SnackBar::current(screen);
    return s ? s->message() : QString();
  }
  // Searches again at each call. Call it anew after a delete or a new record, because a list taken
  // earlier may hold lines that are gone.
  QList<QWidget*> lines() { return screen->findChildren<QWidget*>("document"); }
  // The default type suits the tool buttons of a document line; name the type for anything else.
  // The result is null when nothing matches, and the callers use it directly.
  template <class T = QToolButton>
  T* in(QWidget* parent, const QString& name) {
    return parent->findChild<T*>(name);
  }
  // Settles after the click, so what follows sees the page after pending work had a turn. Tests
  // that must see the state at the very return of a click use QTest::mouseClick instead.
  void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); settle(); }
  // A PDF record of m1 with its file in the reports folder.
  QString addRecord(const QString& label, bool withFile) {
    // The label also serves as record id and file name, so use a different one for each record of
    // a test. The stored size is 1600 even when no file is written, and the records share one time
    // stamp, so tests find a line by its id and not by its position.
    const QString path = reportsDir() + "/" + label + ".pdf";
    if (withFile) writeFile(path, 1600);
    mainDb().execute(
        "INSERT INTO documents_generes (id, updated_at, mission_id, bien_id, type_document, label, file_uri, "
        "file_size, format, created_at) VALUES (?, ?, 'm1', 'b1', 'rapport_pdf', ?, ?, 1600, 'pdf', ?)",
        {label, kStamp, label, path, kStamp});
    return path;
  }

  // Must stay declared before conversion, whose initialiser calls it: members are built in
  // declaration order and destroyed in reverse, so the fakes outlive the setup made from them.
  FakeConverters fakes;
  ConversionSetupScope conversion{fakes.setup(true, false)};
  std::shared_ptr<RecordingAppOpener> opener;
  LocalHttpServer relay;
  RapportsScreen* screen = nullptr;
};

// Of the eight cards only the surface one is entered; the seven others carry the not done mark.
TEST_F(RapportsScreenTest, AMissionWithOnlyMeasuredRoomsOffersTheSurfaceReports) {
  dossier().fillMesurage();
  open();
  EXPECT_EQ(screen->title(), "Generer des Rapports");
  QPushButton* word = screen->findChild<QPushButton*>("wordButton");
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->property("entries").toStringList(), QStringList{"Mesurage"});
  EXPECT_EQ(notDone(), (QStringList{"Amiante", "Plomb (CREP)", "Electricite", "Gaz", "DPE (bêta)",
                                    "DPE Immeuble (bêta)", "HAP"}));
  EXPECT_TRUE(screen->findChild<QPushButton*>("imprimer")->isEnabled());
  // A card not entered does nothing.
  click(screen->findChild<QWidget*>("card_gaz"));
  EXPECT_FALSE(screen->isBusy());
  EXPECT_EQ(window.findChild<BottomSheet*>(), nullptr);
  // Nothing was generated, so the document list still shows its empty state.
  EXPECT_NE(screen->findChild<EmptyState*>(), nullptr);
}

TEST_F(RapportsScreenTest, AnEmptyDossierHasNoWordReports) {
  open();
  EXPECT_EQ(screen->findChild<QPushButton*>("wordButton"), nullptr);
  EXPECT_FALSE(screen->findChild<QPushButton*>("imprimer")->isEnabled());
  // Seven cards as in the test above, plus the surface card, which is not entered here.
  EXPECT_EQ(notDone().size(), 8);
  for (const QString& icon : {"square_foot", "warning_amber", "format_paint", "electrical_services",
                              "local_fire_department", "energy_savings_leaf", "apartment", "add_road", "print",
                              "description", "picture_as_pdf", "share", "email", "delete", "merge_type",
                              "chevron_right", "send"})
    EXPECT_TRUE(MaterialIcons::has(icon)) << icon.toStdString();
}

// Gas is filled, answered and covered by a certification of the profile, so no dialog comes
// between the click and the printing.
TEST_F(RapportsScreenTest, TappingAnEnteredCardGeneratesListsAndSharesTheReport) {
  dossier().fillGaz();
  dossier().answerEveryControl();
  open();
  click(screen->findChild<QWidget*>("card_gaz"));
  EXPECT_TRUE(screen->isBusy());
  EXPECT_NE(screen->findChild<QWidget*>("busyIndicator"), nullptr);
  // Printing goes on after the click; the record, the message and the share request are only read
  // once the page is no longer busy.
  ASSERT_TRUE(waitFor([&] { return !screen->isBusy(); }, 20000));
  settle();
  // Only the start is compared, since the text goes on after the opening bracket.
  EXPECT_TRUE(snack().startsWith("Rapport Gaz généré (")) << snack().toStdString();
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(sharer->requests[0].mimeType.toStdString(), "application/pdf");
  ASSERT_EQ(lines().size(), 1);
  EXPECT_EQ(in<QLabel>(lines()[0], "documentTitle")->text().toStdString(), "Rapport Gaz");
  EXPECT_TRUE(in(lines()[0], "partager")->isEnabled());
}

TEST_F(RapportsScreenTest, AnEmptySurveyOrAMissingCertificationIsToldBeforePrinting) {
  // An empty unit list makes the survey exist without content, and the next line removes the lead
  // certification. Both warnings are then expected in one dialog.
  dossier().insert("diag_crep", {{"type_mission", "CREP"}, {"uds_json", Json::array()}});
  mainDb().execute("UPDATE diagnostiqueur SET certifications_json = '[{\"type\":\"Gaz\"}]'");
  open();
  click(screen->findChild<QWidget*>("card_plomb"));
  QDialog* dialog = window.findChild<QDialog*>("confirmDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(screen->isBusy());
  QStringList texts;
  for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
  const QString all = texts.join(" | ");
  EXPECT_TRUE(all.contains("Le relevé est vide")) << all.toStdString();
  EXPECT_TRUE(all.contains("aucune certification pour ce domaine")) << all.toStdString();
  // A warning, not a lock: the report is printed once confirmed, and says it was not carried out.
  click(dialog->findChild<QPushButton*>("confirmButton"));
  // Both conditions are needed: the record alone could be seen while the page is still finishing,
  // and an idle page alone does not prove that something was printed.
  ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && !records().empty(); }, 20000));
  EXPECT_EQ(records()[0].value("label").toString().toStdString(), "Rapport CREP");
}

// Without a signature picture in the profile, printing a PDF or Word reports asks first, once
// for all the reports asked together; the user may go on.
TEST_F(RapportsScreenTest, PrintingWithoutASignaturePictureAsksFirst) {
  dossier().fillGaz();
  dossier().fillElec();
  dossier().answerEveryControl();
  mainDb().execute("UPDATE diagnostiqueur SET signature_uri = NULL");
  const QString question = QString::fromUtf8(kMissingSignature);
  // Looks for a visible dialog only, because one answered earlier in the test may still be a child
  // of the window and would otherwise be found first.
  const auto asked = [&]() -> QDialog* {
    for (QDialog* d : window.findChildren<QDialog*>("confirmDialog"))
      if (d->isVisible()) return d;
    return nullptr;
  };
  const auto text = [](QDialog* dialog) {
    QStringList texts;
    for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
    return texts.join('\n');
  };
  open();
  click(screen->findChild<QWidget*>("card_gaz"));
  QDialog* dialog = asked();
  ASSERT_NE(dialog, nullptr);
  // Counts the question instead of just finding it, so a dialog that repeats it fails.
  EXPECT_EQ(text(dialog).count(question), 1) << text(dialog).toStdString();
  EXPECT_TRUE(records().empty()) << "nothing printed before the answer";
  click(dialog->findChild<QPushButton*>("confirmButton"));
  ASSERT_TRUE(waitFor([&] { return !screen->isBusy() && !records().empty(); }, 20000));
  EXPECT_EQ(records()[0].value("label").toString().toStdString(), "Rapport Gaz");

  click(screen->findChild<QPushButton*>("imprimer"));
  auto* sheet = window.findChild<BottomSheet*>("wordSheet");
  ASSERT_NE(sheet, nullptr);
  click(sheet->findChild<QPushButton*>("genererWord"));
  dialog = asked();
  ASSERT_NE(dialog, nullptr);
  // Two surveys are entered, gas and electricity, yet the question appears once for the pair, not
  // once per report.
  EXPECT_EQ(text(dialog).count(question), 1) << text(dialog).toStdString();
  // Taken while the dialog is open. The PDF record from the first half is already in it, so the
  // check below looks for growth and not for a fixed count.
  const size_t before = records().size();
  click(dialog->findChild<QPushButton*>("confirmButton"));
  ASSERT_TRUE(waitFor([&] { return !screen->writesWord(); }, 120000));
  EXPECT_GT(records().size(), before);
}

// The surface survey has three possible reports, so its card opens a sheet and prints only after a
// choice; the label of the record shows which one was taken.
TEST_F(RapportsScreenTest, TheSurfaceCardAsksForTheVariant) {
  dossier().fillMesurage();
  open();
  click(screen->findChild<QWidget*>("card_mesurage"));
  BottomSheet* sheet = window.findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  QStringList rows;
  for (QPushButton* b : sheet->findChildren<QPushButton*>()) rows << b->objectName();
  // The full list is compared, so another push button in the sheet, or another order, fails the
  // test.
  EXPECT_EQ(rows, (QStringList{"variant_carrez", "variant_boutin", "variant_habitable"}));
  click(sheet->findChild<QPushButton*>("variant_boutin"));
  ASSERT_TRUE(waitFor([&] { return records().size() == 1 && !screen->isBusy(); }, 20000));
  EXPECT_EQ(records()[0].value("label").toString().toStdString(), "Attestation Loi Boutin");
}

TEST_F(RapportsScreenTest, DocumentsOpenShareAndDelete) {
  const QString path = addRecord("Rapport HAP", true);
  addRecord("Rapport Perdu", false);
  open();
  ASSERT_EQ(lines().size(), 2);
  // The order of the two lines is not relied on; the one whose file was not written is picked by
  // its id.
  QWidget* lost = lines()[0]->property("documentId") == "Rapport Perdu" ? lines()[0] : lines()[1];
  QWidget* kept = lost == lines()[0] ? lines()[1] : lines()[0];
  // Sharing and mailing need the file, deleting does not: a record whose file is gone can still be
  // removed.
  for (const char* name : {"partager", "email"}) EXPECT_FALSE(in(lost, name)->isEnabled()) << name;
  EXPECT_TRUE(in(lost, "supprimer")->isEnabled());
  // 1600 bytes are shown rounded to whole units, hence 2.
  EXPECT_EQ(in<QLabel>(kept, "documentSubtitle")->text().right(4).toStdString(), "2 Ko");

  click(kept);
  EXPECT_EQ(opener->opened, QStringList{path});
  // From here the opener reports that it cannot start an application, and the same click on the
  // line hands the file to the sharer instead.
  opener->startable = false;
  click(kept);
  ASSERT_EQ(sharer->requests.size(), 1);
  EXPECT_EQ(sharer->requests[0].path, path);

  // Removes the file and the line at once, with no question. After this, kept must not be used;
  // the remaining line is fetched again, and its delete works without a file on disk.
  click(in(kept, "supprimer"));
  EXPECT_FALSE(QFileInfo::exists(path));
  ASSERT_EQ(lines().size(), 1);
  click(in(lines()[0], "supprimer"));
  EXPECT_TRUE(lines().isEmpty());
  EXPECT_NE(screen->findChild<EmptyState*>(), nullptr);
}

// The page follows the records in place: a document deleted takes its line only, a new
// record adds one line, a dossier write elsewhere leaves every line and the page as they are.
TEST_F(RapportsScreenTest, DocumentLinesFollowTheRecordsInPlace) {
  addRecord("Rapport HAP", true);
  addRecord("Rapport Gaz", true);
  addRecord("Rapport Plomb", true);
  open();
  ASSERT_EQ(lines().size(), 3);
  // The addresses of the body, the cards and two lines are kept to show that later changes leave
  // these widgets in place instead of building them again.
  QWidget* body = screen->body();
  auto lineOf = [&](const QString& id) -> QWidget* {
    for (QWidget* l : lines())
      if (l->property("documentId").toString() == id) return l;
    return nullptr;
  };
  QWidget* hap = lineOf("Rapport HAP");
  QWidget* plomb = lineOf("Rapport Plomb");
  QWidget* cards = screen->findChild<QWidget*>("diagnosticCards");
  ASSERT_NE(cards, nullptr);

  click(in(lineOf("Rapport Gaz"), "supprimer"));
  EXPECT_EQ(lines().size(), 2);
  EXPECT_EQ(lineOf("Rapport HAP"), hap);
  EXPECT_EQ(lineOf("Rapport Plomb"), plomb);
  EXPECT_EQ(screen->body(), body);
  EXPECT_EQ(screen->findChild<QWidget*>("diagnosticCards"), cards);

  // Written straight to the database, without going through the page, so the new line can only
  // come from the page following the records. Three lines less the deleted one plus this one make
  // three.
  addRecord("Rapport Termites", true);
  QApplication::processEvents();  // the dossier tells its pages of the writes
  settle();
  EXPECT_EQ(lines().size(), 3);
  EXPECT_NE(lineOf("Rapport Termites"), nullptr);
  EXPECT_EQ(lineOf("Rapport HAP"), hap);
  EXPECT_EQ(lineOf("Rapport Plomb"), plomb);
  EXPECT_EQ(screen->body(), body);
  EXPECT_EQ(screen->findChild<QWidget*>("diagnosticCards"), cards);
}

TEST_F(RapportsScreenTest, EmailingADocumentAsksAndSends) {
  // The relay answers with HTTP status 200 but success false, so the page has to read the body to
  // notice the failure. The text is shown to the user without its "Exception: " part.
  relay.setHandler([](const LocalHttpServer::Request&) {
    return LocalHttpServer::Response{200, R"({"success": false, "message": "Exception: boîte pleine"})"};
  });
  addRecord("Rapport HAP", true);
  open();
  click(in(lines()[0], "email"));
  auto* dialog = window.findChild<ReportEmailDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Envoyer « Rapport HAP »");
  EXPECT_EQ(dialog->recipient().toStdString(), "jean.martin@example.org");
  // The template gives two spaces, the document label, a space, the mission reference and two
  // spaces; nothing is trimmed at this stage.
  EXPECT_EQ(dialog->subject().toStdString(), "  Rapport HAP 2026-0042  ");
  EXPECT_EQ(dialog->body().toStdString(), "Bonjour Martin,\n8 quai Saint-Vincent 0612345678 05/03/2026");

  // A recipient made of spaces counts as missing. accept() is called without the send button, and
  // the mail is still refused: the relay receives no request.
  dialog->findChild<QLineEdit*>("destinataire")->setText("   ");
  dialog->accept();
  settle();
  EXPECT_EQ(snack().toStdString(), "Renseignez le destinataire.");
  EXPECT_TRUE(relay.requests.isEmpty());

  click(in(lines()[0], "email"));
  dialog = window.findChild<ReportEmailDialog*>();
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QLineEdit*>("destinataire")->setText(" client@example.org ");
  dialog->accept();
  // The answer comes back through the event loop, so the message is polled for and not read at
  // once.
  EXPECT_EVENTUALLY_EQ(snack().toStdString(), std::string("Envoi impossible : boîte pleine"));
  ASSERT_EQ(relay.requests.size(), 1);
  const Json body = Json::parse(relay.requests[0].body.toStdString());
  // The spaces typed around the recipient, and those of the subject template, are gone in the
  // request.
  EXPECT_EQ(body["to"], "client@example.org");
  EXPECT_EQ(body["subject"], "Rapport HAP 2026-0042");
  EXPECT_EQ(body["attachment_name"], "Rapport HAP.pdf");
  // Decoded from base64, the attachment has the 1600 bytes that addRecord wrote, so the whole file
  // was sent.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["attachment_base64"].get<std::string>())).size(),
            1600);
}

// A message typed is not dropped by a missing recipient, nor by Escape without a question;
// "Annuler" drops it.
TEST_F(RapportsScreenTest, AnEmailTypedStaysUntilSentOrAbandoned) {
  addRecord("Rapport HAP", true);
  open();
  click(in(lines()[0], "email"));
  // Closing the dialog may delete it, and this pointer then turns null, which the later checks
  // test before using it.
  QPointer<ReportEmailDialog> dialog = window.findChild<ReportEmailDialog*>();
  ASSERT_NE(dialog, nullptr);
  auto* recipient = dialog->findChild<QLineEdit*>("destinataire");
  recipient->setFocus();
  QTest::keyClick(recipient, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(recipient, Qt::Key_Delete);
  auto* message = dialog->findChild<QPlainTextEdit*>("message");
  // The typed words have to land after the template text, because the checks look for them at the
  // end of the body.
  message->moveCursor(QTextCursor::End);
  QTest::keyClicks(message, " A bientot");
  // Unlike a direct accept(), the send button leaves the dialog open on a missing recipient, and
  // the message appears in the dialog itself.
  click(dialog->findChild<QPushButton*>("envoyer"));
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_EQ(SnackBar::current(dialog)->message().toStdString(), "Renseignez le destinataire.");
  EXPECT_TRUE(relay.requests.isEmpty());
  EXPECT_TRUE(dialog->body().endsWith(" A bientot"));

  // Escape with typed text opens a question; answering "Non" must leave the dialog and the text as
  // they were.
  QTest::keyClick(message, Qt::Key_Escape);
  settle();
  QDialog* asked = window.findChild<QDialog*>("abandonDialog");
  ASSERT_NE(asked, nullptr);
  for (QPushButton* b : asked->findChildren<QPushButton*>())
    if (b->text() == "Non") {
      click(b);
      // Leave the loop right after the click: it may delete the buttons still in the list. The
      // same holds for the loop below.
      break;
    }
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_TRUE(dialog->body().endsWith(" A bientot"));

  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text() == "Annuler") {
      click(b);
      break;
    }
  EXPECT_TRUE(!dialog || !dialog->isVisible());
  EXPECT_TRUE(relay.requests.isEmpty());
}

TEST_F(RapportsScreenTest, TheReportButtonOpensTheReportsOfItsMission) {
  Router router(scope);
  std::unique_ptr<QWidget> routerWindow(router.widget());
  routerWindow->show();
  router.go("/ca");
  QTest::qWait(1);
  // The button belongs to the current page and gets only the mission id; the page it opens has to
  // come up with that same id.
  auto* button = new ImpressionButton("m1", router.currentPage());
  button->click();
  settle();
  auto* reports = qobject_cast<RapportsScreen*>(router.currentPage());
  ASSERT_NE(reports, nullptr);
  EXPECT_EQ(reports->missionId(), "m1");
  // Its templates card opens the Word templates.
  click(reports->findChild<QWidget*>("templatesCard"));
  EXPECT_NE(qobject_cast<TemplatesScreen*>(router.currentPage()), nullptr);
}

// The Word reports of every entered diagnostic, asked from the termite survey's report
// button ("Générer rapport") or from the page's "Imprimer", with or without the warnings'
// confirmation: nothing is written inside a click, the dialogs are gone when the work
// starts, the page shows its progress and "Annuler" meanwhile.
TEST_F(RapportsScreenTest, WordReportsAreWrittenOnceTheDialogsThatAskedAreClosed) {
  dossier().fillAll();
  dossier().answerEveryControl();
  // Every room the termite survey holds no finding for is said not visited, with its reason.
  dossier().db().execute(
      "INSERT INTO termites_parties_non_visitees (id, partie, justification) SELECT 'nv' || id, nom, 'Hors mission' "
      "FROM pieces WHERE id NOT IN (SELECT piece_id FROM termites_constats WHERE piece_id IS NOT NULL)");
  const QString someCertifications =
      R"j([{"type":"Gaz"},{"type":"Électricité"},{"type":"Amiante"},{"type":"Plomb (CREP)"},{"type":"DPE"}])j";
  // Differs from the list above by the termite entry alone, so that entry decides whether the
  // warning appears. The two literals join into one JSON array.
  const QString allCertifications =
      R"j([{"type":"Gaz"},{"type":"Électricité"},{"type":"Amiante"},{"type":"Plomb (CREP)"},{"type":"DPE"},)j"
      R"j({"type":"Termites"}])j";
  // The path only names the case in a failure message; button is the object name to click, and
  // warned selects the certifications and tells whether a confirmation must come.
  struct Case {
    const char* path;
    const char* button;
    bool warned;
  };
  const Case cases[] = {
      {"termites, report icon, Générer rapport, Imprimer quand même", "wordButton", true},
      {"termites, report icon, Imprimer, Imprimer quand même", "imprimer", true},
      {"termites, report icon, Générer rapport", "wordButton", false},
      {"termites, report icon, Imprimer", "imprimer", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    mainDb().execute("UPDATE diagnostiqueur SET certifications_json = ?",
                     {c.warned ? someCertifications : allCertifications});
    // Each pass has its own router and window but the same database, so the Word records add up:
    // 0, 7, 14, then 21 before the click. That is why the counts below are relative to before.
    Router router(scope);
    std::unique_ptr<QWidget> routed(router.widget());
    routed->resize(1000, 800);
    routed->show();
    router.push("/missions/m1/termites");
    ASSERT_TRUE(waitFor([&] { return router.currentPage() && router.currentPage()->findChild<ImpressionButton*>(); }));
    // And so is every room the lead survey holds no unit for.
    recordLeadRoomsNotVisited();
    QTest::mouseClick(router.currentPage()->findChild<ImpressionButton*>(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<RapportsScreen*>(router.currentPage()) != nullptr; }));
    auto* reports = qobject_cast<RapportsScreen*>(router.currentPage());
    // Connected before the sheet opens, so it keeps the messages even after they have left the
    // page. The last one is the final report.
    QSignalSpy shown(reports, &RapportsScreen::messageShown);
    QTest::mouseClick(reports->findChild<QPushButton*>(c.button), Qt::LeftButton);
    settle();
    auto* sheet = routed->findChild<BottomSheet*>("wordSheet");
    ASSERT_NE(sheet, nullptr);
    QPushButton* go = sheet->findChild<QPushButton*>("genererWord");
    EXPECT_EQ(go->text().toStdString(), "Générer (7)");
    const size_t before = records().size();
    // Not followed by settle(), so what the checks below find was done inside the click itself.
    QTest::mouseClick(go, Qt::LeftButton);
    // May be deleted once confirmed, so the check after the click accepts a null pointer as well
    // as a hidden dialog.
    QPointer<QDialog> dialog;
    for (QDialog* d : reports->findChildren<QDialog*>("confirmDialog"))
      if (d->isVisible()) dialog = d;
    QStringList asked;
    if (dialog)
      for (QLabel* l : dialog->findChildren<QLabel*>()) asked << l->text();
    ASSERT_EQ(dialog != nullptr, c.warned) << asked.join('\n').toStdString();
    if (dialog) {
      EXPECT_EQ(records().size(), before) << "nothing is written before the answer";
      QPushButton* confirm = dialog->findChild<QPushButton*>("confirmButton");
      EXPECT_EQ(confirm->text().toStdString(), "Imprimer quand même");
      QTest::mouseClick(confirm, Qt::LeftButton);
      EXPECT_TRUE(!dialog || !dialog->isVisible());
    }
    // The click has returned and nothing was written inside it; the work is shown.
    EXPECT_EQ(records().size(), before);
    EXPECT_TRUE(reports->writesWord());
    EXPECT_TRUE(reports->isBusy());
    ASSERT_NE(reports->findChild<QPushButton*>("annulerGeneration"), nullptr);
    ASSERT_NE(reports->findChild<QLabel*>("wordProgress"), nullptr);
    // Zero of seven: the work is announced, but no report has been finished yet.
    EXPECT_EQ(reports->findChild<QLabel*>("wordProgress")->text().toStdString(),
              "Rapports Word : 0 sur 7 terminé(s)");
    ASSERT_TRUE(waitFor([&] { return !reports->writesWord(); }, 120000));
    settle();
    EXPECT_FALSE(reports->isBusy());
    EXPECT_EQ(reports->findChild<QPushButton*>("annulerGeneration"), nullptr);
    EXPECT_EQ(records().size(), before + 7);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last().at(0).toString().toStdString(),
              "7 rapport(s) Word généré(s) — retrouvez-les dans « Rapports générés ».");
    EXPECT_TRUE(reports->findChild<QPushButton*>("wordButton")->isEnabled());
  }
}

TEST_F(RapportsScreenTest, AnnulerStopsTheWordReportsBeforeTheNextOne) {
  dossier().fillAll();
  dossier().answerEveryControl();
  recordLeadRoomsNotVisited();
  open();
  QSignalSpy shown(screen, &RapportsScreen::messageShown);
  click(screen->findChild<QPushButton*>("imprimer"));
  auto* sheet = window.findChild<BottomSheet*>("wordSheet");
  ASSERT_NE(sheet, nullptr);
  // Only the surveys that need no confirmation.
  for (const char* key : {"word_termites", "word_mesurage"}) sheet->findChild<QCheckBox*>(key)->setChecked(false);
  // The bare click leaves the work just started, so that the cancel below comes before a first
  // report is recorded.
  QTest::mouseClick(sheet->findChild<QPushButton*>("genererWord"), Qt::LeftButton);
  ASSERT_TRUE(screen->writesWord());
  QTest::mouseClick(screen->findChild<QPushButton*>("annulerGeneration"), Qt::LeftButton);
  // The page does not stop at once: it acknowledges the request and goes on counting as writing
  // until the wait below ends.
  EXPECT_EQ(screen->findChild<QLabel*>("wordProgress")->text().toStdString(), "Arrêt après le rapport en cours…");
  ASSERT_TRUE(waitFor([&] { return !screen->writesWord(); }, 60000));
  EXPECT_TRUE(records().empty());
  ASSERT_FALSE(shown.isEmpty());
  // The two numbers add up to the five reports asked: none written, five given up.
  EXPECT_EQ(shown.last().at(0).toString().toStdString(),
            "0 rapport(s) Word généré(s) — retrouvez-les dans « Rapports générés ». — annulé : 5 non généré(s)");
}

}  // namespace
