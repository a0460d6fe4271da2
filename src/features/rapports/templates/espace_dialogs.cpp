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

QLineEdit* addField(QVBoxLayout* column, const QString& label, Qt::InputMethodHints hints, bool hidden = false) {
  auto* field = new QLineEdit;
  field->setInputMethodHints(hints);
  if (hidden) field->setEchoMode(QLineEdit::Password);
  field->setAccessibleName(label);
  column->addWidget(form_fields::labelled(label, field));
  return field;
}

// Title, then the fields, then "Annuler" and the confirming button. What is typed in the
// fields is asked about before Escape or the page going away drops it; "Annuler" drops it.
QVBoxLayout* dialogFrame(QDialog* dialog, const QString& title, QWidget* fields, const QString& confirmLabel,
                         QPushButton** confirm, EditSession* edits) {
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  auto* v = new QVBoxLayout(dialog);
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
  *confirm = new QPushButton(confirmLabel);
  (*confirm)->setProperty("variant", "filled");
  actions->addWidget(cancel);
  actions->addWidget(*confirm);
  v->addLayout(actions);
  edits->begin(true);
  for (QLineEdit* field : fields->findChildren<QLineEdit*>())
    QObject::connect(field, &QLineEdit::textEdited, edits, &EditSession::changed);
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, edits] {
    edits->revert();
    dialog->done(QDialog::Rejected);
  });
  QObject::connect(*confirm, &QPushButton::clicked, dialog, [dialog, edits] {
    edits->revert();
    dialog->accept();
  });
  return v;
}

}  // namespace

EspaceLoginDialog::EspaceLoginDialog(const QString& email, QWidget* parent) : QDialog(parent) {
  auto* fields = new QWidget;
  auto* column = form_fields::column(fields, 12);
  email_ = addField(column, "Email", Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
  email_->setText(email);
  password_ = addField(column, "Mot de passe", Qt::ImhHiddenText | Qt::ImhSensitiveData, true);
  edits_ = new EditSession(this);
  dialogFrame(this, "Connexion à l'Espace modèle de rapport", fields, "Se connecter", &confirm_, edits_);
  connect(password_, &QLineEdit::returnPressed, confirm_, &QPushButton::click);
  setMinimumWidth(380);
}

EspaceRegisterDialog::EspaceRegisterDialog(QWidget* parent) : QDialog(parent) {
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
  scroll->setWidget(fields);
  edits_ = new EditSession(this);
  dialogFrame(this, "Créer un compte", scroll, "Créer le compte", &confirm_, edits_);
  setMinimumWidth(380);
}

void EspaceLoginDialog::reject() {
  edits_->leave([this] { QDialog::reject(); });
}

void EspaceRegisterDialog::reject() {
  edits_->leave([this] { QDialog::reject(); });
}
