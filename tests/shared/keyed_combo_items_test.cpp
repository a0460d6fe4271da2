#include <QComboBox>
#include <QAbstractItemView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "shared/keyed_combo_items.h"
#include "support/work_counts.h"

namespace {

QStringList texts(const QComboBox& combo) {
  QStringList out;
  for (int i = 0; i < combo.count(); ++i) out << combo.itemText(i) + '=' + combo.itemData(i).toString();
  return out;
}

// The items stay in French order whatever is written; each write moves one item only,
// and the choice follows its item.
TEST(KeyedComboItems, EachWriteMovesItsOwnItemInFrenchOrder) {
  QComboBox combo;
  KeyedComboItems items(&combo);
  items.reset({{"c3", "Émile Zola"}, {"c1", "Bernard Anne"}, {"c2", "durand Paul"}, {"c1", "Doublon"},
               {"c4", "Bernard Anne"}});
  EXPECT_EQ(texts(combo), QStringList({"Bernard Anne=c1", "Bernard Anne=c4", "durand Paul=c2", "Émile Zola=c3"}));
  combo.setCurrentIndex(items.indexOf("c2"));

  QSignalSpy inserted(combo.model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(combo.model(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy resets(combo.model(), &QAbstractItemModel::modelReset);
  struct Step {
    const char* name;
    QString key;
    std::optional<QString> text;
    QStringList shown;
    int movedItems;
  };
  const QList<Step> steps{
      {"renamed to the front", "c3", QString("Aline Martin"),
       {"Aline Martin=c3", "Bernard Anne=c1", "Bernard Anne=c4", "durand Paul=c2"}, 1},
      {"the same text again", "c3", QString("Aline Martin"),
       {"Aline Martin=c3", "Bernard Anne=c1", "Bernard Anne=c4", "durand Paul=c2"}, 0},
      {"new, among equal texts by its key", "c0", QString("Bernard Anne"),
       {"Aline Martin=c3", "Bernard Anne=c0", "Bernard Anne=c1", "Bernard Anne=c4", "durand Paul=c2"}, 1},
      {"gone", "c1", std::nullopt, {"Aline Martin=c3", "Bernard Anne=c0", "Bernard Anne=c4", "durand Paul=c2"}, 1},
      {"gone, unknown", "c9", std::nullopt, {"Aline Martin=c3", "Bernard Anne=c0", "Bernard Anne=c4", "durand Paul=c2"}, 0},
  };
  for (const Step& s : steps) {
    inserted.clear();
    removed.clear();
    items.put(s.key, s.text);
    EXPECT_EQ(texts(combo), s.shown) << s.name;
    EXPECT_EQ(int(qMax(inserted.size(), removed.size())), s.movedItems) << s.name;
    EXPECT_EQ(combo.currentData().toString(), "c2") << s.name;
    for (int i = 0; i < combo.count(); ++i) EXPECT_EQ(items.indexOf(combo.itemData(i).toString()), i) << s.name;
  }
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(items.indexOf("c1"), -1);
  EXPECT_EQ(items.count(), 4);
  EXPECT_EQ(items.resets(), 1);
  EXPECT_EQ(items.puts(), 5);
}

// Thousands of clients: a restyle of the combo box (its first show, a theme change)
// measures one line of its list, not every item's.
TEST(KeyedComboItems, ARestyleMeasuresOneLine) {
  QComboBox combo;
  KeyedComboItems items(&combo);
  QList<std::pair<QString, QString>> pairs;
  for (int i = 0; i < 300; ++i) pairs.append({QString("k%1").arg(i), QString("Client %1").arg(i)});
  items.reset(pairs);
  auto* delegate = new MeasuringDelegate(&combo);
  combo.view()->setItemDelegate(delegate);
  combo.setStyleSheet(QStringLiteral("QComboBox { padding: 2px; }"));
  EXPECT_GT(delegate->measured(), 0);
  EXPECT_LT(delegate->measured(), 10);
}

}  // namespace
