#include "services/ai_speech_recognizer.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>
#include <QtEndian>

#include <cstdlib>
#include <utility>

#include "services/service_urls.h"
#include "services/vendor_service.h"
#include "shared/http_client.h"
#include "shared/json.h"

struct AISpeechRecognizer::Recording {
  std::unique_ptr<AudioInput> input;
  std::unique_ptr<QTemporaryFile> file;
  AIConfig config;
  ResultListener onResult;
  int rate = 0;
  int channels = 1;
  qint64 frames = 0;
  qint64 silentFrames = 0;  // since the last sound
  qint64 maxFrames = 0;
  qint64 pauseFrames = 0;
  bool heard = false;
  qint64 bytes = 0;
};

AISpeechRecognizer::AISpeechRecognizer(InputFactory input, HttpClient* http, int timeoutMs, int settingsWaitMs)
    : inputFactory_(std::move(input)), http_(http), timeoutMs_(timeoutMs), settingsWaitMs_(settingsWaitMs) {}

AISpeechRecognizer::~AISpeechRecognizer() {
  if (recording_ && recording_->input) recording_->input->stop();
}

bool AISpeechRecognizer::transcribes(const QString& provider) { return !transcriptionModel(provider).isEmpty(); }

QString AISpeechRecognizer::transcriptionModel(const QString& provider) {
  if (provider == "openai") return QStringLiteral("whisper-1");
  if (provider == "mistral") return QStringLiteral("voxtral-mini-latest");
  return {};
}

QList<SpeechLocale> AISpeechRecognizer::locales() const { return {{"fr_FR", "Français (France)"}}; }

bool AISpeechRecognizer::initialize(StatusListener onStatus, ErrorListener onError) {
  onStatus_ = std::move(onStatus);
  onError_ = std::move(onError);
  const QPointer<AISpeechRecognizer> self(this);
  AISettings::load([self](const AIConfig& config) {
    if (self) self->provider_ = config.provider;
  });
  // Before the settings were ever read, listening finds out.
  return !provider_ || transcribes(*provider_);
}

void AISpeechRecognizer::readSettings(std::function<void(std::optional<AIConfig>)> done) {
  const int read = ++reads_;
  auto answered = std::make_shared<bool>(false);
  auto answer = std::make_shared<std::function<void(std::optional<AIConfig>)>>(std::move(done));
  const QPointer<AISpeechRecognizer> self(this);
  QTimer::singleShot(settingsWaitMs_, this, [self, read, answered, answer] {
    if (*answered || read != self->reads_) return;
    *answered = true;
    (*answer)(std::nullopt);
  });
  AISettings::load([self, read, answered, answer](const AIConfig& config) {
    if (!self) return;
    self->provider_ = config.provider;
    if (*answered || read != self->reads_) return;
    *answered = true;
    (*answer)(config);
  });
}

void AISpeechRecognizer::prepare(StatusListener onStatus, ErrorListener onError, ReadyListener ready) {
  // A dictation still waiting for its settings is replaced by this one.
  if (listening_ && !recording_) stop();
  onStatus_ = std::move(onStatus);
  onError_ = std::move(onError);
  prepared_.reset();
  readSettings([this, ready = std::move(ready)](std::optional<AIConfig> config) {
    if (!config) return ready(QStringLiteral("error_settings_timeout"));
    if (!transcribes(config->provider)) return ready(QStringLiteral("error_unavailable"));
    prepared_ = std::move(config);
    ready(QString());
  });
}

void AISpeechRecognizer::status(const QString& status) {
  if (onStatus_) onStatus_(status);
}

void AISpeechRecognizer::fail(const QString& code) {
  listening_ = false;
  if (onError_) onError_(code, true);
  status("done");
}

void AISpeechRecognizer::listen(const SpeechListenOptions& options, ResultListener onResult) {
  if (listening_) stop();
  listening_ = true;
  const int generation = ++generation_;
  status("listening");
  if (prepared_) {
    const AIConfig config = *std::exchange(prepared_, std::nullopt);
    begin(config, options, std::move(onResult));
    return;
  }
  readSettings([this, generation, options, onResult = std::move(onResult)](std::optional<AIConfig> config) mutable {
    if (generation != generation_ || !listening_) return;
    if (!config) return fail("error_settings_timeout");
    begin(*config, options, std::move(onResult));
  });
}

void AISpeechRecognizer::begin(const AIConfig& config, const SpeechListenOptions& options, ResultListener onResult) {
  if (!transcribes(config.provider)) return fail("error_unavailable");
  if (config.apiKey.trimmed().isEmpty()) return fail("error_insufficient_permissions");
  auto recording = std::make_unique<Recording>();
  recording->config = config;
  recording->onResult = std::move(onResult);
  recording->input = inputFactory_ ? inputFactory_() : nullptr;
  if (!recording->input || !recording->input->start()) return fail("error_audio_error");
  // The recording stays in a file only this user can read, removed once sent.
  recording->file = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/tarvelinko-dictee-XXXXXX.wav");
  if (!recording->file->open()) {
    recording->input->stop();
    return fail("error_audio_error");
  }
  const int rate = recording->input->sampleRate();
  recording->rate = rate;
  recording->channels = std::max(1, recording->input->channelCount());
  recording->file->write(wavHeader(rate, recording->channels, 0));
  const int listenSeconds = options.listenForSeconds > 0 ? options.listenForSeconds : kListenSeconds;
  const int pauseSeconds = options.pauseForSeconds > 0 ? options.pauseForSeconds : kPauseSeconds;
  recording->maxFrames = qint64(listenSeconds) * rate;
  recording->pauseFrames = qint64(pauseSeconds) * rate;
  AudioInput* input = recording->input.get();
  recording_ = std::move(recording);
  connect(input, &AudioInput::samples, this, &AISpeechRecognizer::onSamples);
  connect(input, &AudioInput::ended, this, [this](bool failed) { finish(failed); });
}

