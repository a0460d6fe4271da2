/*
 * Turns the state of the synchronisation controller into a coloured strip and sends the user's
 * taps back to it. The controller's changed signal leads to refresh(), which derives the flags,
 * visibility, blinking and text from that state. The timer, a return to the foreground and a
 * return of the network go through trigger() to an automatic pass. A tap goes through syncNow(),
 * which either sends again or prepares a merge, opens the comparison page and ends in
 * finishSync(). While busy_ is set, both automatic passes and further taps are turned away.
 */
#include "features/sync/sync_banner.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include "services/providers.h"
#include "shared/navigation/router.h"
#include "platform/connectivity.h"
#include "platform/platform.h"
#include "services/sync_controller.h"
#include "shared/after_first_frame.h"
#include "platform/error_text.h"
#include "shared/material_icons.h"
#include "shared/progress_spinner.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

const AppStyleRules bannerRules([](const AppTheme&) {
  return QStringLiteral(
      "#syncBanner QLabel#syncBannerText { color: white; font-size: 13px; font-weight: 700; background: transparent; }\n");
});

constexpr double kMinOpacity = 0.45;

}  // namespace

SyncBanner::SyncBanner(ProviderScope& scope, Router& router, QWidget* parent, int periodMs)
    : QWidget(parent),
      controller_(scope.read(syncControllerProvider)),
      router_(router),
      blink_(new QVariantAnimation(this)),
      fade_(new QGraphicsOpacityEffect(this)),
      timer_(new QTimer(this)) {
  setObjectName("syncBanner");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  icon_ = new QLabel(this);
  icon_->setFixedSize(20, 20);
  label_ = new QLabel(this);
  label_->setObjectName("syncBannerText");
  arrow_ = new QLabel(this);
  arrow_->setPixmap(MaterialIcons::pixmap(QStringLiteral("arrow_forward"), 18, Qt::white));
  spinner_ = new ProgressSpinner(16, Qt::white, this);
  spinner_->hide();
  row->addWidget(icon_);
  row->addWidget(label_, 1);
  row->addWidget(arrow_);
  row->addWidget(spinner_);

  // Forward then back, 700 ms each way.
  blink_->setDuration(2 * kBlinkMs);
  // The cycle ends on the value it starts from, so the endless loop runs on without a jump.
  blink_->setKeyValueAt(0.0, 0.0);
  blink_->setKeyValueAt(0.5, 1.0);
  blink_->setKeyValueAt(1.0, 0.0);
  blink_->setLoopCount(-1);
  // The effect covers the whole widget, so the icon and text fade together with the painted
  // background.
  setGraphicsEffect(fade_);
  connect(blink_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    // Maps the animation's 0 to 1 onto 0.45 to 1: a value of 0.5 gives 0.45 + 0.55 × 0.5 = 0.725.
    fade_->setOpacity(kMinOpacity + (1.0 - kMinOpacity) * v.toDouble());
  });

  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) trigger();
  });
  timer_->setInterval(periodMs);
  connect(timer_, &QTimer::timeout, this, &SyncBanner::trigger);
  timer_->start();
  // The first check, and the network watch (a plugin the system loads), wait
  // for the window's first frame.
  afterFirstFrame(this, [this] {
    connect(&Platform::connectivity(), &Connectivity::changed, this, [this](bool online) {
      if (online) trigger();
    });
    trigger();
  });

  connect(controller_.get(), &SyncController::changed, this, &SyncBanner::refresh);
  refresh();
}

bool SyncBanner::isBlinking() const { return blink_->state() == QAbstractAnimation::Running; }

int SyncBanner::periodMs() const { return timer_->interval(); }

double SyncBanner::opacity() const { return fade_->opacity(); }

QString SyncBanner::text() const {
  // The order matters: a merge in progress hides the reason for it, since the state behind the
  // other texts may still hold while busy_ is set.
  if (busy_) return QStringLiteral("Synchronisation en cours…");
  if (notSent_) return controller_->message() + QStringLiteral(" — appuyer pour réessayer");
  if (conflict_) return QStringLiteral("Conflit de synchronisation — appuyer pour fusionner");
  return QStringLiteral("Modifications d'un autre appareil — appuyer pour synchroniser");
}

