/*
 * Lays out three prefilled fields in a scrolling area and reports every edit to an EditSession,
 * which guards the ways out. Sending checks the recipient and then accepts; cancelling or closing
 * goes through reject(), which hands the decision to the session. The caller reads the fields
 * through the accessors after the dialog is accepted.
 */
#include "features/rapports/report_email_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "shared/confirm_dialog.h"
#include "shared/edit_session.h"
#include "shared/material_icons.h"
#include "shared/snack_bar.h"
#include "shared/theme.h"

namespace {

// The layout makes the returned box the parent of both label and field, so whoever places the box
// owns all three.
QWidget* captioned(const QString& caption, QWidget* field) {
  auto* box = new QWidget;
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* label = new QLabel(caption);
  label->setProperty("textStyle", "bodySmall");
  col->addWidget(label);
  col->addWidget(field);
  return box;
}

}  // namespace

ReportEmailDialog::ReportEmailDialog(const QString& label, const QString& recipient, const QString& subject,
                                     const QString& body, QWidget* parent)
    : QDialog(parent) {
  setObjectName("reportEmailDialog");
  setWindowTitle(QStringLiteral("Envoyer « ") + label + QStringLiteral(" »"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(windowTitle());
  title->setProperty("textStyle", "titleLarge");
  title->setWordWrap(true);
  layout->addWidget(title);

  auto* content = new QWidget;
  content->setFixedWidth(480);
  auto* fields = new QVBoxLayout(content);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(10);
  recipient_ = new QLineEdit(recipient);
  recipient_->setObjectName("destinataire");
  subject_ = new QLineEdit(subject);
  subject_->setObjectName("sujet");
  body_ = new QPlainTextEdit(body);
  body_->setObjectName("message");
  // Room for eight lines of text in the current font, plus 16 pixels for the surroundings.
  body_->setMinimumHeight(body_->fontMetrics().lineSpacing() * 8 + 16);
  fields->addWidget(captioned(QStringLiteral("Destinataire"), recipient_));
  fields->addWidget(captioned(QStringLiteral("Sujet"), subject_));
  fields->addWidget(captioned(QStringLiteral("Message"), body_));
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The horizontal bar is off, so the area must hold the 480 pixels of content and the vertical
  // bar side by side, or the right edge of the fields would be cut.
  scroll->setMinimumWidth(480 + scroll->verticalScrollBar()->sizeHint().width());
  layout->addWidget(scroll, 1);

  QPushButton* send = addDialogButtons(this, QStringLiteral("Envoyer"), "filled");
  send->setObjectName("envoyer");
  send->setIcon(MaterialIcons::icon("send", 18, appTheme().scheme.onPrimary));
  // The e-mail is a new element: nothing is kept of it but by sending it.
  edits_ = new EditSession(this);
  edits_->begin(true);
  // textEdited fires for typing only, not for setText(). The message has no such signal, so
  // textChanged is used, connected after the initial text is set so that the prefill does not
  // count as an edit.
  for (QLineEdit* field : {recipient_, subject_})
    connect(field, &QLineEdit::textEdited, edits_, &EditSession::changed);
  connect(body_, &QPlainTextEdit::textChanged, edits_, &EditSession::changed);
  // The direct link to accept() has to go, or a click would close the dialog even with an empty
  // recipient.
  disconnect(send, &QPushButton::clicked, this, &QDialog::accept);
  connect(send, &QPushButton::clicked, this, [this] {
    if (recipient_->text().trimmed().isEmpty()) {
      SnackBar::showMessage(this, QStringLiteral("Renseignez le destinataire."));
      return;
    }
    edits_->revert();
    accept();
  });
}

void ReportEmailDialog::reject() {
  // Escape and the window's close button arrive here too. The base class is called explicitly: a
  // plain reject() in the callback would come back to this method.
  edits_->leave([this] { QDialog::reject(); });
}

// The text is returned as it stands in the field; the trimming done when sending serves only the
// test for emptiness.
QString ReportEmailDialog::recipient() const { return recipient_->text(); }
QString ReportEmailDialog::subject() const { return subject_->text(); }
QString ReportEmailDialog::body() const { return body_->toPlainText(); }
