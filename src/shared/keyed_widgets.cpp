#include "shared/keyed_widgets.h"

#include <QBoxLayout>

#include <utility>

namespace {

// A widget replaced or gone leaves the page at once but is deleted after the event
// being handled: it may be the button whose click wrote the change.
void retireKeyedWidget(QBoxLayout* layout, QWidget* widget) {
  if (!widget) return;
  if (layout) layout->removeWidget(widget);
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace

std::unique_ptr<KeyedWidgets> KeyedWidgets::inColumn(QWidget* holder, int spacing) {
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return std::make_unique<KeyedWidgets>(column);
}

QWidget* KeyedWidgets::place(const QString& key, const QString& shown, const std::function<QWidget*()>& make) {
  Entry& entry = entries_[key];
  if (!entry.widget || entry.shown != shown) {
    retireKeyedWidget(layout_, entry.widget);
    entry.widget = make();
    entry.shown = shown;
  }
  placed_.insert(key, true);
  order_ << entry.widget;
  return entry.widget;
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
  for (QWidget* w : order) layout_->addWidget(w);
}
