#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/default_app_opener.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "platform/share_file_dialog.h"
#include "platform/url_launcher.h"
#include "support/temp_documents.h"
#include "support/own_style_sheets.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class ShareFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher = std::make_shared<RecordingUrlLauncher>();
    opener = std::make_shared<RecordingAppOpener>();
    picker = std::make_shared<FakeFilePicker>();
    Platform::setUrlLauncher(launcher);
    Platform::setDefaultAppOpener(opener);
    Platform::setFilePicker(picker);
    pdf = docs.path("Missions/MIS-1/Devis/Devis_MIS-1_20250314_0930.pdf");
    writeFile(pdf, "%PDF-1.4 devis");
  }

  TempDocuments docs;
  std::shared_ptr<RecordingUrlLauncher> launcher;
  std::shared_ptr<RecordingAppOpener> opener;
  std::shared_ptr<FakeFilePicker> picker;
  QString pdf;
};

TEST_F(ShareFileDialogTest, NamesTheFileAndOpensItOrItsFolder) {
  ShareFileDialog dialog(ShareRequest{pdf, "application/pdf", {}});
  EXPECT_EQ(dialog.findChild<QLabel*>("shareFileName")->text(), QString("Devis_MIS-1_20250314_0930.pdf"));
  EXPECT_TRUE(dialog.findChild<QLabel*>("shareFileFolder")->text().startsWith(QFileInfo(pdf).absolutePath()));
  for (const char* label : {"Ouvrir", "Afficher dans le dossier", "Enregistrer une copie sous…", "Fermer"})
    EXPECT_NE(dialog.button(QString::fromUtf8(label)), nullptr) << label;

  dialog.button("Ouvrir")->click();
  EXPECT_EQ(opener->opened, QStringList{pdf});
  EXPECT_TRUE(dialog.status().isEmpty());
  dialog.button("Afficher dans le dossier")->click();
  EXPECT_EQ(launcher->shownFolders, QStringList{QFileInfo(pdf).absolutePath()});
  EXPECT_TRUE(launcher->opened.isEmpty()) << "local files never go through the link opener";

  launcher->handled = false;
  opener->startable = false;
  dialog.button("Ouvrir")->click();
  EXPECT_EQ(dialog.status(), QString("Aucune application n'a pu ouvrir ce fichier."));
  dialog.button("Afficher dans le dossier")->click();
  EXPECT_EQ(dialog.status(), QString("Le dossier n'a pas pu être affiché."));
  EXPECT_EQ(dialog.findChild<QLabel*>("shareStatus")->property("tone").toString(), "error");
  EXPECT_EQ(ownStyleSheets(&dialog).join('\n').toStdString(), "");

  QFile::remove(pdf);
  opener->startable = true;
  dialog.button("Ouvrir")->click();
  EXPECT_TRUE(dialog.status().startsWith("Le fichier n'existe plus : ")) << dialog.status().toStdString();
  EXPECT_EQ(opener->opened.size(), 1) << "a vanished file is not handed to the desktop";
}

TEST_F(ShareFileDialogTest, SavesACopyWhereTheUserChooses) {
  ShareFileDialog dialog(ShareRequest{pdf, "application/pdf", {}});
  QPushButton* copy = dialog.button("Enregistrer une copie sous…");

  picker->savePath = std::nullopt;  // cancelled
  copy->click();
  EXPECT_EQ(picker->suggestedNames, QStringList{"Devis_MIS-1_20250314_0930.pdf"});
  EXPECT_TRUE(dialog.status().isEmpty());

  const QString target = docs.outside() + "/clé USB/devis.pdf";
  QDir().mkpath(QFileInfo(target).absolutePath());
  writeFile(target, "ancien contenu plus long que la copie");
  picker->savePath = target;
  copy->click();
  EXPECT_EQ(readAll(target), QByteArray("%PDF-1.4 devis"));
  EXPECT_EQ(dialog.status(), "Copie enregistrée dans " + target);

  picker->savePath = docs.outside() + "/absent/devis.pdf";
  copy->click();
  EXPECT_TRUE(dialog.status().startsWith("Copie impossible : ")) << dialog.status().toStdString();
  EXPECT_FALSE(QFile::exists(docs.outside() + "/absent/devis.pdf"));

  picker->savePath = pdf;  // onto itself: nothing to do, nothing lost
  copy->click();
  EXPECT_EQ(readAll(pdf), QByteArray("%PDF-1.4 devis"));
}

TEST_F(ShareFileDialogTest, CopyRefusesAMissingSourceOrAFolderTarget) {
  EXPECT_THROW(ShareFileDialog::copyFile(docs.outside() + "/rien.pdf", docs.outside() + "/x.pdf"), std::runtime_error);
  EXPECT_THROW(ShareFileDialog::copyFile(pdf, docs.outside()), std::runtime_error);
  EXPECT_EQ(readAll(pdf), QByteArray("%PDF-1.4 devis"));
}

TEST_F(ShareFileDialogTest, DialogSharerTellsWhenTheUserClosesIt) {
  DialogFileSharer sharer;
  QWidget parent;
  int done = 0;
  sharer.share(&parent, ShareRequest{pdf, "application/pdf", "Patrimoine Tarvelinko"}, [&] { ++done; });
  auto* dialog = parent.findChild<ShareFileDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), QString("Patrimoine Tarvelinko"));
  EXPECT_EQ(done, 0);
  dialog->button("Fermer")->click();
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(dialog->isVisible());
}

TEST(UrlLauncherFilesTest, FolderOfAnExistingFileOrFolder) {
  TempDocuments docs;
  RecordingUrlLauncher launcher;
  const QString file = docs.outside() + "/a.pdf";
  writeFile(file, "x");
  EXPECT_FALSE(launcher.showInFolder(QString()));
  EXPECT_FALSE(launcher.showInFolder(docs.outside() + "/absent/a.pdf"));
  EXPECT_TRUE(launcher.showInFolder(file));
  EXPECT_TRUE(launcher.showInFolder(docs.outside()));
  EXPECT_EQ(launcher.shownFolders, (QStringList{docs.outside(), docs.outside()}));
}

}  // namespace
