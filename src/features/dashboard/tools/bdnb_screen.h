#pragma once

#include <QString>

#include <optional>

#include "shared/page_scaffold.h"
#include "features/dashboard/tools/bdnb_service.h"
#include "shared/json.h"

class QLabel;
class QLineEdit;
class QPushButton;
class ProgressSpinner;
class QVBoxLayout;

// "Infos BDNB": the national building database record of the building at an address,
// shown section by section. Nothing is stored.
class BdnbScreen : public PageScaffold {
  Q_OBJECT
 public:
  explicit BdnbScreen(QWidget* parent = nullptr, BdnbOptions options = BdnbOptions::fromSettings());

  void lookup(const QString& address);
  bool isLoading() const { return loading_; }
  std::optional<QString> error() const { return error_; }
  const std::optional<Json>& record() const { return record_; }

  // A value as shown: "—" for null or absent, else its text form.
  static QString valueText(const Json& object, const char* key);
  // The badge colour of an energy class ("d" is D).
  static QColor classColor(const QString& classe);

 Q_SIGNALS:
  void lookupFinished();

 private:
  void rebuild();

  BdnbOptions options_;
  QLineEdit* address_;
  QPushButton* search_;
  ProgressSpinner* spinner_;
  QLabel* errorLabel_;
  QVBoxLayout* results_;
  bool loading_ = false;
  std::optional<QString> error_;
  std::optional<Json> record_;
  QString label_;
};
