/*
 * Drives the voice sheet with a scripted recogniser and a scripted assistant, so that each partial
 * result, error and late answer comes when the test wants it. Text reaches the sheet by dictation
 * or typing, goes to the assistant with the room's name, and comes back as a list of units to be
 * checked before they are stored. Later tests open the sheet from a room's page and compare build
 * and update counts and widget pointers, to show what is refreshed in place. The recogniser is
 * process-wide state, which the fixture installs before each test and clears after it. Provider
 * settings are put into the scope before the sheet that is to use them is built.
 */
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "features/plomb/crep_composant_form.h"
#include "features/plomb/crep_dashboard_screen.h"
#include "features/plomb/crep_piece_screen.h"
#include "features/plomb/crep_providers.h"
#include "features/plomb/crep_voice_sheet.h"
#include "platform/platform.h"
#include "platform/speech_recognizer.h"
#include "services/ai_service.h"
#include "shared/chips.h"
#include "shared/info_banner.h"
#include "shared/bottom_sheet.h"
#include "shared/snack_bar.h"
#include "support/dossier_screen_fixture.h"
#include "support/sheet_rows.h"
#include "support/type_text.h"
#include "support/widget_text.h"
#include "support/own_style_sheets.h"

namespace {

// Answers what the test prepares, at once or when told.
class FakeAIService : public AIService {
 public:
  // Records the request before answering, so a held request is counted too. Without holdAnswer,
  // done runs inside this call, and the sheet has its answer before the click that asked for it
  // returns.
  void parseCrepUDs(const AIConfig&, const QString& text, const QString& pieceNom, CrepUdsDone done) override {
    calls << text + " | " + pieceNom;
    if (holdAnswer) {
      // The test finishes the request itself by calling pending, which leaves time to look at the
      // sheet while it waits.
      pending = std::move(done);
      return;
    }
    done(answer, error);
  }
  QStringList calls;
  QList<Json> answer;
  std::optional<QString> error;
  bool holdAnswer = false;
  CrepUdsDone pending;
};

class CrepVoiceSheetTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  CrepVoiceSheetTest() {
    recognizer = std::make_shared<FakeSpeechRecognizer>();
    Platform::setSpeechRecognizer(recognizer);
    ai = std::make_shared<FakeAIService>();
    scope.override(aiServiceProvider, std::shared_ptr<AIService>(ai));
  }
  // Platform keeps the recogniser beyond the fixture's life, so it is cleared here to keep this
  // fake out of the next test.
  ~CrepVoiceSheetTest() override { Platform::setSpeechRecognizer({}); }

  void configure(bool on) {
    auto config = std::make_shared<AsyncValue<AIConfig>>();
    // Ollama needs no key; OpenAI without one is not configured.
    AIConfig value;
    value.provider = on ? "ollama" : "openai";
    config->setValue(value);
    scope.override(aiConfigProvider, config);
  }
  std::shared_ptr<CrepRepository> repo() { return scope.read(crepRepoProvider, {"m1", "CREP"}); }
  CrepVoiceSheet* open() {
    sheet = new CrepVoiceSheet(scope, "Séjour", repo());
    show(sheet);
    return sheet;
  }
  // A hidden banner counts as empty, whatever text it still holds. isVisibleTo gives the right
  // answer even when the window itself has not been shown.
  QString banner() {
    auto* b = sheet->findChild<InfoBanner*>("erreurDictee");
    return b->isVisibleTo(sheet) ? b->text() : QString();
  }
  // The button opens the editor and then reads "Terminé", so this is called once per sheet. A test
  // that types more into the open editor calls typeText directly.
  void type(const QString& text) {
    sheet->findChild<QPushButton*>("modifierTranscription")->click();
    typeText(sheet->findChild<QPlainTextEdit*>("transcription"), text);
  }
  static Json ud(const char* text) { return json::parse(QString::fromUtf8(text)); }
  // A unit already stored in the room.
  void addUnit(const QString& id, int numUd, const QString& label = {}) {
    UniteDiagCrep existing;
    existing.id = id;
    existing.pieceNom = "Séjour";
    existing.numUd = numUd;
    existing.nomUdLabel = label;
    repo()->addUds({existing});
  }

