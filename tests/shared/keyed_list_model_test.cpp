#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "shared/keyed_list_model.h"

namespace {

struct Item {
  QString key;
  int value = 0;
  bool operator==(const Item&) const = default;
};

class Model : public KeyedListModel<Item> {
 public:
  Model()
      : KeyedListModel<Item>([](const Item& i) { return i.key; },
                             [](const Item& i, int role) -> QVariant {
                               if (role == Qt::DisplayRole) return i.key;
                               if (role == Qt::UserRole) return i.value;
                               return {};
                             }) {}
};

QList<Item> items(const QString& keys, int value = 0) {
  QList<Item> out;
  for (QChar c : keys) out << Item{QString(c), value};
  return out;
}

QString keys(const Model& m) {
  QString out;
  for (const Item& i : m.rows()) out += i.key;
  return out;
}

// Each change of the rows is followed by the fewest row operations: changed values,
// runs of rows gone or new, moves; never a reset, and every persistent index follows
// its row.
TEST(KeyedListModelTest, FollowsTheRowsInPlace) {
  struct Case {
    const char* name;
    QString before;
    QString after;
    int removes, inserts, moves;
  };
  const std::vector<Case> cases{
      {"first rows, at once", "", "abcdef", 0, 1, 0},
      {"same rows", "abcdef", "abcdef", 0, 0, 0},
      {"one gone", "abcdef", "abdef", 1, 0, 0},
      {"neighbours gone, at once", "abcdef", "aef", 1, 0, 0},
      {"new in two places", "abcdef", "xabcdeyf", 0, 2, 0},
      {"one moved up", "abcdef", "eabcdf", 0, 0, 1},
      {"reversed", "abcd", "dcba", 0, 0, 3},
      {"everything replaced", "abc", "xyz", 1, 1, 0},
      {"all gone", "abc", "", 1, 0, 0},
      {"mixed", "abcdefgh", "hxbdyzeg", 3, 2, 1},
  };
  for (const Case& c : cases) {
    Model m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setRows(items(c.before));
    QList<QPersistentModelIndex> held;
    for (int r = 0; r < m.rowCount(); ++r) held << QPersistentModelIndex(m.index(r));
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&m, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.setRows(items(c.after));
    EXPECT_EQ(keys(m), c.after) << c.name;
    EXPECT_EQ(resets.size(), 0) << c.name;
    EXPECT_EQ(removed.size(), c.removes) << c.name;
    EXPECT_EQ(inserted.size(), c.inserts) << c.name;
    EXPECT_EQ(moved.size(), c.moves) << c.name;
    EXPECT_EQ(changed.size(), 0) << c.name << ": no value changed";
    for (int i = 0; i < held.size(); ++i) {
      const QString key = QString(c.before[i]);
      if (c.after.contains(key)) EXPECT_EQ(held[i].data().toString(), key) << c.name;
      else EXPECT_FALSE(held[i].isValid()) << c.name;
    }
  }
}

TEST(KeyedListModelTest, AChangedValueIsOneDataChangedOfItsRow) {
  Model m;
  m.setRows(items("abcd", 1));
  QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
  QList<Item> next = items("abcd", 1);
  next[2].value = 7;
  m.setRows(next);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
  EXPECT_EQ(m.index(2).data(Qt::UserRole).toInt(), 7);

  // Moved and changed: the row moves, then its value changes.
  changed.clear();
  QSignalSpy moved(&m, &QAbstractItemModel::rowsMoved);
  next = {Item{"d", 9}, Item{"a", 1}, Item{"b", 1}, Item{"c", 7}};
  m.setRows(next);
  EXPECT_EQ(moved.size(), 1);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(m.rows(), next);
}

// A key met twice (a damaged row, two empty ids) is a row of its own: every row shows,
// and the model stays within its list whatever comes before or after.
TEST(KeyedListModelTest, RepeatedKeysAreRowsOfTheirOwn) {
  const struct {
    QString before, after;
  } cases[] = {{"", "aab"}, {"ab", "aab"}, {"aab", "ab"}, {"aab", "baa"}, {"abab", "bbaa"}, {"aaa", "a"}, {"a", "aaa"}};
  for (const auto& c : cases) {
    Model m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setRows(items(c.before));
    m.setRows(items(c.after));
    EXPECT_EQ(keys(m), c.after) << c.before.toStdString() << " -> " << c.after.toStdString();
    for (int r = 0; r < m.rowCount(); ++r) EXPECT_EQ(m.index(r).data().toString(), QString(c.after[r]));
  }
  Model empty;
  empty.setRows({Item{"", 1}, Item{"", 2}, Item{"x", 3}});
  empty.setRows({Item{"", 1}, Item{"x", 3}, Item{"", 2}});
  ASSERT_EQ(empty.rowCount(), 3);
  EXPECT_EQ(empty.index(2).data(Qt::UserRole).toInt(), 2);
}

}  // namespace
