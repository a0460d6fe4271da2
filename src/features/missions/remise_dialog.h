#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class EditSession;
class QButtonGroup;
class NumberField;
class QLineEdit;
class QLabel;
class QPushButton;

// A discount: its type ("percent" or "amount") and value.
using Remise = std::pair<QString, double>;

// Asks for the quote's discount. No check on the value but its field's own: the quote
// itself treats 0 or less as no discount and never lets the total go below 0.
// "Annuler" drops what was typed; every other way out (Escape, the page or the window
// going away) applies it, as "Appliquer" does.
class RemiseDialog : public QDialog {
  Q_OBJECT
 public:
  RemiseDialog(const QString& type, double value, QWidget* parent = nullptr);

  // What the dialog applied last; nothing while it has applied nothing.
  const std::optional<Remise>& remise() const { return remise_; }
  QString chosenType() const { return type_; }
  QLineEdit* valueField() const;
  QLabel* valueLabel() const { return fieldLabel_; }
  QPushButton* percentButton() const { return percent_; }
  QPushButton* amountButton() const { return amount_; }

  // The field's initial text for a stored value.
  static QString initialText(double value);
  void reject() override;

  // Receives the discount each time the dialog applies one; throws when it cannot be kept
  // (the dialog then stays with what was typed, saying why).
  void setApply(std::function<void(const Remise&)> apply) { apply_ = std::move(apply); }

 private:
  void choose(const QString& type);
  void apply(const Remise& remise);
  QString type_;
  std::optional<Remise> remise_;
  NumberField* field_ = nullptr;
  QLabel* fieldLabel_ = nullptr;
  QPushButton* percent_ = nullptr;
  QPushButton* amount_ = nullptr;
  EditSession* edits_ = nullptr;
  std::function<void(const Remise&)> apply_;
};

// Opens the dialog over parent (its page): apply receives the discount each time the
// dialog applies one, and may throw to keep it open with what was typed.
RemiseDialog* showRemiseDialog(QWidget* parent, const QString& type, double value,
                               std::function<void(const Remise&)> apply);
