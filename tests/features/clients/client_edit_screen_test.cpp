/*
 * Drives the client form as a user would, by typing, clicking and turning the wheel, and checks
 * what it stores and what stays in place on the page. Edits go from the fields into the form's
 * model, then through the repository to a real database file, either by the save button, by the
 * delay's timer or when the page goes away. The timer is a fake that a test fires by hand, the
 * company search talks to a local HTTP server and the file picker is a fake, so delays and outside
 * answers are under the test's control. A new client must first be made with the button before the
 * timer has anything to save.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QToolButton>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "shared/theme.h"
#include "data/db/drift_db.h"
#include "features/clients/client_edit_screen.h"
#include "shared/edit_session.h"
#include "features/clients/client_nommage_section.h"
#include "features/clients/client_tarifs_section.h"
#include "shared/wheel_guard.h"
#include "support/wheel.h"
#include "features/clients/clients_repository.h"
#include "features/clients/import_message_dialog.h"
#include "features/diagnostiqueur/form_section_card.h"
#include "features/rapports/report_file_naming.h"
#include "platform/file_picker.h"
#include "platform/platform.h"
#include "shared/clickable_card.h"
#include "shared/snack_bar.h"
#include "support/fake_save_timer.h"
#include "support/local_http_server.h"
#include "support/light_theme_scope.h"
#include "support/main_db_fixture.h"
#include "features/diagnostiqueur/company_suggestions.h"
#include "support/popup_list.h"
#include "support/screen_places.h"
#include "support/type_text.h"
#include "support/typing_moves.h"
#include "support/wait_for.h"

namespace {

using F = ClientFormModel::Field;

// One company as the search service returns it. It has a siren but no siret, and the street type
// and name are separate fields, which the lookup test relies on.
const QByteArray kCompanies = R"({"results": [
  {"nom_complet": "Agence du Parc", "siren": "987654321",
   "siege": {"numero_voie": "8", "type_voie": "AV", "libelle_voie": "FOCH", "code_postal": "69006",
             "libelle_commune": "LYON"}}]})";

QString fixture(const QString& name) { return QStringLiteral(TEST_FIXTURES_DIR "/spreadsheets/") + name; }

// Owns the whole chain from file to screen. A test calls open() for a new client or open(id) for a
// stored one, and resets screen to make the page go away.
class ClientEditScreenTest : public ::testing::Test {
 protected:
  // The handler and the picker are set before any screen exists, so no test can reach an outside
  // service or a system dialog.
  ClientEditScreenTest() {
    server.setHandler([](const LocalHttpServer::Request&) { return LocalHttpServer::Response{200, kCompanies}; });
    Platform::setFilePicker(picker);
  }
  // The screen owns the timer, and timer is only a borrowed pointer to it: after screen.reset() it
  // dangles until the next open(). Opening again replaces the previous screen, which is destroyed
  // after the new one has been built.
  ClientEditScreen* open(std::optional<QString> id = std::nullopt) {
    auto t = std::make_unique<FakeSaveTimer>();
    timer = t.get();
    screen = std::make_unique<ClientEditScreen>(repo, id, CompanySearchService(server.baseUrl()), std::move(t));
    screen->resize(900, 800);
    screen->show();
    return screen.get();
  }
  // Reads the stored clients, not the form, so a check on it proves that something was or was not
  // written.
  std::vector<Client> rows() { return db->clients().get(); }
  // An empty string means that no message is showing.
  QString snack() {
    SnackBar* s = SnackBar::current(screen.get());
    return s ? s->message() : QString();
  }
  QPushButton* button(const char* name) { return screen->findChild<QPushButton*>(name); }

  // The order of these members matters. They are destroyed from last to first, so the screen,
  // which may still store an edit as it goes, ends while the repository, the database and its file
  // are there.
  MainDbFixture main;
  std::unique_ptr<DriftDb> db = std::make_unique<DriftDb>(main.path());
  std::shared_ptr<ClientsRepository> repo = std::make_shared<ClientsRepository>(*db);
  std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
  LocalHttpServer server;
  // Null until open() has run.
  FakeSaveTimer* timer = nullptr;
  std::unique_ptr<ClientEditScreen> screen;
};

// A new client waits for "Enregistrer", whatever the delay; once made, the form saves
// itself again after each pause.
TEST_F(ClientEditScreenTest, ANewClientIsMadeOnlyByItsButtonThenSavesAfterTheDelay) {
  open();
  EXPECT_EQ(screen->title(), "Nouveau client");
  QStringList titles;
  // A "+" marks a section that starts open, so one list checks the order, the titles and the two
  // sections expanded at first.
  for (const char* key : {"type", "identite", "adresse", "contacts", "tarifs", "nommage", "notes"})
    titles << screen->section(key)->title() + (screen->section(key)->expanded() ? "+" : "");
  EXPECT_EQ(titles, (QStringList{"Type & Statut+", "Identité+", "Adresse de facturation", "Contacts (0)",
                                 "Tarifs client (0)", "Nommage des rapports", "Notes"}));

  typeText(screen->field(F::Nom), "Lefèvre");
  screen->typeCombo()->setCurrentText("Notaire");
  EXPECT_FALSE(timer->active) << "no delay runs for a client that does not exist yet";
  EXPECT_TRUE(rows().empty());
  // The button makes the client; from then on the session is no longer new, and the edits that
  // follow start the delay.
  screen->saveButton()->click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].nom, "Lefèvre");
  EXPECT_EQ(rows()[0].typeClient, "Notaire");
  EXPECT_FALSE(screen->session()->isNew());

  typeText(screen->field(F::Prenom), "Éloïse");
  // Typed with spaces around it: the form stores "Lyon", trimmed.
  typeText(screen->field(F::Ville), " Lyon ");
  EXPECT_TRUE(timer->active);
  EXPECT_EQ(timer->lastMs, 1500);
  // Runs the save that the delay would have triggered, without waiting the 1500 ms checked above.
  timer->fire();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].prenom, "Éloïse");
  EXPECT_EQ(rows()[0].ville, "Lyon");
  // The title keeps the words the form was opened with, though the client now exists.
  EXPECT_EQ(screen->title(), "Nouveau client");
}

// A stored client's edit is written when the page goes, before its delay ran out; a new
// client is not made by the page going away, typed into or not.
TEST_F(ClientEditScreenTest, APageGoingAwayStoresAStoredClientAndMakesNoNewOne) {
  open();
  // Closing an untouched form and, further down, one with a name typed in must both leave the
  // table empty.
  screen.reset();
  EXPECT_TRUE(rows().empty());
  open();
  typeText(screen->field(F::Nom), "Roux");
  screen.reset();
  EXPECT_TRUE(rows().empty());

  ClientsCompanion c;
  c.nom = "Roux";
  open(repo->create(c).id);
  typeText(screen->field(F::Prenom), "Inès");
  // Proves that the edit is still waiting, so the value found after the reset was written by the
  // page going away and not by the timer.
  ASSERT_TRUE(timer->active);
  screen.reset();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].prenom, "Inès");
}

TEST_F(ClientEditScreenTest, FailedSaveIsShownAndTheFormStaysOpen) {
  open();
  // The trigger is temporary and so bound to this connection, which the form's repository uses
  // too. Each insert into clients then fails with the text the message must repeat.
  db->db().execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON clients BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  typeText(screen->field(F::Nom), "Blanc");
  screen->saveButton()->click();
  EXPECT_EQ(snack(), "Enregistrement impossible : disque plein");
  EXPECT_TRUE(screen->isVisible());
  EXPECT_TRUE(rows().empty());
  // With the obstacle gone a second click has to succeed with the name typed earlier: the failed
  // save lost nothing and did not leave the form believing it was done.
  db->db().execute("DROP TRIGGER refuse");
  screen->saveButton()->click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].nom, "Blanc");
}

// The type decides which identity fields are visible, but hiding a field does not clear it:
// "Martin", typed first, passes through a type that hides the name and is still stored at the end.
TEST_F(ClientEditScreenTest, IdentityFollowsTheType) {
  open();
  QWidget* nom = screen->field(F::Nom);
  QWidget* raison = screen->field(F::RaisonSociale);
  QWidget* siret = screen->field(F::Siret);
  EXPECT_TRUE(nom->isVisible());
  EXPECT_FALSE(raison->isVisible());
  EXPECT_FALSE(siret->isVisible());
  EXPECT_FALSE(screen->companyButton()->isVisible());
  typeText(screen->field(F::Nom), "Martin");
  screen->typeCombo()->setCurrentText("Professionnel");
  EXPECT_FALSE(nom->isVisible());
  EXPECT_TRUE(raison->isVisible());
  EXPECT_TRUE(siret->isVisible());
  EXPECT_TRUE(screen->companyButton()->isVisible());
  screen->typeCombo()->setCurrentText("Notaire");
  EXPECT_TRUE(nom->isVisible());
  EXPECT_FALSE(siret->isVisible());
  screen->typeCombo()->setCurrentText("Syndic");
  screen->saveButton()->click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].typeClient, "Syndic");
  EXPECT_EQ(rows()[0].nom, "Martin");
}

// The companies found show in a list over the form: the fields below the search stay
// where they were while it is typed into.
TEST_F(ClientEditScreenTest, CompanyLookupFillsTheIdentity) {
  open();
  screen->activateWindow();
  // Focus is only real in an active window, and the test goes on to type into the search with the
  // suggestions open.
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
  screen->typeCombo()->setCurrentText("Agence immobilière");
  QTest::mouseClick(screen->companyButton(), Qt::LeftButton);
  ASSERT_TRUE(screen->companySearch()->isVisible());
  screen->companySearch()->setFocus();
  // The places are taken once the search field is visible, so the comparison is about typing and
  // the list appearing, not about the search opening.
  const QList<QWidget*> below{screen->field(F::RaisonSociale), screen->field(F::Initiales), screen->field(F::Siret)};
  const QStringList places = screenPlaces(below);
  typeText(screen->companySearch(), "a");
  // Long enough for a request to have gone out if one character were enough to start it.
  QTest::qWait(600);
  EXPECT_TRUE(server.requests.isEmpty());  // one character: no request
  typeText(screen->companySearch(), "g");
  QAbstractItemView* popup = screen->companySuggestions()->popup();
  EXPECT_EVENTUALLY_TRUE(popup->isVisible());
  ASSERT_EQ(server.requests.size(), 1);
  // A single request for "ag" shows that the one-letter text was never sent, and fixes the page
  // size asked for.
  EXPECT_EQ(server.requests[0].target, "/search?q=ag&per_page=8");
  // A suggestion is one item on two lines, joined by a Unicode line separator: the name, then the
  // siren and the town.
  EXPECT_EQ(popupRows(popup), QStringList{QString("Agence du Parc") + QChar(QChar::LineSeparator) + "987654321 — LYON"});
  EXPECT_EQ(screenPlaces(below), places);
  EXPECT_EQ(screen->companySearch()->text(), "ag");

  clickPopupRow(popup, 0);
  EXPECT_EVENTUALLY_EQ(screen->field(F::RaisonSociale)->text(), QString("AGENCE DU PARC"));
  // The reply has no siret, so the nine digits of the siren are filled up with five zeros to reach
  // fourteen.
  EXPECT_EQ(screen->field(F::Siret)->text(), "98765432100000");
  // The street type and name are joined; the number 8 does not end up in this field.
  EXPECT_EQ(screen->field(F::Rue)->text(), "AV FOCH");
  EXPECT_EQ(screen->field(F::CodePostal)->text(), "69006");
  // The initials come from the words of the name: Agence du Parc gives ADP.
  EXPECT_EQ(screen->field(F::Initiales)->text(), "ADP");
  // Choosing a company closes the search and empties it, so opening it again starts afresh.
  EXPECT_FALSE(screen->companySearch()->isVisible());
  EXPECT_EQ(screen->companySearch()->text(), "");
  screen->saveButton()->click();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].raisonSociale, "AGENCE DU PARC");
  EXPECT_EQ(rows()[0].ville, "LYON");
}

TEST_F(ClientEditScreenTest, Contacts) {
  open();
  screen->section("contacts")->setExpanded(true);
  screen->phoneType()->setCurrentIndex(1);  // Fixe
  typeText(screen->phoneField(), "04 78 00 00 00");
  button("addPhone")->click();
  EXPECT_EQ(screen->phoneField()->text(), "");
  // An address without a dot in its domain is refused. The text stays in the field so it can be
  // corrected, which the test does by typing just ".fr" after it.
  typeText(screen->emailField(), "jean@exemple");
  button("addEmail")->click();
  EXPECT_TRUE(screen->emailError()->isVisible());
  EXPECT_EQ(screen->emailError()->text(), "Email invalide");
  EXPECT_EQ(screen->emailField()->text(), "jean@exemple");
  typeText(screen->emailField(), ".fr");
  button("addEmail")->click();
  EXPECT_FALSE(screen->emailError()->isVisible());
  EXPECT_EQ(screen->section("contacts")->title(), "Contacts (2)");
  QStringList texts;
  for (QLabel* l : screen->contactsList()->findChildren<QLabel*>()) texts << l->text();
  // The first phone and the first address each become the main one without being asked, and the
  // type is shown for the phone alone.
  EXPECT_EQ(texts, (QStringList{"04 78 00 00 00", "fixe · principal", "jean@exemple.fr", "principal"}));
  screen->saveButton()->click();
  // The stored JSON is compared as text: key order and the lower-case type code are part of the
  // format.
  EXPECT_EQ(rows()[0].telephones, R"([{"type":"fixe","valeur":"04 78 00 00 00","principal":true}])");
}

// Adding a phone or an address, or being refused one, moves neither the fields nor
// their buttons: a second click lands where the first did.
TEST_F(ClientEditScreenTest, AddingContactsMovesNothingUnderThePointer) {
  open();
  screen->section("contacts")->setExpanded(true);
  // The fields and buttons a user would click several times in a row; if one moved, the next click
  // would land elsewhere.
  const QList<QWidget*> watched{screen->phoneType(), screen->phoneField(), button("addPhone"), screen->emailField(),
                                button("addEmail")};
  const auto places = [&] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the layouts up to the page settle
    return screenPlaces(watched).join(" | ").toStdString();
  };
  // Taken after the section has opened and settled, so that opening it does not count as a move.
  const std::string before = places();
  const auto addPhone = [&](const char* number) {
    typeText(screen->phoneField(), number);
    QTest::mouseClick(button("addPhone"), Qt::LeftButton);
  };
  const auto addEmail = [&](const char* address) {
    // A refused address stays in the field, so it has to be cleared before the next one is typed.
    screen->emailField()->clear();
    typeText(screen->emailField(), address);
    QTest::mouseClick(button("addEmail"), Qt::LeftButton);
  };
  addPhone("04 78 00 00 00");
  EXPECT_EQ(places(), before) << "a phone added";
  addPhone("06 00 00 00 00");
  EXPECT_EQ(places(), before) << "a second phone added";
  addEmail("jean@exemple");
  // The error must really be showing for the comparison after it to mean anything.
  ASSERT_TRUE(screen->emailError()->isVisible());
  EXPECT_EQ(places(), before) << "an address refused";
  addEmail("jean@exemple.fr");
  EXPECT_FALSE(screen->emailError()->isVisible());
  EXPECT_EQ(places(), before) << "an address added";
  // The additions did take effect: the places did not stay the same merely because nothing
  // happened.
  EXPECT_EQ(screen->model().telephones().size(), 2);
  EXPECT_EQ(screen->model().emails().size(), 1);
}

// Typing into any field of the form, every section open, moves no other field.
TEST_F(ClientEditScreenTest, TypingMovesNoOtherField) {
  // Two types, because they show different identity fields; each one gets a fresh form.
  for (const char* type : {"Particulier", "Professionnel"}) {
    SCOPED_TRACE(type);
    open();
    screen->typeCombo()->setCurrentText(type);
    QTest::mouseClick(screen->companyButton(), Qt::LeftButton);
    for (const char* key : {"type", "identite", "adresse", "contacts", "tarifs", "nommage", "notes"})
      screen->section(key)->setExpanded(true);
    // An empty price line is added so that its fields are typed into as well.
    screen->tarifsSection()->addButton()->click();
    int typed = 0;
  // An empty string means that no field moved; otherwise the text says what did.
  EXPECT_EQ(movesWhileTyping(screen.get(), &typed), "");
  // Without a lower bound the check above would also pass if no field had been found to type into.
  EXPECT_GE(typed, 12) << "every field typed into";
  }
}

// Deleting a phone, an address or a price line asks first: "Annuler" keeps it.
TEST_F(ClientEditScreenTest, DeletingAContactOrAPriceLineAsks) {
  open();
  screen->section("contacts")->setExpanded(true);
  screen->section("tarifs")->setExpanded(true);
  // Filled through the model for speed; the lists on the page follow it once the events have run.
  screen->model().addTelephone("mobile", "06 00 00 00 01");
  screen->model().addTelephone("fixe", "04 00 00 00 02");
  screen->model().addEmail("jean@exemple.fr");
  screen->model().addTarif();
  screen->model().setTarifLabel(0, "Gaz");
  QCoreApplication::processEvents();
  // The index runs over phones and addresses together, in the order of the page.
  const auto contactDelete = [&](int row) {
    return screen->contactsList()->findChildren<QToolButton*>().value(row);
  };
  // The cases depend on their order. The first deletes one of two phones, so in the second the
  // remaining phone is row 0 and the address row 1. The button is a function, as the row's widget
  // may be new after each change.
  struct Case {
    const char* question;
    std::function<QToolButton*()> button;
    std::function<QString()> left;  // what remains afterwards
    const char* before;
    const char* after;
  } cases[] = {
      {"Supprimer ce téléphone ?", [&] { return contactDelete(0); },
       [&] { return QString::number(screen->model().telephones().size()) + " " + screen->model().telephones()[0].valeur; },
       "2 06 00 00 00 01", "1 04 00 00 00 02"},
      {"Supprimer cette adresse e-mail ?", [&] { return contactDelete(1); },
       [&] { return QString::number(screen->model().emails().size()); }, "1", "0"},
      {"Supprimer ce tarif ?",
       [&] { return screen->tarifsSection()->findChild<QFrame*>("tarifLine0")->findChild<QToolButton*>(); },
       [&] { return QString::number(screen->model().tarifs().size()); }, "1", "0"},
  };
  // Takes the visible dialog alone: one that was just closed can still be a child of the screen
  // and would be found first.
  const auto question = [&]() -> QDialog* {
    for (QDialog* d : screen->findChildren<QDialog*>("confirmDialog"))
      if (d->isVisible()) return d;
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    QTest::mouseClick(c.button(), Qt::LeftButton);
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(question()->windowTitle(), QString::fromUtf8(c.question));
    question()->reject();
    // Deferred deletions are delivered by hand, since a plain processEvents call does not promise
    // to do so; the closed dialog is then gone before the next click.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.left(), c.before);
    QTest::mouseClick(c.button(), Qt::LeftButton);
    ASSERT_NE(question(), nullptr);
    question()->findChild<QPushButton*>("confirmButton")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.left(), c.after);
  }
}

TEST_F(ClientEditScreenTest, LoadsAnExistingClient) {
  ClientsCompanion c;
  c.typeClient = QString("Notaire");
  // Wrapped in an optional because this column can be null, which is different from an empty text.
  c.civilite = std::optional<QString>("Me");
  c.nom = QString("Durand");
  c.notes = QString("Étude au 2e étage");
  c.tarifsClient = QString(R"([{"code_produit":"X","label":"Gaz","type_diagnostic":"Gaz","prix_ht":90.0,"tva":20.0}])");
  const Client stored = repo->create(c);
  open(stored.id);
  EXPECT_EQ(screen->title(), "Modifier le client");
  EXPECT_EQ(screen->typeCombo()->currentText(), "Notaire");
  EXPECT_EQ(screen->civiliteCombo()->currentText(), "Me");
  EXPECT_EQ(screen->field(F::Nom)->text(), "Durand");
  EXPECT_EQ(screen->notes()->toPlainText(), "Étude au 2e étage");
  EXPECT_EQ(screen->section("tarifs")->title(), "Tarifs client (1)");
  EXPECT_FALSE(timer->active);  // showing the client is no change
  // The first entry stands for no title. Choosing it must store null, not an empty string.
  screen->civiliteCombo()->setCurrentIndex(0);
  timer->fire();
  EXPECT_FALSE(repo->byId(stored.id)->civilite.has_value());
}

TEST_F(ClientEditScreenTest, TariffLinesAndTheirDiagnosticPicker) {
  open();
  screen->tarifsSection()->addButton()->click();
  QCoreApplication::processEvents();
  QFrame* card = screen->tarifsSection()->findChild<QFrame*>("tarifLine0");
  ASSERT_NE(card, nullptr);
  auto* type = card->findChild<QComboBox*>("type");
  // The price, the VAT and the diagnostic stand level, captions and fields, though the picker is
  // shorter than the number fields.
  screen->resize(1280, 800);
  screen->show();
  screen->section("tarifs")->setExpanded(true);
  QCoreApplication::processEvents();
  // Heights are taken relative to the card, so widgets nested in different containers can be
  // compared.
  const auto top = [card](QWidget* w) { return w->mapTo(card, QPoint()).y(); };
  QWidget* prixField = card->findChild<QLineEdit*>("prix");
  EXPECT_EQ(top(type), top(prixField));
  EXPECT_EQ(top(type), top(card->findChild<QLineEdit*>("tva")));
  // Caption heights are keyed by their text, so two captions with the same wording would overwrite
  // each other.
  QHash<QString, int> captionTops;
  for (QLabel* caption : card->findChildren<QLabel*>()) captionTops[caption->text()] = top(caption);
  EXPECT_EQ(captionTops.value("Diag"), captionTops.value("Prix HT"));
  EXPECT_EQ(captionTops.value("TVA %"), captionTops.value("Prix HT"));
  QStringList offered;
  for (int i = 0; i < type->count(); ++i) offered << type->itemText(i);
  EXPECT_EQ(offered.first(), "— Aucun —");
  // The "no diagnostic" entry plus eighteen diagnostics.
  EXPECT_EQ(offered.size(), 19);
  EXPECT_TRUE(offered.contains("HAP"));
  EXPECT_TRUE(offered.contains("Amiante Vente"));
  EXPECT_TRUE(offered.contains("Amiante"));
  EXPECT_EQ(card->findChild<QLineEdit*>("prix")->text(), "");
  // A new line starts with no price but with a VAT of 20, shown with a comma and one decimal.
  EXPECT_EQ(card->findChild<QLineEdit*>("tva")->text(), "20,0");
  typeText(card->findChild<QLineEdit*>("prix"), "89,9");
  type->setCurrentIndex(offered.indexOf("HAP"));
  // Setting the index by code does not emit activated, which Qt keeps for a user's choice, so the
  // test emits it as a click in the list would.
  Q_EMIT type->activated(type->currentIndex());
  screen->saveButton()->click();
  // The comma of the field becomes a point in the JSON, and the diagnostic is stored by its name.
  EXPECT_EQ(rows()[0].tarifsClient,
            R"([{"code_produit":"","label":"","type_diagnostic":"HAP","prix_ht":89.9,"tva":20.0}])");
}

// A change made elsewhere while a price line is typed in shows in the other fields; the line
// keeps its field, its focus and the text being typed, which leaving the form stores.
TEST_F(ClientEditScreenTest, APriceLineBeingTypedKeepsFocusAndTextThroughAChangeElsewhere) {
  ClientsCompanion c;
  c.nom = QString("Durand");
  c.tarifsClient = QString(R"([{"code_produit":"X","label":"Gaz","type_diagnostic":"Gaz","prix_ht":90.0,"tva":20.0}])");
  const Client stored = repo->create(c);
  open(stored.id);
  screen->section("tarifs")->setExpanded(true);
  QApplication::setActiveWindow(screen.get());
  // A QPointer turns null when its widget is destroyed, which is how the test notices a line that
  // was made again.
  QPointer<QLineEdit> prix = screen->tarifsSection()->findChild<QFrame*>("tarifLine0")->findChild<QLineEdit*>("prix");
  prix->setFocus();
  // Selects the old price so that typing replaces it instead of adding to it.
  QTest::keyClick(prix, Qt::Key_A, Qt::ControlModifier);
  // Deliberately stops at an unfinished number: reformatting it, to "12,0" for instance, would
  // disturb the typing and is what must not happen.
  typeText(prix, "12,");
  ASSERT_EQ(QApplication::focusWidget(), prix.data());

  // Only the town is set, so this update leaves the price list in the database as it was.
  ClientsCompanion elsewhere;
  elsewhere.ville = QString("Lyon");
  ASSERT_TRUE(repo->update(stored.id, elsewhere));
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->field(F::Ville)->text(), "Lyon");
  ASSERT_TRUE(prix) << "the line was made again";
  EXPECT_EQ(QApplication::focusWidget(), prix.data());
  EXPECT_EQ(prix->text(), "12,");
  // The cursor still stands after the comma, so the "5" typed next gives "12,5".
  EXPECT_EQ(prix->cursorPosition(), 3);
  typeText(prix, "5");

  // No timer is fired: closing the form stores the price and must keep the town written elsewhere.
  screen.reset();
  const Client after = *repo->byId(stored.id);
  EXPECT_EQ(after.ville, "Lyon");
  EXPECT_EQ(parseTarifs(after.tarifsClient).value(0).prixHt, 12.5);
}

// Lines changed elsewhere (one removed above the price that has the focus) show each card
// whole as its line: no price stays beside another line's code.
TEST_F(ClientEditScreenTest, PriceLinesMovedElsewhereShowTheirOwnValues) {
  ClientsCompanion c;
  c.tarifsClient = QString(
      R"([{"code_produit":"A","prix_ht":10.0,"tva":20.0},{"code_produit":"B","prix_ht":20.0,"tva":20.0},)"
      R"({"code_produit":"C","prix_ht":30.0,"tva":20.0}])");
  const Client stored = repo->create(c);
  open(stored.id);
  screen->section("tarifs")->setExpanded(true);
  QApplication::setActiveWindow(screen.get());
  // The focus is on the price of line B. Once A is removed this card stands for C, so a field that
  // held on to its text because it has the focus would read "C 20,0".
  screen->tarifsSection()->findChild<QFrame*>("tarifLine1")->findChild<QLineEdit*>("prix")->setFocus();

  ClientsCompanion elsewhere;
  elsewhere.tarifsClient = QString(
      R"([{"code_produit":"B","prix_ht":20.0,"tva":20.0},{"code_produit":"C","prix_ht":30.0,"tva":20.0}])");
  ASSERT_TRUE(repo->update(stored.id, elsewhere));
  QCoreApplication::processEvents();
  QStringList shown;
  // The third name is tried as well, so a card left over from the longer list would show up as an
  // extra entry.
  for (const char* name : {"tarifLine0", "tarifLine1", "tarifLine2"})
    if (auto* card = screen->tarifsSection()->findChild<QFrame*>(name))
      shown << card->findChild<QLineEdit*>("code")->text() + " " + card->findChild<QLineEdit*>("prix")->text();
  EXPECT_EQ(shown, QStringList({"B 20,0", "C 30,0"}));
}

TEST_F(ClientEditScreenTest, WheelOverATariffLineScrollsTheFormAndWritesNothing) {
  // Installs the guard under test, which keeps the wheel from changing a combo box and lets the
  // page scroll instead.
  WheelGuard::install();
  ClientsCompanion c;
  c.nom = QString("Durand");
  c.tarifsClient = QString(R"([{"code_produit":"X","label":"Gaz","type_diagnostic":"Gaz","prix_ht":90.0,"tva":20.0}])");
  const Client stored = repo->create(c);
  open(stored.id);
  // Small enough for the form to be taller than its view; without something to scroll the last
  // checks would prove nothing.
  screen->resize(700, 450);
  QCoreApplication::processEvents();
  auto* type = screen->tarifsSection()->findChild<QFrame*>("tarifLine0")->findChild<QComboBox*>("type");
  QScrollBar* page = screen->findChild<QScrollArea*>()->verticalScrollBar();
  page->setValue(0);
  // The page may already be at its end for a later combo box, so each step only requires that it
  // did not go back; the real movement is checked once after the loop.
  for (QComboBox* combo : {type, screen->civiliteCombo(), screen->typeCombo()}) {
    const QString before = combo->currentText();
    const int scrolled = page->value();
    turnWheel(combo, -1);
    EXPECT_EQ(combo->currentText(), before) << combo->objectName().toStdString();
    EXPECT_GE(page->value(), scrolled);
  }
  EXPECT_GT(page->value(), 0);
  EXPECT_FALSE(timer->active) << "nothing to save";
  // The stored text is unchanged down to the character, so the price list was not even rewritten
  // in an equivalent form.
  EXPECT_EQ(repo->byId(stored.id)->tarifsClient, c.tarifsClient.get());
}

TEST_F(ClientEditScreenTest, WorkbookImportAppendsLines) {
  open();
  // Both workbook formats hold the same four lines and must give the same result.
  for (const char* name : {"tarifs.xlsx", "tarifs.xls"}) {
    picker->path = fixture(name);
    screen->tarifsSection()->importButton()->click();
    auto* done = screen->tarifsSection()->findChild<ImportMessageDialog*>("tarifsImportDone");
    ASSERT_NE(done, nullptr) << name;
    EXPECT_EQ(done->title(), "Import réussi");
    EXPECT_EQ(done->content(), "4 tarif(s) importé(s).");
    EXPECT_EQ(done->acceptButton()->text(), "OK");
    done->acceptButton()->click();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(picker->requests[0].groupLabel, "Excel");
  EXPECT_EQ(picker->requests[0].extensions, (QStringList{"xlsx", "xls"}));
  // Four lines from each of the two files: an import adds to the list and does not look for
  // duplicates.
  EXPECT_EQ(screen->model().tarifs().size(), 8);  // the same sheet twice: appended twice
  EXPECT_EQ(screen->section("tarifs")->title(), "Tarifs client (8)");
  // A price with a decimal part comes through the workbook unrounded.
  EXPECT_EQ(screen->model().tarifs()[1].prixHt, 125.5);
  screen->saveButton()->click();
  EXPECT_EQ(parseTarifs(rows()[0].tarifsClient).size(), 8);
}

TEST_F(ClientEditScreenTest, WorkbookImportFailuresSayWhyAndAddNothing) {
  open();
  // The cancelled case comes first on purpose: it expects no message, which could not be told
  // apart once a failure had left one on the screen.
  struct Case {
    std::optional<QString> path;
    QString message;
  } cases[] = {
      {std::nullopt, ""},  // cancelled
      {fixture("bomb_lying.xlsx"), "Import impossible : fichier refusé : son contenu décompressé dépasse 8 Mo, "
                                   "ce qui est anormal pour ce type de fichier"},
      {fixture("make_fixtures.py"), "Import impossible : fichier illisible : ce n'est pas un classeur Excel"},
  };
  for (const Case& c : cases) {
    picker->path = c.path;
    screen->tarifsSection()->importButton()->click();
    EXPECT_EQ(snack(), c.message);
    // A refused file must not leave part of its lines behind, and the check after the loop
    // confirms that no save was started either.
    EXPECT_TRUE(screen->model().tarifs().isEmpty());
  }
  EXPECT_FALSE(timer->active);
}

TEST_F(ClientEditScreenTest, NamingMasks) {
  open();
  screen->section("nommage")->setExpanded(true);
  ClientNommageSection* nommage = screen->nommageSection();
  // One tile per kind of report.
  EXPECT_EQ(nommage->findChildren<FormSectionCard*>().size(), 17);
  FormSectionCard* dpe = nommage->tile("DPE");
  // The variable buttons are made when a tile first opens, so it has to be expanded before they
  // can be found.
  dpe->setExpanded(true);
  EXPECT_FALSE(nommage->isCustom("DPE"));
  // Each click appends its variable to the mask, hence "[LOT][AN]" in the order of the clicks.
  for (const QString chip : {"[LOT]", "[AN]"})
    for (QPushButton* b : dpe->findChildren<QPushButton*>())
      if (b->text() == chip) b->click();
  EXPECT_EQ(nommage->maskField("DPE")->text(), "[LOT][AN]");
  EXPECT_TRUE(nommage->isCustom("DPE"));
  // An emptied mask counts as none, so the tile is no longer custom and DPE does not appear in the
  // stored JSON below.
  nommage->maskField("DPE")->selectAll();
  QTest::keyClick(nommage->maskField("DPE"), Qt::Key_Delete);
  EXPECT_FALSE(nommage->isCustom("DPE"));
  // The spaces around this mask are kept as typed, unlike those around the town in the form.
  typeText(nommage->maskField("Gaz"), " G_[REF] ");
  typeText(nommage->maskField("HAP"), "[REF]_ENROBES");
  screen->saveButton()->click();
  EXPECT_EQ(rows()[0].nommageRapports, R"({"Gaz":" G_[REF] ","HAP":"[REF]_ENROBES"})");
  // The road-coating report of this client is named by its mask.
  const Json client{{"nom", "Martin"}, {"nommage_rapports", rows()[0].nommageRapports.toStdString()}};
  // Follows the mask to its use: the kind "hap" finds the mask stored under "HAP", and [REF] is
  // replaced by the reference "M7".
  EXPECT_EQ(buildDocumentFilename(Json::object(), client, "hap", Json{{"reference", "M7"}}), "M7_ENROBES");
}

// The naming section's seventeen tiles, and each tile's fifteen variables, are made when
// they first open (most clients never have a mask): the form opens without them, and a
// stored mask shows when its tile's section opens.
TEST_F(ClientEditScreenTest, TheNamingTilesAreMadeWhenTheyOpen) {
  ClientsCompanion c;
  c.nom = QString("Durand");
  c.nommageRapports = QString(R"({"Gaz":"G_[REF]"})");
  open(repo->create(c).id);
  // Counts buttons by their "chip" property, so other buttons in the same tile are not mistaken
  // for variables.
  const auto chips = [&](QWidget* in) {
    int n = 0;
    for (QPushButton* b : in->findChildren<QPushButton*>()) n += b->property("chip").toBool();
    return n;
  };
  EXPECT_EQ(screen->findChildren<FormSectionCard*>().size(), 7);  // the form's own sections
  // Null until the section is opened for the first time; code that uses it has to allow for that.
  EXPECT_EQ(screen->nommageSection(), nullptr);
  screen->section("nommage")->setExpanded(true);
  ClientNommageSection* nommage = screen->nommageSection();
  ASSERT_NE(nommage, nullptr);
  EXPECT_EQ(nommage->findChildren<FormSectionCard*>().size(), 17);
  EXPECT_EQ(chips(nommage), 0);
  EXPECT_EQ(nommage->maskField("Gaz")->text(), "G_[REF]");
  EXPECT_TRUE(nommage->isCustom("Gaz"));
  // isVisibleTo asks whether the badge would show if the section did, so the answer does not
  // depend on scrolling or on the parents above.
  EXPECT_TRUE(nommage->tile("Gaz")->findChild<QLabel*>("customBadge")->isVisibleTo(nommage));
  EXPECT_FALSE(nommage->tile("DPE")->findChild<QLabel*>("customBadge")->isVisibleTo(nommage));
  for (int i = 0; i < 2; ++i) {  // opened, closed and opened again: made once
    nommage->tile("DPE")->setExpanded(true);
    nommage->tile("DPE")->setExpanded(false);
  }
  nommage->tile("DPE")->setExpanded(true);
  // The same count for the tile and for the whole section: opening DPE made its variables once,
  // and no other tile has any.
  EXPECT_EQ(chips(nommage->tile("DPE")), int(ClientNommageSection::variables().size()));
  EXPECT_EQ(chips(nommage), int(ClientNommageSection::variables().size()));
  QApplication::processEvents();
  EXPECT_TRUE(nommage->tile("DPE")->findChildren<QPushButton*>().value(0)->isVisible());
  // Closed again before a save: the form does not make the section to store the masks.
  screen->section("nommage")->setExpanded(false);
  typeText(screen->field(F::Nom), "X");
  screen->saveButton()->click();
  // A save after an unrelated edit gives the stored mask back unchanged, although the naming
  // section is closed.
  EXPECT_EQ(rows()[0].nommageRapports, R"({"Gaz":"G_[REF]"})");
}

// A form built under the light theme takes the dark one's colours after a switch.
TEST_F(ClientEditScreenTest, FollowsASwitchToDark) {
  // Comes before open(), so that the widgets are first built with the light colours.
  LightThemeScope lightTheme;
  open();
  screen->typeCombo()->setCurrentText("Professionnel");
  screen->section("nommage")->setExpanded(true);
  // A mask is needed for the badge to mean something, and it serves below to show that typed text
  // survives the switch.
  typeText(screen->nommageSection()->maskField("DPE"), "[LOT]");
  // The company button's text, the import button's background, the badge's text.
  auto colours = [&] {
    auto colour = [](QWidget* w, QPalette::ColorRole role) {
      // A style may set the palette only when the widget is polished, so reading it earlier could
      // give the default colours.
      w->ensurePolished();
      return w->palette().color(role);
    };
    return QList<QColor>{colour(screen->companyButton(), QPalette::ButtonText),
                         colour(screen->tarifsSection()->importButton(), QPalette::Button),
                         colour(screen->nommageSection()->tile("DPE")->findChild<QLabel*>("customBadge"),
                                QPalette::WindowText)};
  };
  // A copy, not a reference: the light colours are still needed after the current theme has
  // changed.
  const AppTheme light = appTheme();
  EXPECT_EQ(colours(), (QList<QColor>{light.scheme.primary, light.semantic.success, light.scheme.primary}));

  AppThemeController::instance().apply(Brightness::Dark);
  // Widgets that the switch replaced would otherwise still be children of the form, and the
  // lookups could find those.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const AppTheme& dark = appTheme();
  // If both themes had the same primary colour, the comparison after it could not tell a form that
  // followed from one that did not.
  ASSERT_NE(dark.scheme.primary, light.scheme.primary);
  EXPECT_EQ(colours(), (QList<QColor>{dark.scheme.primary, dark.semantic.success, dark.scheme.primary}));
  EXPECT_EQ(screen->nommageSection()->maskField("DPE")->text(), "[LOT]");  // nothing typed is lost
}

}  // namespace