  std::shared_ptr<FakeSpeechRecognizer> recognizer;
  std::shared_ptr<FakeAIService> ai;
  // Set by open(), or by the test when the sheet is opened through a page or showCrepVoiceSheet.
  // banner() and type() dereference it, so it must be set before either is called.
  CrepVoiceSheet* sheet = nullptr;
};

TEST_F(CrepVoiceSheetTest, WithoutAProviderTheAnalysisStaysDisabled) {
  open();
  auto* analyser = sheet->findChild<QPushButton*>("analyser");
  EXPECT_FALSE(analyser->isEnabled());
  EXPECT_TRUE(sheet->findChild<InfoBanner*>("iaNonConfiguree")->isVisibleTo(sheet));
  EXPECT_EQ(sheet->findChild<InfoBanner*>("iaNonConfiguree")->text(),
            QString("Aucun fournisseur IA configuré — Réglages → Intelligence Artificielle."));
  configure(true);
  auto* later = new CrepVoiceSheet(scope, "Séjour", repo());
  // This sheet is not handed to show(), so the test owns it and must free it.
  std::unique_ptr<QWidget> owner(later);
  EXPECT_TRUE(later->findChild<QPushButton*>("analyser")->isEnabled());
  EXPECT_FALSE(later->findChild<InfoBanner*>("iaNonConfiguree")->isVisibleTo(later));
}

TEST_F(CrepVoiceSheetTest, AnEmptyTranscriptAsksForTextAndCallsNothing) {
  configure(true);
  open();
  // Spaces alone must count as no text, even though the editor is not empty.
  type("   ");
  sheet->analyser();
  EXPECT_EQ(banner(), QString("Dictez ou saisissez une description avant d'envoyer."));
  EXPECT_TRUE(ai->calls.isEmpty());
}

TEST_F(CrepVoiceSheetTest, DictationsAppendToTheTranscript) {
  open();
  auto* status = sheet->findChild<QLabel*>("statutDictee");
  EXPECT_EQ(status->text(), QString("Appuyez pour dicter les composants"));
  sheet->toggleListen();
  ASSERT_EQ(recognizer->listens.size(), 1);
  EXPECT_EQ(recognizer->listens[0].localeId, QString("fr-FR"));
  EXPECT_EQ(recognizer->listens[0].listenForSeconds, 300);
  // Listening may last 300 seconds in all and survives a pause of up to 30, as a description of a
  // whole room needs.
  EXPECT_EQ(recognizer->listens[0].pauseForSeconds, 30);
  EXPECT_EQ(status->text(), QString("Écoute en cours… Appuyez pour arrêter"));
  // The listening state must not be coloured by a style sheet set on the sheet's own widgets, so
  // the list has to be empty.
  EXPECT_EQ(ownStyleSheets(sheet).join('\n').toStdString(), "");
  recognizer->sendResult("six murs");
  EXPECT_EQ(sheet->transcript(), QString("six murs"));
  // A later result of the same dictation replaces the earlier one. "six murs" followed by "six
  // murs plâtre" leaves "six murs plâtre", not both strings in a row.
  recognizer->sendResult("six murs plâtre", true);
  // Sent with false, these two codes put nothing in the banner. The loop further down sends the
  // same codes without that argument and then expects a sentence for each.
  recognizer->sendError("error_no_match", false);
  recognizer->sendError("error_speech_timeout", false);
  EXPECT_EQ(banner(), QString());
  // The recogniser can end the dictation by itself. The sheet must follow its status without a
  // press on the button.
  recognizer->sendStatus("done");
  EXPECT_FALSE(sheet->isListening());
  EXPECT_EQ(status->text(), QString("Appuyez pour compléter"));

  sheet->toggleListen();
  // A new dictation is joined with a space to what is already there, from its first partial result
  // on.
  recognizer->sendResult("sol béton");
  EXPECT_EQ(sheet->transcript(), QString("six murs plâtre sol béton"));
  recognizer->sendResult("sol béton", true);
  // This press stops the second dictation and must neither drop nor repeat its words. It starts
  // nothing, so of the three presses so far only two initialise the recogniser.
  sheet->toggleListen();
  EXPECT_EQ(sheet->transcript(), QString("six murs plâtre sol béton"));
  // Each press asks the recogniser again whether it can listen.
  EXPECT_EQ(recognizer->initializations, 2);

  // Every code reads as a French sentence, never as the code.
  for (const char* code : {"error_network", "error_audio_error", "error_insufficient_permissions", "error_server",
                           "error_unavailable", "error_settings_timeout", "error_busy", "error_no_match",
                           "error_speech_timeout", "error_answer_too_large"}) {
    // Each error has to end the listening, or this press would stop the dictation instead of
    // starting one and the assertion below would fail for the next code.
    sheet->toggleListen();
    ASSERT_TRUE(sheet->isListening()) << code;
    recognizer->sendError(code);
    EXPECT_EQ(banner(), speechErrorMessage(code)) << code;
    EXPECT_FALSE(banner().contains("error_")) << code;
    EXPECT_FALSE(sheet->isListening()) << code;
  }
  EXPECT_EQ(speechErrorMessage("error_network"),
            QString("Reconnaissance vocale : problème réseau, le service n'a pas répondu — vérifiez la connexion et "
                    "réessayez."));
  EXPECT_FALSE(sheet->isListening());
}

