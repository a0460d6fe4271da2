#pragma once

#include <QList>
#include <QString>

#include <functional>

struct SpeechListenOptions {
  QString localeId = "fr_FR";
  bool partialResults = true;
  QString listenMode = "dictation";
  bool onDevice = false;
  int listenForSeconds = 0;  // longest listening; 0: the recogniser's own limit
  int pauseForSeconds = 0;   // longest silence before it stops; 0: its own limit
};

// Long dictation: partial results, at most 300 s of listening, 30 s of silence, in the
// given language (the recogniser's default when empty).
inline SpeechListenOptions dictationListenOptions(const QString& localeId) {
  SpeechListenOptions options;
  if (!localeId.isEmpty()) options.localeId = localeId;
  options.partialResults = true;
  options.listenMode = "dictation";
  options.onDevice = false;
  options.listenForSeconds = 300;
  options.pauseForSeconds = 30;
  return options;
}

// A language the recogniser knows ("fr_FR", "Français (France)").
struct SpeechLocale {
  QString localeId;
  QString name;
};

// What a recogniser's error code means, in French, for the screens that show it; a
// code no recogniser documents still reads as a sentence, never as the code.
QString speechErrorMessage(const QString& code);

// French dictation. Statuses are "listening", "notListening" and "done"; each result
// carries the whole utterance recognised so far. Errors carry the recogniser's code
// ("error_speech_timeout", "error_no_match", ...) and whether listening is over for good.
class SpeechRecognizer {
 public:
  using StatusListener = std::function<void(const QString& status)>;
  using ResultListener = std::function<void(const QString& words, bool final)>;
  using ErrorListener = std::function<void(const QString& message, bool permanent)>;
  // An empty code when listening may start, else why not ("error_unavailable", ...).
  using ReadyListener = std::function<void(const QString& errorCode)>;
  virtual ~SpeechRecognizer() = default;
  // False when recognition is unavailable (no recogniser, no permission).
  virtual bool initialize(StatusListener onStatus, ErrorListener onError = {}) = 0;
  // Initialises once what the recogniser needs is known: ready runs at once, or later
  // (within the recogniser's own time limit) when it has to read its settings first.
  // A screen calls it at each press and listens from ready.
  virtual void prepare(StatusListener onStatus, ErrorListener onError, ReadyListener ready) {
    const bool available = initialize(std::move(onStatus), std::move(onError));
    ready(available ? QString() : QStringLiteral("error_unavailable"));
  }
  virtual void listen(const SpeechListenOptions& options, ResultListener onResult) = 0;
  virtual void stop() = 0;
  virtual bool isListening() const = 0;
  // The languages it can recognise, once initialised.
  virtual QList<SpeechLocale> locales() const = 0;
};

// This computer has no French recogniser: dictation reports itself unavailable and
// every field stays usable by typing.
class UnavailableSpeechRecognizer : public SpeechRecognizer {
 public:
  bool initialize(StatusListener, ErrorListener) override { return false; }
  void listen(const SpeechListenOptions&, ResultListener) override {}
  void stop() override {}
  bool isListening() const override { return false; }
  QList<SpeechLocale> locales() const override { return {}; }
};

// Driven by hand (tests).
class FakeSpeechRecognizer : public SpeechRecognizer {
 public:
  bool initialize(StatusListener onStatus, ErrorListener onError) override {
    ++initializations;
    statusListener = std::move(onStatus);
    errorListener = std::move(onError);
    return available;
  }
  void listen(const SpeechListenOptions& options, ResultListener onResult) override {
    listens << options;
    resultListener = std::move(onResult);
    listening = true;
  }
  void stop() override {
    ++stops;
    listening = false;
  }
  bool isListening() const override { return listening; }
  QList<SpeechLocale> locales() const override { return availableLocales; }

  void sendResult(const QString& words, bool final = false) {
    if (resultListener) resultListener(words, final);
  }
  void sendStatus(const QString& status) {
    if (statusListener) statusListener(status);
  }
  void sendError(const QString& message, bool permanent = true) {
    if (permanent) listening = false;
    if (errorListener) errorListener(message, permanent);
  }

  bool available = true;
  bool listening = false;
  int initializations = 0;
  int stops = 0;
  QList<SpeechLocale> availableLocales{{"en_US", "English"}, {"fr-FR", "Français (France)"}};
  QList<SpeechListenOptions> listens;
  StatusListener statusListener;
  ResultListener resultListener;
  ErrorListener errorListener;
};
