/*
 * Closes the whole main window while a page still holds unfinished work, then checks whether
 * close() was accepted and what reached the database, the photo folder or the keyring. Each test
 * builds the window on a temporary database, sends the router to a page, types or clicks as a user
 * would, and calls close(). The obstacles are set up by the test itself: a trigger that refuses
 * updates, a thread pool held back, a keyring that withholds its answer. The test and the window
 * share one database handle, so rows can be prepared before the close and read back after it.
 */
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "services/vendor_service.h"
#include "shared/navigation/router.h"
#include "features/clients/client_edit_screen.h"
#include "features/clients/clients_repository.h"
#include "features/dpe/dpe_providers.h"
#include "features/dpe/dpe_repository.h"
#include "features/dpe/screens/dpe_section_screen.h"
#include "features/reglages/ia_settings_screen.h"
#include "features/gaz/gaz_providers.h"
#include "features/gaz/gaz_repository.h"
#include "features/termites/termites_providers.h"
#include "data/dossier/dossier_db.h"
#include "platform/background_pool.h"
#include "platform/image_picker.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "host/main_window.h"
#include "shared/snack_bar.h"
#include "support/fake_save_timer.h"
#include "support/file_dialog_choice.h"
#include "support/held_pool.h"
#include "support/later_secure_store.h"
#include "support/main_db_fixture.h"
#include "support/unreadable_pictures.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "host/window_on_db.h"

namespace {

// The window, on a stored client's form whose saves the database refuses.
struct RefusingWindow {
  // Declaration order matters: db is opened from main.path(), and since members are destroyed in
  // reverse, the window goes first, then this handle on the database, then the fixture.
  MainDbFixture main;
  std::shared_ptr<DriftDb> db = std::make_shared<DriftDb>(main.path());
  std::unique_ptr<MainWindow> window;
  // Stays null when the router did not land on the client form, which is why each test asserts it
  // before use. The window's page tree owns the form.
  ClientEditScreen* form = nullptr;

  RefusingWindow() {
    window = windowOnDb(db);
    ClientsCompanion client;
    client.nom = "Blanc";
    const QString id = ClientsRepository(*db).create(client).id;
    window->app()->router().go("/clients/" + id + "/modifier");
    form = qobject_cast<ClientEditScreen*>(window->app()->router().currentPage());
    // A TEMP trigger exists only on the connection that creates it, so it has to go through the
    // handle the window saves with. It is added after the client is created and fires on UPDATE
    // alone: reads still work, and the text 'disque plein' is what the form's message must carry.
    db->db().execute(
        "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON clients BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  }
  QDialog* question() const { return window->findChild<QDialog*>("confirmDialog"); }
};

// Closing the window saves what a form still holds; when that save fails the
// window stays open on the form, which says why, and asks whether to quit anyway.
TEST(MainWindowTest, ClosingSavesPendingEditsOrStaysOpen) {
  RefusingWindow w;
  ASSERT_NE(w.form, nullptr);
  // The field opens with the stored "Blanc"; it is emptied first so that the typed text is exactly
  // "Roux".
  w.form->field(ClientFormModel::Field::Nom)->clear();
  typeText(w.form->field(ClientFormModel::Field::Nom), "Roux");
  // QWidget::close() returns false when the close event is ignored, so this is the refusal itself,
  // not just a window that is still visible.
  EXPECT_FALSE(w.window->close());
  EXPECT_TRUE(w.window->isVisible());
  EXPECT_TRUE(w.form->isVisible());
  ASSERT_NE(SnackBar::current(w.form), nullptr);
  EXPECT_EQ(SnackBar::current(w.form)->message(), "Enregistrement impossible : disque plein");

  ASSERT_NE(w.question(), nullptr);
  w.question()->reject();
  // The test runs no event loop, so deletions put off with deleteLater() have to be carried out by
  // hand here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.window->isVisible());

  // Nothing is typed again: the second close can only store "Roux" if the form kept the edit
  // through the refused save and the dialog.
  w.db->db().execute("DROP TRIGGER refuse");
  EXPECT_TRUE(w.window->close());
  EXPECT_FALSE(w.window->isVisible());
  const auto clients = ClientsRepository(*w.db).getAll();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].nom, "Roux");
}

// The other answer to the same question. The trigger stays in place, so confirming gives up the
// typed "Roux" and the row keeps "Blanc".
TEST(MainWindowTest, QuittingAnywayClosesWhenTheSaveKeepsFailing) {
  RefusingWindow w;
  ASSERT_NE(w.form, nullptr);
  w.form->field(ClientFormModel::Field::Nom)->clear();
  typeText(w.form->field(ClientFormModel::Field::Nom), "Roux");
  EXPECT_FALSE(w.window->close());
  ASSERT_NE(w.question(), nullptr);
  w.question()->findChild<QPushButton*>("confirmButton")->click();
  EXPECT_FALSE(w.window->isVisible());
  const auto clients = ClientsRepository(*w.db).getAll();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].nom, "Blanc");
}

