#pragma once

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QString>
#include <QTemporaryDir>

#include "support/unreadable_pictures.h"

// A small photo as a file of dir, to be chosen in the dialog; its path.
inline QString photoFile(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(jpegBytes({160, 120}));
  return path;
}

// The file dialog open in the program's windows, answered with that file as if the user had
// chosen it and pressed "Ouvrir"; false when no file dialog is open.
inline bool chooseInFileDialog(const QString& file) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
      dialog->selectFile(file);
      static_cast<QDialog*>(dialog)->accept();  // the dialog's own accept(), as "Ouvrir" runs it
      return true;
    }
  return false;
}
