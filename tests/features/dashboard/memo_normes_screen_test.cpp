/*
 * Drives the document library screen against a temporary documents folder, with fakes standing in
 * for the file picker, the application opener and the sharer. An import copies the chosen file
 * into the library folder and records it in a JSON index, which a new screen reads back. One test
 * follows a document from import through filtering and opening to removal; the other starts from
 * index files written by hand, which must exist before show() creates the screen.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "shared/navigation/screen_registry.h"
#include "features/dashboard/tools/memo_normes_screen.h"
#include "platform/default_app_opener.h"
#include "platform/file_picker.h"
#include "platform/file_sharer.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "shared/clickable_card.h"
#include "shared/info_banner.h"
#include "shared/snack_bar.h"
#include "support/light_theme_scope.h"
#include "support/sheet_rows.h"
#include "support/temp_documents.h"
#include "support/own_style_sheets.h"

namespace {

void settleLibrary() {
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Installs the fakes before a screen exists and keeps shared pointers to them, so a test can
// change their behaviour or read their records at any time. The screen is declared last and is
// therefore destroyed first, while the documents folder and the theme scope still exist.
class MemoNormesTest : public ::testing::Test {
 protected:
  MemoNormesTest() {
    Platform::setFilePicker(picker);
    Platform::setDefaultAppOpener(opener);
    Platform::setFileSharer(sharer);
    source = docs.root() + "/Arrêté 2021.pdf";
    QFile f(source);
    f.open(QIODevice::WriteOnly);
    // 1536 bytes is exactly 1.5 × 1024, which the list shows as "2 Ko".
    f.write(QByteArray(1536, 'x'));
  }
  ~MemoNormesTest() override { Platform::reset(); }

  // A second call replaces the screen with a new one, which has to load the index from disk.
  // Pointers into the former screen are invalid after it.
  MemoNormesScreen* show() {
    screen = std::make_unique<MemoNormesScreen>();
    screen->resize(600, 800);
    screen->show();
    return screen.get();
  }
  QStringList names() {
    QStringList out;
    // Names come back in the order of the labels, so comparing the list also checks the sorting.
    for (QLabel* l : screen->findChildren<QLabel*>("nomDocument"))
      if (l->isVisibleTo(screen.get())) out << l->text();
    return out;
  }
  bool bannerShown() {
    auto* b = screen->findChild<InfoBanner*>("bibliothequeVide");
    return b && b->isVisibleTo(screen.get());
  }
  void writeIndex(const QByteArray& text) {
    QDir().mkpath(docs.root() + "/memo_normes");
    QFile f(docs.root() + "/memo_normes/_index.json");
    f.open(QIODevice::WriteOnly);
    f.write(text);
  }

  TempDocuments docs;
  LightThemeScope light;
  std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
  std::shared_ptr<RecordingAppOpener> opener = std::make_shared<RecordingAppOpener>();
  std::shared_ptr<FakeFileSharer> sharer = std::make_shared<FakeFileSharer>();
  QString source;
  std::unique_ptr<MemoNormesScreen> screen;
};

TEST(MemoNormesSizeTest, SizesReadInBytesKiloAndMega) {
  // Kilobytes are rounded to whole numbers: 1535 / 1024 = 1.499 gives 1 and 1536 / 1024 = 1.5
  // gives 2. From 1048576 bytes on, one decimal is kept: 5767168 / 1048576 = 5.5.
  const QList<std::pair<qint64, QString>> cases = {{0, "0 o"},         {1023, "1023 o"},   {1024, "1 Ko"},
                                                   {1535, "1 Ko"},     {1536, "2 Ko"},     {1048576, "1,0 Mo"},
                                                   {5767168, "5,5 Mo"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(MemoNormesScreen::fmtSize(bytes), text) << bytes;
}

TEST_F(MemoNormesTest, ImportingTwiceKeepsTwoCopiesAndTheIndex) {
  show();
  EXPECT_TRUE(bannerShown());
  // The path must be set before the click, because the fake picker answers with it.
  picker->path = source;
  screen->findChild<QPushButton*>("importer")->click();
  settleLibrary();
  ASSERT_EQ(picker->requests.size(), 1);
  EXPECT_EQ(picker->requests[0].groupLabel, "Documents");
  EXPECT_EQ(picker->requests[0].extensions, QStringList({"pdf", "jpg", "jpeg", "png", "doc", "docx"}));
  auto* sheet = screen->window()->findChild<BottomSheet*>("categorieSheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(screen->window()), "");
  EXPECT_EQ(ownStyleSheets(sheet).join('\n').toStdString(), "");
  sheet->done(1);  // Électricité
  settleLibrary();
  EXPECT_EQ(SnackBar::current(screen.get())->message(), "« Arrêté 2021 » ajouté (Électricité).");
  // Imports the same file again without the picker or the category sheet.
  screen->importFile(source, "Gaz");
  settleLibrary();

  ASSERT_EQ(screen->entries().size(), 2);
  const Json& first = screen->entries()[0];
  const Json& second = screen->entries()[1];
  // The stored file is named after the id, so distinct ids keep the second import from overwriting
  // the first copy.
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_EQ(first["fichier"], first["id"].get<std::string>() + ".pdf");
  EXPECT_EQ(first["taille"], 1536);
  EXPECT_EQ(first["nom"], "Arrêté 2021");
  EXPECT_EQ(QDir(screen->folder()).entryList(QDir::Files).size(), 3);  // two copies and the index
  EXPECT_EQ(names(), QStringList({"Arrêté 2021", "Arrêté 2021"}));
  EXPECT_FALSE(bannerShown());
  QStringList details;
  for (QLabel* l : screen->findChildren<QLabel*>("detailDocument")) details << l->text();
  EXPECT_EQ(details.size(), 2);
  EXPECT_TRUE(details.contains("Gaz · 2 Ko"));
  EXPECT_EQ(ownStyleSheets(screen.get()).join('\n').toStdString(), "");

  // Another screen reads the same index back.
  show();
  EXPECT_EQ(screen->entries().size(), 2);
  screen->setFilter("Amiante");  // a filter without match shows the banner
  settleLibrary();
  EXPECT_TRUE(bannerShown());
  screen->setFilter("Gaz");
  settleLibrary();
  EXPECT_EQ(names().size(), 1);

  screen->findChildren<ClickableCard*>("document")[0]->clicked();
  ASSERT_EQ(opener->opened.size(), 1);
  // From here the fake opener reports that no application could be started.
  opener->startable = false;
  screen->open(screen->listed()[0]);
  ASSERT_EQ(sharer->requests.size(), 1);  // no application: the hand-over dialog instead
  EXPECT_EQ(sharer->requests[0].subject, "Arrêté 2021");

  screen->findChildren<QToolButton*>("supprimerDocument")[0]->click();
  settleLibrary();
  EXPECT_EQ(screen->entries().size(), 1);
  // Removing an entry also deletes its copy: one copy and the index are left.
  EXPECT_EQ(QDir(screen->folder()).entryList(QDir::Files).size(), 2);
}

TEST_F(MemoNormesTest, ABrokenOrHandEditedIndexIsHandledSafely) {
  writeIndex("{pas du json");
  show();
  EXPECT_TRUE(screen->entries().isEmpty());

  // Sits directly in the documents root, which is where "../x" leads from the memo_normes folder.
  QFile outside(docs.root() + "/x");
  outside.open(QIODevice::WriteOnly);
  outside.write("garder");
  outside.close();
  writeIndex(R"([{"id":"1","nom":"Hors dossier","categorie":"Inconnue","fichier":"../x","taille":10,
                  "ajoute_le":"2026-01-01T10:00:00.000000"},
                 {"id":"2","nom":"Récent","categorie":"DPE","fichier":"absent.pdf","ajoute_le":"2026-05-01T10:00:00.000000"}])");
  show();
  // Sorted by "ajoute_le", not by position in the index: May comes before January.
  EXPECT_EQ(names(), QStringList({"Récent", "Hors dossier"}));  // newest first
  EXPECT_NE(screen->findChild<QLabel*>("icone_Autre"), nullptr);  // unknown category shown as "Autre"
  QStringList details;
  for (QLabel* l : screen->findChildren<QLabel*>("detailDocument")) details << l->text();
  // An entry without "taille" counts as 0 bytes, and the unknown category keeps its own text in
  // the detail line.
  EXPECT_EQ(details, QStringList({"DPE · 0 o", "Inconnue · 10 o"}));
  // The filter compares the stored category, "Inconnue", and not the "Autre" icon it is shown
  // with.
  screen->setFilter("Autre");
  settleLibrary();
  EXPECT_TRUE(bannerShown());  // listed only under "Tous"
  screen->setFilter(std::nullopt);
  settleLibrary();

  // Taken by value because remove() below changes the entries. Index 1 is the older document,
  // whose path leaves the library folder.
  const Json escaping = screen->listed()[1];
  screen->open(escaping);
  EXPECT_EQ(SnackBar::current(screen.get())->message(), "Fichier introuvable.");
  EXPECT_TRUE(opener->opened.isEmpty());
  screen->remove(escaping);
  // The entry goes but the file it pointed to stays, since it lies outside the library folder.
  EXPECT_TRUE(QFile::exists(docs.root() + "/x"));
  EXPECT_EQ(screen->entries().size(), 1);
  // The remaining entry names a file that was never created, and gets the same message.
  screen->open(screen->listed()[0]);
  EXPECT_EQ(SnackBar::current(screen.get())->message(), "Fichier introuvable.");
  EXPECT_TRUE(ScreenRegistry::global().contains("MemoNormesScreen"));
}

}  // namespace
