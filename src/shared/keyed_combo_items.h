#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QComboBox;
class KeyedComboModel;

// The items of a combo box, one per keyed row (a client...), in the order of their
// texts as a French reader sorts them. A written row gets its own item inserted,
// renamed, moved or removed; the other items stay, and no item is looked for by
// walking the list. Each item holds its key as its data. The items are plain texts in a
// model of their own: thousands of them are made and let go in a moment.
class KeyedComboItems {
 public:
  explicit KeyedComboItems(QComboBox* combo);

  // Every item anew from (key, text) pairs, in any order.
  void reset(QList<std::pair<QString, QString>> items);
  // The row of `key` now reads `text`, or is gone (no text).
  void put(const QString& key, const std::optional<QString>& text);
  // The place of the item of `key`, or -1.
  int indexOf(const QString& key) const;
  int count() const;

  // How many times every item was made anew, and how many items were put one by one.
  int resets() const { return resets_; }
  int puts() const { return puts_; }

 private:
  QComboBox* combo_;
  KeyedComboModel* model_;
  int resets_ = 0;
  int puts_ = 0;
};
