#include "shared/form_fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace form_fields {

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setProperty("textStyle", "bodySmall");
  return l;
}

QWidget* labelled(const QString& label, QWidget* input) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  QLabel* text = caption(label, box);
  text->setBuddy(input);
  col->addWidget(text);
  col->addWidget(input);
  if (input->accessibleName().isEmpty()) input->setAccessibleName(label);
  return box;
}

QWidget* row(std::initializer_list<QPair<QWidget*, int>> items) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  for (const auto& [widget, width] : items) {
    if (width > 0) widget->setFixedWidth(width);
    layout->addWidget(widget, width > 0 ? 0 : 1);
  }
  return box;
}

}  // namespace form_fields
