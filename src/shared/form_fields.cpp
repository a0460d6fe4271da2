/*
 * Builds the labels, boxes, layouts and search inputs that forms are assembled from. Text widgets
 * get their look from the "textStyle" property and icons take their colour from the theme, so
 * nothing is stored here between calls. The caller places what it gets and passes the parent that
 * is to own it.
 */
#include "shared/form_fields.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "shared/material_icons.h"
#include "shared/text_label.h"

namespace form_fields {

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new TextLabel(text, parent);
  l->setProperty("textStyle", "bodySmall");
  return l;
}

QLabel* text(const QString& value, const char* textStyle, QWidget* parent) {
  auto* l = new TextLabel(value, parent);
  // With a null style the property stays unset, so no "textStyle" rule applies.
  if (textStyle) l->setProperty("textStyle", textStyle);
  l->setWordWrap(true);
  return l;
}

QVBoxLayout* column(QWidget* box, int spacing, const QMargins& margins) {
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(margins);
  col->setSpacing(spacing);
  return col;
}

// A default QMargins is zero on all four sides, which replaces the margins the widget style would
// give a layout.
QVBoxLayout* column(QWidget* box, int spacing) { return column(box, spacing, QMargins()); }

void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // A layout item does not own its widget: deleting the item alone would leave the widget alive
    // in its parent.
    delete item->widget();
    delete item;
  }
}

void clearLater(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop; hidden now, the widget is not painted over what the
      // layout receives next.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

QWidget* labelled(const QString& label, QWidget* input, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  QLabel* text = caption(label, box);
  // A mnemonic in the label moves the focus to the input.
  text->setBuddy(input);
  col->addWidget(text);
  col->addWidget(input);
  // A name the caller has already given the input wins over the label.
  if (input->accessibleName().isEmpty()) input->setAccessibleName(label);
  return box;
}

QWidget* row(std::initializer_list<QPair<QWidget*, int>> items, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  for (const auto& [widget, width] : items) {
    // With 120 and 0 in a row 400 px wide, the first takes 120, the gap 12 and the second 268.
    // Several widgets of width 0 share the rest with equal stretch.
    if (width > 0) widget->setFixedWidth(width);
    // Top-aligned: a caption stays level with its neighbours' when its field is shorter.
    layout->addWidget(widget, width > 0 ? 0 : 1, Qt::AlignTop);
  }
  return box;
}

QLineEdit* searchField(const QString& hint, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setPlaceholderText(hint);
  field->setAccessibleName(hint);
  field->addAction(MaterialIcons::icon("search", 20, appTheme().scheme.onSurfaceVariant), QLineEdit::LeadingPosition);
  return field;
}

QAction* addClearButton(QLineEdit* field) {
  // Called again at each theme change, so the icon is drawn in the colour then in force.
  const auto icon = [] { return MaterialIcons::icon("close", 20, appTheme().scheme.onSurfaceVariant); };
  QAction* clear = field->addAction(icon(), QLineEdit::TrailingPosition);
  clear->setObjectName(QStringLiteral("clearSearch"));
  clear->setText(QStringLiteral("Effacer la recherche"));
  // textChanged reports later edits only, so text already in the field is accounted for here.
  clear->setVisible(!field->text().isEmpty());
  QObject::connect(clear, &QAction::triggered, field, &QLineEdit::clear);
  QObject::connect(field, &QLineEdit::textChanged, clear, [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
  QObject::connect(&AppThemeController::instance(), &AppThemeController::changed, clear, [clear, icon] { clear->setIcon(icon()); });
  return clear;
}

void keepSpaceWhenHidden(QWidget* block) {
  QSizePolicy policy = block->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  block->setSizePolicy(policy);
}

}  // namespace form_fields
