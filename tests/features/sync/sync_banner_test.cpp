/*
 * Exercises the sync banner inside a real window and router, with the sync controller and the
 * network replaced by fakes that the tests drive. A test sets a controller state, lets the event
 * loop run where the banner works asynchronously, then reads back the banner and the fake's
 * counters of automatic passes, prepared merges, and merges done or left. A fake comparison page
 * records the source it was opened with; popping it with true plays a restore, leaving it any
 * other way plays a retreat. Banners belong to the widget they are laid out in unless a test
 * deletes them first.
 */
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/page_scaffold.h"
#include "shared/provider_scope.h"
#include "services/providers.h"
#include "shared/navigation/router.h"
#include "features/sync/sync_banner.h"
#include "platform/connectivity.h"
#include "shared/progress_spinner.h"
#include "shared/snack_bar.h"
#include "support/fake_drive.h"
#include "support/temp_documents.h"
#include "support/wait_for.h"
#include "support/own_style_sheets.h"

namespace {

// Short enough for several periods to fall within one wait, so a pass that must not happen would
// have time to show up in the count.
constexpr int kShortPeriodMs = 60;

// The comparison page as the test sees it: the source it was opened with.
class FakeComparePage : public QLabel {
 public:
  explicit FakeComparePage(QString source) : source(std::move(source)) {}
  QString source;
};

// A window with the banner above the router's pages, as the root widget lays them out.
class SyncBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connectivity = std::make_shared<FakeConnectivity>();
    Platform::setConnectivity(connectivity);
    controller = std::make_shared<FakeSyncController>();
    scope.override(syncControllerProvider, std::static_pointer_cast<SyncController>(controller));
    // The page goes to the router, while the test keeps only a QPointer: once the router deletes
    // the page the entry reads as null, yet it still counts as an element of the list.
    screens.add(SyncBanner::kCompareScreen, [this](const ScreenContext&, const RouteArgs& args) {
      auto* page = new FakeComparePage(args.text("mergeSource"));
      comparePages << page;
      return page;
    });
    router = std::make_unique<Router>(scope, RouteTable::app(), screens);
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    // Without margins or spacing, a shown banner can span the full window width and an empty slot
    // can measure 0, which the tests compare exactly.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    slot = new QWidget(window.get());
    new QVBoxLayout(slot);
    slot->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slot);
    layout->addWidget(router->widget(), 1);
    window->resize(900, 600);
    window->show();
  }
  void TearDown() override {
    // The window goes first and takes the slot, the banners in it and the router's widget with it.
    // The banners were given the router by reference, so it has to outlive them.
    window.reset();
    router.reset();
  }

  // The returned pointer is borrowed: the slot is the parent and deletes the banner with the
  // window, unless a test has deleted it before.
  SyncBanner* makeBanner(int periodMs = kShortPeriodMs) {
    auto* banner = new SyncBanner(scope, *router, slot, periodMs);
    slot->layout()->addWidget(banner);
    return banner;
  }
  // Whether a banner listens to the network (it starts to after the first frame).
  bool watched() const { return connectivity->hasListeners(); }
  void tap(SyncBanner* banner) { QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(40, 10)); }
  static void resume() {
    // Invoking the signal by name emits it on the spot, so a test can compare counters on the next
    // line without waiting for the window system.
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Qt::DirectConnection,
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
  }

  TempDocuments docs;
  std::shared_ptr<FakeConnectivity> connectivity;
  std::shared_ptr<FakeSyncController> controller;
  // Declared before the router, which is built on the scope and the registry, so both are
  // destroyed after it.
  ProviderScope scope;
  ScreenRegistry screens;
  std::unique_ptr<Router> router;
  std::unique_ptr<QWidget> window;
  QWidget* slot = nullptr;
  QList<QPointer<FakeComparePage>> comparePages;
};

TEST_F(SyncBannerTest, DisabledTakesNoSpaceAndNeverSynchronises) {
  SyncBanner* banner = makeBanner();
  // This state would show the strip if synchronisation were enabled, so only the enabled flag can
  // be what hides it.
  controller->set(SyncState::available, {}, /*enabled=*/false);
  // The timer, the network and the resume all get their chance before the count of zero is
  // checked.
  QTest::qWait(5 * kShortPeriodMs);
  connectivity->setOnline(true);
  resume();
  EXPECT_EQ(controller->autoSyncs, 0);
  EXPECT_FALSE(banner->isVisible());
  EXPECT_EQ(slot->height(), 0);
  EXPECT_FALSE(banner->isBlinking());
}

