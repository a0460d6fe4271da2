/*
 * Keeps the echo mode as the one record of whether the text shows: the trailing action flips it
 * through setRevealed(), and refreshIcon() reads it back to choose icon and tooltip.
 */
#include "shared/password_field.h"

#include <QAction>
#include <QEvent>

#include "shared/material_icons.h"
#include "shared/theme.h"

PasswordField::PasswordField(QWidget* parent) : QLineEdit(parent), reveal_(new QAction(this)) {
  setEchoMode(QLineEdit::Password);
  reveal_->setObjectName("revealPassword");
  addAction(reveal_, QLineEdit::TrailingPosition);
  connect(reveal_, &QAction::triggered, this, [this] { setRevealed(!isRevealed()); });
  refreshIcon();
}

void PasswordField::setRevealed(bool on) {
  setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
  refreshIcon();
}

void PasswordField::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshIcon();
}

// Shows what the next click would do, so it runs after the echo mode has changed; the icon is
// drawn in a theme colour, hence the calls on palette and style changes.
void PasswordField::refreshIcon() {
  const bool shown = isRevealed();
  reveal_->setIcon(MaterialIcons::icon(shown ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), 20,
                                       AppThemeController::instance().theme().scheme.onSurfaceVariant));
  reveal_->setToolTip(shown ? QStringLiteral("Masquer le mot de passe") : QStringLiteral("Afficher le mot de passe"));
}
