/*
 * Drives the two import sheets, properties and clients, through real mouse clicks against a real
 * database and a fake file picker. A test sets the picked file with pick(), clicks the import
 * button with clickImport(), then looks for the dialog that opened with dialog() and counts table
 * rows. A property import asks for confirmation before it writes, while a client import writes at
 * once. The dialogs do not block: the click returns while they are open, which lets a test inspect
 * them.
 */
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "services/providers.h"
#include "features/clients/import_message_dialog.h"
#include "features/clients/import_modals.h"
#include "features/clients/import_sheet.h"
#include "platform/file_picker.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "support/main_db_fixture.h"
#include "support/sheet_rows.h"

namespace {

class ImportModalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_shared<DriftDb>(main.path());
    scope.override(driftDbProvider, db);
    // The property imports below target this client, and it is the 1 that client counts start
    // from.
    db->clients().insert(ClientsCompanion{.id = QString("c1"), .updatedAt = QString("2026-01-01T00:00:00.000000Z")});
    Platform::setFilePicker(picker);
    window.resize(900, 700);
    window.show();
  }

  // Writes the file the picker will hand over.
  void pick(const QByteArray& bytes) {
    // The same path is reused, so a second pick() in one test replaces the first file; the path
    // lies in the directory the fixture gives as outside its documents.
    const QString path = main.docs.outside() + "/choisi.json";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    picker->path = path;
  }
  void clickImport(BottomSheet* sheet) {
    auto* content = qobject_cast<ImportSheet*>(sheet->content());
    // An ASSERT here leaves just this helper; the calling test goes on with its next line.
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->webPageButton()->isEnabled());
    QTest::mouseClick(content->importButton(), Qt::LeftButton);
  }
  // The open dialog of that kind, or null; closed ones are gone once deletions ran.
  ImportMessageDialog* dialog(const char* name) {
    // deleteLater() waits for an event loop, and none runs between two steps of a test, so the
    // pending deletions are delivered by hand. With several visible matches the first one wins, so
    // a test closes a dialog before it expects another of the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto* d : window.findChildren<ImportMessageDialog*>(name))
      if (d->isVisible()) return d;
    return nullptr;
  }
  // A table name cannot be a bound parameter, hence the concatenation; callers pass literals. No
  // filter is applied, so rows marked as deleted would count too.
  int64_t count(const char* table) { return db->db().scalar(QString("SELECT count(*) FROM ") + table).toLongLong(); }

  // Members are destroyed in reverse order: the window and its sheets go first, then the picker,
  // the scope and the database handle, and the fixture that supplied the database path goes last.
  MainDbFixture main;
  std::shared_ptr<DriftDb> db;
  ProviderScope scope;
  std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
  QWidget window;
};

// The middle row has a door and a group but no lot, street or town, so it is announced as having
// no address and later ignored. The other two become properties.
const QByteArray kEstate = R"({"type":"tarvelinko_patrimoine","biens":[
  {"adresse_numero":12,"adresse_rue":"rue des Lilas","ville":"Lyon","numero_lot":"A1"},
  {"numero_porte":"3","numero_groupe":"9"},
  {"adresse_rue":"rue Haute","ville":"Lyon","numero_lot":"A2"}]})";

TEST_F(ImportModalsTest, EstateImportConfirmsThenSummarisesAndTheSheetStays) {
  pick(kEstate);
  BottomSheet* sheet = showImportBiensModal(&window, scope, "c1");
  clickImport(sheet);
  ASSERT_EQ(picker->requests.size(), 1);
  EXPECT_EQ(picker->requests[0].groupLabel, "JSON");
  EXPECT_EQ(picker->requests[0].extensions, QStringList{"json"});

  ImportMessageDialog* confirm = dialog("importConfirmDialog");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->title(), "Confirmer l'import");
  // The total of 3 still includes the row without an address; after the import it splits into 2
  // created and 1 ignored.
  EXPECT_EQ(confirm->content(), QString::fromUtf8("3 biens détectés\nPremière adresse : 12 rue des Lilas\n"
                                                  "1 ligne(s) sans adresse (seront ignorées)"));
  EXPECT_EQ(confirm->acceptButton()->text(), "Importer 3 bien(s)");
  EXPECT_EQ(confirm->cancelButton()->text(), "Annuler");
  // Still zero at this point: opening the confirmation must not write anything.
  EXPECT_EQ(count("biens"), 0);

  QTest::mouseClick(confirm->acceptButton(), Qt::LeftButton);
  ImportMessageDialog* done = dialog("importDoneDialog");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->title(), QString::fromUtf8("Import terminé"));
  EXPECT_EQ(done->content(), QString::fromUtf8("✨ 2 créés\n♻️ 0 mis à jour\n🛡 0 préservés (édités manuellement)\n"
                                               "⚠️ 0 orphelins (non supprimés)\n1 lignes ignorées (vide)\n"
                                               "0 doublons internes"));
  EXPECT_EQ(count("biens"), 2);
  QTest::mouseClick(done->acceptButton(), Qt::LeftButton);
  EXPECT_EQ(dialog("importDoneDialog"), nullptr);
  EXPECT_TRUE(sheet->isVisible());
}

