/*
 * Drives a Router over the application's route table and checks the pages it stacks, shows, keeps,
 * paints and deletes. A navigation call makes pages through the ScreenRegistry and puts them
 * either on the stack of a branch, inside the shell, or on the root navigator, which covers the
 * shell. The RouterTest fixture registers fake screens, builds the router and then shows its
 * widget in a window, in that order. Tests about deletion flush Qt's deferred deletes by hand or
 * run an event loop, because closed pages are not destroyed at once.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "shared/navigation/app_shell.h"
#include "shared/page_scaffold.h"
#include "shared/provider_scope.h"
#include "shared/navigation/placeholder_page.h"
#include "shared/navigation/router.h"

namespace {

// A screen that shows which route built it and with what. Like the program's pages, it
// paints its whole area itself.
class FakeScreen : public QLabel {
 public:
  // The parameters hide the fields of the same name and have been moved from by the time the body
  // runs, so the text is read through this->screen.
  FakeScreen(QString screen, RouteArgs args) : screen(std::move(screen)), args(std::move(args)) {
    setText(this->screen);
    // Tells Qt that the widget fills its own area, so Qt does not paint a background for it first.
    // paintEvent must therefore cover the whole rectangle it is asked for.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Gives the page a child, so the tests on updates and painting have something below the page
    // itself to look at.
    new QLabel(QStringLiteral("détail"), this);
  }
  QString screen;
  RouteArgs args;
  // Grows for the whole life of the page; tests note it before an action and compare the
  // difference.
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    // The painter is a temporary that ends with this statement. It must be gone before
    // QLabel::paintEvent opens its own, as a widget takes one active painter at a time.
    QPainter(this).fillRect(event->rect(), palette().window());
    QLabel::paintEvent(event);
  }
};

// A router in a visible window, with a fake screen behind the routes. Tests reach the pages
// through the router and use the build counter to tell a page shown again from one made again.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const RouteDef& r : RouteTable::app().routes())
      if (r.screen != "GazDashboardScreen")  // left unregistered: a placeholder page
        screens.add(r.screen, [name = r.screen, this](const ScreenContext& c, const RouteArgs& a) {
          // Compares addresses: a builder must receive the very scope given to the router, not a
          // copy or another one.
          EXPECT_EQ(&c.scope, &scope);
          ++built;
          return new FakeScreen(name, a);
        });
    // The screens have to be registered first, because the constructor already makes the first
    // page.
    router = std::make_unique<Router>(scope, RouteTable::app(), screens);
    window.reset(router->widget());
    window->resize(1000, 700);
    // isVisible() is false for any widget in a hidden window, so the visibility checks need the
    // window shown.
    window->show();
  }
  // Null when the top page is something else, such as a placeholder, the error page or a plain
  // label. It uses dynamic_cast because FakeScreen has no Q_OBJECT macro, which qobject_cast
  // needs.
  FakeScreen* current() const { return dynamic_cast<FakeScreen*>(router->currentPage()); }
  bool shellShown() const { return router->shell()->isVisible(); }

  ProviderScope scope;
  ScreenRegistry screens;
  std::unique_ptr<Router> router;
  // Owns the router's widget. Members are destroyed in reverse order, so the widget goes while the
  // router, the registry and the scope still exist.
  std::unique_ptr<QWidget> window;
  // Counts the calls to the builders. Placeholder and error pages do not pass through them and are
  // not counted.
  int built = 0;
};

}  // namespace

TEST_F(RouterTest, StartsOnTheDashboardOfTheFirstBranch) {
  EXPECT_EQ(router->currentBranch(), 0);
  EXPECT_EQ(router->location(), "/dashboard");
  ASSERT_NE(current(), nullptr);
  EXPECT_EQ(current()->screen, "DashboardScreen");
  // The root page of a branch is alone on its stack, so there is nothing to go back to.
  EXPECT_FALSE(router->canPop());
  EXPECT_TRUE(shellShown());
}

TEST_F(RouterTest, MissionPageOpensAboveTheShellAndBackLandsOnTheMissionDetail) {
  router->go("/missions/m1/electricite");
  EXPECT_EQ(router->currentBranch(), 2);
  // go() also opens the routes above the location. The branch gets the list and the mission
  // detail, the root gets the survey page, and going back lands on a detail that was never asked
  // for by itself.
  EXPECT_EQ(router->branchLocations(2), (QStringList{"/missions", "/missions/m1"}));
  EXPECT_EQ(router->rootLocations(), QStringList{"/missions/m1/electricite"});
  EXPECT_EQ(current()->screen, "ElecDashboardScreen");
  EXPECT_FALSE(shellShown());
  EXPECT_TRUE(router->canPop());

  EXPECT_TRUE(router->pop());
  EXPECT_TRUE(shellShown());
  EXPECT_EQ(router->location(), "/missions/m1");
  EXPECT_EQ(current()->screen, "MissionDetailScreen");
  EXPECT_EQ(current()->args.text("missionId"), "m1");
  EXPECT_EQ(router->shell()->currentIndex(), 2);
  EXPECT_TRUE(router->pop());
  EXPECT_EQ(router->location(), "/missions");
  // The last page of a branch stays: pop() returns false and changes nothing.
  EXPECT_FALSE(router->pop());
}

TEST_F(RouterTest, GasPageFromTheMissionDetailAndBackThroughItsBackArrow) {
  router->go("/missions");
  router->push("/missions/m1");
  QWidget* detail = router->currentPage();
  router->push("/missions/m1/gaz");
  // The gas screen is the one left unregistered, so this page is the placeholder, which is itself
  // a PageScaffold with a title and a back button.
  auto* gas = qobject_cast<PageScaffold*>(router->currentPage());
  ASSERT_NE(gas, nullptr);
  EXPECT_EQ(gas->title(), "Gaz");
  EXPECT_FALSE(shellShown());
  EXPECT_TRUE(gas->backButton()->isVisible());

  // Goes through the page's own button instead of router->pop(), so the link between the two is
  // covered as well.
  QTest::mouseClick(gas->backButton(), Qt::LeftButton);
  EXPECT_TRUE(shellShown());
  // The same widget as before the push: the detail waited underneath and was not made anew.
  EXPECT_EQ(router->currentPage(), detail);
  EXPECT_EQ(router->location(), "/missions/m1");
}

TEST_F(RouterTest, SwitchingBranchesKeepsEachStack) {
  router->go("/missions/m1");
  QWidget* missionDetail = router->currentPage();
  router->goBranch(1);
  EXPECT_EQ(router->location(), "/clients");
  router->push("/clients/c1/modifier");
  // push() adds the one page it names and not the routes above it, so "/clients/c1" is absent from
  // the stack.
  EXPECT_EQ(router->branchLocations(1), (QStringList{"/clients", "/clients/c1/modifier"}));

  router->goBranch(2);
  EXPECT_EQ(router->location(), "/missions/m1");
  EXPECT_EQ(router->currentPage(), missionDetail);
  router->goBranch(1);
  EXPECT_EQ(router->location(), "/clients/c1/modifier");
  EXPECT_EQ(router->branchLocations(2), (QStringList{"/missions", "/missions/m1"}));
}

TEST_F(RouterTest, TappingTheCurrentSectionKeepsItsOpenPage) {
  router->go("/missions/m1");
  QWidget* detail = router->currentPage();
  // The dashboard was made at the start and the missions stack by go(), so none of the clicks
  // below has a page left to make.
  const int before = built;
  // Index 2 is the section already open. Clicking it must not take the user back to the list.
  QTest::mouseClick(router->shell()->railDestinations()[2], Qt::LeftButton);
  EXPECT_EQ(router->currentPage(), detail);
  QTest::mouseClick(router->shell()->railDestinations()[0], Qt::LeftButton);
  EXPECT_EQ(router->location(), "/dashboard");
  QTest::mouseClick(router->shell()->railDestinations()[2], Qt::LeftButton);
  EXPECT_EQ(router->currentPage(), detail);
  EXPECT_EQ(built, before);
  EXPECT_TRUE(router->shell()->railDestinations()[2]->isChecked());
}

TEST_F(RouterTest, GoKeepsThePagesAlreadyStandingForTheSameLocations) {
  router->go("/missions/m1");
  QWidget* list = router->branchPages(2)[0];
  QWidget* detail = router->branchPages(2)[1];
  // The new stack starts with the same two locations, so the list and the detail stay as widgets
  // and only the form is new.
  router->go("/missions/m1/modifier");
  EXPECT_EQ(router->branchPages(2)[0], list);
  EXPECT_EQ(router->branchPages(2)[1], detail);
  // Here just "/missions" is shared: the list stays, while the detail of m1 and the form over it
  // are replaced by the detail of m2.
  router->go("/missions/m2");
  EXPECT_EQ(router->branchPages(2)[0], list);
  EXPECT_EQ(router->branchLocations(2), (QStringList{"/missions", "/missions/m2"}));
  // a location of another branch switches to it and closes pages above the shell
  router->push("/missions/m2/dpe");
  router->go("/ca");
  EXPECT_EQ(router->currentBranch(), 4);
  EXPECT_TRUE(router->rootLocations().isEmpty());
  EXPECT_TRUE(shellShown());
}

TEST_F(RouterTest, PushHandsBackThePageResult) {
  router->go("/missions/m1");
  QObject caller;
  // Starts with a valid value, so the invalid one expected at the end can only come from the
  // second callback.
  QVariant got = "untouched";
  int calls = 0;
  router->push("/missions/m1/biens?client=c1", {}, &caller, [&](const QVariant& r) {
    got = r;
    ++calls;
  });
  auto* selector = current();
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->args.text("clientId"), "c1");
  // A page finds its router from itself alone, with no pointer handed to it.
  EXPECT_TRUE(Router::of(selector) == router.get());
  EXPECT_TRUE(router->pop(selector, QVariant("choisi")));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got.toString(), "choisi");
  EXPECT_EQ(router->location(), "/missions/m1");

  // closed without a result
  router->push("/missions/m1/gaz", {}, &caller, [&](const QVariant& r) {
    got = r;
    ++calls;
  });
  router->pop();
  EXPECT_EQ(calls, 2);
  // Closing without a result still calls back, with an invalid QVariant, so a caller can tell
  // "closed" from "chosen".
  EXPECT_FALSE(got.isValid());
}

TEST_F(RouterTest, ResultIsDroppedWhenTheCallerIsGone) {
  int calls = 0;
  auto caller = std::make_unique<QObject>();
  // The caller is the callback's lifetime guard. Once it is destroyed the page still closes, but
  // the lambda, which could refer to the dead caller, is not run.
  router->push("/missions/m1/dpe", {}, caller.get(), [&](const QVariant&) { ++calls; });
  caller.reset();
  router->pop(QVariant(1));
  EXPECT_EQ(calls, 0);
}

TEST_F(RouterTest, PlainPagesStackOnTheCurrentNavigatorWithoutALocation) {
  router->go("/missions/m1");
  auto* reports = new QLabel("rapports");
  QVariant got;
  // With a null caller there is no object to outlive, and the result is still delivered.
  router->pushPage(reports, nullptr, [&](const QVariant& r) { got = r; });
  EXPECT_EQ(router->currentPage(), reports);
  EXPECT_TRUE(shellShown());  // above the mission detail, inside the branch
  // A plain page has no location of its own, so the router keeps reporting that of the routed page
  // under it.
  EXPECT_EQ(router->location(), "/missions/m1");
  // The list, the mission detail and the plain page.
  EXPECT_EQ(router->branchPages(2).size(), 3);
  EXPECT_TRUE(router->pop(QVariant("fait")));
  EXPECT_EQ(got.toString(), "fait");

  // above a mission page, plain pages go above the shell too
  router->push("/missions/m1/dpe");
  auto* fromDpe = new QLabel("rapports");
  router->pushPage(fromDpe);
  EXPECT_EQ(router->rootPages().size(), 2);
  EXPECT_EQ(router->location(), "/missions/m1/dpe");

  // forced onto the root navigator from inside a branch
  router->go("/dashboard");
  auto* compare = new QLabel("comparer");
  // Without this target the page would go on the current navigator, here the dashboard's branch,
  // and the shell would stay visible.
  router->pushPage(compare, nullptr, {}, Router::Target::Root);
  EXPECT_EQ(router->rootPages(), QList<QWidget*>{compare});
  EXPECT_FALSE(shellShown());
}

TEST_F(RouterTest, ReplaceSwapsTheTopPage) {
  router->go("/missions/nouvelle?client=c1");
  EXPECT_EQ(current()->args.text("clientId"), "c1");
  router->replace("/missions/m9");
  // The form is gone and the list under it is untouched, so there are two entries and not three.
  EXPECT_EQ(router->branchLocations(2), (QStringList{"/missions", "/missions/m9"}));
  EXPECT_EQ(current()->screen, "MissionDetailScreen");
}

TEST_F(RouterTest, UnknownLocationShowsTheErrorPage) {
  router->go("/inconnu");
  auto* page = qobject_cast<PageScaffold*>(router->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "Page introuvable");
  // The error page is an ordinary page on a stack: it can be closed, and the dashboard is still
  // under it.
  EXPECT_TRUE(router->pop());
  EXPECT_EQ(router->location(), "/dashboard");
}

TEST_F(RouterTest, ScreensGetTheirArgumentsDecodedOnce) {
  router->go("/missions/m1/plomb/CREP/piece/Salle%20de%20bain%20100%25");
  EXPECT_EQ(current()->screen, "CrepPieceScreen");
  EXPECT_EQ(current()->args.text("pieceNom"), "Salle de bain 100%");
  // The map travels beside the location and reaches the screen as its "scanData" argument.
  router->push("/missions/m1/mesurage/lidar-resultat/p1", QVariantMap{{"surface", 12.5}});
  EXPECT_EQ(current()->args.map("scanData").value("surface").toDouble(), 12.5);
}

TEST_F(RouterTest, UnregisteredScreenSaysSoUnderAFrenchTitle) {
  router->go("/missions/m%201/gaz");
  auto* page = qobject_cast<PlaceholderPage*>(router->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "Gaz");
  EXPECT_EQ(page->screen(), "GazDashboardScreen");
  ASSERT_NE(page->findChild<QLabel*>(), nullptr);
  QStringList texts;
  // The message has no name to look it up by, so the texts of the page's labels are gathered and
  // searched.
  for (QLabel* l : page->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains(QString::fromUtf8("Cet écran n'est pas encore disponible."))) << texts.join(" | ").toStdString();

  // Every declared route whose screen the application lacks gets a French title.
  for (const RouteDef& route : RouteTable::app().routes()) {
    // Reads the global registry, not the fixture's, because the question is which screens the
    // application itself provides.
    if (ScreenRegistry::global().contains(route.screen)) continue;
    const QString title = PlaceholderPage::titleFor(route.screen);
    EXPECT_NE(title, QString::fromUtf8("Écran à venir")) << route.screen.toStdString();
    EXPECT_FALSE(title.startsWith('/')) << route.screen.toStdString();
  }
  // A page pushed without a route keeps the title its caller gives it.
  auto* tool = qobject_cast<PlaceholderPage*>(router->buildScreen("BdnbScreen", {}, "Infos BDNB"));
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->title(), "Infos BDNB");
  // buildScreen() only makes the page. It was never pushed onto a navigator, so the test deletes
  // it.
  delete tool;
}

// A page that asks to be kept is shown again, not made again, when its location is
// opened again over the same page; it goes with that page, and other pages are not kept.
TEST_F(RouterTest, APageThatAsksIsKeptWhenClosedAndShownAgainOverTheSamePage) {
  const QString scopePage = "/missions/m1/gaz/scope/tuyauterie";
  router->go("/missions/m1/gaz");
  // A QPointer turns null when its widget is destroyed, which separates a page hidden and kept
  // from one deleted.
  QPointer<QWidget> home = router->currentPage();
  router->push(scopePage);
  QPointer<QWidget> kept = router->currentPage();
  // The request is made on the page while it is open; it concerns this widget, not its location.
  Router::keepWhenClosed(kept);
  const int madeOnce = built;

  ASSERT_TRUE(router->pop());
  // Deferred deletes are delivered by hand, since no event loop is running. Without this a page
  // waiting to be deleted would still look kept.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(kept.isNull());
  EXPECT_FALSE(kept->isVisible());
  EXPECT_EQ(router->currentPage(), home);
  EXPECT_TRUE(home->isVisible());

  router->push(scopePage);
  EXPECT_EQ(router->currentPage(), kept);
  EXPECT_TRUE(kept->isVisible());
  EXPECT_EQ(built, madeOnce);
  // Closed by itself with a result, it is kept too.
  ASSERT_TRUE(router->pop(kept, QVariant("fait")));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(kept.isNull());

  // Over another page, the location is made anew; a page that did not ask goes.
  QVariant got;
  router->push("/missions/m1/gaz/appareil/a1", {}, nullptr, [&](const QVariant& r) { got = r; });
  QPointer<QWidget> other = router->currentPage();
  router->push(scopePage);
  QPointer<QWidget> overOther = router->currentPage();
  EXPECT_NE(overOther, kept);
  // Two pages more: the appliance page and a new scope page. The kept one belongs to the gas page
  // and is not used over another.
  EXPECT_EQ(built, madeOnce + 2);
  ASSERT_TRUE(router->pop());
  ASSERT_TRUE(router->pop(QVariant("autre")));
  EXPECT_EQ(got.toString(), "autre");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // It has the same location as the kept page but never asked to be kept, so it is deleted like
  // any other.
  EXPECT_TRUE(overOther.isNull());
  EXPECT_TRUE(other.isNull());
  ASSERT_FALSE(kept.isNull());
  router->push(scopePage);
  EXPECT_EQ(router->currentPage(), kept);
  EXPECT_EQ(built, madeOnce + 2);

  // It goes with the page it was opened over.
  ASSERT_TRUE(router->pop());
  // Leaves mission m1, which closes the gas page, and the page kept over it has to go too.
  router->go("/missions/m2");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(home.isNull());
  EXPECT_TRUE(kept.isNull());
}

// Every page but the one shown keeps its updates off; the one shown has them on down to
// its last widget and paints, once.
TEST_F(RouterTest, OnlyThePageShownTakesUpdatesAndItPaints) {
  // The steps run in order, each from where the one before ended. None of them opens the gas home
  // page, whose placeholder would make current() null.
  const std::vector<std::pair<const char*, std::function<void()>>> steps{
      {"mission detail", [&] { router->go("/missions/m1"); }},
      {"a survey above the shell", [&] { router->push("/missions/m1/electricite"); }},
      {"another above it", [&] { router->push("/missions/m1/gaz/appareil/a1"); }},
      {"back to the survey", [&] { router->pop(); }},
      {"back to the mission detail", [&] { router->pop(); }},
      {"first section", [&] { router->goBranch(0); }},
      {"missions section again", [&] { router->goBranch(2); }},
      {"back to the missions", [&] { router->pop(); }},
      {"a page pushed without a route", [&] { router->pushPage(new FakeScreen("plain", {})); }},
      {"and closed by itself", [&] { router->pop(router->currentPage()); }},
  };
  for (const auto& [what, act] : steps) {
    SCOPED_TRACE(what);
    act();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* shown = current();
    ASSERT_NE(shown, nullptr);
    // Read after the action but before events are processed: the paint that the action asked for
    // is still to come.
    const int paintsBefore = shown->paints;
    QList<QWidget*> pages = router->rootPages();
    // Covers the stacks of hidden sections too, since pages there must be as quiet as those under
    // the top page.
    for (int b = 0; b < int(AppShell::tabs().size()); ++b) pages += router->branchPages(b);
    for (QWidget* page : pages) {
      if (page != shown) {
        EXPECT_FALSE(page->updatesEnabled()) << qPrintable(dynamic_cast<FakeScreen*>(page)->screen);
        continue;
      }
      EXPECT_TRUE(page->updatesEnabled());
      // Qt passes disabled updates down from a parent to its children, so the check goes down to
      // see that they came back on everywhere.
      for (const QWidget* w : page->findChildren<QWidget*>()) EXPECT_TRUE(w->updatesEnabled());
    }
    // Runs events until the first paint arrives; the turns after it leave room for a second one,
    // which the exact count would then catch.
    QTRY_VERIFY(shown->paints > paintsBefore);
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(shown->paints, paintsBefore + 1);
  }
}

// A page that paints its whole area (as every page does) comes up once it is gone back to:
// painted once with its parts, not alone and then again for them, and the keyboard is back
// in the field it was in.
TEST_F(RouterTest, APageGoneBackToIsPaintedOnceWithItsFocusBack) {
  router->go("/missions/m1");
  FakeScreen* detail = current();
  ASSERT_NE(detail, nullptr);
  detail->setAttribute(Qt::WA_OpaquePaintEvent);
  auto* field = new QLineEdit(detail);
  field->move(0, 40);
  field->show();
  field->setFocus();
  for (const char* location : {"/missions/m1/electricite", "/missions/m1/gaz/appareil/a1"}) {
    SCOPED_TRACE(location);
    router->push(location);
    current()->setFocusPolicy(Qt::StrongFocus);
    // Takes the keyboard away from the field, so the field can only have it at the end if it was
    // given back.
    current()->setFocus();
    // Lets pending paints finish before the count is noted, so that they are not charged to going
    // back.
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    const int paints = detail->paints;
    EXPECT_TRUE(router->pop());
    while (router->currentPage() != detail) EXPECT_TRUE(router->pop());
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(detail->paints - paints, 1);
    EXPECT_TRUE(field->hasFocus());
  }
}

// The page closed goes after the page under it is painted, and so does a page kept over
// it: deleting a page's widgets while the page under waits for its paint walks the window's
// repaint lists for each.
TEST_F(RouterTest, APageClosedGoesAfterThePageUnderIsPainted) {
  router->go("/missions/m1");
  FakeScreen* detail = current();
  ASSERT_NE(detail, nullptr);
  struct Case {
    const char* location;
    const char* keptOverIt;  // a page kept over it when it closes, or none
  };
  // A page inside the branch, a page above the shell, and a page above the shell with another kept
  // over it.
  for (const Case& c : {Case{"/missions/m1/modifier", nullptr}, Case{"/missions/m1/electricite", nullptr},
                        Case{"/missions/m1/gaz", "/missions/m1/gaz/scope/tuyauterie"}}) {
    SCOPED_TRACE(c.location);
    router->push(c.location);
    QPointer<QWidget> closed = router->currentPage();
    QPointer<QWidget> kept;
    if (c.keptOverIt) {
      router->push(c.keptOverIt);
      kept = router->currentPage();
      Router::keepWhenClosed(kept);
      ASSERT_TRUE(router->pop());
    }
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The flush above must not have removed the kept page: it is alive exactly when the case asked
    // for one.
    ASSERT_EQ(kept.isNull(), !c.keptOverIt);
    const int paints = detail->paints;
    // No real count is negative, so a page that never goes leaves -1 and fails the comparison.
    int paintsWhenClosedWent = -1, paintsWhenKeptWent = -1;
    // Deferred deletes run in an event loop, as the program's.
    QEventLoop loop;
    // Connected before the pop, so the signal cannot be missed. Whichever of the two pages goes
    // last finds the other already null and ends the loop.
    QObject::connect(closed, &QObject::destroyed, &loop, [&] {
      paintsWhenClosedWent = detail->paints;
      if (!kept) loop.quit();
    });
    if (kept)
      QObject::connect(kept, &QObject::destroyed, &loop, [&] {
        paintsWhenKeptWent = detail->paints;
        if (!closed) loop.quit();
      });
    // If a page is never deleted, the loop still ends and the checks below fail instead of
    // hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a bound, not a measure
    ASSERT_TRUE(router->pop());
    loop.exec();
    EXPECT_TRUE(closed.isNull());
    EXPECT_TRUE(kept.isNull());
    // Exactly one paint of the detail had happened when the closed page was destroyed: 0 more
    // would mean it went too early, 2 that the detail was painted twice.
    EXPECT_EQ(paintsWhenClosedWent, paints + 1);
    if (c.keptOverIt) EXPECT_EQ(paintsWhenKeptWent, paints + 1);
    // Their going does not have the page under painted again.
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(detail->paints, paints + 1);
  }
}

TEST(RouterHostTest, PagesAreMadeInTheHostFromTheStart) {
  ProviderScope scope;
  ScreenRegistry screens;
  QWidget host;
  QWidget* hostWhenBuilt = nullptr;
  screens.add("DashboardScreen", [&](const ScreenContext& c, const RouteArgs&) {
    // Runs inside the Router constructor, so the router's widget must exist and sit in the host
    // before the first screen is built.
    hostWhenBuilt = c.router.widget()->parentWidget();
    return new QLabel("Tableau de bord");
  });
  Router router(scope, RouteTable::app(), screens, nullptr, &host);
  EXPECT_EQ(hostWhenBuilt, &host);
  EXPECT_EQ(router.widget()->parentWidget(), &host);
  EXPECT_TRUE(host.isAncestorOf(router.currentPage()));
}

// Pages made inside the navigator that holds them: the same pages, shown the same way.
TEST(RouterHostTest, ScreensAreMadeInsideTheNavigatorThatHoldsThem) {
  ProviderScope scope;
  ScreenRegistry screens;
  QHash<QString, QWidget*> parents;
  for (const RouteDef& r : RouteTable::app().routes())
    screens.add(r.screen, [&parents, name = r.screen](const ScreenContext& c, const RouteArgs&) {
      // Keeps the parent offered at the latest build of each screen name.
      parents.insert(name, c.parent);
      return new QLabel(name, c.parent);
    });
  Router router(scope, RouteTable::app(), screens);
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(1000, 700);
  window->show();
  // The width check catches a page that counts as visible but was never given a size by its
  // navigator.
  auto shownPage = [&](const QString& text) {
    auto* label = qobject_cast<QLabel*>(router.currentPage());
    return label && label->text() == text && label->isVisible() && label->width() > 0;
  };

  EXPECT_EQ(parents.value("DashboardScreen"), router.shell()->branchNavigator(0));
  EXPECT_TRUE(shownPage("DashboardScreen"));

  router.go("/missions/m1");
  EXPECT_EQ(parents.value("MissionDetailScreen"), router.shell()->branchNavigator(2));
  EXPECT_TRUE(shownPage("MissionDetailScreen"));

  router.push("/missions/m1/electricite");
  // A page above the shell is made in the router's own widget, while a branch page is made in its
  // section's navigator.
  EXPECT_EQ(parents.value("ElecDashboardScreen"), router.widget());
  EXPECT_TRUE(shownPage("ElecDashboardScreen"));
  EXPECT_FALSE(router.shell()->isVisible());

  EXPECT_TRUE(router.pop());
  EXPECT_TRUE(shownPage("MissionDetailScreen"));
  router.goBranch(3);
  // The screen's name is taken from the table, so the test does not depend on what the "/biens"
  // route calls it.
  EXPECT_EQ(parents.value(RouteTable::app().match("/biens")->route->screen), router.shell()->branchNavigator(3));
  EXPECT_EQ(router.location(), "/biens");
  EXPECT_TRUE(router.currentPage()->isVisible());
}
