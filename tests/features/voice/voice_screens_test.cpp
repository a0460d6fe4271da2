/*
 * Runs the dictation page and the rooms preview inside the routed application and checks what the
 * user reads as well as what reaches the mission's database. A local HTTP server plays the AI
 * service, and each test sets its handler before the request that needs it. Text goes from typing
 * or a recogniser into the transcript, the analysis turns it into a list of rooms in the preview,
 * and creating them writes the rows. Platform services are shared by the whole process, so a test
 * installs its recogniser before it opens the page. Network answers and alerts arrive through the
 * event loop, which is why their results are polled with a time limit instead of being read at
 * once.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/mesurage/mesurage_dashboard_screen.h"
#include "features/mesurage/mesurage_fixture.h"
#include "features/voice/voice_input_screen.h"
#include "features/voice/voice_providers.h"
#include "features/voice/voice_result_preview_screen.h"
#include "platform/audio_input.h"
#include "platform/speech_recognizer.h"
#include "services/ai_speech_recognizer.h"
#include "services/service_urls.h"
#include "shared/info_banner.h"
#include "support/later_secure_store.h"
#include "support/local_http_server.h"
#include "support/spoken_french.h"
#include "support/type_text.h"
#include "support/wait_for.h"
#include "support/own_style_sheets.h"

namespace {

// A recogniser that never starts listening.
class DeafRecognizer : public FakeSpeechRecognizer {
 public:
  // The base call comes first because it records the options, which the test reads back from
  // listens; clearing the flag afterwards leaves a recogniser that accepted the call and yet is
  // not listening.
  void listen(const SpeechListenOptions& options, ResultListener onResult) override {
    FakeSpeechRecognizer::listen(options, std::move(onResult));
    listening = false;
  }
};

class VoiceScreensTest : public ::testing::Test, public MesurageFixture {
 protected:
  // The server is a member, so it is already built when this body asks for its address. Every test
  // thus begins with OpenAI chosen and a key present; a test that wants another state replaces the
  // whole map before opening the page.
  VoiceScreensTest() {
    main.docs.preferences->setString(ServiceUrls::kOpenAiKey, server.baseUrl());
    main.docs.secureStore->values = {{"ai_provider", "openai"}, {"ai_api_key_openai", "sk-test"}};
  }
  // Platform outlives each test. Without this reset, the recogniser of one test would still be
  // there in the next, and the test that expects none would depend on the order of the run.
  ~VoiceScreensTest() override { Platform::setSpeechRecognizer(nullptr); }

  // The rooms travel as text inside choices[0].message.content, so their JSON is encoded a second
  // time within the reply. The content is captured by value because the handler is called long
  // after this method has returned. It answers the same to every request, whatever its path, until
  // another handler is set.
  void answerRooms(const std::string& content) {
    server.setHandler([content](const LocalHttpServer::Request&) {
      const Json body = {{"choices", Json::array({{{"message", {{"content", content}}}}})}};
      return LocalHttpServer::Response{200, QByteArray::fromStdString(body.dump())};
    });
  }
  // The dashboard is opened first so that the dictation is pushed on top of it, as in use; tests
  // that end a dictation expect to find the dashboard again. The result is null when the current
  // page is of another type.
  VoiceInputScreen* openDictation() {
    open<QWidget>("/missions/" + missionId + "/mesurage");
    router->push("/missions/" + missionId + "/mesurage/dictee");
    QApplication::processEvents();
    return qobject_cast<VoiceInputScreen*>(router->currentPage());
  }
  // A banner that does not exist and one that is hidden both give an empty string, so comparing
  // with "" means that the user sees no message. Visibility is asked relative to the screen, which
  // does not require the window itself to be shown.
  QString banner(QWidget* screen, const QString& name) {
    auto* b = screen->findChild<InfoBanner*>(name);
    return b && b->isVisibleTo(screen) ? b->text() : QString();
  }
  // The visible alert's title and message; the alert is closed.
  std::pair<QString, QString> alert() {
    // The polling lambda stores the dialog it finds in d. After ten seconds without one, the pair
    // of empty strings makes the caller's comparison fail instead of dereferencing null. The texts
    // are copied before OK is pressed, since the labels belong to the dialog that this closes.
    QDialog* d = nullptr;
    waitFor([&] { return (d = dialog("alertDialog")) != nullptr; }, 10000);
    if (!d) return {};
    auto out = std::make_pair(d->findChild<QLabel*>("alertTitle")->text(), d->findChild<QLabel*>("alertMessage")->text());
    press(d, "OK");
    return out;
  }

  LocalHttpServer server;
};

TEST_F(VoiceScreensTest, TypedDictationBecomesMeasuredRooms) {
  auto* screen = openDictation();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->findChild<QLabel*>("fournisseurIa")->text(), "OpenAI — gpt-4o-mini");
  auto* analyser = screen->findChild<QPushButton*>("analyser");
  EXPECT_TRUE(analyser->isEnabled());

  // No recogniser on this computer: the banner says why and typing carries on.
  screen->findChild<QToolButton*>("micDictee")->click();
  EXPECT_EQ(banner(screen, "erreurDictee"), "Dictée indisponible : le fournisseur d'IA choisi ne transcrit pas la voix (OpenAI ou Mistral le font, "
              "Réglages → Intelligence Artificielle).");
  EXPECT_FALSE(screen->isListening());

  // An empty text does not disable the button; the check is made on the press and answered by an
  // alert, so no request is needed to get here.
  analyser->click();
  EXPECT_EQ(alert(), std::make_pair(QString("Texte vide"), QString("Dictez ou saisissez une description avant d'envoyer.")));

  screen->findChild<QPushButton*>("modifierTranscription")->click();
  EXPECT_EQ(screen->findChild<QPushButton*>("modifierTranscription")->text(), "Terminé");
  auto* editor = screen->findChild<QPlainTextEdit*>("transcription");
  editor->setFocus();
  typeText(editor, "Salon parquet, murs peints. Cuisine carrelage, VMC.");
  EXPECT_TRUE(screen->findChild<QToolButton*>("toutEffacer")->isVisibleTo(screen));

  // The two rooms differ on purpose. Salon gives nb_murs as the string "4", an empty niveau and a
  // ceiling that was never dictated; Cuisine gives nb_murs as the number 4, has no niveau at all
  // and carries one extra with an empty label. The checks below follow each of these through the
  // preview and into the rows.
  answerRooms(R"({"pieces":[
    {"nom":"Salon","niveau":"","descriptif":{"sol":"parquet","mur":"peinture","nb_murs":"4","plafond":"plâtre",
     "nb_portes":1,"extras":[{"label":"Humidité","value":"traces"}]},"notes":"lumineux"},
    {"nom":"Cuisine","description":"au nord","descriptif":{"mur":"peinture","sol":"carrelage","nb_murs":4,
     "extras":[{"label":"VMC","value":"simple flux"},{"label":"","value":"x"}]}}]})");
  // The click only starts the request. The busy label and the disabled button are checked before
  // the event loop runs again, so the answer cannot have changed them back yet.
  analyser->click();
  EXPECT_EQ(analyser->text(), "Analyse en cours...");
  EXPECT_FALSE(analyser->isEnabled());
  VoiceResultPreviewScreen* preview = nullptr;
  ASSERT_TRUE(waitFor([&] { return (preview = qobject_cast<VoiceResultPreviewScreen*>(router->currentPage())); },
                      10000));
  // The text sent is kept in a provider, outside the dictation page, and can be read while the
  // preview is the current page.
  EXPECT_EQ(scope.read(lastVoiceTranscriptProvider)->value(), "Salon parquet, murs peints. Cuisine carrelage, VMC.");
  EXPECT_EQ(preview->title(), "2 pièce(s) détectée(s)");
  EXPECT_EQ(preview->subtitle(), "Vérifiez et modifiez si nécessaire");
  auto cards = preview->findChildren<QWidget*>("pieceCard");
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(cards[0]->findChild<QLineEdit*>("descriptif_sol")->text(), "parquet");
  EXPECT_EQ(cards[0]->findChild<QLineEdit*>("descriptif_plafond"), nullptr);  // dropped: never dictated
  EXPECT_EQ(cards[0]->findChild<QLabel*>("notes")->text(), "Notes : lumineux");
  EXPECT_EQ(ownStyleSheets(preview).join('\n').toStdString(), "");
  // The extra with the empty label is still shown here, as "•  : x". It disappears only when the
  // rooms are created: the stored list for Cuisine holds VMC alone.
  EXPECT_EQ(texts(cards[1]->findChildren<QLabel*>("extra")), QStringList({"• VMC : simple flux", "•  : x"}));

  // Correcting one field by keyboard proves that the rows are built from the edited cards and not
  // from the service's answer: the stored sol is "parquet chêne", not "parquet".
  auto* sol = cards[0]->findChild<QLineEdit*>("descriptif_sol");
  sol->selectAll();
  typeText(sol, "parquet chêne");
  EXPECT_EQ(preview->findChild<QPushButton*>("creer")->text(), "Créer 2 pièce(s)");
  preview->findChild<QPushButton*>("creer")->click();

  // The alert has to be closed before the dashboard is awaited; alert() presses OK once it has
  // read the texts.
  const auto done = alert();
  EXPECT_EQ(done, std::make_pair(QString("Pièces créées"), QString("2 pièce(s) ont été créées avec succès.")));
  ASSERT_TRUE(waitFor([&] { return qobject_cast<MesurageDashboardScreen*>(router->currentPage()) != nullptr; }, 5000));

  const auto rows = repo().pieces();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value("nom").toString(), "Salon");
  // The service gave an empty level, and RDC is filled in for it. The method, the calculation mode
  // and the Carrez flag checked below were not in the answer either; they are defaults set on
  // creation.
  EXPECT_EQ(rows[0].value("niveau").toString(), "RDC");
  EXPECT_EQ(rows[0].value("notes").toString(), "lumineux");
  EXPECT_EQ(rows[0].value("methode").toString(), "simple");
  EXPECT_EQ(rows[0].value("mode_calcul").toString(), "ajouter");
  EXPECT_EQ(rows[0].value("inclure_carrez").toInt(), 1);
  // Counters only as numbers; the anomaly extra went with the cleaning, an empty list is not kept.
  EXPECT_EQ(rows[0].value("descriptif_json").toString(), R"({"sol":"parquet chêne","mur":"peinture"})");
  EXPECT_EQ(rows[1].value("description").toString(), "au nord");
  EXPECT_EQ(rows[1].value("descriptif_json").toString(),
            R"({"sol":"carrelage","mur":"peinture","nb_murs":4,"extras":[{"label":"VMC","value":"simple flux"}]})");
  // Each room is in the building tree too.
  auto tree = scope.read(descriptifRepoProvider, missionId);
  // Salon's level was empty and Cuisine's absent, and both became RDC, so the building has a
  // single level holding the two rooms rather than one level for each.
  const auto niveaux = tree->niveaux(tree->batiments().at(0).value("id").toString());
  ASSERT_EQ(niveaux.size(), 1u);
  EXPECT_EQ(tree->pieces(niveaux[0].value("id").toString()).size(), 2u);
}

TEST_F(VoiceScreensTest, AnalysisFailuresAndEmptyAnswersAreShown) {
  auto* screen = openDictation();
  screen->setEditing(true);
  typeText(screen->findChild<QPlainTextEdit*>("transcription"), "Bonjour");
  // A well-formed answer with no rooms is not an error of the service: it has its own alert, opens
  // no preview and leaves the button ready for another try.
  answerRooms(R"({"pieces":[]})");
  screen->analyser();
  EXPECT_EQ(alert().first, "Aucune pièce détectée");
  EXPECT_TRUE(screen->findChild<QPushButton*>("analyser")->isEnabled());
  // The same screen is used again after the first alert. A 401 is turned into a sentence about the
  // key, and the dictation stays the current page so that the text is not lost.
  server.setHandler([](const LocalHttpServer::Request&) { return LocalHttpServer::Response{401, "{}"}; });
  screen->analyser();
  EXPECT_EQ(alert(), std::make_pair(QString("Erreur IA"), QString("OpenAI : clef API invalide ou expirée.")));
  EXPECT_EQ(router->currentPage(), screen);
}

TEST_F(VoiceScreensTest, WithoutAProviderTheAnalysisWaits) {
  // Replacing the map removes the OpenAI key too, leaving a provider chosen without any key. That
  // is enough to disable the analysis.
  main.docs.secureStore->values = {{"ai_provider", "claude"}};
  auto* screen = openDictation();
  EXPECT_EQ(banner(screen, "iaNonConfiguree"),
            "Aucun fournisseur IA configuré. Allez dans Réglages → Intelligence Artificielle.");
  EXPECT_FALSE(screen->findChild<QPushButton*>("analyser")->isEnabled());
  // The settings screen saves a key: the dictation follows.
  main.docs.secureStore->values.insert("ai_api_key_claude", "sk-c");
  // The key was written straight into the store, so the test itself invalidates the provider to
  // have the configuration read again. The open page must then follow without being reopened,
  // which may take a few turns of the event loop.
  scope.invalidate(aiConfigProvider);
  ASSERT_TRUE(waitFor([&] { return screen->findChild<QPushButton*>("analyser")->isEnabled(); }, 5000));
  EXPECT_EQ(banner(screen, "iaNonConfiguree"), QString());
}

TEST_F(VoiceScreensTest, TheRecogniserFillsTheTranscript) {
  auto recognizer = std::make_shared<FakeSpeechRecognizer>();
  // The order matters: English comes first and Canadian French before fr-FR. The expected fr-FR
  // therefore cannot come from taking the first locale, nor the first French one.
  recognizer->availableLocales = {{"en_US", "English"}, {"fr-CA", "Français (Canada)"}, {"fr-FR", "Français"}};
  Platform::setSpeechRecognizer(recognizer);
  auto* screen = openDictation();
  screen->setEditing(true);
  typeText(screen->findChild<QPlainTextEdit*>("transcription"), "Entrée carrelage ");
  screen->setEditing(false);

  screen->toggleListen();
  ASSERT_TRUE(screen->isListening());
  EXPECT_EQ(screen->findChild<QLabel*>("statutDictee")->text(), "Écoute en cours… Appuyez pour arrêter");
  ASSERT_EQ(recognizer->listens.size(), 1);
  // The options are copied, since listens is a list that grows when listening starts again further
  // down.
  const SpeechListenOptions o = recognizer->listens[0];
  EXPECT_EQ(o.localeId, "fr-FR");
  EXPECT_TRUE(o.partialResults);
  EXPECT_EQ(o.listenMode, "dictation");
  EXPECT_EQ(o.listenForSeconds, 300);
  EXPECT_EQ(o.pauseForSeconds, 30);

  // A partial result is provisional and is replaced by the next one, while a final result is kept
  // and later ones are added after it. "salon" becomes "salon parquet", not "salon salon parquet";
  // once that is final, "murs" is appended and then replaced by "murs blancs". The typed text
  // stays in front throughout.
  recognizer->sendResult("salon");
  EXPECT_EQ(screen->transcript(), "Entrée carrelage salon");
  recognizer->sendResult("salon parquet", true);
  EXPECT_EQ(screen->transcript(), "Entrée carrelage salon parquet");
  recognizer->sendResult("murs");
  EXPECT_EQ(screen->transcript(), "Entrée carrelage salon parquet murs");
  recognizer->sendResult("murs blancs", true);
  EXPECT_EQ(screen->transcript(), "Entrée carrelage salon parquet murs blancs");

  const QList<std::pair<QString, QString>> errors = {
      {"error_network",
       "Reconnaissance vocale : problème réseau, le service n'a pas répondu — vérifiez la connexion et réessayez."},
      {"error_audio_error",
       "Micro indisponible : vérifiez le micro dans les réglages du système et qu'aucun autre programme ne l'utilise."},
      {"error_insufficient_permissions",
       "Reconnaissance vocale refusée : la clé du fournisseur d'IA manque ou n'est pas acceptée "
       "(Réglages → Intelligence Artificielle)."},
      {"error_server",
       "Reconnaissance vocale : le service de transcription a répondu par une erreur — réessayez dans un instant."},
      {"error_unavailable",
       "Dictée indisponible : le fournisseur d'IA choisi ne transcrit pas la voix (OpenAI ou Mistral le font, "
       "Réglages → Intelligence Artificielle)."},
      {"error_busy", "Reconnaissance vocale : erreur inattendue du moteur — réessayez."},
      {"error_no_match", ""},
  };
  // The false passed with each code marks an error that does not end the session, so the screen
  // goes on listening. The cases run in sequence on one banner: error_no_match comes last and must
  // leave it empty, although error_busy has just filled it.
  for (const auto& [code, text] : errors) {
    recognizer->sendError(code, false);
    EXPECT_EQ(banner(screen, "erreurDictee"), text) << code.toStdString();
    EXPECT_TRUE(screen->isListening());  // follows the recogniser, still listening
  }
  // Here the recogniser itself ends the session. The status line offers to complete the text
  // because the transcript is not empty; after clearAll it invites the user to begin instead.
  recognizer->sendStatus("done");
  EXPECT_FALSE(screen->isListening());
  EXPECT_EQ(screen->findChild<QLabel*>("statutDictee")->text(), "Appuyez pour compléter");

  screen->toggleListen();
  screen->toggleListen();  // a second tap stops
  EXPECT_FALSE(screen->isListening());
  // Each press asks the recogniser again whether it can listen.
  EXPECT_EQ(recognizer->initializations, 2);

  screen->clearAll();
  EXPECT_EQ(screen->transcript(), "");
  EXPECT_FALSE(screen->findChild<QToolButton*>("toutEffacer")->isVisibleTo(screen));
  EXPECT_EQ(screen->findChild<QLabel*>("statutDictee")->text(), "Appuyez pour commencer la dictée");
  // Clearing also forgets the finalised results kept for appending. Otherwise "cave" would come
  // after "murs blancs" instead of standing alone.
  recognizer->sendResult("cave", true);
  EXPECT_EQ(screen->transcript(), "cave");
}

// A dictation that ends with nothing recognised says what to do.
TEST_F(VoiceScreensTest, NothingRecognisedSaysWhatToDo) {
  auto recognizer = std::make_shared<FakeSpeechRecognizer>();
  Platform::setSpeechRecognizer(recognizer);
  auto* screen = openDictation();
  // Unlike in the previous test, true marks each error as final, so error_no_match now shows a
  // message and listening stops. The second pass also proves that a new press can start again
  // after such an end.
  for (const char* code : {"error_no_match", "error_speech_timeout"}) {
    screen->toggleListen();
    ASSERT_TRUE(screen->isListening()) << code;
    recognizer->sendError(code, true);
    EXPECT_EQ(banner(screen, "erreurDictee"), speechErrorMessage(code)) << code;
    // The comparison above would pass if both sides were empty, so the presence of a message is
    // checked separately.
    EXPECT_FALSE(banner(screen, "erreurDictee").isEmpty()) << code;
    EXPECT_FALSE(screen->isListening()) << code;
  }
}

TEST_F(VoiceScreensTest, ARecogniserThatDoesNotStartSaysSo) {
  auto recognizer = std::make_shared<DeafRecognizer>();
  recognizer->availableLocales = {{"de_DE", "Deutsch"}};
  Platform::setSpeechRecognizer(recognizer);
  auto* screen = openDictation();
  // The recogniser does receive the call, as listens[0] shows, but reports that it is not
  // listening. The screen must trust that state and not the mere fact of having asked.
  screen->toggleListen();
  EXPECT_FALSE(screen->isListening());
  EXPECT_EQ(recognizer->listens[0].localeId, SpeechListenOptions().localeId);  // no French: the engine's default
  EXPECT_EQ(banner(screen, "erreurDictee"),
            "L'écoute n'a pas démarré — réessayez, ou utilisez « Modifier » pour saisir au clavier.");
}

// The real recogniser behind a keyring that answers later, as the desktop's does: the first
// press waits for the provider and key, then records and the transcript fills; a provider
// without speech-to-text and a failing service are said in French, never as a code.
TEST_F(VoiceScreensTest, TheFirstPressWaitsForTheKeyringAndEveryErrorReadsInFrench) {
  const QString sentence = QString::fromUtf8("Salon avec parquet et deux fenêtres");
  QTemporaryDir audio;
  const QString file = audio.filePath("dictee.wav");
  speakFrench(sentence, file);
  auto later = std::make_shared<LaterSecureStore>();
  // The slow store gets the same provider and key as the usual one, so the delay is the only
  // difference. It is installed before the page opens.
  later->values = main.docs.secureStore->values;
  Platform::setSecureStore(later);
  int recordings = 0;
  // The factory is called once for each recording, which lets the counter tell a press that opened
  // the microphone from one refused earlier. Each call plays the same spoken file from its start.
  Platform::setSpeechRecognizer(std::make_shared<AISpeechRecognizer>([&]() -> std::unique_ptr<AudioInput> {
    ++recordings;
    return std::make_unique<WavFileInput>(file);
  }));
  // The handler reads this variable by reference, so changing it later alters the next answer
  // without installing a new handler.
  int status = 200;
  server.setHandler([&](const LocalHttpServer::Request& r) {
    // RIFF opens every WAV file. Answering 404 when it is absent means that the transcript can
    // only fill if the sound was really sent to the transcription path.
    if (r.target != "/v1/audio/transcriptions" || !r.body.contains("RIFF")) return LocalHttpServer::Response{404, "{}"};
    if (status != 200) return LocalHttpServer::Response{status, "{}"};
    return LocalHttpServer::Response{200, QByteArray::fromStdString(Json{{"text", sentence.toStdString()}}.dump())};
  });
  auto* screen = openDictation();
  ASSERT_NE(screen, nullptr);
  auto* mic = screen->findChild<QToolButton*>("micDictee");

  mic->click();
  // The screen shows that it is listening from the press on, even though recording cannot begin
  // until the key is known.
  EXPECT_TRUE(screen->isListening());
  EXPECT_EQ(recordings, 0);  // the keyring has not answered yet
  EXPECT_EVENTUALLY_EQ(screen->transcript(), sentence);
  EXPECT_EQ(recordings, 1);
  EXPECT_EQ(banner(screen, "erreurDictee"), QString());
  EXPECT_EVENTUALLY_TRUE(!screen->isListening());

  status = 500;
  mic->click();
  EXPECT_EVENTUALLY_EQ(banner(screen, "erreurDictee"),
                       QString("Reconnaissance vocale : le service de transcription a répondu par une erreur — "
                               "réessayez dans un instant."));
  EXPECT_FALSE(screen->isListening());
  // A failed transcription adds nothing and removes nothing: the sentence from the first press is
  // still there.
  EXPECT_EQ(screen->transcript(), sentence);

  // No provider is invalidated here, so the new choice must be found by the press itself. It is
  // refused before any recording: the count stays at 2, one for the success and one for the 500
  // answer.
  later->values = {{"ai_provider", "claude"}, {"ai_api_key_claude", "sk-test"}};
  mic->click();
  EXPECT_EVENTUALLY_EQ(banner(screen, "erreurDictee"), QString("Dictée indisponible : le fournisseur d'IA choisi ne transcrit pas la voix (OpenAI ou Mistral le font, "
              "Réglages → Intelligence Artificielle)."));
  EXPECT_FALSE(screen->isListening());
  EXPECT_EQ(recordings, 2);
}

TEST_F(VoiceScreensTest, PreviewAddsRemovesAndChecksRooms) {
  // The preview is pushed directly with an empty list of rooms, so neither a dictation nor a
  // request to the service is involved.
  router->push("/missions/" + missionId + "/mesurage/dictee/apercu", QVariantList{});
  QApplication::processEvents();
  auto* preview = qobject_cast<VoiceResultPreviewScreen*>(router->currentPage());
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->title(), "0 pièce(s) détectée(s)");
  EXPECT_TRUE(texts(preview->findChildren<QLabel*>()).contains("Ajoutez au moins une pièce avec le bouton +."));
  preview->findChild<QPushButton*>("creer")->click();
  EXPECT_EQ(alert(), std::make_pair(QString("Aucune pièce"), QString("Ajoutez au moins une pièce.")));

  preview->findChild<QToolButton*>("ajouterPiece")->click();
  preview->findChild<QToolButton*>("ajouterPiece")->click();
  QApplication::processEvents();
  EXPECT_EQ(preview->title(), "2 pièce(s) détectée(s)");
  // A new room takes its number from its place when added, the level RDC and an empty descriptif.
  // Removing the first room afterwards does not renumber the other, which remains "Pièce 2".
  EXPECT_EQ(preview->pieces()[1], Json::parse(R"({"nom":"Pièce 2","niveau":"RDC","descriptif":{}})"));
  preview->removePiece(0);
  QApplication::processEvents();
  auto* nom = preview->findChild<QLineEdit*>("nom");
  EXPECT_EQ(nom->text(), "Pièce 2");
  nom->selectAll();
  // Spaces alone count as no name. The refusal comes before any write, so the repository is still
  // empty at the end.
  typeText(nom, "   ");
  preview->create();
  EXPECT_EQ(alert(), std::make_pair(QString("Nom manquant"), QString("Chaque pièce doit avoir un nom.")));
  EXPECT_TRUE(repo().pieces().empty());
}

// Rooms made before a write is refused stay made and leave the list: "Créer" again makes
// only the others, never one twice.
TEST_F(VoiceScreensTest, PreviewMakesEachRoomOnceWhenAWriteIsRefused) {
  const QVariantList found{QVariantMap{{"nom", "Salon"}, {"niveau", "RDC"}},
                           QVariantMap{{"nom", "Chambre"}, {"niveau", "R+1"}},
                           QVariantMap{{"nom", "Bureau"}, {"niveau", "R+1"}}};
  router->push("/missions/" + missionId + "/mesurage/dictee/apercu", found);
  QApplication::processEvents();
  auto* preview = qobject_cast<VoiceResultPreviewScreen*>(router->currentPage());
  ASSERT_NE(preview, nullptr);
  SqliteDb& dossier = scope.read(dossierDbProvider, missionId)->db();
  // The trigger imitates a full disk for one room only. ABORT undoes just the refused insert, so
  // Salon, written before it, stays; Chambre fails, and Bureau after it is not made. The message
  // therefore counts one room made and two remain in the list.
  dossier.execute(
      "CREATE TRIGGER plein BEFORE INSERT ON pieces_mesures WHEN NEW.nom = 'Chambre' BEGIN "
      "SELECT RAISE(ABORT, 'disque plein'); END");
  preview->create();
  const auto [title, message] = alert();
  EXPECT_EQ(title, "Erreur");
  EXPECT_TRUE(message.startsWith("Impossible de créer les pièces : ")) << message.toStdString();
  EXPECT_TRUE(message.contains("1 pièce(s) déjà créée(s)")) << message.toStdString();
  ASSERT_EQ(preview->pieces().size(), 2);
  EXPECT_EQ(json::text(preview->pieces()[0], "nom"), "Chambre");

  dossier.execute("DROP TRIGGER plein");
  preview->create();
  // The result is not needed, but the call waits for the alert of the second attempt and closes
  // it.
  alert();
  QStringList names;
  for (const SqlRow& room : repo().pieces()) names << room.value("nom").toString();
  // Sorting leaves the order of creation out of the comparison. A list of exactly three names
  // shows that Salon was not written a second time.
  names.sort();
  EXPECT_EQ(names, QStringList({"Bureau", "Chambre", "Salon"}));
}

// What is dictated or typed until it is sent, and rooms corrected in the preview, are
// stored nowhere yet: leaving asks, and "Non" keeps them.
TEST_F(VoiceScreensTest, LeavingADictationOrItsCorrectedRoomsAsks) {
  auto recognizer = std::make_shared<FakeSpeechRecognizer>();
  recognizer->availableLocales = {{"fr-FR", "Français"}};
  Platform::setSpeechRecognizer(recognizer);
  auto* screen = openDictation();
  ASSERT_NE(screen, nullptr);
  screen->setEditing(true);
  typeText(screen->findChild<QPlainTextEdit*>("transcription"), "Entrée carrelage ");
  screen->setEditing(false);
  screen->toggleListen();
  recognizer->sendResult("salon parquet", true);
  ASSERT_EQ(screen->transcript(), "Entrée carrelage salon parquet");
  // The second press ends the listening, so the question that follows is about the unsent text and
  // not about a session still running.
  screen->toggleListen();
  screen->backButton()->click();
  QApplication::processEvents();
  QDialog* asked = dialog("abandonDialog");
  ASSERT_NE(asked, nullptr) << "leaving a dictation asks";
  press(asked, "Non");
  EXPECT_EQ(router->currentPage(), screen);
  EXPECT_EQ(screen->transcript(), "Entrée carrelage salon parquet");

  // Sent for analysis, the text is kept as the last dictation: the rooms found are the input.
  answerRooms(R"({"pieces":[{"nom":"Salon","niveau":"RDC"}]})");
  screen->findChild<QPushButton*>("analyser")->click();
  VoiceResultPreviewScreen* preview = nullptr;
  ASSERT_TRUE(waitFor([&] { return (preview = qobject_cast<VoiceResultPreviewScreen*>(router->currentPage())); },
                      10000));
  auto* nom = preview->findChild<QLineEdit*>("nom");
  nom->selectAll();
  // Renaming the room makes the preview differ from what the analysis returned. The new name must
  // survive the refusal to leave.
  typeText(nom, "Séjour");
  preview->backButton()->click();
  QApplication::processEvents();
  asked = dialog("abandonDialog");
  ASSERT_NE(asked, nullptr) << "leaving corrected rooms asks";
  press(asked, "Non");
  EXPECT_EQ(router->currentPage(), preview);
  EXPECT_EQ(json::text(preview->pieces()[0], "nom"), "Séjour");

  preview->backButton()->click();
  QApplication::processEvents();
  press(dialog("abandonDialog"), "Oui");
  EXPECT_TRUE(waitFor([&] { return qobject_cast<MesurageDashboardScreen*>(router->currentPage()) != nullptr; }, 5000))
      << "the dictation closes with its preview, asking nothing more";
  // The corrected rooms were given up, but the text was recorded when it was sent, so abandoning
  // the preview does not erase it.
  EXPECT_EQ(scope.read(lastVoiceTranscriptProvider)->value(), "Entrée carrelage salon parquet");
}

}  // namespace