// What is typed while the words are at the service stays beside them, and a second
// dictation answered after the first keeps both.
TEST_F(CrepVoiceSheetTest, TypingWhileTheWordsAreOnTheirWayKeepsBoth) {
  configure(true);
  open();
  type("six murs");
  sheet->toggleListen();
  // Kept aside because the next dictation installs its own listener, while this one's words are
  // still to come.
  auto first = recognizer->resultListener;
  typeText(sheet->findChild<QPlainTextEdit*>("transcription"), ", sol béton");
  // The first press ends the first dictation and the second starts another, whose place in the
  // text is after ", sol béton".
  sheet->toggleListen();
  sheet->toggleListen();
  auto second = recognizer->resultListener;
  // The words go in where their dictation began, right after "six murs", which gives "six murs
  // plâtre peinture, sol béton". The second answer must allow for that shift and still land at the
  // end.
  first("plâtre peinture", true);
  second("plafond plâtre", true);
  EXPECT_EQ(sheet->transcript(), QString("six murs plâtre peinture, sol béton plafond plâtre"));
}

TEST_F(CrepVoiceSheetTest, WithoutARecogniserTheTextIsTyped) {
  recognizer->available = false;
  configure(true);
  open();
  // The press is answered with an explanation, and no listening request reaches the recogniser.
  // Typing has to remain a full way in.
  sheet->findChild<QToolButton*>("micDictee")->click();
  EXPECT_EQ(banner(), QString("Dictée indisponible : le fournisseur d'IA choisi ne transcrit pas la voix (OpenAI ou "
                              "Mistral le font, Réglages → Intelligence Artificielle)."));
  EXPECT_TRUE(recognizer->listens.isEmpty());
  type("porte P1 bois");
  EXPECT_EQ(sheet->findChild<QPushButton*>("modifierTranscription")->text(), QString("Terminé"));
  // Analysed while the editor is still open, so the typed text must count without "Terminé" being
  // pressed first.
  sheet->findChild<QPushButton*>("analyser")->click();
  EXPECT_EQ(ai->calls, QStringList({"porte P1 bois | Séjour"}));
}

