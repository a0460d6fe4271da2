#pragma once

#include <QDialog>

#include "platform/file_sharer.h"

class QLabel;
class QPushButton;

// Names a saved file and offers what the desktop can do with it: open it with
// its default application, show it in its folder, save a copy elsewhere.
// Outcomes show inside the dialog, which stays open until "Fermer".
class ShareFileDialog : public QDialog {
  Q_OBJECT
 public:
  ShareFileDialog(const ShareRequest& request, QWidget* parent = nullptr);

  QPushButton* button(const QString& text) const;
  QString status() const;

  // Copies a file through a temporary file, so an interrupted copy leaves
  // nothing half written; throws with a French cause.
  static void copyFile(const QString& from, const QString& to);

 private:
  void openFile();
  void showFolder();
  void saveCopy();
  void setStatus(const QString& text, bool error);

  ShareRequest request_;
  QLabel* status_;
};
