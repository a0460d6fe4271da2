#include "shared/snack_bar.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "shared/bottom_sheet.h"
#include "shared/text_label.h"
#include "shared/theme.h"
#include "shared/window_overlay.h"

namespace {
constexpr int kMaxWidth = 600;
constexpr int kMargin = 16;
constexpr const char* kObjectName = "snackBar";

const AppStyleRules messageRules([](const AppTheme& theme) {
  return QStringLiteral("QFrame#snackBar QLabel { font-size: 14px; color: %1; background: transparent; }")
      .arg(theme.scheme.onInverseSurface.name());
});
}  // namespace

SnackBar* SnackBar::showMessage(QWidget* context, const QString& message, int durationMs) {
  QWidget* window = WindowOverlay::windowOf(context);
  if (!window) return nullptr;
  // A bar made anew is styled and measured anew: the one shown takes the message.
  SnackBar* bar = current(window);
  if (bar)
    bar->setMessage(message, durationMs);
  else
    bar = new SnackBar(window, message, durationMs);
  bar->place();
  bar->raise();
  bar->show();
  return bar;
}

SnackBar* SnackBar::current(QWidget* context) {
  QWidget* window = WindowOverlay::windowOf(context);
  return window ? window->findChild<SnackBar*>(kObjectName, Qt::FindDirectChildrenOnly) : nullptr;
}

SnackBar::SnackBar(QWidget* window, const QString& message, int durationMs)
    : QFrame(window), window_(window), label_(new TextLabel), closing_(new QTimer(this)) {
  setObjectName(kObjectName);
  setAttribute(Qt::WA_DeleteOnClose);
  // Clicks go to what lies under the message, never lost on it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  // Laid out once per message: the bar is measured again at every placing, and a QLabel
  // shapes its text (an emoji's with a font of its own) at each measure.
  label_->setWordWrap(true);
  row->addWidget(label_);
  window->installEventFilter(this);
  // The frame paints itself in the theme's colours; the message follows the application's sheet.
  connect(&AppThemeController::instance(), &AppThemeController::changed, this, qOverload<>(&QWidget::update));
  closing_->setSingleShot(true);
  connect(closing_, &QTimer::timeout, this, &QWidget::close);
  setMessage(message, durationMs);
}

void SnackBar::setMessage(const QString& message, int durationMs) {
  if (label_->text() == message && QAccessible::isActive()) {
    // The same text set again tells nothing to a screen reader: the message is said again.
    QAccessibleEvent said(label_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&said);
  }
  label_->setText(message);
  durationMs_ = durationMs;
  closing_->start(durationMs);
}

QString SnackBar::message() const { return label_->text(); }

void SnackBar::closeEvent(QCloseEvent* event) {
  // Gone, though deleted later: the next message makes a bar of its own.
  setObjectName(QString());
  QFrame::closeEvent(event);
}

// Above any open sheet, so that the sheet's own buttons stay in sight; at the
// top of the window when the sheet leaves no room above it.
void SnackBar::place() {
  if (!window_) return;
  const int width = qMin(kMaxWidth, window_->width() - 2 * kMargin);
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  int bottom = window_->height() - kMargin;
  for (BottomSheet* sheet : window_->findChildren<BottomSheet*>(Qt::FindDirectChildrenOnly))
    if (sheet->isVisible()) bottom = qMin(bottom, sheet->mapTo(window_, sheet->panel()->geometry().topLeft()).y() - kMargin);
  const int top = bottom - height >= kMargin ? bottom - height : kMargin;
  setGeometry((window_->width() - width) / 2, top, width, height);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    if (event->type() == QEvent::Resize) place();
    // Stay above sheets and pages opened after the message.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
      QTimer::singleShot(0, this, [this] {
        place();
        raise();
      });
  }
  return QFrame::eventFilter(watched, event);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 12, 12);
  p.fillPath(box, appTheme().scheme.inverseSurface);
}

