#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include <gtest/gtest.h>

#include "shared/action_card_list.h"

namespace {

// Cards of three actions side by side at the left of each line, 40 px wide each; rows that
// start with "#" are headings. A line is 30 px tall, 60 when narrower than 200 px.
class Cards : public ActionCardList {
  // Each line as tall as lineHeight() says.
  class Lines : public QStyledItemDelegate {
   public:
    explicit Lines(Cards* view) : QStyledItemDelegate(view), view_(view) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
      const int width = view_->viewport()->width();
      return {width, Cards::heightAt(width)};
    }

   private:
    Cards* view_;
  };

 public:
  explicit Cards(QStringListModel* model) : ActionCardList(3, 2, 10) {
    setModel(model);
    setItemDelegate(new Lines(this));
    fit();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      connect(model, signal, this, &Cards::fit);
  }
  QList<std::pair<int, int>> ran;
  // Lines measured for the list's height.
  int measured = 0;
  static int heightAt(int width) { return width < 200 ? 60 : 30; }

  static QRect action(const QRect& line, int i) { return QRect(line.left() + 40 * i, line.top(), 40, line.height()); }
  QRect action(int row, int i) const { return action(visualRect(model()->index(row, 0)), i); }
  int current() const { return currentIndex().row(); }
  using ActionCardList::focused;
  using ActionCardList::hovered;

 protected:
  std::optional<Hit> hitAt(const QPoint& point) const override {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || !isCard(index.row())) return std::nullopt;
    for (int i = 0; i < 3; ++i)
      if (action(visualRect(index), i).contains(point)) return Hit(index.row(), i);
    return std::nullopt;
  }
  int lineHeight(int, int width) override {
    ++measured;
    return heightAt(width);
  }
  bool isCard(int row) const override {
    return row >= 0 && row < model()->rowCount() && !model()->index(row, 0).data().toString().startsWith('#');
  }
  void runAction(int row, int action) override { ran << std::pair(row, action); }
  QSize viewportSizeHint() const override { return {}; }
};

class ActionCardListTest : public ::testing::Test {
 protected:
  QStringListModel model{{"#RDC", "Salon", "Cuisine", "#Étage", "Chambre"}};
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  Cards* list = new Cards(&model);

