#include "shared/cards_in_view.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

#include "shared/scroll_area.h"

namespace {

// The height of a card not yet measured by its own layout.
constexpr int kGuessedHeight = 120;
// Made before the page is shown.
constexpr int kMadeFirst = 3;
// A short list of light cards is made whole before it is shown: up to this many cards,
// holding fewer widgets than this, each as many as the heaviest of the first made.
constexpr int kMadeWhole = 8;
constexpr int kWidgetsMadeWhole = 400;

int cardHeight(QWidget* card, int width) {
  card->ensurePolished();
  return width > 0 && card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
}

}  // namespace

CardsInView::CardsInView(QVBoxLayout* column, const QString& holderName, int spacing) : spacing_(spacing) {
  outer_ = new QWidget;
  outer_->setObjectName(holderName + QStringLiteral("EnVue"));
  // It draws nothing: a card growing or shrinking repaints what changed, not the column.
  outer_->setAttribute(Qt::WA_StaticContents);
  auto* outer = new QVBoxLayout(outer_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  column->addWidget(outer_);
  keyed_ = KeyedWidgets::inColumn(outer, holderName, spacing);
  toCome_ = new CardsToCome([this](int width) { return heightToCome(width); });
  outer->addItem(toCome_);
  outer_->installEventFilter(this);
  // The keyboard goes into the column: every card is there to go through. Not on a click:
  // the cards would be made between the press and the release, under the pointer.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (made_ < count() && now && outer_ && outer_->isAncestorOf(now) &&
        QGuiApplication::mouseButtons() == Qt::NoButton)
      makeAll();
  });
}

CardsInView::~CardsInView() {
  if (qApp) qApp->removeEventFilter(this);
  // The column may outlive this (a page's members go before its widgets).
  if (outer_) {
    toCome_->setComing(false);
    toCome_->setHeights({});
  }
}

QWidget* CardsInView::place(const QString& key, const QString& shown, std::function<QWidget*()> make) {
  return place(key, shown, std::move(make), {});
}

QWidget* CardsInView::place(const QString& key, const QString& shown, std::function<QWidget*()> make,
                            std::function<bool(QWidget*)> showInPlace) {
  pass_.append({key, shown, std::move(make), std::move(showInPlace)});
  // A card made stays made, whatever came before it.
  if (pass_.size() > made_ && !keyed_->widget(key)) return nullptr;
  const Item& item = pass_.last();
  return item.showInPlace ? keyed_->place(key, shown, item.make, item.showInPlace) : keyed_->place(key, shown, item.make);
}

void CardsInView::setShown(const QString& key, const QString& shown) {
  bool toCome = false;
  for (int i = 0; i < count(); ++i)
    if (Item& item = items_[i]; item.key == key && item.shown != shown) {
      item.shown = shown;
      toCome = toCome || i >= made_;
    }
  keyed_->setShown(key, shown);
  // A card to come shows otherwise: its place is measured again.
  if (toCome && heightOf_) cardsToComeChanged();
}

void CardsInView::finish() {
  const QList<Item> before = std::exchange(items_, std::exchange(pass_, {}));
  const int madeBefore = made_;
  keyed_->finish();
  int through = 0;
  for (int i = 0; i < count(); ++i)
    if (keyed_->widget(items_[i].key)) through = i + 1;
  made_ = std::min(made_, count());
  // The cards above a card made are made too: the cards made come first, in their order.
  if (through > made_) makeThrough(through);
  if (QAccessible::isActive()) return makeAll();
  // Not shown yet: the first cards are made now, so that the page is whole at its first
  // paint; the paint makes any other in view, measured at the width they are shown.
  if (outer_ && !outer_->isVisible()) makeThrough(std::max(made_, kMadeFirst));
  if (shortAndLight()) return makeAll();
  // Told the height of each card to come, the place kept for them stays as measured while
  // they are the same: a write to a card made measures none of them again.
  if (heightOf_ && made_ == madeBefore && sameToCome(before)) return;
  cardsToComeChanged();
}