// Closing the window on a door form: a stored door's edits are stored and the window
// closes; a new door typed and not added is dropped only after "Abandonner ce nouvel
// élément ?", and "Non" keeps the window open on it.
TEST(MainWindowTest, ClosingOnAnElementFormStoresItOrAsksAboutANewOne) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored door" : "new door");
    MainDbFixture main;
    auto db = std::make_shared<DriftDb>(main.path());
    db->db().execute("INSERT INTO missions (id, client_id, reference, date_rdv) VALUES ('m1', '', 'REF-1', '2026-03-05')");
    auto window = windowOnDb(db);
    DpeRepository& repo = *window->app()->scope().read(dpeRepoProvider, QString("m1"));
    // The one stored door, 90 cm wide. The first turn edits it; in the second it must come through
    // untouched beside the abandoned one.
    const QString id = repo.insert("dpe_portes", Json{{"largeur_cm", 90.0}});
    window->app()->router().go("/missions/m1/dpe/portes");
    ASSERT_TRUE(waitFor([&] { return qobject_cast<DpeSectionScreen*>(window->app()->router().currentPage()); }));
    auto* form = qobject_cast<DpeSectionScreen*>(window->app()->router().currentPage());
    // Without this call the form stays on a new door, and the width typed below belongs to no row.
    if (stored) form->editRow(repo.list("dpe_portes").front());
    auto* largeur = form->findChild<QLineEdit*>("largeur_cm");
    largeur->selectAll();
    largeur->del();
    typeText(largeur, "82,5");
    // The assertion leaves only this lambda, not the test. Deleting the answered dialog before
    // returning matters because the lookup is by name alone: the next question must not be
    // confused with the old one.
    const auto answer = [&](const QString& text) {
      QDialog* ask = window->findChild<QDialog*>("abandonDialog");
      ASSERT_NE(ask, nullptr);
      for (QPushButton* b : ask->findChildren<QPushButton*>())
        if (b->text() == text) b->click();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    if (stored) {
      EXPECT_TRUE(window->close());
      EXPECT_EQ(window->findChild<QDialog*>("abandonDialog"), nullptr);
    } else {
      EXPECT_FALSE(window->close());
      answer("Non");
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(largeur->text(), "82,5");
      // "Non" settles only the close it answered; closing again has to ask again.
      EXPECT_FALSE(window->close());
      answer("Oui");
      EXPECT_FALSE(window->isVisible());
    }
    // The window is closed but not yet destroyed, so the repository taken from its scope can still
    // be read.
    const auto doors = repo.list("dpe_portes");
    ASSERT_EQ(doors.size(), 1u);
    EXPECT_EQ(json::getString(doors[0], "id"), id);
    // The comma typed in "82,5" is stored as the number 82.5. With the new door dropped, the
    // single row still reads 90.0.
    EXPECT_EQ(doors[0]["largeur_cm"], stored ? 82.5 : 90.0);
  }
}

// The window is closed just after a photo was picked on a page, while the file chosen in the
// dialog is still being read or the picture still being checked: the page, still whole,
// stores it before the window goes, and its record names it.
TEST(MainWindowTest, ClosingStoresAPhotoStillBeingReadOrChecked) {
  QTemporaryDir pictures;
  const QString chosen = photoFile(pictures, "IMG_0051.jpg");
  for (const bool throughTheDialog : {false, true}) {
    SCOPED_TRACE(throughTheDialog ? "being read" : "being checked");
    MainDbFixture main;
    auto db = std::make_shared<DriftDb>(main.path());
    db->db().execute("INSERT INTO missions (id, client_id, reference, date_rdv) VALUES ('m1', '', 'REF-1', '2026-03-05')");
    auto picked = std::make_shared<FakeImagePicker>();
    picked->image = PickedImage{"IMG_0051.jpg", jpegBytes({160, 120})};
    // The cast gives both branches a common type, as pointers to two different pickers do not
    // convert to each other. The fake supplies the image bytes directly, which leaves only the
    // check pending; the real picker also has a file to read.
    Platform::setImagePicker(throughTheDialog ? std::shared_ptr<ImagePicker>(std::make_shared<FileDialogImagePicker>())
                                              : picked);
    auto window = windowOnDb(db);
    auto gaz = window->app()->scope().read(gazRepoProvider, QString("m1"));
    gaz->diag();
    const QString appareil = gaz->addAppareil("Chaudière");
    // Held as a shared pointer because it is queried after the window has been destroyed.
    const std::shared_ptr<DossierDb> dossier = window->app()->scope().read(dossierDbProvider, QString("m1"));
    window->app()->router().go("/missions/m1/gaz/appareil/" + appareil);
    QPushButton* add = nullptr;
    ASSERT_TRUE(waitFor([&] {
      QWidget* page = window->app()->router().currentPage();
      add = page ? page->findChild<QPushButton*>("ajouterPhoto") : nullptr;
      return add != nullptr;
    }));
    {
      // No thread reads or checks it before the window closes.
      HeldPool held(backgroundPool());
      // Clicked only once the pool is held, so that no worker can finish the job before close() is
      // called.
      add->click();
      BottomSheet* sheet = nullptr;
      for (BottomSheet* s : window->findChildren<BottomSheet*>())
        if (s->isVisible()) sheet = s;
      ASSERT_NE(sheet, nullptr);
      for (auto* row : sheet->findChildren<QPushButton*>("sheetRow"))
        if (row->text() == "Choisir dans la photothèque") row->click();
      if (throughTheDialog) ASSERT_TRUE(chooseInFileDialog(chosen));
      // The close must be accepted while the pool is still held; the pool is let go only
      // afterwards.
      EXPECT_TRUE(window->close());
      held.release();
      EXPECT_FALSE(held.overran());
      window.reset();
    }
    // Lets the released work finish and delivers what it posted to this thread before counting. A
    // late second copy of the photo would then show up as two files instead of one.
    backgroundPool()->waitForDone();
    QCoreApplication::processEvents();
    const QStringList stored = QDir(dossier->dir() + "/photos").entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1) << "stored";
    EXPECT_TRUE(dossier->mentions(stored.first())) << "named by its record";
  }
}

