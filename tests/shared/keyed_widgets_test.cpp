#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/wait_for.h"

#include "shared/cards_in_view.h"
#include "shared/flow_layout.h"
#include "shared/keyed_widgets.h"

namespace {

struct Row {
  QString key;
  QString text;
};

// A column of labels kept by KeyedWidgets, and how many were made.
struct Column {
  QWidget holder;
  QVBoxLayout* layout = new QVBoxLayout(&holder);
  KeyedWidgets widgets{layout};
  int made = 0;

  void show(const QList<Row>& rows) {
    for (const Row& r : rows)
      widgets.place(r.key, r.text, [&] {
        ++made;
        return new QLabel(r.text);
      });
    widgets.finish();
  }
  QStringList laidOut() const {
    QStringList texts;
    for (int i = 0; i < layout->count(); ++i) texts << static_cast<QLabel*>(layout->itemAt(i)->widget())->text();
    return texts;
  }
  // The labels as the holder's children, in their order.
  QStringList children() const {
    QStringList texts;
    for (const QLabel* l : holder.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) texts << l->text();
    return texts;
  }
};

TEST(KeyedWidgets, MakesOnlyWhatIsNewOrChangedAndFollowsTheOrder) {
  Column c;
  c.show({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  EXPECT_EQ(c.made, 3);
  EXPECT_EQ(c.laidOut(), QStringList({"A", "B", "C"}));
  QWidget* a = c.widgets.widget("a");
  QPointer<QWidget> b = c.widgets.widget("b");
  QLayoutItem* firstItem = c.layout->itemAt(0);

  c.show({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  EXPECT_EQ(c.made, 3) << "nothing changed, nothing made";
  EXPECT_EQ(c.layout->itemAt(0), firstItem) << "the layout is left as it is";

  c.show({{"a", "A"}, {"b", "B2"}, {"c", "C"}});
  EXPECT_EQ(c.made, 4);
  EXPECT_EQ(c.widgets.widget("a"), a);
  EXPECT_NE(c.widgets.widget("b"), b.data());
  ASSERT_FALSE(b.isNull()) << "deleted after the event being handled";
  EXPECT_EQ(b->parentWidget(), nullptr) << "but out of the page at once";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(b.isNull());
  EXPECT_EQ(c.laidOut(), QStringList({"A", "B2", "C"}));

  // A row gone, one new, two swapped.
  QPointer<QWidget> gone = c.widgets.widget("a");
  c.show({{"c", "C"}, {"d", "D"}, {"b", "B2"}});
  EXPECT_EQ(c.made, 5);
  EXPECT_EQ(c.widgets.count(), 3);
  EXPECT_EQ(c.widgets.widget("a"), nullptr);
  EXPECT_EQ(gone->parentWidget(), nullptr);
  EXPECT_EQ(c.laidOut(), QStringList({"C", "D", "B2"}));
  EXPECT_EQ(c.children(), QStringList({"C", "D", "B2"})) << "the children follow the order shown";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());

  c.show({});
  EXPECT_EQ(c.widgets.count(), 0);
  EXPECT_EQ(c.layout->count(), 0);
}

// Chips in a flow: the same keeping and order in a layout that wraps.
TEST(KeyedWidgets, KeepsTheItemsOfAFlow) {
  QWidget holder;
  auto* flow = new FlowLayout(&holder, 0, 8, 8);
  KeyedWidgets chips(flow);
  auto show = [&](const QStringList& keys) {
    for (const QString& k : keys) chips.place(k, k, [&] { return new QLabel(k); });
    chips.finish();
  };
  show({"a", "b"});
  QPointer<QWidget> a = chips.widget("a");
  show({"c", "a"});
  EXPECT_EQ(chips.widget("a"), a.data());
  ASSERT_EQ(flow->count(), 2);
  EXPECT_EQ(static_cast<QLabel*>(flow->itemAt(0)->widget())->text(), "c");
  EXPECT_EQ(flow->itemAt(1)->widget(), a.data());
}

// A column laid out while a page is built, before its rows came (a list shown before it
// is filled), makes room for them in its next layout, so that the rows are where they are
// drawn as soon as the page is shown; rows removed give their room back the same way.
TEST(KeyedWidgets, TheColumnAboveMakesRoomForRowsAddedAfterItWasLaidOut) {
  QWidget page;
  page.resize(300, 40);
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto rows = KeyedWidgets::inColumn(column, "rows", 0);
  column->addStretch(1);
  QWidget* holder = page.findChild<QWidget*>("rows");
  column->activate();
  auto show = [&](const QStringList& keys) {
    for (const QString& k : keys)
      rows->place(k, k, [&] {
        auto* row = new QLabel(k);
        row->setFixedHeight(30);
        return row;
      });
    rows->finish();
    column->activate();
  };
  show({"a", "b", "c"});
  EXPECT_EQ(holder->height(), 90);
  EXPECT_GE(page.minimumSizeHint().height(), 90);
  show({"a"});
  EXPECT_EQ(holder->height(), 30);
}

// A widget made into a holder shown is shown, styled and measured at once, by a pass as by
// a follow: left to Qt, it would come at the next event-loop turn, after the window painted,
// and the page would be laid out and painted again. One its maker hid stays hidden.
TEST(KeyedWidgets, AWidgetMadeIntoAShownHolderIsShownAtOnce) {
  Column c;
  c.holder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.holder));
  c.widgets.place("a", "A", [] { return new QLabel("A"); });
  c.widgets.place("b", "B", [] {
    auto* hidden = new QLabel("B");
    hidden->hide();
    return hidden;
  });
  c.widgets.finish();
  QWidget* a = c.widgets.widget("a");
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(a->testAttribute(Qt::WA_WState_Polished));
  EXPECT_FALSE(c.widgets.widget("b")->isVisible()) << "hidden by its maker";
  c.widgets.follow({"c"}, [](const QString&) {
    return KeyedWidgets::Written{1, "C", [] { return new QLabel("C"); }, {}};
  });
  EXPECT_TRUE(c.widgets.widget("c")->isVisible());

  Column unshown;
  unshown.show({{"a", "A"}});
  EXPECT_FALSE(unshown.widgets.widget("a")->testAttribute(Qt::WA_WState_ExplicitShowHide))
      << "a holder not shown shows it with itself";
}

// Items that come and go (an anomaly as the user answers): a list that keeps the widgets
// gone hides them and shows the same widget again when its item comes back unchanged, in
// its place; one that comes back with other values, or is followed, is made anew.
TEST(KeyedWidgets, WidgetsGoneAreKeptHiddenAndShownAgainWhenAsked) {
  Column c;
  c.widgets.keepGone();
  c.holder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.holder));
  c.show({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  QPointer<QWidget> b = c.widgets.widget("b");

  c.show({{"a", "A"}, {"c", "C"}});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(b.isNull()) << "kept";
  EXPECT_FALSE(b->isVisible());
  EXPECT_EQ(c.widgets.widget("b"), nullptr);
  EXPECT_EQ(c.widgets.count(), 2);
  EXPECT_EQ(c.laidOut(), QStringList({"A", "C"}));

  c.show({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  EXPECT_EQ(c.made, 3) << "shown again, not made";
  EXPECT_EQ(c.widgets.widget("b"), b.data());
  EXPECT_TRUE(b->isVisible());
  EXPECT_EQ(c.laidOut(), QStringList({"A", "B", "C"}));

  // Gone while the holder is hidden, back before it is shown: shown with it.
  c.show({{"a", "A"}, {"c", "C"}});
  c.holder.hide();
  c.show({{"a", "A"}, {"b", "B"}, {"c", "C"}});
  c.holder.show();
  EXPECT_TRUE(b->isVisible());

  c.show({{"a", "A"}, {"c", "C"}});
  c.show({{"a", "A"}, {"b", "B2"}, {"c", "C"}});
  EXPECT_EQ(c.made, 4) << "other values: made anew";
  EXPECT_NE(c.widgets.widget("b"), b.data());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(b.isNull());

  QPointer<QWidget> a = c.widgets.widget("a");
  c.show({{"c", "C"}, {"b", "B2"}});
  c.widgets.follow({"a"}, [](const QString&) {
    return KeyedWidgets::Written{0, "A", [] { return new QLabel("A"); }, {}};
  });
  EXPECT_NE(c.widgets.widget("a"), a.data()) << "a follow makes its widgets";
  EXPECT_TRUE(c.widgets.widget("a")->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(c.laidOut(), QStringList({"A", "C", "B2"}));
}

// A widget holding the field typed in is not made again: given showInPlace, it shows the
// new values in place; one that could not show them all is made once the typing is over.
TEST(KeyedWidgets, AWidgetTypedInShowsTheChangesInPlace) {
  QWidget holder;
  auto* layout = new QVBoxLayout(&holder);
  KeyedWidgets widgets{layout};
  int made = 0;
  const auto pass = [&](const QString& text, bool whole) {
    int inPlace = 0;
    widgets.place(
        "a", text,
        [&] {
          ++made;
          auto* box = new QWidget;
          auto* column = new QVBoxLayout(box);
          auto* label = new QLabel(text);
          label->setObjectName("label");
          column->addWidget(label);
          column->addWidget(new QLineEdit);
          return box;
        },
        [&](QWidget* w) {
          ++inPlace;
          if (whole) w->findChild<QLabel*>("label")->setText(text);
          return whole;
        });
    widgets.finish();
    return inPlace;
  };
  holder.show();
  holder.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&holder));
  EXPECT_EQ(pass("A", true), 0);
  QWidget* box = widgets.widget("a");
  auto* edit = box->findChild<QLineEdit*>();
  EXPECT_EQ(pass("B", true), 0) << "nobody types: made again";
  EXPECT_EQ(made, 2);
  box = widgets.widget("a");
  edit = box->findChild<QLineEdit*>();
  edit->setFocus();
  QTest::keyClicks(edit, "12");
  ASSERT_TRUE(edit->hasFocus());

  EXPECT_EQ(pass("C", true), 1);
  EXPECT_EQ(widgets.widget("a"), box);
  EXPECT_EQ(box->findChild<QLabel*>("label")->text(), QString("C"));
  EXPECT_EQ(pass("C", true), 0) << "it shows them now";

  EXPECT_EQ(pass("D", false), 1);
  EXPECT_EQ(pass("D", false), 1) << "still to show";
  EXPECT_EQ(widgets.widget("a"), box);
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(edit->text(), QString("12"));
  EXPECT_EQ(made, 2);

  edit->clearFocus();
  EXPECT_EQ(pass("D", false), 0);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(widgets.widget("a")->findChild<QLabel*>("label")->text(), QString("D"));
}

// A window with a field before the cards' holder and one after it.
struct TabWindow {
  QWidget window;
  QLineEdit* before = new QLineEdit;
  QWidget* holder = new QWidget;
  QLineEdit* after = new QLineEdit;
  TabWindow() {
    auto* column = new QVBoxLayout(&window);
    before->setObjectName("before");
    column->addWidget(before);
    column->addWidget(holder);
    after->setObjectName("after");
    column->addWidget(after);
  }
  // The names met by Tab from the field before the cards to the one after them.
  QString tabOrder() const {
    QStringList names;
    for (QWidget* w = before->nextInFocusChain(); w && w != after && names.size() < 50; w = w->nextInFocusChain())
      if (w->focusPolicy() != Qt::NoFocus) names << w->objectName();
    return names.join(' ');
  }
};

// Tab goes through the cards in the order shown: a card made again, or moved, keeps its
// place between its neighbours, and a key placed twice is a card of its own.
TEST(KeyedWidgets, TabFollowsTheOrderShownAndRepeatedKeysAreCardsOfTheirOwn) {
  TabWindow tw;
  auto* layout = new QVBoxLayout(tw.holder);
  KeyedWidgets cards{layout};
  const auto pass = [&](const QList<Row>& rows) {
    for (const Row& r : rows)
      cards.place(r.key, r.text, [&] {
        auto* card = new QWidget;
        auto* row = new QHBoxLayout(card);
        for (const char* part : {"1", "2"}) {
          auto* field = new QLineEdit;
          field->setObjectName(r.text + part);
          row->addWidget(field);
        }
        return card;
      });
    cards.finish();
  };
  pass({{"a", "a"}, {"b", "b"}, {"c", "c"}});
  EXPECT_EQ(tw.tabOrder(), "a1 a2 b1 b2 c1 c2");
  pass({{"a", "a"}, {"b", "B"}, {"c", "c"}});
  EXPECT_EQ(tw.tabOrder(), "a1 a2 B1 B2 c1 c2") << "a card made again keeps its place";
  pass({{"c", "c"}, {"a", "a"}, {"b", "B"}});
  EXPECT_EQ(tw.tabOrder(), "c1 c2 a1 a2 B1 B2") << "moved cards are reached as shown";
  pass({{"c", "c"}, {"", "x"}, {"", "y"}, {"a", "a"}});
  EXPECT_EQ(cards.count(), 4);
  EXPECT_EQ(layout->count(), 4);
  EXPECT_EQ(tw.tabOrder(), "c1 c2 x1 x2 y1 y2 a1 a2");
}

// With nothing to reach before the cards, a card made again still keeps its place: Tab,
// going round the window, goes from the field after the cards to the cards in their order;
// alone in their window, from one card to the next.
TEST(KeyedWidgets, ACardMadeAgainKeepsItsTabPlaceWithNothingBeforeTheCards) {
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "alone in the window" : "a field after them");
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* holder = new QWidget;
    column->addWidget(holder);
    if (!alone) {
      auto* after = new QLineEdit;
      after->setObjectName("after");
      column->addWidget(after);
    }
    auto* layout = new QVBoxLayout(holder);
    KeyedWidgets cards{layout};
    const auto pass = [&](const QList<Row>& rows) {
      for (const Row& r : rows)
        cards.place(r.key, r.text, [&] {
          auto* field = new QLineEdit;
          field->setObjectName(r.text);
          return field;
        });
      cards.finish();
    };
    // The names met by Tab once round, from the field after the cards or the first card.
    const auto tabOrder = [&] {
      QWidget* from = alone ? cards.widget("a") : window.findChild<QLineEdit*>("after");
      QStringList names{from->objectName()};
      for (QWidget* w = from->nextInFocusChain(); w && w != from && names.size() < 50; w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus) names << w->objectName();
      return names.join(' ');
    };
    const QString start = alone ? "" : "after ";
    pass({{"a", "a"}, {"b", "b"}, {"c", "c"}});
    EXPECT_EQ(tabOrder(), start + "a b c");
    pass({{"a", "a"}, {"b", "B"}, {"c", "c"}});
    EXPECT_EQ(tabOrder(), start + "a B c");
    pass({{"a", "A"}, {"b", "B"}, {"c", "c"}});
    EXPECT_EQ(tabOrder(), start + "A B c");
  }
}

// A card made again while one of its buttons had the focus (the tap that changed it) gives
// the focus back to the same button of the new card, and the page brings it into sight.
TEST(KeyedWidgets, TheFocusStaysOnACardMadeAgainAndInSight) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  column->addWidget(area);
  auto* holder = new QWidget;
  area->setWidget(holder);
  auto* layout = new QVBoxLayout(holder);
  KeyedWidgets cards{layout};
  const auto pass = [&](const QList<Row>& rows) {
    for (const Row& r : rows)
      cards.place(r.key, r.text, [&] {
        auto* card = new QWidget;
        card->setObjectName("card " + r.text);
        card->setMinimumHeight(120);
        auto* row = new QHBoxLayout(card);
        for (const char* name : {"conforme", "anomalie"}) {
          auto* chip = new QPushButton(name);
          chip->setObjectName(name);
          chip->setFocusPolicy(Qt::StrongFocus);
          row->addWidget(chip);
        }
        return card;
      });
    cards.finish();
  };
  QList<Row> rows;
  for (int i = 0; i < 12; ++i) rows << Row{QString::number(i), QString("n%1").arg(i)};
  pass(rows);
  window.resize(400, 300);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWidget* chip = cards.widget("9")->findChild<QPushButton*>("anomalie");
  area->ensureWidgetVisible(chip);
  chip->setFocus(Qt::TabFocusReason);
  rows[9].text = "N9";
  pass(rows);
  QWidget* remade = cards.widget("9");
  ASSERT_NE(remade, chip->parentWidget());
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), remade->findChild<QPushButton*>("anomalie"));
  const QRect inView(QApplication::focusWidget()->mapTo(area->viewport(), QPoint()), QApplication::focusWidget()->size());
  EXPECT_TRUE(area->viewport()->rect().contains(inView));
}