void AISpeechRecognizer::onSamples(const QByteArray& pcm) {
  Recording& r = *recording_;
  const qint64 frameBytes = 2LL * r.channels;
  const qint64 frames = pcm.size() / frameBytes;
  // Whole frames only, and no more than the listening limit allows.
  qint64 kept = std::min(frames, r.maxFrames - r.frames);
  const char* data = pcm.constData();
  bool reachedPause = false;
  for (qint64 f = 0; f < kept; ++f) {
    bool loud = false;
    for (int c = 0; c < r.channels; ++c)
      loud = loud || std::abs(int(qFromLittleEndian<qint16>(data + (f * r.channels + c) * 2))) > kSilenceLevel;
    if (loud) {
      r.heard = true;
      r.silentFrames = 0;
    } else if (++r.silentFrames >= r.pauseFrames) {
      // The recording ends with the pause.
      reachedPause = true;
      kept = f + 1;
    }
  }
  r.file->write(data, kept * frameBytes);
  r.bytes += kept * frameBytes;
  r.frames += kept;
  if (reachedPause || r.frames >= r.maxFrames) finish(false);
}

void AISpeechRecognizer::finish(bool failed) {
  if (!recording_) return;
  std::unique_ptr<Recording> r = std::move(recording_);
  r->input->disconnect(this);
  r->input->stop();
  // The input may be the sender of the signal that got here.
  r->input.release()->deleteLater();
  listening_ = false;
  status("notListening");
  if (failed) {
    if (onError_) onError_("error_audio_error", true);
    status("done");
    return;
  }
  if (!r->heard) {
    if (onError_) onError_("error_no_match", true);
    status("done");
    return;
  }
  // The file is read back whole and removed before anything is sent.
  r->file->seek(0);
  r->file->write(wavHeader(r->rate, r->channels, r->bytes));
  r->file->flush();
  r->file->seek(0);
  const QByteArray wav = r->file->readAll();
  r->file.reset();
  transcribe(r->config, wav, std::move(r->onResult));
}

void AISpeechRecognizer::transcribe(const AIConfig& config, const QByteArray& wav, ResultListener onResult) {
  const QString base = config.provider == "openai"
                           ? ServiceUrls::read(ServiceUrls::kOpenAiKey, ServiceUrls::kOpenAiDefault)
                           : ServiceUrls::read(ServiceUrls::kMistralKey, ServiceUrls::kMistralDefault);
  const QUrl url = VendorService::resolve(QUrl(base), "/v1/audio/transcriptions");
  if (!VendorService::isAcceptableBase(url)) {
    if (onError_) onError_("error_network", true);
    status("done");
    return;
  }
  const QByteArray boundary = "tarvelinko-" + QUuid::createUuid().toByteArray(QUuid::Id128);
  QByteArray body;
  const auto field = [&](const QByteArray& name, const QByteArray& value) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  field("model", transcriptionModel(config.provider).toUtf8());
  field("language", "fr");
  field("response_format", "json");
  body += "--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"dictee.wav\"\r\nContent-Type: audio/wav\r\n\r\n";
  body += wav;
  body += "\r\n--" + boundary + "--\r\n";
  HttpClient& http = http_ ? *http_ : HttpClient::shared();
  const QPointer<AISpeechRecognizer> self(this);
  // A recording started meanwhile owns the listeners' state: the answer then only gives
  // its text to its own field, and never says "done" over the recording under way.
  const int generation = generation_;
  http.post(url, body, "multipart/form-data; boundary=" + boundary, timeoutMs_, this,
            [self, generation, onResult = std::move(onResult)](const HttpResponse& response) {
              if (!self) return;
              const auto [text, code] = readTranscription(response);
              if (code.isEmpty() && onResult) onResult(text, true);
              if (generation != self->generation_ || self->listening_) return;
              if (!code.isEmpty() && self->onError_) self->onError_(code, true);
              self->status("done");
            },
            {{"Authorization", "Bearer " + config.apiKey.toUtf8()}});
}

AISpeechRecognizer::Transcription AISpeechRecognizer::readTranscription(const HttpResponse& response) {
  if (response.status == 0) return {{}, response.tooLarge ? "error_answer_too_large" : "error_network"};
  if (response.status == 401 || response.status == 403) return {{}, "error_insufficient_permissions"};
  if (!response.ok()) return {{}, "error_server"};
  const Json answer = json::tryParse(response.body);
  if (!answer.is_object()) return {{}, "error_server"};
  const QString text = json::getString(answer, "text").trimmed();
  return {text, text.isEmpty() ? QStringLiteral("error_no_match") : QString()};
}

void AISpeechRecognizer::stop() {
  if (recording_) {
    finish(false);
    return;
  }
  if (!listening_) return;
  // The settings were still being read: nothing was recorded.
  ++generation_;
  listening_ = false;
  status("notListening");
  status("done");
}
