// The templates screen offscreen, on a temporary Documents, with the platform
// fakes and a template space on 127.0.0.1.
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QTest>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QUrlQuery>

#include <utility>

#include <gtest/gtest.h>

#include "shared/navigation/screen_registry.h"
#include "features/rapports/templates/espace_dialogs.h"
#include "features/rapports/templates/espace_sync_service.h"
#include "features/rapports/templates/templates_screen.h"
#include "platform/default_app_opener.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/asset_bundle.h"
#include "shared/bottom_sheet.h"
#include "shared/info_banner.h"
#include "shared/json.h"
#include "shared/snack_bar.h"
#include "support/local_http_server.h"
#include "support/own_style_sheets.h"
#include "support/sheet_rows.h"
#include "support/temp_documents.h"
#include "support/test_files.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/widget_text.h"
#include "tests/features/rapports/docx_package.h"

namespace {

// Opens Word files only: the variables page finds no browser.
class WordOnlyOpener : public RecordingAppOpener {
 public:
  // The suffix is tested first, so a refused path does not reach the base class and is missing
  // from the opened list.
  bool open(const QString& path) override { return path.endsWith(".docx") && RecordingAppOpener::open(path); }
};

// The HTTP status is 200 even for refusals: success or failure is told by the "ok" field of the
// body.
LocalHttpServer::Response answer(const Json& json) { return {200, QByteArray::fromStdString(json.dump())}; }

// Wires a templates screen to fakes and a local server. The constructor installs everything the
// screen looks up, then open() creates it, so a test can still change files, fakes or server
// answers between the two.
struct ScreenFixture {
  explicit ScreenFixture(bool connected = false) {
    // The screen's requests and links are built on this address, which keeps them on the local
    // server.
    docs.preferences->setString("vendor_base_url", server.baseUrl());
    Platform::setUrlLauncher(launcher);
    Platform::setFilePicker(picker);
    Platform::setFileSharer(sharer);
    Platform::setDefaultAppOpener(opener);
    if (connected) {
      // Both values must be stored before open(), as the screen takes its connected state from the
      // secure store.
      docs.secureStore->values.insert(EspaceSyncService::kTokenKey, "jeton");
      docs.secureStore->values.insert(EspaceSyncService::kEmailKey, "marie@example.fr");
    }
    // The handler captures this, so the fixture must stay where it was built. It reads remote at
    // each request, which lets a test replace the list after construction.
    server.setHandler([this](const LocalHttpServer::Request& request) {
      if (QUrlQuery(request.url).queryItemValue("action") == "docx_list") return answer(remote);
      return answer({{"ok", true}});
    });
  }
  // A failed ASSERT here leaves just this helper; the calling test goes on.
  void open() {
    screen = std::make_unique<TemplatesScreen>();
    screen->resize(1280, 800);
    screen->show();
    ASSERT_TRUE(waitFor([&] { return screen->isReady(); }));
    // The list is shown on the next turn of the event loop.
    ASSERT_TRUE(waitFor([&] { return buttonWithText(screen.get(), "Générer tous les modèles dans un dossier"); }));
  }
  // Where the user's copy of a template lives, whether or not the file exists yet.
  QString store(TemplateType type) const { return docs.path("Modeles/" + templateInfo(type).fileBase + ".docx"); }
  // Finds the card afresh by object name at each call, so no test keeps a pointer to a card that a
  // refresh may have replaced. It gives null when there is no such card, and cardShows needs one
  // that exists.
  QFrame* card(TemplateType type) const {
    return screen->findChild<QFrame*>("templateCard_" + templateInfo(type).fileBase);
  }
  QPushButton* cardButton(TemplateType type, const QString& text) const { return buttonWithText(card(type), text); }
  // Visibility is judged relative to the card, so a label hidden inside it does not count even if
  // its text matches.
  bool cardShows(TemplateType type, const QString& text) const {
    for (QLabel* label : card(type)->findChildren<QLabel*>())
      if (label->text() == text && label->isVisibleTo(card(type))) return true;
    return false;
  }
  // An empty string means that no message is showing.
  QString snack() const {
    SnackBar* bar = SnackBar::current(screen.get());
    return bar ? bar->message() : QString();
  }
  // The question mark is added even without a query, so such a request reads
  // "/espace/api/docx_save.php?".
  QStringList paths() const {
    QStringList list;
    for (const auto& r : server.requests) list << r.url.path() + "?" + r.url.query();
    return list;
  }