// Tab's order is linked from the holder's own widgets: a card added does not make the pass
// look at every field of every page the window holds. A card whose fields were made apart
// (something made elsewhere between them) is still reached in its own order.
TEST(KeyedWidgets, TabOrderIsLinkedFromTheHoldersOwnWidgets) {
  TabWindow tw;
  // Another page of the window, hidden, with many fields.
  auto* elsewhere = new QWidget(&tw.window);
  elsewhere->hide();
  for (int i = 0; i < 2000; ++i) new QLineEdit(elsewhere);
  KeyedWidgets cards{new QVBoxLayout(tw.holder)};
  const auto pass = [&](const QList<Row>& rows) {
    for (const Row& r : rows)
      cards.place(r.key, r.text, [&] {
        auto* card = new QWidget(cards.holder());
        auto* row = new QHBoxLayout(card);
        for (const char* part : {"1", "2"}) {
          auto* field = new QLineEdit(card);
          field->setObjectName(r.text + part);
          row->addWidget(field);
          // Made between the card's fields, elsewhere in the window.
          if (r.key == "apart") new QLineEdit(elsewhere);
        }
        return card;
      });
    cards.finish();
  };
  pass({{"a", "a"}, {"b", "b"}});
  EXPECT_EQ(tw.tabOrder(), "a1 a2 b1 b2");
  const int steps = KeyedWidgets::focusChainSteps();
  pass({{"a", "a"}, {"c", "c"}, {"b", "b"}});
  EXPECT_EQ(tw.tabOrder(), "a1 a2 c1 c2 b1 b2");
  EXPECT_LT(KeyedWidgets::focusChainSteps() - steps, 100) << "the window holds more than 2000 fields";
  pass({{"apart", "x"}, {"a", "a"}, {"c", "c"}, {"b", "b"}});
  EXPECT_EQ(tw.tabOrder(), "x1 x2 a1 a2 c1 c2 b1 b2");
}