TEST_F(ImportModalsTest, CancellingTheConfirmationOrThePickerWritesNothing) {
  BottomSheet* sheet = showImportBiensModal(&window, scope, "c1");
  // No path has been set on the fake picker yet, which stands for the user closing it. That must
  // end silently, without an error dialog.
  clickImport(sheet);  // the picker was cancelled
  EXPECT_EQ(dialog("importConfirmDialog"), nullptr);
  EXPECT_EQ(dialog("importErrorDialog"), nullptr);

  pick(kEstate);
  clickImport(sheet);
  ImportMessageDialog* confirm = dialog("importConfirmDialog");
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(dialog("importConfirmDialog"), nullptr);
  EXPECT_EQ(dialog("importDoneDialog"), nullptr);
  EXPECT_EQ(count("biens"), 0);
}

TEST_F(ImportModalsTest, EstateErrorsShowTheirMessage) {
  struct Case {
    QByteArray file;
    QString message;
  } cases[] = {
      {R"({"type":"tarvelinko_clients","clients":[]})",
       QString::fromUtf8("Ce fichier n'est pas un export patrimoine Tarvelinko.")},
      {"pas du json", QString::fromUtf8("Ce fichier n'est pas un fichier JSON valide (erreur ligne 1, colonne 1).")},
      {"", QString::fromUtf8("Ce fichier est vide.")},
  };
  // One sheet serves all the cases, which also shows that it stays usable after an error has been
  // dismissed.
  BottomSheet* sheet = showImportBiensModal(&window, scope, "c1");
  for (const auto& c : cases) {
    pick(c.file);
    clickImport(sheet);
    ImportMessageDialog* error = dialog("importErrorDialog");
    ASSERT_NE(error, nullptr) << c.file.toStdString();
    EXPECT_EQ(error->title(), "Erreur");
    EXPECT_EQ(error->content(), c.message) << error->content().toStdString();
    EXPECT_EQ(error->acceptButton()->text(), QString::fromUtf8("Réessayer"));
    EXPECT_EQ(dialog("importConfirmDialog"), nullptr);
    QTest::mouseClick(error->acceptButton(), Qt::LeftButton);
    EXPECT_EQ(dialog("importErrorDialog"), nullptr);
  }
  EXPECT_EQ(count("biens"), 0);
}

TEST_F(ImportModalsTest, AFailedEstateImportSaysImportImpossible) {
  // Makes SQLite itself refuse the second row, after the first has been inserted. The final count
  // of 0 therefore proves that the Lyon row was rolled back as well.
  db->db().exec("CREATE TRIGGER panne BEFORE INSERT ON biens WHEN NEW.ville = 'PANNE' "
                "BEGIN SELECT RAISE(ABORT, 'panne simulée'); END;");
  pick(R"({"type":"tarvelinko_patrimoine","biens":[{"ville":"Lyon"},{"ville":"PANNE"}]})");
  clickImport(showImportBiensModal(&window, scope, "c1"));
  ImportMessageDialog* confirm = dialog("importConfirmDialog");
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm->acceptButton(), Qt::LeftButton);
  ImportMessageDialog* error = dialog("importErrorDialog");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->content(), QString::fromUtf8("Import impossible : panne simulée"));
  EXPECT_EQ(count("biens"), 0);
  // A busy cursor left on the stack would stay over the whole application, so the failure path has
  // to restore it too.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ImportModalsTest, ClientImportRunsAtOnceAndCountsWhatItAdded) {
  // The third client has a first name alone and is ignored. The final count of 3 is the 2 imported
  // clients plus c1 from SetUp.
  pick(R"({"type":"tarvelinko_clients","clients":[{"nom":"Durand"},{"email":"a@b.fr"},{"prenom":"Seul"}]})");
  BottomSheet* sheet = showImportClientsModal(&window, scope);
  auto* content = qobject_cast<ImportSheet*>(sheet->content());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(sheetRowsOutsidePanel(&window), "");
  clickImport(sheet);
  EXPECT_EQ(dialog("importConfirmDialog"), nullptr);
  ImportMessageDialog* done = dialog("importDoneDialog");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->content(), QString::fromUtf8("2 client(s) importé(s)\n1 ignoré(s)"));
  EXPECT_EQ(count("clients"), 3);
}

TEST_F(ImportModalsTest, ClientImportErrorsSayFichierIllisible) {
  // Two kinds of failure are told apart: a format error shows its own message as it is, while a
  // database error gets the "Fichier illisible : " prefix.
  BottomSheet* sheet = showImportClientsModal(&window, scope);
  pick(kEstate);
  clickImport(sheet);
  ImportMessageDialog* error = dialog("importErrorDialog");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->content(), QString::fromUtf8("Ce fichier n'est pas un export clients Tarvelinko."));
  QTest::mouseClick(error->acceptButton(), Qt::LeftButton);

  db->db().exec("CREATE TRIGGER panne BEFORE INSERT ON clients WHEN NEW.nom = 'PANNE' "
                "BEGIN SELECT RAISE(ABORT, 'panne simulée'); END;");
  pick(R"({"type":"tarvelinko_clients","clients":[{"nom":"Durand"},{"nom":"PANNE"}]})");
  clickImport(sheet);
  error = dialog("importErrorDialog");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->content(), QString::fromUtf8("Fichier illisible : panne simulée"));
  // Just c1 is left: the insertion of Durand was undone when the next client failed.
  EXPECT_EQ(count("clients"), 1);
}

}  // namespace
