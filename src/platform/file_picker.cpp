#include "platform/file_picker.h"

#include <QFileDialog>
#include <QStandardPaths>

void FileDialogFilePicker::pickFile(QWidget* parent, const QString& groupLabel, const QStringList& extensions,
                                    Done done) {
  QStringList patterns;
  for (const QString& ext : extensions) patterns << "*." + ext.toLower() << "*." + ext.toUpper();
  auto* dialog = new QFileDialog(parent, "Choisir un fichier",
                                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                 groupLabel + " (" + patterns.join(' ') + ")");
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty()) return done(std::nullopt);
    done(files.first());
  });
  dialog->open();
}
