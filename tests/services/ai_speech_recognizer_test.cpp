/*
 * Drives the speech recogniser from recorded sound to text, with WAV files in place of a
 * microphone and a local server in place of the provider. A synthesised sentence goes through an
 * AudioInput to the recogniser, which posts it as a multipart form; answer() takes the form apart
 * and returns the sentence if the request is well formed. Most tests wait for the "done" status or
 * for text in a field, then check errors, the number of requests and that no recording file is
 * left behind. The later tests use a keyring that answers late or not at all, to check what
 * happens between the press and the recording.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include "platform/audio_input.h"
#include "platform/platform.h"
#include "services/ai_speech_recognizer.h"
#include "services/service_urls.h"
#include "shared/http_client.h"
#include "shared/inline_mic.h"
#include "shared/snack_bar.h"
#include "support/later_secure_store.h"
#include "support/local_http_server.h"
#include "support/spoken_french.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"

namespace {

using Request = LocalHttpServer::Request;
using Response = LocalHttpServer::Response;

// Both spoken into the test file and returned by the server. Matching text therefore shows that
// the exchange worked, not that speech was understood; the sound itself is compared separately.
constexpr const char* kSentence = "Fissure en façade nord";

// The parts of a multipart/form-data body: name -> (headers, content).
struct Part {
  QByteArray headers;
  QByteArray content;
};
// Cuts the body at each boundary line and indexes the pieces by field name. A request of another
// content type gives an empty map, and a repeated name keeps the last part.
QMap<QByteArray, Part> multipart(const Request& request) {
  QMap<QByteArray, Part> parts;
  const QRegularExpression boundaryRe("^multipart/form-data; boundary=(\\S+)$");
  const auto m = boundaryRe.match(QString::fromLatin1(request.headers.value("content-type")));
  if (!m.hasMatch()) return parts;
  const QByteArray delimiter = "--" + m.captured(1).toLatin1();
  qsizetype at = request.body.indexOf(delimiter);
  while (at >= 0) {
    const qsizetype start = at + delimiter.size();
    // Two dashes right after the delimiter mark the end of the form.
    if (request.body.mid(start, 2) == "--") break;
    const qsizetype next = request.body.indexOf("\r\n" + delimiter, start);
    // No further delimiter means that the body is cut short; the parts read so far are returned.
    if (next < 0) break;
    // Skips the line break after the delimiter. The line break before the next delimiter belongs
    // to the form and not to the content, so it is left out as well, which matters when sound is
    // compared byte for byte.
    const QByteArray part = request.body.mid(start + 2, next - start - 2);
    const qsizetype split = part.indexOf("\r\n\r\n");
    const QByteArray headers = part.left(split);
    const QRegularExpression nameRe("name=\"([^\"]+)\"");
    // A blank line separates headers from content; the 4 is the length of its two line breaks.
    parts[nameRe.match(QString::fromLatin1(headers)).captured(1).toLatin1()] = {headers, part.mid(split + 4)};
    // Steps over the line break so that the position is again at the start of a delimiter.
    at = next + 2;
  }
  return parts;
}

// The format and samples of a WAV file of 16-bit PCM.
struct Wav {
  int format = 0, channels = 0, rate = 0, bits = 0;
  QByteArray data;
};
// Reads fixed offsets, so it expects the plain 44-byte header with the "data" chunk directly after
// the format. Without the RIFF and WAVE marks all fields stay at zero, and with another chunk at
// offset 36 the samples stay empty.
Wav readWav(const QByteArray& bytes) {
  Wav w;
  if (!bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return w;
  w.format = qFromLittleEndian<quint16>(bytes.constData() + 20);
  w.channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
  w.rate = int(qFromLittleEndian<quint32>(bytes.constData() + 24));
  w.bits = qFromLittleEndian<quint16>(bytes.constData() + 34);
  if (bytes.mid(36, 4) == "data") w.data = bytes.mid(44, qFromLittleEndian<quint32>(bytes.constData() + 40));
  return w;
}

// Fails on its own once started (a microphone that goes away).
class FailingInput : public AudioInput {
 public:
  // Reports that it opened, then fails from the event loop. The recogniser thus meets a failure
  // during recording, not one at opening, which has its own case.
  bool start() override {
    QTimer::singleShot(0, this, [this] { Q_EMIT ended(true); });
    return true;
  }
  void stop() override {}
  int sampleRate() const override { return 16000; }
  int channelCount() const override { return 1; }
};

// Says a file at once, then stays open without a sound and without end, as a microphone
// does while the user thinks.
class OpenMicrophone : public AudioInput {
 public:
  // The flag belongs to the test and must outlive this object, which the recogniser owns.
  OpenMicrophone(QString path, bool* spoken) : path_(std::move(path)), spoken_(spoken) {}
  // Sound is passed on, but the end of the file is not: it just sets the flag. To the recogniser
  // the microphone is still open, while the test knows that the whole sentence has been delivered.
  // The other methods use file_, which exists from this call on.
  bool start() override {
    file_ = std::make_unique<WavFileInput>(path_);
    connect(file_.get(), &AudioInput::samples, this, &AudioInput::samples);
    connect(file_.get(), &AudioInput::ended, this, [this] { *spoken_ = true; });
    return file_->start();
  }
  void stop() override { file_->stop(); }
  int sampleRate() const override { return file_->sampleRate(); }
  int channelCount() const override { return file_->channelCount(); }

 private:
  QString path_;
  bool* spoken_;
  std::unique_ptr<WavFileInput> file_;
};

class AISpeechRecognizerTest : public ::testing::Test {
 protected:
  // Sets up a working case, openai with a key, a spoken file and a server that answers, so a test
  // changes just what it is about.
  AISpeechRecognizerTest() {
    // The recording's temporary file is looked for here.
    previousTmp_ = qgetenv("TMPDIR");
    // Must come before a recogniser records, so that its file is created in the folder that
    // leftovers() lists.
    qputenv("TMPDIR", tmp.path().toLocal8Bit());
    docs.preferences->setString(ServiceUrls::kOpenAiKey, server.baseUrl() + "/openai");
    docs.preferences->setString(ServiceUrls::kMistralKey, server.baseUrl() + "/mistral");
    useProvider("openai", "sk-SECRET-openai");
    speech = samples.filePath("phrase.wav");
    speakFrench(QString::fromUtf8(kSentence), speech);
    server.setHandler([this](const Request& r) { return answer(r); });
  }
  // qgetenv gives a null array for a variable that was not set and an empty one for a variable set
  // to nothing, so the environment is put back exactly as it was.
  ~AISpeechRecognizerTest() override {
    if (previousTmp_.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", previousTmp_);
  }

  // Clears the store first, so that the key of the previous provider cannot be picked up. An empty
  // key means no entry at all.
  void useProvider(const QString& provider, const QString& key) {
    docs.secureStore->values.clear();
    docs.secureStore->values["ai_provider"] = provider;
    if (!key.isEmpty()) docs.secureStore->values["ai_api_key_" + provider] = key;
  }

  // The speech file followed by seconds of silence.
  QString withSilence(double seconds) {
    // Appends zero samples at the rate of the spoken file: 3 seconds at 16000 Hz in mono would be
    // 48000 samples, or 96000 bytes. The output file is closed on leaving the function, so the
    // caller reads it complete.
    QFile in(speech);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    const Wav wav = readWav(in.readAll());
    const QByteArray data = wav.data + QByteArray(qsizetype(seconds * wav.rate) * 2 * wav.channels, '\0');
    const QString path = samples.filePath("phrase_silence.wav");
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(wavHeader(wav.rate, wav.channels, data.size()) + data);
    return path;
  }

  // The factory opens a new input for each recording. The path is copied into it because it is
  // called after this function has returned.
  std::unique_ptr<AISpeechRecognizer> recognizer(const QString& file, int timeoutMs = 10000) {
    return std::make_unique<AISpeechRecognizer>(
        [file]() -> std::unique_ptr<AudioInput> { return std::make_unique<WavFileInput>(file); }, nullptr, timeoutMs);
  }

  // One dictation from initialisation to its end.
  struct Outcome {
    bool available = false;
    QStringList statuses;
    QStringList errors;
    QStringList results;
  };
  // When initialisation is refused, nothing is listened to and the wait is skipped. Otherwise it
  // waits for "done", which must come after the result or the error, since the callers read both
  // as soon as this returns. Errors have to be permanent and results final: this recogniser has no
  // partial results.
  Outcome dictate(SpeechRecognizer& r, SpeechListenOptions options = {}) {
    Outcome out;
    out.available = r.initialize([&](const QString& s) { out.statuses << s; },
                                 [&](const QString& e, bool permanent) {
                                   EXPECT_TRUE(permanent);
                                   out.errors << e;
                                 });
    if (!out.available) return out;
    r.listen(options, [&](const QString& words, bool final) {
      EXPECT_TRUE(final);
      out.results << words;
    });
    EXPECT_TRUE(waitFor([&] { return out.statuses.contains("done"); }, 15000));
    return out;
  }

  // Records the request before judging it, so the count and the sound are available to a test even
  // when a failure is forced.
  Response answer(const Request& r) {
    ++requests;
    lastAudio = {};
    const auto parts = multipart(r);
    lastParts = parts.keys();
    if (parts.contains("file")) lastAudio = parts["file"].content;
    if (failWith) return *failWith;
    // A target outside "/openai/" is held to the Mistral rules, so a wrong path fails there.
    const bool openai = r.target.startsWith("/openai/");
    // Nothing but a well-formed request gets the sentence.
    const bool ok = r.method == "POST" &&
                    r.target == (openai ? "/openai/v1/audio/transcriptions" : "/mistral/v1/audio/transcriptions") &&
                    r.headers.value("authorization") == (openai ? "Bearer sk-SECRET-openai" : "Bearer sk-SECRET-mistral") &&
                    parts.value("model").content == (openai ? "whisper-1" : "voxtral-mini-latest") &&
                    parts.value("language").content == "fr" && parts.value("response_format").content == "json" &&
                    parts["file"].headers.contains("filename=\"dictee.wav\"") &&
                    parts["file"].headers.contains("Content-Type: audio/wav");
    // Besides the form, the sound must be uncompressed 16-bit mono with at least one sample.
    // Anything else gets a 400, which reaches the test as an error in place of the sentence.
    const Wav wav = readWav(lastAudio);
    const bool pcm = wav.format == 1 && wav.bits == 16 && wav.channels == 1 && wav.rate > 0 && !wav.data.isEmpty();
    if (!ok || !pcm) return {400, R"({"error":{"message":"bad request"}})"};
    // The spaces around the sentence are there to be trimmed: the tests expect it without them.
    return {200, QString(R"({"text":" %1 "})").arg(QString::fromUtf8(kSentence)).toUtf8()};
  }

  // Recording files left in the temporary folder.
  QStringList leftovers() const { return QDir(tmp.path()).entryList({"tarvelinko-dictee-*"}, QDir::Files); }

  QTemporaryDir tmp;
  // Kept apart from the temporary folder above, so the spoken files are not mixed with the
  // recordings. Both folders are created before TMPDIR is changed.
  QTemporaryDir samples;
  TempDocuments docs;
  LocalHttpServer server;
  QString speech;
  int requests = 0;
  QList<QByteArray> lastParts;
  QByteArray lastAudio;
  // While set, it is the answer to all requests, however well formed they are.
  std::optional<Response> failWith;
  QByteArray previousTmp_;
};

// Runs the same dictation with both providers that have a transcription service here; they differ
// in address, key and model.
TEST_F(AISpeechRecognizerTest, SpokenFrenchGoesToTheProviderAndComesBackAsTheFinalResult) {
  for (const auto& [provider, key] : {std::pair{"openai", "sk-SECRET-openai"}, {"mistral", "sk-SECRET-mistral"}}) {
    useProvider(provider, key);
    requests = 0;
    auto r = recognizer(speech);
    const Outcome out = dictate(*r);
    EXPECT_TRUE(out.available);
    EXPECT_EQ(out.errors, QStringList()) << provider;
    EXPECT_EQ(out.results, QStringList{QString::fromUtf8(kSentence)}) << provider;
    // The recogniser stops listening when the sound ends, but is "done" only once the provider's
    // answer has been dealt with.
    EXPECT_EQ(out.statuses, QStringList({"listening", "notListening", "done"})) << provider;
    EXPECT_EQ(requests, 1);
    // The whole file was sent, as it was spoken.
    QFile in(speech);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const Wav spoken = readWav(in.readAll());
    const Wav sent = readWav(lastAudio);
    EXPECT_EQ(sent.rate, spoken.rate);
    // Comparing the samples shows that nothing is lost at the start or at the end of the
    // recording.
    EXPECT_EQ(sent.data, spoken.data);
    EXPECT_EQ(leftovers(), QStringList());
  }
  EXPECT_EQ(AISpeechRecognizer::transcriptionModel("openai"), QString("whisper-1"));
}

TEST_F(AISpeechRecognizerTest, TheTextLandsInTheFieldOfTheMicrophoneButton) {
  Platform::setSpeechRecognizer(std::shared_ptr<SpeechRecognizer>(recognizer(speech)));
  QWidget window;
  // The field already has text, so the sentence must be appended after a space and not replace it.
  auto* field = new QLineEdit("Observation :", &window);
  QStringList changes;
  auto* mic = new InlineMic(field, [&](const QString& t) { changes << t; }, &window);
  window.show();
  mic->click();
  EXPECT_TRUE(mic->isListening());
  EXPECT_EVENTUALLY_EQ(field->text(), "Observation : " + QString::fromUtf8(kSentence));
  EXPECT_FALSE(mic->isListening());
  // The callback runs once, with the whole content of the field and not just the words that were
  // added.
  EXPECT_EQ(changes, QStringList{field->text()});
  EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(AISpeechRecognizerTest, ListeningEndsAtTheListeningLimitOrAfterThePause) {
  // Three seconds of silence, longer than the one-second pause, so the file cannot run out before
  // the rule being tested applies.
  const QString file = withSilence(3.0);
  QFile in(file);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const Wav whole = readWav(in.readAll());
  // The last sample louder than silence.
  qsizetype lastLoud = -1;
  // Uses the recogniser's own threshold, so both agree on where speech ends.
  for (qsizetype i = 0; i < whole.data.size() / 2; ++i)
    if (std::abs(int(qFromLittleEndian<qint16>(whole.data.constData() + i * 2))) > AISpeechRecognizer::kSilenceLevel)
      lastLoud = i;
  ASSERT_GT(lastLoud, 0);

  SpeechListenOptions pause;
  pause.pauseForSeconds = 1;
  auto r = recognizer(file);
  Outcome out = dictate(*r, pause);
  EXPECT_EQ(out.results.size(), 1);
  // The recording must stop exactly one second after the last loud sample, whatever the size of
  // the blocks it arrives in. If that sample has index 31999 at 16000 Hz, then 32000 + 16000 =
  // 48000 samples are sent.
  EXPECT_EQ(readWav(lastAudio).data.size() / 2, lastLoud + 1 + whole.rate);

  SpeechListenOptions limit;
  // The 30-second pause cannot be reached with this file, which leaves the listening limit as the
  // reason to stop.
  limit.listenForSeconds = 1;
  limit.pauseForSeconds = 30;
  r = recognizer(file);
  out = dictate(*r, limit);
  EXPECT_EQ(out.results.size(), 1);
  // One second of 16-bit mono is the rate times 2 bytes, so 32000 bytes at 16000 Hz.
  EXPECT_EQ(readWav(lastAudio).data, whole.data.left(whole.rate * 2));
}

TEST_F(AISpeechRecognizerTest, StoppingSendsWhatWasSaidAndANewDictationEndsTheOneUnderWay) {
  bool spoken = false;
  AISpeechRecognizer r([&]() -> std::unique_ptr<AudioInput> { return std::make_unique<OpenMicrophone>(speech, &spoken); });
  QStringList first, second;
  // The status and error callbacks may be left empty.
  ASSERT_TRUE(r.initialize({}, {}));
  r.listen(dictationListenOptions("fr_FR"), [&](const QString& w, bool) { first << w; });
  // The sentence has been delivered in full but the microphone is still open, so nothing may have
  // been sent yet.
  ASSERT_TRUE(waitFor([&] { return spoken; }));
  EXPECT_TRUE(r.isListening());
  EXPECT_EQ(requests, 0);
  // Another field's microphone: the first recording goes to the provider for its own field.
  spoken = false;
  // Listening again without stopping first must send the recording under way and open a new one,
  // with no moment where the recogniser is idle.
  r.listen(dictationListenOptions("fr_FR"), [&](const QString& w, bool) { second << w; });
  EXPECT_TRUE(r.isListening());
  // The first text has to reach the callback it was started with, although a second one is now
  // installed.
  EXPECT_EVENTUALLY_EQ(first, QStringList{QString::fromUtf8(kSentence)});
  ASSERT_TRUE(waitFor([&] { return spoken; }));
  r.stop();
  EXPECT_FALSE(r.isListening());
  EXPECT_EVENTUALLY_EQ(second, QStringList{QString::fromUtf8(kSentence)});
  EXPECT_EQ(first.size(), 1);
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(leftovers(), QStringList());
}

// The microphone is open exactly while the screen is told it listens: a transcription
// that answers once a new recording has begun gives its text to its own field and never
// says "done" over the new one.
TEST_F(AISpeechRecognizerTest, ALateAnswerNeverEndsTheRecordingUnderWay) {
  bool spoken = false;
  // Counts how often a microphone is opened, to show at the end that the late answer did not start
  // another recording.
  int open = 0;
  AISpeechRecognizer r([&]() -> std::unique_ptr<AudioInput> {
    ++open;
    return std::make_unique<OpenMicrophone>(speech, &spoken);
  });
  QStringList statuses, errors, first, second;
  ASSERT_TRUE(r.initialize([&](const QString& s) { statuses << s; }, [&](const QString& e, bool) { errors << e; }));
  // The request is checked and counted on arrival, but its answer is kept back until
  // releaseHeld(). The test thus decides the moment at which the provider answers.
  server.setHandler([this](const Request& req) {
    Response res = answer(req);
    res.hold = true;
    return res;
  });
  r.listen(dictationListenOptions("fr_FR"), [&](const QString& w, bool) { first << w; });
  ASSERT_TRUE(waitFor([&] { return spoken; }));
  r.stop();  // the first recording goes to the provider, which has not answered yet
  // Waits until the request has reached the server; otherwise the second recording could begin
  // before there was an answer to hold.
  ASSERT_TRUE(waitFor([&] { return server.heldCount() == 1; }));
  spoken = false;
  // Forgets the statuses of the first recording, so that a "done" found below can come just from
  // the late answer.
  statuses.clear();
  r.listen(dictationListenOptions("fr_FR"), [&](const QString& w, bool) { second << w; });
  ASSERT_TRUE(waitFor([&] { return spoken; }));
  // The late answer arrives here, in the middle of the second recording.
  server.releaseHeld();
  EXPECT_EVENTUALLY_EQ(first, QStringList{QString::fromUtf8(kSentence)});
  EXPECT_TRUE(r.isListening()) << "the new recording goes on";
  EXPECT_FALSE(statuses.contains("done")) << statuses.join(',').toStdString();
  EXPECT_TRUE(second.isEmpty());
  r.stop();
  // The earlier release emptied the queue, so a count of one is the second request.
  ASSERT_TRUE(waitFor([&] { return server.heldCount() == 1; }));
  server.releaseHeld();
  EXPECT_EVENTUALLY_EQ(second, QStringList{QString::fromUtf8(kSentence)});
  // With no newer recording under way, this time the end is announced.
  EXPECT_TRUE(waitFor([&] { return statuses.contains("done"); }));
  EXPECT_FALSE(r.isListening());
  EXPECT_EQ(open, 2);
  EXPECT_TRUE(errors.isEmpty());
}

// Goes through the failures from the microphone to the answer. Each must give exactly one error
// code and no text, leave the recogniser idle and leave no file behind.
TEST_F(AISpeechRecognizerTest, EachFailureGivesItsErrorCode) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<AISpeechRecognizer>()> make;
    // nullopt leaves the server to answer normally.
    std::optional<Response> server;
    const char* code;
    // How many requests must reach the server. It is 0 when the failure comes before sending,
    // which shows that no useless sound is uploaded.
    int requests;
  };
  const QString silence = samples.filePath("silence.wav");
  {
    QFile f(silence);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One second of silence at 16000 Hz: 16000 samples of 2 bytes. It records without trouble but
    // holds nothing worth sending, hence no request for "nothing heard".
    f.write(wavHeader(16000, 1, 32000) + QByteArray(32000, '\0'));
  }
  Response stall;
  stall.stall = true;
  // A refused key and a forbidden one share a code, and blank text from the provider counts as
  // nothing recognised, just like silence. The large answer is valid JSON but goes over the HTTP
  // client's limit by its text alone.
  const std::vector<Case> cases{
      {"no microphone", [] { return std::make_unique<AISpeechRecognizer>([] { return std::unique_ptr<AudioInput>(); }); },
       std::nullopt, "error_audio_error", 0},
      {"microphone that cannot open", [this] { return recognizer(samples.filePath("absent.wav")); }, std::nullopt,
       "error_audio_error", 0},
      {"microphone that goes away",
       [] { return std::make_unique<AISpeechRecognizer>([] { return std::make_unique<FailingInput>(); }); },
       std::nullopt, "error_audio_error", 0},
      {"key refused", [this] { return recognizer(speech); }, Response{401, R"({"error":"invalid key"})"},
       "error_insufficient_permissions", 1},
      {"key forbidden", [this] { return recognizer(speech); }, Response{403, "{}"}, "error_insufficient_permissions", 1},
      {"time-out", [this] { return recognizer(speech, 300); }, stall, "error_network", 1},
      {"nothing recognised", [this] { return recognizer(speech); }, Response{200, R"({"text":"  "})"},
       "error_no_match", 1},
      {"nothing heard", [this, silence] { return recognizer(silence); }, std::nullopt, "error_no_match", 0},
      {"server failure", [this] { return recognizer(speech); }, Response{500, "oops"}, "error_server", 1},
      // Past the cap of any answer: not a network failure, and said so.
      {"answer too large", [this] { return recognizer(speech); },
       Response{200, R"({"text":")" + QByteArray(HttpClient::kDefaultMaxBytes + 1, 'a') + R"("})"},
       "error_answer_too_large", 1},
  };
  for (const Case& c : cases) {
    requests = 0;
    // Replaces the forced answer of the previous case, including when this case has none.
    failWith = c.server;
    auto r = c.make();
    const Outcome out = dictate(*r);
    EXPECT_EQ(out.errors, QStringList{c.code}) << c.name;
    EXPECT_EQ(out.results, QStringList()) << c.name;
    EXPECT_FALSE(r->isListening()) << c.name;
    EXPECT_EQ(requests, c.requests) << c.name;
    EXPECT_EQ(leftovers(), QStringList()) << c.name;
  }

  // Nothing listens at the provider's address.
  failWith.reset();
  // A refused connection must give the same code as the time-out above.
  docs.preferences->setString(ServiceUrls::kOpenAiKey, "http://127.0.0.1:9");
  auto unreachable = recognizer(speech);
  EXPECT_EQ(dictate(*unreachable).errors, QStringList{"error_network"});
  EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(AISpeechRecognizerTest, WithoutAKeyOrSpeechToTextNothingIsRecorded) {
  int opened = 0;
  const auto make = [&]() -> std::unique_ptr<AudioInput> {
    ++opened;
    return std::make_unique<WavFileInput>(speech);
  };
  // The provider can transcribe, so the lack of a key is the sole reason for the refusal.
  useProvider("openai", "");
  AISpeechRecognizer noKey(make);
  EXPECT_EQ(dictate(noKey).errors, QStringList{"error_insufficient_permissions"});

  // The keyring answers later: the first press finds out while listening, the next is refused.
  auto later = std::make_shared<LaterSecureStore>();
  Platform::setSecureStore(later);
  // These providers have a key stored, so the refusal comes from their having no speech-to-text
  // and not from a missing permission.
  for (const char* provider : {"claude", "gemini", "nvidia", "ollama", "ollama_cloud", "tarvelinko", "local"}) {
    later->values = {{"ai_provider", provider}, {QString("ai_api_key_") + provider, "sk-SECRET"}};
    AISpeechRecognizer r(make);
    const Outcome first = dictate(r);
    EXPECT_TRUE(first.available) << provider;
    EXPECT_EQ(first.errors, QStringList{"error_unavailable"}) << provider;
    // The dictation above has already read the settings, so the answer is known at once and the
    // refusal is immediate.
    EXPECT_FALSE(r.initialize({}, {})) << provider;
    EXPECT_FALSE(AISpeechRecognizer::transcribes(provider)) << provider;
  }
  // Holds for all the recognisers above, as they share the same factory.
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(requests, 0);

  // The settings are read again at each initialisation.
  AISpeechRecognizer r(make);
  // Brings the recogniser to the state where it refuses, so that the change of provider below has
  // something to undo.
  later->values = {{"ai_provider", "claude"}};
  dictate(r);
  EXPECT_FALSE(r.initialize({}, {}));
  later->values = {{"ai_provider", "mistral"}, {"ai_api_key_mistral", "sk-SECRET-mistral"}};
  // The result is ignored: this call starts reading the new settings but can still reply from the
  // old ones. A later call then has to accept.
  r.initialize({}, {});
  EXPECT_EVENTUALLY_TRUE(r.initialize({}, {}));
}

// The keyring answers later: the first press of a run waits for the provider and its key
// (the window's thread runs meanwhile) and only then records or says why it cannot; a
// keyring that never answers ends the wait at its time limit. No raw code is shown.
TEST_F(AISpeechRecognizerTest, TheFirstPressWaitsForTheKeyringBeforeChoosingTheProvider) {
  int opened = 0;
  auto later = std::make_shared<LaterSecureStore>();
  Platform::setSecureStore(later);
  // Installs a new recogniser with the given limit on waiting for the keyring; the limit on the
  // provider's answer stays at 10 seconds.
  const auto install = [&](int settingsWaitMs) {
    Platform::setSpeechRecognizer(std::make_shared<AISpeechRecognizer>(
        [&]() -> std::unique_ptr<AudioInput> {
          ++opened;
          return std::make_unique<WavFileInput>(speech);
        },
        nullptr, 10000, settingsWaitMs));
  };
  struct Press {
    QString text;
    QString snack;  // empty: none shown
  };
  // Presses the button of a new window and waits for one of the two possible outcomes, text or
  // message. The values are copied into the result because the window and its message disappear on
  // return.
  const auto press = [&](const QString& before) {
    QWidget window;
    auto* field = new QLineEdit(before, &window);
    auto* mic = new InlineMic(field, {}, &window);
    window.show();
    // Both counters are taken as a difference, since they keep growing from one press to the next.
    const int readsBefore = later->reads;
    const int openedBefore = opened;
    mic->click();
    // The press returned before the keyring answered: the button already shows it is taken.
    EXPECT_TRUE(mic->isListening());
    // The press has asked the keyring for the settings, but the microphone must stay closed until
    // they are known.
    EXPECT_GT(later->reads, readsBefore);
    EXPECT_EQ(opened, openedBefore);
    // Either the text comes or a message says why not.
    EXPECT_TRUE(waitFor([&] { return field->text() != before || SnackBar::current(&window); }, 15000));
    EXPECT_FALSE(mic->isListening());
    SnackBar* snack = SnackBar::current(&window);
    return Press{field->text(), snack ? snack->message() : QString()};
  };

  // A press that is made to wait must still end with the sentence in the field, from a single
  // recording and a single request.
  later->values = {{"ai_provider", "mistral"}, {"ai_api_key_mistral", "sk-SECRET-mistral"}};
  install(AISpeechRecognizer::kSettingsWaitMs);
  Press p = press("Constat :");
  EXPECT_EQ(p.text, "Constat : " + QString::fromUtf8(kSentence));
  EXPECT_EQ(p.snack, QString());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(requests, 1);

  // A provider without speech-to-text, chosen since: found out at the press, nothing recorded.
  opened = requests = 0;
  // The recogniser is the one that has just worked with Mistral, so the settings it remembers are
  // out of date and must not be used.
  later->values = {{"ai_provider", "claude"}, {"ai_api_key_claude", "sk-SECRET"}};
  p = press("Constat :");
  EXPECT_EQ(p.text, "Constat :");
  EXPECT_EQ(p.snack, QString(InlineMic::kUnavailable));
  EXPECT_EQ(opened, 0);

  // Back to a provider that transcribes: the first press after the change records.
  later->values = {{"ai_provider", "openai"}, {"ai_api_key_openai", "sk-SECRET-openai"}};
  p = press("");
  EXPECT_EQ(p.text, QString::fromUtf8(kSentence));
  EXPECT_EQ(opened, 1);

  // Failures after recording read as French sentences.
  struct Failure {
    // The provider, then its key; an empty key means that no entry is stored.
    QStringList store;
    std::optional<Response> server;
    const char* code;
  };
  const std::vector<Failure> failures{
      {{"openai", ""}, std::nullopt, "error_insufficient_permissions"},
      {{"openai", "sk-SECRET-openai"}, Response{401, "{}"}, "error_insufficient_permissions"},
      {{"openai", "sk-SECRET-openai"}, Response{500, "oops"}, "error_server"},
      {{"openai", "sk-SECRET-openai"}, Response{200, R"({"text":""})"}, "error_no_match"},
  };
  for (const Failure& f : failures) {
    later->values = {{"ai_provider", f.store[0]}};
    if (!f.store[1].isEmpty()) later->values["ai_api_key_" + f.store[0]] = f.store[1];
    failWith = f.server;
    p = press("");
    EXPECT_EQ(p.text, QString()) << f.code;
    // The expected sentence is looked up by its code, so its wording can change without touching
    // this test.
    EXPECT_EQ(p.snack, speechErrorMessage(f.code)) << f.code;
    EXPECT_FALSE(p.snack.contains("error_")) << f.code;
  }
  failWith.reset();

  // A keyring that never answers: the wait ends at its limit and the press says so.
  later->silent = true;
  opened = 0;
  // A new recogniser with a 50 ms limit, which also starts without remembered settings.
  install(50);
  p = press("Constat :");
  EXPECT_EQ(p.text, "Constat :");
  EXPECT_EQ(p.snack, speechErrorMessage("error_settings_timeout"));
  EXPECT_FALSE(p.snack.contains("error_"));
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(leftovers(), QStringList());
}

// A second press while the keyring has not answered cancels the start: nothing is recorded
// when the answer comes.
TEST_F(AISpeechRecognizerTest, APressWhileWaitingForTheKeyringCancelsTheStart) {
  // Stays at zero if the cancelled press does not open the microphone afterwards.
  int opened = 0;
  auto later = std::make_shared<LaterSecureStore>();
  later->values = {{"ai_provider", "openai"}, {"ai_api_key_openai", "sk-SECRET-openai"}};
  Platform::setSecureStore(later);
  Platform::setSpeechRecognizer(std::make_shared<AISpeechRecognizer>([&]() -> std::unique_ptr<AudioInput> {
    ++opened;
    return std::make_unique<WavFileInput>(speech);
  }));
  QWidget window;
  auto* field = new QLineEdit(&window);
  auto* mic = new InlineMic(field, {}, &window);
  window.show();
  // The first press starts the wait for the keyring and the second comes before the event loop has
  // run, so the answer cannot have arrived in between.
  mic->click();
  EXPECT_TRUE(mic->isListening());
  mic->click();
  EXPECT_FALSE(mic->isListening());
  // Every setting the recogniser asked for has been answered.
  ASSERT_TRUE(waitFor([&] { return later->reads >= 4; }));
  // Lets callbacks that are still queued run, so that a recording started by the late answer would
  // be seen by the checks below.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Still four after two presses: the second one cancelled the start and did not read the settings
  // again.
  EXPECT_EQ(later->reads, 4);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(Platform::speechRecognizer().isListening());
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(requests, 0);
}

}  // namespace
