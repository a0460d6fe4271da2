#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The camera of the barcode scanner page: preview frames and the codes read in them.
class BarcodeScanner : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void toggleTorch() = 0;

 Q_SIGNALS:
  void frame(const QImage& image);
  // The raw values of the codes seen in one frame; a code without one is absent.
  void detected(const QList<std::optional<QString>>& rawValues);
  // The camera cannot be used; a French message.
  void failed(const QString& message);
};

// The computer's default camera (Qt Multimedia), its frames read by ZXing. Both
// libraries live in the library "tarvelinko_barcode", loaded at the first start().
class CameraBarcodeScanner : public BarcodeScanner {
  Q_OBJECT
 public:
  static constexpr const char* kNoCamera = "Aucune caméra n'est disponible sur cet ordinateur.";
  explicit CameraBarcodeScanner(QObject* parent = nullptr);
  ~CameraBarcodeScanner() override;
  void start() override;
  void stop() override;
  void toggleTorch() override;

 private:
  BarcodeScanner* camera_ = nullptr;  // the loaded library's scanner, a child
};

// Driven by hand (tests).
class FakeBarcodeScanner : public BarcodeScanner {
  Q_OBJECT
 public:
  using BarcodeScanner::BarcodeScanner;
  void start() override { started = true; }
  void stop() override { started = false; }
  void toggleTorch() override { ++torchToggles; }
  void detect(const QList<std::optional<QString>>& rawValues) { Q_EMIT detected(rawValues); }
  void fail(const QString& message) { Q_EMIT failed(message); }
  void show(const QImage& image) { Q_EMIT frame(image); }

  bool started = false;
  int torchToggles = 0;
};
