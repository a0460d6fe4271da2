#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// A list model over rows that each carry a key (a mission's or a client's id), meant to be
// unique in the list (a repeated one is told apart by its place). Given the rows again after a change of the data, it follows them in place:
// rows gone are removed, new ones inserted, rows whose place changed moved, rows whose
// values changed get dataChanged; the model is never reset, so a view keeps its current
// row, its selection and its scroll position. Row needs operator==.
template <class Row>
class KeyedListModel : public QAbstractListModel {
 public:
  using KeyOf = std::function<QString(const Row&)>;
  using DataOf = std::function<QVariant(const Row&, int role)>;

  KeyedListModel(KeyOf keyOf, DataOf dataOf, QObject* parent = nullptr)
      : QAbstractListModel(parent), keyOf_(std::move(keyOf)), dataOf_(std::move(dataOf)) {}

  const QList<Row>& rows() const { return rows_; }
  const Row& row(int i) const { return rows_[i]; }

  void setRows(const QList<Row>& next) {
    // A key met again (a damaged row, an empty id) stands for a row of its own: it gets its
    // place's number, so that every row still has one key and the walk below stays in the list.
    QStringList nextKeys;
    nextKeys.reserve(next.size());
    QSet<QString> nextKeySet;
    nextKeySet.reserve(next.size());
    for (const Row& r : next) {
      QString key = keyOf_(r);
      if (nextKeySet.contains(key)) key += QStringLiteral("\x1f#%1").arg(nextKeys.size());
      nextKeySet.insert(key);
      nextKeys << key;
    }
    // Rows gone leave first, a run of neighbours at once, from the end.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
      if (nextKeySet.contains(keys_[i])) {
        --i;
        continue;
      }
      int first = i;
      while (first > 0 && !nextKeySet.contains(keys_[first - 1])) --first;
      beginRemoveRows({}, first, i);
      rows_.remove(first, i - first + 1);
      keys_.remove(first, i - first + 1);
      endRemoveRows();
      i = first - 1;
    }
    const QSet<QString> kept(keys_.cbegin(), keys_.cend());
    for (int i = 0; i < next.size();) {
      const QString& key = nextKeys[i];
      if (!kept.contains(key)) {
        // New rows come in, a run of neighbours at once.
        int last = i;
        while (last + 1 < next.size() && !kept.contains(nextKeys[last + 1])) ++last;
        beginInsertRows({}, i, last);
        for (int k = i; k <= last; ++k) {
          rows_.insert(k, next[k]);
          keys_.insert(k, nextKeys[k]);
        }
        endInsertRows();
        i = last + 1;
        continue;
      }
      if (keys_[i] != key) {
        const int from = int(keys_.indexOf(key, i + 1));
        beginMoveRows({}, from, from, {}, i);
        rows_.move(from, i);
        keys_.move(from, i);
        endMoveRows();
      }
      if (!(rows_[i] == next[i])) {
        rows_[i] = next[i];
        Q_EMIT dataChanged(index(i), index(i));
      }
      ++i;
    }
  }

  // The place of the row with that key, -1 when none.
  int indexOf(const QString& key) const { return int(keys_.indexOf(key)); }
  // Changes the values of the row at i, its key kept; dataChanged when they differ.
  void setRow(int i, const Row& row) {
    if (rows_[i] == row) return;
    rows_[i] = row;
    Q_EMIT dataChanged(index(i), index(i));
  }

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    return dataOf_(rows_[index.row()], role);
  }

 private:
  KeyOf keyOf_;
  DataOf dataOf_;
  QList<Row> rows_;
  QStringList keys_;  // rows_'s keys, unique
};
