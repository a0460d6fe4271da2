#include "shared/keyed_choices_model.h"

#include <QComboBox>
#include <QListView>

#include <algorithm>

KeyedChoicesModel::KeyedChoicesModel(Order order, QObject* parent) : QAbstractListModel(parent), order_(order) {}

// The key tells equal texts (or stamps) apart, so that every item has one place.
bool KeyedChoicesModel::before(const Item& a, const Item& b) const {
  const int c = order_ == Order::Text ? a.text.localeAwareCompare(b.text) : b.sortKey.compare(a.sortKey);
  return c != 0 ? c < 0 : a.key < b.key;
}

int KeyedChoicesModel::placeOf(const Item& item) const {
  const auto it = std::lower_bound(items_.cbegin(), items_.cend(), item,
                                   [this](const Item& a, const Item& b) { return before(a, b); });
  return int(it - items_.cbegin());
}

void KeyedChoicesModel::reset(QList<Item> items) {
  ++resets_;
  std::sort(items.begin(), items.end(), [this](const Item& a, const Item& b) { return before(a, b); });
  beginResetModel();
  items_.clear();
  items_.reserve(items.size());
  byKey_.clear();
  byKey_.reserve(items.size());
  for (Item& item : items) {
    if (byKey_.contains(item.key)) continue;
    byKey_.insert(item.key, item);
    items_.append(std::move(item));
  }
  endResetModel();
}

void KeyedChoicesModel::remove(const QString& key) {
  ++puts_;
  takeOut(key);
}

void KeyedChoicesModel::takeOut(const QString& key) {
  const auto it = byKey_.constFind(key);
  if (it == byKey_.cend()) return;
  const int row = placeOf(*it);
  beginRemoveRows({}, row, row);
  items_.removeAt(row);
  byKey_.erase(it);
  endRemoveRows();
}

void KeyedChoicesModel::put(const Item& item) {
  ++puts_;
  const auto it = byKey_.constFind(item.key);
  if (it != byKey_.cend()) {
    if (it->text == item.text && it->sortKey == item.sortKey) return;
    const int from = placeOf(*it);
    // Its place among the others, counted with itself still in its own.
    const int to = placeOf(item);
    const bool moves = to != from && to != from + 1;
    // Moved, not removed and inserted: a drop-down showing it keeps it chosen.
    if (moves) beginMoveRows({}, from, from, {}, to);
    const int at = !moves ? from : to > from ? to - 1 : to;
    if (moves) items_.move(from, at);
    items_[at] = item;
    byKey_.insert(item.key, item);
    if (moves)
      endMoveRows();
    else
      Q_EMIT dataChanged(index(at), index(at));
    return;
  }
  const int row = placeOf(item);
  beginInsertRows({}, row, row);
  items_.insert(row, item);
  byKey_.insert(item.key, item);
  endInsertRows();
}

int KeyedChoicesModel::indexOf(const QString& key) const {
  const auto it = byKey_.constFind(key);
  return it == byKey_.cend() ? -1 : placeOf(*it);
}

void KeyedChoicesModel::showIn(QComboBox* combo, int fieldLength) {
  // Sized like a field of that many characters: Qt would measure every text as the
  // drop-down is first shown, and again whenever the list changes.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(fieldLength);
  combo->setModel(this);
  if (auto* list = qobject_cast<QListView*>(combo->view())) list->setUniformItemSizes(true);
}

int KeyedChoicesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(items_.size()); }

QVariant KeyedChoicesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const Item& item = items_[index.row()];
  if (role == Qt::DisplayRole || role == Qt::EditRole) return item.text;
  if (role == Qt::UserRole) return item.key;
  return {};
}
