#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;

// The widgets of a list that follows its data in place, one per keyed item (a room, a
// unit, a sample), in a layout of their own. Each pass names the items in order with
// the values each shows:
//   for (const Unit& u : units) tiles.place(u.id, shownOf(u), [&] { return unitTile(u); });
//   tiles.finish();
// A widget is made only for a new item or one whose shown values changed; the others
// stay as they are (focus, typed text, selection); the widgets of items gone are
// removed; the layout is redone only when the order changed.
class KeyedWidgets {
 public:
  explicit KeyedWidgets(QBoxLayout* layout) : layout_(layout) {}
  // Keyed widgets in a column of their own inside holder, spacing apart.
  static std::unique_ptr<KeyedWidgets> inColumn(QWidget* holder, int spacing);

  // The widget of key in this pass, made by make() when there is none yet or when
  // shown differs from the values it was made with.
  QWidget* place(const QString& key, const QString& shown, const std::function<QWidget*()>& make);
  // Ends the pass: widgets of items not placed go, the layout follows the order placed.
  void finish();
  QWidget* widget(const QString& key) const { return entries_.value(key).widget; }
  int count() const { return int(entries_.size()); }

 private:
  struct Entry {
    QPointer<QWidget> widget;
    QString shown;
  };
  QPointer<QBoxLayout> layout_;
  QHash<QString, Entry> entries_;
  QList<QWidget*> order_;
  QHash<QString, bool> placed_;
};
