/*
 * Turns a stored path into a thumbnail and, on a tap, a dialog with the zoomable picture. Both
 * pictures come from the shared cache in the same way: find() by key first, else connect to
 * decoded() and then send the request, in that order so that no answer is missed. A press starts a
 * timer that separates the two gestures: released before it fires, it opens the viewer; held until
 * it fires, it asks about deletion. A picture found unreadable by either path sets one flag, after
 * which a click shows a message instead of the dialog.
 */
#include "shared/photo_thumb.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "platform/image_limits.h"
#include "shared/confirm_dialog.h"
#include "shared/documents_paths.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"
#include "shared/thumbnail_cache.h"

namespace {

const AppStyleRules viewerRules([](const AppTheme&) {
  return QStringLiteral("QGraphicsView#photoViewer { background: transparent; border: none; }\n");
});

// The full picture: the wheel zooms around the pointer, dragging moves it.
class ZoomableImageView : public QGraphicsView {
 public:
  ZoomableImageView(const QImage& image, qreal devicePixelRatio) {
    setObjectName("photoViewer");
    setScene(new QGraphicsScene(this));
    QPixmap pixmap = QPixmap::fromImage(image);
    // The image holds physical pixels: with the ratio set, 1600 of them at ratio 2 span 800 scene
    // units.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    item_ = scene()->addPixmap(pixmap);
    item_->setTransformationMode(Qt::SmoothTransformation);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHint(QPainter::SmoothPixmapTransform);
    setFrameShape(QFrame::NoFrame);
  }
  void fit() { fitInView(item_, Qt::KeepAspectRatio); }
  qreal zoom() const { return transform().m11(); }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    const qreal factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    const qreal next = zoom() * factor;
    // A step that would leave the range is dropped, not clamped: at 17 a step in would give 21.25
    // and does nothing, while a step out gives 13.6 and applies.
    if (next < 0.05 || next > 20) return;
    scale(factor, factor);
  }
  void showEvent(QShowEvent* event) override {
    QGraphicsView::showEvent(event);
    // Fitted here and not in the constructor, since the viewport has its laid out size only once
    // shown.
    fit();
  }

 private:
  QGraphicsPixmapItem* item_;
};

}  // namespace

PhotoThumb::PhotoThumb(const QString& storedPath, std::function<void()> onDelete, int side, QWidget* parent)
    : QWidget(parent), side_(side), storedPath_(storedPath), file_(DocumentsPaths::resolveOrEmpty(storedPath)),
      onDelete_(std::move(onDelete)) {
  setObjectName("photoThumb");
  setFixedSize(side_, side_);
  setCursor(Qt::PointingHandCursor);
  setToolTip("Cliquer pour agrandir, appui long pour supprimer");
  const QFileInfo info(file_);
  present_ = !file_.isEmpty() && info.isFile();
  if (present_) {
    const int px = qRound(side_ * qGuiApp->devicePixelRatio());
    // The pixel side is part of the key, 128 for a side of 64 at ratio 2, and a file rewritten
    // under the same path gets another key when its modification time changes.
    key_ = QStringLiteral("%1|%2|%3").arg(file_).arg(info.lastModified().toMSecsSinceEpoch()).arg(px);
    ThumbnailCache& cache = ThumbnailCache::instance();
    if (const QImage* image = cache.find(key_)) {
      setPicture(*image);
    } else {
      // Results for other keys arrive here too and are passed over; after its own, the thumbnail
      // stops listening, whether a picture came or not.
      connect(&cache, &ThumbnailCache::decoded, this, [this](const QString& key, const QImage& image) {
        if (key != key_) return;
        disconnect(&ThumbnailCache::instance(), &ThumbnailCache::decoded, this, nullptr);
        if (image.isNull()) {
          // The file is there but does not read as a picture (or is beyond the limits):
          // the square says so, and a long press still removes it.
          unreadable_ = true;
          setToolTip(image_limits::unreadableText());
          update();
          return;
        }
        setPicture(image);
      });
      cache.request(key_, file_, px);
    }
  } else {
    // With a fixed size of zero the widget takes no room even if a caller shows it again.
    setFixedSize(0, 0);
    hide();
  }
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMs);
  connect(&longPress_, &QTimer::timeout, this, [this] {
    longPressed_ = true;
    askDelete();
  });
}

int PhotoThumb::decodeCount() { return ThumbnailCache::decodeCount(); }

void PhotoThumb::setPicture(const QImage& image) {
  thumbnail_ = QPixmap::fromImage(image);
  thumbnail_.setDevicePixelRatio(qGuiApp->devicePixelRatio());
  update();
}

