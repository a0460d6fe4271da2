/*
 * Puts the shell in windows on both sides of 700 pixels and checks its navigation: a rail from
 * that width up, a bottom bar below it. Layout, label ink, icon colours and tab order are read
 * from the widgets themselves. The bar and the section navigators are made on demand, and asking
 * for them through their accessors is enough to make them, so the order of calls within a test
 * matters. The last test drives the shell through a Router to see that pages outlive the change of
 * layout.
 */
#include <QApplication>
#include <QImage>

#include <array>
#include <cstdlib>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "shared/navigation/app_shell.h"
#include "shared/navigation/page_stack.h"
#include "shared/provider_scope.h"
#include "shared/navigation/router.h"
#include "shared/theme.h"
#include "support/cut_widgets.h"
#include "support/light_theme_scope.h"
#include "support/pixels.h"

TEST(AppShell, RailFrom700PixelsBottomBarBelow) {
  struct C { int width; bool rail; };
  // 700 and 699 are the two sides of the limit. One shell goes through all the widths, so the
  // change from rail to bar is covered too.
  const C cases[] = {{1280, true}, {700, true}, {699, false}, {360, false}};
  AppShell shell;
  shell.show();
  for (const C& c : cases) {
    SCOPED_TRACE(c.width);
    shell.resize(c.width, 700);
    EXPECT_EQ(shell.usesRail(), c.rail);
    EXPECT_EQ(shell.rail()->isVisible(), c.rail);
    // bottomBar() must give a widget even in a wide window, where it stays hidden.
    EXPECT_EQ(shell.bottomBar()->isVisible(), !c.rail);
  }
}

// A page that keeps the sizes it is given.
class SizedPage : public QWidget {
 public:
  QList<QSize> sizes;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // Each resize is kept in order, so a layout at a passing size leaves a trace even if the last
    // size is right.
    sizes << event->size();
    QWidget::resizeEvent(event);
  }
};

TEST(AppShell, TheFirstShowLaysThePageOutOnceInTheRoomTheRailOrTheBarLeaves) {
  struct C { int width; bool rail; };
  for (const C& c : {C{1280, true}, C{600, false}}) {
    SCOPED_TRACE(c.width);
    AppShell shell;
    auto* page = new SizedPage;
    // The page is in place before the first show, so it would record any provisional layout.
    shell.branchNavigator(0)->addWidget(page);
    shell.resize(c.width, 800);
    shell.show();
    // Handling one event can post others, such as layout requests, hence several rounds.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(shell.usesRail(), c.rail);
    EXPECT_EQ(shell.rail()->isVisible(), c.rail);
    EXPECT_EQ(shell.bottomBar()->isVisible(), !c.rail);
    // The 1 is the pixel between the navigation and the page. With the bar, the page keeps all 600
    // pixels of width and 800 - 68 - 1 = 731 of height.
    EXPECT_EQ(page->width(), c.rail ? c.width - shell.rail()->width() - 1 : c.width);
    EXPECT_EQ(page->height(), c.rail ? 800 : 800 - 68 - 1);
    // One entry, equal to the final size: a second layout pass with another size would add an
    // entry.
    EXPECT_EQ(page->sizes, QList<QSize>{page->size()});
  }
}

TEST(AppShell, RailDestinationsAreAsWideAsTheirLongestLabel) {
  AppShell shell;
  int widest = 0;
  for (NavigationDestination* d : shell.railDestinations()) {
    EXPECT_EQ(d->size(), shell.railDestinations()[0]->size());
    // The shared width must equal the largest hint: any less would cut the longest label, any more
    // would waste room.
    widest = qMax(widest, d->sizeHint().width());
  }
  EXPECT_EQ(shell.railDestinations()[0]->width(), widest);
  EXPECT_GE(widest, 80);

  // A label changed later is measured again.
  NavigationDestination* d = shell.railDestinations()[4];
  // Taken before the text changes, so a hint still measured from the old label fails the
  // comparison below.
  const int before = d->sizeHint().width();
  d->setText("Chiffre d'affaires de l'année en cours");
  EXPECT_GT(d->sizeHint().width(), before);
}