TEST_F(CrepVoiceSheetTest, DetectedUnitsAreNumberedAfterTheHighestAndKeepTheirClass) {
  configure(true);
  // Unit 12 is the only one stored. Numbering has to follow the highest number rather than the
  // count, so the new units get 13, 14 and 15 and not 2, 3 and 4.
  addUnit("x", 12);
  // Each answer tests a different reading. The wall's 0.4 and 0.6 are low although the assistant
  // gives class 2, the door's 2.5 goes with class 3, and the floor gives its first measure as text
  // with a decimal comma and its second as "n/a".
  ai->answer = {
      ud(R"({"nom_ud":"Mur","nom_ud_label":"Mur A","repere_plan":"A","substrat":"plâtre","revetement_apparent":"peinture","mesure1":0.4,"mesure2":0.6,"classement":2,"raison_non_mesure":"","type_degradation":"","observations":""})"),
      ud(R"({"nom_ud":"Porte","nom_ud_label":"Porte P1","repere_plan":"P1","substrat":"bois","revetement_apparent":"peinture","mesure1":2.5,"mesure2":null,"classement":3,"raison_non_mesure":"","type_degradation":"","observations":"écaillée"})"),
      ud(R"({"nom_ud":"Sol","nom_ud_label":"Sol","repere_plan":"","substrat":"béton","revetement_apparent":"peinture","mesure1":"0,5","mesure2":"n/a","classement":1,"raison_non_mesure":"Élément récent","type_degradation":"","observations":""})")};
  open();
  type("murs, porte P1, sol");
  sheet->findChild<QPushButton*>("analyser")->click();
  settle();
  ASSERT_TRUE(sheet->detected().has_value());
  EXPECT_TRUE(labelTexts(sheet).contains("3 UD(s) détectée(s) — vérifiez avant d'ajouter"));
  // The line joins only the parts that have a value: the door's null second measure and its empty
  // reason leave no gap or stray separator.
  EXPECT_TRUE(labelTexts(sheet).contains("bois · peinture · M1 2.5 · écaillée"));
  EXPECT_NE(buttonWithText(sheet, "Ajouter 3 UD(s)"), nullptr);
  buttonWithText(sheet, "Ajouter 3 UD(s)")->click();

  const auto units = repo()->uds();
  ASSERT_EQ(units.size(), 4);
  EXPECT_EQ(units[1].numUd, 13);
  EXPECT_EQ(units[2].numUd, 14);
  EXPECT_EQ(units[3].numUd, 15);
  // The measures win over the assistant here: class 2 was proposed, but 0.4 and 0.6 bring the wall
  // to 0.
  EXPECT_EQ(units[1].classement, 0) << "measured below the threshold";
  EXPECT_EQ(units[2].classement, 3) << "the assistant's class when positive";
  // An empty string in the answer is stored as no value, so later code can tell an absent reason
  // from a given one.
  EXPECT_FALSE(units[1].raisonNonMesure.has_value());
  EXPECT_FALSE(units[1].typeDegradation.has_value());
  EXPECT_EQ(units[1].zone, QString());
  // "0,5" is read as 0.5, while "n/a" becomes an absent measure rather than zero.
  EXPECT_EQ(units[3].mesure1, 0.5);
  EXPECT_FALSE(units[3].mesure2.has_value());
  EXPECT_EQ(units[3].raisonNonMesure, std::optional<QString>("Élément récent"));
  EXPECT_EQ(units[3].pieceNom, QString("Séjour"));
}

TEST_F(CrepVoiceSheetTest, EveryRowLiesInTheSheetBeforeAndAfterTheAnalysis) {
  configure(true);
  ai->answer = {
      ud(R"({"nom_ud":"Mur","nom_ud_label":"Mur A","repere_plan":"A","substrat":"plâtre","revetement_apparent":"peinture","mesure1":0.4,"mesure2":0.6,"classement":2,"raison_non_mesure":"","type_degradation":"","observations":""})"),
      ud(R"({"nom_ud":"Mur","nom_ud_label":"Mur B","repere_plan":"B","substrat":"plâtre","revetement_apparent":"peinture","mesure1":0.3,"mesure2":null,"classement":1,"raison_non_mesure":"","type_degradation":"","observations":""})"),
      ud(R"({"nom_ud":"Porte","nom_ud_label":"Porte P1","repere_plan":"P1","substrat":"bois","revetement_apparent":"peinture","mesure1":2.5,"mesure2":null,"classement":3,"raison_non_mesure":"","type_degradation":"","observations":"écaillée"})"),
      ud(R"({"nom_ud":"Fenêtre","nom_ud_label":"Fenêtre F1","repere_plan":"F1","substrat":"bois","revetement_apparent":"vernis","mesure1":0.2,"mesure2":null,"classement":1,"raison_non_mesure":"","type_degradation":"","observations":""})"),
      ud(R"({"nom_ud":"Plinthe","nom_ud_label":"Plinthes","repere_plan":"","substrat":"bois","revetement_apparent":"peinture","mesure1":0.1,"mesure2":null,"classement":1,"raison_non_mesure":"","type_degradation":"","observations":""})"),
      ud(R"({"nom_ud":"Sol","nom_ud_label":"Sol","repere_plan":"","substrat":"béton","revetement_apparent":"peinture","mesure1":"0,5","mesure2":"n/a","classement":1,"raison_non_mesure":"Élément récent","type_degradation":"","observations":""})")};
  // The rows' positions are compared with the panel's, so the window is really shown and laid out.
  window.show();
  BottomSheet* frame = showCrepVoiceSheet(&window, scope, "Séjour", repo());
  ASSERT_NE(frame, nullptr);
  settle();
  // An empty string means that no row was found outside the panel. It is checked first with the
  // input alone, then again once six units have made the content taller.
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  sheet = window.findChild<CrepVoiceSheet*>();
  ASSERT_NE(sheet, nullptr);
  type("murs A et B, porte P1, fenêtre F1, plinthes, sol");
  sheet->findChild<QPushButton*>("analyser")->click();
  settle();
  ASSERT_TRUE(sheet->detected().has_value());
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "") << "with the six units found after it opened";
  frame->done(0);
  settle();
}