// Writes followed by key: the rows written are patched, moved, added or removed at their
// new places, whatever the mix in one pass; the others keep their widgets and are not
// looked at. A layout that is not a column is left to a whole pass.
TEST(KeyedWidgets, FollowsTheRowsWrittenOnly) {
  struct Step {
    const char* name;
    QList<Row> now;  // the whole list after the writes
    QStringList written;
    int touched;
  };
  const std::vector<Step> steps{
      {"one patched", {{"a", "A"}, {"b", "B2"}, {"c", "C"}, {"d", "D"}}, {"b"}, 1},
      {"one moved up, unchanged", {{"c", "C"}, {"a", "A"}, {"b", "B2"}, {"d", "D"}}, {"c"}, 0},
      {"one added, one gone", {{"c", "C"}, {"e", "E"}, {"b", "B2"}, {"d", "D"}}, {"a", "e"}, 2},
      {"neighbours swapped and patched", {{"c", "C"}, {"e", "E"}, {"d", "D2"}, {"b", "B3"}}, {"b", "d"}, 2},
      {"first to last", {{"e", "E"}, {"d", "D2"}, {"b", "B3"}, {"c", "C2"}}, {"c"}, 1},
      {"unknown key gone", {{"e", "E"}, {"d", "D2"}, {"b", "B3"}, {"c", "C2"}}, {"zz"}, 0},
      {"two apart", {{"b", "B4"}, {"e", "E"}, {"c", "C3"}, {"d", "D2"}}, {"c", "b"}, 2},
  };
  Column c;
  c.show({{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}});
  int patched = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    QHash<QString, QWidget*> before;
    for (const Row& r : step.now) before.insert(r.key, c.widgets.widget(r.key));
    const int made = c.made;
    const int patchedBefore = patched;
    const int touched = c.widgets.follow(step.written, [&](const QString& key) {
      for (int i = 0; i < step.now.size(); ++i)
        if (step.now[i].key == key) {
          const Row row = step.now[i];
          return KeyedWidgets::Written{i, row.text,
                                       [&c, row] {
                                         ++c.made;
                                         return new QLabel(row.text);
                                       },
                                       [&patched, row](QWidget* w) {
                                         ++patched;
                                         static_cast<QLabel*>(w)->setText(row.text);
                                         return true;
                                       }};
        }
      return KeyedWidgets::Written{};
    });
    EXPECT_EQ(touched, step.touched);
    QStringList expected;
    for (const Row& r : step.now) expected << r.text;
    EXPECT_EQ(c.laidOut(), expected);
    for (const Row& r : step.now)
      if (before.value(r.key)) EXPECT_EQ(c.widgets.widget(r.key), before.value(r.key)) << r.key.toStdString();
    int added = 0;
    for (const Row& r : step.now) added += before.value(r.key) ? 0 : 1;
    EXPECT_EQ(c.made - made, added) << "only a new row is made";
    EXPECT_EQ(c.widgets.count(), step.now.size());
    EXPECT_LE(patched - patchedBefore, step.written.size());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QWidget holder;
  KeyedWidgets chips(new FlowLayout(&holder, 0, 8, 8));
  chips.place("a", "A", [] { return new QLabel("A"); });
  chips.finish();
  EXPECT_EQ(chips.follow({"a"}, [](const QString&) { return KeyedWidgets::Written{}; }), -1);
  EXPECT_NE(chips.widget("a"), nullptr) << "nothing done";
}

}  // namespace

