/*
 * Builds the login and account-creation dialogs on a shared base. Each constructor creates its
 * fields and then hands them to frame(), which adds the heading, the buttons and the tracking of
 * edits. Confirming emits submitted() and keeps the dialog open with its button disabled until the
 * receiver calls answered() with the outcome. reject() goes through the edit session, while the
 * cancel button and an accepted answer close the dialog without it.
 */
#include "features/rapports/templates/espace_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shared/edit_session.h"
#include "shared/form_fields.h"

namespace {

// The hints only advise the input method; the echo mode is what masks a password on screen.
QLineEdit* addField(QVBoxLayout* column, const QString& label, Qt::InputMethodHints hints, bool hidden = false) {
  auto* field = new QLineEdit;
  field->setInputMethodHints(hints);
  if (hidden) field->setEchoMode(QLineEdit::Password);
  field->setAccessibleName(label);
  column->addWidget(form_fields::labelled(label, field));
  return field;
}

}  // namespace

void EspaceDialog::frame(const QString& title, QWidget* fields, const QString& confirmLabel) {
  setWindowTitle(title);
  setModal(true);
  setMinimumWidth(380);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 20, 24, 16);
  v->setSpacing(12);
  auto* heading = new QLabel(title);
  heading->setProperty("textStyle", "titleLarge");
  heading->setWordWrap(true);
  v->addWidget(heading);
  v->addWidget(fields, 1);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new QPushButton("Annuler");
  cancel->setProperty("variant", "text");
  confirm_ = new QPushButton(confirmLabel);
  confirm_->setProperty("variant", "filled");
  actions->addWidget(cancel);
  actions->addWidget(confirm_);
  v->addLayout(actions);
  edits_ = new EditSession(this);
  edits_->begin(true);
  // The search is recursive but runs once, so the fields must already sit inside the widget passed
  // to frame(): one added later would go untracked. textEdited fires for typing, not for
  // setText().
  for (QLineEdit* field : fields->findChildren<QLineEdit*>())
    connect(field, &QLineEdit::textEdited, edits_, &EditSession::changed);
  connect(cancel, &QPushButton::clicked, this, [this] {
    edits_->revert();
    // Closes through done(), because reject() is overridden to consult the edit session first.
    done(QDialog::Rejected);
  });
  connect(confirm_, &QPushButton::clicked, this, [this] {
    // Blocks a second submission while the first is pending. answered() enables the button again,
    // so it must be called after a refusal too.
    confirm_->setEnabled(false);
    Q_EMIT submitted();
  });
}

void EspaceDialog::answered(bool accepted) {
  confirm_->setEnabled(true);
  if (!accepted) return;
  edits_->revert();
  accept();
}

void EspaceDialog::reject() {
  edits_->leave([this] { QDialog::reject(); });
}

EspaceLoginDialog::EspaceLoginDialog(const QString& email, QWidget* parent) : EspaceDialog(parent) {
  setObjectName("espaceLoginDialog");
  auto* fields = new QWidget;
  auto* column = form_fields::column(fields, 12);
  email_ = addField(column, "Email", Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  email_->setText(email);
  password_ = addField(column, "Mot de passe", Qt::ImhHiddenText | Qt::ImhSensitiveData, true);
  frame("Connexion à l'Espace modèle de rapport", fields, "Se connecter");
  connect(password_, &QLineEdit::returnPressed, confirmButton(), &QPushButton::click);
}

EspaceRegisterDialog::EspaceRegisterDialog(QWidget* parent) : EspaceDialog(parent) {
  setObjectName("espaceRegisterDialog");
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* fields = new QWidget;
  auto* column = form_fields::column(fields, 12);
  prenom_ = addField(column, "Prénom", Qt::ImhNone);
  nom_ = addField(column, "Nom", Qt::ImhNone);
  email_ = addField(column, "Email", Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  mobile_ = addField(column, "Mobile (06/07…)", Qt::ImhDialableCharactersOnly);
  password_ = addField(column, "Mot de passe (6 caractères min.)", Qt::ImhHiddenText | Qt::ImhSensitiveData, true);
  column->addStretch(1);
  // Must come before frame(), which looks for the line edits inside the scroll area.
  scroll->setWidget(fields);
  frame("Créer un compte", scroll, "Créer le compte");
}
