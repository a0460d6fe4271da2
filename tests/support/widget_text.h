#pragma once

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

// The texts of every label inside a widget, in creation order.
inline QStringList labelTexts(const QWidget* widget) {
  QStringList texts;
  for (const QLabel* l : widget->findChildren<QLabel*>()) texts << l->text();
  return texts;
}

// The first button inside a widget showing that text (and not hidden inside it).
inline QPushButton* buttonWithText(const QWidget* widget, const QString& text) {
  for (QPushButton* b : widget->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisibleTo(widget)) return b;
  return nullptr;
}
