/*
 * Checks the bottom sheet's place and size in its window, the ways it closes, resizing by its top
 * edge, and the look of its rows. BottomSheet::open() lays a sheet over the whole window with a
 * panel at the bottom holding the given content; finished then reports one result. The sheet
 * deletes itself some turns after closing, so tests watch it through a QPointer or use its signal.
 * Tests that add rows let the event loop turn before they measure, because layouts settle later.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/snack_bar.h"
#include "support/light_theme_scope.h"
#include "support/own_style_sheets.h"
#include "support/sheet_rows.h"

namespace {

TEST(BottomSheetTest, RisesFromTheBottomAndClosesWithAResult) {
  QWidget window;
  window.resize(1000, 700);
  window.show();
  auto* content = new QWidget;
  auto* row = BottomSheet::listRow("photo_camera", "Prendre une photo");
  row->setParent(content);
  row->setGeometry(0, 0, 300, 48);
  content->setMinimumHeight(120);

  BottomSheet* sheet = BottomSheet::open(&window, content);
  QSignalSpy finished(sheet, &BottomSheet::finished);
  EXPECT_EQ(sheet->geometry(), window.rect());
  // The panel is at most 640 px wide and centred: in a 1000 px window it starts at x = 180. A
  // window narrower than that gives it its full width, as with 500 below.
  EXPECT_EQ(sheet->panel()->width(), 640);
  // QRect::bottom() is the last row inside the rectangle, so a panel touching the edge of a 700 px
  // window ends at 699.
  EXPECT_EQ(sheet->panel()->geometry().bottom(), window.height() - 1);
  EXPECT_EQ(sheet->panel()->x(), (1000 - 640) / 2);

  window.resize(500, 700);
  EXPECT_EQ(sheet->panel()->width(), 500);

  QPointer<BottomSheet> alive(sheet);
  sheet->done(1);
  // The first result stands; a second done() before the sheet is deleted emits nothing.
  sheet->done(2);
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(finished.first().first().toInt(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 1000));
}

TEST(BottomSheetTest, EscapeOrATapOnTheDimmedPageDismisses) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  for (int way = 0; way < 2; ++way) {
    BottomSheet* sheet = BottomSheet::open(&window, new QLabel("Contenu"));
    QSignalSpy finished(sheet, &BottomSheet::finished);
    // Each way needs a sheet of its own, as the first closes it. The tap lands 10 px from the top,
    // on the sheet but well above the panel.
    if (way == 0)
      QTest::keyClick(sheet, Qt::Key_Escape);
    else
      QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(400, 10));
    ASSERT_EQ(finished.count(), 1) << way;
    EXPECT_EQ(finished.first().first().toInt(), BottomSheet::kDismissed);
  }
}

}  // namespace

namespace {

TEST(BottomSheetTest, AResizableSheetFollowsItsTopEdgeWithinItsBounds) {
  QWidget window;
  window.resize(800, 1000);
  window.show();
  BottomSheet* sheet = BottomSheet::open(&window, new QLabel("Aide"));
  // The arguments are the starting, smallest and largest share of the window's height: 0.7 of 1000
  // px gives 700.
  sheet->setDraggableHeight(0.7, 0.25, 1.0);
  EXPECT_EQ(sheet->panel()->height(), 700);
  QWidget* panel = sheet->panel();
  // Positions are relative to the panel, so fromY is the distance below its top edge. The move
  // event is built by hand to carry the left button as held down, as it is in a real drag.
  auto drag = [&](int fromY, int toY) {
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(400, fromY));
    QMouseEvent move(QEvent::MouseMove, QPointF(400, toY), panel->mapToGlobal(QPointF(400, toY)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(panel, &move);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(400, toY));
  };
  // 700 - 200 leaves 500 of 1000 px, a share of 0.5.
  drag(5, 205);  // 200 px down
  EXPECT_NEAR(sheet->heightFraction(), 0.5, 0.001);
  EXPECT_EQ(sheet->panel()->height(), 500);
  // 900 px down is more than the panel's 500, so the share stops at the lower bound of 0.25.
  drag(5, 905);
  EXPECT_DOUBLE_EQ(sheet->heightFraction(), 0.25);
  // 2005 px up from 250 would pass the window's top, so the share stops at 1.0.
  drag(5, -2000);
  EXPECT_DOUBLE_EQ(sheet->heightFraction(), 1.0);
  drag(300, 600);  // below the top edge: the content's, not a resize
  EXPECT_DOUBLE_EQ(sheet->heightFraction(), 1.0);
  sheet->done(0);
}

}  // namespace

namespace {

// Rows added once the sheet is open (lists filled after it shows) give it their
// height, up to nine tenths of the window, where the list scrolls.
TEST(BottomSheetTest, RowsAddedAfterOpeningGrowThePanelWithinTheWindow) {
  LightThemeScope light;  // rows take their height from the application's sheet
  QWidget window;
  window.resize(800, 600);
  window.show();
  auto* content = new QWidget;
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 8, 0, 16);
  col->setSpacing(0);
  BottomSheet* sheet = BottomSheet::open(&window, content);
  QList<QPushButton*> rows;
  for (int i = 0; i < 3; ++i) {
    rows << BottomSheet::listRow("add", QString("Élément %1").arg(i));
    col->addWidget(rows.last());
  }
  // Rows added to a shown widget show on a later turn of the event loop.
  auto settle = [] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  settle();
  // The panel adds 24 px of its own to the height its content asks for.
  const int needed = content->sizeHint().height() + 24;
  // Makes sure the rows are counted in the size hint; otherwise an empty content and a small panel
  // would agree with each other.
  EXPECT_GE(needed, 3 * 48);
  EXPECT_EQ(sheet->panel()->height(), needed);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");

  for (int i = 3; i < 30; ++i) col->addWidget(BottomSheet::listRow("add", QString("Élément %1").arg(i)));
  settle();
  // Thirty rows ask for more than nine tenths of the window, so the panel stops at 540 of 600 px
  // and its lower edge stays at the window's.
  EXPECT_EQ(sheet->panel()->height(), int(window.height() * 0.9));
  EXPECT_EQ(sheet->panel()->geometry().bottom(), window.height() - 1);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
}

// Rows and the message shown over them look as the application's sheet says, in either
// theme, without a style sheet of their own (one is matched again for all it holds).
TEST(BottomSheetTest, RowsAndAMessageOverThemTakeTheirLooksFromTheApplicationSheet) {
  LightThemeScope light;
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    // Applied before the window is built, so its widgets take their colours from the theme under
    // test.
    AppThemeController::instance().apply(brightness);
    SCOPED_TRACE(brightness == Brightness::Dark ? "dark" : "light");
    QWidget window;
    window.resize(600, 500);
    window.show();
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    QPushButton* row = BottomSheet::listRow("photo_camera", "Prendre une photo");
    ClickableCard* detail = BottomSheet::detailRow("restore_page", "Restauration complète", "Remplace tout.");
    col->addWidget(row);
    col->addWidget(detail);
    BottomSheet::open(&window, content);
    // Shown for 60 seconds, so it cannot expire before the checks.
    SnackBar* message = SnackBar::showMessage(&window, "Photo enregistrée", 60000);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    // The sheets found are joined into one text, so a failure prints them instead of a mere count.
    EXPECT_EQ(ownStyleSheets(&window).join('\n').toStdString(), "");
    EXPECT_EQ(row->font().pixelSize(), 16);
    // At least 36 px of content with 10 px above and below, 56 in all.
    EXPECT_GE(row->height(), 36 + 2 * 10);
    EXPECT_EQ(row->palette().color(QPalette::ButtonText), window.palette().color(QPalette::WindowText));
    auto* said = message->findChild<QLabel*>();
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->font().pixelSize(), 14);
    // appTheme() is read after the theme was applied, so each round compares with its own colours.
    EXPECT_EQ(said->palette().color(QPalette::WindowText), appTheme().scheme.onInverseSurface);
    delete message;
  }
}

}  // namespace
