/*
 * Checks chips, alone and in groups, and the segmented selector: which one is selected, which
 * signals a tap sends, how they are sized and wrapped, and when they are drawn. Taps are simulated
 * mouse events counted by signal spies, so a choice made by the user can be told from one set by
 * code. Drawing is checked by comparing images of two widgets brought to the same state by
 * different routes. Sizes and drawings are kept between uses, so several tests first have a widget
 * measured or painted and only then change it, which would expose a stale value.
 */
#include <functional>
#include <utility>

#include <QSignalSpy>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/chips.h"
#include "shared/segmented_selector.h"
#include "shared/theme.h"
#include "support/light_theme_scope.h"
#include "support/wait_for.h"

namespace {

// Follows one selection through code and taps. The signal carries the value of the chip, and chips
// are looked up by that value each time.
TEST(ChipsTest, ChoiceChipsKeepOneSelectedAndTellTaps) {
  LightThemeScope light;
  ChoiceChips chips(QStringList{"Sous-sol", "RDC", "R+1"});
  chips.resize(400, 100);
  chips.show();
  QSignalSpy chosen(&chips, &ChoiceChips::chosen);

  chips.setSelected("RDC");
  EXPECT_TRUE(chips.chipFor("RDC")->isSelected());
  EXPECT_EQ(chosen.count(), 0) << "a selection set by the code is silent";

  QTest::mouseClick(chips.chipFor("R+1"), Qt::LeftButton);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), QString("R+1"));
  EXPECT_EQ(chips.selected(), QString("R+1"));
  EXPECT_FALSE(chips.chipFor("RDC")->isSelected());

  QTest::mouseClick(chips.chipFor("R+1"), Qt::LeftButton);
  EXPECT_TRUE(chips.chipFor("R+1")->isSelected()) << "tapping the chosen chip again keeps it chosen";
  // The second tap is reported as well, though nothing changed, so a listener must accept the same
  // value twice in a row. SegmentedSelector below stays silent in that case.
  EXPECT_EQ(chosen.count(), 2);

  // A value no chip has clears the selection instead of leaving the previous chip selected.
  chips.setSelected("R+7");
  for (Chip* c : chips.chips()) EXPECT_FALSE(c->isSelected()) << c->text().toStdString();

  // New options keep the selection by value.
  chips.setSelected("RDC");
  // The chips are fetched again after this call: a pointer taken before it may belong to an old
  // set of options.
  chips.setOptions(chipOptions({"RDC", "R+6"}));
  ASSERT_EQ(chips.chips().size(), 2);
  EXPECT_TRUE(chips.chipFor("RDC")->isSelected());
}

TEST(ChipsTest, SelectedTintIsTwentyPercentOfTheChipColour) {
  LightThemeScope light;
  ChoiceChips reasons(QStringList{"Porte verrouillée", "Autre"});
  // The colour is given as a function of the theme, so the group can work it out again at a
  // switch. The border takes it whole and the fill at 20% opacity.
  reasons.setColor([](const AppTheme& t) { return t.semantic.danger; });
  reasons.setSelected("Autre");
  Chip* on = reasons.chipFor("Autre");
  EXPECT_EQ(on->fillColor(), withOpacity(QColor("#DC2626"), 0.20));
  EXPECT_EQ(on->borderColor(), QColor("#DC2626"));
  EXPECT_EQ(reasons.chipFor("Porte verrouillée")->fillColor(), QColor(Qt::transparent));

  // With no colour set, the tint comes from the theme's primary colour. appTheme() is read again
  // after the switch, so the expected value changes along with the chip.
  ChoiceChips plain(QStringList{"A"});
  plain.setSelected("A");
  EXPECT_EQ(plain.chipFor("A")->fillColor(), withOpacity(appTheme().scheme.primary, 0.20));
  AppThemeController::instance().apply(Brightness::Dark);
  EXPECT_EQ(plain.chipFor("A")->fillColor(), withOpacity(appTheme().scheme.primary, 0.20))
      << "the tint follows the theme in force";
}

