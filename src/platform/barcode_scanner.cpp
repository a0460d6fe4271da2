#include "platform/barcode_scanner.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include "platform/barcode_decoder.h"

namespace {
// Reading every frame would keep the interface busy for nothing.
constexpr int kDecodeIntervalMs = 150;
constexpr int kDecodeWidth = 1280;
}  // namespace

CameraBarcodeScanner::CameraBarcodeScanner(QObject* parent) : BarcodeScanner(parent) {}

CameraBarcodeScanner::~CameraBarcodeScanner() { stop(); }

void CameraBarcodeScanner::start() {
  if (camera_) return;
  const QCameraDevice device = QMediaDevices::defaultVideoInput();
  if (device.isNull()) {
    Q_EMIT failed(kNoCamera);
    return;
  }
  camera_ = new QCamera(device, this);
  session_ = new QMediaCaptureSession(this);
  sink_ = new QVideoSink(this);
  session_->setCamera(camera_);
  session_->setVideoSink(sink_);
  connect(camera_, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString& text) {
    if (error != QCamera::NoError) Q_EMIT failed("Caméra indisponible : " + text);
  });
  connect(sink_, &QVideoSink::videoFrameChanged, this,
          [this](const QVideoFrame& videoFrame) { onFrame(videoFrame.toImage()); });
  sinceDecode_.invalidate();
  camera_->start();
}

void CameraBarcodeScanner::stop() {
  if (!camera_) return;
  camera_->stop();
  delete session_;
  delete sink_;
  delete camera_;
  session_ = nullptr;
  sink_ = nullptr;
  camera_ = nullptr;
}

void CameraBarcodeScanner::toggleTorch() {
  if (!camera_) return;
  const QCamera::TorchMode next = camera_->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn;
  if (camera_->isTorchModeSupported(next)) camera_->setTorchMode(next);
}

void CameraBarcodeScanner::onFrame(const QImage& image) {
  if (image.isNull()) return;
  Q_EMIT frame(image);
  if (sinceDecode_.isValid() && sinceDecode_.elapsed() < kDecodeIntervalMs) return;
  sinceDecode_.start();
  const QImage small =
      image.width() > kDecodeWidth ? image.scaledToWidth(kDecodeWidth, Qt::SmoothTransformation) : image;
  const QStringList codes = BarcodeDecoder::decode(small);
  if (codes.isEmpty()) return;
  QList<std::optional<QString>> values;
  for (const QString& code : codes) values << code;
  Q_EMIT detected(values);
}
