/*
 * Drives the SMTP settings page and the email templates page through their widgets, then reads
 * back what reached the diagnostiqueur row and the secure store. The SMTP page stores by itself:
 * the tests fire its save delay by hand, or destroy the page, and then look at the columns. The
 * templates page writes when saved or when left through EditSession::leaveAll, and drops an edit
 * if it is merely destroyed. Pages are built directly on the fixture's database, or reached
 * through a Router whose scope is given that same database. Profile rows have to be inserted
 * before a page is opened, since the page loads them on opening.
 */
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/edit_session.h"

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/route_table.h"
#include "shared/navigation/router.h"
#include "shared/navigation/screen_registry.h"
#include "data/db/drift_db.h"
#include "features/reglages/email_templates_screen.h"
#include "features/reglages/smtp_settings_screen.h"
#include "shared/chips.h"
#include "shared/info_banner.h"
#include "shared/password_field.h"
#include "shared/segmented_selector.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"
#include "support/fake_save_timer.h"
#include "support/later_secure_store.h"
#include "support/leave_question.h"
#include "support/main_db_fixture.h"
#include "support/screen_places.h"
#include "support/type_text.h"
#include "support/typing_moves.h"
#include "support/wait_for.h"

namespace {

// Gives each test its own database and keeps hold of the save timers, so that the moment of
// storing is decided by the test and not by the clock.
class EmailScreensTest : public ::testing::Test {
 protected:
  // A deleted profile first: the screens work on the first live one.
  void addProfiles() {
    // Its host and template differ from those of 'd1', so a page that picked the deleted row would
    // show the wrong values at once.
    db->db().execute(
        "INSERT INTO diagnostiqueur (id, updated_at, deleted_at, nom, smtp_host, email_templates_json) "
        "VALUES ('old', 'x', 'x', 'Ancien', 'smtp.ancien.fr', '{\"rapport\": {\"subject\": \"Ancien\"}}')");
    // Port 465 and 'ssl' differ from the 587 and 'tls' shown without a profile, so finding them on
    // the page proves they were loaded. The 'x' in updated_at is a marker: once a write has
    // stamped the row it no longer reads 'x'. The stored templates hold just a subject for
    // facture, which leaves its body and the other templates to the defaults.
    db->db().execute(
        "INSERT INTO diagnostiqueur (id, updated_at, nom, smtp_host, smtp_port, smtp_secure, smtp_email, "
        "smtp_from_name, smtp_enabled, email_templates_json) VALUES ('d1', 'x', 'Durand', 'smtp.exemple.fr', 465, "
        "'ssl', 'cabinet@exemple.fr', 'Cabinet Durand', 1, '{\"facture\": {\"subject\": \"X\"}}')");
  }
  // The column name is spliced into the SQL because a name cannot be bound as a parameter; the id
  // is bound. The row is dereferenced unchecked, so it must exist: call addProfiles() first.
  QVariant column(const char* name, const QString& id = "d1") {
    return db->db().selectOne(QString("SELECT %1 FROM diagnostiqueur WHERE id = ?").arg(name), {id})->value(name);
  }
  // Empty when no snack bar is showing, so a missing message fails a comparison instead of
  // crashing.
  static QString snack(QWidget* page) {
    SnackBar* bar = SnackBar::current(page);
    return bar ? bar->message() : QString();
  }
  // Builds the page, swaps its timers before it is shown, and returns once loading has ended. The
  // page's sessions own the fake timers, so fieldsDelay and passwordDelay must not be used after
  // the page is destroyed.
  template <class Screen>
  std::unique_ptr<Screen> open() {
    auto screen = std::make_unique<Screen>(db);
    // The branch is dropped at compile time for the templates page, which therefore needs no such
    // sessions.
    if constexpr (std::is_same_v<Screen, SmtpSettingsScreen>) {
      auto fields = std::make_unique<FakeSaveTimer>();
      auto password = std::make_unique<FakeSaveTimer>();
      // The raw pointers are taken before the moves below, which leave both unique_ptrs null.
      fieldsDelay = fields.get();
      passwordDelay = password.get();
      screen->fieldsSession()->setAutoSubmit(std::move(fields));
      screen->passwordSession()->setAutoSubmit(std::move(password));
    }
    screen->resize(600, 900);
    screen->show();
    // An ASSERT cannot be used here: it returns without a value, and this function returns the
    // page.
    EXPECT_TRUE(waitFor([&] { return !screen->isLoading(); }));
    return screen;
  }

