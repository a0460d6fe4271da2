#include "shared/keyed_widgets.h"

#include "shared/page_scaffold.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "shared/theme.h"

namespace {

// Where widgets gone from the pages of the program's window wait, hidden, to be deleted.
// Kept in the window: a widget taken out of its window makes Qt walk the window's whole
// focus chain, every page's fields, for each one.
QWidget* retiredHolder(QWidget* widget) {
  auto* window = qobject_cast<QMainWindow*>(widget->window());
  if (!window) return nullptr;
  const QString name = QStringLiteral("keyedWidgetsRetired");
  auto* holder = window->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
  if (!holder) {
    holder = new QWidget(window);
    holder->setObjectName(name);
    holder->hide();
  }
  return holder;
}

// A widget replaced or gone leaves the page at once but is deleted after the event
// being handled: it may be the button whose click wrote the change.
void retireKeyedWidget(QLayout* layout, QWidget* widget) {
  if (!widget) return;
  if (layout) layout->removeWidget(widget);
  widget->hide();
  widget->setParent(retiredHolder(widget));
  widget->deleteLater();
}

// The user types in a field of w: a button tapped that keeps the focus does not count,
// its widget shows what the tap changed.
bool typedIn(const QWidget* w) {
  const QWidget* focused = QApplication::focusWidget();
  if (!w || !focused || !(focused == w || w->isAncestorOf(focused))) return false;
  return qobject_cast<const QLineEdit*>(focused) || qobject_cast<const QPlainTextEdit*>(focused) ||
         qobject_cast<const QTextEdit*>(focused) || qobject_cast<const QAbstractSpinBox*>(focused);
}

}  // namespace

std::unique_ptr<KeyedWidgets> KeyedWidgets::inColumn(QWidget* holder, int spacing) {
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return std::make_unique<KeyedWidgets>(column);
}

std::unique_ptr<KeyedWidgets> KeyedWidgets::inColumn(QVBoxLayout* column, const QString& holderName, int spacing) {
  auto* holder = new QWidget;
  holder->setObjectName(holderName);
  column->addWidget(holder);
  return inColumn(holder, spacing);
}

QString KeyedWidgets::passKey(const QString& key) const {
  if (!placed_.contains(key)) return key;
  for (int n = 2;; ++n)
    if (const QString other = key + QStringLiteral("\x1f#%1").arg(n); !placed_.contains(other)) return other;
}

QWidget* KeyedWidgets::placeOnce(const QString& key, const QString& shown, const std::function<QWidget*()>& make) {
  if (auto kept = kept_.find(key); kept != kept_.end()) {
    if (kept->widget && kept->shown == shown) {
      entries_.insert(key, *kept);
      revived_ << kept->widget;
    } else {
      retireKeyedWidget(nullptr, kept->widget);
    }
    kept_.erase(kept);
  }
  Entry& entry = entries_[key];
  if (!entry.widget || (entry.shown != shown && !typedIn(entry.widget))) {
    const QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = entry.widget && focused && (focused == entry.widget || entry.widget->isAncestorOf(focused));
    const QString part = hadFocus ? focused->objectName() : QString();
    retireKeyedWidget(layout_, entry.widget);
    entry.widget = make();
    if (hadFocus) refocus_ = {entry.widget, part};
    entry.shown = shown;
    made_ << entry.widget;
  }
  placed_.insert(key, true);
  order_ << entry.widget;
  return entry.widget;
}

QWidget* KeyedWidgets::place(const QString& key, const QString& shown, const std::function<QWidget*()>& make) {
  return placeOnce(passKey(key), shown, make);
}

QWidget* KeyedWidgets::place(const QString& key, const QString& shown, const std::function<QWidget*()>& make,
                             const std::function<bool(QWidget*)>& showInPlace) {
  const QString k = passKey(key);
  if (auto it = entries_.find(k); it != entries_.end() && it->widget && it->shown != shown && typedIn(it->widget))
    if (showInPlace(it->widget)) it->shown = shown;
  return placeOnce(k, shown, make);
}

