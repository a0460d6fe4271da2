/*
 * Runs spoken French through to stored units, with the real recogniser and assistant service
 * pointed at a local HTTP server. The fixture writes the sentence to a WAV file, which the
 * recogniser reads in place of a microphone. The sheet first sends the sound to be transcribed,
 * then sends the resulting text to be analysed, and the server refuses either request if its
 * content is not what the step before should have produced. A second test covers the recogniser's
 * state once the sheet is gone.
 */
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include "features/plomb/crep_providers.h"
#include "features/plomb/crep_voice_sheet.h"
#include "platform/audio_input.h"
#include "platform/platform.h"
#include "services/ai_speech_recognizer.h"
#include "services/service_urls.h"
#include "support/dossier_screen_fixture.h"
#include "support/local_http_server.h"
#include "support/spoken_french.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"
#include "support/widget_text.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

constexpr const char* kSpoken = "Deux murs en plâtre peints et une porte en bois";

// The lead dictation sheet with the real recogniser and the real assistant service, both
// talking to one local stand-in for the provider.
class CrepVoiceDictationTest : public ::testing::Test, public DossierScreenFixture {
 protected:
  CrepVoiceDictationTest() {
    // The base URL and the stored key must be in place before a sheet is built, since the sheet
    // opens its analysis only for a configured provider.
    docs.preferences->setString(ServiceUrls::kOpenAiKey, server.baseUrl());
    docs.secureStore->values = {{"ai_provider", "openai"}, {"ai_api_key_openai", "sk-SECRET"}};
    speakFrench(QString::fromUtf8(kSpoken), audio.filePath("dictee.wav"));
    const QString file = audio.filePath("dictee.wav");
    Platform::setSpeechRecognizer(std::make_shared<AISpeechRecognizer>(
        [file]() -> std::unique_ptr<AudioInput> { return std::make_unique<WavFileInput>(file); }));
    server.setHandler([this](const Request& r) { return answer(r); });
  }

  Response answer(const Request& r) {
    paths << r.target;
    if (r.target == "/v1/audio/transcriptions") {
      // The upload must carry the language field set to fr, a RIFF header and the WAV content
      // type. Otherwise the 400 leaves the transcript without the spoken sentence and the test's
      // wait fails.
      const bool wav = r.body.contains("name=\"language\"\r\n\r\nfr\r\n") && r.body.contains("RIFF") &&
                       r.body.contains("Content-Type: audio/wav");
      if (!wav) return {400, "{}"};
      return {200, Json{{"text", kSpoken}}.dump().c_str()};
    }
    if (r.target == "/v1/chat/completions") {
      const Json body = Json::parse(r.body.toStdString());
      const QString user = json::getString(body["messages"][1], "content");
      // Ties the two requests together: the analysis is answered only if the transcribed sentence
      // reached the user message.
      if (!user.contains(QString::fromUtf8(kSpoken))) return {400, "{}"};
      const Json units = {
          {"uds",
           Json::array({{{"nom_ud", "Mur"}, {"nom_ud_label", "Mur A"}, {"substrat", "plâtre"},
                         {"revetement_apparent", "peinture"}, {"mesure1", 0.3}, {"classement", 0}},
                        {{"nom_ud", "Porte"}, {"nom_ud_label", "Porte P1"}, {"substrat", "bois"},
                         {"revetement_apparent", "peinture"}, {"classement", 1}}})}};
      // The units travel as JSON text inside the message's content, so they are dumped once on
      // their own and again within the envelope.
      return {200, Json{{"choices", Json::array({{{"message", {{"content", units.dump()}}}}})}}.dump().c_str()};
    }
    return {404, "{}"};
  }

  TempDocuments docs;
  LocalHttpServer server;
  QTemporaryDir audio;
  QStringList paths;
};

TEST_F(CrepVoiceDictationTest, DictatedComponentsBecomeTheRoomsUnits) {
  auto repo = scope.read(crepRepoProvider, {"m1", "CREP"});
  auto* sheet = show(new CrepVoiceSheet(scope, "Séjour", repo));
  auto* analyser = sheet->findChild<QPushButton*>("analyser");
  EXPECT_EVENTUALLY_TRUE(analyser->isEnabled());

  sheet->findChild<QToolButton*>("micDictee")->click();
  EXPECT_TRUE(sheet->isListening());
  EXPECT_EVENTUALLY_EQ(sheet->transcript(), QString::fromUtf8(kSpoken));
  EXPECT_FALSE(sheet->isListening());

  analyser->click();
  EXPECT_EVENTUALLY_TRUE(sheet->detected().has_value());
  settle();
  // Exact equality also rules out a repeated or additional request.
  EXPECT_EQ(paths, QStringList({"/v1/audio/transcriptions", "/v1/chat/completions"}));
  QPushButton* add = buttonWithText(sheet, "Ajouter 2 UD(s)");
  ASSERT_NE(add, nullptr);
  add->click();
  const auto units = repo->uds();
  ASSERT_EQ(units.size(), 2);
  EXPECT_EQ(units[0].nomUdLabel, QString("Mur A"));
  EXPECT_EQ(units[0].substrat, QString("plâtre"));
  EXPECT_EQ(units[1].nomUdLabel, QString("Porte P1"));
  // The reply names no room, so this value can only come from the sheet's constructor argument.
  EXPECT_EQ(units[1].pieceNom, QString("Séjour"));
}

TEST_F(CrepVoiceDictationTest, ClosingTheSheetStopsListening) {
  auto repo = scope.read(crepRepoProvider, {"m1", "CREP"});
  auto* sheet = show(new CrepVoiceSheet(scope, "Séjour", repo));
  sheet->findChild<QToolButton*>("micDictee")->click();
  ASSERT_TRUE(Platform::speechRecognizer().isListening());
  // Deleted directly, without a press on the microphone or a close request, so stopping has to
  // happen on destruction.
  delete sheet;
  EXPECT_FALSE(Platform::speechRecognizer().isListening());
}

}  // namespace
