#include "shared/keyed_combo_items.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QListView>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Text first, as a French reader sorts it; the key tells equal texts apart, so that
// every item has one place.
bool before(const QString& text, const QString& key, const QString& otherText, const QString& otherKey) {
  const int c = text.localeAwareCompare(otherText);
  return c != 0 ? c < 0 : key < otherKey;
}

}  // namespace

// The items in their order, and the text of each key.
class KeyedComboModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  struct Item {
    QString key;
    QString text;
  };

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= items_.size()) return {};
    const Item& item = items_[index.row()];
    if (role == Qt::DisplayRole || role == Qt::EditRole) return item.text;
    if (role == Qt::UserRole) return item.key;
    return {};
  }

  void reset(QList<Item> items) {
    beginResetModel();
    items_ = std::move(items);
    textOf_.clear();
    for (const Item& item : items_) textOf_.insert(item.key, item.text);
    endResetModel();
  }
  std::optional<QString> textOf(const QString& key) const {
    const auto it = textOf_.find(key);
    return it == textOf_.end() ? std::nullopt : std::optional<QString>(*it);
  }
  // The place of an item of that text and key among the others (where it is, if it is).
  int placeOf(const QString& text, const QString& key) const {
    const auto it = std::lower_bound(items_.begin(), items_.end(), std::pair<const QString&, const QString&>(text, key),
                                     [](const Item& item, const auto& wanted) {
                                       return before(item.text, item.key, wanted.first, wanted.second);
                                     });
    return int(it - items_.begin());
  }
  int rowOf(const QString& key) const {
    const auto text = textOf(key);
    return text ? placeOf(*text, key) : -1;
  }
  void remove(const QString& key) {
    const int row = rowOf(key);
    if (row < 0) return;
    beginRemoveRows({}, row, row);
    items_.removeAt(row);
    textOf_.remove(key);
    endRemoveRows();
  }
  void insert(const QString& key, const QString& text) {
    const int row = placeOf(text, key);
    beginInsertRows({}, row, row);
    items_.insert(row, {key, text});
    textOf_.insert(key, text);
    endInsertRows();
  }
  int count() const { return int(items_.size()); }

 private:
  QList<Item> items_;
  QHash<QString, QString> textOf_;
};

KeyedComboItems::KeyedComboItems(QComboBox* combo) : combo_(combo), model_(new KeyedComboModel(combo)) {
  combo_->setModel(model_);
  // Every item is one line of the same height: its list measures one, not thousands, each
  // time it is styled.
  if (auto* list = qobject_cast<QListView*>(combo_->view())) list->setUniformItemSizes(true);
}

void KeyedComboItems::reset(QList<std::pair<QString, QString>> items) {
  ++resets_;
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return before(a.second, a.first, b.second, b.first); });
  QList<KeyedComboModel::Item> column;
  column.reserve(items.size());
  QHash<QString, bool> seen;
  for (const auto& [key, text] : items) {
    if (seen.contains(key)) continue;
    seen.insert(key, true);
    column.append({key, text});
  }
  const QSignalBlocker blocker(combo_);
  // One reset for the whole list: the combo box lays itself out once.
  model_->reset(std::move(column));
}

void KeyedComboItems::put(const QString& key, const std::optional<QString>& text) {
  ++puts_;
  const QSignalBlocker blocker(combo_);
  const std::optional<QString> shown = model_->textOf(key);
  if (shown && text && *shown == *text) return;
  if (shown) model_->remove(key);
  if (text) model_->insert(key, *text);
}

int KeyedComboItems::indexOf(const QString& key) const { return model_->rowOf(key); }

int KeyedComboItems::count() const { return model_->count(); }