TEST_F(SyncBannerTest, TriggersAfterTheFirstFrameAndOnEveryPeriod) {
  controller->set(SyncState::idle);
  QTest::qWait(50);  // the window's own activation settles first
  // With a period of one hour the timer stays out, and the single pass counted below comes from
  // the first frame.
  SyncBanner* first = makeBanner(/*periodMs=*/3'600'000);
  EXPECT_EQ(controller->autoSyncs, 0);
  EXPECT_EVENTUALLY_EQ(controller->autoSyncs, 1);
  QTest::qWait(20);
  EXPECT_EQ(controller->autoSyncs, 1);
  // Gone before the second banner is made, so that the passes counted from here on are the second
  // one's alone.
  delete first;

  SyncBanner* banner = makeBanner();
  EXPECT_EQ(banner->periodMs(), kShortPeriodMs);
  // The first banner left the count at 1, so reaching 5 takes four more: one after the new
  // banner's first frame and three periods of 60 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller->autoSyncs >= 5; }, 2000));
  EXPECT_FALSE(banner->isVisible());

  // Built without a period, it shows the default of 180,000 ms, three minutes.
  SyncBanner real(scope, *router, nullptr);
  EXPECT_EQ(real.periodMs(), 180'000);
}

TEST_F(SyncBannerTest, NetworkBackAndResumeTrigger) {
  controller->set(SyncState::idle);
  makeBanner(/*periodMs=*/3'600'000);
  // Before the first frame the network is not watched yet.
  EXPECT_FALSE(watched());
  connectivity->setOnline(true);
  EXPECT_EQ(controller->autoSyncs, 0);
  ASSERT_TRUE(waitFor([&] { return controller->autoSyncs > 0; }));
  EXPECT_TRUE(watched());
  // The wait above only guarantees at least one pass, so later counts are compared with this base
  // and not with fixed numbers.
  const int base = controller->autoSyncs;
  connectivity->setOnline(false);
  EXPECT_EQ(controller->autoSyncs, base);
  connectivity->setOnline(true);
  EXPECT_EQ(controller->autoSyncs, base + 1);
  resume();
  EXPECT_EQ(controller->autoSyncs, base + 2);
  // The same signal with the inactive state: leaving the foreground must not count as a resume.
  QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Qt::DirectConnection,
                            Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
  EXPECT_EQ(controller->autoSyncs, base + 2);
}

TEST_F(SyncBannerTest, StripForEachControllerState) {
  struct Case {
    SyncState state;
    bool enabled;
    bool shown;
    QString text;
    QColor color;
    // Only matters for a shown strip, since the check is shown && blinks; hidden rows can leave it
    // at true.
    bool blinks = true;
  };
  const QString notSent = "Modifications de cet appareil non envoyées : Upload Drive échoué (HTTP 507)";
  const QString other = "Modifications d'un autre appareil — appuyer pour synchroniser";
  const QString conflict = "Conflit de synchronisation — appuyer pour fusionner";
  const Case cases[] = {
      {SyncState::available, true, true, other, QColor(0xDC2626)},
      {SyncState::conflict, true, true, conflict, QColor(0xB91C1C)},
      {SyncState::idle, true, false, {}, {}},
      {SyncState::checking, true, false, {}, {}},
      {SyncState::syncing, true, false, {}, {}},
      {SyncState::error, true, false, {}, {}},
      {SyncState::disabled, true, false, {}, {}},
      {SyncState::conflict, false, false, {}, {}},
      // Nothing to merge, the cause said: a tap sends again.
      {SyncState::notSent, true, true, notSent + " — appuyer pour réessayer", QColor(0xDC2626), false},
      {SyncState::notSent, false, false, {}, {}},
  };
  SyncBanner* banner = makeBanner();
  // One banner goes through the rows in turn, so a row also checks the transition: after the
  // blinking conflict strip, idle has to hide it and stop the blinking.
  for (const Case& c : cases) {
    controller->set(c.state, c.state == SyncState::notSent ? notSent : QString(), c.enabled);
    EXPECT_EQ(banner->isVisible(), c.shown) << int(c.state);
    EXPECT_EQ(banner->isBlinking(), c.shown && c.blinks) << int(c.state);
    if (!c.shown) continue;
    EXPECT_EQ(banner->text(), c.text);
    EXPECT_EQ(banner->stripColor(), c.color);
    // The text is expected in the second label found among the banner's children, so adding or
    // reordering labels there breaks this index.
    EXPECT_EQ(banner->findChildren<QLabel*>().at(1)->text(), c.text);
    EXPECT_EQ(ownStyleSheets(banner).join('\n').toStdString(), "");
    EXPECT_GT(banner->height(), 20);
    EXPECT_EQ(banner->width(), window->width());
  }
}

// This device's changes not sent: a tap sends them again, and merges nothing.
TEST_F(SyncBannerTest, TapOnChangesNotSentSendsThemAgain) {
  SyncBanner* banner = makeBanner(60'000);
  controller->set(SyncState::notSent, "Modifications de cet appareil non envoyées : Google Drive non connecté");
  // Read after the state change, so that a pass caused by that change is not taken for the tap's.
  const int before = controller->autoSyncs;
  tap(banner);
  EXPECT_EQ(controller->autoSyncs, before + 1);
  EXPECT_EQ(controller->prepares, 0);
  EXPECT_FALSE(banner->isBusy());
}

TEST_F(SyncBannerTest, BlinksBetweenHalfAndFullOpacity) {
  SyncBanner* banner = makeBanner();
  controller->set(SyncState::available);
  // Starting from opposite ends lets the samples pull low down and high up. A constant opacity
  // would fail, as no single value is both under 0.6 and over 0.9.
  double low = 1.0, high = 0.0;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 1600) {
    QTest::qWait(20);
    low = std::min(low, banner->opacity());
    high = std::max(high, banner->opacity());
  }
  // The tolerance absorbs floating-point rounding at the floor of 0.45.
  EXPECT_GE(low, 0.45 - 1e-9);
  EXPECT_LT(low, 0.6);
  EXPECT_GT(high, 0.9);
  EXPECT_LE(high, 1.0);
}

TEST_F(SyncBannerTest, TapMergesThroughTheComparisonPage) {
  // The fake hands this path out as the merge source; it must arrive unchanged in the page's
  // mergeSource argument, checked further down.
  controller->mergeFile = "/tmp/sync_autre.zip";
  SyncBanner* banner = makeBanner(/*periodMs=*/3'600'000);
  ASSERT_TRUE(waitFor([&] { return watched(); }));  // the first frame is behind
  controller->set(SyncState::conflict);
  tap(banner);
  EXPECT_TRUE(banner->isBusy());
  EXPECT_EQ(banner->text(), "Synchronisation en cours…");
  EXPECT_TRUE(banner->findChild<ProgressSpinner*>()->isVisible());
  // A second tap while the banner is busy has to be ignored: one merge is prepared, not two.
  tap(banner);
  EXPECT_EQ(controller->prepares, 1);
  const int autoSyncs = controller->autoSyncs;
  connectivity->setOnline(true);
  resume();
  EXPECT_EQ(controller->autoSyncs, autoSyncs) << "no automatic pass while the user's merge runs";

  ASSERT_TRUE(QTest::qWaitFor([&] { return !comparePages.isEmpty(); }, 2000));
  ASSERT_EQ(router->rootPages().size(), 1);
  EXPECT_EQ(router->rootPages().first(), comparePages.first().data());
  EXPECT_EQ(comparePages.first()->source, "/tmp/sync_autre.zip");
  EXPECT_EQ(controller->mergesDone, 0);
  EXPECT_TRUE(banner->isBusy());

  // Popping with true is the page's answer that a restore took place. The merge is recorded and
  // the strip hidden before pop returns, hence no wait before the checks.
  router->pop(QVariant(true));  // restored
  EXPECT_EQ(controller->mergesDone, 1);
  EXPECT_EQ(controller->mergesLeft, 0);
  EXPECT_EQ(controller->state(), SyncState::idle);
  EXPECT_FALSE(banner->isBusy());
  EXPECT_FALSE(banner->isVisible());
  EXPECT_FALSE(banner->isBlinking());
}

TEST_F(SyncBannerTest, NothingToMergeClearsBusy) {
  SyncBanner* banner = makeBanner();
  // No mergeFile is set, so the preparation ends without a source: no page opens, and the strip
  // stays because the controller is still in this state.
  controller->set(SyncState::available);
  tap(banner);
  EXPECT_TRUE(banner->isBusy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->isBusy(); }, 2000));
  EXPECT_TRUE(comparePages.isEmpty());
  EXPECT_EQ(controller->mergesDone, 0);
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(banner->text(), "Modifications d'un autre appareil — appuyer pour synchroniser");
}