namespace {

// In the program's window, a widget gone leaves its page at once but stays in the window,
// hidden, until deleted: taken out of the window, it would make Qt walk the focus chain of
// every page the window holds. Tab reaches only the widgets shown.
TEST(KeyedWidgets, AWidgetGoneFromAPageOfTheMainWindowStaysInTheWindowUntilDeleted) {
  QMainWindow window;
  auto* page = new QWidget;
  window.setCentralWidget(page);
  auto* column = new QVBoxLayout(page);
  auto* before = new QLineEdit;
  column->addWidget(before);
  auto* holder = new QWidget;
  column->addWidget(holder);
  auto* after = new QLineEdit;
  column->addWidget(after);
  KeyedWidgets fields{new QVBoxLayout(holder)};
  const auto pass = [&](const QStringList& keys) {
    for (const QString& key : keys)
      fields.place(key, key, [&] {
        auto* field = new QLineEdit;
        field->setObjectName(key);
        return field;
      });
    fields.finish();
  };
  pass({"a", "b", "c"});
  QPointer<QWidget> gone = fields.widget("b");
  pass({"a", "c"});
  ASSERT_FALSE(gone.isNull()) << "deleted after the event being handled";
  EXPECT_EQ(gone->window(), &window);
  EXPECT_FALSE(page->isAncestorOf(gone));
  EXPECT_EQ(page->findChildren<QLineEdit*>().size(), 4);
  QStringList tab;
  for (QWidget* w = before->nextInFocusChain(); w && w != after && tab.size() < 10; w = w->nextInFocusChain())
    if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(&window)) tab << w->objectName();
  EXPECT_EQ(tab, QStringList({"a", "c"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
}

}  // namespace

namespace {

// Forty cards of 50 px in a view of 300 px; each pass names them all, the card of
// `written` showing a write.
struct CardsInAView {
  QScrollArea area;
  QWidget* page = new QWidget;
  QVBoxLayout* column = new QVBoxLayout(page);
  CardsInView cards{column, "cartes", 8};
  int measured = 0;

  CardsInAView() {
    cards.setHeightToCome([this](const QString&, int) {
      ++measured;
      return 50;
    });
    pass();
    area.setWidgetResizable(true);
    area.setWidget(page);
    area.resize(400, 300);
    area.show();
    settle();
    // The cards made ahead between the frames, each on a turn of its own.
    for (int turns = 0; turns < 100; ++turns) {
      const int before = made;
      settle();
      if (made == before) break;
    }
  }
  int made = 0;  // cards made so far
  void pass(const QString& written = {}) {
    for (int i = 0; i < 40; ++i) {
      const QString key = QString::number(i);
      const QString text = key == written ? QStringLiteral("Carte %1 écrite").arg(i) : QStringLiteral("Carte %1").arg(i);
      cards.place(key, text, [this, text] {
        ++made;
        auto* card = new QLabel(text);
        card->setFixedHeight(50);
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        return card;
      });
    }
    cards.finish();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    page->layout()->activate();
  }
};

}  // namespace

// Told each card's height, the column measures the cards to come once: a write shown in a
// card made measures none of them again; one in a card to come measures them again.
TEST(CardsInView, AWriteToACardMadeMeasuresNoCardToCome) {
  CardsInAView view;
  ASSERT_GT(view.cards.madeCount(), 0);
  ASSERT_LT(view.cards.madeCount(), view.cards.count());
  const int length = view.page->height();

  view.measured = 0;
  view.pass("0");
  view.settle();
  EXPECT_EQ(view.measured, 0);
  EXPECT_EQ(view.cards.widget("0")->property("text").toString(), QString("Carte 0 écrite"));
  EXPECT_EQ(view.page->height(), length);

  view.pass(QString::number(view.cards.count() - 1));
  view.settle();
  EXPECT_GT(view.measured, 0);
  EXPECT_EQ(view.page->height(), length);
}

// Once the view has scrolled, the cards of the next view's height are made between the frames,
// one at a time: a scroll of less than a view makes no card in the frame that shows it; each
// card made is put after the others without making or placing them again.
TEST(CardsInView, TheNextViewsCardsAreMadeAheadBetweenFrames) {
  CardsInAView view;
  EXPECT_LT(view.cards.madeCount(), 600 / 58) << "opened with the cards in view";
  view.area.verticalScrollBar()->setValue(8);
  // The view of 300 px and the next one: 608 px of cards of 58 px.
  ASSERT_TRUE(waitFor([&] { return view.cards.madeCount() >= 608 / 58 + 1; }));
  view.settle();
  EXPECT_LT(view.cards.madeCount(), view.cards.count()) << "no further than the next view";
  QList<QPointer<QWidget>> before;
  for (int i = 0; i < view.cards.madeCount(); ++i) before << view.cards.widget(QString::number(i));
  const int made = view.made;

  view.area.verticalScrollBar()->setValue(250);
  // The frame that shows the scroll.
  QEvent frame(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(view.area.window(), &frame);
  EXPECT_EQ(view.made, made) << "the cards scrolled to were made already";

  // The next ones come after the frame, each alone.
  ASSERT_TRUE(waitFor([&] { return view.made > made; }));
  for (int i = 0; i < before.size(); ++i) EXPECT_EQ(view.cards.widget(QString::number(i)), before[i].data()) << i;
  EXPECT_EQ(view.made, view.cards.madeCount());
}