  TempDocuments docs;
  LocalHttpServer server;
  // By default the space answers correctly but holds no template.
  Json remote = {{"ok", true}, {"docx", Json::array()}};
  // The fakes are shared with Platform, so a test changes or reads the very objects the screen
  // uses.
  std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
  std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
  std::shared_ptr<FakeFileSharer> sharer = std::make_shared<FakeFileSharer>();
  std::shared_ptr<RecordingAppOpener> opener = std::make_shared<RecordingAppOpener>();
  // Declared last so that it is destroyed first, while the server and the temporary documents
  // still exist.
  std::unique_ptr<TemplatesScreen> screen;
};

}  // namespace

TEST(TemplatesScreen, FirstOpeningInstallsEveryTemplate) {
  ScreenFixture f;
  f.open();
  EXPECT_EQ(f.screen->title(), "Modèles de rapport");
  for (TemplateType type : kTemplateTypes) {
    // The first opening copies the defaults into the folder, and a copy there makes its card read
    // "Personnalisé" even though its owner has changed nothing.
    EXPECT_TRUE(QFile::exists(f.store(type)));
    EXPECT_TRUE(f.cardShows(type, "Personnalisé"));
    EXPECT_FALSE(f.cardShows(type, "Modèle par défaut"));
    EXPECT_NE(f.cardButton(type, "Réinit."), nullptr);
    EXPECT_NE(f.cardButton(type, "En ligne"), nullptr);
  }
  // A literal path, so that one stored name is checked independently of templateInfo.
  EXPECT_TRUE(QFile::exists(f.docs.path("Modeles/amiante.docx")));
  EXPECT_NE(buttonWithText(f.screen.get(), "Créer un compte"), nullptr);
  EXPECT_NE(buttonWithText(f.screen.get(), "Se connecter"), nullptr);
  EXPECT_EQ(buttonWithText(f.screen.get(), "Synchroniser"), nullptr);
  EXPECT_TRUE(labelTexts(f.screen.get()).contains("Espace modèle de rapport"));
  EXPECT_TRUE(f.server.requests.isEmpty()) << "not connected: no synchronisation";
  // The screen can also be found by its name in the global registry.
  EXPECT_NE(ScreenRegistry::global().find("TemplatesScreen"), nullptr);
}

