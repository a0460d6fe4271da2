#pragma once

#include <QListView>
#include <QPersistentModelIndex>

#include <vector>

// A list of rows of their own heights, one under the other, each as wide as the view.
// QListView asks every row for its height again on any insertion, removal or reset, so
// that a row written under a long list laid the whole list out; here each row's height
// is asked for when the row comes in or its data changes, and kept until then (and for
// every row when the width changes or the model is reset). Rows are laid out before the
// window can paint: no frame shows the list without a row.
class CardListView : public QListView {
  Q_OBJECT
 public:
  explicit CardListView(QWidget* parent = nullptr);

  void setModel(QAbstractItemModel* model) override;
  QRect visualRect(const QModelIndex& index) const override;
  QModelIndex indexAt(const QPoint& point) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  void doItemsLayout() override;
  void reset() override;
  // The rows laid out now if they are due, before the window can paint.
  void layOutNow() { executeDelayedItemsLayout(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  QSize viewportSizeHint() const override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void verticalScrollbarValueChanged(int value) override;

 private:
  int measure(int row);
  // Tops again from `row` down, the scroll range, and a paint.
  void placeFrom(int row);
  int rowAt(int y) const;  // in the list's coordinates; -1 past the last row
  int contentHeight() const { return tops_.empty() ? 0 : tops_.back() + heights_.back(); }
  bool laidOut() const { return laidOutWidth_ >= 0; }
  // What is kept no longer matches the model: every row is laid out again.
  void forget();
  void setHover(const QModelIndex& index);

  std::vector<int> heights_, tops_;
  int laidOutWidth_ = -1;  // none yet
  QPersistentModelIndex hover_;
};
