#pragma once

// What bench_screens and the real window probe tap on the full dossier's screens, found
// the same way by both: each gives the button shown in the window, or none.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <QWidget>

#include "features/shared/status_button_row.h"
#include "shared/chips.h"
#include "shared/segmented_selector.h"

namespace screen_targets {

// The first of the window's widgets of this class that it shows: a page put away to be
// shown again keeps its own, hidden, and may come first.
template <typename T>
T* shownChild(QWidget* window) {
  for (T* widget : window->findChildren<T*>())
    if (widget->isVisible()) return widget;
  return nullptr;
}

// The full dossier's rooms: "Pièce 01" to "Pièce 30".
inline QString roomName(int i) { return QStringLiteral("Pièce %1").arg(i + 1, 2, 10, QChar('0')); }

// In an electricity domain: the first control's answer of that status.
inline QAbstractButton* elecStatus(QWidget* window, const QString& status) {
  auto* row = shownChild<StatusButtonRow>(window);
  return row ? row->button(status) : nullptr;
}

// In an electricity domain: the first room of the first control whose rooms are shown.
inline QAbstractButton* elecRoom(QWidget* window) {
  for (QWidget* card : window->findChildren<QWidget*>("elecPointCard"))
    if (auto* chips = card->findChild<FilterChips*>("roomFilter"); chips && chips->isVisible())
      return chips->chipFor(roomName(0));
  return nullptr;
}

// The scroll area around a widget, if any.
inline QScrollArea* scrollAreaAround(QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  return nullptr;
}

// In the termite zone "divers": the result of the finding "Élément 10", a sign of
// infestation at even k, absence at odd k. Its card is made as it comes into view: the
// page is scrolled down to it as the user does, a page at a time.
inline QAbstractButton* termiteResult(QWidget* window, int k) {
  for (;;) {
    QWidget* shown = nullptr;
    for (QWidget* card : window->findChildren<QWidget*>("constatCard")) {
      if (!card->isVisible()) continue;
      shown = card;
      auto* element = card->findChild<QLabel*>("constatElement");
      if (!element || element->text() != QStringLiteral("Élément 10")) continue;
      if (auto* result = card->findChild<SegmentedSelector*>("resultat"))
        return result->segment(k % 2 ? "absence" : "indice");
    }
    QScrollArea* area = scrollAreaAround(shown);
    QScrollBar* bar = area ? area->verticalScrollBar() : nullptr;
    if (!bar || bar->value() == bar->maximum()) return nullptr;
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
}

// In the gas pipes' controls: the answer "N" of control 1.
inline QAbstractButton* gasAnswer(QWidget* window) {
  for (QWidget* card : window->findChildren<QWidget*>("gazControlCard"))
    if (card->isVisible() && card->property("code").toString() == QStringLiteral("1"))
      return card->findChild<QPushButton*>("statut_N");
  return nullptr;
}

}  // namespace screen_targets
