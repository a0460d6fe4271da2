#pragma once

#include <QString>

#include <memory>

#include "shared/page_scaffold.h"
#include "services/email_templates.h"

class ChoiceChips;
class ChipWrap;
class DriftDb;
class EditSession;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Templates Email": the four e-mail templates of the current profile, edited one at a
// time, with tags to insert; stored on "Enregistrer" and on leaving the page.
class EmailTemplatesScreen : public PageScaffold {
  Q_OBJECT
 public:
  static constexpr const char* kTitle = "Templates Email";
  explicit EmailTemplatesScreen(std::shared_ptr<DriftDb> db, QWidget* parent = nullptr);

  bool isLoading() const { return subject_ == nullptr; }
  QString currentKey() const { return currentKey_; }
  ChoiceChips* templateChips() const { return chips_; }
  QLabel* fullLabel() const { return fullLabel_; }
  QLineEdit* subjectField() const { return subject_; }
  QPlainTextEdit* bodyField() const { return body_; }
  QPushButton* resetButton() const { return reset_; }
  // The chips of one tag category ("commun", "dpe", "mesurage", "facture").
  ChipWrap* tagChips(const QString& category) const;
  // The working copy, with what the fields hold.
  EmailTemplateMap workingTemplates();

  // The tag into the field tapped last (the body at first): over the selection, at the
  // cursor, or at the end when the field has no cursor yet.
  void insertTag(const QString& tag);
  void selectTemplate(const QString& key);
  void resetTemplate();
  void save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void buildForm();
  void captureFields();
  void applyToFields();
  // Writes the working copy; throws with the cause.
  void store();
  void edited();
  std::shared_ptr<DriftDb> db_;
  QString profileId_;
  EmailTemplateMap templates_ = defaultEmailTemplates();
  QString currentKey_ = "rapport";
  bool bodyIsTarget_ = true;
  bool subjectHasCursor_ = false;
  bool bodyHasCursor_ = false;
  ChoiceChips* chips_ = nullptr;
  QLabel* fullLabel_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  QPushButton* reset_ = nullptr;
  QList<QPair<QString, ChipWrap*>> tagChips_;
  EditSession* session_ = nullptr;
  bool applying_ = false;
};
