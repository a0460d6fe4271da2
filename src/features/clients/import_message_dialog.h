#pragma once

#include <QDialog>
#include <QString>

#include <exception>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;

// The dialogs of the JSON imports: the confirmation before an estate import,
// the summary after an import and the error. None blocks; each deletes itself
// when closed.
class ImportMessageDialog : public QDialog {
  Q_OBJECT
 public:
  // "Confirmer l'import": "Annuler" closes, the filled button runs onConfirm.
  static ImportMessageDialog* confirm(QWidget* parent, const QString& content, const QString& confirmLabel,
                                      std::function<void()> onConfirm);
  // "Import terminé" (or the given title) with the summary and "OK".
  static ImportMessageDialog* done(QWidget* parent, const QString& summary,
                                   const QString& title = QString::fromUtf8("Import terminé"));
  // "Erreur" with the text and "Réessayer", which only closes.
  static ImportMessageDialog* error(QWidget* parent, const QString& text);

  // What the error dialog says: a file format message as it is, anything else
  // after the prefix ("Fichier illisible : ", "Import impossible : ").
  static QString errorText(const std::exception& e, const QString& prefix);

  QString title() const;
  QString content() const;
  QPushButton* acceptButton() const { return accept_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  ImportMessageDialog(QWidget* parent, const QString& icon, const QString& title, const QString& content);
  QPushButton* addButton(const QString& text, const char* variant);

  QLabel* title_;
  QLabel* content_;
  QPushButton* accept_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QHBoxLayout* buttons_;
};
