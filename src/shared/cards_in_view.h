#pragma once

#include <QHash>
#include <QLayoutItem>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "shared/keyed_widgets.h"

class QVBoxLayout;
class QWidget;

// The cards not made yet hold their place below those made, in a column: the page has
// its whole length, and the scroll bar its range, before they are made.
class CardsToCome : public QLayoutItem {
 public:
  explicit CardsToCome(std::function<int(int)> heightForWidth) : height_(std::move(heightForWidth)) {}
  void setComing(bool coming) { coming_ = coming; }
  QSize sizeHint() const override { return {0, rect_.width() > 0 ? heightForWidth(rect_.width()) : 0}; }
  QSize minimumSize() const override { return {0, 0}; }
  QSize maximumSize() const override { return {QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX}; }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool isEmpty() const override { return !coming_; }
  bool hasHeightForWidth() const override { return true; }
  // Measured once for each width, not at each layout pass: forget() when the cards change.
  int heightForWidth(int width) const override {
    if (!coming_) return 0;
    auto it = heights_.constFind(width);
    if (it == heights_.cend()) it = heights_.insert(width, height_(width));
    return *it;
  }
  void forget() { heights_.clear(); }
  void setHeights(std::function<int(int)> heightForWidth) { height_ = std::move(heightForWidth); }
  void setGeometry(const QRect& rect) override { rect_ = rect; }
  QRect geometry() const override { return rect_; }

 private:
  std::function<int(int)> height_;
  bool coming_ = false;
  QRect rect_;
  mutable QHash<int, int> heights_;
};

// A column of cards, one per keyed item, made as they come into view, so that a long list
// opens as fast as a short one (a short list of light cards is made whole). Each pass names every item in
// order, as KeyedWidgets does (which makes and keeps the cards made); the cards past the view are
// not made (but, once the view has scrolled, those of the next view's height, made one at a
// time between frames): their
// place is kept below the cards made, as tall as the cards made so far
// would make them, so that the page has its length and the scroll bar its range. They
// are made as the view comes to them, just before the window paints, and all of them
// once the keyboard reaches the column (Tab pressed in it or below it) or an assistive
// tool reads the page.
class CardsInView : public QObject {
 public:
  // In a holder of that name added to column, cards spacing apart.
  CardsInView(QVBoxLayout* column, const QString& holderName, int spacing);
  ~CardsInView() override;

  // The card of key in this pass, as KeyedWidgets::place, or null when it is not made yet.
  // make() is kept until its card is made: it owns what it needs.
  QWidget* place(const QString& key, const QString& shown, std::function<QWidget*()> make);
  // The same; a card made that is being typed in is handed to showInPlace, as
  // KeyedWidgets::place does.
  QWidget* place(const QString& key, const QString& shown, std::function<QWidget*()> make,
                 std::function<bool(QWidget*)> showInPlace);
  // The card of key, made or to come, already shows these values (it showed a change of its own).
  void setShown(const QString& key, const QString& shown);
  // Ends the pass: the cards of the items gone go, those in view are made.
  void finish();
  // As KeyedWidgets::follow, for every item of the list: an item written past the cards
  // made waits with the others to come.
  int follow(const QList<QString>& keys, const std::function<KeyedWidgets::Written(const QString&)>& find);
  // The card of key; null when it is not made (yet).
  QWidget* widget(const QString& key) const { return keyed_->widget(key); }
  // Where make() best makes its card.
  QWidget* holder() const { return keyed_->holder(); }
  int count() const { return int(items_.size()); }
  int madeCount() const { return made_; }
  // Makes every card now.
  void makeAll();
  // How tall the card of key would be, that wide, when the list can tell it before the
  // card is made: the place kept for those to come is then theirs exactly, and the page
  // keeps its length as they come. Without it, the average of the cards made is kept.
  void setHeightToCome(std::function<int(const QString& key, int width)> height);
  // The widget that holds the column, where it was added.
  QWidget* columnWidget() const { return outer_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item {
    QString key;
    QString shown;
    std::function<QWidget*()> make;
    std::function<bool(QWidget*)> showInPlace;
  };
  // The cards of the first n items made, the others kept to come.
  void makeThrough(int n);
  // The items past the cards made are those of before, showing the same.
  bool sameToCome(const QList<Item>& before) const;
  // A short list of light cards, by the cards made: it costs less than a frame's worth of
  // waiting, and is made whole.
  bool shortAndLight() const;
  // Makes the cards that come into view, then, once scrolled, those a view below it, between
  // the frames.
  void makeInView();
  void aheadLater();
  void makeAhead();
  // The view the column scrolls in (the window when none).
  QWidget* viewport() const;
  // The height the cards to come take, that wide.
  int heightToCome(int width) const;
  void cardsToComeChanged();
  // A widget of the window above the column, outside it.
  bool isAbove(QWidget* widget) const;

  QPointer<QWidget> outer_;
  std::unique_ptr<KeyedWidgets> keyed_;
  CardsToCome* toCome_ = nullptr;
  const int spacing_;
  std::function<int(const QString&, int)> heightOf_;
  QList<Item> items_;
  QList<Item> pass_;
  // The cards of the first made_ items are made.
  int made_ = 0;
  QPointer<QWidget> watchedWindow_;
  bool aheadPosted_ = false;
  // Where the column stood in the view when shown, and whether the view has moved since.
  std::optional<int> shownAt_;
  bool scrolled_ = false;
};
