#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "shared/auto_save_page.h"
#include "features/diagnostiqueur/annuaire_service.h"
#include "features/diagnostiqueur/company_search_service.h"
#include "features/diagnostiqueur/diagnostiqueur_form_model.h"

class FormSectionCard;
class InlineCompanyLookup;
class CompanySuggestions;
class QComboBox;
class QLabel;
class NumberField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The diagnostician profile form: nine sections, saved automatically once the profile
// exists (a new one is made by "Enregistrer" only), with the company and directory
// fill-ins, the logo, the signature and the PDF attachments.
class DiagnostiqueurFormScreen : public AutoSavePage {
  Q_OBJECT
 public:
  // Chooses a PDF file to attach; an empty text when cancelled.
  using PdfPicker = std::function<QString(QWidget* parent)>;

  struct Services {
    CompanySearchService companies;
    AnnuaireService annuaire;
    PdfPicker pickPdf;  // a file dialog when empty
  };

  DiagnostiqueurFormScreen(std::shared_ptr<DiagnostiqueurRepository> repo, std::optional<QString> profileId,
                           Services services = {}, std::unique_ptr<SaveTimer> timer = std::make_unique<QtSaveTimer>(),
                           QWidget* parent = nullptr);
  ~DiagnostiqueurFormScreen() override;

  DiagnostiqueurFormModel& model() { return *model_; }
  QLineEdit* lineField(const QString& key) const { return lines_.value(key); }
  QPlainTextEdit* textArea(const QString& column) const { return areas_.value(column); }
  FormSectionCard* section(const QString& key) const { return sections_.value(key); }
  QLabel* savingIndicator() const { return saving_; }
  CompanySuggestions* companySuggestions() const { return suggestions_; }

  // Close button: saves what is pending, then leaves (stays when the save failed).
  void close() { closeForm(); }
  void openCompanySheet();
  void openAnnuaireSheet();
  void editCertification(int index);  // -1: a new one
  void attachInsurancePdf();
  void pickLogo();
  void captureSignature();
  // Copies a chosen PDF into the profile folder; the stored path, or empty (cancelled, refused).
  QString pickAndStorePdf(const QString& prefix);

 private:
  QWidget* buildBody();
  FormSectionCard* addSection(QVBoxLayout* col, const QString& key, const QString& title, const QString& icon);
  // Each field with its label, in a box made in `in` (the section that takes it).
  QWidget* textField(QWidget* in, const QString& column, const QString& label, const QString& hint = {}, int lines = 1);
  QWidget* jsonField(QWidget* in, bool assurance, const QString& key, const QString& label);
  // The number of the first invoice or quote, a whole number from 1.
  QWidget* startNumberField(QWidget* in, const QString& column, const QString& label);
  QWidget* selectField(QWidget* in, const QString& label, const QStringList& options, bool civilite);
  void refreshFields();
  // The fields made so far, from the model.
  void refreshTexts();
  void refreshCertifications();
  void refreshInsurancePdf();
  void refreshImages();
  void showMessage(const QString& text);

  std::shared_ptr<DiagnostiqueurRepository> repo_;
  std::unique_ptr<DiagnostiqueurFormModel> model_;
  Services services_;
  InlineCompanyLookup* lookup_;
  QLabel* saving_ = nullptr;
  QHash<QString, QLineEdit*> lines_;         // text columns, and "assurance:<key>", "xrf:<key>"
  QHash<QString, QPlainTextEdit*> areas_;    // multi-line text columns
  QHash<QString, NumberField*> numbers_;     // the start numbers of invoices and quotes
  QHash<QString, FormSectionCard*> sections_;
  QComboBox* civilite_ = nullptr;
  QComboBox* forme_ = nullptr;
  CompanySuggestions* suggestions_ = nullptr;
  QVBoxLayout* certificationsList_ = nullptr;
  QLabel* insurancePdfLine_ = nullptr;
  QPushButton* insurancePdfButton_ = nullptr;
  QPushButton* insurancePdfRemove_ = nullptr;
  QVBoxLayout* imagesBox_ = nullptr;
  bool refreshing_ = false;
};
