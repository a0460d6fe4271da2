/*
 * Builds the import dialogs on one private constructor, which lays out the icon, title, text and
 * button row; the factories then add their buttons and show the dialog. They show it with open(),
 * so the caller goes on at once and the user's answer arrives through signals. A returned pointer
 * must not be kept past closing, since the dialog then deletes itself.
 */
#include "features/clients/import_message_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/theme.h"
#include "features/clients/import_format_error.h"
#include "shared/material_icons.h"
#include "platform/error_text.h"

// The labels and the button row start without a parent; adding them to the column, which is
// installed on the dialog, makes the dialog their owner.
ImportMessageDialog::ImportMessageDialog(QWidget* parent, const QString& icon, const QString& title,
                                         const QString& content)
    : QDialog(parent), title_(new QLabel(title)), content_(new QLabel(content)), buttons_(new QHBoxLayout) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  setMinimumWidth(380);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(16);
  if (!icon.isEmpty()) {
    auto* glyph = new QLabel;
    glyph->setPixmap(MaterialIcons::pixmap(icon, 24, AppThemeController::instance().theme().scheme.primary));
    column->addWidget(glyph, 0, Qt::AlignHCenter);
  }
  title_->setWordWrap(true);
  title_->setProperty("dialogTitle", true);
  if (!icon.isEmpty()) title_->setAlignment(Qt::AlignHCenter);
  column->addWidget(title_);
  content_->setWordWrap(true);
  content_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(content_);
  // The stretch goes in first, so buttons added later are pushed to the end of the row, in the
  // order of the addButton calls.
  buttons_->addStretch(1);
  column->addLayout(buttons_);
}

QPushButton* ImportMessageDialog::addButton(const QString& text, const char* variant) {
  auto* button = new QPushButton(text);
  button->setProperty("variant", variant);
  buttons_->addWidget(button);
  return button;
}

ImportMessageDialog* ImportMessageDialog::confirm(QWidget* parent, const QString& content,
                                                  const QString& confirmLabel, std::function<void()> onConfirm) {
  auto* d = new ImportMessageDialog(parent, "upload_file", "Confirmer l'import", content);
  d->setObjectName("importConfirmDialog");
  d->cancel_ = d->addButton("Annuler", "text");
  d->accept_ = d->addButton(confirmLabel, "filled");
  // Enter presses the confirm button unless another button holds the focus.
  d->accept_->setDefault(true);
  connect(d->cancel_, &QPushButton::clicked, d, &QDialog::reject);
  connect(d->accept_, &QPushButton::clicked, d, &QDialog::accept);
  // Tied to accepted, so "Annuler", Escape and the window's close button, which all reject, never
  // run onConfirm. An empty function is allowed and skipped.
  connect(d, &QDialog::accepted, d, [onConfirm = std::move(onConfirm)] {
    if (onConfirm) onConfirm();
  });
  d->open();
  return d;
}

ImportMessageDialog* ImportMessageDialog::done(QWidget* parent, const QString& summary, const QString& title) {
  // The empty icon leaves out the glyph and keeps the title from being centred. Only accept_ is
  // set here, so cancelButton() stays null, as in the error dialog.
  auto* d = new ImportMessageDialog(parent, {}, title, summary);
  d->setObjectName("importDoneDialog");
  d->accept_ = d->addButton("OK", "text");
  connect(d->accept_, &QPushButton::clicked, d, &QDialog::accept);
  d->open();
  return d;
}

ImportMessageDialog* ImportMessageDialog::error(QWidget* parent, const QString& text) {
  auto* d = new ImportMessageDialog(parent, {}, "Erreur", text);
  d->setObjectName("importErrorDialog");
  d->accept_ = d->addButton(QString::fromUtf8("Réessayer"), "text");
  connect(d->accept_, &QPushButton::clicked, d, &QDialog::accept);
  d->open();
  return d;
}

// The dynamic type decides: an empty file shows "Ce fichier est vide." alone, while one that
// cannot be opened shows the prefix followed by userErrorText's wording.
QString ImportMessageDialog::errorText(const std::exception& e, const QString& prefix) {
  if (const auto* format = dynamic_cast<const ImportFormatError*>(&e)) return format->message();
  return prefix + userErrorText(e);
}

QString ImportMessageDialog::title() const { return title_->text(); }
QString ImportMessageDialog::content() const { return content_->text(); }