TEST_F(SyncBannerTest, WithoutAComparisonPageNothingCountsAsMerged) {
  // With an empty registry the comparison route has no screen to build, so the opening fails and
  // the user gets a message instead.
  ScreenRegistry none;
  Router bare(scope, RouteTable::app(), none);
  // No window adopts this router's widget, so the test owns it. Declared after the router, it is
  // deleted before it.
  std::unique_ptr<QWidget> host(bare.widget());
  QWidget holder;
  new QVBoxLayout(&holder);
  auto* banner = new SyncBanner(scope, bare, &holder, 3'600'000);
  holder.layout()->addWidget(banner);
  holder.show();
  controller->mergeFile = "/tmp/x.zip";
  controller->set(SyncState::available);
  QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(40, 10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !banner->isBusy(); }, 2000));
  EXPECT_TRUE(bare.rootPages().isEmpty());
  EXPECT_EQ(controller->mergesDone, 0);
  ASSERT_NE(SnackBar::current(banner), nullptr);
  EXPECT_TRUE(SnackBar::current(banner)->message().startsWith("Synchronisation impossible : "));
}

TEST_F(SyncBannerTest, NoCallbackAfterTheBannerIsDestroyed) {
  controller->mergeFile = "/tmp/x.zip";
  controller->set(SyncState::available);
  SyncBanner* banner = makeBanner();
  // Only a banner that already watches the network has listeners to lose, so the deletion waits
  // for that point.
  ASSERT_TRUE(waitFor([&] { return watched(); }));
  tap(banner);
  const int autoSyncs = controller->autoSyncs;
  delete banner;
  // The merge answer, the timer, the network, the resume and the controller all find nothing to call.
  QTest::qWait(5 * kShortPeriodMs);
  connectivity->setOnline(true);
  resume();
  controller->set(SyncState::conflict);
  EXPECT_EQ(controller->autoSyncs, autoSyncs);
  EXPECT_TRUE(comparePages.isEmpty());
  EXPECT_TRUE(router->rootPages().isEmpty());

  // Gone while the comparison page is open: the merge the user made is still recorded.
  banner = makeBanner();
  // The controller is still in conflict and the merge file still set from above, so this tap
  // starts a new merge.
  tap(banner);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !comparePages.isEmpty(); }, 2000));
  delete banner;
  router->pop(QVariant(true));
  EXPECT_EQ(controller->mergesDone, 1);
}

