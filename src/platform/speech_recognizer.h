#pragma once

#include <QList>
#include <QString>

#include <functional>

struct SpeechListenOptions {
  QString localeId = "fr_FR";
  bool partialResults = true;
  QString listenMode = "dictation";
  bool onDevice = false;
};

// French dictation. Statuses are "listening", "notListening" and "done"; each result
// carries the whole utterance recognised so far.
class SpeechRecognizer {
 public:
  using StatusListener = std::function<void(const QString& status)>;
  using ResultListener = std::function<void(const QString& words, bool final)>;
  virtual ~SpeechRecognizer() = default;
  // False when recognition is unavailable (no recogniser, no permission).
  virtual bool initialize(StatusListener onStatus) = 0;
  virtual void listen(const SpeechListenOptions& options, ResultListener onResult) = 0;
  virtual void stop() = 0;
};

// This computer has no French recogniser: dictation reports itself unavailable and
// every field stays usable by typing.
class UnavailableSpeechRecognizer : public SpeechRecognizer {
 public:
  bool initialize(StatusListener) override { return false; }
  void listen(const SpeechListenOptions&, ResultListener) override {}
  void stop() override {}
};

// Driven by hand (tests).
class FakeSpeechRecognizer : public SpeechRecognizer {
 public:
  bool initialize(StatusListener onStatus) override {
    statusListener = std::move(onStatus);
    return available;
  }
  void listen(const SpeechListenOptions& options, ResultListener onResult) override {
    listens << options;
    resultListener = std::move(onResult);
  }
  void stop() override { ++stops; }

  void sendResult(const QString& words, bool final = false) {
    if (resultListener) resultListener(words, final);
  }
  void sendStatus(const QString& status) {
    if (statusListener) statusListener(status);
  }

  bool available = true;
  int stops = 0;
  QList<SpeechListenOptions> listens;
  StatusListener statusListener;
  ResultListener resultListener;
};