TEST_F(CrepVoiceSheetTest, EmptyAnswersAndErrorsShowInTheBanner) {
  configure(true);
  open();
  type("rien");
  auto* analyser = sheet->findChild<QPushButton*>("analyser");
  // With an immediate answer the busy state would be over before click() returned, so the answer
  // is held to observe it.
  ai->holdAnswer = true;
  analyser->click();
  EXPECT_EQ(analyser->text(), QString("Analyse en cours..."));
  EXPECT_FALSE(analyser->isEnabled());
  // An empty list without an error still counts as a failed analysis: the user gets a hint,
  // detected() stays without a value and the button opens again for another try.
  ai->pending({}, std::nullopt);
  EXPECT_EQ(banner(), QString("L'IA n'a pas pu identifier de composants. Essayez de reformuler."));
  EXPECT_FALSE(sheet->detected().has_value());
  EXPECT_TRUE(analyser->isEnabled());

  ai->holdAnswer = false;
  // The "Exception: " prefix is for programmers and must be cut before the message is shown.
  ai->error = QString("Exception: Impossible de parser la réponse IA CREP : pas de JSON.");
  analyser->click();
  EXPECT_EQ(banner(), QString("Impossible de parser la réponse IA CREP : pas de JSON."));
  // A failed analysis must not cost the user the text, which would otherwise have to be dictated
  // again.
  EXPECT_EQ(sheet->transcript(), QString("rien"));
}

TEST_F(CrepVoiceSheetTest, RemovingEveryDetectedUnitReturnsToInput) {
  configure(true);
  ai->answer = {ud(R"({"nom_ud":"Mur","nom_ud_label":"Mur A","classement":0})"),
                ud(R"({"nom_ud":"Sol","nom_ud_label":"Sol","classement":0})")};
  open();
  type("mur A et sol");
  sheet->analyser();
  settle();
  sheet->findChild<QToolButton*>("retirerUd")->click();
  // Lets the removal finish, so that the next findChild meets the button of the unit that is left.
  settle();
  EXPECT_EQ(sheet->detected()->size(), 1);
  EXPECT_NE(buttonWithText(sheet, "Ajouter 1 UD(s)"), nullptr);
  sheet->findChild<QToolButton*>("retirerUd")->click();
  settle();
  // Removing the last unit resets detected() to no value instead of leaving an empty list. That is
  // what brings the input and its button back, with the transcript intact.
  EXPECT_FALSE(sheet->detected().has_value());
  EXPECT_TRUE(sheet->findChild<QPushButton*>("analyser")->isVisibleTo(sheet));
  EXPECT_EQ(sheet->transcript(), QString("mur A et sol"));
  EXPECT_TRUE(repo()->uds().isEmpty());
}

