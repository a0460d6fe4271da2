#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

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

}  // namespace
