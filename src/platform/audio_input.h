#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Sound as it is captured: 16-bit signed little-endian PCM, its channels interleaved,
// delivered in pieces.
class AudioInput : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // False when no sound can be captured (no microphone, or it cannot be opened).
  virtual bool start() = 0;
  virtual void stop() = 0;
  virtual int sampleRate() const = 0;
  virtual int channelCount() const = 0;

 Q_SIGNALS:
  void samples(const QByteArray& pcm);
  // The capture ended by itself: the device failed or went away, or a file ran out.
  void ended(bool failed);
};

// The default microphone through Qt Multimedia, in the library "tarvelinko_audio" loaded
// on first use; null when that library cannot be loaded.
std::unique_ptr<AudioInput> openMicrophone();

// The 44-byte header of a WAV file of 16-bit PCM.
QByteArray wavHeader(int sampleRate, int channelCount, qint64 dataBytes);

// A WAV file of 16-bit PCM delivered as if it were being captured, a tenth of a second
// per turn of the event loop, then ended (tests).
class WavFileInput : public AudioInput {
  Q_OBJECT
 public:
  explicit WavFileInput(QString path, QObject* parent = nullptr);
  bool start() override;
  void stop() override { running_ = false; }
  int sampleRate() const override { return sampleRate_; }
  int channelCount() const override { return channelCount_; }

 private:
  void deliver();
  QString path_;
  QByteArray pcm_;
  qsizetype offset_ = 0;
  int sampleRate_ = 0;
  int channelCount_ = 0;
  bool running_ = false;
};
