#pragma once

#include <QListView>

#include <optional>
#include <utility>

class QScrollArea;

// A list of cards drawn by a delegate, as tall as its cards (the page around scrolls), each
// card with actions numbered from 0 that the pointer or the keyboard runs: a press on an
// action runs it when released over it; Up and Down choose the card, Left and Right its
// action, Enter or Space runs it, Delete runs the delete action; Tab leaves the list. The
// pointer over an action shows the pointing hand.
class ActionCardList : public QListView {
  Q_OBJECT
 public:
  // A row and one of its card's actions.
  using Hit = std::pair<int, int>;

 protected:
  // `actions`: how many actions the pointer and Left/Right reach; `deleteAction` the one
  // Delete runs; `gap` the space kept below a card scrolled into sight.
  ActionCardList(int actions, int deleteAction, int gap, QWidget* parent = nullptr);

  // The action under a point of the viewport.
  virtual std::optional<Hit> hitAt(const QPoint& point) const = 0;
  // A row's height, the gap to the next one included, for the viewport's width.
  virtual int lineHeight(int row, int width) = 0;
  // Rows that are not cards (headings) are skipped by the keyboard and run nothing.
  virtual bool isCard(int row) const { return row >= 0; }
  // Runs an action of a card listed at `row`.
  virtual void runAction(int row, int action) = 0;

  // As tall as every line for the viewport's width; hover and press forgotten.
  void fit();
  void run(int row, int action);
  const std::optional<Hit>& hovered() const { return hovered_; }
  const std::optional<Hit>& pressed() const { return pressed_; }
  // The keyboard's place: the current card's chosen action.
  int focused() const { return focused_; }
  // Whether the row's card is drawn with the keyboard's ring on `action`.
  bool focusedOn(int row, int action) const;

  void doItemsLayout() override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // The viewport's width once the page around shows its vertical scroll bar, and how tall
  // the list may be without it; no area when the bar shows already or would not narrow
  // the list.
  struct Scrolled {
    QScrollArea* area = nullptr;
    int width = -1;
    int room = 0;
  };
  Scrolled onceScrolled() const;
  void moveCard(int step);
  void fitLater();
  void setHovered(std::optional<Hit> hovered);

  const int actions_;
  const int deleteAction_;
  const int gap_;
  std::optional<Hit> hovered_;
  std::optional<Hit> pressed_;
  int focused_ = 0;
  int fittedWidth_ = -1;
  int placedWidth_ = -1;  // the width the items were last placed at
  int barAwaitedAt_ = -1;  // the width measured from for the page's scroll bar to come
  bool fitPending_ = false;
  bool resizing_ = false;
  bool barTrusted_ = true;  // false once the page's scroll bar did not come as foreseen
};
