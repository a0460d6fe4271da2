/*
 * Drives FileDialogFilePicker without a user: each test starts a pick, finds the visible
 * QFileDialog among the top-level widgets, then accepts or rejects it from code. The picker's
 * answer arrives through a callback, which must have run by the time the dialog is closed.
 */
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/file_picker.h"

namespace {

QFileDialog* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST(FilePickerTest, OffersOneTypeGroupAndHandsBackTheChosenFile) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/patrimoine.json";
  QFile f(path);
  // The dialog accepts existing files only, so the file has to be on disk before it is selected.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  FileDialogFilePicker picker;
  // The outer optional tells whether the callback ran, the inner one whether a path was chosen;
  // cancelling must give a set outer and an empty inner.
  std::optional<std::optional<QString>> answer;
  picker.pickFile(nullptr, "JSON", {"json"}, [&](std::optional<QString> p) { answer = p; });
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"JSON (*.json *.JSON)"});
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  dialog->setDirectory(dir.path());
  dialog->selectFile(path);
  // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, path);
}

TEST(FilePickerTest, CancellingGivesNothing) {
  FileDialogFilePicker picker;
  std::optional<std::optional<QString>> answer;
  picker.pickFile(nullptr, "JSON", {"json"}, [&](std::optional<QString> p) { answer = p; });
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
}

TEST(FilePickerTest, SaveDialogSuggestsTheNameAndHandsBackTheTarget) {
  QTemporaryDir dir;
  FileDialogFilePicker picker;
  std::optional<std::optional<QString>> answer;
  picker.pickSaveFile(nullptr, "Devis_MIS-1.pdf", [&](std::optional<QString> p) { answer = p; });
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  // Only the end is compared, since the starting folder depends on the machine.
  EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith("/Devis_MIS-1.pdf")) << dialog->selectedFiles().value(0).toStdString();
  dialog->setDirectory(dir.path());
  dialog->selectFile(dir.path() + "/copie.pdf");
  QMetaObject::invokeMethod(dialog, "accept");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, dir.path() + "/copie.pdf");
}

}  // namespace
