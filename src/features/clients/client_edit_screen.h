#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "shared/auto_save_page.h"
#include "features/clients/client_form_model.h"
#include "features/diagnostiqueur/company_search_service.h"

class ClientNommageSection;
class ClientTarifsSection;
class CompanySuggestions;
class ClientsRepository;
class FormSectionCard;
class InlineCompanyLookup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// Creates or edits a client. A new client is made by "Enregistrer" only (leaving
// it typed asks first); a stored one saves every change 1.5 s after the last, and
// leaving the form, by any way, saves what is pending. A failed save is said, and
// the edit stays pending.
class ClientEditScreen : public AutoSavePage {
  Q_OBJECT
 public:
  ClientEditScreen(std::shared_ptr<ClientsRepository> repo, std::optional<QString> clientId,
                   CompanySearchService companies = {}, std::unique_ptr<SaveTimer> timer = std::make_unique<QtSaveTimer>(),
                   QWidget* parent = nullptr);
  ~ClientEditScreen() override;

  ClientFormModel& model() { return *model_; }
  QLineEdit* field(ClientFormModel::Field f) const { return fields_.value(f); }
  QComboBox* typeCombo() const { return type_; }
  QComboBox* statutCombo() const { return statut_; }
  QComboBox* civiliteCombo() const { return civilite_; }
  QPlainTextEdit* notes() const { return notes_; }
  FormSectionCard* section(const QString& key) const { return sections_.value(key); }
  QPushButton* saveButton() const { return save_; }
  QPushButton* companyButton() const { return companyButton_; }
  QLineEdit* companySearch() const { return companySearch_; }
  CompanySuggestions* companySuggestions() const { return companySuggestions_; }
  QLineEdit* phoneField() const { return phone_; }
  QComboBox* phoneType() const { return phoneType_; }
  QLineEdit* emailField() const { return email_; }
  QLabel* emailError() const { return emailError_; }
  QWidget* contactsList() const { return contactsList_; }
  ClientTarifsSection* tarifsSection() const { return tarifs_; }
  // Made when its section first opens.
  ClientNommageSection* nommageSection() const { return nommage_; }

 private:
  QWidget* buildBody();
  FormSectionCard* addSection(QVBoxLayout* col, const QString& key, const QString& title, const QString& icon);
  QLineEdit* textField(ClientFormModel::Field f, const QString& hint = {});
  // An entry of the contact list; its delete asks the question first.
  QWidget* contactRow(const QString& title, const QString& subtitle, const QString& question,
                      std::function<void()> remove);
  // The colours taken from the theme in force.
  void applyTheme();
  void refresh();
  void refreshIdentity();
  void refreshContacts();

  std::shared_ptr<ClientsRepository> repo_;
  std::unique_ptr<ClientFormModel> model_;
  InlineCompanyLookup* lookup_;
  QHash<ClientFormModel::Field, QLineEdit*> fields_;
  QHash<QString, FormSectionCard*> sections_;
  QComboBox* type_ = nullptr;
  QComboBox* statut_ = nullptr;
  QComboBox* civilite_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  QPushButton* save_ = nullptr;
  QWidget* personBox_ = nullptr;
  QWidget* companyBox_ = nullptr;
  QWidget* siretBox_ = nullptr;
  QPushButton* companyButton_ = nullptr;
  QWidget* companyPanel_ = nullptr;
  QLineEdit* companySearch_ = nullptr;
  CompanySuggestions* companySuggestions_ = nullptr;
  QWidget* contactsList_ = nullptr;
  QComboBox* phoneType_ = nullptr;
  QLineEdit* phone_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* emailError_ = nullptr;
  ClientTarifsSection* tarifs_ = nullptr;
  ClientNommageSection* nommage_ = nullptr;
  bool refreshing_ = false;
};