// The detected units are listed once: a unit removed takes its line only. Closing the
// sheet without adding tells no page; adding shows the units on the room in place and
// tells the other pages.
TEST_F(CrepVoiceSheetTest, OnlyAnAdditionReachesThePages) {
  configure(true);
  addUnit("u", 1, "Mur A");
  ai->answer = {ud(R"({"nom_ud":"Mur","nom_ud_label":"Mur B","substrat":"plâtre","classement":0})"),
                ud(R"({"nom_ud":"Sol","nom_ud_label":"Sol","substrat":"béton","classement":0})"),
                ud(R"({"nom_ud":"Porte","nom_ud_label":"Porte P1","substrat":"bois","classement":0})")};
  // The dashboard stands for the other pages, and the room's page is the one that opens the sheet.
  auto* home = show(new CrepDashboardScreen(scope, "m1", "CREP"));
  auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", "Séjour"));
  settle();
  // Cards are keyed by unit id, so the same unit's widget can be compared before and after the
  // addition. Hidden cards are left out.
  auto roomCards = [&] {
    QHash<QString, QWidget*> byId;
    for (QWidget* w : room->findChildren<QWidget*>("udCard"))
      if (w->isVisibleTo(room)) byId.insert(w->property("udId").toString(), w);
    return byId;
  };
  auto openSheet = [&] {
    room->findChild<QToolButton*>("dicteeIa")->click();
    settle();
    sheet = window.findChild<CrepVoiceSheet*>();
    EXPECT_NE(sheet, nullptr);
    return window.findChild<BottomSheet*>();
  };
  auto detectedLines = [&] {
    QList<QWidget*> lines;
    for (QWidget* w : sheet->findChildren<QWidget*>("udDetectee"))
      if (w->isVisibleTo(sheet)) lines << w;
    return lines;
  };
  QWidget* card = roomCards().value("u");
  ASSERT_NE(card, nullptr);
  // Builds and updates are counted separately: a build remakes the page, while an update refreshes
  // it in place. Later checks compare with these starting values.
  const int roomBuilds = room->buildCount();
  const int homeBuilds = home->buildCount();
  const int homeUpdates = home->updateCount();

  BottomSheet* frame = openSheet();
  ASSERT_NE(frame, nullptr);
  type("mur B, sol, porte P1");
  sheet->analyser();
  settle();
  const QList<QWidget*> lines = detectedLines();
  ASSERT_EQ(lines.size(), 3);
  // Takes out the middle line, so a sheet that rebuilt its list or removed by a wrong index would
  // show up in the pointer comparison below.
  lines[1]->findChild<QToolButton*>("retirerUd")->click();
  settle();
  EXPECT_EQ(detectedLines(), QList<QWidget*>({lines[0], lines[2]})) << "the other lines stay";
  EXPECT_TRUE(labelTexts(sheet).contains("2 UD(s) détectée(s) — vérifiez avant d'ajouter"));
  EXPECT_NE(buttonWithText(sheet, "Ajouter 2 UD(s)"), nullptr);
  // Starts and stops a dictation only to make the sheet refresh itself while the list is on show.
  sheet->toggleListen();
  sheet->toggleListen();
  EXPECT_EQ(detectedLines(), QList<QWidget*>({lines[0], lines[2]})) << "a refresh makes no line again";
  // done() closes the frame at once. leave(), used in the test on abandoning, is the way out that
  // asks first.
  frame->done(BottomSheet::kDismissed);
  settle();
  EXPECT_EQ(room->buildCount(), roomBuilds);
  EXPECT_EQ(home->updateCount(), homeUpdates);
  EXPECT_EQ(repo()->uds().size(), 1);

  frame = openSheet();
  // The typed text does not matter to the fake, which gives its three prepared units again. The
  // removal made in the first sheet must not carry over.
  type("mur B et sol");
  sheet->analyser();
  settle();
  ASSERT_NE(buttonWithText(sheet, "Ajouter 3 UD(s)"), nullptr);
  buttonWithText(sheet, "Ajouter 3 UD(s)")->click();
  settle();
  EXPECT_EQ(window.findChild<CrepVoiceSheet*>(), nullptr) << "the sheet closed";
  EXPECT_EQ(room->buildCount(), roomBuilds) << "shown in place";
  const QHash<QString, QWidget*> after = roomCards();
  EXPECT_EQ(after.size(), 4);
  // The same pointer shows that the existing card was kept and the new ones were put beside it.
  EXPECT_EQ(after.value("u"), card);
  QStringList titles;
  for (QWidget* w : after) titles << w->findChild<QLabel*>("udTitle")->text();
  // A QHash has no fixed order, so the titles are sorted before they are compared.
  titles.sort();
  EXPECT_EQ(titles, QStringList({"#1 · Mur A", "#2 · Mur B", "#3 · Sol", "#4 · Porte P1"}));
  // The three units are stored as one change, so the dashboard is told once and not three times.
  EXPECT_EQ(home->updateCount(), homeUpdates + 1);
  EXPECT_EQ(home->buildCount(), homeBuilds) << "in place";
  QString subtitle;
  // Has the dashboard make its cards first, so that the lookup below can find the one for this
  // room.
  home->makeEveryCard();
  for (QWidget* w : home->findChildren<QWidget*>("pieceCard"))
    if (w->property("pieceNom").toString() == "Séjour") subtitle = w->findChild<QLabel*>("pieceSubtitle")->text();
  EXPECT_EQ(subtitle, QString("4 UD(s)")) << "the home follows";
}

