#pragma once

// What bench_screens and the real window probe tap on the full dossier's screens, found
// the same way by both: each gives the button shown in the window, or none.

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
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

// In the termite zone "divers": the result of the finding "Élément 10", a sign of
// infestation at even k, absence at odd k.
inline QAbstractButton* termiteResult(QWidget* window, int k) {
  for (QWidget* card : window->findChildren<QWidget*>("constatCard")) {
    auto* element = card->findChild<QLabel*>("constatElement");
    if (!card->isVisible() || !element || element->text() != QStringLiteral("Élément 10")) continue;
    if (auto* result = card->findChild<SegmentedSelector*>("resultat")) return result->segment(k % 2 ? "absence" : "indice");
  }
  return nullptr;
}

// In the gas pipes' controls: the answer "N" of control 1.
inline QAbstractButton* gasAnswer(QWidget* window) {
  for (QWidget* card : window->findChildren<QWidget*>("gazControlCard"))
    if (card->isVisible() && card->property("code").toString() == QStringLiteral("1"))
      return card->findChild<QPushButton*>("statut_N");
  return nullptr;
}

}  // namespace screen_targets
