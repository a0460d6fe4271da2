#pragma once

#include <QString>

#include <functional>

class QWidget;

// Asks before an action that cannot be undone: "Annuler" closes and does nothing,
// the filled confirmation button (in the danger colour when destructive) runs
// onConfirm. Does not block.
void confirmAction(QWidget* parent, const QString& question, const QString& confirmLabel,
                   std::function<void()> onConfirm, const QString& details = {}, bool destructive = false);
