#pragma once

#include <QString>

#include <functional>

class EditSession;
class QDialog;
class QPushButton;
class QWidget;

// Asks before an action that cannot be undone: "Annuler" closes and does nothing,
// the filled confirmation button (in the danger colour when destructive) runs
// onConfirm. Does not block.
void confirmAction(QWidget* parent, const QString& question, const QString& confirmLabel,
                   std::function<void()> onConfirm, const QString& details = {}, bool destructive = false);

// A form left with a new element typed but not added: "Abandonner ce nouvel élément ?"
// with "Oui", which runs onAbandon, and "Non", which stays. Does not block.
void confirmAbandonNewElement(QWidget* parent, std::function<void()> onAbandon);

// Tells something: a title, a text (scrolled when long) and one button that closes.
// Does not block.
void showInfoDialog(QWidget* parent, const QString& title, const QString& text,
                    const QString& buttonLabel = QStringLiteral("OK"));

// The frame the application's dialogs share: a dialog (deleted when closed) with its title
// in large type at the top of a vertical layout, to which the caller adds its content. A
// form in it binds its fields through an edit session made as the dialog's child: Escape
// and the window's ✕ then leave through it, the cancel button drops what was typed.
QDialog* dialogFrame(QWidget* parent, const QString& title, const QString& objectName);
// The row of buttons at the bottom: an optional cancel button that rejects, and the confirm
// button ("filled", "danger" or "text") that accepts and is returned.
QPushButton* addDialogButtons(QDialog* dialog, const QString& confirmLabel, const char* confirmVariant,
                              const QString& cancelLabel = QStringLiteral("Annuler"));

// A dialog of dialogFrame whose form's session the page holds (its messages then show over
// the page): the dialog is left through it as through a session made as its child.
void leaveDialogThrough(QDialog* dialog, EditSession* edits);
