/*
 * A combo box of degradation natures that elides its text to the width of its field, shownText
 * measuring it and paintEvent drawing it.
 */
#include "features/plomb/nature_picker.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "features/plomb/unite_diag_crep.h"

NaturePicker::NaturePicker(QWidget* parent) : QComboBox(parent) {
  // Set before the items: with a placeholder present, Qt leaves the box without a current item
  // instead of selecting the first one added.
  setPlaceholderText("Nature de la dégradation (obligatoire)");
  for (const crep::Nature& n : crep::natures()) addItem(n.label, n.value);
}

QString NaturePicker::fullText() const { return currentIndex() < 0 ? placeholderText() : currentText(); }

QString NaturePicker::shownText() const {
  // The style is asked for the text field alone, so the arrow and frame take no part in the width.
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  return fontMetrics().elidedText(fullText(), Qt::ElideRight, field.width());
}

// As QComboBox paints itself, with the text cut to the field.
void NaturePicker::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  if (currentIndex() < 0 && !placeholderText().isEmpty())
    option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
  // Replaces the full text that initStyleOption put there, before the label is drawn.
  option.currentText = shownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