QColor SyncBanner::stripColor() const { return conflict_ ? QColor(0xB91C1C) : QColor(0xDC2626); }

void SyncBanner::trigger() {
  // An automatic pass must not start while the user is in the middle of a merge.
  if (!controller_->enabled() || busy_) return;
  controller_->autoSync();
}

void SyncBanner::refresh() {
  const SyncState state = controller_->state();
  notSent_ = state == SyncState::notSent;
  const bool shown = controller_->enabled() &&
                     (state == SyncState::available || state == SyncState::conflict || notSent_);
  if (!shown) {
    blink_->stop();
    // Stopping the animation leaves the opacity wherever the blink had got to, so it is put back
    // to full for the next showing.
    fade_->setOpacity(1.0);
    setVisible(false);
    return;
  }
  conflict_ = state == SyncState::conflict;
  // Nothing to merge: a tap only sends again.
  if (notSent_) {
    blink_->stop();
    fade_->setOpacity(1.0);
  } else if (!isBlinking()) {
    blink_->start();
  }
  icon_->setPixmap(MaterialIcons::pixmap(conflict_  ? QStringLiteral("merge_type")
                                         : notSent_ ? QStringLiteral("cloud_off")
                                                    : QStringLiteral("sync"),
                                         20, Qt::white));
  label_->setText(text());
  arrow_->setVisible(!busy_);
  spinner_->setVisible(busy_);
  setCursor(busy_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  // Never a window of its own: it shows once it stands in its place.
  if (parentWidget()) setVisible(true);
  // The background is painted from stripColor(), not from a style, so a change of conflict_ needs
  // a repaint to be seen.
  update();
}

bool SyncBanner::event(QEvent* event) {
  // refresh() does not show a strip without a parent, so the state is applied again once it has
  // been given one.
  if (event->type() == QEvent::ParentChange) refresh();
  return QWidget::event(event);
}

void SyncBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), stripColor());
}

void SyncBanner::mouseReleaseEvent(QMouseEvent* event) {
  // The button must be released inside the strip: a press dragged off it and let go does nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) syncNow();
  QWidget::mouseReleaseEvent(event);
}

void SyncBanner::syncNow() {
  if (busy_) return;
  // busy_ stays false here because finishSync(), which clears it, is not part of this path.
  if (notSent_) return controller_->autoSync();
  // Set before the controller is asked, so that the strip shows its spinner during the download
  // and a second tap is ignored.
  busy_ = true;
  refresh();
  try {
    controller_->prepareMerge(this, [this](std::optional<QString> source) {
      // Without a downloaded copy there is nothing to compare, and the strip leaves its busy state
      // without a message.
      if (!source) return finishSync();
      // An empty stand-in page merges nothing: closing it must not count as a merge.
      if (!router_.screens().contains(kCompareScreen))
        return finishSync(QStringLiteral("la page de comparaison n'est pas disponible"));
      QWidget* page = router_.buildScreen(kCompareScreen, RouteArgs(QVariantMap{{"mergeSource", *source}}));
      // The merge the user went through is recorded even when the banner has gone meanwhile;
      // one left without restoring (back, another tab) leaves the two sides as they were.
      QPointer<SyncBanner> self(this);
      // The callback holds its own share of the controller, so the result can still be recorded
      // once the strip is destroyed.
      std::shared_ptr<SyncController> controller = controller_;
      router_.pushPage(
          page, controller.get(),
          [self, controller](const QVariant& restored) {
            // This runs when the page closes, after the outer try has been left, so it catches its
            // own failures and turns them into text for finishSync().
            QString failure;
            try {
              if (restored.toBool()) controller->onMergeDone();
              else controller->onMergeLeft();
            } catch (...) {
              failure = errorText(std::current_exception());
            }
            if (self) self->finishSync(failure);
          },
          Router::Target::Root);
    });
  } catch (...) {
    finishSync(errorText(std::current_exception()));
  }
}

void SyncBanner::finishSync(const QString& failure) {
  // Cleared before refresh(), which reads it for the text, arrow, spinner and cursor.
  busy_ = false;
  refresh();
  if (!failure.isEmpty()) SnackBar::showMessage(this, QStringLiteral("Synchronisation impossible : ") + failure);
}
