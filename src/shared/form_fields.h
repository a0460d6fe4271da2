#pragma once

#include <QPair>
#include <QString>

#include <initializer_list>

class QLabel;
class QWidget;

// Building blocks of the entry forms.
namespace form_fields {

// A small caption (12 px) in the secondary text colour.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// The input under its label.
QWidget* labelled(const QString& label, QWidget* input);
// Widgets side by side; a width > 0 fixes a widget's width, 0 lets it take the rest.
QWidget* row(std::initializer_list<QPair<QWidget*, int>> items);

}  // namespace form_fields