// A dictation typed, then analysed, is kept nowhere else: the sheet left as Escape leaves it asks
// before dropping it, "Non" keeps it as it was.
TEST_F(CrepVoiceSheetTest, ADictationIsNotDroppedUnasked) {
  configure(true);
  ai->answer = {ud(R"({"nom_ud":"Mur","nom_ud_label":"Mur B","substrat":"plâtre","classement":0})")};
  window.show();
  // Clicks the named button of the visible question and reports whether there was one, so false
  // means that the sheet asked nothing. It returns straight after the click, because the dialog
  // may be closing and its children should not be visited further.
  const auto abandon = [&](const char* label) {
    for (QDialog* d : window.findChildren<QDialog*>("abandonDialog"))
      if (d->isVisible())
        for (QPushButton* b : d->findChildren<QPushButton*>())
          if (b->text() == QString::fromUtf8(label)) return b->click(), true;
    return false;
  };
  // Both stages are at risk: text that was only typed, and units found but not yet added.
  for (const bool analysed : {false, true}) {
    SCOPED_TRACE(analysed ? "analysed" : "typed");
    // A QPointer turns null when the frame is deleted, which makes the check after "Non"
    // meaningful.
    QPointer<BottomSheet> frame = showCrepVoiceSheet(&window, scope, "Séjour", repo());
    settle();
    sheet = window.findChild<CrepVoiceSheet*>();
    ASSERT_NE(sheet, nullptr);
    type("mur B");
    if (analysed) {
      sheet->analyser();
      settle();
      ASSERT_TRUE(sheet->detected().has_value());
    }
    frame->leave(BottomSheet::kDismissed);
    settle();
    ASSERT_TRUE(abandon("Non")) << "dropped unasked";
    settle();
    ASSERT_TRUE(frame);
    EXPECT_EQ(sheet->transcript(), "mur B");
    // "Non" must also keep the stage: the units are still listed if there were any, and none
    // appear if there were not.
    EXPECT_EQ(sheet->detected().has_value(), analysed);
    frame->leave(BottomSheet::kDismissed);
    settle();
    ASSERT_TRUE(abandon("Oui"));
    settle();
    EXPECT_EQ(window.findChild<CrepVoiceSheet*>(), nullptr);
  }
  EXPECT_TRUE(repo()->uds().isEmpty());
}

