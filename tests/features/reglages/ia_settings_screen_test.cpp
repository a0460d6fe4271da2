/*
 * Drives the page where the AI provider is chosen, with a local HTTP server answering for both the
 * vendor's access service and OpenAI. A test sets the stored values and the server's answers,
 * opens the page, acts on widgets found by object name, and then checks the panel, the secure
 * store and the shared AI configuration. Much of the page's work ends asynchronously, so actions
 * go through act(), which waits for the page's settled signal. Some tests hold an answer on the
 * server, or a write in the keyring, and release it while a field is being edited, to check that
 * typed text is neither lost nor stored in the wrong place.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/provider_scope.h"
#include "services/providers.h"
#include "features/reglages/ia_settings_screen.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "services/ai_service.h"
#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/edit_session.h"
#include "shared/info_banner.h"
#include "shared/snack_bar.h"
#include "support/fake_save_timer.h"
#include "support/later_secure_store.h"
#include "support/leave_question.h"
#include "support/light_theme_scope.h"
#include "support/local_http_server.h"
#include "support/temp_documents.h"
#include "support/screen_places.h"
#include "support/type_text.h"
#include "support/typing_moves.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// The vendor's access service and an OpenAI endpoint on one local server.
class IaSettingsScreenTest : public ::testing::Test {
 protected:
  // Both base addresses are written to the preferences before a page exists, so the services reach
  // the local server from their first request.
  IaSettingsScreenTest() {
    docs.preferences->setString(VendorService::kBaseUrlKey, server.baseUrl());
    docs.preferences->setString(ServiceUrls::kOpenAiKey, server.baseUrl());
    // The answers are read from the fixture when a request arrives, not when the handler is set,
    // so a test can change them between two clicks.
    server.setHandler([this](const Request& r) {
      if (r.url.path() == "/api/ai-access.php") {
        if (r.method == "GET") {
          // On this path GET asks for the account's status, and the other methods ask for access.
          // A refusal also travels with status 200: it is the body that carries the error.
          Response answer{200, accessAnswer};
          answer.hold = holdAccess;
          return answer;
        }
        Response answer{200, requestAnswer};
        answer.hold = holdRequest;
        return answer;
      }
      // Whatever is not the access path is taken for a chat completion.
      return Response{200, chatAnswer};
    });
    window.resize(700, 900);
  }
  // The launcher is global to the process, so the one a test installs must not stay for the next
  // test.
  ~IaSettingsScreenTest() override { Platform::setUrlLauncher(nullptr); }

  // Returns the page once it has settled for the first time. The window is its parent and deletes
  // it if the test does not. It cannot be used while the status answer is held, because the page
  // would not settle and the wait would fail.
  IaSettingsScreen* open() {
    auto* screen = new IaSettingsScreen(scope, &window);
    auto delay = std::make_unique<FakeSaveTimer>();
    fieldsDelay = delay.get();
    // Replaced before the page is shown, so the real delay can never store something behind the
    // test's back.
    screen->fieldsSession()->setAutoSubmit(std::move(delay));
    screen->resize(700, 900);
    window.show();
    act(screen, [&] { screen->show(); });
    return screen;
  }
  FakeSaveTimer* fieldsDelay = nullptr;  // the fields' store delay of the last page opened
  void settledOn(IaSettingsScreen* screen) { act(screen, {}); }
  // Runs what the user does, then waits until the screen has settled after it.
  void act(IaSettingsScreen* screen, const std::function<void()>& action) {
    // The connection is made before the action, because the signal may be emitted during it. It is
    // undone afterwards, since the lambda refers to a local variable that dies with this call.
    bool settled = false;
    auto c = QObject::connect(screen, &IaSettingsScreen::settled, [&] { settled = true; });
    if (action) action();
    EXPECT_TRUE(waitFor([&] { return settled; }, 10000));
    QObject::disconnect(c);
    QCoreApplication::processEvents();
  }
  template <class T = QWidget>
  T* find(QWidget* screen, const QString& name) {
    // Skips widgets that exist but are hidden on the page, so nullptr means "not offered to the
    // user". Visibility is judged relative to the page, which works even if the window is not on
    // screen.
    for (T* w : screen->findChildren<T*>(name))
      if (w->isVisibleTo(screen)) return w;
    return nullptr;
  }
  // Gives an empty list when no panel is shown, so a check for a text fails instead of crashing.
  QStringList panelTexts(QWidget* screen) {
    QStringList out;
    if (QWidget* panel = find(screen, "panneau"))
      for (QLabel* l : panel->findChildren<QLabel*>()) out << l->text();
    return out;
  }
  QString snack() {
    SnackBar* bar = SnackBar::current(&window);
    return bar ? bar->message() : QString();
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // window and the pages in it go before the scope, the server and the stores they use.
  TempDocuments docs;
  LightThemeScope light;
  LocalHttpServer server;
  ProviderScope scope;
  QWidget window;
  // By default the vendor knows no key for this device, and a request for access is left pending.
  QByteArray accessAnswer = R"({"has_key":false})";
  bool holdAccess = false;  // the account's status is answered by server.releaseHeld()
  bool holdRequest = false;  // so is the access request
  QByteArray requestAnswer = R"({"pending":true})";
  QByteArray chatAnswer;
};

TEST_F(IaSettingsScreenTest, NothingStoredShowsTheVendorRequestForm) {
  auto* screen = open();
  EXPECT_EQ(screen->title(), "Intelligence Artificielle");
  // With no provider stored, the page falls back on this one.
  EXPECT_EQ(screen->provider(), "tarvelinko");
  EXPECT_EQ(screen->accountStatus(), "none");
  QStringList titles;
  for (QLabel* l : screen->findChildren<QLabel*>("choixTitre")) titles << l->text();
  EXPECT_EQ(titles, QStringList({"IA Locale (hors ligne)", "IA Tarvelinko", "OpenAI", "Claude", "Gemini", "Mistral",
                                 "NVIDIA NIM", "Ollama Cloud", "Ollama Local"}));
  EXPECT_TRUE(panelTexts(screen).contains("Demander un accès :"));
  // Made once the settings are read; the account's answer, the status it had, changes nothing.
  EXPECT_EQ(screen->listBuilds(), 1);

  // Clicked without act(): the empty fields stop the request on the spot, and the message is
  // already there when the click returns.
  find<QPushButton>(screen, "envoyerDemande")->click();
  EXPECT_EQ(snack(), "Veuillez renseigner votre nom et email.");

  // The spaces around the name are trimmed before sending, as the request read further down shows.
  typeText(find<QLineEdit>(screen, "nom"), " Jeanne Martin ");
  typeText(find<QLineEdit>(screen, "email"), "jeanne@exemple.fr");
  // After a refusal the status stays "none" and the form keeps its text, so the second click sends
  // the same name and address without typing them again.
  requestAnswer = R"({"error":"Adresse e-mail refusée"})";
  act(screen, [&] { find<QPushButton>(screen, "envoyerDemande")->click(); });
  EXPECT_EQ(snack(), "Erreur : Adresse e-mail refusée");
  EXPECT_EQ(screen->accountStatus(), "none");

  requestAnswer = R"({"pending":true})";
  act(screen, [&] { find<QPushButton>(screen, "envoyerDemande")->click(); });
  EXPECT_EQ(screen->accountStatus(), "pending");
  // The page has settled, so the last request the server saw is the one for access, not the status
  // query made on opening.
  const Json sent = Json::parse(server.requests.last().body.toStdString());
  EXPECT_EQ(sent["nom"], "Jeanne Martin");
  EXPECT_EQ(sent["email"], "jeanne@exemple.fr");
  QDialog* dialog = window.findChild<QDialog*>("alertDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("alertTitle")->text(), "Demande envoyée");
  EXPECT_EQ(dialog->findChild<QLabel*>("alertMessage")->text(), "En attente de validation par l'administrateur.");
  // Removed by hand so that the dialog does not stay over the page for the rest of the test.
  delete dialog;
  EXPECT_NE(find(screen, "verifierMaintenant"), nullptr);

  // The vendor approves: "Vérifier maintenant" stores the key and shows it active.
  accessAnswer = R"({"has_key":true,"api_key":"tk-123"})";
  // The vendor's answer was changed just before, so this check finds a key where the earlier query
  // found none.
  act(screen, [&] { find<QPushButton>(screen, "verifierMaintenant")->click(); });
  EXPECT_EQ(screen->accountStatus(), "approved");
  EXPECT_EQ(docs.secureStore->values.value("wg_yos_pva_wwlkiceooa"), "tk-123");
  EXPECT_TRUE(panelTexts(screen).contains("Clé active"));
}

TEST_F(IaSettingsScreenTest, AnApprovedRequestMakesTheVendorTheProvider) {
  // Filled before opening: the page starts on another provider that already has a key of its own.
  docs.secureStore->values = {{"ai_provider", "mistral"}, {"ai_api_key_mistral", "sk-m"}};
  requestAnswer = R"({"approved":true,"api_key":"tk-new"})";
  auto* screen = open();
  act(screen, [&] { screen->selectProvider("tarvelinko"); });
  typeText(find<QLineEdit>(screen, "nom"), "Jeanne");
  typeText(find<QLineEdit>(screen, "email"), "j@exemple.fr");
  // The answer to the request itself carries the key, so the account is approved without going
  // through "pending" or a later check.
  act(screen, [&] { find<QPushButton>(screen, "envoyerDemande")->click(); });
  EXPECT_EQ(screen->accountStatus(), "approved");
  EXPECT_EQ(docs.secureStore->values.value("ai_provider"), "tarvelinko");
  EXPECT_EQ(docs.secureStore->values.value("wg_yos_pva_wwlkiceooa"), "tk-new");
  QDialog* dialog = window.findChild<QDialog*>("alertDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("alertTitle")->text(), "Accès accordé");
  EXPECT_EQ(dialog->findChild<QLabel*>("alertMessage")->text(), "Votre clé a été générée automatiquement.");
  delete dialog;
  // The shared configuration has the new key at once, so its users need no reload to work with it.
  EXPECT_EQ(scope.read(aiConfigProvider)->value().apiKey, "tk-new");
}

TEST_F(IaSettingsScreenTest, OwnKeyPanelSavesKeyAndModelAndResetsTheModelOnSelection) {
  auto launcher = std::make_shared<RecordingUrlLauncher>();
  Platform::setUrlLauncher(launcher);
  // This preference gives the address that the "obtenirCle" button opens, and the recording
  // launcher notes it instead of starting a browser.
  docs.preferences->setString("ai_key_page_openai", "https://exemple.fr/cles");
  auto* screen = open();
  act(screen, [&] { screen->selectProvider("openai"); });
  // Choosing a provider is stored immediately, together with its default model; no save delay has
  // been fired yet.
  EXPECT_EQ(docs.secureStore->values.value("ai_provider"), "openai");
  EXPECT_EQ(docs.secureStore->values.value("ai_model"), "gpt-4o-mini");
  EXPECT_TRUE(panelTexts(screen).contains("Aucune clef enregistrée"));
  EXPECT_TRUE(panelTexts(screen).contains(
      "Clé privée — vos dictées sont envoyées directement à OpenAI depuis votre appareil. Stockage sécurisé "
      "(Keychain/Keystore)."));

  auto* key = find<QLineEdit>(screen, "cleApi");
  EXPECT_EQ(key->echoMode(), QLineEdit::Password);
  EXPECT_EQ(key->placeholderText(), "sk-...");
  // The field needs the focus first, since losing it below is what triggers the storing.
  key->setFocus();
  // Seven characters are typed and six are counted: the space at the end is not part of the key.
  typeText(key, "sk-abc ");
  // Typed, not stored yet: the line says so until the keyring has stored it.
  EXPECT_EQ(find<QLabel>(screen, "etatCle")->text(), "Clef saisie (6 caractères), pas encore enregistrée");
  // Leaving the field stores the key without waiting for the delay.
  key->clearFocus();
  QCoreApplication::processEvents();
  EXPECT_EQ(docs.secureStore->values.value("ai_api_key_openai"), "sk-abc");
  EXPECT_EQ(find<QLabel>(screen, "etatCle")->text(), "Clef enregistrée (6 caractères)");

  auto* model = find<QLineEdit>(screen, "modele");
  model->selectAll();
  typeText(model, "gpt-4o");
  // Stored on its own a moment after the last keystroke, the field left or not.
  EXPECT_NE(docs.secureStore->values.value("ai_model"), "gpt-4o");
  fieldsDelay->fire();
  // The write to the store may end after the delay has fired, hence the wait.
  EXPECT_TRUE(waitFor([&] { return docs.secureStore->values.value("ai_model") == "gpt-4o"; }));

  find<QPushButton>(screen, "obtenirCle")->click();
  EXPECT_EQ(find<QPushButton>(screen, "obtenirCle")->text(), "Obtenir ma clé OpenAI");
  EXPECT_EQ(launcher->opened, QList<QUrl>{QUrl("https://exemple.fr/cles")});

  // Away and back: each provider keeps its key, the model goes back to the default.
  act(screen, [&] { screen->selectProvider("claude"); });
  // No key was stored for this provider, so the field is empty: the key of the previous one must
  // not show here.
  EXPECT_EQ(find<QLineEdit>(screen, "cleApi")->text(), "");
  EXPECT_EQ(find<QLineEdit>(screen, "modele")->text(), "claude-sonnet-4-20250514");
  act(screen, [&] { screen->selectProvider("openai"); });
  EXPECT_EQ(find<QLineEdit>(screen, "cleApi")->text(), "sk-abc");
  // The gpt-4o typed earlier is not remembered. Choosing a provider resets the model, while its
  // key is read back from the store.
  EXPECT_EQ(find<QLineEdit>(screen, "modele")->text(), "gpt-4o-mini");
  EXPECT_EQ(scope.read(aiConfigProvider)->value().label(), "OpenAI — gpt-4o-mini");

  // The connection test sends the fixed sample and counts the rooms.
  chatAnswer = R"({"choices":[{"message":{"content":"{\"pieces\":[{\"nom\":\"Entrée\"},{\"nom\":\"Salon\"}]}"}}]})";
  // The message content is itself JSON held in a string, hence the escaped quotes in the answer.
  // Its "pieces" array has two entries, which gives the 2 in the result.
  act(screen, [&] { find<QPushButton>(screen, "testerConnexion")->click(); });
  EXPECT_FALSE(screen->isTesting());
  const QString result = find<QLabel>(screen, "resultatTest")->text();
  // A pattern is used because the time taken varies; the rest of the sentence is fixed, with a
  // comma before the single decimal.
  EXPECT_TRUE(QRegularExpression("^✅ Connexion réussie — 2 pièce\\(s\\) détectée\\(s\\) en \\d+,\\d s\\.$")
                  .match(result)
                  .hasMatch())
      << result.toStdString();
  const Json sent = Json::parse(server.requests.last().body.toStdString());
  // The sample travels in the second message. It may have other text around it, so it is searched
  // for and not compared.
  EXPECT_NE(QString::fromStdString(sent["messages"][1]["content"]).indexOf(IaSettingsScreen::kTestSample), -1);

  // Valid JSON with no "choices" has to be reported as an empty answer, and not as zero rooms
  // found.
  chatAnswer = "{}";
  act(screen, [&] { find<QPushButton>(screen, "testerConnexion")->click(); });
  EXPECT_EQ(find<QLabel>(screen, "resultatTest")->text(),
            "❌ OpenAI : réponse vide. Le modèle n'a pas généré de contenu.");
  // An error shown on the page must not reveal the key.
  EXPECT_FALSE(find<QLabel>(screen, "resultatTest")->text().contains("sk-abc"));
}

TEST_F(IaSettingsScreenTest, LocalServerAndOnDeviceChoices) {
  auto* screen = open();
  act(screen, [&] { screen->selectProvider("ollama"); });
  EXPECT_EQ(find<QLineEdit>(screen, "urlServeur")->text(), "http://127.0.0.1:11434");
  EXPECT_EQ(find<QLineEdit>(screen, "modele")->text(), "llama3.1");
  auto* url = find<QLineEdit>(screen, "urlServeur");
  url->selectAll();
  typeText(url, "http://192.168.1.20:11434");
  // The delay is fired by hand, but the write may still finish later, so the value is waited for.
  fieldsDelay->fire();
  EXPECT_TRUE(waitFor([&] { return docs.secureStore->values.value("ai_ollama_url") == "http://192.168.1.20:11434"; }));
  // A server on the user's network counts as configured without a key, once it has an address.
  EXPECT_TRUE(scope.read(aiConfigProvider)->value().isConfigured());

  act(screen, [&] { screen->selectProvider("local"); });
  EXPECT_EQ(docs.secureStore->values.value("ai_provider"), "local");
  EXPECT_TRUE(panelTexts(screen).contains(
      "100% hors ligne — gratuit. L'IA tourne sur votre appareil. Aucune donnée ne sort."));
  // The on-device choice has no connection to test, so the button is absent, and the shared
  // configuration does not count as configured.
  EXPECT_EQ(find(screen, "testerConnexion"), nullptr);
  EXPECT_FALSE(scope.read(aiConfigProvider)->value().isConfigured());
}

// A provider chosen changes only what lies below the list: every row of the list stays
// where it was whichever row is tapped, above or below the one chosen before; typing in
// the fields of each panel moves nothing either.
TEST_F(IaSettingsScreenTest, NothingMovesUnderThePointer) {
  auto* screen = open();
  // Short enough to scroll, and scrolled: the page made again keeps its scroll.
  screen->resize(700, 520);
  QCoreApplication::processEvents();
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // A scroll bar with less room would clamp the 120 set below, and the final check on its value
  // would then fail for the wrong reason.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 120);
  scroll->verticalScrollBar()->setValue(120);
  // The order jumps up and down the list: local lies above openai, ollama below both. A panel that
  // pushed the rows would show in one direction or the other.
  const QStringList ids{"openai", "local", "ollama", "tarvelinko", "mistral", "claude", "ollama_cloud", "nvidia"};
  // Found again each time: a choice makes the list again.
  auto rows = [&] {
    // The count of nine matters: a row that could not be found would be left out of the text being
    // compared, and the comparison alone would not say which row was missing.
    QList<QWidget*> out;
    for (const char* id : {"local", "tarvelinko", "openai", "claude", "gemini", "mistral", "nvidia", "ollama_cloud",
                           "ollama"})
      if (QWidget* row = find(screen, QString("choix_") + id)) out << row;
    EXPECT_EQ(out.size(), 9);
    return screenPlaces(out).join('\n').toStdString();
  };
  const std::string before = rows();
  for (const QString& id : ids) {
    SCOPED_TRACE(id.toStdString());
    // The row is looked up at the moment of the click, because the previous choice may have
    // destroyed the one found before.
    act(screen, [&] { QTest::mouseClick(find(screen, "choix_" + id), Qt::LeftButton); });
    EXPECT_EQ(docs.secureStore->values.value("ai_provider"), id);
    EXPECT_EQ(rows(), before);
    QWidget* panel = find(screen, "panneau");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(movesWhileTyping(panel), "");
    // Neither the choice nor the typing in the panel may scroll the page.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 120);
  }
}

// The account's status comes from the vendor while a field is being typed in: the page
// follows it in place, the field keeps the focus, its text, its cursor and its place, and
// the typing goes on there; leaving then stores what was typed, or asks about a request.
TEST_F(IaSettingsScreenTest, TheAccountsStatusLeavesTheFieldBeingTypedIn) {
  // One turn of the test: the field typed in, the answer that arrives meanwhile, the status it
  // leads to, and what leaving should do then.
  struct Case {
    const char* provider;
    const char* field;
    QByteArray answer;
    const char* status;
    const char* storedUnder;  // where what was typed is stored; none: a request, asked about
  };
  // The answers cover four statuses. Text that is not JSON counts as "offline". The first three
  // cases edit settings, which are stored on leaving; the last two edit the request form, which
  // has no place in the store.
  const Case cases[] = {
      {"openai", "cleApi", R"({"has_key":false,"status":"pending"})", "pending", "ai_api_key_openai"},
      {"openai", "modele", R"({"has_key":true,"api_key":"tk-1"})", "approved", "ai_model"},
      {"ollama", "urlServeur", "pas du JSON", "offline", "ai_ollama_url"},
      {"tarvelinko", "nom", "pas du JSON", "offline", nullptr},
      {"tarvelinko", "email", R"({"has_key":false})", "none", nullptr},
  };
  // Set before the pages are opened, so the status query stays unanswered while the field is
  // edited.
  holdAccess = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + ", " + c.status);
    // The whole store is replaced at each turn, or the key approved in one case would change the
    // next one.
    docs.secureStore->values = {{"ai_provider", c.provider}};
    accessAnswer = c.answer;
    // Built by hand and not with open(), which would wait for a page that cannot settle until the
    // held answer is released. The QPointer turns null when the page is deleted.
    QPointer<IaSettingsScreen> screen = new IaSettingsScreen(scope, &window);
    screen->resize(700, 900);
    window.show();
    screen->show();
    // The query must have reached the server before anything is typed, or there would be nothing
    // to release later.
    ASSERT_TRUE(waitFor([&] { return find(screen, "panneau") && server.heldCount() == 1; }, 10000));
    // Qt gives the keyboard focus only within the active window, and focusWidget() is checked
    // below.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The QPointer tells a field that survived from one that was made again: it turns null if the
    // widget is destroyed.
    QPointer<QLineEdit> field = find<QLineEdit>(screen, c.field);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // The model and the address come with default text, which the typing has to replace for the
    // checks on the whole text.
    field->selectAll();
    typeText(field, "abc-123");
    // Three steps back from the end of seven characters put the cursor at 4, between "abc-" and
    // "123". An x typed there later gives "abc-x123", which shows that the cursor was kept.
    for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Left);
    const QPoint place = field->mapTo(&window, QPoint());
    const int listBuilds = screen->listBuilds();

    act(screen, [&] { server.releaseHeld(); });
    EXPECT_EQ(screen->accountStatus(), c.status);
    ASSERT_NE(field, nullptr) << "the field was made again";
    EXPECT_EQ(QApplication::focusWidget(), field.data());
    EXPECT_EQ(field->text(), "abc-123");
    EXPECT_EQ(field->cursorPosition(), 4);
    EXPECT_EQ(field->mapTo(&window, QPoint()), place);
    // The count of list builds is the same before and after, so the page followed the new status
    // without making the list again.
    EXPECT_EQ(screen->listBuilds(), listBuilds);
    typeText(field, "x");
    EXPECT_EQ(field->text(), "abc-x123");

    bool left = false;
    // Either the callback runs or a dialog is opened; the two branches below check that it is
    // never both.
    EditSession::leaveAll({screen.data()}, [&] { left = true; });
    QDialog* asked = window.findChild<QDialog*>("abandonDialog");
    if (c.storedUnder) {
      EXPECT_TRUE(left);
      EXPECT_EQ(asked, nullptr);
      // The page goes first, so the value read next is what remains after it.
      delete screen;
      EXPECT_EQ(docs.secureStore->values.value(c.storedUnder), "abc-x123");
    } else {
      // The callback must not run while the question is open. The dialog is deleted unanswered,
      // and then the page, so the next case starts clean.
      EXPECT_FALSE(left);
      ASSERT_NE(asked, nullptr);
      delete asked;
      delete screen;
    }
  }
}

// A new theme restyles the page where it stands: the field being typed in is the same
// widget, with its focus, text and cursor, and the icons drawn in the theme's colours follow.
TEST_F(IaSettingsScreenTest, ANewThemeLeavesTheFieldBeingTypedIn) {
  const std::pair<const char*, const char*> cases[] = {
      {"openai", "cleApi"}, {"openai", "modele"}, {"ollama", "urlServeur"}, {"tarvelinko", "nom"}};
  for (const auto& [provider, name] : cases) {
    SCOPED_TRACE(name);
    // The previous turn ended in the dark theme, and the theme controller is shared, so each turn
    // has to set the light one again.
    AppThemeController::instance().apply(Brightness::Light);
    docs.secureStore->values = {{"ai_provider", provider}};
    QPointer<IaSettingsScreen> screen = open();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QPointer<QLineEdit> field = find<QLineEdit>(screen, name);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    typeText(field, "abc-123");
    for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Left);
    // The text is read back and not assumed: the model and the address hold a default, which the
    // typing adds to here instead of replacing it.
    const QString typed = field->text();
    QLabel* mark = nullptr;
    // The icon is recognised by its pixmap, as labels with text have none.
    for (QLabel* l : find(screen, QString("choix_") + provider)->findChildren<QLabel*>())
      if (!l->pixmap().isNull()) mark = l;
    ASSERT_NE(mark, nullptr);
    // Copied before the theme changes, so the comparison below is between two pictures and not
    // between two looks at the same label.
    const QImage lightMark = mark->pixmap().toImage();
    const int listBuilds = screen->listBuilds();

    AppThemeController::instance().apply(Brightness::Dark);
    QCoreApplication::processEvents();
    ASSERT_NE(field, nullptr) << "the field was made again";
    EXPECT_EQ(QApplication::focusWidget(), field.data());
    EXPECT_EQ(field->text(), typed);
    // Counted from the end of the text, because its length depends on the default the field
    // started with.
    EXPECT_EQ(field->cursorPosition(), typed.size() - 3);
    EXPECT_EQ(screen->listBuilds(), listBuilds);
    EXPECT_NE(mark->pixmap().toImage(), lightMark);
    delete screen;
  }
}

// An answer that the vendor holds this device's request, or its key, while a request is
// being typed: the form gives way to that answer, and nothing is asked on leaving.
TEST_F(IaSettingsScreenTest, TheRequestFormGivesWayToTheVendorsAnswer) {
  holdAccess = true;
  accessAnswer = R"({"has_key":false,"status":"pending"})";
  // Built by hand, since open() would wait for the answer being held. The page is shown along with
  // the window, as its child.
  auto* screen = new IaSettingsScreen(scope, &window);
  screen->resize(700, 900);
  window.show();
  ASSERT_TRUE(waitFor([&] { return find(screen, "panneau") && server.heldCount() == 1; }, 10000));
  // The pointer and the place are both kept, to tell a list left alone from one rebuilt at the
  // same spot.
  QWidget* list = find(screen, "fournisseurs");
  const QPoint listPlace = list->mapTo(&window, QPoint());
  typeText(find<QLineEdit>(screen, "nom"), "Jeanne");
  // The answer says that a request is already pending, so the form disappears with the name typed
  // in it, and the button to check again takes its place.
  act(screen, [&] { server.releaseHeld(); });
  EXPECT_EQ(find(screen, "nom"), nullptr);
  EXPECT_NE(find(screen, "verifierMaintenant"), nullptr);
  EXPECT_EQ(find(screen, "fournisseurs"), list);
  EXPECT_EQ(list->mapTo(&window, QPoint()), listPlace);
  bool left = false;
  EditSession::leaveAll({screen}, [&] { left = true; });
  // The name typed went away with the form, so nothing unsaved is left to ask about and the
  // callback runs straight away.
  EXPECT_TRUE(left);
}

// The keyring answers later: until it has, the key typed is pending and a way out waits;
// refused, the key stays typed, says it is not stored, and every way out asks.
TEST_F(IaSettingsScreenTest, AKeyTheKeyringRefusesStaysTypedAndEveryWayOutAsks) {
  auto keyring = std::make_shared<LaterSecureStore>();
  // Installed before the page is opened, so its writes go to this store and not to the fixture's.
  Platform::setSecureStore(keyring);
  auto* screen = open();
  act(screen, [&] { screen->selectProvider("openai"); });
  // Held only from here on: choosing the provider writes too, and act() has let that finish, so
  // the single held write counted below is the key.
  keyring->holdWrites = true;
  auto* key = find<QLineEdit>(screen, "cleApi");
  typeText(key, "sk-x");
  fieldsDelay->fire();
  ASSERT_EQ(keyring->heldWrites(), 1);
  EXPECT_EQ(find<QLabel>(screen, "etatCle")->text(),
            "Clef saisie (4 caractères), pas encore enregistrée — enregistrement en cours…");
  // A counter and not a flag: the callbacks of the attempts given up must not run later along with
  // the last one.
  int left = 0;
  const auto leave = [&] { EditSession::leaveAll({screen}, [&] { ++left; }); };
  const auto question = [&] { return leaveQuestion(&window); };
  const auto answer = [&](const QString& label) { answerLeaveQuestion(&window, label); };
  leave();
  EXPECT_EQ(left, 0) << "left before the keyring answered";
  // New writes pass straight through again, but the one already held still waits for
  // answerWrites(). The retry further down therefore needs no release of its own.
  keyring->holdWrites = false;
  // The held write is refused with this text, which the page shows after its own wording.
  keyring->failWith = "trousseau verrouillé";
  keyring->answerWrites();
  QCoreApplication::processEvents();
  EXPECT_EQ(left, 0);
  EXPECT_EQ(key->text(), "sk-x");
  EXPECT_EQ(find<QLabel>(screen, "etatCle")->text(), "Clef non enregistrée : trousseau verrouillé");
  ASSERT_NE(question(), nullptr) << "refused and not asked";
  answer("Rester");
  EXPECT_EQ(left, 0);
  leave();
  ASSERT_NE(question(), nullptr) << "a way out left a refused key unasked";
  keyring->failWith.clear();
  // The retry goes through at once, stores the key and completes the second attempt to leave. The
  // count is 1 because the first attempt ended with "Rester".
  answer("Réessayer");
  QCoreApplication::processEvents();
  EXPECT_EQ(left, 1);
  EXPECT_EQ(keyring->values.value("ai_api_key_openai"), "sk-x");
  EXPECT_EQ(find<QLabel>(screen, "etatCle")->text(), "Clef enregistrée (4 caractères)");
}

// The vendor approves an access request while a key is typed for another provider: the
// key is stored under the provider it was typed for, and the vendor's key stays its own.
TEST_F(IaSettingsScreenTest, WhatIsTypedIsStoredUnderTheProviderItWasTypedFor) {
  requestAnswer = R"({"approved":true,"api_key":"tk-new"})";
  // Only the request for access is held; the status query is answered normally, so open() can be
  // used here.
  holdRequest = true;
  auto* screen = open();
  typeText(find<QLineEdit>(screen, "nom"), "Jeanne");
  typeText(find<QLineEdit>(screen, "email"), "j@exemple.fr");
  // Clicked without act(), as the answer is held and the page would not settle.
  find<QPushButton>(screen, "envoyerDemande")->click();
  ASSERT_TRUE(waitFor([&] { return server.heldCount() == 1; }, 10000));
  // The provider changes while the request is still open, so its answer will find another panel on
  // screen.
  act(screen, [&] { screen->selectProvider("openai"); });
  typeText(find<QLineEdit>(screen, "cleApi"), "sk-x");
  // Added to the end of the default model, so two fields hold unsaved text when the answer comes.
  typeText(find<QLineEdit>(screen, "modele"), "-2");
  // The approval makes the vendor the provider again. The save delay was never fired, so it is
  // this switch that has to store the typed key, under openai and before the panel changes.
  act(screen, [&] { server.releaseHeld(); });
  EXPECT_EQ(docs.secureStore->values.value("ai_api_key_openai"), "sk-x");
  EXPECT_EQ(docs.secureStore->values.value("wg_yos_pva_wwlkiceooa"), "tk-new");
  EXPECT_EQ(docs.secureStore->values.value("ai_provider"), "tarvelinko");
  // Nothing typed may remain pending after the switch, or a later save could put it under the
  // wrong provider.
  EXPECT_FALSE(screen->fieldsSession()->isDirty());
}

}  // namespace