  // Must stay declared before db, whose initialiser asks it for the path; in reverse order, db is
  // also released first.
  MainDbFixture main;
  std::shared_ptr<DriftDb> db = std::make_shared<DriftDb>(main.path());
  // The store delays of the SMTP settings' fields and password, last page opened.
  FakeSaveTimer* fieldsDelay = nullptr;
  FakeSaveTimer* passwordDelay = nullptr;
};

TEST_F(EmailScreensTest, SmtpSettingsShowTheCurrentProfileAndStoreAMomentAfterTheLastChange) {
  addProfiles();
  // The entry's name ends in the id of the live profile, so the password is looked up per profile.
  main.docs.secureStore->values["smtp_password_d1"] = "ancien-secret";
  auto screen = open<SmtpSettingsScreen>();
  EXPECT_EQ(screen->title(), "Email SMTP");
  EXPECT_EQ(screen->hostField()->text(), "smtp.exemple.fr");
  EXPECT_EQ(screen->portField()->text(), "465");
  EXPECT_EQ(screen->securitySelector()->value(), "ssl");
  EXPECT_EQ(screen->emailField()->text(), "cabinet@exemple.fr");
  EXPECT_EQ(screen->fromNameField()->text(), "Cabinet Durand");
  EXPECT_EQ(screen->passwordField()->text(), "ancien-secret");
  EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(screen->enabledTile()->isChecked());

  // The spaces around the host are typed on purpose: the column receives the trimmed text, and
  // nothing at all before the delay fires.
  screen->hostField()->clear();
  typeText(screen->hostField(), " smtp.orange.fr ");
  EXPECT_EQ(column("smtp_host"), "smtp.exemple.fr") << "one write per keystroke";
  fieldsDelay->fire();
  EXPECT_EQ(column("smtp_host"), "smtp.orange.fr");
  EXPECT_NE(column("updated_at"), "x");

  // Typing over the selected 465, the field accepts 2 and 5 and drops the x, so 25 is stored.
  screen->portField()->selectAll();
  typeText(screen->portField(), "25x");
  EXPECT_EQ(screen->portField()->text(), "25");
  fieldsDelay->fire();
  EXPECT_EQ(column("smtp_port"), 25);
  // An emptied port is stored as the default 587, not as zero or null.
  screen->portField()->selectAll();
  QTest::keyClick(screen->portField(), Qt::Key_Backspace);
  fieldsDelay->fire();
  EXPECT_EQ(column("smtp_port"), 587);

  // Four changes of different kinds wait together and one firing stores them all. The space added
  // to the sender's name is trimmed in the column but stays in the field, which matters for the
  // last check on that name below.
  QTest::mouseClick(screen->securitySelector()->segment("tls"), Qt::LeftButton);
  EXPECT_EQ(screen->securitySelector()->value(), "tls");
  typeText(screen->fromNameField(), " ");
  screen->emailField()->clear();
  typeText(screen->emailField(), "moi@orange.fr ");
  screen->enabledTile()->toggle()->click();
  fieldsDelay->fire();
  EXPECT_EQ(column("smtp_secure"), "tls");
  EXPECT_EQ(column("smtp_from_name"), "Cabinet Durand");
  EXPECT_EQ(column("smtp_email"), "moi@orange.fr");
  EXPECT_EQ(column("smtp_enabled"), 0);

  // A password is stored exactly as typed, outer spaces and accent included, unlike the host and
  // the address, which are trimmed. It has its own session and delay, and goes to the secure store
  // while the smtp_password column stays empty.
  screen->passwordField()->clear();
  typeText(screen->passwordField(), " nouveau é ");
  passwordDelay->fire();
  EXPECT_EQ(main.docs.secureStore->values.value("smtp_password_d1"), " nouveau é ");
  EXPECT_EQ(column("smtp_password"), "");
  screen->passwordField()->revealAction()->trigger();
  EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Normal);

  // What is typed last is stored by the page going, before the delay.
  typeText(screen->fromNameField(), " & fils");
  // No timer is fired here: destroying the page does the storing. The field held "Cabinet Durand "
  // with the space typed earlier, and " & fils" was added to it, hence the two spaces in the
  // middle, which trimming the ends does not touch.
  screen.reset();
  EXPECT_EQ(column("smtp_from_name"), "Cabinet Durand  & fils");

  // The deleted profile was never touched.
  EXPECT_EQ(column("smtp_host", "old"), "smtp.ancien.fr");
  EXPECT_EQ(column("updated_at", "old"), "x");
}

