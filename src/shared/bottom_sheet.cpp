#include "shared/bottom_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/clickable_card.h"
#include "shared/edit_session.h"
#include "shared/theme.h"
#include "shared/material_icons.h"
#include "shared/wrap_push_button.h"

namespace {

constexpr int kMaxWidth = 640;
constexpr qreal kSheetRadius = 20;
constexpr int kHandleZone = 24;  // the draggable top edge of a resizable sheet

// Rows of a sheet's list: flat, the whole width, lit under the pointer and the focus. The
// callers name their rows, so a property selects them.
const AppStyleRules rowRules([](const AppTheme&) {
  return QStringLiteral(
      "QPushButton[sheetRow=\"true\"] { text-align: left; padding: 10px 24px; min-height: 36px; border: none;"
      " border-radius: 0; font-size: 16px; font-weight: 400; color: palette(window-text); background: transparent; }\n"
      "QPushButton[sheetRow=\"true\"]:hover, QPushButton[sheetRow=\"true\"]:focus { background: palette(midlight); }\n"
      "QFrame[sheetDetailRow=\"true\"] { border: none; background: transparent; }\n"
      "QFrame[sheetDetailRow=\"true\"]:hover { background: palette(midlight); }");
});

// The sheet's own surface: rounded at the top only.
class SheetPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath path;
    path.moveTo(r.bottomLeft());
    path.lineTo(r.left(), r.top() + kSheetRadius);
    path.arcTo(QRectF(r.left(), r.top(), 2 * kSheetRadius, 2 * kSheetRadius), 180, -90);
    path.lineTo(r.right() - kSheetRadius, r.top());
    path.arcTo(QRectF(r.right() - 2 * kSheetRadius, r.top(), 2 * kSheetRadius, 2 * kSheetRadius), 90, -90);
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    p.fillPath(path, appTheme().sheetBackground);
    if (property("dragHandle").toBool()) {
      const QRectF handle(r.center().x() - 16, 10, 32, 4);
      p.setPen(Qt::NoPen);
      p.setBrush(appTheme().scheme.onSurfaceVariant);
      p.drawRoundedRect(handle, 2, 2);
    }
  }
};

}  // namespace

BottomSheet* BottomSheet::open(QWidget* context, QWidget* content) {
  auto* sheet = new BottomSheet(context, content);
  sheet->present();
  return sheet;
}

BottomSheet::BottomSheet(QWidget* context, QWidget* content)
    : WindowOverlay(context), panel_(new SheetPanel(this)), scroll_(new QScrollArea), content_(content) {
  setObjectName("bottomSheet");
  auto* layout = new QVBoxLayout(panel_);
  layout->setContentsMargins(0, 12, 0, 12);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidget(content_);
  layout->addWidget(scroll_);
  // Rows are often added once the sheet is open: it follows its content's height. Rows
  // shown later change it without a request of the content's own: the viewport gets it.
  content_->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, [this] {
    update();
    panel_->update();
  });
  // The form's edits are the page's while the sheet is open over it: every way out of the
  // page (back, the router, the window, the program quitting) asks them with its own. The
  // page gone, the sheet goes too, with nothing left to tell.
  if (context && context != parentWidget()) {
    for (EditSession* session : content_->findChildren<EditSession*>()) {
      session->setParent(context);
      sessions_ << session;
      connect(content_, &QObject::destroyed, session, [session] { delete session; });
    }
    connect(context, &QObject::destroyed, this, [this] {
      finished_ = true;
      hide();
      deleteLater();
    });
  }
}

QPushButton* BottomSheet::listRow(const QString& icon, const QString& text) {
  // A long text goes onto a second line in a narrow window rather than being cut.
  auto* row = new WrapPushButton(text);
  row->setObjectName("sheetRow");
  row->setProperty("sheetRow", true);
  row->setIcon(MaterialIcons::icon(icon, 24, appTheme().scheme.onSurfaceVariant));
  row->setIconSize(QSize(24, 24));
  row->setCursor(Qt::PointingHandCursor);
  return row;
}

