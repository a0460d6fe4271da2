/*
 * Builds tiles on demand through a stored function and caches none, so a request for a tile or its
 * title calls that function again.
 */
#include "shared/list_tile_model.h"

void ListTileModel::reset(int count, TileAt tileAt) {
  beginResetModel();
  count_ = count;
  tileAt_ = std::move(tileAt);
  endResetModel();
}

void ListTileModel::patch(TileAt tileAt, const QList<int>& changedRows) {
  tileAt_ = std::move(tileAt);
  // Views refetch just the rows signalled here, though the new function already answers for all.
  for (int row : changedRows) Q_EMIT dataChanged(index(row), index(row));
}

QVariant ListTileModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count_) return {};
  if (role == TileRole) return QVariant::fromValue(tile(index.row()));
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return tile(index.row()).title;
  return {};
}