// The comparison page left without restoring (its back arrow, another tab) is no merge:
// nothing is recorded, and the banner is free for the next tap.
TEST_F(SyncBannerTest, AComparisonPageLeftWithoutRestoringIsNoMerge) {
  enum class Exit { Back, AnotherTab };
  for (const Exit exit : {Exit::Back, Exit::AnotherTab}) {
    SCOPED_TRACE(int(exit));
    controller->mergeFile = "/tmp/sync_autre.zip";
    controller->set(SyncState::conflict, "Conflit");
    controller->mergesDone = controller->mergesLeft = 0;
    // The list outlives a round: without the clear, the second round's wait would pass at once on
    // the first round's entry.
    comparePages.clear();
    SyncBanner* banner = makeBanner(/*periodMs=*/3'600'000);
    tap(banner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !comparePages.isEmpty(); }, 2000));
    if (exit == Exit::Back) router->pop();
    else router->go("/dashboard");
    // Whatever the navigation posted to the event loop runs before the counters are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->mergesDone, 0);
    EXPECT_EQ(controller->mergesLeft, 1);
    EXPECT_EQ(controller->state(), SyncState::conflict);
    EXPECT_FALSE(banner->isBusy());
    EXPECT_TRUE(banner->isVisible());
    delete banner;
  }
}

}  // namespace
