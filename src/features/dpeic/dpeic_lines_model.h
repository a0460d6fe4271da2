#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>

// A model of lines keyed by their `id` (a dwelling each), followed line by line: a line
// gone is removed, a new one inserted at its place, a moved one moved and a changed one
// gets dataChanged; never reset, so an open editor and the view's place stay.
template <class Line>
class KeyedLinesModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void setLines(const QList<Line>& next) {
    QSet<QString> nextIds;
    for (const Line& l : next) nextIds.insert(l.id);
    // Rows gone leave first, from the end.
    for (int i = int(lines_.size()) - 1; i >= 0; --i) {
      if (nextIds.contains(lines_[i].id)) continue;
      this->beginRemoveRows({}, i, i);
      lines_.removeAt(i);
      this->endRemoveRows();
    }
    for (int i = 0; i < next.size(); ++i) {
      const int at = rowOf(next[i].id);
      if (at < 0 || at < i) {
        this->beginInsertRows({}, i, i);
        lines_.insert(i, next[i]);
        this->endInsertRows();
        continue;
      }
      if (at > i) {
        this->beginMoveRows({}, at, at, {}, i);
        lines_.move(at, i);
        this->endMoveRows();
      }
      if (!(lines_[i] == next[i])) {
        lines_[i] = next[i];
        Q_EMIT this->dataChanged(this->index(i, 0), this->index(i, this->columnCount() - 1));
      }
    }
  }
  const QList<Line>& lines() const { return lines_; }
  int rowOf(const QString& id) const {
    for (int i = 0; i < lines_.size(); ++i)
      if (lines_[i].id == id) return i;
    return -1;
  }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(lines_.size()); }

 protected:
  QList<Line> lines_;
};