  void SetUp() override {
    list->setParent(window.get());
    list->setGeometry(0, 0, 300, list->height());
    window->resize(300, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  bool keyLeavesTheList(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    press.accept();
    QApplication::sendEvent(list, &press);
    return !press.isAccepted();
  }
};

// Up and Down go from card to card past the headings, Left and Right round the actions,
// Enter and Space run the chosen one, Delete the delete action; Tab leaves the list.
TEST_F(ActionCardListTest, TheKeyboardChoosesAndRunsTheActions) {
  list->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(list->current(), 1) << "the first card, past the heading";
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(list->current(), 1);
  const struct {
    Qt::Key key;
    int row;
    int focused;
  } steps[] = {
      {Qt::Key_Down, 2, 0}, {Qt::Key_Down, 4, 0},  {Qt::Key_Down, 4, 0}, {Qt::Key_Left, 4, 2},
      {Qt::Key_Right, 4, 0}, {Qt::Key_Right, 4, 1}, {Qt::Key_Up, 2, 1},
  };
  for (const auto& s : steps) {
    QTest::keyClick(list, s.key);
    EXPECT_EQ(list->current(), s.row) << s.key;
    EXPECT_EQ(list->focused(), s.focused) << s.key;
  }
  QTest::keyClick(list, Qt::Key_Return);
  QTest::keyClick(list, Qt::Key_Space);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(list->ran, (QList<std::pair<int, int>>{{2, 1}, {2, 1}, {2, 2}}));
  EXPECT_TRUE(keyLeavesTheList(Qt::Key_Tab));
  EXPECT_FALSE(keyLeavesTheList(Qt::Key_Down));
}

// A press runs its action when released over the same action only; the pointer over an
// action shows the pointing hand.
TEST_F(ActionCardListTest, APressRunsWhenReleasedOverWhatWasPressed) {
  QWidget* v = list->viewport();
  QTest::mouseMove(v, list->action(2, 1).center());
  EXPECT_EQ(list->hovered(), std::optional(ActionCardList::Hit(2, 1)));
  EXPECT_EQ(v->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(v, QPoint(250, list->action(2, 1).center().y()));
  EXPECT_FALSE(list->hovered());
  EXPECT_EQ(v->cursor().shape(), Qt::ArrowCursor);

  QTest::mousePress(v, Qt::LeftButton, {}, list->action(2, 1).center());
  QTest::mouseRelease(v, Qt::LeftButton, {}, list->action(2, 2).center());
  EXPECT_TRUE(list->ran.isEmpty()) << "released over another action";
  QTest::mousePress(v, Qt::LeftButton, {}, list->action(0, 0).center());
  QTest::mouseRelease(v, Qt::LeftButton, {}, list->action(0, 0).center());
  EXPECT_TRUE(list->ran.isEmpty()) << "a heading has no action";
  QTest::mouseClick(v, Qt::LeftButton, {}, list->action(4, 2).center());
  EXPECT_EQ(list->ran, (QList<std::pair<int, int>>{{4, 2}}));
  EXPECT_EQ(list->current(), 4);
  EXPECT_EQ(list->focused(), 2) << "the keyboard goes on from the action clicked";
  QTest::mouseClick(v, Qt::RightButton, {}, list->action(1, 0).center());
  EXPECT_EQ(list->ran.size(), 1);
}

// As tall as its lines, measured again for a new width.
TEST_F(ActionCardListTest, IsAsTallAsItsLines) {
  EXPECT_EQ(list->height(), 5 * 30);
  list->resize(150, list->height());
  QApplication::processEvents();
  EXPECT_EQ(list->height(), 5 * 60);
}

// Filled or changed while hidden, a list measures its lines once shown, at the width it is
// shown at: not for the width it had before, nor at each change it missed.
TEST(ActionCardListHidden, MeasuresItsLinesOnceShown) {
  QStringListModel model{{"Salon", "Cuisine"}};
  QWidget window;
  auto* list = new Cards(&model);
  list->setParent(&window);
  list->setGeometry(0, 0, 150, 10);
  model.insertRows(2, 2);
  EXPECT_EQ(list->measured, 0) << "nothing measured before the list is shown";

  list->setGeometry(0, 0, 300, 10);
  window.resize(300, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  EXPECT_EQ(list->measured, 4) << "each line once, at the width shown";
  EXPECT_EQ(list->height(), 4 * 30);

  window.hide();
  model.removeRows(0, 1);
  model.insertRows(0, 2);
  EXPECT_EQ(list->measured, 4) << "changes while hidden wait";
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::processEvents();
  EXPECT_EQ(list->measured, 4 + 5);
  EXPECT_EQ(list->height(), 5 * 30);
}

// Taller than the page around it, the list brings the page's scroll bar. Where the bar
// narrows it, its lines are measured for the width the bar leaves: each line once, and those
// of the first screen once before, measured until the list was known to outgrow the page.
// Where the bar leaves its width (the page is as wide as before, scrolled sideways), the list
// is measured again for the width it has and its lines are placed there.
TEST(ActionCardListInAPage, IsMeasuredForTheWidthThePageScrollBarLeaves) {
  constexpr int kLines = 20, kPageHeight = 300;
  const struct {
    const char* what;
    bool pageKeepsItsWidth;
    int lineHeight;
    int mostMeasures;
  } cases[] = {
      {"the bar narrows the list", false, 60, kLines + kPageHeight / 30 + 1},
      {"the bar leaves its width", true, 30, -1},
  };
  for (const auto& c : cases) {
    QStringListModel model{QStringList(kLines, "Salon")};
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* list = new Cards(&model);
    column->addWidget(list);
    area.setWidget(page);
    // Wide enough for 30 px lines without the bar, narrower than 200 px with it.
    const int width = 200 + area.verticalScrollBar()->sizeHint().width() / 2;
    if (c.pageKeepsItsWidth) page->setMinimumWidth(width);
    area.resize(width, kPageHeight);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(area.verticalScrollBar()->isVisible()) << c.what;
    EXPECT_EQ(list->height(), kLines * c.lineHeight) << c.what;
    EXPECT_EQ(list->visualRect(model.index(kLines - 1, 0)).top(), (kLines - 1) * c.lineHeight) << c.what;
    if (c.mostMeasures >= 0) EXPECT_LE(list->measured, c.mostMeasures) << c.what;
  }
}

}  // namespace
