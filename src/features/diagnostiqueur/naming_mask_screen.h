#pragma once

#include <QString>

#include <memory>

#include "shared/page_scaffold.h"

class AppSettings;
class EditSession;
class QLabel;
class QLineEdit;

// "Masque de nommage": the two masks of mission references with a live preview
// (number 123, no client nor property) and the placeholders offered as chips.
class NamingMaskScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr const char* kMainHint = "MIS-[YYYY]-[CLIENT]-[NUM]";
  static constexpr const char* kDefaultHint = "MIS-[YYYY]-[NUM]";

  explicit NamingMaskScreen(std::shared_ptr<AppSettings> settings, QWidget* parent = nullptr);

  // The reference a mask text gives in the preview (the hint when the text is empty).
  static QString preview(const QString& maskText, const QString& hint);
  // The placeholders offered, with their descriptions.
  static const QList<QPair<QString, QString>>& variables();

  QLineEdit* mainField() const { return main_; }
  QLineEdit* defaultField() const { return default_; }
  QLabel* mainPreview() const { return mainPreview_; }
  QLabel* defaultPreview() const { return defaultPreview_; }
  // Appends a placeholder to the field tapped last (the main one at first).
  void insertVariable(const QString& placeholder);
  // Stores both masks trimmed and in capitals.
  void save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Writes both masks; throws with the cause.
  void store();
  EditSession* session_ = nullptr;
  void refreshPreviews();
  std::shared_ptr<AppSettings> settings_;
  QLineEdit* main_;
  QLineEdit* default_;
  QLabel* mainPreview_;
  QLabel* defaultPreview_;
  int target_ = 0;
};
