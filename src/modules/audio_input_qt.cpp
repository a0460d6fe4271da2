// The default microphone through Qt Multimedia, the application's AudioInput.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

#include "platform/audio_input.h"

namespace {

// Holds at most one capture, marked by a non-null source_; a restart, a failed start, a device
// error and destruction all end it through stop().
class QtMicrophone : public AudioInput {
 public:
  using AudioInput::AudioInput;
  ~QtMicrophone() override { stop(); }

  bool start() override {
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) return false;
    // 16 kHz mono is what speech services expect; a device that cannot give it gives its own
    // rate and channels, still as 16-bit samples.
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
      format = device.preferredFormat();
      format.setSampleFormat(QAudioFormat::Int16);
      if (!device.isFormatSupported(format)) return false;
    }
    source_ = new QAudioSource(device, format, this);
    QIODevice* io = source_->start();
    // Tested before stateChanged is connected, so a failure here is told by the return value
    // alone, without ended().
    if (!io || source_->error() != QAudio::NoError) {
      stop();
      return false;
    }
    io_ = io;
    rate_ = format.sampleRate();
    channels_ = format.channelCount();
    connect(io, &QIODevice::readyRead, this, [this, io] {
      const QByteArray pcm = io->readAll();
      if (!pcm.isEmpty()) Q_EMIT samples(pcm);
    });
    connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
      // A stop without an error is not reported. stop() comes before ended(), so a listener that
      // calls start() from that signal finds source_ already cleared.
      if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError) {
        stop();
        Q_EMIT ended(true);
      }
    });
    return true;
  }

  void stop() override {
    if (!source_) return;
    QAudioSource* source = source_;
    // Cleared and disconnected before the source stops, so that its own state change cannot come
    // back into the handler above.
    source_ = nullptr;
    source->disconnect(this);
    if (io_) io_->disconnect(this);
    source->stop();
    // Not deleted at once: stop() may be running inside this source's stateChanged signal.
    source->deleteLater();
  }

  int sampleRate() const override { return rate_; }
  int channelCount() const override { return channels_; }

 private:
  QPointer<QAudioSource> source_;
  QPointer<QIODevice> io_;
  // Set by the last start that worked and kept after stop(); 0 before the first.
  int rate_ = 0;
  int channels_ = 0;
};

}  // namespace

extern "C" Q_DECL_EXPORT AudioInput* tarvelinko_microphone_new(QObject* parent) { return new QtMicrophone(parent); }