// How much of a destination's label is drawn: under the pill, each pixel
// counted by how far it goes from the background (its bottom right corner) towards the
// label's colour.
double labelInk(QWidget* destination) {
  const QImage look = destination->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QColor back = look.pixelColor(look.width() - 1, look.height() - 1);
  const QColor text = appTheme().scheme.onSurfaceVariant;
  const auto channels = [](const QColor& c) { return std::array<int, 3>{c.red(), c.green(), c.blue()}; };
  const std::array<int, 3> b = channels(back), t = channels(text);
  int widest = 0;
  // Picks the channel where label and background differ most, which keeps rounding errors small.
  // From (250, 240, 230) to (70, 80, 90) that is red, by 180, and a pixel with red 160 counts as
  // 90 / 180 = 0.5.
  for (int k = 1; k < 3; ++k)
    if (std::abs(t[k] - b[k]) > std::abs(t[widest] - b[widest])) widest = k;
  double ink = 0;
  // Starting at row 38 leaves out the pill and the icon, whose pixels would count as ink.
  for (int y = 38; y < look.height(); ++y)
    for (int x = 0; x < look.width(); ++x)
      ink += double(std::abs(channels(look.pixelColor(x, y))[widest] - b[widest])) / std::abs(t[widest] - b[widest]);
  return ink;
}

// Each label drawn whole, as much of it as in a destination wide enough for one line:
// "Tableau de bord" goes onto two lines where the bar gives it less room.
TEST(AppShell, EveryDestinationShowsItsWholeLabel) {
  AppLookScope look;
  for (int width : {360, 420, 1000}) {
    SCOPED_TRACE(width);
    AppShell shell;
    shell.setCurrentIndex(2);
    shell.resize(width, 700);
    shell.show();
    QCoreApplication::processEvents();
    const bool rail = width >= AppShell::kRailMinWidth;
    ASSERT_EQ(shell.usesRail(), rail);
    const QList<NavigationDestination*> shown = rail ? shell.railDestinations() : shell.barDestinations();
    for (int i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(shown[i]->text().toStdString());
      // The reference is built from the same tab and in the same form, rail or bar, so only the
      // room for the label differs.
      NavigationDestination wide(AppShell::tabs()[i], rail);
      // The checked state can change the look, so it has to match before the ink is compared.
      wide.setChecked(shown[i]->isChecked());
      // 300 pixels leave the label on one line.
      wide.setFixedSize(300, shown[i]->height());
      const double whole = labelInk(&wide);
      // Keeps the ratio below from resting on an almost empty reference, or dividing by zero.
      ASSERT_GT(whole, 20);
      // The tolerance allows for smoothing that changes with a letter's position. One of the
      // thirteen letters of "Tableau de bord" is about 8 % of them, so a lost letter should exceed
      // the 5 %.
      EXPECT_NEAR(labelInk(shown[i]) / whole, 1.0, 0.05) << shown[i]->width() << " px wide";
    }
  }
}

TEST(AppShell, SixSectionsInBranchOrderWithTheirIcons) {
  QStringList labels, paths;
  for (const TabDef& t : AppShell::tabs()) {
    labels << t.label;
    paths << t.path;
  }
  EXPECT_EQ(labels, (QStringList{"Tableau de bord", "Clients", "Missions", "Biens", "CA", "Réglages"}));
  // Tabs and branches share one index, so a different order would open the wrong section.
  EXPECT_EQ(paths, RouteTable::branchRoots());
  AppShell shell;
  EXPECT_EQ(shell.barDestinations().size(), 6);
  EXPECT_EQ(shell.railDestinations()[5]->text(), "Réglages");
}

// Pixels of a destination's icon box in a colour.
int iconPixelsIn(NavigationDestination* d, const QColor& colour) {
  // The 24 pixel box is centred across the destination: at a width of 80 it starts at x = 28.
  return pixelsNear(d->grab().toImage(), QRect((d->width() - 24) / 2, 10, 24, 24), colour, 30);
}

TEST(AppShell, DestinationIconsFollowTheSectionAndTheTheme) {
  LightThemeScope light;
  AppShell shell;
  shell.resize(1000, 700);
  shell.show();
  for (Brightness b : {Brightness::Light, Brightness::Dark}) {
    // The theme changes while the shell is alive, so icons already drawn must take the new
    // colours.
    AppThemeController::instance().apply(b);
    for (int current : {0, 2}) {
      shell.setCurrentIndex(current);
      for (int i : {0, 2}) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(int(b)).arg(current).arg(i).toStdString());
        NavigationDestination* d = shell.railDestinations()[i];
        // The current section's icon is in the primary colour, the others in the variant.
        // Requiring none of the other colour catches an icon left over from the previous section.
        const QColor shown = i == current ? appTheme().scheme.primary : appTheme().scheme.onSurfaceVariant;
        const QColor other = i == current ? appTheme().scheme.onSurfaceVariant : appTheme().scheme.primary;
        EXPECT_GT(iconPixelsIn(d, shown), 40);
        EXPECT_EQ(iconPixelsIn(d, other), 0);
      }
    }
  }
}

