// The barcode scanner's camera (Qt Multimedia) and its decoder (ZXing), in a library
// of their own: Qt Multimedia brings the sound server's client and a dozen codec
// libraries that the application loads only when a code is scanned.
#include <QCamera>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "platform/barcode_scanner.h"

namespace {

// Reading every frame would keep the interface busy for nothing.
constexpr int kDecodeIntervalMs = 150;
// Wider frames are scaled down to this before decoding, in proportion: 1920 x 1080 becomes 1280 x
// 720, while 640 x 480 stays as it is.
constexpr int kDecodeWidth = 1280;

QStringList decodeBarcodes(const QImage& image) {
  if (image.isNull()) return {};
  const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
  // The view borrows the pixels, so gray must live until the read below ends. The row length in
  // bytes is passed because QImage pads rows to 4 bytes: 1278 gray pixels take 1280.
  const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                              int(gray.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Any);
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  QStringList texts;
  for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints))
    if (result.isValid()) texts << QString::fromStdString(result.text());
  return texts;
}

// The camera feeds the sink through the session, and onFrame() emits each picture and, at
// intervals, the codes read in it. camera_ doubles as the running flag: the three objects are made
// and deleted together.
class QtCameraScanner : public BarcodeScanner {
 public:
  using BarcodeScanner::BarcodeScanner;
  ~QtCameraScanner() override { stop(); }

  void start() override {
    if (camera_) return;
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
      Q_EMIT failed(CameraBarcodeScanner::kNoCamera);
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
    // The first frame after a start is decoded at once, whatever time the previous run left here.
    sinceDecode_.invalidate();
    camera_->start();
  }

  void stop() override {
    if (!camera_) return;
    camera_->stop();
    delete session_;
    delete sink_;
    delete camera_;
    session_ = nullptr;
    sink_ = nullptr;
    camera_ = nullptr;
  }

  void toggleTorch() override {
    if (!camera_) return;
    // Any mode but on, auto included, leads to on; a camera without the wanted mode is left as it
    // is.
    const QCamera::TorchMode next =
        camera_->torchMode() == QCamera::TorchOn ? QCamera::TorchOff : QCamera::TorchOn;
    if (camera_->isTorchModeSupported(next)) camera_->setTorchMode(next);
  }

 private:
  void onFrame(const QImage& image) {
    if (image.isNull()) return;
    Q_EMIT frame(image);
    // Only decoding is held back: the picture has already gone out. The timer restarts before the
    // decode and so counts it: after one of 100 ms, the next may begin 50 ms later.
    if (sinceDecode_.isValid() && sinceDecode_.elapsed() < kDecodeIntervalMs) return;
    sinceDecode_.start();
    const QImage small =
        image.width() > kDecodeWidth ? image.scaledToWidth(kDecodeWidth, Qt::SmoothTransformation) : image;
    const QStringList codes = decodeBarcodes(small);
    if (codes.isEmpty()) return;
    QList<std::optional<QString>> values;
    for (const QString& code : codes) values << code;
    Q_EMIT detected(values);
  }

  QCamera* camera_ = nullptr;
  QMediaCaptureSession* session_ = nullptr;
  QVideoSink* sink_ = nullptr;
  QElapsedTimer sinceDecode_;
};

}  // namespace

extern "C" Q_DECL_EXPORT BarcodeScanner* tarvelinko_camera_scanner_new(QObject* parent) {
  return new QtCameraScanner(parent);
}

// Reads a still image at its full size, without the reduction camera frames get; the caller's list
// is replaced, not added to.
extern "C" Q_DECL_EXPORT void tarvelinko_barcode_decode(const QImage& image, QStringList* codes) {
  *codes = decodeBarcodes(image);
}
