#include <QComboBox>
#include <QAbstractItemView>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "shared/keyed_choices_model.h"
#include "support/work_counts.h"

namespace {

using Choice = KeyedChoicesModel::Item;

QStringList texts(const QComboBox& combo) {
  QStringList out;
  for (int i = 0; i < combo.count(); ++i) out << combo.itemText(i) + '=' + combo.itemData(i).toString();
  return out;
}

// The items stay in their order whatever is written; each write moves one item only, and
// every drop-down showing the model keeps its choice (a chosen item moved included).
TEST(KeyedChoicesModel, EachWriteMovesItsOwnItemInItsOrder) {
  struct Step {
    const char* name;
    Choice put;  // an empty text: the key is removed
    QStringList shown;
    int movedItems;
  };
  const struct {
    KeyedChoicesModel::Order order;
    QList<Choice> start;
    QStringList shown;
    QList<Step> steps;
  } orders[] = {
      {KeyedChoicesModel::Order::Text,
       {{"c3", "Émile Zola"}, {"c1", "Bernard Anne"}, {"c2", "durand Paul"}, {"c1", "Doublon"}, {"c4", "Bernard Anne"}},
       {"Bernard Anne=c1", "Bernard Anne=c4", "durand Paul=c2", "Émile Zola=c3"},
       {
           {"renamed to the front", {"c3", "Aline Martin"},
            {"Aline Martin=c3", "Bernard Anne=c1", "Bernard Anne=c4", "durand Paul=c2"}, 1},
           {"the same text again", {"c3", "Aline Martin"},
            {"Aline Martin=c3", "Bernard Anne=c1", "Bernard Anne=c4", "durand Paul=c2"}, 0},
           {"the chosen one renamed to the end", {"c2", "Zoé Durand"},
            {"Aline Martin=c3", "Bernard Anne=c1", "Bernard Anne=c4", "Zoé Durand=c2"}, 1},
           {"renamed in its place", {"c4", "Bernard Annie"},
            {"Aline Martin=c3", "Bernard Anne=c1", "Bernard Annie=c4", "Zoé Durand=c2"}, 1},
           {"new, among equal texts by its key", {"c0", "Bernard Anne"},
            {"Aline Martin=c3", "Bernard Anne=c0", "Bernard Anne=c1", "Bernard Annie=c4", "Zoé Durand=c2"}, 1},
           {"gone", {"c1", ""}, {"Aline Martin=c3", "Bernard Anne=c0", "Bernard Annie=c4", "Zoé Durand=c2"}, 1},
           {"gone, unknown", {"c9", ""}, {"Aline Martin=c3", "Bernard Anne=c0", "Bernard Annie=c4", "Zoé Durand=c2"},
            0},
       }},
      {KeyedChoicesModel::Order::SortKeyNewestFirst,
       {{"c1", "Anne", "2026-01-01"}, {"c2", "Paul", "2026-03-01"}, {"c3", "Zoé", "2026-02-01"}},
       {"Paul=c2", "Zoé=c3", "Anne=c1"},
       {
           {"written again comes first", {"c1", "Anne", "2026-04-01"}, {"Anne=c1", "Paul=c2", "Zoé=c3"}, 1},
           {"the chosen one written again", {"c2", "Paul B", "2026-05-01"}, {"Paul B=c2", "Anne=c1", "Zoé=c3"}, 1},
           {"new", {"c4", "Luc", "2026-06-01"}, {"Luc=c4", "Paul B=c2", "Anne=c1", "Zoé=c3"}, 1},
           {"gone", {"c3", ""}, {"Luc=c4", "Paul B=c2", "Anne=c1"}, 1},
       }},
  };
  for (const auto& o : orders) {
    KeyedChoicesModel model(o.order);
    QComboBox combo, other;
    model.showIn(&combo);
    model.showIn(&other);
    model.reset(o.start);
    EXPECT_EQ(texts(combo), o.shown);
    combo.setCurrentIndex(model.indexOf("c2"));
    other.setCurrentIndex(model.indexOf("c2"));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    for (const Step& s : o.steps) {
      inserted.clear();
      removed.clear();
      moved.clear();
      changed.clear();
      if (s.put.text.isEmpty())
        model.remove(s.put.key);
      else
        model.put(s.put);
      EXPECT_EQ(texts(combo), s.shown) << s.name;
      EXPECT_EQ(texts(other), s.shown) << s.name;
      EXPECT_EQ(int(inserted.size() + removed.size() + moved.size() + changed.size()), s.movedItems) << s.name;
      EXPECT_EQ(combo.currentData().toString(), "c2") << s.name;
      EXPECT_EQ(other.currentData().toString(), "c2") << s.name;
      for (int i = 0; i < combo.count(); ++i) EXPECT_EQ(model.indexOf(combo.itemData(i).toString()), i) << s.name;
    }
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(model.resets(), 1);
    EXPECT_EQ(model.puts(), int(o.steps.size()));
  }
}

// Thousands of clients: a restyle of the combo box (its first show, a theme change)
// measures one line of its list, not every item's.
TEST(KeyedChoicesModel, ARestyleMeasuresOneLine) {
  QComboBox combo;
  KeyedChoicesModel model;
  model.showIn(&combo);
  QList<Choice> items;
  for (int i = 0; i < 300; ++i) items.append({QString("k%1").arg(i), QString("Client %1").arg(i)});
  model.reset(items);
  auto* delegate = new MeasuringDelegate(&combo);
  combo.view()->setItemDelegate(delegate);
  combo.setStyleSheet(QStringLiteral("QComboBox { padding: 2px; }"));
  EXPECT_GT(delegate->measured(), 0);
  EXPECT_LT(delegate->measured(), 10);
}

}  // namespace