TEST(AppShell, TheBarIsMadeWhenFirstNeededAndTabsLikeTheRail) {
  AppShell shell;
  shell.resize(1280, 800);
  shell.show();
  // Looked up by object name because bottomBar() would itself make the bar.
  EXPECT_EQ(shell.findChild<QWidget*>("navigationBar"), nullptr) << "a wide window needs no bar";
  // Chosen before the bar exists, so the bar has to take over the current section when it is made.
  shell.setCurrentIndex(3);
  shell.resize(600, 800);
  ASSERT_NE(shell.findChild<QWidget*>("navigationBar"), nullptr);
  EXPECT_TRUE(shell.bottomBar()->isVisible());
  EXPECT_TRUE(shell.barDestinations()[3]->isChecked());

  // Tab order: each bar destination right after its rail destination.
  QList<QWidget*> order;
  QWidget* w = shell.railDestinations()[0];
  // The focus chain is a ring that also passes through other widgets, so the walk keeps the
  // destinations only and stops when it is back at the start.
  do {
    if (qobject_cast<NavigationDestination*>(w)) order << w;
    w = w->nextInFocusChain();
  } while (w != shell.railDestinations()[0]);
  QList<QWidget*> expected;
  for (int i = 0; i < 6; ++i) expected << shell.railDestinations()[i] << shell.barDestinations()[i];
  EXPECT_EQ(order, expected);

  shell.activateWindow();
  // Keyboard focus needs an active window; without it the Tab check below would mean nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
  shell.barDestinations()[1]->setFocus();
  QTest::keyClick(shell.barDestinations()[1], Qt::Key_Tab);
  // The rail's third destination comes between these two in the chain, but it is hidden and Tab
  // passes over it.
  EXPECT_EQ(QApplication::focusWidget(), shell.barDestinations()[2]);
}

TEST(AppShell, SectionNavigatorsAreMadeInBranchOrder) {
  AppShell shell;
  // Asking for index 3 first must also make 0, 1 and 2, so that the navigators are created in
  // branch order.
  PageStack* third = shell.branchNavigator(3);
  ASSERT_NE(third, nullptr);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(shell.branchNavigator(i)->objectName(), QString("branchNavigator%1").arg(i));
  EXPECT_EQ(shell.branchNavigator(3), third);
  // Four and no more: the sections after the one asked for are still not made.
  EXPECT_EQ(shell.findChildren<PageStack*>(QRegularExpression("^branchNavigator")).size(), 4);
  // The six sections have the indexes 0 to 5, so 6 gives null.
  EXPECT_EQ(shell.branchNavigator(6), nullptr);
  shell.setCurrentIndex(5);
  EXPECT_EQ(shell.findChildren<PageStack*>(QRegularExpression("^branchNavigator")).size(), 6);
  // The shell is never shown here, so isVisible() would be false for every navigator;
  // isVisibleTo() tells what would show with it.
  EXPECT_TRUE(shell.branchNavigator(5)->isVisibleTo(&shell));
  EXPECT_FALSE(shell.branchNavigator(3)->isVisibleTo(&shell));
}

TEST(AppShell, ResizingAcross700KeepsTheBranchAndItsStack) {
  ProviderScope scope;
  ScreenRegistry none;
  Router router(scope, RouteTable::app(), none);
  // The test owns the window. Declared last, it is destroyed before the router, the registry and
  // the scope.
  std::unique_ptr<QWidget> window(router.widget());
  window->resize(1000, 700);
  window->show();
  router.go("/clients/c1");
  // Kept to compare by address: a page built again for the same location would be another object.
  QWidget* page = router.currentPage();

  window->resize(699, 700);
  EXPECT_FALSE(router.shell()->usesRail());
  EXPECT_EQ(router.currentBranch(), 1);
  EXPECT_EQ(router.currentPage(), page);
  EXPECT_TRUE(router.shell()->barDestinations()[1]->isChecked());

  // the bottom bar switches sections like the rail
  QTest::mouseClick(router.shell()->barDestinations()[3], Qt::LeftButton);
  EXPECT_EQ(router.location(), "/biens");
  QTest::mouseClick(router.shell()->barDestinations()[1], Qt::LeftButton);
  // Coming back to the section brings up the detail page that was left, not the section's root.
  EXPECT_EQ(router.currentPage(), page);

  window->resize(700, 700);
  EXPECT_TRUE(router.shell()->usesRail());
  // The branch still holds its root with the detail page on top, after two changes of layout and a
  // visit to another section.
  EXPECT_EQ(router.branchLocations(1), (QStringList{"/clients", "/clients/c1"}));
  EXPECT_TRUE(router.shell()->railDestinations()[1]->isChecked());
}
