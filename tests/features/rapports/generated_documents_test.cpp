#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "features/rapports/generated_documents.h"
#include "reports_fixture.h"

namespace {

struct GeneratedDocumentsTest : ReportsFixture, ::testing::Test {
  GeneratedDocumentsTest() : repo(mainDb()) {}

  // A record of the mission for a file at path, created at that time.
  QString record(const QString& path, int bytes, const QString& createdAt = kStamp, const QString& format = "pdf",
                 const QString& missionId = "m1") {
    mainDb().execute(
        "INSERT INTO documents_generes (id, updated_at, mission_id, bien_id, type_document, label, file_uri, "
        "file_size, format, created_at) VALUES (?, ?, ?, 'b1', 'rapport_pdf', ?, ?, ?, ?, ?)",
        {"r" + QString::number(++count), kStamp, missionId, "Rapport " + QString::number(count), path, bytes, format,
         createdAt});
    return "r" + QString::number(count);
  }
  QList<DocumentWithFile> list(DocumentLocator& locator, const QString& missionId = "m1") {
    return reportsWithFiles(repo, missionId, locator, main.docs.root());
  }
  DocumentLocator locator() { return DocumentLocator(main.docs.root()); }
  QString fileUri(const QString& id) {
    return mainDb().selectOne("SELECT file_uri FROM documents_generes WHERE id = ?", {id})->value("file_uri").toString();
  }

  DocumentsGeneresRepository repo;
  int count = 0;
};

TEST_F(GeneratedDocumentsTest, AMovedFileIsFoundByItsNameAndItsRecordFollows) {
  const QString old = reportsDir() + "/Rapport_Gaz_1.pdf";
  const QString moved = dossierDir() + "/archives/2025/Rapport_Gaz_1.pdf";
  writeFile(moved, 100);
  const QString id = record(old, 100);
  DocumentLocator l = locator();
  const auto items = list(l);
  ASSERT_EQ(items.size(), 1);
  ASSERT_TRUE(items[0].file.has_value());
  EXPECT_EQ(items[0].file->toStdString(), moved.toStdString());
  EXPECT_EQ(fileUri(id).toStdString(), moved.toStdString());

  // The reports folder is searched before the rest of Documents.
  const QString inReports = reportsDir() + "/Rapport_Gaz_1.pdf";
  writeFile(inReports, 100);
  QFile::remove(moved);
  record("/elsewhere/Rapport_Gaz_1.pdf", 100);
  DocumentLocator again = locator();
  EXPECT_EQ(list(again)[1].file->toStdString(), inReports.toStdString());
}

TEST_F(GeneratedDocumentsTest, AFileGoneEverywhereStaysListedWithoutFile) {
  const QString id = record(reportsDir() + "/Perdu.pdf", 100);
  record(QString(), 0, "2026-03-06T09:00:00.000000Z");
  DocumentLocator l = locator();
  const auto items = list(l);
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].doc.label.toStdString(), "Rapport 2");  // newest first
  EXPECT_FALSE(items[0].file.has_value());
  EXPECT_FALSE(items[1].file.has_value());
  EXPECT_EQ(fileUri(id).toStdString(), (reportsDir() + "/Perdu.pdf").toStdString());
}

TEST_F(GeneratedDocumentsTest, AFileOutsideDocumentsCountsAsMissing) {
  const QString outside = main.docs.outside() + "/Secret.pdf";
  writeFile(outside, 50);
  const QString id = record(outside, 50);
  DocumentLocator l = locator();
  auto items = list(l);
  EXPECT_FALSE(items[0].file.has_value());
  // Nor does a link inside Documents lead out of it.
  QDir().mkpath(reportsDir());
  ASSERT_TRUE(QFile::link(outside, reportsDir() + "/Lien.pdf"));
  record(reportsDir() + "/Lien.pdf", 50);
  DocumentLocator l2 = locator();
  items = list(l2);
  EXPECT_FALSE(items[0].file.has_value());
  EXPECT_FALSE(items[1].file.has_value());
  deleteGeneratedDocument(repo, {items[0].doc, items[0].doc.fileUri}, main.docs.root());
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_EQ(fileUri(id).toStdString(), outside.toStdString());
}

TEST_F(GeneratedDocumentsTest, ALinkLoopUnderDocumentsEndsTheSearch) {
  const QString loop = dossierDir() + "/boucle";
  QDir().mkpath(loop);
  ASSERT_TRUE(QFile::link(loop, loop + "/encore"));
  ASSERT_TRUE(QFile::link(dossierDir(), loop + "/dossier"));
  ASSERT_TRUE(QFile::link(main.docs.root(), loop + "/racine"));
  record(reportsDir() + "/Introuvable.pdf", 10);
  DocumentLocator l = locator();
  const auto items = list(l);
  EXPECT_FALSE(items[0].file.has_value());
  EXPECT_LT(l.listings(), 20);
}

TEST_F(GeneratedDocumentsTest, LaterRebuildsListNoFolder) {
  for (int i = 0; i < 30; ++i) writeFile(dossierDir() + QString("/x%1/f.txt").arg(i), 1);
  const QString moved = dossierDir() + "/x7/Rapport.pdf";
  writeFile(moved, 10);
  record(reportsDir() + "/Rapport.pdf", 10);
  record(reportsDir() + "/Disparu.pdf", 10);
  DocumentLocator l = locator();
  list(l);
  const int first = l.listings();
  EXPECT_GT(first, 0);
  const auto items = list(l);
  EXPECT_EQ(l.listings(), first);
  EXPECT_EQ(items[0].file.has_value() + items[1].file.has_value(), 1);
}