// A key typed in the AI settings, the window closed while the keyring does not answer (its
// unlock prompt left open): the window waits, then asks whether to quit anyway, saying the
// key is not stored; once the keyring answers, the window closes with the key stored.
TEST(MainWindowTest, ClosingWhileTheKeyringDoesNotAnswerAsksAfterAWhile) {
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "the keyring answers at last" : "the keyring never answers");
    MainDbFixture main;
    // The vendor's service is out of reach, at once.
    main.docs.preferences->setString(VendorService::kBaseUrlKey, "http://127.0.0.1:9");
    auto keyring = std::make_shared<LaterSecureStore>();
    Platform::setSecureStore(keyring);
    auto window = windowOnDb(std::make_shared<DriftDb>(main.path()));
    auto patience = std::make_unique<FakeSaveTimer>();
    // The window takes ownership of the timer, so this plain pointer is what lets the test see it
    // armed and fire it without real waiting. It is valid only while the window keeps the timer.
    FakeSaveTimer* delay = patience.get();
    window->setKeyringPatience(std::move(patience));
    window->app()->router().go("/reglages/ia");
    IaSettingsScreen* screen = nullptr;
    ASSERT_TRUE(waitFor([&] {
      screen = qobject_cast<IaSettingsScreen*>(window->app()->router().currentPage());
      return screen && screen->findChild<QWidget*>("fournisseurs");
    }));
    bool chosen = false;
    // Connected before the provider is selected, so a signal sent during that call is not missed.
    QObject::connect(screen, &IaSettingsScreen::settled, [&] { chosen = true; });
    screen->selectProvider("openai");
    ASSERT_TRUE(waitFor([&] { return chosen && screen->findChild<QLineEdit*>("cleApi"); }));
    // Set only after the provider choice has settled, so the write held back is the key's.
    keyring->holdWrites = true;
    auto* key = screen->findChild<QLineEdit*>("cleApi");
    key->setFocus();
    typeText(key, "sk-x");
    // Only a visible dialog counts, so one already answered but not yet deleted is not taken for a
    // new question.
    const auto question = [&]() -> QDialog* {
      for (QDialog* d : window->findChildren<QDialog*>("confirmDialog"))
        if (d->isVisible()) return d;
      return nullptr;
    };
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(question(), nullptr) << "asked before the keyring had a moment";
    ASSERT_TRUE(delay->active) << "waits for the keyring with no way out";
    if (answers) {
      keyring->holdWrites = false;
      // close() is not called a second time: the request refused above must complete by itself
      // once the write is answered, and the waiting timer must stop.
      keyring->answerWrites();
      QCoreApplication::processEvents();
      EXPECT_FALSE(window->isVisible());
      EXPECT_FALSE(delay->active);
      EXPECT_EQ(keyring->values.value("ai_api_key_openai"), "sk-x");
      continue;
    }
    // Stands for the waiting time running out.
    delay->fire();
    ASSERT_NE(question(), nullptr) << "the keyring never answers and nothing is asked";
    QStringList texts;
    for (QLabel* l : question()->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.join("\n").contains("n'est pas enregistré")) << texts.join("\n").toStdString();
    // Staying keeps the key as typed; asked again once more time has passed.
    for (QPushButton* b : question()->findChildren<QPushButton*>())
      if (b->text() == "Annuler") b->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(key->text(), "sk-x");
    // Each close starts a new wait, so the question comes back only after the timer fires again.
    EXPECT_FALSE(window->close());
    delay->fire();
    ASSERT_NE(question(), nullptr);
    // Records that the button was found; otherwise a changed label would make the loop click
    // nothing without saying so.
    bool quit = false;
    for (QPushButton* b : question()->findChildren<QPushButton*>())
      if (b->text() == "Quitter quand même") b->click(), quit = true;
    EXPECT_TRUE(quit);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(keyring->values.contains("ai_api_key_openai"));
    window.reset();
  }
}

}  // namespace