void KeyedWidgets::finish() {
  bool retired = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (placed_.contains(it.key())) {
      ++it;
    } else {
      if (keepGone_ && it->widget && layout_) {
        layout_->removeWidget(it->widget);
        it->widget->hide();
        kept_.insert(it.key(), *it);
      } else {
        retireKeyedWidget(layout_, it->widget);
      }
      it = entries_.erase(it);
      retired = true;
    }
  }
  placed_.clear();
  const QList<QWidget*> order = std::exchange(order_, {});
  if (!layout_) {
    made_.clear();
    revived_.clear();
    return;
  }
  QList<QWidget*> laidOut;
  for (int i = 0; i < layout_->count(); ++i) laidOut << layout_->itemAt(i)->widget();
  const bool reordered = laidOut != order;
  if (reordered && order.mid(0, laidOut.size()) == laidOut) {
    // Items added after those shown: the others stay in the layout as they are.
    for (qsizetype i = laidOut.size(); i < order.size(); ++i) {
      layout_->addWidget(order[i]);
      order[i]->raise();
    }
  } else if (reordered) {
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    // The children follow the order shown too, as the accessibility tree and lookups read them.
    for (QWidget* w : order) {
      layout_->addWidget(w);
      w->raise();
    }
  }
  followOrderInFocusChain(reordered);
  // The layouts above measure the holder again. Its own layout tells them only once it
  // has run: a holder filled while a page is built, its column already laid out when
  // shown, would be shown at its old size until the next layout pass.
  if (QWidget* holder = layout_->parentWidget(); holder && (retired || reordered || !made_.isEmpty()))
    holder->updateGeometry();
  showMade();
  giveBackFocus();
}

void KeyedWidgets::giveBackFocus() {
  QWidget* made = std::exchange(refocus_.widget, nullptr);
  const QString part = std::exchange(refocus_.part, {});
  if (!made || !made->isVisible()) return;
  QWidget* target = nullptr;
  if (!part.isEmpty())
    target = made->objectName() == part ? made : made->findChild<QWidget*>(part);
  if (!target || target->focusPolicy() == Qt::NoFocus) {
    target = nullptr;
    for (QWidget* w = made->nextInFocusChain(); w && made->isAncestorOf(w); w = w->nextInFocusChain())
      if (w->focusPolicy() != Qt::NoFocus && w->isVisible()) {
        target = w;
        break;
      }
  }
  if (!target) return;
  target->setFocus(Qt::OtherFocusReason);
  // The page follows the focus: a card made again lower than the view is brought into it.
  for (QWidget* p = made->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) {
      area->ensureWidgetVisible(target);
      break;
    }
}

namespace {

int chainSteps = 0;

// The fields of w (w too when it takes the focus) in the order Tab reaches them, read from
// the stretch of the window's focus chain they lie in: the fields of a widget just made, or
// linked at a pass before, lie together. Nothing when they lie apart.
std::optional<QList<QWidget*>> fieldsInOneStretch(QWidget* w) {
  if (w->isWindow()) return std::nullopt;
  QList<QWidget*> fields;
  if (w->focusPolicy() != Qt::NoFocus) fields << w;
  for (QWidget* child : w->findChildren<QWidget*>())
    if (child->focusPolicy() != Qt::NoFocus && w->isAncestorOf(child)) fields << child;
  if (fields.size() < 2) return fields;
  const auto inside = [w](const QWidget* x) { return x == w || w->isAncestorOf(x); };
  QWidget* first = fields.first();
  for (; inside(first->previousInFocusChain()); ++chainSteps) first = first->previousInFocusChain();
  QList<QWidget*> ordered;
  for (QWidget* x = first; inside(x); x = x->nextInFocusChain(), ++chainSteps)
    if (x->focusPolicy() != Qt::NoFocus) ordered << x;
  if (ordered.size() != fields.size()) return std::nullopt;
  return ordered;
}

// The fields of the widgets shown, each widget's in the order Tab reaches them, read from the
// whole focus chain of the window.
QList<QWidget*> fieldsFromTheWholeChain(QWidget* holder, const QList<QWidget*>& shown) {
  QHash<QWidget*, QList<QWidget*>> fieldsOf;
  for (QWidget* w : shown) fieldsOf.insert(w, {});
  QWidget* window = holder->window();
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain(), ++chainSteps) {
    if (w->focusPolicy() == Qt::NoFocus) continue;
    QWidget* owner = w;
    while (owner && owner->parentWidget() != holder) owner = owner->parentWidget();
    if (owner && fieldsOf.contains(owner)) fieldsOf[owner] << w;
  }
  QList<QWidget*> fields;
  for (QWidget* w : shown) fields << fieldsOf.value(w);
  return fields;
}

}  // namespace

int KeyedWidgets::focusChainSteps() { return chainSteps; }

// A widget made joins the window's focus chain at its end: Tab would reach it last. The
// fields of the widgets shown are linked again, in the order shown, after the last field
// that comes before their holder. Each widget's fields are found from that widget, not from
// the chain of the whole window, which holds every page's.
void KeyedWidgets::followOrderInFocusChain(bool reordered) {
  QWidget* holder = layout_->parentWidget();
  if (!holder || (made_.isEmpty() && !reordered)) return;
  // Tab goes round the window: with nothing to reach before the holder, the fields follow
  // the last field of the window, which Tab leaves for them.
  QWidget* previous = holder->previousInFocusChain();
  for (; previous && previous != holder &&
         (previous->focusPolicy() == Qt::NoFocus || holder->isAncestorOf(previous));
       ++chainSteps)
    previous = previous->previousInFocusChain();
  // Nothing but them to reach: they follow one another from the first.
  if (previous == holder) previous = nullptr;
  QList<QWidget*> shown;
  for (int i = 0; i < layout_->count(); ++i)
    if (QWidget* w = layout_->itemAt(i)->widget()) shown << w;
  QList<QWidget*> fields;
  for (QWidget* w : shown) {
    const std::optional<QList<QWidget*>> own = fieldsInOneStretch(w);
    if (!own) {
      fields = fieldsFromTheWholeChain(holder, shown);
      break;
    }
    fields << *own;
  }
  for (QWidget* field : fields) {
    if (previous) QWidget::setTabOrder(previous, field);
    previous = field;
  }
}

