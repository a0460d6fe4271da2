/*
 * Checks the small shared widgets from the outside: their colours, texts, sizes, places on screen
 * and what a click does. The theme and the opener of ImpressionButton are shared by the whole
 * process, so tests change them and put them back. Tests that depend on layout show a window, run
 * the event loop, then read geometry. Where a widget is deleted later, a QPointer tells when it is
 * really gone, and deferred deletions are sometimes delivered by hand so that the next check sees
 * their effect.
 */
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/bottom_sheet.h"
#include "shared/theme.h"
#include "shared/empty_state.h"
#include "shared/floating_actions.h"
#include "shared/icon_circle.h"
#include "shared/impression_button.h"
#include "shared/info_banner.h"
#include "shared/laid_out_text.h"
#include "shared/section_header.h"
#include "shared/share_origin.h"
#include "shared/sheet_header.h"
#include "shared/snack_bar.h"
#include "shared/stat_card.h"
#include "shared/status_badge.h"
#include "shared/toggle_switch.h"

namespace {

// The theme controller is one instance for the whole process, so a test that ends in the dark
// theme would change the colours the next one reads. TearDown also runs after a failed ASSERT,
// which a reset at the end of a test body would not.
class BuildingBlocksTest : public ::testing::Test {
 protected:
  void TearDown() override { AppThemeController::instance().apply(Brightness::Light); }
};

// The three banners are made under the light theme and kept through the switch, so the second
// group of checks proves that living banners take the new colours, not just new ones.
TEST_F(BuildingBlocksTest, InfoBannerColoursFollowItsKindAndTheTheme) {
  AppThemeController::instance().apply(Brightness::Light);
  InfoBanner info("Texte");
  InfoBanner warning("Attention", BannerKind::warning);
  InfoBanner success("Fait", BannerKind::success);
  EXPECT_EQ(info.kind(), BannerKind::info);
  // An info banner has no opaque colour of its own: it is this blue at 10% opacity, while the
  // other two kinds use solid fills.
  QColor tint("#1E4D8C");
  tint.setAlphaF(0.10);
  EXPECT_EQ(info.background(), tint);
  EXPECT_EQ(info.foreground(), appTheme().scheme.onSurface);
  EXPECT_EQ(warning.background(), QColor("#FEF3C7"));
  EXPECT_EQ(warning.foreground(), QColor("#78350F"));
  EXPECT_EQ(success.background(), QColor("#DCFCE7"));
  EXPECT_EQ(success.foreground(), QColor("#14532D"));
  EXPECT_EQ(info.iconName(), QString("info_outline"));
  EXPECT_EQ(warning.iconName(), QString("info_outline"));
  EXPECT_EQ(success.iconName(), QString("check_circle_outline"));

  AppThemeController::instance().apply(Brightness::Dark);
  EXPECT_EQ(warning.background(), QColor("#451A03"));
  EXPECT_EQ(success.foreground(), QColor("#BBF7D0"));
  // Reads the palette of the label itself: foreground() could be right while the text on screen
  // kept the colour of the old theme.
  EXPECT_EQ(warning.findChildren<QLabel*>().last()->palette().color(QPalette::WindowText), QColor("#FDE68A"));
}

TEST_F(BuildingBlocksTest, InfoBannerShowsMarkupAsText) {
  InfoBanner banner("<b>2 < 3</b> & plus");
  EXPECT_EQ(banner.text(), QString("<b>2 < 3</b> & plus"));
  // text() gives back the caller's string as it was, while the label holds the escaped form: "2 <
  // 3" becomes "2 &lt; 3". Looking for a part of the text leaves the label free to hold more
  // around it.
  QLabel* label = banner.findChildren<QLabel*>().last();
  EXPECT_TRUE(label->text().contains("&lt;b&gt;2 &lt; 3&lt;/b&gt; &amp; plus"));
}

// A colour given as a function of the theme is worked out again after a switch, whereas one given
// as a plain QColor stays: the grey of "Brouillon" is the same in both themes.
TEST_F(BuildingBlocksTest, ColoursPickedFromTheThemeFollowASwitch) {
  AppThemeController::instance().apply(Brightness::Light);
  StatusBadge badge("Terminée", [](const AppTheme& t) { return t.semantic.success; });
  StatCard card("12", "Missions", [](const AppTheme& t) { return t.semantic.info; });
  StatusBadge fixed("Brouillon", QColor("#64748B"));
  EXPECT_EQ(badge.color(), QColor("#15803D"));
  EXPECT_EQ(card.color(), QColor("#0284C7"));
  AppThemeController::instance().apply(Brightness::Dark);
  EXPECT_EQ(badge.color(), QColor("#4ADE80"));
  EXPECT_EQ(card.color(), QColor("#38BDF8"));
  EXPECT_EQ(fixed.color(), QColor("#64748B"));
  EXPECT_EQ(card.findChildren<QLabel*>().first()->palette().color(QPalette::WindowText), QColor("#38BDF8"));
}

TEST_F(BuildingBlocksTest, StatusBadgeIsAPillAroundItsLabel) {
  StatusBadge badge("En cours", Qt::red);
  // Rebuilds the font the badge is expected to measure with, 11 px and DemiBold, so the size can
  // be worked out from real metrics on any machine: the text plus 16 px across and 6 px down.
  QFont f = badge.font();
  f.setPixelSize(11);
  f.setWeight(QFont::DemiBold);
  const QFontMetrics fm(f);
  EXPECT_EQ(badge.sizeHint(), QSize(fm.horizontalAdvance("En cours") + 16, fm.height() + 6));
  badge.resize(badge.sizeHint());
  QImage image(badge.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // DrawChildren alone leaves out the window background, which would otherwise fill the corners
  // and hide the rounding.
  badge.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // The middle of the left edge is tinted, a corner is not.
  EXPECT_GT(image.pixelColor(2, image.height() / 2).alpha(), 0);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST_F(BuildingBlocksTest, StatCardAndHeadersShowTheirTexts) {
  StatCard card("3", "Rapports", Qt::blue);
  EXPECT_EQ(card.value(), QString("3"));
  EXPECT_EQ(card.label(), QString("Rapports"));
  card.setValue("4");
  EXPECT_EQ(card.value(), QString("4"));
  EXPECT_EQ(card.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

  // The buttons are made without a parent. The header, and the empty state further down, become
  // their parents, so they are deleted with them and the test must not delete them.
  auto* more = new QPushButton("Tout voir");
  SectionHeader header("Missions du jour", {more});
  EXPECT_EQ(header.title(), QString("Missions du jour"));
  EXPECT_EQ(more->parentWidget(), &header);

  auto* action = new QPushButton("Nouveau client");
  EmptyState empty("people", "Aucun client", "Créez votre premier client.", action);
  EXPECT_EQ(empty.title(), QString("Aucun client"));
  EXPECT_EQ(empty.message(), QString("Créez votre premier client."));
  EXPECT_EQ(action->parentWidget(), &empty);
  auto* circle = empty.findChild<IconCircle*>();
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->size(), QSize(72, 72));
  EXPECT_EQ(circle->color(), appTheme().scheme.primary);

  SheetHeader sheet("straighten", Qt::darkGreen, "Nouvelle pièce", "Saisissez les dimensions");
  EXPECT_EQ(sheet.title(), QString("Nouvelle pièce"));
  EXPECT_EQ(sheet.subtitle(), QString("Saisissez les dimensions"));
  EXPECT_EQ(sheet.findChild<IconCircle*>()->size(), QSize(64, 64));
}

// The origin is a 1 by 1 rectangle around the middle of the window, not of the widget passed in.
// For 1600 by 1000 the middle is (800, 500), so the top left is half a pixel before it, at (799.5,
// 499.5).
TEST_F(BuildingBlocksTest, ShareOriginIsTheCentreOfTheWindow) {
  QWidget window;
  window.resize(1600, 1000);
  auto* child = new QWidget(&window);
  EXPECT_EQ(shareOrigin(child), QRectF(799.5, 499.5, 1, 1));
  EXPECT_EQ(shareOrigin(child).center(), QPointF(800, 500));
  window.show();
  // With no widget given there is no known window to measure against, so only the size is checked.
  EXPECT_EQ(shareOrigin().size(), QSizeF(1, 1));
}

TEST_F(BuildingBlocksTest, SnackBarFloatsAtTheBottomAndGoesAway) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  // A minute is far longer than the test takes, so this bar cannot expire while its geometry is
  // read.
  SnackBar* first = SnackBar::showMessage(&window, "Premier", 60000);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SnackBar::current(&window), first);
  EXPECT_EQ(first->durationMs(), 60000);
  // The bar's lower edge sits 16 px above the window's, at 584 here, and the next check puts its
  // middle at 400, half of 800.
  EXPECT_EQ(first->geometry().y() + first->height(), 600 - 16);
  EXPECT_EQ(first->x() + first->width() / 2, 400);
  EXPECT_EQ(SnackBar::kDefaultDurationMs, 4000);

  SnackBar* second = SnackBar::showMessage(&window, "Second", 50);
  EXPECT_EQ(SnackBar::current(&window), second);
  EXPECT_EQ(second->message(), QString("Second"));
  // The pointer turns null when the bar is destroyed, so the wait proves that it was deleted and
  // not merely hidden.
  QPointer<SnackBar> gone(second);
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));
  EXPECT_EQ(SnackBar::current(&window), nullptr);
}

