#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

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

// The texts a view reads of the model.
class TextsReadCount : public KeyedChoicesModel {
 public:
  using KeyedChoicesModel::KeyedChoicesModel;
  int take() { return std::exchange(read_, 0); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) ++read_;
    return KeyedChoicesModel::data(index, role);
  }

 private:
  mutable int read_ = 0;
};

// Thousands of clients: a drop-down showing them is as wide as a field whatever their
// names (a long one does not widen the form), and is sized without reading them, when
// shown and when the list changes.
TEST(KeyedChoicesModel, ADropDownIsSizedLikeAFieldWithoutReadingTheTexts) {
  QList<Choice> items;
  for (int i = 0; i < 300; ++i) items.append({QString("k%1").arg(i), QString("Client %1").arg(i)});
  const QString longName = QString("Société civile immobilière ").repeated(12);
  items.append({"long", longName});
  KeyedChoicesModel empty;
  QComboBox field;
  empty.showIn(&field);
  TextsReadCount model;
  model.reset(items);
  QWidget window;
  auto* combo = new QComboBox(&window);
  (new QVBoxLayout(&window))->addWidget(combo);
  model.showIn(combo);
  combo->setCurrentIndex(0);
  model.take();
  const struct {
    const char* name;
    std::function<void()> step;
  } steps[] = {
      {"shown", [&] { window.show(); }},
      {"a name made longer", [&] { model.put({"k3", longName + longName}); }},
      {"a client added", [&] { model.put({"k301", "Aubert"}); }},
      {"every item anew", [&] { model.reset(items); }},
  };
  for (const auto& s : steps) {
    s.step();
    QApplication::processEvents();
    EXPECT_EQ(combo->sizeHint(), field.sizeHint()) << s.name;
    EXPECT_EQ(combo->minimumSizeHint(), field.minimumSizeHint()) << s.name;
    EXPECT_LT(model.take(), 10) << s.name;
  }
}

}  // namespace