bool CardsInView::sameToCome(const QList<Item>& before) const {
  if (before.size() != items_.size()) return false;
  for (int i = made_; i < count(); ++i)
    if (before[i].key != items_[i].key || before[i].shown != items_[i].shown) return false;
  return true;
}

bool CardsInView::shortAndLight() const {
  if (count() > kMadeWhole) return false;
  int heaviest = 0;
  for (int i = 0; i < made_; ++i)
    if (QWidget* card = keyed_->widget(items_[i].key))
      heaviest = std::max(heaviest, int(card->findChildren<QWidget*>().size()) + 1);
  return heaviest * count() < kWidgetsMadeWhole;
}

int CardsInView::follow(const QList<QString>& keys, const std::function<KeyedWidgets::Written(const QString&)>& find) {
  if (!outer_) return -1;
  const auto indexOf = [this](const QString& key) {
    for (int i = 0; i < count(); ++i)
      if (items_[i].key == key) return i;
    return -1;
  };
  const bool allMade = made_ >= count();
  std::vector<std::pair<int, Item>> present;
  for (const QString& key : keys) {
    KeyedWidgets::Written w = find(key);
    if (const int i = indexOf(key); i >= 0) {
      items_.removeAt(i);
      if (i < made_) --made_;
    }
    if (w.index >= 0) present.emplace_back(w.index, Item{key, w.shown, std::move(w.make), std::move(w.showInPlace)});
  }
  std::stable_sort(present.begin(), present.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [index, item] : present) {
    const int at = std::min(index, count());
    items_.insert(at, std::move(item));
    // Among the cards made, or after the last of them when none is to come.
    if (at < made_ || (allMade && at == made_)) ++made_;
  }
  const int touched = keyed_->follow(keys, [&](const QString& key) {
    KeyedWidgets::Written w;
    if (const int i = indexOf(key); i >= 0 && i < made_) {
      w.index = i;
      w.shown = items_[i].shown;
      w.make = items_[i].make;
      w.showInPlace = items_[i].showInPlace;
    }
    return w;
  });
  cardsToComeChanged();
  return touched;
}

void CardsInView::makeAll() { makeThrough(count()); }

void CardsInView::makeThrough(int n) {
  n = std::min(n, count());
  if (n <= made_ || !outer_) return;
  const int from = std::exchange(made_, n);
  // Only the new cards are made and put after the others, which are not looked at again; a
  // key named twice (a card of its own) takes a whole pass.
  QList<QString> added;
  QSet<QString> seen;
  bool fresh = true;
  for (int i = from; i < made_ && fresh; ++i) {
    const QString& key = items_[i].key;
    fresh = !keyed_->widget(key) && !seen.contains(key);
    seen.insert(key);
    added << key;
  }
  const auto find = [this, from](const QString& key) {
    KeyedWidgets::Written w;
    for (int i = from; i < made_; ++i)
      if (items_[i].key == key) {
        w = {i, items_[i].shown, items_[i].make, items_[i].showInPlace};
        break;
      }
    return w;
  };
  if (!fresh || keyed_->follow(added, find) < 0) {
    for (int i = 0; i < made_; ++i) {
      const Item& item = items_[i];
      if (item.showInPlace) keyed_->place(item.key, item.shown, item.make, item.showInPlace);
      else keyed_->place(item.key, item.shown, item.make);
    }
    keyed_->finish();
  }
  cardsToComeChanged();
  // The page grows before the column places the cards made: placed at its old length
  // first, the column would squeeze and move the cards in view.
  if (outer_->isVisible()) ScrollArea::layOutNow(outer_);
}

void CardsInView::cardsToComeChanged() {
  if (!outer_) return;
  toCome_->setComing(made_ < count());
  toCome_->forget();
  outer_->layout()->invalidate();
}

void CardsInView::setHeightToCome(std::function<int(const QString&, int)> height) {
  heightOf_ = std::move(height);
  cardsToComeChanged();
}

