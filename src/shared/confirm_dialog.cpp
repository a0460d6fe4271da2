#include "shared/confirm_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/edit_session.h"

namespace {

// A dialog holding a form (an edit session of its own): Escape and its window's ✕ leave it
// through the form, which stores a stored element's edits and asks before a new one is
// dropped; its cancel button drops them, as it says.
class FrameDialog : public QDialog {
 public:
  using QDialog::QDialog;
  // The form's session: one made as the dialog's child, or one the page holds and named for it.
  EditSession* form() const {
    return named ? named.data() : findChild<EditSession*>(QString(), Qt::FindDirectChildrenOnly);
  }
  void reject() override {
    if (EditSession* edits = form()) return edits->leave([this] { QDialog::reject(); });
    QDialog::reject();
  }
  QPointer<EditSession> named;

 protected:
  // A window takes its layout's least height, not the height its wrapped texts ask for its
  // width: a long question would lose its first and last lines.
  void showEvent(QShowEvent* event) override {
    if (QLayout* column = layout(); column && column->hasHeightForWidth()) {
      column->activate();
      if (const int tall = column->totalHeightForWidth(width()); tall > height()) resize(width(), tall);
    }
    QDialog::showEvent(event);
  }
};

}  // namespace

QDialog* dialogFrame(QWidget* parent, const QString& title, const QString& objectName) {
  auto* dialog = new FrameDialog(parent);
  dialog->setObjectName(objectName);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(380);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(16);
  auto* heading = new QLabel(title);
  heading->setWordWrap(true);
  heading->setProperty("dialogTitle", true);
  column->addWidget(heading);
  return dialog;
}

QPushButton* addDialogButtons(QDialog* dialog, const QString& confirmLabel, const char* confirmVariant,
                              const QString& cancelLabel) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (!cancelLabel.isEmpty()) {
    auto* cancel = new QPushButton(cancelLabel);
    cancel->setProperty("variant", "text");
    buttons->addWidget(cancel);
    cancel->setObjectName("cancelButton");
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] {
      if (auto* frame = dynamic_cast<FrameDialog*>(dialog); frame && frame->form()) frame->form()->revert();
      dialog->done(QDialog::Rejected);
    });
  }
  auto* confirm = new QPushButton(confirmLabel);
  confirm->setObjectName("confirmButton");
  confirm->setProperty("variant", confirmVariant);
  confirm->setDefault(true);
  buttons->addWidget(confirm);
  static_cast<QVBoxLayout*>(dialog->layout())->addLayout(buttons);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  return confirm;
}

void confirmAction(QWidget* parent, const QString& question, const QString& confirmLabel,
                   std::function<void()> onConfirm, const QString& details, bool destructive) {
  QDialog* dialog = dialogFrame(parent, question, "confirmDialog");
  if (!details.isEmpty()) {
    auto* text = new QLabel(details);
    text->setWordWrap(true);
    text->setProperty("muted", true);
    dialog->layout()->addWidget(text);
  }
  addDialogButtons(dialog, confirmLabel, destructive ? "danger" : "filled");
  QObject::connect(dialog, &QDialog::accepted, dialog, [onConfirm = std::move(onConfirm)] {
    if (onConfirm) onConfirm();
  });
  dialog->open();
}

void showInfoDialog(QWidget* parent, const QString& title, const QString& text, const QString& buttonLabel) {
  QDialog* dialog = dialogFrame(parent, title, "infoDialog");
  auto* body = new QLabel(text);
  body->setObjectName("infoText");
  body->setWordWrap(true);
  body->setTextFormat(Qt::PlainText);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* scroll = new QScrollArea;
  scroll->setWidget(body);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumHeight(360);
  scroll->setMinimumHeight(std::min(360, body->sizeHint().height() + 4));
  dialog->layout()->addWidget(scroll);
  addDialogButtons(dialog, buttonLabel, "text", {});
  dialog->open();
}

void confirmAbandonNewElement(QWidget* parent, std::function<void()> onAbandon) {
  QDialog* dialog = dialogFrame(parent, QStringLiteral("Abandonner ce nouvel élément ?"), "abandonDialog");
  QPushButton* oui = addDialogButtons(dialog, QStringLiteral("Oui"), "danger", QStringLiteral("Non"));
  QObject::connect(oui, &QPushButton::clicked, parent, [onAbandon = std::move(onAbandon)] { onAbandon(); });
  dialog->open();
}

void leaveDialogThrough(QDialog* dialog, EditSession* edits) {
  if (auto* frame = dynamic_cast<FrameDialog*>(dialog)) frame->named = edits;
}
