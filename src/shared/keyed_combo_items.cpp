#include "shared/keyed_combo_items.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>
#include <stdexcept>

namespace {

// Text first, as a French reader sorts it; the key tells equal texts apart, so that
// every item has one place.
bool before(const QString& text, const QString& key, const QString& otherText, const QString& otherKey) {
  const int c = text.localeAwareCompare(otherText);
  return c != 0 ? c < 0 : key < otherKey;
}

}  // namespace

KeyedComboItems::KeyedComboItems(QComboBox* combo)
    : combo_(combo), model_(qobject_cast<QStandardItemModel*>(combo->model())) {
  if (!model_) throw std::logic_error("KeyedComboItems needs the combo box's own item model");
}

QStandardItem* KeyedComboItems::make(const QString& key, const QString& text) const {
  auto* item = new QStandardItem(text);
  item->setData(key, Qt::UserRole);
  return item;
}

void KeyedComboItems::reset(QList<std::pair<QString, QString>> items) {
  ++resets_;
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return before(a.second, a.first, b.second, b.first); });
  const QSignalBlocker blocker(combo_);
  combo_->clear();
  items_.clear();
  QList<QStandardItem*> column;
  column.reserve(items.size());
  for (const auto& [key, text] : items) {
    if (items_.contains(key)) continue;
    QStandardItem* item = make(key, text);
    items_.insert(key, item);
    column << item;
  }
  // One insertion for the whole list: the combo box lays itself out once.
  model_->invisibleRootItem()->appendRows(column);
}

int KeyedComboItems::placeOf(const QString& text, const QString& key) const {
  int lo = 0;
  int hi = model_->rowCount();
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const QStandardItem* other = model_->item(mid);
    if (before(other->text(), other->data(Qt::UserRole).toString(), text, key))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void KeyedComboItems::put(const QString& key, const std::optional<QString>& text) {
  ++puts_;
  const QSignalBlocker blocker(combo_);
  QStandardItem* item = items_.value(key);
  if (item && text && item->text() == *text) return;
  if (item) {
    items_.remove(key);
    model_->removeRow(item->row());
  }
  if (!text) return;
  QStandardItem* made = make(key, *text);
  model_->insertRow(placeOf(*text, key), made);
  items_.insert(key, made);
}

int KeyedComboItems::indexOf(const QString& key) const {
  const QStandardItem* item = items_.value(key);
  return item ? item->row() : -1;
}

int KeyedComboItems::count() const { return int(items_.size()); }
