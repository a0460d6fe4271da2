#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <utility>

class QButtonGroup;
class NumberField;
class QLineEdit;
class QLabel;
class QPushButton;

// A discount: its type ("percent" or "amount") and value.
using Remise = std::pair<QString, double>;

// Asks for the quote's discount. No check on the value: the quote itself treats
// 0 or less as no discount and never lets the total go below 0.
class RemiseDialog : public QDialog {
  Q_OBJECT
 public:
  RemiseDialog(const QString& type, double value, QWidget* parent = nullptr);

  // What the dialog closed with; nothing when cancelled or dismissed.
  const std::optional<Remise>& remise() const { return remise_; }
  QString chosenType() const { return type_; }
  QLineEdit* valueField() const;
  QLabel* valueLabel() const { return fieldLabel_; }
  QPushButton* percentButton() const { return percent_; }
  QPushButton* amountButton() const { return amount_; }

  // The field's initial text for a stored value.
  static QString initialText(double value);

 private:
  void choose(const QString& type);
  QString type_;
  std::optional<Remise> remise_;
  NumberField* field_ = nullptr;
  QLabel* fieldLabel_ = nullptr;
  QPushButton* percent_ = nullptr;
  QPushButton* amount_ = nullptr;
};

std::optional<Remise> showRemiseDialog(QWidget* parent, const QString& type, double value);