int CardsInView::heightToCome(int width) const {
  const int coming = count() - made_;
  if (coming <= 0) return 0;
  // The spacing before them stands for the one after the last card made.
  const int firstSpacing = made_ == 0 ? -spacing_ : 0;
  if (heightOf_) {
    int total = firstSpacing;
    for (int i = made_; i < count(); ++i) total += heightOf_(items_[i].key, width) + spacing_;
    return total;
  }
  int total = 0, measured = 0;
  for (int i = 0; i < made_; ++i)
    if (QWidget* card = keyed_->widget(items_[i].key); card && !card->isHidden()) {
      total += cardHeight(card, width);
      ++measured;
    }
  const int each = measured > 0 ? total / measured : kGuessedHeight;
  return coming * (each + spacing_) + firstSpacing;
}

QWidget* CardsInView::viewport() const {
  for (QWidget* w = outer_->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area->viewport();
  return outer_->window();
}

void CardsInView::makeInView() {
  if (!outer_ || made_ >= count() || !outer_->isVisible()) return;
  QWidget* viewport = this->viewport();
  // The layouts from the view down, as they are now.
  QWidget* top = outer_;
  for (QWidget* w = outer_; w && w != viewport; w = w->parentWidget())
    if (w->layout()) top = w;
  top->layout()->activate();
  const QRect place = toCome_->geometry();
  int y = outer_->mapTo(viewport, place.topLeft()).y();
  const int reach = viewport->height();
  // Scrolled since shown: the next view's cards are made ahead from now on.
  const int at = outer_->mapTo(viewport, QPoint()).y();
  if (!shownAt_) shownAt_ = at;
  if (at != *shownAt_) scrolled_ = true;
  if (y < reach && place.width() > 0) {
    while (made_ < count() && y < reach) {
      makeThrough(made_ + 1);
      if (QWidget* card = keyed_->widget(items_[made_ - 1].key)) y += cardHeight(card, place.width()) + spacing_;
    }
    // Laid out now: the paint about to come shows them in place.
    top->layout()->activate();
  }
  aheadLater();
}

void CardsInView::aheadLater() {
  if (!scrolled_ || aheadPosted_ || made_ >= count()) return;
  aheadPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    aheadPosted_ = false;
    makeAhead();
  });
}

void CardsInView::makeAhead() {
  if (!outer_ || made_ >= count() || !outer_->isVisible() || QGuiApplication::mouseButtons() != Qt::NoButton) return;
  QWidget* viewport = this->viewport();
  const QRect place = toCome_->geometry();
  if (place.width() <= 0) return;
  // Made one at a time, between the frames, down to a view's height below the view: a
  // scroll of up to that much finds them made.
  if (outer_->mapTo(viewport, place.topLeft()).y() >= 2 * viewport->height()) return;
  makeThrough(made_ + 1);
  aheadLater();
}

bool CardsInView::isAbove(QWidget* widget) const {
  const QWidget* window = outer_->window();
  return widget && widget->window() == window && !outer_->isAncestorOf(widget) &&
         widget->mapTo(window, QPoint()).y() < outer_->mapTo(window, QPoint()).y();
}

bool CardsInView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == outer_ && event->type() == QEvent::Show) {
    watchedWindow_ = outer_->window();
    // The window's paints, and Tab before the focus moves.
    qApp->installEventFilter(this);
  } else if (watched == outer_ && event->type() == QEvent::Hide) {
    watchedWindow_ = nullptr;
    shownAt_.reset();
    qApp->removeEventFilter(this);
  } else if (watched == watchedWindow_ && event->type() == QEvent::UpdateRequest) {
    makeInView();
  } else if (event->type() == QEvent::KeyPress && made_ < count() && outer_ && watchedWindow_) {
    // Tab goes through every card in their order: they are made first, unless the focus is
    // in a field above them, from where Tab comes to the first card.
    const int key = static_cast<QKeyEvent*>(event)->key();
    QWidget* focused = QApplication::focusWidget();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && focused && focused->window() == watchedWindow_ &&
        !isAbove(focused))
      makeAll();
  }
  return QObject::eventFilter(watched, event);
}