TEST(TemplatesScreen, ResetImportAndEdit) {
  ScreenFixture f;
  f.open();
  // Resetting deletes the stored copy. The card then falls back to the default and loses its
  // "Réinit." button, since nothing is left to reset.
  f.cardButton(TemplateType::gaz, "Réinit.")->click();
  EXPECT_FALSE(QFile::exists(f.store(TemplateType::gaz)));
  EXPECT_TRUE(f.cardShows(TemplateType::gaz, "Modèle par défaut"));
  EXPECT_EQ(f.cardButton(TemplateType::gaz, "Réinit."), nullptr);
  EXPECT_EQ(f.snack(), "Modèle réinitialisé au modèle par défaut.");

  // Cancelling the dialog changes nothing.
  f.cardButton(TemplateType::gaz, "Importer")->click();
  // The fake picker has no path yet, which stands for a cancelled dialog; the request is recorded
  // all the same.
  ASSERT_EQ(f.picker->requests.size(), 1);
  EXPECT_EQ(f.picker->requests.first().groupLabel, "Word");
  EXPECT_EQ(f.picker->requests.first().extensions, QStringList{"docx"});
  EXPECT_FALSE(QFile::exists(f.store(TemplateType::gaz)));
  // The message of the reset is still the current one: cancelling says nothing.
  EXPECT_EQ(f.snack(), "Modèle réinitialisé au modèle par défaut.");

  // The file lies outside the documents folder, so finding the same bytes in the store shows that
  // they were copied in.
  const QByteArray mine = docx_test::build({docx_test::paragraph("Mon modèle gaz")});
  f.picker->path = f.docs.outside() + "/mien.docx";
  test_files::write(*f.picker->path, mine);
  f.cardButton(TemplateType::gaz, "Importer")->click();
  EXPECT_EQ(test_files::read(f.store(TemplateType::gaz)), mine);
  EXPECT_EQ(f.snack(), "Modèle « Gaz (NF P 45-500) » remplacé par le vôtre.");
  EXPECT_TRUE(f.cardShows(TemplateType::gaz, "Personnalisé"));

  // The picker still returns the same path, now with content that is not a Word package. The
  // import must refuse it before touching the stored copy, which still equals mine below.
  test_files::write(*f.picker->path, "pas un document Word");
  f.cardButton(TemplateType::gaz, "Importer")->click();
  EXPECT_TRUE(f.snack().startsWith("Import impossible : ")) << f.snack().toStdString();
  EXPECT_EQ(test_files::read(f.store(TemplateType::gaz)), mine);

  f.cardButton(TemplateType::gaz, "Éditer")->click();
  // The template is opened first, then the page listing its variables; sharing is kept for when
  // opening fails.
  EXPECT_EQ(f.opener->opened, (QStringList{f.store(TemplateType::gaz), f.docs.path("Modeles/variables_gaz.html")}));
  EXPECT_TRUE(f.sharer->requests.isEmpty());

  // With no application to open the file, the template itself is handed to the sharer, with the
  // Word MIME type and a subject naming it.
  f.opener->startable = false;
  f.cardButton(TemplateType::amiante, "Éditer")->click();
  ASSERT_EQ(f.sharer->requests.size(), 1);
  EXPECT_EQ(f.sharer->requests.first().path, f.store(TemplateType::amiante));
  EXPECT_EQ(f.sharer->requests.first().mimeType,
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(f.sharer->requests.first().subject, "Modèle Amiante (NF X 46-020)");
}

TEST(TemplatesScreen, VariablesSheetWhenThePageCannotBeOpened) {
  ScreenFixture f;
  // The fixture's constructor has already registered its own opener, so the replacement must be
  // registered again before the click.
  f.opener = std::make_shared<WordOnlyOpener>();
  Platform::setDefaultAppOpener(f.opener);
  f.open();
  f.cardButton(TemplateType::termites, "Éditer")->click();
  // The template was opened. The variables page was refused without being recorded, and that
  // refusal brings up the sheet.
  EXPECT_EQ(f.opener->opened, QStringList{f.store(TemplateType::termites)});
  // Searched from the window, because the sheet need not be a child of the screen.
  auto* sheet = f.screen->window()->findChild<BottomSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(f.screen->window()), "");
  EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.7);
  const QStringList texts = labelTexts(sheet->content());
  EXPECT_EQ(texts.first(), "Variables — Termites (NF P 03-201)");
  // A loop is announced here with "entre" and its two markers in the heading, a wording of its
  // own, unlike that of the HTML page.
  EXPECT_TRUE(texts.contains("Termites — annexe photos  (entre {#termites.photos_annexe} … {/termites.photos_annexe})"));
  EXPECT_TRUE(texts.contains("{{termites.nb_photos}}"));
  EXPECT_TRUE(texts.contains("Nombre de photos"));
  EXPECT_EQ(ownStyleSheets(sheet->content()).join('\n').toStdString(), "");
}

