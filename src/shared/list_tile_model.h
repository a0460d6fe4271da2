#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QMetaType>
#include <QString>

#include <functional>

// One row of a long list as a list item shows it: a round avatar with an
// icon, a title, a muted subtitle, an optional badge and an optional chevron.
struct ListTile {
  QString icon;
  QString title;
  QString subtitle;
  QString badge;  // none when empty
  QColor badgeColor;
  bool chevron = false;
};
Q_DECLARE_METATYPE(ListTile)

// The rows of a long list, made only when a row is shown: thousands of rows
// cost nothing until they are painted.
class ListTileModel : public QAbstractListModel {
  Q_OBJECT
 public:
  static constexpr int TileRole = Qt::UserRole + 1;
  using TileAt = std::function<ListTile(int row)>;

  using QAbstractListModel::QAbstractListModel;
  // Replaces every row.
  void reset(int count, TileAt tileAt);
  // The same rows, those listed shown anew: the others are neither laid out nor painted again.
  void patch(TileAt tileAt, const QList<int>& changedRows);
  ListTile tile(int row) const { return tileAt_ ? tileAt_(row) : ListTile{}; }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_; }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  int count_ = 0;
  TileAt tileAt_;
};
