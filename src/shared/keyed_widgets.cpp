#include "shared/keyed_widgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <utility>

#include "shared/theme.h"

namespace {

// A widget replaced or gone leaves the page at once but is deleted after the event
// being handled: it may be the button whose click wrote the change.
void retireKeyedWidget(QLayout* layout, QWidget* widget) {
  if (!widget) return;
  if (layout) layout->removeWidget(widget);
  widget->hide();
  widget->setParent(nullptr);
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

QWidget* KeyedWidgets::place(const QString& key, const QString& shown, const std::function<QWidget*()>& make) {
  Entry& entry = entries_[key];
  if (!entry.widget || (entry.shown != shown && !typedIn(entry.widget))) {
    retireKeyedWidget(layout_, entry.widget);
    entry.widget = make();
    entry.shown = shown;
  }
  placed_.insert(key, true);
  order_ << entry.widget;
  return entry.widget;
}

QWidget* KeyedWidgets::place(const QString& key, const QString& shown, const std::function<QWidget*()>& make,
                             const std::function<bool(QWidget*)>& showInPlace) {
  if (auto it = entries_.find(key); it != entries_.end() && it->widget && it->shown != shown && typedIn(it->widget))
    if (showInPlace(it->widget)) it->shown = shown;
  return place(key, shown, make);
}

void KeyedWidgets::finish() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (placed_.contains(it.key())) {
      ++it;
    } else {
      retireKeyedWidget(layout_, it->widget);
      it = entries_.erase(it);
    }
  }
  placed_.clear();
  const QList<QWidget*> order = std::exchange(order_, {});
  if (!layout_) return;
  QList<QWidget*> laidOut;
  for (int i = 0; i < layout_->count(); ++i) laidOut << layout_->itemAt(i)->widget();
  if (laidOut == order) return;
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;
  // The children follow the order shown too, as the accessibility tree and lookups read them.
  for (QWidget* w : order) {
    layout_->addWidget(w);
    w->raise();
  }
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

QVBoxLayout* InPlaceContent::renew(QWidget* shownBody, const QMargins& margins, int spacing) {
  const QString theme = KeyedWidgets::themeKey();
  if (content_ && shownBody == content_ && theme == theme_) return nullptr;
  theme_ = theme;
  if (content_ && !content_->parentWidget()) delete content_;  // one a failed build left unshown
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(margins);
  column->setSpacing(spacing);
  return column;
}