ClickableCard* BottomSheet::detailRow(const QString& icon, const QString& title, const QString& text) {
  auto* row = new ClickableCard;
  row->setProperty("sheetDetailRow", true);
  row->setCursor(Qt::PointingHandCursor);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(24, 10, 24, 10);
  auto* picture = new QLabel;
  picture->setPixmap(MaterialIcons::pixmap(icon, 24, appTheme().scheme.primary));
  auto* texts = new QVBoxLayout;
  auto* heading = new QLabel(title);
  heading->setProperty("sheetText", "heading");
  auto* detail = new QLabel(text);
  detail->setProperty("muted", true);
  detail->setWordWrap(true);
  texts->addWidget(heading);
  texts->addWidget(detail);
  line->addWidget(picture, 0, Qt::AlignTop);
  line->addSpacing(12);
  line->addLayout(texts, 1);
  return row;
}

void BottomSheet::leaveThrough(EditSession* session) { pageEdits_ = session; }

void BottomSheet::dismiss() { leave(kDismissed); }

void BottomSheet::leave(int result) {
  QList<EditSession*> sessions = content_->findChildren<EditSession*>();
  for (const QPointer<EditSession>& session : sessions_)
    if (session) sessions << session.data();
  if (pageEdits_) sessions << pageEdits_.data();
  for (EditSession* session : sessions) {
    if (!session->isDirty()) continue;
    QPointer<BottomSheet> self(this);
    session->leave([self, result] {
      if (self) self->leave(result);
    });
    return;
  }
  done(result);
}

void BottomSheet::done(int result) {
  if (finished_) return;
  finished_ = true;
  closeOverlay();
  Q_EMIT finished(result);
}

void BottomSheet::setDraggableHeight(double initial, double min, double max) {
  fraction_ = initial;
  minFraction_ = min;
  maxFraction_ = max;
  panel_->layout()->setContentsMargins(0, kHandleZone, 0, 12);
  panel_->installEventFilter(this);
  panel_->setProperty("dragHandle", true);
  placePanel();
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((watched == content_ || watched == scroll_->viewport()) && type == QEvent::LayoutRequest && fraction_ <= 0)
    placePanel();
  const bool isMouse =
      type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
  if (watched == panel_ && fraction_ > 0 && isMouse) {
    // Only a mouse event may be read as one.
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
      case QEvent::MouseButtonPress:
        if (mouse->position().y() < kHandleZone) {
          dragFrom_ = int(mouse->globalPosition().y());
          return true;
        }
        break;
      case QEvent::MouseMove:
        if (dragFrom_ && height() > 0) {
          const int y = int(mouse->globalPosition().y());
          fraction_ = qBound(minFraction_, fraction_ + double(*dragFrom_ - y) / height(), maxFraction_);
          dragFrom_ = y;
          placePanel();
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (dragFrom_) {
          dragFrom_.reset();
          return true;
        }
        break;
      default: break;
    }
  }
  return WindowOverlay::eventFilter(watched, event);
}

void BottomSheet::placePanel() {
  const int width = qMin(kMaxWidth, this->width());
  const int margins = panel_->layout()->contentsMargins().top() + panel_->layout()->contentsMargins().bottom();
  const int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
  // A sheet that follows its content grows but does not shrink while open: a block of the
  // form that goes away does not make everything above it drop under the pointer.
  keptHeight_ = qMax(keptHeight_, wanted + margins);
  const int height = fraction_ > 0 ? qRound(this->height() * fraction_) : qMin(keptHeight_, int(this->height() * 0.9));
  panel_->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
}

void BottomSheet::resizeEvent(QResizeEvent* event) {
  WindowOverlay::resizeEvent(event);
  placePanel();
}

void BottomSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 138));
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
  if (!panel_->geometry().contains(event->position().toPoint())) {
    dismiss();
    return;
  }
  WindowOverlay::mousePressEvent(event);
}
