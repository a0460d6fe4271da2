/*
 * Builds a modal alert from a title and a message and opens it at once, the layouts and the dialog
 * taking ownership of the widgets made here. The caller gets the dialog back while it is still
 * open.
 */
#include "shared/alert_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

QDialog* showAlert(QWidget* parent, const QString& title, const QString& message) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName("alertDialog");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(380);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(16);
  auto* heading = new QLabel(title);
  heading->setObjectName("alertTitle");
  heading->setWordWrap(true);
  heading->setProperty("dialogTitle", true);
  column->addWidget(heading);
  auto* text = new QLabel(message);
  text->setObjectName("alertMessage");
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont font = text->font();
  // The size is given in points, worked out from 13.5 pixels at 96 dpi: 13.5 * 72 / 96 = 10.125
  // points.
  font.setPointSizeF(13.5 * 72.0 / 96.0);
  text->setFont(font);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(text);
  // Past this height the message scrolls, so the button stays in reach however long the text is.
  scroll->setMaximumHeight(360);
  column->addWidget(scroll);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton("OK");
  ok->setProperty("variant", "filled");
  ok->setDefault(true);
  buttons->addWidget(ok);
  column->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  // Returns without waiting. The pointer handed back dangles once the dialog has closed, since
  // closing deletes it.
  dialog->open();
  return dialog;
}