// Chips alike are drawn once and copied: what a chip shows still follows its own
// state (selected, theme), and two chips in the same state look the same.
TEST(ChipsTest, AChipShowsItsOwnStateWhenAlikeChipsShareTheirDrawing) {
  // Both chips have the same kind, label and size, so they may share one drawing. The test then
  // sets them apart and brings them together again, to show that the state is part of what is
  // shared.
  LightThemeScope light;
  Chip first(Chip::Kind::Filter, "Cuisine");
  Chip second(Chip::Kind::Filter, "Cuisine");
  for (Chip* c : {&first, &second}) c->resize(c->sizeHint());
  const auto look = [](Chip& c) {
    QImage image(c.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    c.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background under it
    return image;
  };
  // Inside the rounded shape, left of the label: the fill alone.
  const auto fillAt = [&](Chip& c) { return look(c).pixelColor(6, c.height() / 2); };
  EXPECT_EQ(look(first), look(second));
  EXPECT_EQ(fillAt(first).alpha(), 0);

  first.setSelected(true);
  EXPECT_NE(look(first), look(second));
  const QColor fill = first.fillColor();
  // The image stores colours multiplied by their alpha, so reading one back is not exact. At an
  // alpha of 51, for example, one stored step is worth 255 / 51 = 5 levels, and rounding can shift
  // a channel by about 2.5, hence the margin of 3.
  const QColor shown = fillAt(first);
  EXPECT_NEAR(shown.alpha(), fill.alpha(), 2);
  EXPECT_NEAR(shown.red(), fill.red(), 3);
  EXPECT_NEAR(shown.green(), fill.green(), 3);
  EXPECT_NEAR(shown.blue(), fill.blue(), 3);
  second.setSelected(true);
  EXPECT_EQ(look(first), look(second));

  const QImage inLight = look(first);
  AppThemeController::instance().apply(Brightness::Dark);
  EXPECT_NE(look(first), inLight) << "the drawing follows the theme in force";
  // Unselected in the dark theme, the chip must lose its fill and not reuse the selected drawing
  // it shared with the first one.
  second.setSelected(false);
  EXPECT_EQ(fillAt(second).alpha(), 0);
}

TEST(ChipsTest, FilterChipsToggleEachOnItsOwn) {
  LightThemeScope light;
  FilterChips chips(ChipOptions{{"sol", "Sol"}, {"mur", "Mur"}, {"plafond", "Plafond"}});
  chips.resize(400, 100);
  chips.show();
  QSignalSpy toggled(&chips, &FilterChips::toggled);
  // Set by code and so not reported: the two signals counted below come from the two clicks. One
  // click adds "sol", the other removes "plafond", which leaves "sol" alone.
  chips.setSelected({"plafond"});
  QTest::mouseClick(chips.chipFor("sol"), Qt::LeftButton);
  QTest::mouseClick(chips.chipFor("plafond"), Qt::LeftButton);
  EXPECT_EQ(chips.selected(), QStringList{"sol"});
  ASSERT_EQ(toggled.count(), 2);
  // The signal carries the option's value, not its label, and the state after the tap.
  EXPECT_EQ(toggled.at(0), (QVariantList{"sol", true}));
  EXPECT_EQ(toggled.at(1), (QVariantList{"plafond", false}));
  EXPECT_EQ(chips.chipFor("sol")->text(), QString("Sol"));
  // Compared with a choice chip of the same label, which reserves no such room, so the difference
  // cannot come from the text.
  EXPECT_GT(chips.chipFor("sol")->sizeHint().width(), Chip(Chip::Kind::Choice, "Sol").sizeHint().width())
      << "room for the check mark";
}

TEST(ChipsTest, ActionChipClickOrLongPressNeverBoth) {
  ChipWrap wrap;
  Chip* plain = wrap.addAction("Chambre");
  Chip* removable = wrap.addAction("Cuisine", "add");
  wrap.resize(400, 100);
  wrap.show();
  QSignalSpy plainClicks(plain, &Chip::clicked);
  QSignalSpy clicks(removable, &Chip::clicked);
  QSignalSpy longPresses(removable, &Chip::longPressed);
  // The empty slot makes this a chip whose long press has a listener. The plain chip gets none,
  // and the end of the test relies on that difference.
  QObject::connect(removable, &Chip::longPressed, &wrap, [] {});

  QTest::mouseClick(removable, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  QTest::mousePress(removable, Qt::LeftButton);
  // The signal must come while the button is still held down, not at its release, so the wait sits
  // between the two.
  EXPECT_TRUE(waitFor([&] { return longPresses.count() == 1; }, 2000));
  QTest::mouseRelease(removable, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1) << "a held press is not also a tap";
  // A right click counts as a long press at once, with no holding, and does not tap either.
  QTest::mouseClick(removable, Qt::RightButton);
  EXPECT_EQ(longPresses.count(), 2);
  EXPECT_EQ(clicks.count(), 1);

  // Nobody listens for a long press: a slow tap still taps.
  QTest::mousePress(plain, Qt::LeftButton);
  QTest::qWait(600);
  QTest::mouseRelease(plain, Qt::LeftButton);
  EXPECT_EQ(plainClicks.count(), 1);
  EXPECT_FALSE(plain->isCheckable());
  EXPECT_EQ(wrap.chip("Cuisine"), removable);
}

TEST(ChipsTest, ChipsWrapIntoRows) {
  ChoiceChips chips(QStringList{"Entrée", "Salon", "Séjour", "Salon / Séjour", "Cuisine", "Cuisine ouverte"});
  // The width forces several rows and the height is too small on purpose; the short wait lets the
  // event loop run the layout before positions are read.
  chips.resize(200, 10);
  chips.show();
  QTest::qWait(1);
  const auto all = chips.chips();
  // The last chip lower than the first is enough to prove that there is more than one row,
  // whatever the widths of the font in use.
  EXPECT_GT(all.last()->geometry().top(), all.first()->geometry().top());
  for (Chip* c : all) EXPECT_LE(c->geometry().right(), 200) << c->text().toStdString();
}

// A chip whose label is longer than a whole row (a narrow window) takes the row and shows
// its label on more lines, the row growing to hold them; chips that fit keep one line.
TEST(ChipsTest, AChipLongerThanItsRowWrapsItsLabel) {
  LightThemeScope light;
  const QString longLabel = "Individuelle : production dans le volume habitable, pièces alimentées non contiguës";
  ChoiceChips chips(QStringList{"Collective", longLabel});
  chips.resize(240, 10);
  chips.show();
  QTest::qWait(1);
  Chip* shortChip = chips.chip("Collective");
  Chip* wrapped = chips.chip(longLabel);
  EXPECT_EQ(shortChip->size(), shortChip->sizeHint());
  EXPECT_LE(wrapped->geometry().right(), 239);
  // Makes sure the label really is too long for the 240 px row. Without this the test would pass
  // on a chip that had no need to wrap.
  EXPECT_GT(wrapped->sizeHint().width(), 240);
  EXPECT_GE(wrapped->height(), 32 + 2 * wrapped->fontMetrics().lineSpacing()) << "four lines or so";
  // The height given by the layout is the one the chip asks for at this width, so no line is cut
  // and no space is left over.
  EXPECT_EQ(wrapped->height(), wrapped->heightForWidth(wrapped->width()));
  EXPECT_GE(chips.minimumHeight(), wrapped->geometry().bottom() + 1) << "the row holds the whole chip";
  // Saves a picture to look at only when the variable is set; the checks do not depend on it.
  if (qEnvironmentVariableIsSet("TEST_PICTURES")) chips.grab().save("/tmp/o84h/chips.png");
  // Wide enough again, it is one line as before.
  chips.resize(800, 10);
  QTest::qWait(1);
  EXPECT_EQ(wrapped->size(), wrapped->sizeHint());
}

// A chip's sizes, kept between layout passes, follow what it shows: its label, the text it
// reserves room for, and its font. Each is compared with a chip made showing it.
TEST(ChipsTest, AChipsSizesFollowItsLabelReservedTextAndFont) {
  LightThemeScope light;
  const auto sizes = [](const Chip& c) { return std::pair(c.sizeHint(), c.minimumSizeHint()); };
  // Starts from the chip's own font so that the letter spacing is the only difference, which
  // surely widens the text.
  QFont spaced = Chip(Chip::Kind::Choice, "x").font();
  spaced.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  const struct {
    const char* change;
    std::function<void(Chip&)> apply;
  } cases[] = {
      {"label", [](Chip& c) { c.setText("Salle de bains principale"); }},
      {"reserved text", [](Chip& c) { c.setReservedText("Séjour (12) et cuisine ouverte"); }},
      {"font", [&spaced](Chip& c) { c.setFont(spaced); }},
  };
  for (const auto& k : cases) {
    Chip asked(Chip::Kind::Filter, "Séjour");
    // Asking for the sizes before the change makes the chip keep them. The fresh chip is changed
    // before it is asked, so it has nothing old to give, and any difference between the two is a
    // stale size.
    const auto before = sizes(asked);
    k.apply(asked);
    Chip fresh(Chip::Kind::Filter, "Séjour");
    k.apply(fresh);
    EXPECT_EQ(sizes(asked), sizes(fresh)) << k.change;
    // Guards the comparison above: if the change had no effect on the sizes, a stale value would
    // look right.
    EXPECT_NE(sizes(asked), before) << k.change;
  }
}

TEST(SegmentedSelectorTest, OneSegmentAlwaysChosen) {
  LightThemeScope light;
  SegmentedSelector forme({{"rectangle", "Rectangle / Carré"}, {"triangle", "Triangle"}});
  forme.resize(400, 40);
  forme.show();
  QSignalSpy chosen(&forme, &SegmentedSelector::chosen);
  EXPECT_EQ(forme.value(), QString("rectangle")) << "the first segment until told otherwise";
  EXPECT_EQ(forme.segment("rectangle")->text(), QString("Rectangle / Carré"));

  QTest::mouseClick(forme.segment("triangle"), Qt::LeftButton);
  EXPECT_EQ(forme.value(), QString("triangle"));
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toString(), QString("triangle"));
  QTest::mouseClick(forme.segment("triangle"), Qt::LeftButton);
  EXPECT_TRUE(forme.segment("triangle")->isChecked()) << "a tap on the chosen segment does not empty the choice";
  // The tap on the segment already chosen sends nothing, so the count is still that of the first
  // tap.
  EXPECT_EQ(chosen.count(), 1);

  forme.setValue("rectangle");
  EXPECT_TRUE(forme.segment("rectangle")->isChecked());
  EXPECT_FALSE(forme.segment("triangle")->isChecked());
  EXPECT_EQ(chosen.count(), 1) << "a value set by the code is silent";
  EXPECT_EQ(forme.segment("cercle"), nullptr);
}

// Each segment's face is drawn once for its look and what is under it, and painted from
// that picture after: a page shown again paints every segment. Whatever changes what a
// segment shows draws that segment again, and the window then shows what a selector made
// in that state shows.
TEST(SegmentedSelectorTest, ASegmentsFaceIsDrawnAgainOnlyWhenItChanges) {
  LightThemeScope light;
  QWidget window;
  auto* col = new QVBoxLayout(&window);
  const ChipOptions shapes{{"rectangle", "Rectangle / Carré"}, {"triangle", "Triangle"}, {"cercle", "Cercle"}};
  auto* forme = new SegmentedSelector(shapes);
  auto* made = new SegmentedSelector(shapes);
  col->addWidget(forme);
  col->addWidget(made);
  window.resize(420, 120);
  window.show();
  // The window has to be active for the focus steps below to reach a segment, and exposed for its
  // painting to be real.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  // Gives the number of faces drawn by a change and the paint after it. repaint() paints at once,
  // so the count is complete when it is read.
  const auto drawnBy = [forme](const std::function<void()>& change) {
    const int before = forme->facesDrawn();
    change();
    forme->repaint();
    return forme->facesDrawn() - before;
  };
  QAbstractButton* triangle = forme->segment("triangle");
  QAbstractButton* cercle = forme->segment("cercle");
  // The steps run in order, each starting from the state the one before left. A new choice draws
  // two faces, the segment losing it and the one gaining it; what touches the whole selector, such
  // as its width, the theme or being disabled, draws all three; what touches one segment draws
  // one.
  const struct {
    const char* what;
    std::function<void()> change;
    int drawn;
  } steps[] = {
      {"painted again as it was", [] {}, 0},
      {"another segment chosen", [&] { forme->setValue("triangle"); }, 2},
      {"the pointer over a segment not chosen", [&] { QTest::mouseMove(cercle); }, 1},
      {"the pointer over the chosen one", [&] { QTest::mouseMove(triangle); }, 1},
      {"that segment pressed", [&] { cercle->setDown(true); }, 1},
      {"and let go", [&] { cercle->setDown(false); }, 1},
      {"reached by the keyboard", [&] { cercle->setFocus(Qt::TabFocusReason); }, 1},
      {"its focus gone", [&] { cercle->clearFocus(); }, 1},
      {"disabled", [&] { forme->setEnabled(false); }, 3},
      {"enabled", [&] { forme->setEnabled(true); }, 3},
      {"a segment's text changed", [&] { cercle->setText("Cercle (3)"); }, 1},
      {"narrower", [&] { window.resize(300, 120); QApplication::processEvents(); }, 3},
      {"the dark theme", [&] { AppThemeController::instance().apply(Brightness::Dark); }, 3},
      {"painted again in it", [] {}, 0},
  };
  for (const auto& step : steps) EXPECT_EQ(drawnBy(step.change), step.drawn) << step.what;

  // Brings the second selector straight to the state the first reached step by step. The theme and
  // the width already reach it through the window they share.
  made->setValue("triangle");
  made->segment("cercle")->setText("Cercle (3)");
  // Moves the pointer off both selectors, since a segment under it would look different from its
  // twin.
  QTest::mouseMove(&window, QPoint(1, 1));
  forme->repaint();
  made->repaint();
  // The two areas are compared pixel by pixel, so a difference in size has to be ruled out first.
  ASSERT_EQ(made->size(), forme->size());
  // Takes the picture from the window as shown, not from a new rendering of the widgets, so it
  // holds what the kept faces put there.
  const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.copy(QRect(forme->pos(), forme->size())), shown.copy(QRect(made->pos(), made->size())));
}

}  // namespace
