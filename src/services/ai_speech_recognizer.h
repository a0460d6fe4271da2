#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "platform/audio_input.h"
#include "platform/speech_recognizer.h"
#include "services/ai_service.h"

class HttpClient;
struct HttpResponse;
class QTemporaryFile;

// French dictation through the configured AI provider: the microphone is recorded into a
// temporary WAV file until the user stops, the listening limit is reached or the silence
// lasts the pause limit; the file then goes to the provider's transcription endpoint and
// is removed, and the text comes back as the final result. One recording at a time: a
// new one ends the one under way, which is still transcribed for its own listener.
//
// Errors: "error_audio_error" (no microphone, or it failed), "error_insufficient_permissions"
// (no key, or the provider refused it), "error_network" (no answer, time-out),
// "error_no_match" (nothing heard or recognised), "error_answer_too_large" (an answer past
// the size cap), "error_server" (any other answer),
// "error_unavailable" (the provider transcribes nothing) and "error_settings_timeout" (the
// keyring did not give the provider and key within its time limit).
//
// The provider and key come from the keyring, which answers later: `prepare` waits for
// them (on the event loop, never holding the window) before saying whether listening
// may start, and the next `listen` uses what it read.
class AISpeechRecognizer : public QObject, public SpeechRecognizer {
  Q_OBJECT
 public:
  using InputFactory = std::function<std::unique_ptr<AudioInput>()>;
  // Limits when the caller gives none.
  static constexpr int kListenSeconds = 60;
  static constexpr int kPauseSeconds = 5;
  // A sample louder than this (about -35 dBFS) is sound; anything quieter is silence.
  static constexpr int kSilenceLevel = 600;
  // How long the keyring may take to give the settings.
  static constexpr int kSettingsWaitMs = 10000;

  explicit AISpeechRecognizer(InputFactory input = openMicrophone, HttpClient* http = nullptr,
                              int timeoutMs = AIService::kRequestTimeoutMs, int settingsWaitMs = kSettingsWaitMs);
  ~AISpeechRecognizer() override;

  // False when the provider last read has no speech-to-text; the settings are read again
  // each time.
  bool initialize(StatusListener onStatus, ErrorListener onError = {}) override;
  // Ready once the settings are read: "error_unavailable" for a provider without
  // speech-to-text, "error_settings_timeout" when the keyring does not answer in time.
  void prepare(StatusListener onStatus, ErrorListener onError, ReadyListener ready) override;
  void listen(const SpeechListenOptions& options, ResultListener onResult) override;
  // Ends the recording under way; what was said is still transcribed.
  void stop() override;
  bool isListening() const override { return listening_; }
  QList<SpeechLocale> locales() const override;

  // Whether the provider has a speech-to-text endpoint, and which model it is asked for.
  static bool transcribes(const QString& provider);
  static QString transcriptionModel(const QString& provider);
  // What an answer of the speech-to-text service gives: its text, or the error code
  // ("error_network", "error_answer_too_large", "error_insufficient_permissions",
  // "error_server", "error_no_match").
  struct Transcription {
    QString text;
    QString error;
  };
  static Transcription readTranscription(const HttpResponse& response);

 private:
  struct Recording;
  // Reads the settings; done gets them, or nothing once the time limit has passed. A
  // read that a newer one replaced answers nobody.
  void readSettings(std::function<void(std::optional<AIConfig>)> done);
  void begin(const AIConfig& config, const SpeechListenOptions& options, ResultListener onResult);
  void onSamples(const QByteArray& pcm);
  void finish(bool failed);
  void transcribe(const AIConfig& config, const QByteArray& wav, ResultListener onResult);
  void fail(const QString& code);
  void status(const QString& status);

  InputFactory inputFactory_;
  HttpClient* http_;
  int timeoutMs_;
  int settingsWaitMs_;
  StatusListener onStatus_;
  ErrorListener onError_;
  std::optional<QString> provider_;  // the provider of the settings last read
  std::optional<AIConfig> prepared_;  // read by prepare, for the next listen
  int reads_ = 0;                     // settings reads started
  bool listening_ = false;
  int generation_ = 0;  // a settings read that comes back after a stop is dropped
  std::unique_ptr<Recording> recording_;
};
