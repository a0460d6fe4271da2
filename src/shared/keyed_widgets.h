#pragma once

#include <QBoxLayout>
#include <QLayout>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class PageScaffold;


// The widgets of a list that follows its data in place, one per keyed item (a room, a
// unit, a sample), in a layout of their own (a column, a flow of chips). Each pass names
// the items in order with the values each shows:
//   for (const Unit& u : units) tiles.place(u.id, shownOf(u), [&] { return unitTile(u); });
//   tiles.finish();
// A widget is made only for a new item or one whose shown values changed; the others
// stay as they are (focus, typed text, selection); the widgets of items gone are
// removed; the layout is redone only when the order changed. A widget holding the field
// the user types in is not made again while they type: given showInPlace, the new values
// are set into it, that field left as it is; otherwise it is made at the next pass after.
// Tab goes through the widgets in the order shown, a widget made again keeping its place.
class KeyedWidgets {
 public:
  explicit KeyedWidgets(QLayout* layout) : layout_(layout) {}
  // Keyed widgets in a column of their own inside holder, spacing apart.
  static std::unique_ptr<KeyedWidgets> inColumn(QWidget* holder, int spacing);
  // The same in a holder of that name added to column.
  static std::unique_ptr<KeyedWidgets> inColumn(QVBoxLayout* column, const QString& holderName, int spacing);

  // The widget of key in this pass, made by make() when there is none yet or when
  // shown differs from the values it was made with.
  QWidget* place(const QString& key, const QString& shown, const std::function<QWidget*()>& make);
  // The same; a widget being typed in whose values changed is handed to showInPlace, which
  // sets them into it without touching the field that has the keyboard. It returns false
  // when it cannot show them all: the widget is then made at the next pass after.
  QWidget* place(const QString& key, const QString& shown, const std::function<QWidget*()>& make,
                 const std::function<bool(QWidget*)>& showInPlace);
  // Ends the pass: widgets of items not placed go, the layout follows the order placed.
  void finish();
  // From now on the widgets of items gone in a pass are hidden and kept, and shown again
  // when their item comes back with the same values: items that come and go as the user
  // answers (an anomaly) are not made again each time. follow() keeps none.
  void keepGone() { keepGone_ = true; }
  QWidget* widget(const QString& key) const { return entries_.value(key).widget; }
  // Where make() best makes its widget: one made elsewhere is styled again, widget by
  // widget, when the layout moves it here.
  QWidget* holder() const { return layout_ ? layout_->parentWidget() : nullptr; }
  int count() const { return int(entries_.size()); }
  // The widget of key already shows these values (it showed a change of its own).
  void setShown(const QString& key, const QString& shown);

  // What a list holds now of one item written (follow()).
  struct Written {
    int index = -1;  // its place in the list now; -1 when it is gone
    QString shown;
    std::function<QWidget*()> make;
    // Sets new values into its widget; false, or none given: the widget is made again.
    std::function<bool(QWidget*)> showInPlace;
  };
  // Follows the writes of the items of these keys only, in a column: each is removed
  // when gone, else shown anew if its values changed and put at its place; the other
  // widgets are not looked at. Returns how many widgets were made, shown anew or
  // removed; -1, doing nothing, when the layout is not a column.
  int follow(const QList<QString>& keys, const std::function<Written(const QString&)>& find);

  // A stored row as shown text: each column's name and value.
  static QString shownOf(const QVariantMap& row);
  // The theme in force as one text: widgets made under another one are made again.
  static QString themeKey();
  // How many widgets of focus chains the passes looked at to link the fields, since the
  // start, for tests.
  static int focusChainSteps();

 private:
  struct Entry {
    QPointer<QWidget> widget;
    QString shown;
  };
  QPointer<QLayout> layout_;
  // The key of this pass: a key placed twice (a damaged row, an empty id) stands for a
  // widget of its own.
  QString passKey(const QString& key) const;
  QWidget* placeOnce(const QString& key, const QString& shown, const std::function<QWidget*()>& make);
  void followOrderInFocusChain(bool reordered);
  void showMade();
  void giveBackFocus();

  QHash<QString, Entry> entries_;
  QHash<QString, Entry> kept_;  // gone, hidden, out of the layout
  bool keepGone_ = false;
  QList<QWidget*> order_;
  QHash<QString, bool> placed_;
  QList<QWidget*> made_;     // in this pass
  QList<QWidget*> revived_;  // kept ones placed again in this pass
  // A widget made again in this pass while it held the focus (a button tapped): the focus
  // goes back to the same part of the new one, in sight.
  struct {
    QPointer<QWidget> widget;
    QString part;
  } refocus_;
};

// The content of a page that follows its data in place: made once, and again when the
// theme changed or the page shows something else (an error) instead.
class InPlaceContent {
 public:
  // A new content's column when one is needed, null when the content shown stays. A
  // page given makes it where its next scrolled body goes (see scrolledBodyParent()).
  QVBoxLayout* renew(QWidget* shownBody, const QMargins& margins, int spacing, PageScaffold* page = nullptr);
  QWidget* widget() const { return content_; }

 private:
  QPointer<QWidget> content_;
  QString theme_;
};
