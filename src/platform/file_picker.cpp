/*
 * Builds a dialog for opening or saving, starting in the documents folder, and leaves it to
 * runDialog(), which shows it and returns at once. The answer comes later through done, as one
 * path or as nothing.
 */
#include "platform/file_picker.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace {

// Shows the dialog without blocking and hands its one chosen path to done.
void runDialog(QFileDialog* dialog, const FilePicker::Done& done) {
  // Neither picker keeps the pointer, so the dialog must delete itself once closed.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The lambda holds a copy of done, because the caller's object may be gone when the dialog
  // finishes.
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty()) return done(std::nullopt);
    done(files.first());
  });
  dialog->open();
}

}  // namespace

void FileDialogFilePicker::pickFile(QWidget* parent, const QString& groupLabel, const QStringList& extensions,
                                    Done done) {
  QStringList patterns;
  // Both cases, for case-sensitive matching: "json" gives "*.json *.JSON".
  for (const QString& ext : extensions) patterns << "*." + ext.toLower() << "*." + ext.toUpper();
  auto* dialog = new QFileDialog(parent, "Choisir un fichier",
                                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                 groupLabel + " (" + patterns.join(' ') + ")");
  dialog->setFileMode(QFileDialog::ExistingFile);
  runDialog(dialog, done);
}

void FileDialogFilePicker::pickSaveFile(QWidget* parent, const QString& suggestedName, Done done) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  auto* dialog = new QFileDialog(parent, "Enregistrer une copie sous", folder + "/" + suggestedName);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // Accepts a name that does not exist yet, unlike ExistingFile.
  dialog->setFileMode(QFileDialog::AnyFile);
  runDialog(dialog, done);
}