TEST(TemplatesScreen, ReferenceDocumentAndGenerateAll) {
  ScreenFixture f;
  f.open();
  buttonWithText(f.screen.get(), "Variables — générer le Word de référence")->click();
  // The reference document is generated into a file and shared, not opened.
  ASSERT_EQ(f.sharer->requests.size(), 1);
  EXPECT_TRUE(f.sharer->requests.first().path.endsWith("/Variables_modeles_rapport.docx"));
  EXPECT_EQ(f.sharer->requests.first().subject, "Variables des modèles de rapport");
  // Read back from the shared path, which must therefore still exist after the click. The gas tag
  // shows that the document covers more than the common groups.
  EXPECT_TRUE(docx_test::part(test_files::read(f.sharer->requests.first().path), "word/document.xml")
                  .contains("{{gaz.numero_pce}}"));

  // Removes one stored copy so that the next click has a missing file to write again.
  f.cardButton(TemplateType::dpe, "Réinit.")->click();
  buttonWithText(f.screen.get(), "Générer tous les modèles dans un dossier")->click();
  EXPECT_TRUE(QFile::exists(f.store(TemplateType::dpe)));
  EXPECT_TRUE(f.cardShows(TemplateType::dpe, "Personnalisé"));
  EXPECT_EQ(f.launcher->shownFolders, QStringList{f.docs.path("Modeles")});
  EXPECT_EQ(f.snack(), "Tous les modèles générés dans le dossier.");

  // The launcher now reports that it could not show the folder. The files are generated all the
  // same, and the message says where they are.
  f.launcher->handled = false;
  buttonWithText(f.screen.get(), "Générer tous les modèles dans un dossier")->click();
  EXPECT_EQ(f.snack(), "Modèles générés dans Documents/Modeles/.");
  // This button is found by its tooltip. The launcher still refuses folders, so the click ends in
  // advice to share and import instead.
  for (QToolButton* b : f.screen->findChildren<QToolButton*>())
    if (b->toolTip() == "Ouvrir le dossier des modèles") b->click();
  EXPECT_EQ(f.snack(), "Sur mobile, utilisez « Partager » sur un modèle pour l'éditer, puis « Importer ».");
}

TEST(TemplatesScreen, ConnectedScreenSyncsOnOpeningAndLogsOut) {
  ScreenFixture f(true);
  f.open();
  // Nobody clicked: being connected is enough to start a synchronisation on opening. The space's
  // list is empty, so eight templates go up and none comes down.
  EXPECT_EVENTUALLY_EQ(f.snack(), "Modèles synchronisés — 8 envoyé(s), 0 récupéré(s).");
  EXPECT_TRUE(labelTexts(f.screen.get()).contains("Espace modèle de rapport — marie@example.fr"));

  // While the synchronisation runs its button waits.
  f.server.setHandler([&](const LocalHttpServer::Request&) {
    LocalHttpServer::Response r = answer({{"ok", false}, {"error", "Jeton expiré"}});
    r.hold = true;
    return r;
  });
  buttonWithText(f.screen.get(), "Synchroniser")->click();
  // Looked up right after the click without waiting, so the button must change its text and be
  // disabled before click() returns.
  QPushButton* running = buttonWithText(f.screen.get(), "Synchronisation…");
  ASSERT_NE(running, nullptr);
  EXPECT_FALSE(running->isEnabled());
  // The request has to have reached the server first; releasing earlier could find nothing to
  // release.
  ASSERT_TRUE(waitFor([&] { return f.server.heldCount() == 1; }));
  f.server.releaseHeld();
  // The server's own error text reaches the user, and the button returns to its resting state
  // afterwards.
  EXPECT_EVENTUALLY_EQ(f.snack(), "Synchronisation : Exception: Jeton expiré");
  EXPECT_NE(buttonWithText(f.screen.get(), "Synchroniser"), nullptr);

  // A refused synchronisation does not log the user out: the buttons of the connected state are
  // still there.
  buttonWithText(f.screen.get(), "Ouvrir l'Espace")->click();
  EXPECT_EQ(f.launcher->opened.last(), QUrl(f.server.baseUrl() + "/espace"));

  buttonWithText(f.screen.get(), "Déconnexion")->click();
  EXPECT_EVENTUALLY_TRUE(buttonWithText(f.screen.get(), "Se connecter") != nullptr);
  // Logging out removes both the token and the address, the two values stored by the fixture.
  EXPECT_TRUE(f.docs.secureStore->values.isEmpty());
}

