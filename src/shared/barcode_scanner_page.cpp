/*
 * Shows the camera picture full page with an aiming frame, and gives the first usable code to a
 * callback. The scanner's signals feed the preview with frames and failure messages, and the page
 * with detected codes. A detection and a dismissal both end in finish(), which stops the scanner,
 * closes the overlay and reports once.
 */
#include "shared/barcode_scanner_page.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "platform/barcode_scanner.h"
#include "platform/platform.h"
#include "shared/material_icons.h"

// The camera picture filling the page, the aiming frame and the hint.
class ScannerPreview : public QWidget {
 public:
  using QWidget::QWidget;
  void setFrame(const QImage& frame) {
    frame_ = frame;
    update();
  }
  void setFailure(const QString& message) {
    failure_ = message;
    update();
  }
  QString failure() const { return failure_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    if (!frame_.isNull()) {
      // The frame covers the whole widget, its overflow cut evenly on both sides: a 1600x1200
      // frame in a 600x900 widget is scaled to 1200x900 and drawn from x = -300.
      const QSize cover = frame_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
      p.drawImage(QRect(QPoint((width() - cover.width()) / 2, (height() - cover.height()) / 2), cover), frame_);
    }
    const QRectF aim(width() / 2.0 - 130, height() / 2.0 - 80, 260, 160);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(aim, 12, 12);

    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    if (!failure_.isEmpty()) {
      p.setPen(Qt::white);
      // Aligned to the bottom, the message grows upwards and ends 16 pixels above the aiming
      // frame.
      p.drawText(QRectF(40, 0, width() - 80, aim.top() - 16), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                 failure_);
    }
    // Measured at the width the text is drawn in, or it would wrap differently: for a width of
    // 400, 400 - 112 = 288, the same as the box's 320 less 16 on each side.
    const QRectF textArea(56, 0, width() - 112, height());
    const QRectF needed = p.boundingRect(textArea, Qt::AlignHCenter | Qt::TextWordWrap, BarcodeScannerPage::kHint);
    const qreal boxHeight = needed.height() + 16;
    const QRectF box(40, height() - 40 - boxHeight, width() - 80, boxHeight);
    QPainterPath path;
    path.addRoundedRect(box, 20, 20);
    p.fillPath(path, QColor(0, 0, 0, 138));
    p.setPen(Qt::white);
    p.drawText(box.adjusted(16, 8, -16, -8), Qt::AlignCenter | Qt::TextWordWrap, BarcodeScannerPage::kHint);
  }

 private:
  QImage frame_;
  QString failure_;
};

void showBarcodeScanner(QWidget* context, const QString& title, std::function<void(std::optional<QString>)> done) {
  auto* page = new BarcodeScannerPage(context, title, std::move(done));
  page->present();
}

BarcodeScannerPage::BarcodeScannerPage(QWidget* context, const QString& title,
                                       std::function<void(std::optional<QString>)> done)
    : FullScreenPage(context, title), scanner_(Platform::createBarcodeScanner()), preview_(new ScannerPreview),
      torch_(new QToolButton), done_(std::move(done)) {
  setObjectName("barcodeScannerPage");
  torch_->setToolTip("Lampe");
  torch_->setAccessibleName("Lampe");
  torch_->setIconSize(QSize(24, 24));
  // The icon is drawn in a theme colour, so it has to be made again at each theme change.
  auto applyTheme = [this] { torch_->setIcon(MaterialIcons::icon("flashlight_on", 24, appTheme().scheme.onSurface)); };
  applyTheme();
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, applyTheme);
  connect(torch_, &QToolButton::clicked, this, [this] { scanner_->toggleTorch(); });
  addAction(torch_);
  body()->addWidget(preview_, 1);

  connect(scanner_.get(), &BarcodeScanner::frame, preview_, &ScannerPreview::setFrame);
  connect(scanner_.get(), &BarcodeScanner::failed, preview_, &ScannerPreview::setFailure);
  connect(scanner_.get(), &BarcodeScanner::detected, this, &BarcodeScannerPage::onDetected);
  // Started last, once the signals are connected, so that no early frame or failure is missed.
  scanner_->start();
}

BarcodeScannerPage::~BarcodeScannerPage() {
  if (scanner_) scanner_->stop();
}

QString BarcodeScannerPage::failure() const { return preview_->failure(); }

void BarcodeScannerPage::onDetected(const QList<std::optional<QString>>& rawValues) {
  if (handled_) return;
  for (const auto& value : rawValues) {
    // A missing value is passed over, while an empty one drops the rest of the batch and leaves
    // the page scanning.
    if (!value) continue;
    if (value->isEmpty()) return;
    handled_ = true;
    finish(*value);
    return;
  }
}

void BarcodeScannerPage::finish(std::optional<QString> result) {
  if (finished_) return;
  // Set before the overlay closes and the callback runs, so that a dismissal coming from either
  // cannot report a second result.
  finished_ = true;
  scanner_->stop();
  closeOverlay();
  if (done_) done_(std::move(result));
}