QSize PhotoThumb::sizeHint() const { return hasPhoto() ? QSize(side_, side_) : QSize(0, 0); }

void PhotoThumb::paintEvent(QPaintEvent*) {
  if (!present_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, side_, side_), 8, 8);
  if (thumbnail_.isNull()) {
    // Until the picture is decoded.
    p.fillPath(clip, palette().color(QPalette::Mid));
    if (unreadable_) {
      p.setPen(palette().color(QPalette::Text));
      QFont font = p.font();
      font.setPixelSize(qMax(8, side_ / 6));
      p.setFont(font);
      p.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, image_limits::unreadableText());
    }
    return;
  }
  p.setClipPath(clip);
  p.drawPixmap(0, 0, thumbnail_);
}

void PhotoThumb::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  longPressed_ = false;
  longPress_.start();
}

void PhotoThumb::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // Read before stop(), which clears it. A release after 200 ms finds the timer running and counts
  // as a tap; after 700 ms the timer has already fired and asked about deletion, so the release
  // opens nothing.
  const bool wasTap = longPress_.isActive();
  longPress_.stop();
  if (wasTap && !longPressed_ && rect().contains(event->position().toPoint())) openViewer();
}

void PhotoThumb::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // Stopped so that a press still being timed neither asks a second time nor opens the viewer on
  // its release.
  longPress_.stop();
  askDelete();
}

void PhotoThumb::openViewer() {
  if (unreadable_) {
    SnackBar::showMessage(this, image_limits::unreadableText());
    return;
  }
  auto* dialog = new QDialog(this);
  dialog->setObjectName("photoViewerDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QFileInfo(file_).fileName());
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(12, 12, 12, 12);
  // Holds the view's place until the picture is decoded.
  auto* placeholder = new QLabel(QStringLiteral("Chargement de la photo…"));
  placeholder->setObjectName("photoViewerPlaceholder");
  placeholder->setAlignment(Qt::AlignCenter);
  column->addWidget(placeholder, 1);
  auto* close = new QPushButton("Fermer");
  close->setProperty("variant", "text");
  connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  column->addWidget(close, 0, Qt::AlignRight);
  const QRect area = window()->geometry();
  const QSize size(qMax(320, int(area.width() * 0.85)), qMax(240, int(area.height() * 0.85)));
  dialog->resize(size);

  // The picture is decoded off the window's thread at the size the view shows it, once
  // for each file, modification time and size.
  const qreal ratio = qGuiApp->devicePixelRatio();
  const QMargins margins = column->contentsMargins();
  // The view's place is worked out before any layout pass: a window 1000 wide gives a dialog of
  // 850, less two margins of 12, so 826, or 1652 pixels at ratio 2. The height also loses the
  // button and the spacing above it. The box below is at least 1 x 1 before the ratio applies.
  const QSize shown(size.width() - margins.left() - margins.right(),
                    size.height() - margins.top() - margins.bottom() - close->sizeHint().height() - column->spacing());
  const QSize box = (QSizeF(shown.expandedTo(QSize(1, 1))) * ratio).toSize();
  const QString key = QStringLiteral("%1|%2|%3x%4")
                          .arg(file_)
                          .arg(QFileInfo(file_).lastModified().toMSecsSinceEpoch())
                          .arg(box.width())
                          .arg(box.height());
  const auto show = [this, dialog, column, placeholder, ratio](const QImage& image) {
    if (image.isNull()) {
      unreadable_ = true;
      update();
      dialog->close();
      SnackBar::showMessage(this, image_limits::unreadableText());
      return;
    }
    auto* view = new ZoomableImageView(image, ratio);
    // replaceWidget() hands back the layout item, which is ours to delete, but leaves the label
    // alive. The label goes through deleteLater() because this may be running from the connection
    // that has it as context.
    delete column->replaceWidget(placeholder, view);
    placeholder->hide();
    placeholder->deleteLater();
  };
  ThumbnailCache& cache = ThumbnailCache::instance();
  if (const QImage* image = cache.find(key)) {
    show(*image);
  } else {
    // The label is the context, so the connection ends with it: a picture decoded after the dialog
    // is destroyed does not reach widgets that are gone.
    connect(&cache, &ThumbnailCache::decoded, placeholder, [key, show](const QString& decodedKey, const QImage& image) {
      if (decodedKey == key) show(image);
    });
    cache.requestFitting(key, file_, box);
  }
  dialog->open();
}

void PhotoThumb::askDelete() {
  confirmAction(this, "Supprimer cette photo ?", "Supprimer", [this] {
    if (onDelete_) onDelete_();
  });
}
