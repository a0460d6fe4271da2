#pragma once

#include <QPair>
#include <QString>

#include <initializer_list>

class QAction;
class QLabel;
class QLayout;
class QLineEdit;
class QMargins;
class QVBoxLayout;
class QWidget;

// Building blocks of the entry forms.
namespace form_fields {

// A small caption (12 px) in the secondary text colour.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A wrapping text in one of the theme's text styles ("titleSmall", "bodySmall"...; none: body text).
QLabel* text(const QString& value, const char* textStyle, QWidget* parent = nullptr);
// A vertical layout on box with these margins (none by default) and spacing.
QVBoxLayout* column(QWidget* box, int spacing, const QMargins& margins);
QVBoxLayout* column(QWidget* box, int spacing);
// Deletes every item and widget of a layout.
void clear(QLayout* layout);
// The same, the widgets hidden at once and deleted later: one of them may be running
// the handler that clears.
void clearLater(QLayout* layout);
// A block shown or hidden by a choice keeps its space while hidden: what lies below
// it does not move under the pointer.
void keepSpaceWhenHidden(QWidget* block);
// The input under its label, in a box made a child of `parent` (the widget whose layout
// takes it): a box made without one is moved there whole, its children told again.
QWidget* labelled(const QString& label, QWidget* input, QWidget* parent = nullptr);
// Widgets side by side; a width > 0 fixes a widget's width, 0 lets it take the rest.
QWidget* row(std::initializer_list<QPair<QWidget*, int>> items, QWidget* parent = nullptr);

// A search field: the magnifier at its start and the hint.
QLineEdit* searchField(const QString& hint, QWidget* parent = nullptr);
// A button at the field's end that empties it, shown while it holds text ("clearSearch",
// named "Effacer la recherche"). Drawn as the pages' other icons: Qt's own clear button
// looks its picture up in the desktop's icon theme, most of a cold first visit's cost.
QAction* addClearButton(QLineEdit* field);

}  // namespace form_fields