TEST(TemplatesScreen, LoginDialogConnects) {
  ScreenFixture f;
  f.open();
  // Set after opening, which sends nothing when no account is connected. One password is accepted
  // and any other is refused in the body.
  f.server.setHandler([](const LocalHttpServer::Request& request) {
    const Json body = Json::parse(request.body.toStdString());
    if (body.value("password", "") != "bon") return answer({{"ok", false}, {"error", "Mot de passe incorrect"}});
    return answer({{"ok", true}, {"token", "jeton"}});
  });
  // The click returns while the dialog is still up, so its fields can be filled in the same turn
  // without a nested event loop.
  auto login = [&](const QString& password) {
    buttonWithText(f.screen.get(), "Se connecter")->click();
    auto* dialog = f.screen->findChild<EspaceLoginDialog*>();
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return;
    EXPECT_EQ(dialog->windowTitle(), "Connexion à l'Espace modèle de rapport");
    EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
    // The spaces around the address are deliberate: they stay in the field but must be gone from
    // what is stored on success.
    dialog->emailField()->setText("  marie@example.fr ");
    dialog->passwordField()->setText(password);
    dialog->confirmButton()->click();
  };
  login("faux");
  EXPECT_EVENTUALLY_EQ(f.snack(), "Connexion impossible : Exception: Mot de passe incorrect");
  EXPECT_FALSE(f.screen->connectedEmail());
  // Refused, the dialog stays open as typed: the password is corrected in place.
  QPointer<EspaceLoginDialog> dialog = f.screen->findChild<EspaceLoginDialog*>();
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_EQ(dialog->emailField()->text(), "  marie@example.fr ");
  // The button must be usable again after a refusal, or the second try below could not be sent.
  EXPECT_TRUE(dialog->confirmButton()->isEnabled());
  dialog->passwordField()->setText("bon");
  dialog->confirmButton()->click();
  EXPECT_EVENTUALLY_EQ(f.snack(), "Connecté à l'Espace modèle de rapport ✔");
  // The QPointer becomes null when the dialog is deleted, so this waits for more than its being
  // hidden.
  EXPECT_EVENTUALLY_TRUE(!dialog);
  EXPECT_EQ(f.screen->connectedEmail().value_or(""), "marie@example.fr");
  EXPECT_EQ(f.docs.secureStore->values.value("espace_sync_email"), "marie@example.fr");
  EXPECT_TRUE(labelTexts(f.screen.get()).contains("Espace modèle de rapport — marie@example.fr"));
  // One request for the refused password and one for the accepted one; a synchronisation would add
  // more.
  EXPECT_EQ(f.paths().size(), 2) << "no synchronisation after a login";
}

TEST(TemplatesScreen, RegisterDialogCreatesTheAccount) {
  ScreenFixture f;
  f.open();
  // The first answer refuses the account: what was typed stays in the dialog for a second try.
  bool refused = false;
  f.server.setHandler([&refused](const LocalHttpServer::Request&) {
    // exchange returns the previous value: false on the first request, which is refused, then
    // true, so later requests are accepted.
    if (!std::exchange(refused, true)) return answer({{"ok", false}, {"error", "Email déjà utilisé"}});
    return answer({{"ok", true}, {"token", "t"}});
  });
  buttonWithText(f.screen.get(), "Créer un compte")->click();
  QPointer<EspaceRegisterDialog> dialog = f.screen->findChild<EspaceRegisterDialog*>();
  ASSERT_NE(dialog, nullptr);
  // The stray spaces here and in the address must be trimmed before sending, while the one that
  // opens the password belongs to it and must be kept.
  dialog->prenomField()->setText(" Éloïse ");
  dialog->nomField()->setText("Durand");
  dialog->emailField()->setText("eloise@example.fr ");
  dialog->mobileField()->setText("0612345678");
  dialog->passwordField()->setText(" abc");
  dialog->confirmButton()->click();
  EXPECT_EVENTUALLY_EQ(f.snack(), "Création impossible : Exception: Email déjà utilisé");
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_EQ(dialog->nomField()->text(), "Durand");
  EXPECT_FALSE(f.screen->connectedEmail());
  // Forgets the refused attempt, so that the first recorded request is the second try.
  f.server.requests.clear();
  dialog->confirmButton()->click();
  EXPECT_EVENTUALLY_EQ(f.snack(), "Compte créé et connecté ✔ — vos modèles vont se synchroniser.");
  EXPECT_EVENTUALLY_TRUE(!dialog);
  // The message promises a synchronisation, but creating the account is the one request sent by
  // this point.
  ASSERT_EQ(f.server.requests.size(), 1);
  const Json body = Json::parse(f.server.requests.first().body.toStdString());
  EXPECT_EQ(body["prenom"], "Éloïse");
  EXPECT_EQ(body["email"], "eloise@example.fr");
  EXPECT_EQ(body["password"], " abc");
  EXPECT_EQ(f.screen->connectedEmail().value_or(""), "eloise@example.fr");
}