int KeyedWidgets::follow(const QList<QString>& keys, const std::function<Written(const QString&)>& find) {
  auto* column = qobject_cast<QBoxLayout*>(layout_.data());
  if (!column) return -1;
  int touched = 0;
  // Out of the column first: the others then stand in their order of now, and each
  // item put back at its index in ascending order lands in its place.
  std::vector<std::pair<QString, Written>> present;
  for (const QString& key : keys) {
    Written w = find(key);
    if (auto kept = kept_.find(key); kept != kept_.end()) {
      retireKeyedWidget(nullptr, kept->widget);
      kept_.erase(kept);
    }
    auto it = entries_.find(key);
    if (it != entries_.end() && it->widget) column->removeWidget(it->widget);
    if (w.index >= 0) {
      present.emplace_back(key, std::move(w));
    } else if (it != entries_.end()) {
      retireKeyedWidget(column, it->widget);
      entries_.erase(it);
      ++touched;
    }
  }
  std::sort(present.begin(), present.end(),
            [](const auto& a, const auto& b) { return a.second.index < b.second.index; });
  for (auto& [key, w] : present) {
    Entry& entry = entries_[key];
    if (!entry.widget) {
      entry.widget = w.make();
      entry.shown = w.shown;
      made_ << entry.widget;
      ++touched;
    } else if (entry.shown != w.shown) {
      if (w.showInPlace && w.showInPlace(entry.widget)) {
        entry.shown = w.shown;
      } else if (!typedIn(entry.widget)) {
        retireKeyedWidget(column, entry.widget);
        entry.widget = w.make();
        entry.shown = w.shown;
        made_ << entry.widget;
      }
      ++touched;
    }
    column->insertWidget(std::min(w.index, column->count()), entry.widget);
  }
  followOrderInFocusChain(!present.empty());
  if (QWidget* holder = column->parentWidget(); holder && touched > 0) holder->updateGeometry();
  showMade();
  return touched;
}

// Qt shows a widget added to a shown holder at the next event-loop turn, once the window
// has painted: styled and measured only then, it would lay the page out and have it
// painted again. Shown now, it is styled and measured with the page's layout.
void KeyedWidgets::showMade() {
  QWidget* holder = this->holder();
  if (holder && holder->isVisible())
    for (QWidget* w : std::as_const(made_))
      if (w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        w->show();
        // Qt paints a widget shown in a shown window by an event it posts, after the paint
        // of the change already asked for: the widget would be painted twice. Its area
        // joins that paint instead.
        QCoreApplication::removePostedEvents(w, QEvent::UpdateLater);
        for (QWidget* child : w->findChildren<QWidget*>()) QCoreApplication::removePostedEvents(child, QEvent::UpdateLater);
        w->update();
      }
  made_.clear();
  // Hidden when they went: shown again now, or with the holder when it is hidden.
  for (QWidget* w : std::exchange(revived_, {})) w->show();
}

void KeyedWidgets::setShown(const QString& key, const QString& shown) {
  if (auto it = entries_.find(key); it != entries_.end()) it->shown = shown;
}

QString KeyedWidgets::shownOf(const QVariantMap& row) {
  QString text;
  for (auto it = row.begin(); it != row.end(); ++it)
    text += it.key() + '=' + (it->isNull() ? QStringLiteral("\x1e") : it->toString()) + '\x1f';
  return text;
}

QString KeyedWidgets::themeKey() {
  const AppTheme& theme = appTheme();
  return theme.scheme.primary.name() + theme.cardColor.name() + theme.semantic.success.name() +
         theme.semantic.danger.name();
}

QVBoxLayout* InPlaceContent::renew(QWidget* shownBody, const QMargins& margins, int spacing, PageScaffold* page) {
  const QString theme = KeyedWidgets::themeKey();
  if (content_ && shownBody == content_ && theme == theme_) return nullptr;
  theme_ = theme;
  QWidget* parent = page ? page->scrolledBodyParent() : nullptr;
  // One a failed build left unshown.
  if (content_ && content_ != shownBody && (!content_->parentWidget() || content_->parentWidget() == parent))
    delete content_;
  content_ = new QWidget(parent);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(margins);
  column->setSpacing(spacing);
  return column;
}
