#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "shared/full_screen_page.h"

class BarcodeScanner;
class ScannerPreview;
class QToolButton;

// Opens the camera page over the window of context. done receives the first code
// read, or nothing when the page is closed.
void showBarcodeScanner(QWidget* context, const QString& title, std::function<void(std::optional<QString>)> done);

class BarcodeScannerPage : public FullScreenPage {
  Q_OBJECT
 public:
  static constexpr const char* kHint = "Visez le code-barres du compteur";

  BarcodeScannerPage(QWidget* context, const QString& title, std::function<void(std::optional<QString>)> done);
  ~BarcodeScannerPage() override;
  QToolButton* torchButton() const { return torch_; }
  // The message shown when the camera cannot be used, or empty.
  QString failure() const;

 protected:
  void dismiss() override { finish(std::nullopt); }

 private:
  void onDetected(const QList<std::optional<QString>>& rawValues);
  void finish(std::optional<QString> result);

  std::unique_ptr<BarcodeScanner> scanner_;
  ScannerPreview* preview_;
  QToolButton* torch_;
  std::function<void(std::optional<QString>)> done_;
  bool handled_ = false;
  bool finished_ = false;
};