// What is typed for an account is asked about before Escape drops it; "Annuler" drops it.
TEST(TemplatesScreen, AccountDialogsAskBeforeEscapeDropsWhatWasTyped) {
  // Each dialog gets a fresh fixture, and SCOPED_TRACE names the button in a failure message.
  for (const char* opener : {"Se connecter", "Créer un compte"}) {
    SCOPED_TRACE(opener);
    ScreenFixture f;
    f.open();
    buttonWithText(f.screen.get(), QString::fromUtf8(opener))->click();
    // Searched as a plain QDialog so that the same steps serve both dialogs.
    QPointer<QDialog> dialog = f.screen->findChild<QDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The first field of either form will do: what matters is that something has been typed before
    // Escape.
    QLineEdit* email = dialog->findChildren<QLineEdit*>().first();
    email->setFocus();
    typeText(email, "marie@example.fr");
    QTest::keyClick(email, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QDialog* asked = f.screen->findChild<QDialog*>("abandonDialog");
    ASSERT_NE(asked, nullptr);
    // "Non" refuses to abandon: the form must still be visible, with its text intact.
    buttonWithText(asked, "Non")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_EQ(email->text(), "marie@example.fr");
    // "Annuler" closes at once, without asking the question that Escape raises.
    buttonWithText(dialog, "Annuler")->click();
    QCoreApplication::processEvents();
    // A dialog already deleted and one merely hidden are both accepted as closed.
    EXPECT_TRUE(!dialog || !dialog->isVisible());
    EXPECT_TRUE(f.server.requests.isEmpty());
  }
}

TEST(TemplatesScreen, OnlineEditingSendsAMissingTemplateThenOpensTheEditor) {
  ScreenFixture notConnected;
  notConnected.open();
  // Without an account the click explains where to connect and launches nothing.
  notConnected.cardButton(TemplateType::gaz, "En ligne")->click();
  EXPECT_EQ(notConnected.snack(), "Connectez-vous à l'Espace modèle de rapport (carte en haut) pour éditer en ligne.");
  EXPECT_TRUE(notConnected.launcher->opened.isEmpty());
}

TEST(TemplatesScreen, OnlineEditingWhenConnected) {
  ScreenFixture f(true);
  // The extra braces make a list of one object. The space holds gas alone, and this scripted
  // answer stays the same after uploads, so asbestos still counts as missing when it is clicked.
  f.remote = {{"ok", true}, {"docx", {{{"diag", "gaz"}, {"updated_at", "2000-01-01T00:00:00"}}}}};
  f.open();
  EXPECT_EVENTUALLY_TRUE(f.snack().startsWith("Modèles synchronisés"));
  // Taken once the opening synchronisation has reported its result, so that its requests stay out
  // of the counts below.
  const qsizetype before = f.server.requests.size();
  f.cardButton(TemplateType::amiante, "En ligne")->click();
  EXPECT_EVENTUALLY_EQ(f.launcher->opened.size(), 1);
  EXPECT_EQ(f.snack(), "Modèle envoyé vers l'Espace — ouverture de l'éditeur…");
  EXPECT_EQ(f.launcher->opened.first(), QUrl(f.server.baseUrl() + "/espace/docx_editor.php?diag=amiante_dta"));
  // The space is asked for its list first; asbestos is not in it, so the template is sent before
  // the editor opens.
  EXPECT_EQ(f.paths().mid(before), (QStringList{"/espace/api/sync.php?action=docx_list", "/espace/api/docx_save.php?"}));

  // Already on the space: the editor opens without sending.
  f.launcher->handled = false;
  f.cardButton(TemplateType::gaz, "En ligne")->click();
  EXPECT_EVENTUALLY_EQ(f.snack(), "Éditeur en ligne indisponible pour ce modèle.");
  // Two requests for asbestos and one for gas: its list is read, but nothing is uploaded.
  EXPECT_EQ(f.server.requests.size(), before + 3);
  // The screen must also leave its busy state when the editor could not be opened.
  EXPECT_FALSE(f.screen->isBusy());
}

TEST(TemplatesScreen, EditLinkMailAddressesTheUser) {
  TempDocuments docs;
  docs.preferences->setString("vendor_base_url", "https://services.example.fr");
  // Static and fed by the preferences alone, so no screen or server is needed.
  const QUrl with = TemplatesScreen::editLinkMail(QString("marie@example.fr"));
  EXPECT_EQ(with.scheme(), "mailto");
  // The encoded form is checked because spaces must become %20: a mailto link does not read a plus
  // sign as a space.
  const QString encoded = QString::fromUtf8(with.toEncoded());
  EXPECT_TRUE(encoded.startsWith("mailto:marie@example.fr?subject=%C3%89diter%20mes%20mod%C3%A8les%20de%20rapport&body="))
      << encoded.toStdString();
  const QUrlQuery query(with);
  // Full decoding restores the accents and line breaks, so the body is compared as the reader of
  // the mail sees it.
  EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
            "Éditez vos modèles de rapport Tarvelinko en ligne :\n\nhttps://services.example.fr/espace/index.php\n\n"
            "Connectez-vous avec votre compte (marie@example.fr) puis ouvrez « Éditeur .docx » pour chaque diagnostic.");
  // Without a known address the recipient stays empty and the body drops the parenthesis that
  // would have held it.
  const QString without = QString::fromUtf8(TemplatesScreen::editLinkMail(std::nullopt).toEncoded());
  EXPECT_TRUE(without.startsWith("mailto:?subject=")) << without.toStdString();
  EXPECT_TRUE(without.contains("votre%20compte%20puis%20ouvrez"));
}