TEST_F(EmailScreensTest, SmtpSettingsWithoutProfileShowTheDefaultsAndWriteNothing) {
  // No profile is inserted, so the table is empty and the page has no row to load from or write
  // to.
  auto screen = open<SmtpSettingsScreen>();
  EXPECT_EQ(screen->portField()->text(), "587");
  EXPECT_EQ(screen->securitySelector()->value(), "tls");
  EXPECT_FALSE(screen->enabledTile()->isChecked());
  ASSERT_NE(screen->findChild<InfoBanner*>(), nullptr);
  typeText(screen->hostField(), "smtp.exemple.fr");
  typeText(screen->passwordField(), "secret");
  EXPECT_TRUE(main.docs.secureStore->values.isEmpty());
  // The count has no filter on deleted_at, so zero means that no row of either kind was created to
  // hold what was typed.
  EXPECT_EQ(db->db().selectOne("SELECT COUNT(*) AS n FROM diagnostiqueur")->value("n"), 0);
}

// The keyring answers later: until it has, the password is pending and the back arrow
// waits for it; refused, the password stays typed, shown as not stored, and going back asks.
TEST_F(EmailScreensTest, SmtpSettingsKeepAPasswordTheKeyringHasNotStored) {
  addProfiles();
  auto keyring = std::make_shared<LaterSecureStore>();
  // Writes now queue in the store until answerWrites() is called, which lets the test look at the
  // page while one is under way.
  keyring->holdWrites = true;
  // Replaces the fixture's store before the router builds the page, which is why the values are
  // read from keyring below and not from main.docs.
  Platform::setSecureStore(keyring);
  ProviderScope scope;
  // The route builds the page itself, so the database with the profiles has to reach it through
  // the scope.
  scope.override(driftDbProvider, db);
  Router router(scope, RouteTable::app(), ScreenRegistry::global());
  // The test owns the router's widget. Being declared after the router, it is destroyed before it.
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(600, 900);
  window->show();
  router.go("/reglages/smtp");
  ASSERT_TRUE(waitFor([&] { return qobject_cast<SmtpSettingsScreen*>(router.currentPage()); }));
  // The cast is sound because the wait above has just seen a page of this type.
  auto* screen = static_cast<SmtpSettingsScreen*>(router.currentPage());
  ASSERT_TRUE(waitFor([&] { return !screen->isLoading(); }));
  // Looked up anew at each call, since a question already answered must not be mistaken for the
  // next one.
  const auto question = [&] { return leaveQuestion(window.get()); };
  const auto click = [&](const QString& label) { answerLeaveQuestion(window.get(), label); };

  screen->passwordField()->setFocus();
  typeText(screen->passwordField(), "secret");
  screen->backButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(router.currentPage(), screen) << "gone before the keyring answered";
  ASSERT_EQ(keyring->heldWrites(), 1);
  // Set while the write is still held: the refusal is decided when the write is answered, not when
  // it was asked for.
  keyring->failWith = "trousseau verrouillé";
  keyring->answerWrites();
  QCoreApplication::processEvents();
  EXPECT_EQ(router.currentPage(), screen);
  EXPECT_EQ(screen->passwordField()->text(), "secret");
  EXPECT_TRUE(screen->passwordState()->isVisibleTo(screen));
  EXPECT_EQ(screen->passwordState()->text(), "Mot de passe non enregistré : trousseau verrouillé");
  ASSERT_NE(question(), nullptr) << "refused and not asked";
  click("Rester");
  QCoreApplication::processEvents();
  EXPECT_EQ(router.currentPage(), screen);

  // Staying did not settle anything: the password is still not stored, so the second attempt to go
  // back asks again, without waiting for another answer of the keyring.
  screen->backButton()->click();
  QCoreApplication::processEvents();
  ASSERT_NE(question(), nullptr) << "the back arrow left a refused password unasked";
  keyring->failWith.clear();
  // Retrying writes again, and holdWrites is still on, so that write has to be answered too before
  // the password is stored and the page can go.
  click("Réessayer");
  keyring->answerWrites();
  QCoreApplication::processEvents();
  EXPECT_EQ(keyring->values.value("smtp_password_d1"), "secret");
  EXPECT_FALSE(screen->passwordState()->isVisibleTo(screen));
  // The departure comes later through the event loop. The page may be gone after it, so screen is
  // not used from here on.
  EXPECT_TRUE(waitFor([&] { return qobject_cast<SmtpSettingsScreen*>(router.currentPage()) == nullptr; }));
}