// A message shown while another is up takes the bar shown, sized for its text and with its
// own duration; a bar gone, even not yet deleted, is never taken again.
TEST_F(BuildingBlocksTest, ANewMessageTakesTheBarShownButNeverOneGone) {
  QWidget window;
  window.resize(420, 600);
  window.show();
  const QString longer =
      "Photo impossible : le dossier de la mission n'est pas sur ce poste. Ouvrez la mission pour la télécharger.";
  QPointer<SnackBar> first = SnackBar::showMessage(&window, "Enregistré ✔", 60000);
  ASSERT_FALSE(first.isNull());
  // Kept to compare with the last bar of the test, which shows the same text in a window of the
  // same size and so must land on the same rectangle.
  const QRect shortBox = first->geometry();
  SnackBar* again = SnackBar::showMessage(&window, longer, 50);
  EXPECT_EQ(again, first.data());
  EXPECT_EQ(again->message(), longer);
  // The new duration replaces the minute given first. If the old timer still ruled, the two-second
  // wait below would run out.
  EXPECT_EQ(again->durationMs(), 50);
  const QRect longBox = again->geometry();
  EXPECT_GT(longBox.height(), shortBox.height());
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 2000)) << "gone after the last message's duration";

  QPointer<SnackBar> made = SnackBar::showMessage(&window, longer, 60000);
  ASSERT_FALSE(made.isNull());
  EXPECT_EQ(made->geometry(), longBox) << "where a bar made for that message alone is";
  // The closed bar still exists here, its deletion being only posted. That is the moment to ask
  // for another message: reusing this one would show the text on a bar about to vanish.
  made->close();
  SnackBar* next = SnackBar::showMessage(&window, "Enregistré ✔", 60000);
  EXPECT_NE(next, made.data());
  EXPECT_EQ(SnackBar::current(&window), next);
  EXPECT_EQ(next->geometry(), shortBox);
  // Delivers the pending deletions at once. The new bar must stay current after the old one is
  // destroyed, so the old one's end must not clear what its successor registered.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(made.isNull());
  EXPECT_EQ(SnackBar::current(&window), next);
}