// Two missions each print a report of the same name: when one's file is gone, its
// record never takes the other's, and deleting it leaves the other's file in place.
TEST_F(GeneratedDocumentsTest, AMissingFileIsLookedForInItsOwnMissionsFolderOnly) {
  mainDb().execute(
      "INSERT INTO missions (id, client_id, reference, date_rdv, dossier_path) "
      "VALUES ('m2', 'c1', '2026-0043', '2026-03-05', 'dossiers/2026/2026-0043')");
  const QString own = reportsDir() + "/Rapport_Gaz.pdf";
  const QString other = main.docs.path("dossiers/2026/2026-0043/rapports/Rapport_Gaz.pdf");
  writeFile(other, 20);
  const QString id = record(own, 10);
  record(other, 20, kStamp, "pdf", "m2");
  for (const QString& moved : {QString(), main.docs.path("Rapport_Gaz.pdf")}) {
    if (!moved.isEmpty()) writeFile(moved, 10);  // directly in Documents, outside both missions
    DocumentLocator l = locator();
    const auto items = list(l);
    ASSERT_EQ(items.size(), 1);
    EXPECT_FALSE(items[0].file.has_value()) << items[0].file->toStdString();
    EXPECT_EQ(fileUri(id).toStdString(), own.toStdString());
    DocumentLocator l2 = locator();
    const auto others = list(l2, "m2");
    ASSERT_EQ(others.size(), 1);
    ASSERT_TRUE(others[0].file.has_value());
    EXPECT_EQ(others[0].file->toStdString(), other.toStdString());
  }
  DocumentLocator l = locator();
  deleteGeneratedDocument(repo, list(l)[0], main.docs.root());
  EXPECT_TRUE(QFileInfo::exists(other));
  EXPECT_TRUE(QFileInfo::exists(main.docs.path("Rapport_Gaz.pdf")));
}

TEST_F(GeneratedDocumentsTest, DeletingMarksTheRecordAndRemovesTheFile) {
  const QString path = reportsDir() + "/Rapport.pdf";
  writeFile(path, 10);
  const QString id = record(path, 10);
  DocumentLocator l = locator();
  deleteGeneratedDocument(repo, list(l)[0], main.docs.root());
  EXPECT_FALSE(QFileInfo::exists(path));
  const auto row = mainDb().selectOne("SELECT deleted_at, sync_status FROM documents_generes WHERE id = ?", {id});
  EXPECT_EQ(row->value("deleted_at").toString(), timestamps::isoUtcNow());
  EXPECT_EQ(row->value("sync_status").toString(), "pending_sync");
  EXPECT_TRUE(list(l).isEmpty());
}

// A record received from another device names its file relative to the mission's folder:
// listed, printed into the technical file and deleted there; one that would leave the
// folder names no file, and deleting it removes nothing.
TEST_F(GeneratedDocumentsTest, AReceivedRecordNamesItsFileInsideTheMissionsFolder) {
  const QString path = reportsDir() + "/Recu.pdf";
  writeFile(path, 10);
  const QString database = main.docs.path("SQLite/tarvelinko.db");
  ASSERT_TRUE(QFileInfo::exists(database));
  const QString received = record("rapports/Recu.pdf", 10);
  record("../../SQLite/tarvelinko.db", 10, "2026-03-06T09:00:00.000000Z");
  record("rapports/tarvelinko.db", 10, "2026-03-07T09:00:00.000000Z");
  EXPECT_EQ(repo.printedPdfReports("m1")[0].fileUri.toStdString(), path.toStdString());
  DocumentLocator l = locator();
  const auto items = list(l);
  ASSERT_EQ(items.size(), 3);
  for (int i : {0, 1}) {
    EXPECT_FALSE(items[i].file.has_value()) << items[i].file->toStdString();
    deleteGeneratedDocument(repo, items[i], main.docs.root());
    EXPECT_TRUE(QFileInfo::exists(database));
  }
  ASSERT_TRUE(items[2].file.has_value());
  EXPECT_EQ(items[2].file->toStdString(), path.toStdString());
  EXPECT_EQ(fileUri(received).toStdString(), "rapports/Recu.pdf") << "kept as received";
  deleteGeneratedDocument(repo, items[2], main.docs.root());
  EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(GeneratedDocumentsTest, SubtitlesShowLocalTimeAndRoundedKilobytes) {
  GeneratedDocument d;
  d.createdAt = QDateTime(QDate(2025, 1, 7), QTime(14, 5)).toUTC().toString(Qt::ISODateWithMs);
  for (const auto& [bytes, text] : QList<QPair<int, QString>>{{1600, "2 Ko"}, {420000, "410 Ko"}, {0, "0 Ko"}}) {
    d.fileSize = bytes;
    EXPECT_EQ(documentSubtitle(d).toStdString(), ("07/01/2025 14:05 · " + text).toStdString());
  }
  d.createdAt = "pas une date";
  EXPECT_EQ(documentSubtitle(d).toStdString(), " · 0 Ko");
}

TEST_F(GeneratedDocumentsTest, AStoredFileAndItsRecordGoTogether) {
  QDir().mkpath(reportsDir());
  const GeneratedDocument doc = storeGeneratedDocument(repo, {"m1", "", "rapport_pdf", "Rapport HAP", "pdf"},
                                                       reportsDir() + "/a.pdf", QByteArray(1600, 'x'));
  EXPECT_EQ(QFileInfo(doc.fileUri).size(), 1600);
  EXPECT_EQ(records().size(), 1u);
  EXPECT_THROW(storeGeneratedDocument(repo, {"m1", "", "rapport_pdf", "X", "pdf"}, main.docs.path("absent/b.pdf"),
                                      QByteArray(10, 'x')),
               std::runtime_error);
  EXPECT_EQ(records().size(), 1u);
}

}  // namespace