TEST_F(EmailScreensTest, TemplatesAreEditedOneAtATimeAndStoredOnlyOnSave) {
  addProfiles();
  auto screen = open<EmailTemplatesScreen>();
  EXPECT_EQ(screen->title(), "Templates Email");
  QStringList labels;
  for (Chip* chip : screen->templateChips()->chips()) labels << chip->text();
  EXPECT_EQ(labels, (QStringList{"Rapport", "Dossier complet", "Facture", "Devis"}));
  EXPECT_EQ(screen->templateChips()->selected(), "rapport");
  EXPECT_EQ(screen->fullLabel()->text(), "Rapport (diagnostic unique)");
  // The stored JSON has no entry for rapport, so its subject comes from the defaults.
  EXPECT_EQ(screen->subjectField()->text(), defaultEmailTemplate("rapport").subject);
  EXPECT_EQ(screen->tagChips("dpe")->chips().size(), 6);

  // This edit stays in the page's memory while another template is shown; the save further down
  // has to include it.
  screen->subjectField()->setText("Rapport modifié");
  QTest::mouseClick(screen->templateChips()->chipFor("facture"), Qt::LeftButton);
  EXPECT_EQ(screen->currentKey(), "facture");
  EXPECT_EQ(screen->fullLabel()->text(), "Facture");
  // The stored entry for facture has a subject and no body: each part falls back to the default by
  // itself.
  EXPECT_EQ(screen->subjectField()->text(), "X");
  EXPECT_EQ(screen->bodyField()->toPlainText(), defaultEmailTemplate("facture").body);

  // Resetting changes the fields of the template shown and leaves the database alone until the
  // save.
  screen->resetButton()->click();
  EXPECT_EQ(screen->subjectField()->text(), defaultEmailTemplate("facture").subject);
  EXPECT_EQ(column("email_templates_json"), "{\"facture\": {\"subject\": \"X\"}}");

  screen->bodyField()->setPlainText("Bonjour");
  screen->findChild<QToolButton*>("saveTemplates")->click();
  EXPECT_EQ(snack(screen.get()), "Templates enregistrés.");
  // A save writes the complete set, so the expected map starts from the defaults and replaces the
  // two templates edited: rapport, which is no longer on screen, and facture, reset and then given
  // a new body.
  EmailTemplateMap expected = defaultEmailTemplates();
  expected.insert("rapport", {"Rapport modifié", defaultEmailTemplate("rapport").body});
  expected.insert("facture", {defaultEmailTemplate("facture").subject, "Bonjour"});
  EXPECT_EQ(column("email_templates_json").toString(), saveEmailTemplates(expected));
  EXPECT_NE(column("updated_at"), "x");
  EXPECT_EQ(column("email_templates_json", "old"), "{\"rapport\": {\"subject\": \"Ancien\"}}");

  // Left without saving: the edit is dropped.
  screen->subjectField()->setText("Brouillon");
  // Destroying this page does not store, unlike the SMTP page: only a save or leaveAll() does.
  screen.reset();
  EXPECT_EQ(loadEmailTemplates(column("email_templates_json").toString()), expected);
}

// Typed, then left by any way out without "Enregistrer": what was typed is stored.
TEST_F(EmailScreensTest, LeavingTheTemplatesKeepsWhatWasTyped) {
  addProfiles();
  auto screen = open<EmailTemplatesScreen>();
  screen->subjectField()->setFocus();
  screen->subjectField()->clear();
  typeText(screen->subjectField(), "Votre rapport");
  bool left = false;
  // The callback runs once the page may be left. It is checked right after the call with no events
  // processed, so the storing has to finish within leaveAll().
  EditSession::leaveAll({screen.get()}, [&] { left = true; });
  EXPECT_TRUE(left);
  EXPECT_EQ(loadEmailTemplates(column("email_templates_json").toString()).value("rapport").subject, "Votre rapport");
}

