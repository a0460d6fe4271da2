#pragma once

#include <QDialog>
#include <QString>

#include <functional>

#include "shared/json.h"

class EditSession;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Adds or edits one certification of the profile. The PDF is chosen through
// pickPdf, which returns the stored path of the copy (empty when cancelled).
class CertificationDialog : public QDialog {
  Q_OBJECT
 public:
  CertificationDialog(const Json& certification, bool isNew, std::function<QString()> pickPdf,
                      QWidget* parent = nullptr);

  // The certification as it would be kept: type, organisme, numero, debut, fin
  // (trimmed) and pdf_uri.
  Json result() const;

  QComboBox* typeField() const { return type_; }
  QLineEdit* organismeField() const { return organisme_; }
  QLineEdit* numeroField() const { return numero_; }
  QLineEdit* debutField() const { return debut_; }
  QLineEdit* finField() const { return fin_; }
  QString pdfPath() const { return pdf_; }
  void attachPdf();
  void removePdf();
  void reject() override;

 Q_SIGNALS:
  void confirmed(const Json& certification);

 private:
  void refreshPdfLine();
  std::function<QString()> pickPdf_;
  QComboBox* type_;
  QLineEdit* organisme_;
  QLineEdit* numero_;
  QLineEdit* debut_;
  QLineEdit* fin_;
  QLabel* pdfLine_;
  QPushButton* pdfButton_;
  QPushButton* pdfRemove_;
  QString pdf_;
  EditSession* edits_ = nullptr;
};
