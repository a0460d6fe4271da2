#include "app/tarvelinko_app.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/navigation/page_stack.h"
#include "shared/page_scaffold.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "app/update_banner.h"
#include "features/shared/gate_screen.h"
#include "features/sync/sync_banner.h"
#include "services/move_journal.h"
#include "data/db/drift_db.h"
#include "services/providers.h"
#include "shared/after_first_frame.h"
#include "shared/documents_paths.h"
#include "shared/leica_disto.h"
#include "shared/wheel_guard.h"

TarvelinkoApp::TarvelinkoApp(QWidget* parent) : TarvelinkoApp(Options{}, parent) {}

TarvelinkoApp::TarvelinkoApp(Options options, QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Tarvelinko"));
  WheelGuard::install();
  scope_ = options.scope ? options.scope : new ProviderScope();
  scope_->setParent(this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  stack_ = new PageStack(this);
  outer->addWidget(stack_);

  appView_ = new QWidget(stack_);
  appLayout_ = new QVBoxLayout(appView_);
  appLayout_->setContentsMargins(0, 0, 0, 0);
  appLayout_->setSpacing(0);
  syncSlot_ = new QWidget(appView_);
  syncSlot_->setObjectName("syncBannerSlot");
  auto* syncLayout = new QVBoxLayout(syncSlot_);
  syncLayout->setContentsMargins(0, 0, 0, 0);
  appLayout_->addWidget(syncSlot_);

  router_ = new Router(*scope_, RouteTable::app(), ScreenRegistry::global(), this, appView_);
  appLayout_->addWidget(router_->widget(), 1);
  // The banner shows only once a check finds changes, and its first check waits
  // for the first frame anyway: it is made then.
  afterFirstFrame(this, [this] { setSyncBanner(new SyncBanner(*scope_, *router_, syncSlot_)); });
  // What a kill or a power cut left of a move: photos received by a local transfer are
  // never placed; imports, local transfers, comparative restores and archives are undone
  // or removed.
  afterFirstFrame(this, [this] {
    const QString documents = DocumentsPaths::root();
    try {
      cleanInterruptedMoves(documents, scope_->read(driftDbProvider)->db());
    } catch (const std::exception&) {
      // a database that cannot open shows its error where it is read
    }
  });
  stack_->addWidget(appView_);

  auto* back = new QShortcut(QKeySequence::Back, this);
  connect(back, &QShortcut::activated, this, &TarvelinkoApp::goBack);
  connect(&AppThemeController::instance(), &AppThemeController::aboutToChange, this,
          &TarvelinkoApp::fadeThemeChange);

  LeicaDisto::load();
  if (options.checkGate) {
    const AppGateOptions gate = options.gate ? *options.gate : AppGateOptions::fromSettings();
    // Its answer comes over the network, after the first frame in any case: the
    // request (and the TLS libraries it loads) waits for that frame.
    afterFirstFrame(this, [this, gate] {
      checkAppGate(gate, this, [this](const GateResult& r) {
        applyGateResult(r);
        Q_EMIT gateChecked();
      });
    });
  }
}

TarvelinkoApp::~TarvelinkoApp() {
  // Gone without its window being closed (the program quitting): every form, still whole,
  // stores the edits of its stored element.
  EditSession::flushAll(this, true);
  // Pages may read providers while they close: take them down before the scope.
  delete stack_;
  stack_ = nullptr;
}

void TarvelinkoApp::setSyncBanner(QWidget* banner) { syncSlot_->layout()->addWidget(banner); }

void TarvelinkoApp::applyGateResult(const GateResult& result) {
  if (gateScreen_) return;
  if (result.updateAvailable && result.config && !updateBanner_ && !bannerDismissed_) {
    updateBanner_ = new UpdateBanner(*result.config, appView_);
    appLayout_->insertWidget(1, updateBanner_);
    updateBanner_->show();
    connect(updateBanner_, &UpdateBanner::dismissed, this, [this] {
      bannerDismissed_ = true;
      updateBanner_->hide();
      updateBanner_->deleteLater();
    });
  }
  if (!result.allowed && result.config) {
    gateScreen_ = new GateScreen(*result.config, stack_);
    stack_->addWidget(gateScreen_);
    stack_->setCurrentWidget(gateScreen_);
    // Nothing of the application stays reachable behind the gate page.
    stack_->removeWidget(appView_);
    appView_->hide();
  }
}

void TarvelinkoApp::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::BackButton && !gateScreen_) {
    goBack();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

// As the page's own back arrow, so that a form can ask or save before it closes.
void TarvelinkoApp::goBack() {
  if (auto* page = qobject_cast<PageScaffold*>(router_->currentPage()))
    page->goBack();
  else
    router_->pop();
}

// The old look fades out over 200 ms, linearly, above the new one.
void TarvelinkoApp::fadeThemeChange() {
  if (!isVisible() || fadeOverlay_) return;
  auto* overlay = new QLabel(this);
  overlay->setPixmap(grab());
  overlay->setGeometry(rect());
  overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
  overlay->show();
  overlay->raise();
  auto* effect = new QGraphicsOpacityEffect(overlay);
  overlay->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", overlay);
  fade->setDuration(200);
  fade->setEasingCurve(QEasingCurve::Linear);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
  fade->start();
  fadeOverlay_ = overlay;
}