// The room's page shows the units the voice sheet or the component form adds as its own
// write, once, without a build; another screen's write to the room made in the same turn of
// the event loop, just before, shows with them.
TEST_F(CrepVoiceSheetTest, TheAdditionIsTheRoomsOwnWriteAndAnotherScreensShowsWithIt) {
  configure(true);
  ai->answer = {ud(R"({"nom_ud":"Mur","nom_ud_label":"Mur B","substrat":"plâtre","classement":0})")};
  struct Case {
    const char* name;
    bool byVoice;
    bool another;
    // Each case has a room of its own because the units of earlier cases stay in the repository.
    // Titles are read per room, but numbers run through the whole mission: every case stores a
    // "#1", and the additions still become 2, 3, 4 and 5.
    QString room;
    QString added;  // its title, numbered after the highest unit of the mission
  };
  for (const Case& c : {Case{"voice, alone", true, false, "Séjour", "#2 · Mur B"},
                        Case{"voice, another screen writes", true, true, "Cuisine", "#3 · Mur B"},
                        Case{"form, alone", false, false, "Bureau", "#4 · Plafond"},
                        Case{"form, another screen writes", false, true, "Cave", "#5 · Plafond"}}) {
    SCOPED_TRACE(c.name);
    UniteDiagCrep existing;
    existing.id = c.room + "1";
    existing.pieceNom = c.room;
    existing.numUd = 1;
    existing.nomUdLabel = "Mur A";
    repo()->addUds({existing});
    auto* room = show(new CrepPieceScreen(scope, "m1", "CREP", c.room));
    settle();
    const int builds = room->buildCount();
    const int updates = room->updateCount();

    // The two ways of adding end in different buttons, so the common base type holds whichever one
    // the case uses.
    QAbstractButton* add = nullptr;
    if (c.byVoice) {
      room->findChild<QToolButton*>("dicteeIa")->click();
      settle();
      sheet = window.findChild<CrepVoiceSheet*>();
      ASSERT_NE(sheet, nullptr);
      type("mur B");
      sheet->analyser();
      settle();
      add = buttonWithText(sheet, "Ajouter 1 UD(s)");
    } else {
      ComposantForm* form = room->showComposantForm();
      ASSERT_NE(form, nullptr);
      settle();
      form->findChild<ChoiceChips*>("composants")->chip("Plafond")->click();
      form->findChild<ChoiceChips*>("substrats")->chip("Plâtre")->click();
      add = form->findChild<QPushButton*>("validerComposant");
    }
    ASSERT_NE(add, nullptr);
    if (c.another)  // not told yet
      repo()->editUds({{existing.id, [](UniteDiagCrep& u) { u.nomUdLabel = "Mur Z"; }}});
    add->click();
    settle();

    QStringList titles;
    for (QWidget* w : room->findChildren<QWidget*>("udCard"))
      if (w->isVisibleTo(room)) titles << w->findChild<QLabel*>("udTitle")->text();
    titles.sort();
    // With another writer, "Mur Z" must appear as well. A page that treated everything pending as
    // its own write would go on showing "Mur A".
    EXPECT_EQ(titles, QStringList({c.another ? "#1 · Mur Z" : "#1 · Mur A", c.added}));
    EXPECT_EQ(room->buildCount(), builds) << "shown in place";
    // Another screen's write is followed once more after the page's own, which it shows.
    EXPECT_EQ(room->updateCount(), updates + (c.another ? 1 : 0)) << "its own addition not followed again";
    // Removed before the next case, so that this page does not stay behind to follow the writes
    // made for another room.
    delete room;
    settle();
  }
}

TEST_F(CrepVoiceSheetTest, AFailedWriteKeepsTheSheetOpen) {
  configure(true);
  ai->answer = {ud(R"({"nom_ud":"Mur","nom_ud_label":"Mur A","classement":0})")};
  open();
  type("mur A");
  sheet->analyser();
  settle();
  repo()->diag();
  // The trigger refuses updates of diag_crep but would let an insert through, so the failure
  // depends on the units being saved by an update.
  dossierDb().execute("CREATE TRIGGER bloque BEFORE UPDATE ON diag_crep BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
  bool closed = false;
  QObject::connect(sheet, &CrepVoiceSheet::closeRequested, [&] { closed = true; });
  // The write fails inside this call. The sheet must then report the error and not ask to be
  // closed, since closing would lose the units it alone holds.
  sheet->confirm();
  EXPECT_FALSE(closed);
  ASSERT_NE(SnackBar::current(sheet), nullptr);
  EXPECT_TRUE(SnackBar::current(sheet)->message().startsWith("Erreur : "));
  // The units are still there after the failure, so the user can try again without a new analysis.
  EXPECT_TRUE(sheet->detected().has_value());
}

}  // namespace
