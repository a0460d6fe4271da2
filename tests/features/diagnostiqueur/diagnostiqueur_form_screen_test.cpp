/*
 * Drives the profile form as a user would, typing, clicking and opening sections, then checks the
 * widgets, the form's model and the rows that reach the database. A fixture builds the form over a
 * test database, a local HTTP server that plays both search services, and a save timer fired by
 * hand, so no test waits for the autosave delay. Edits go from field to model and reach a row
 * through the save button, the timer or the closing of the form. Sections build their fields when
 * first opened, so a test must expand a section before it reads that section's fields.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QToolButton>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/annuaire_search_sheet.h"
#include "features/diagnostiqueur/certification_dialog.h"
#include "features/diagnostiqueur/diagnostiqueur_form_screen.h"
#include "features/diagnostiqueur/entreprise_search_sheet.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "platform/image_picker.h"
#include "platform/platform.h"
#include "profile_db.h"
#include "shared/edit_session.h"
#include "shared/clickable_card.h"
#include "shared/snack_bar.h"
#include "shared/wheel_guard.h"
#include "support/wheel.h"
#include "support/fake_save_timer.h"
#include "support/local_http_server.h"
#include "features/diagnostiqueur/company_suggestions.h"
#include "support/popup_list.h"
#include "support/screen_places.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/typing_moves.h"
#include "support/unreadable_pictures.h"

#include "support/widget_text.h"

namespace {

// Two rows for the same person that differ in type and number: the directory sheet must merge them
// into one card counting two certifications, and importing that card must give two entries.
const QByteArray kDirectoryCsv =
    "Nom;Prénom;Société;Adresse;CP;Ville;Tél;Mobile;Email;Organisme;Réf;Type;Numéro;Début;Fin\n"
    "LEROY;Jeanne;Diag Ouest;2 rue Y;44000;Nantes;;;j@diag.fr;Dekra;;DPE sans mention;D-1;2023/05/01;2030/04/30\n"
    "LEROY;Jeanne;Diag Ouest;2 rue Y;44000;Nantes;;;j@diag.fr;Dekra;;Gaz;G-1;2023/05/01;2030/04/30\n";

// One company with a head office. Its VAT number is not in the answer and has to be derived from
// the SIREN: 123456789 mod 97 is 39, and (12 + 3 × 39) mod 97 is 32, hence the FR32123456789
// expected by the tests.
const QByteArray kCompanies = R"({"results": [
  {"nom_complet": "Tarvelinko diag", "siren": "123456789", "activite_principale": "71.20B",
   "siege": {"siret": "12345678900011", "numero_voie": "3", "type_voie": "RUE", "libelle_voie": "DES LILAS",
             "code_postal": "44000", "libelle_commune": "NANTES", "etat_administratif": "A"}}]})";

// Holds what one form needs and takes it down in the right order. Tests set up rows, pickers or
// server answers first, then call open().
class DiagnostiqueurFormScreenTest : public ::testing::Test {
 protected:
  DiagnostiqueurFormScreenTest() {
    // Both services get the same base address, so the path tells them apart: /search is the
    // company search and any other path gets the directory CSV.
    server.setHandler([](const LocalHttpServer::Request& req) {
      if (req.url.path() == "/search") return LocalHttpServer::Response{200, kCompanies};
      return LocalHttpServer::Response{200, kDirectoryCsv, "text/csv"};
    });
  }
  // Opens the form on the given profile, or on a new one without an id. The form takes ownership
  // of the timer, and the raw pointer kept here lets a test look at it and fire it, so it must not
  // be used once the form is gone.
  DiagnostiqueurFormScreen* open(std::optional<QString> id = std::nullopt) {
    auto t = std::make_unique<FakeSaveTimer>();
    timer = t.get();
    // The PDF picker answers at once with pickedPdf instead of opening a file dialog. It reads the
    // member at each call, so a test can change the path between two attachments.
    DiagnostiqueurFormScreen::Services services{CompanySearchService(server.baseUrl()),
                                                AnnuaireService(server.baseUrl()),
                                                [this](QWidget*) { return pickedPdf; }};
    screen = std::make_unique<DiagnostiqueurFormScreen>(repo, id, std::move(services), std::move(t));
    screen->resize(1000, 800);
    // Shown for real, since visibility, focus and the places of widgets on screen are part of what
    // is tested.
    screen->show();
    return screen.get();
  }
  // Reads the table afresh at each call, so a result taken before a save does not show that save.
  std::vector<Diagnostiqueur> rows() { return tables.db->diagnostiqueurs().get(); }
  // The message on display, or an empty string when there is no snack bar.
  QString snack() {
    SnackBar* s = SnackBar::current(screen.get());
    return s ? s->message() : QString();
  }
  QPushButton* saveButton() { return screen->findChild<QPushButton*>("saveButton"); }

  // Members are destroyed in reverse order: the form goes first and can still write its pending
  // edits while the repository and the database exist. The repository is built from the tables, so
  // it must also stay below them.
  ProfileDb tables;
  std::shared_ptr<DiagnostiqueurRepository> repo = std::make_shared<DiagnostiqueurRepository>(*tables.db);
  LocalHttpServer server;
  FakeSaveTimer* timer = nullptr;
  QString pickedPdf;
  std::unique_ptr<DiagnostiqueurFormScreen> screen;
};

// Follows a new profile through its whole life: nothing is written before the button, then each
// pause saves, then closing the form saves what is left.
TEST_F(DiagnostiqueurFormScreenTest, NineSectionsAndTypingSavesAfterTheDelay) {
  open();
  EXPECT_EQ(screen->title(), "Nouveau diagnostiqueur");
  // Titles are gathered by key and compared as one list, so a failure shows every wrong title
  // together.
  QStringList titles;
  for (const QString key : {"identite", "coordonnees", "legal", "bancaire", "certifications", "assurance", "xrf",
                            "facturation", "logo"})
    titles << screen->section(key)->title();
  EXPECT_EQ(titles, (QStringList{"Identité professionnelle", "Coordonnées", "Identification légale",
                                 "Coordonnées bancaires", "Certifications (0)", "Assurance professionnelle",
                                 "Appareil à fluorescence X", "Facturation & Numérotation", "Logo & Signature"}));
  EXPECT_TRUE(screen->section("identite")->expanded());
  EXPECT_FALSE(screen->section("bancaire")->expanded());

  // A new profile waits for its button, whatever the delay, and shows no "stored" check.
  typeText(screen->lineField("nom"), "Dupré");
  EXPECT_FALSE(timer->active);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(screen->savingIndicator()->pixmap().isNull());
  // The button creates the row, and from here on the same form edits an existing profile.
  saveButton()->click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_FALSE(screen->savingIndicator()->pixmap().isNull());
  EXPECT_EQ(rows()[0].nom, "Dupré");
  EXPECT_EQ(screen->title(), "Nouveau diagnostiqueur") << "the title follows the route";

  // Once made, it saves itself after each pause, and leaving keeps what was pending.
  typeText(screen->lineField("prenom"), "Anne");
  EXPECT_TRUE(timer->active);
  // Stands for the end of the delay, and the edit is in the database as soon as this returns.
  timer->fire();
  EXPECT_EQ(rows()[0].prenom, "Anne");
  // The text area and the insurance field exist only after their sections are opened.
  screen->section("facturation")->setExpanded(true);
  screen->section("assurance")->setExpanded(true);
  typeText(screen->textArea("mentions_legales"), "TVA non applicable");
  typeText(screen->lineField("assurance:compagnie"), "AXA");
  // Closes the form with two edits pending and the timer not fired again, so the values read below
  // can come only from the save made on leaving.
  screen.reset();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].mentionsLegales, "TVA non applicable");
  // Only the key that was typed is stored, without empty entries for the other insurance fields.
  EXPECT_EQ(rows()[0].assuranceJson, QString(R"({"compagnie":"AXA"})"));
}

TEST_F(DiagnostiqueurFormScreenTest, OpensAnExistingProfile) {
  // Sets a few columns and leaves the others to their defaults, as a profile filled in only
  // partly.
  DiagnostiqueursCompanion c;
  c.nom = "Leroy";
  c.civilite = "Mme";
  c.formeJuridique = "SASU";
  c.certificationsJson = R"([{"type":"Amiante","numero":"A-1","organisme":"Dekra","fin":"01/01/2030"}])";
  const Diagnostiqueur d = repo->create(c);
  open(d.id);
  EXPECT_EQ(screen->title(), "Paramètres diagnostiqueur");
  EXPECT_EQ(screen->lineField("nom")->text(), "Leroy");
  EXPECT_EQ(screen->findChild<QComboBox*>("civilite")->currentText(), "Mme");
  EXPECT_EQ(screen->findChild<QComboBox*>("forme_juridique")->currentText(), "SASU");
  // The count in the title comes from the stored list, as the cards themselves are not built yet.
  EXPECT_EQ(screen->section("certifications")->title(), "Certifications (1)");
  EXPECT_TRUE(screen->findChildren<ClickableCard*>("certificationCard").isEmpty()) << "made when the section opens";
  screen->section("certifications")->setExpanded(true);
  auto cards = screen->findChildren<ClickableCard*>("certificationCard");
  ASSERT_EQ(cards.size(), 1);
  // The card joins number, body and end date in one label, so one comparison covers the three
  // stored values.
  EXPECT_TRUE(labelTexts(cards[0]).contains("N° A-1 · Dekra · Fin : 01/01/2030"));
  EXPECT_FALSE(timer->active) << "opening changes nothing";
}

// A closed section makes its fields when first opened: until then the profile's values of
// that section are kept as stored by every save, and opening it shows them and saves nothing.
TEST_F(DiagnostiqueurFormScreenTest, ASectionNeverOpenedKeepsItsStoredValues) {
  // Gives a value to a field in each of the sections that start closed, with text, JSON and a
  // number among them, so that losing any kind of value would show.
  DiagnostiqueursCompanion c;
  c.nom = "Leroy";
  c.siret = "12345678900011";
  c.iban = "FR7630006000011234567890189";
  c.email = "leroy@diag.fr";
  c.mentionsLegales = "TVA non applicable";
  c.assuranceJson = QString(R"({"compagnie":"AXA"})");
  c.appareilXrfJson = R"({"fabricant":"Niton"})";
  c.certificationsJson = R"([{"type":"Gaz","numero":"G-1"}])";
  c.numeroDepartFactures = 42;
  const Diagnostiqueur d = repo->create(c);
  open(d.id);
  // Proves that the fields really do not exist yet. Otherwise the save below would read them from
  // widgets and the test would show nothing.
  for (const char* field : {"siret", "iban", "email", "assurance:compagnie", "xrf:fabricant"})
    EXPECT_EQ(screen->lineField(field), nullptr) << field << " made before its section opened";
  EXPECT_EQ(screen->textArea("mentions_legales"), nullptr);
  EXPECT_EQ(screen->section("certifications")->title(), "Certifications (1)");

  // The first name is in the section open from the start, so this edit triggers a save while the
  // other sections are still unbuilt.
  typeText(screen->lineField("prenom"), "Anne");
  timer->fire();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].prenom, "Anne");
  EXPECT_EQ(rows()[0].siret, "12345678900011");
  EXPECT_EQ(rows()[0].iban, "FR7630006000011234567890189");
  EXPECT_EQ(rows()[0].email, "leroy@diag.fr");
  EXPECT_EQ(rows()[0].mentionsLegales, "TVA non applicable");
  EXPECT_EQ(rows()[0].assuranceJson, QString(R"({"compagnie":"AXA"})"));
  EXPECT_EQ(rows()[0].appareilXrfJson, QString(R"({"fabricant":"Niton"})"));
  // Counting to exactly one catches both a lost certification and one written twice.
  EXPECT_EQ(rows()[0].certificationsJson.count("G-1"), 1);
  EXPECT_EQ(rows()[0].numeroDepartFactures, 42);

  // Opened only after the save, so the fields must be filled from the values that were kept.
  for (const QString key : {"coordonnees", "legal", "bancaire", "certifications", "assurance", "xrf", "facturation"})
    screen->section(key)->setExpanded(true);
  EXPECT_EQ(screen->lineField("siret")->text(), "12345678900011");
  EXPECT_EQ(screen->lineField("iban")->text(), "FR7630006000011234567890189");
  EXPECT_EQ(screen->lineField("email")->text(), "leroy@diag.fr");
  EXPECT_EQ(screen->lineField("assurance:compagnie")->text(), "AXA");
  EXPECT_EQ(screen->lineField("xrf:fabricant")->text(), "Niton");
  EXPECT_EQ(screen->textArea("mentions_legales")->toPlainText(), "TVA non applicable");
  // The start number is stored as an integer and shown as text, here 42 and "42".
  EXPECT_EQ(screen->findChild<QLineEdit*>("numero_depart_factures")->text(), "42");
  EXPECT_EQ(screen->findChildren<ClickableCard*>("certificationCard").size(), 1);
  EXPECT_FALSE(timer->active) << "opening a section changes nothing";
}

TEST_F(DiagnostiqueurFormScreenTest, WheelOverCiviliteAndLegalFormScrollsTheFormAndWritesNothing) {
  // Installed before the form is built, as the test is about combo boxes under this guard.
  WheelGuard::install();
  DiagnostiqueursCompanion c;
  c.nom = "Leroy";
  c.civilite = "Mme";
  c.formeJuridique = "SASU";
  const Diagnostiqueur d = repo->create(c);
  open(d.id);
  screen->section("legal")->setExpanded(true);
  // Made small so that the page is taller than its view. With nothing to scroll, the bar could not
  // move and the check on its value would fail.
  screen->resize(700, 450);
  // Lets the layout settle, so the scroll bar has its new range before the wheel turns.
  QCoreApplication::processEvents();
  QScrollBar* page = screen->findChild<QScrollArea*>()->verticalScrollBar();
  // The scroll position is read again for each combo box, as the first turn has already moved the
  // page when the second one starts.
  for (const char* name : {"civilite", "forme_juridique"}) {
    auto* combo = screen->findChild<QComboBox*>(name);
    const QString before = combo->currentText();
    const int scrolled = page->value();
    // A step of -1 turns the wheel towards the bottom of the page, so the bar's value must grow.
    turnWheel(combo, -1);
    EXPECT_EQ(combo->currentText(), before) << name;
    EXPECT_GT(page->value(), scrolled) << name;
  }
  EXPECT_FALSE(timer->active) << "nothing to save";
  EXPECT_EQ(rows()[0].civilite, "Mme");
  EXPECT_EQ(rows()[0].formeJuridique, "SASU");
}

TEST_F(DiagnostiqueurFormScreenTest, InlineCompanyLookupFillsTheFields) {
  open();
  // Keyboard focus reaches a field only in an active window, and the test needs it on the name
  // field before typing.
  screen->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
  screen->section("coordonnees")->setExpanded(true);
  screen->section("legal")->setExpanded(true);
  screen->lineField("raison_sociale")->setFocus();
  // The companies show in a list over the form: the next field stays where it was.
  const QList<QWidget*> below{screen->findChild<QComboBox*>("forme_juridique"), screen->lineField("adresse_rue")};
  // Taken before the first key press, to be compared once the list is on display.
  const QStringList places = screenPlaces(below);
  typeText(screen->lineField("raison_sociale"), "tarv");
  QAbstractItemView* results = screen->companySuggestions()->popup();
  // The answer comes over HTTP through the event loop, so the test waits for the list instead of
  // looking at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return results->isVisible(); }, 3000));
  // Each row is one string of two lines, split by a Unicode line separator: the name, then the
  // SIRET and the town.
  EXPECT_EQ(popupRows(results),
            QStringList{QString("Tarvelinko diag") + QChar(QChar::LineSeparator) + "12345678900011 — NANTES"});
  EXPECT_EQ(screenPlaces(below), places);
  // Showing the suggestions must not complete or replace what is being typed.
  EXPECT_EQ(screen->lineField("raison_sociale")->text(), "tarv");
  clickPopupRow(results, 0);
  // The SIRET is waited for first, and the other fields are read once it is there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->lineField("siret")->text() == "12345678900011"; }, 2000));
  // This way of filling in puts the name in capitals and drops the dot of the APE code, 71.20B
  // becoming 7120B. The search sheet tested further down keeps both as received.
  EXPECT_EQ(screen->lineField("raison_sociale")->text(), "TARVELINKO DIAG");
  EXPECT_EQ(screen->lineField("code_ape")->text(), "7120B");
  EXPECT_EQ(screen->lineField("tva_intracommunautaire")->text(), "FR32123456789");
  // The street field gets the type and name of the street, without the number 3 of the answer.
  EXPECT_EQ(screen->lineField("adresse_rue")->text(), "RUE DES LILAS");
  EXPECT_FALSE(results->isVisible());
  // Four letters were typed and one request was sent, so neither each key nor the chosen name
  // starts a search of its own.
  EXPECT_EQ(server.requests.size(), 1) << "filling the name does not search again";
}

TEST_F(DiagnostiqueurFormScreenTest, DirectorySheetImportsIdentityAndCertifications) {
  open();
  screen->openAnnuaireSheet();
  auto* sheet = screen->window()->findChild<AnnuaireSearchSheet*>("annuaireSheet");
  ASSERT_NE(sheet, nullptr);
  // An empty string means that no row sticks out of the panel. It is checked here and again with
  // results, as the cards arrive after the sheet was laid out.
  EXPECT_EQ(sheetRowsOutsidePanel(screen->window()), "");
  typeText(sheet->field(), "leroy");
  // Waits for the card and for the end of loading, so the card is read in its final state.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->cards().size() == 1 && !sheet->loading(); }, 5000));
  EXPECT_EQ(sheetRowsOutsidePanel(screen->window()), "") << "with the results that came after it opened";
  EXPECT_TRUE(labelTexts(sheet->cards()[0]).contains("LEROY Jeanne"));
  EXPECT_TRUE(labelTexts(sheet->cards()[0]).contains("Diag Ouest · 2 certification(s) · Nantes"));
  // Emits the signal directly, so the choice does not depend on where the card lies. The list
  // holds a more general widget type, hence the cast.
  Q_EMIT static_cast<ClickableCard*>(sheet->cards()[0])->clicked();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->model().certifications().size() == 2; }, 2000));
  EXPECT_EQ(screen->lineField("nom")->text(), "LEROY");
  // Opened after the import, so the e-mail shown proves that imported values also reach fields
  // that did not exist at that moment.
  screen->section("coordonnees")->setExpanded(true);
  EXPECT_EQ(screen->lineField("email")->text(), "j@diag.fr");
  EXPECT_EQ(snack(), "2 certification(s) importée(s) de l'annuaire.");
  EXPECT_EQ(screen->section("certifications")->title(), "Certifications (2)");

  // A type in the directory's wording stays as it is in the edit dialog.
  screen->editCertification(0);
  // The dialog is found by its name while still open, so opening it did not block the test.
  auto* dialog = screen->findChild<CertificationDialog*>("certificationDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Modifier la certification");
  EXPECT_EQ(dialog->typeField()->currentText(), "DPE sans mention");
  QTest::mouseClick(buttonWithText(dialog, "Fermer"), Qt::LeftButton);
}

TEST_F(DiagnostiqueurFormScreenTest, CompanySheetTakesNameSiretApeAndVat) {
  open();
  screen->section("coordonnees")->setExpanded(true);
  screen->section("legal")->setExpanded(true);
  // Typed beforehand so that an import that touched the address would be seen: the company is in
  // Nantes, and Lyon must stay.
  typeText(screen->lineField("ville"), "Lyon");
  screen->openCompanySheet();
  auto* sheet = screen->window()->findChild<EntrepriseSearchSheet*>("entrepriseSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(screen->window()), "");
  typeText(sheet->field(), "tarvelinko");
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->cards().size() == 1; }, 5000));
  EXPECT_EQ(sheetRowsOutsidePanel(screen->window()), "") << "with the results that came after it opened";
  EXPECT_TRUE(labelTexts(sheet->cards()[0]).contains("SIRET 12345678900011 · APE 71.20B · 3 RUE DES LILAS 44000 NANTES"));
  Q_EMIT static_cast<ClickableCard*>(sheet->cards()[0])->clicked();
  // The code keeps its dot here, unlike the suggestions under the name field.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->lineField("code_ape")->text() == "71.20B"; }, 2000));
  EXPECT_EQ(screen->lineField("tva_intracommunautaire")->text(), "FR32123456789");
  EXPECT_EQ(screen->lineField("ville")->text(), "Lyon") << "the sheet leaves the address";
  EXPECT_EQ(snack(), "Entreprise « Tarvelinko diag » importée.");
}

TEST_F(DiagnostiqueurFormScreenTest, CertificationAndInsurancePdfsAreCopiedIntoTheFolder) {
  open();
  // The source lies outside the documents folder, so a stored path inside that folder can come
  // only from a copy.
  pickedPdf = tables.main.docs.outside() + "/attestation.pdf";
  QFile f(pickedPdf);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // This header is what makes the file acceptable, as the ".pdf" name alone is not enough for the
  // second file below.
  f.write("%PDF-1.4\n");
  f.close();

  screen->section("assurance")->setExpanded(true);
  // The label is read before and after, to show that attaching updates a section that is already
  // open.
  EXPECT_TRUE(labelTexts(screen->section("assurance")).contains("Aucune attestation PDF jointe"));
  screen->attachInsurancePdf();
  EXPECT_TRUE(labelTexts(screen->section("assurance")).contains("Attestation PDF jointe ✔"));
  // The stored path is relative to the documents folder and starts with the kind of document. It
  // is kept for the comparison after the refused file.
  const QString stored = DiagnostiqueurFormModel::jsonText(screen->model().assurance(), "pdf_uri");
  EXPECT_TRUE(stored.startsWith("diagnostiqueur_pdfs/assurance_")) << stored.toStdString();
  EXPECT_TRUE(QFile::exists(tables.main.docs.path(stored)));

  // The index -1 opens an empty dialog to add an entry, while a position in the list opens that
  // entry for editing.
  screen->editCertification(-1);
  auto* dialog = screen->findChild<CertificationDialog*>("certificationDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Ajouter une certification");
  EXPECT_EQ(dialog->typeField()->currentText(), "DPE");
  // The spaces around the number are there to be trimmed: " C-42 " must be stored as "C-42".
  typeText(dialog->numeroField(), " C-42 ");
  dialog->attachPdf();
  EXPECT_TRUE(dialog->pdfPath().startsWith("diagnostiqueur_pdfs/certif_"));
  // The entry joins the model on confirmation, and the database row waits for the save button.
  QTest::mouseClick(dialog->findChild<QPushButton*>("confirmCertification"), Qt::LeftButton);
  ASSERT_EQ(screen->model().certifications().size(), 1u);
  EXPECT_EQ(DiagnostiqueurFormModel::jsonText(screen->model().certifications()[0], "numero"), "C-42");

  // A file with the right extension and the wrong content. It must be refused without dropping the
  // attachment already made.
  pickedPdf = tables.main.docs.outside() + "/pas-un-pdf.pdf";
  QFile bad(pickedPdf);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("bonjour");
  bad.close();
  screen->attachInsurancePdf();
  EXPECT_EQ(snack(), "Ce fichier n'est pas un PDF.");
  EXPECT_EQ(DiagnostiqueurFormModel::jsonText(screen->model().assurance(), "pdf_uri"), stored);

  // A single save must carry the paths and the certification together, as nothing has been written
  // so far.
  saveButton()->click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_TRUE(rows()[0].assuranceJson->contains("diagnostiqueur_pdfs/assurance_"));
  EXPECT_EQ(rows()[0].certificationsJson.count("C-42"), 1);
}

// A new profile whose creation fails: the button says why, keeps what was typed, and
// makes it once the database takes it.
TEST_F(DiagnostiqueurFormScreenTest, AFailedSaveIsShown) {
  open();
  // Makes every insert into the table fail with a known text, which must come back in the message
  // to the user. Reads still work, so rows() can confirm that nothing was written.
  tables.db->db().exec(
      "CREATE TEMP TRIGGER refuse BEFORE INSERT ON diagnostiqueur BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  typeText(screen->lineField("nom"), "X");
  saveButton()->click();
  EXPECT_EQ(snack(), "Enregistrement impossible : disque plein");
  EXPECT_TRUE(screen->isVisible());
  EXPECT_EQ(screen->lineField("nom")->text(), "X");
  EXPECT_TRUE(rows().empty());
  // With the trigger gone, the same form must succeed on a second click without anything being
  // typed again.
  tables.db->db().exec("DROP TRIGGER refuse");
  saveButton()->click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].nom, "X");
}

// A logo picked on a new profile makes no profile: it waits with what is typed, and
// leaving would ask; the button stores both.
TEST_F(DiagnostiqueurFormScreenTest, ALogoPickedOnANewProfileWaitsForItsButton) {
  // The picker is global to the platform layer, so it is replaced before the form can ask for a
  // picture.
  auto picker = std::make_shared<FakeImagePicker>();
  picker->image = PickedImage{"logo.png", QByteArray("PNG")};
  Platform::setImagePicker(picker);
  open();
  screen->pickLogo();
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(timer->active);
  // The form reports a new element not yet stored, though no text has been typed.
  EXPECT_TRUE(screen->session()->holdsNewElement());
  typeText(screen->lineField("nom"), "Dupré");
  saveButton()->click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].nom, "Dupré");
  // The picture is stored inside the row as a data URI. The three bytes "PNG" become "UE5H" in
  // base64.
  EXPECT_EQ(rows()[0].logoUri, QString("data:image/png;base64,") + QByteArray("PNG").toBase64());
}

// Picking or removing the logo, or setting the signature, moves neither the buttons
// under the pointer nor the row below.
TEST_F(DiagnostiqueurFormScreenTest, PicturesMoveNothingUnderThePointer) {
  // A real picture with a size of its own, so that a preview could push its neighbours if the row
  // did not reserve the space.
  const QByteArray jpeg = jpegBytes({300, 120}, Qt::darkBlue);
  auto picker = std::make_shared<FakeImagePicker>();
  picker->image = PickedImage{"logo.jpg", jpeg};
  Platform::setImagePicker(picker);
  DiagnostiqueursCompanion c;
  c.nom = "Leroy";
  open(repo->create(c).id);
  screen->section("logo")->setExpanded(true);
  // Gives the places of the first push button of each picture row and of the section as one text.
  // Widgets waiting for deletion are removed first, or the search could find an old button instead
  // of its replacement. The buttons are looked up again at each call for the same reason.
  const auto places = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QWidget*> buttons;
    for (const char* row : {"logoRow", "signatureRow"}) {
      auto* box = screen->findChild<QWidget*>(row);
      if (box) buttons << box->findChild<QPushButton*>();
    }
    buttons << screen->section("logo");
    return screenPlaces(buttons).join(" | ").toStdString();
  };
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the opened section laid out
  const std::string before = places();
  screen->pickLogo();
  ASSERT_TRUE(screen->model().logo().has_value());
  EXPECT_EQ(places(), before) << "a logo picked";
  // Goes through the model, as a finished signature would, so nothing has to be drawn.
  screen->model().setImage(ProfileImage::Signature, QString("data:image/jpeg;base64,") + jpeg.toBase64());
  EXPECT_EQ(places(), before) << "a signature drawn";
  // The tool button of the row removes the logo, while the push button measured above is a
  // separate one.
  QTest::mouseClick(screen->findChild<QWidget*>("logoRow")->findChild<QToolButton*>(), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(screen->model().logo().has_value());
  EXPECT_EQ(places(), before) << "the logo removed";
}

// Typing into any field of the form, every section open, moves no other field.
TEST_F(DiagnostiqueurFormScreenTest, TypingMovesNoOtherField) {
  open();
  for (const QString key : {"identite", "coordonnees", "legal", "bancaire", "certifications", "assurance", "xrf",
                            "facturation", "logo"})
    screen->section(key)->setExpanded(true);
  // Counts the fields that were typed into. Without the lower bound below, a search that found no
  // field would also report no movement and pass.
  int typed = 0;
  EXPECT_EQ(movesWhileTyping(screen.get(), &typed), "");
  EXPECT_GE(typed, 30) << "every field typed into";
}

// Deleting a certification asks first: "Annuler" keeps it.
TEST_F(DiagnostiqueurFormScreenTest, DeletingACertificationAsks) {
  open();
  screen->section("certifications")->setExpanded(true);
  // The order matters: the first card is G-1, so D-1 must be the one left at the end.
  screen->model().addCertification(Json{{"type", "Gaz"}, {"numero", "G-1"}});
  screen->model().addCertification(Json{{"type", "DPE"}, {"numero", "D-1"}});
  // Lets the open section build its cards before one of them is clicked.
  QCoreApplication::processEvents();
  // Clicks the delete button of the first card and returns the question while it is still open.
  // Pending deletions are carried out first, so the second call cannot find the dialog dismissed
  // by the first or a replaced card.
  const auto deleteFirst = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(screen->findChildren<ClickableCard*>("certificationCard").value(0)->findChild<QToolButton*>(),
                      Qt::LeftButton);
    QDialog* asked = screen->findChild<QDialog*>("confirmDialog");
    EXPECT_NE(asked, nullptr);
    if (asked) EXPECT_EQ(asked->windowTitle(), "Supprimer cette certification ?");
    return asked;
  };
  QDialog* asked = deleteFirst();
  ASSERT_NE(asked, nullptr);
  // Refusing the dialog has the effect of its cancel button, and both entries must still be there.
  asked->reject();
  EXPECT_EQ(screen->model().certifications().size(), 2u);
  asked = deleteFirst();
  ASSERT_NE(asked, nullptr);
  asked->findChild<QPushButton*>("confirmButton")->click();
  // One entry fewer is not enough: the number checked next shows that the right one went.
  ASSERT_EQ(screen->model().certifications().size(), 1u);
  EXPECT_EQ(DiagnostiqueurFormModel::jsonText(screen->model().certifications()[0], "numero"), "D-1");
}

}  // namespace
