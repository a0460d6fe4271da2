#include "shared/list_tile_model.h"

void ListTileModel::reset(int count, TileAt tileAt) {
  beginResetModel();
  count_ = count;
  tileAt_ = std::move(tileAt);
  endResetModel();
}

QVariant ListTileModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count_) return {};
  if (role == TileRole) return QVariant::fromValue(tile(index.row()));
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return tile(index.row()).title;
  return {};
}
