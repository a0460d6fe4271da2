/*
 * Lets the user set a quote's discount as a percentage or an amount, and hands it to a callback.
 * choose() keeps the type, the two buttons, the field's label and its accepted range in step. The
 * edit session holds the one path that stores: its step refuses a bad number, then calls apply().
 * "Appliquer" and "Supprimer la remise" submit through it, closing by other means goes through
 * reject(), and "Annuler" reverts it first.
 */
#include "features/missions/remise_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

#include "shared/edit_session.h"
#include "shared/theme.h"
#include "shared/material_icons.h"
#include "shared/number_field.h"
#include "shared/text_format.h"

RemiseDialog::RemiseDialog(const QString& type, double value, QWidget* parent) : QDialog(parent), type_(type) {
  setWindowTitle("Remise");
  setModal(true);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 20, 24, 16);
  auto* title = new QLabel("Remise", this);
  title->setProperty("textStyle", "titleLarge");
  v->addWidget(title);
  v->addSpacing(8);

  auto* segments = new QHBoxLayout();
  segments->setSpacing(0);
  const QColor primary = appTheme().scheme.primary;
  const QColor onPrimary = appTheme().scheme.onPrimary;
  percent_ = new QPushButton("%", this);
  percent_->setIcon(MaterialIcons::icon("percent", 18, primary, onPrimary));
  amount_ = new QPushButton("€", this);
  amount_->setIcon(MaterialIcons::icon("euro", 18, primary, onPrimary));
  for (QPushButton* b : {percent_, amount_}) {
    b->setCheckable(true);
    b->setProperty("chip", true);
    b->setMinimumWidth(90);
    segments->addWidget(b);
  }
  segments->addStretch(1);
  v->addLayout(segments);
  v->addSpacing(12);

  fieldLabel_ = new QLabel(this);
  field_ = new NumberField(NumberField::Kind::Money, "remise", this);
  field_->setText(initialText(value));
  fieldLabel_->setBuddy(field_->lineEdit());
  // Opened to type the value.
  field_->lineEdit()->setFocus();
  v->addWidget(fieldLabel_);
  v->addWidget(field_);
  v->addSpacing(16);

  auto* actions = new QHBoxLayout();
  auto* supprimer = new QPushButton("Supprimer la remise", this);
  auto* annuler = new QPushButton("Annuler", this);
  auto* appliquer = new QPushButton("Appliquer", this);
  supprimer->setProperty("variant", "text");
  annuler->setProperty("variant", "text");
  appliquer->setProperty("variant", "filled");
  appliquer->setDefault(true);
  actions->addWidget(supprimer);
  actions->addStretch(1);
  actions->addWidget(annuler);
  actions->addWidget(appliquer);
  v->addLayout(actions);

  connect(percent_, &QPushButton::clicked, this, [this] { choose("percent"); });
  connect(amount_, &QPushButton::clicked, this, [this] { choose("amount"); });
  // An empty field counts as 0, so clearing it and applying gives a discount of 0. A refused
  // number throws the field's own message instead of reaching apply().
  edits_ = new EditSession(this, [this] {
    if (NumberField::firstRefused(this)) throw std::runtime_error(field_->message().toStdString());
    apply(Remise{type_, field_->value().value_or(0.0)});
  });
  edits_->begin(false);
  connect(field_->lineEdit(), &QLineEdit::textEdited, edits_, &EditSession::changed);

  // The type is set to percent and the field emptied, so {"percent", 0} is applied. A text cleared
  // by the program raises no textEdited, hence the explicit changed().
  connect(supprimer, &QPushButton::clicked, this, [this] {
    // No text in the field reads as 0.
    choose("percent");
    field_->clear();
    edits_->changed();
    if (edits_->submit()) accept();
  });
  // Calls QDialog::reject() directly: the override below would go through leave(), which is the
  // path that applies.
  connect(annuler, &QPushButton::clicked, this, [this] {
    edits_->revert();
    QDialog::reject();
  });
  connect(appliquer, &QPushButton::clicked, this, [this] {
    if (NumberField::firstRefused(this)) return;  // its message says what is wrong
    edits_->changed();
    if (edits_->submit()) accept();
  });
  // Comes last because it touches both buttons, the label, the field and the session. The type
  // equals type_ here, so opening the dialog does not count as an edit.
  choose(type_);
}

void RemiseDialog::reject() {
  edits_->leave([this] { QDialog::reject(); });
}

// The callback runs first: if it throws, remise_ keeps the last discount that was really accepted.
void RemiseDialog::apply(const Remise& remise) {
  if (apply_) apply_(remise);
  remise_ = remise;
}

QLineEdit* RemiseDialog::valueField() const { return field_->lineEdit(); }

QString RemiseDialog::initialText(double value) {
  if (value <= 0) return {};
  return text_format::compact(value);
}

// Both buttons are set each time, as no group makes them exclusive: clicking the one already
// checked would otherwise uncheck it. A type other than "percent" is shown as an amount.
void RemiseDialog::choose(const QString& type) {
  if (type != type_) edits_->changed();
  type_ = type;
  const bool percent = type == QLatin1String("percent");
  percent_->setChecked(percent);
  amount_->setChecked(!percent);
  fieldLabel_->setText(percent ? "Remise en %" : "Remise en € HT");
  const NumberField::Bounds bounds = NumberField::bounds(percent ? NumberField::Kind::Percent : NumberField::Kind::Money);
  field_->setRange(bounds.min, bounds.max);
}

// Returns at once, with the dialog open. The dialog deletes itself when closed, so a caller that
// keeps the pointer must guard it.
RemiseDialog* showRemiseDialog(QWidget* parent, const QString& type, double value,
                               std::function<void(const Remise&)> apply) {
  auto* dialog = new RemiseDialog(type, value, parent);
  dialog->setObjectName(QStringLiteral("remiseDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setApply(std::move(apply));
  dialog->open();
  return dialog;
}
