#include "shared/confirm_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void confirmAction(QWidget* parent, const QString& question, const QString& confirmLabel,
                   std::function<void()> onConfirm, const QString& details, bool destructive) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName("confirmDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(question);
  dialog->setMinimumWidth(380);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(16);
  auto* title = new QLabel(question);
  title->setWordWrap(true);
  title->setStyleSheet("font-size: 18px; font-weight: 600;");
  column->addWidget(title);
  if (!details.isEmpty()) {
    auto* text = new QLabel(details);
    text->setWordWrap(true);
    text->setProperty("muted", true);
    column->addWidget(text);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton("Annuler");
  cancel->setProperty("variant", "text");
  auto* confirm = new QPushButton(confirmLabel);
  confirm->setObjectName("confirmButton");
  confirm->setProperty("variant", destructive ? "danger" : "filled");
  confirm->setDefault(true);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(dialog, &QDialog::accepted, dialog, [onConfirm = std::move(onConfirm)] {
    if (onConfirm) onConfirm();
  });
  dialog->open();
}