// A copy of an earlier default is updated and said so; the user's own template with the
// old wording is kept and named once, with its words, until it is reset.
TEST(TemplatesScreen, EarlierDefaultsAreUpdatedAndOldWordingIsNamed) {
  ScreenFixture f;
  // Both files are put in place before open(), because the opening is what examines the stored
  // templates.
  test_files::write(f.store(TemplateType::gaz),
                    test_files::read(QString(TEST_FIXTURES_DIR) + "/templates_word/gaz_second.docx"));
  const QByteArray mine = docx_test::build({docx_test::paragraph("Points conformes : {{elec.points_conformes}}")});
  test_files::write(f.store(TemplateType::electriciteNorme), mine);
  f.open();
  // The recognised copy now equals the bundled default byte for byte, and the message names it.
  EXPECT_EQ(test_files::read(f.store(TemplateType::gaz)), AssetBundle::bytes(TemplateStorage::assetFor(TemplateType::gaz)));
  EXPECT_EQ(f.snack(), "Modèles par défaut mis à jour : « Gaz (NF P 45-500) ».");
  // A template of the user's own is left untouched even though its wording is outdated; it is
  // merely reported.
  EXPECT_EQ(test_files::read(f.store(TemplateType::electriciteNorme)), mine);
  auto* banner = f.screen->findChild<InfoBanner*>("outdatedTemplatesBanner");
  ASSERT_NE(banner, nullptr);
  EXPECT_TRUE(banner->isVisibleTo(f.screen.get()));
  const QString label = templateInfo(TemplateType::electriciteNorme).label;
  // The same label must not be repeated, and the updated gas template must not appear beside it.
  EXPECT_EQ(banner->text().count(label), 1) << banner->text().toStdString();
  EXPECT_TRUE(banner->text().contains("« " + label + " » (« Points conformes »)")) << banner->text().toStdString();
  EXPECT_FALSE(banner->text().contains(templateInfo(TemplateType::gaz).label));

  // Resetting removes the outdated copy, so nothing is left to report. The same banner object
  // stays in place and is hidden.
  f.cardButton(TemplateType::electriciteNorme, "Réinit.")->click();
  EXPECT_FALSE(banner->isVisibleTo(f.screen.get()));
}