// The snack bar placed again at each resize and a switch tile laid out at several widths
// measure their texts from layouts made once: each text is shaped once, however often it
// is measured.
TEST_F(BuildingBlocksTest, SnackBarAndSwitchTileShapeTheirTextsOnce) {
  QWidget window;
  window.resize(420, 600);
  window.show();
  // The counter is static and covers the whole process, so only the difference from this starting
  // value means anything.
  int before = LaidOutText::shapings();
  QPointer<SnackBar> bar = SnackBar::showMessage(&window, "Enregistré ✔", 60000);
  // The last width is the first one again, 420, and processEvents delivers each resize before the
  // next, so the bar is really placed four times.
  for (const int width : {600, 380, 800, 420}) {
    window.resize(width, 600);
    QApplication::processEvents();
  }
  EXPECT_EQ(SnackBar::showMessage(&window, "Enregistré ✔", 60000), bar.data());
  QApplication::processEvents();
  EXPECT_EQ(LaidOutText::shapings() - before, 1) << "the message, once";
  bar->close();

  QWidget page;
  auto* column = new QVBoxLayout(&page);
  // Taken before the tile is made, so that any shaping done in its constructor counts too.
  before = LaidOutText::shapings();
  auto* tile = new SwitchTile("Doublage intérieur (plaque + isolant rapporté)", "Isolant posé côté logement");
  column->addWidget(tile);
  page.show();
  for (const int width : {360, 700, 420, 1000}) {
    // Asks the layout for the height at this width, which measures the tile's wrapped texts, then
    // activate() lays it out without waiting for a posted request.
    page.resize(width, page.heightForWidth(width));
    column->activate();
    QApplication::processEvents();
  }
  EXPECT_EQ(LaidOutText::shapings() - before, 2) << "the title and the subtitle, once each";
  EXPECT_EQ(tile->title(), "Doublage intérieur (plaque + isolant rapporté)");
}

