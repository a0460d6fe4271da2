#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

class QComboBox;

// The choices of drop-downs, one per keyed row (a client...), kept in one order. A
// written row gets its own item inserted, renamed, moved or removed; the other items
// stay, and no item is looked for by walking the list. An item shows its text and holds
// its key as its data (Qt::UserRole). Plain texts in a model of their own: thousands of
// them are made and let go in a moment, and several drop-downs may show one model.
class KeyedChoicesModel : public QAbstractListModel {
 public:
  enum class Order {
    Text,            // the texts as a French reader sorts them
    SortKeyNewestFirst,  // the sort keys (stored timestamps) from the greatest down
  };
  struct Item {
    QString key;
    QString text;
    QString sortKey;  // read by SortKeyNewestFirst only
  };

  explicit KeyedChoicesModel(Order order = Order::Text, QObject* parent = nullptr);

  // Every item anew, in any order; a key met again is left out.
  void reset(QList<Item> items);
  // The item of `item.key` now reads so (inserted, renamed, moved).
  void put(const Item& item);
  // The item of `key` is gone.
  void remove(const QString& key);
  // The place of the item of `key`, or -1.
  int indexOf(const QString& key) const;
  int count() const { return int(items_.size()); }

  // How many times every item was made anew, and how many were put or removed one by one.
  int resets() const { return resets_; }
  int puts() const { return puts_; }

  // Shows the choices in `combo`, as wide as a field of `fieldLength` characters
  // whatever the texts (short enough for a narrow window: a longer text is cut with
  // "…" in the field, shown whole in the list); its list measures one line, not
  // thousands, each time it is styled (every item is one line of the same height).
  void showIn(QComboBox* combo, int fieldLength = 16);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  bool before(const Item& a, const Item& b) const;
  void takeOut(const QString& key);
  // Where an item goes among the others (where it is, if it is).
  int placeOf(const Item& item) const;

  Order order_;
  QList<Item> items_;
  QHash<QString, Item> byKey_;
  int resets_ = 0;
  int puts_ = 0;
};
