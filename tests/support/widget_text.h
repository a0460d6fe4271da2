#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <tuple>
#include <vector>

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

// What a page shows as the user reads it: each label, button and field shown with its text,
// a button's checked state, a bar's value, a widget's accessible name, "current" mark,
// accent colour and disabled state; top to bottom,
// then left to right, what is placed in a scrolled content after what lies outside it.
// Two pages showing the same thing give the same list, however their widgets were made.
inline QStringList shownTexts(const QWidget* page) {
  std::vector<std::tuple<int, int, int, QString>> items;
  for (const QWidget* w : page->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(page)) continue;
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
      text = button->text() + (button->isChecked() ? QStringLiteral(" [coché]") : QString());
    if (const auto* field = qobject_cast<const QLineEdit*>(w)) text = field->text();
    if (const auto* bar = qobject_cast<const QProgressBar*>(w)) text = QString::number(bar->value());
    if (!w->accessibleName().isEmpty()) text += " [" + w->accessibleName() + ']';
    if (w->property("current").toBool()) text += QStringLiteral(" [actuel]");
    if (const QVariant accent = w->property("accentColor"); accent.isValid())
      text += " [" + accent.value<QColor>().name(QColor::HexArgb) + ']';
    if (text.isEmpty()) continue;
    if (!w->isEnabled()) text += QStringLiteral(" [désactivé]");
    const QWidget* origin = page;
    int area = 0;
    for (const QWidget* a = w->parentWidget(); a && a != page; a = a->parentWidget()) {
      const QWidget* viewport = a->parentWidget();
      const auto* scroll = viewport ? qobject_cast<const QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
      if (scroll && scroll->viewport() == viewport) {
        origin = a;
        area = 1;
        break;
      }
    }
    const QPoint at = w->mapTo(origin, QPoint(0, 0));
    items.emplace_back(area, at.y(), at.x(), text);
  }
  std::sort(items.begin(), items.end());
  QStringList texts;
  for (const auto& item : items) texts << std::get<3>(item);
  return texts;
}