TEST_F(BuildingBlocksTest, SnackBarLeavesASheetsCloseButtonInSightAndClickable) {
  QWidget window;
  window.resize(600, 800);
  window.show();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->addSpacing(140);
  auto* close = new QPushButton("Fermer");
  column->addWidget(close);
  BottomSheet* sheet = BottomSheet::open(&window, content);
  int closed = 0;
  QObject::connect(close, &QPushButton::clicked, [&] { ++closed; });
  QApplication::processEvents();

  SnackBar* bar = SnackBar::showMessage(sheet, "Export créé", 60000);
  ASSERT_NE(bar, nullptr);
  // The panel's geometry is in the sheet's coordinates and the bar's in the window's, so the panel
  // is mapped before they are compared.
  const QRect panel(sheet->mapTo(&window, sheet->panel()->geometry().topLeft()), sheet->panel()->size());
  EXPECT_LE(bar->geometry().bottom(), panel.top()) << "above the sheet, not over its buttons";
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get the edge: 16 px are
  // left between the bar and the panel.
  EXPECT_EQ(bar->geometry().bottom() + 1, panel.top() - 16);

  // Even a message over the button lets the click through.
  bar->setGeometry(QRect(close->mapTo(&window, QPoint(0, 0)), close->size()));
  const QPoint centre = close->mapTo(&window, close->rect().center());
  // childAt passes over widgets that are transparent to the mouse, so it finds what a real click
  // at this point would reach, with the bar lying on top.
  QWidget* target = window.childAt(centre);
  ASSERT_NE(target, nullptr);
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, centre));
  EXPECT_EQ(closed, 1);

  // The sheet is deleted through a posted event, so that event is sent first, then the ones that
  // move the bar, before its new place is read.
  sheet->done(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  ASSERT_EQ(SnackBar::current(&window), bar);
  EXPECT_EQ(bar->geometry().bottom() + 1, 800 - 16) << "back at the bottom once the sheet is gone";
}

TEST_F(BuildingBlocksTest, FloatingButtonsLeaveRoomForTheLastRow) {
  QStringList rows;
  for (int i = 0; i < 40; ++i) rows << QString("Client %1").arg(i);
  // Declared before the page that holds the list, the model is destroyed after it and outlives the
  // view using it.
  QStringListModel model(rows);
  auto* list = new QListView;
  list->setModel(&model);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  QPushButton* add = floating_actions::pill("Nouveau client", "person_add", floating_actions::PillLook::Primary);
  std::unique_ptr<QWidget> page(floating_actions::over(list, {add}));
  page->resize(400, 500);
  page->show();
  list->doItemsLayout();
  QApplication::processEvents();
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(bar->maximum());
  // Scrolling may change the range, so events run again and the next check makes sure the list is
  // still at its very end.
  QApplication::processEvents();
  ASSERT_EQ(bar->value(), bar->maximum());
  const QRect last = list->visualRect(model.index(39));
  // visualRect is in the viewport's coordinates and the button is elsewhere in the page, so both
  // are mapped to the page to be compared.
  const int lastBottom = list->viewport()->mapTo(page.get(), last.bottomLeft()).y();
  EXPECT_LT(lastBottom, add->mapTo(page.get(), QPoint(0, 0)).y()) << "the last row scrolls clear of the button";

  // A short list that fits keeps its rows where they are and does not scroll.
  model.setStringList({"Seul"});
  QApplication::processEvents();
  EXPECT_EQ(bar->maximum(), 0);
}

TEST_F(BuildingBlocksTest, ImpressionButtonOpensTheReportsOfItsMission) {
  QWidget window;
  auto* button = new ImpressionButton("m-42", &window);
  window.show();
  EXPECT_EQ(button->toolTip(), QString("Impression — générer les rapports"));

  // With no opener set, a click must still answer the user, here with a message in the button's
  // window.
  ImpressionButton::setOpener({});
  button->click();
  ASSERT_NE(SnackBar::current(&window), nullptr);

  QStringList opened;
  ImpressionButton::setOpener([&](QWidget* from, const QString& id) {
    EXPECT_EQ(from, button);
    opened << id;
  });
  button->click();
  EXPECT_EQ(opened, QStringList({"m-42"}));
  // The opener is static and holds references to this test's local variables, so it has to be
  // cleared before they go out of scope.
  ImpressionButton::setOpener({});
}

}  // namespace