TEST_F(EmailScreensTest, ATagGoesIntoTheFieldTappedLast) {
  addProfiles();
  auto screen = open<EmailTemplatesScreen>();
  QPlainTextEdit* body = screen->bodyField();
  QLineEdit* subject = screen->subjectField();
  const QString rapportBody = body->toPlainText();

  // At first the body is the target, and without a cursor the tag goes at the end.
  screen->tagChips("commun")->chip("[CLIENT_NOM]")->click();
  EXPECT_EQ(body->toPlainText(), rapportBody + "[CLIENT_NOM]");
  EXPECT_EQ(body->textCursor().position(), body->toPlainText().size());

  // Over a selection of the body.
  QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  // The click above gives the body a cursor, and the selection covers characters 0 to 7. The tag
  // replaces that word, keeps the space after it, and leaves the cursor behind its own 13
  // characters.
  QTextCursor cursor = body->textCursor();
  cursor.setPosition(0);
  cursor.setPosition(7, QTextCursor::KeepAnchor);  // "Bonjour"
  body->setTextCursor(cursor);
  screen->tagChips("facture")->chip("[FACTURE_TVA]")->click();
  EXPECT_TRUE(body->toPlainText().startsWith("[FACTURE_TVA] [CLIENT_CIVILITE]"));
  EXPECT_EQ(body->textCursor().position(), 13);

  // The subject once tapped, at its cursor.
  QTest::mouseClick(subject, Qt::LeftButton);
  // Set after the click, which makes the subject the target. Position 6 lies between the two
  // spaces; the tag has 12 characters, so the cursor ends at 18.
  subject->setText("Objet  fin");
  subject->setCursorPosition(6);
  screen->tagChips("dpe")->chip("[DPE_CLASSE]")->click();
  EXPECT_EQ(subject->text(), "Objet [DPE_CLASSE] fin");
  EXPECT_EQ(subject->cursorPosition(), 18);
  // Clicking a tag does not change the target: the subject still receives this one, in place of
  // the selected "Objet".
  subject->setSelection(0, 5);
  screen->tagChips("mesurage")->chip("[NB_PIECES]")->click();
  EXPECT_EQ(subject->text(), "[NB_PIECES] [DPE_CLASSE] fin");
}

TEST_F(EmailScreensTest, TemplatesWithoutProfileAreNotClaimedSaved) {
  auto screen = open<EmailTemplatesScreen>();
  ASSERT_NE(screen->findChild<InfoBanner*>(), nullptr);
  // Saving with no row to update has to say so, since a silent save would look like a success.
  screen->save();
  EXPECT_EQ(snack(screen.get()), "Enregistrement impossible : aucun profil diagnostiqueur.");
}

TEST_F(EmailScreensTest, TheSettingsRoutesOpenBothScreens) {
  ProviderScope scope;
  scope.override(driftDbProvider, db);
  Router router(scope, RouteTable::app(), ScreenRegistry::global());
  std::unique_ptr<QWidget> window(router.widget());
  window->show();
  router.go("/reglages/smtp");
  EXPECT_NE(qobject_cast<SmtpSettingsScreen*>(router.currentPage()), nullptr);
  router.go("/reglages/templates-email");
  EXPECT_NE(qobject_cast<EmailTemplatesScreen*>(router.currentPage()), nullptr);
}

// Typing in every field of the SMTP settings and of the templates, choosing the security,
// another template or a tag: the next field stays where it was.
TEST_F(EmailScreensTest, NothingMovesUnderThePointer) {
  addProfiles();
  main.docs.secureStore->values["smtp_password_d1"] = "ancien-secret";
  using Steps = std::vector<std::pair<QString, std::function<void()>>>;
  // Types in the fields of a page first, then runs the steps, and compares the places of the given
  // widgets after each one. The count of fields typed in guards against an empty result that only
  // means nothing was typed.
  const auto stayPut = [](QWidget* screen, int minFields, const QList<QWidget*>& fields, const Steps& steps) {
    int typed = 0;
    EXPECT_EQ(movesWhileTyping(screen, &typed), "");
    EXPECT_GE(typed, minFields);
    const QStringList before = screenPlaces(fields);
    for (const auto& [name, step] : steps) {
      SCOPED_TRACE(name.toStdString());
      step();
      // Lets pending layout work happen first, or a late shift would be missed.
      QCoreApplication::processEvents();
      EXPECT_EQ(screenPlaces(fields), before);
    }
  };
  {
    // The braces destroy this page before the templates page opens.
    auto smtp = open<SmtpSettingsScreen>();
    Steps steps;
    // The profile starts on ssl, so choosing tls and then ssl makes both clicks a real change.
    for (const char* security : {"tls", "ssl"}) {
      QAbstractButton* segment = smtp->securitySelector()->segment(security);
      ASSERT_NE(segment, nullptr);
      // The pointer is captured by value because the steps run after this loop has ended.
      steps.emplace_back(security, [segment] { segment->click(); });
    }
    stayPut(smtp.get(), 4, {smtp->hostField(), smtp->portField(), smtp->emailField()}, steps);
  }
  auto screen = open<EmailTemplatesScreen>();
  auto tap = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); };
  // The last step returns to the first template, so the places are checked on the way there and on
  // the way back.
  stayPut(screen.get(), 2, {screen->subjectField(), screen->bodyField(), screen->resetButton()},
          {{"another template", [&] { tap(screen->templateChips()->chipFor("facture")); }},
           {"a tag", [&] { tap(screen->tagChips("dpe")->chips().first()); }},
           {"the first template", [&] { tap(screen->templateChips()->chipFor("rapport")); }}});
}

}  // namespace
