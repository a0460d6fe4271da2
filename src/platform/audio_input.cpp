/*
 * Supplies captured sound from two sources: a microphone object made by a library loaded on
 * demand, and a WAV file read whole into memory. For the file, start() takes the format and
 * samples from its chunks and queues deliver(), which emits one piece per turn of the event loop
 * and queues itself again until the data runs out or stop() clears running_. wavHeader() writes a
 * header that start() accepts.
 */
#include "platform/audio_input.h"

#include <QFile>
#include <QTimer>
#include <QtEndian>

#include <exception>

#include "platform/on_demand_library.h"

extern "C" {
using MicrophoneNew = AudioInput*(QObject* parent);
}

std::unique_ptr<AudioInput> openMicrophone() {
  try {
    // The null parent leaves the unique_ptr as sole owner.
    return std::unique_ptr<AudioInput>(
        onDemandFunction<MicrophoneNew>("tarvelinko_audio", "tarvelinko_microphone_new")(nullptr));
  } catch (const std::exception&) {
    return nullptr;
  }
}

QByteArray wavHeader(int sampleRate, int channelCount, qint64 dataBytes) {
  QByteArray h(44, '\0');
  auto put32 = [&h](int at, quint32 v) { qToLittleEndian<quint32>(v, h.data() + at); };
  auto put16 = [&h](int at, quint16 v) { qToLittleEndian<quint16>(v, h.data() + at); };
  h.replace(0, 4, "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 1000 bytes of samples give
  // 1036.
  put32(4, quint32(36 + dataBytes));
  h.replace(8, 8, "WAVEfmt ");
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, quint16(channelCount));
  put32(24, quint32(sampleRate));
  put32(28, quint32(sampleRate * channelCount * 2));
  put16(32, quint16(channelCount * 2));
  put16(34, 16);
  h.replace(36, 4, "data");
  put32(40, quint32(dataBytes));
  return h;
}

WavFileInput::WavFileInput(QString path, QObject* parent) : AudioInput(parent), path_(std::move(path)) {}

bool WavFileInput::start() {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray wav = file.readAll();
  if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return false;
  // Chunks after the RIFF header: "fmt " describes the samples, "data" holds them.
  qsizetype at = 12;
  while (at + 8 <= wav.size()) {
    const QByteArray id = wav.mid(at, 4);
    const qsizetype size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
    const qsizetype body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= wav.size()) {
      const int format = qFromLittleEndian<quint16>(wav.constData() + body);
      const int bits = qFromLittleEndian<quint16>(wav.constData() + body + 14);
      if (format != 1 || bits != 16) return false;
      channelCount_ = qFromLittleEndian<quint16>(wav.constData() + body + 2);
      sampleRate_ = int(qFromLittleEndian<quint32>(wav.constData() + body + 4));
    } else if (id == "data") {
      // A recorder that was cut off leaves the size unwritten: the data runs to the end.
      pcm_ = wav.mid(body, size > 0 && size <= wav.size() - body ? size : wav.size() - body);
    }
    // Chunks are padded to an even length: a 5-byte body at 20 puts the next header at 26.
    at = body + size + (size & 1);
  }
  if (sampleRate_ <= 0 || channelCount_ <= 0) return false;
  offset_ = 0;
  running_ = true;
  // Queued rather than called, so start() returns before the first samples().
  QTimer::singleShot(0, this, &WavFileInput::deliver);
  return true;
}

void WavFileInput::deliver() {
  if (!running_) return;
  // Dividing first keeps frames whole: 44100 Hz stereo gives 4410 * 2 * 2 = 17640 bytes.
  const qsizetype piece = qsizetype(sampleRate_ / 10) * channelCount_ * 2;
  const QByteArray next = pcm_.mid(offset_, piece);
  offset_ += next.size();
  if (!next.isEmpty()) Q_EMIT samples(next);
  // A slot on samples() may have called stop(); ended() is then not emitted.
  if (!running_) return;
  if (offset_ >= pcm_.size()) {
    running_ = false;
    Q_EMIT ended(false);
    return;
  }
  QTimer::singleShot(0, this, &WavFileInput::deliver);
}
