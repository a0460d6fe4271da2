/*
 * Checks how a chosen PDF is copied into the documents folder, and how the stored path is later
 * turned back into a file. Importing looks at the content, names the copy after its kind and the
 * current millisecond, and returns a relative path. Resolving accepts only a file directly in the
 * PDF folder. Each test has its own temporary documents, and a fixed clock makes the names
 * predictable.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "features/diagnostiqueur/diagnostiqueur_pdf_store.h"
#include "shared/clock.h"
#include "support/temp_documents.h"

namespace {

// Returns the path so that a file can be written and used in one expression. The file is closed on
// return, so its content is complete for the caller.
QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

class DiagnostiqueurPdfStoreTest : public ::testing::Test {
 protected:
  // The clock is shared by the whole program, so a fixed time would otherwise carry over into the
  // next test.
  void TearDown() override { Clock::setNow({}); }
  TempDocuments docs;
};

TEST_F(DiagnostiqueurPdfStoreTest, CopiesIntoTheFolderAndStoresTheRelativePath) {
  Clock::setFixed(QDateTime::fromMSecsSinceEpoch(1772702130123));
  const QString source = writeFile(docs.outside() + "/attestation.pdf", "%PDF-1.4\n%contenu\n");
  const QString stored = DiagnostiqueurPdfStore::importPdf(source, "assurance");
  EXPECT_EQ(stored, "diagnostiqueur_pdfs/assurance_1772702130123.pdf");
  QFile copy(docs.path(stored));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "%PDF-1.4\n%contenu\n");
  // The clock has not moved, so the name ending in 123 is taken and the copy gets 124.
  EXPECT_EQ(DiagnostiqueurPdfStore::importPdf(source, "assurance"),
            "diagnostiqueur_pdfs/assurance_1772702130124.pdf")
      << "two copies in the same millisecond keep both files";
  EXPECT_EQ(DiagnostiqueurPdfStore::resolve(stored), docs.path(stored));
}

TEST_F(DiagnostiqueurPdfStoreTest, RefusesWhatIsNotAPdf) {
  // The name says PDF but the first bytes do not, and the content decides.
  const QString source = writeFile(docs.outside() + "/photo.pdf", "\x89PNG....");
  try {
    DiagnostiqueurPdfStore::importPdf(source, "certif");
    FAIL();
  } catch (const DiagnostiqueurPdfStore::Error& e) {
    EXPECT_EQ(e.message(), "Ce fichier n'est pas un PDF.");
  }
  // A source that does not exist is reported with the same error type as a wrong content.
  EXPECT_THROW(DiagnostiqueurPdfStore::importPdf(docs.outside() + "/absent.pdf", "certif"),
               DiagnostiqueurPdfStore::Error);
  // The folder may have been created, but a refused import must leave no file in it.
  EXPECT_FALSE(QDir(docs.path("diagnostiqueur_pdfs")).exists() &&
               !QDir(docs.path("diagnostiqueur_pdfs")).isEmpty(QDir::Files));
}

TEST_F(DiagnostiqueurPdfStoreTest, ReadsBackOnlyFilesOfTheFolder) {
  QDir().mkpath(docs.path("diagnostiqueur_pdfs"));
  writeFile(docs.path("diagnostiqueur_pdfs/certif_1.pdf"), "%PDF-1.4");
  // This file exists, so the paths leading to it must be refused for their place and not for want
  // of a file.
  writeFile(docs.path("secret.pdf"), "%PDF-1.4");
  writeFile(docs.outside() + "/diagnostiqueur_pdfs_certif.pdf", "%PDF-1.4");
  const struct {
    QString stored;
    bool found;
  } cases[] = {
      {"diagnostiqueur_pdfs/certif_1.pdf", true},
      // written on another Mac: the same file name in this machine's folder
      {"/Users/jeanne/Library/Containers/x/Data/Documents/diagnostiqueur_pdfs/certif_1.pdf", true},
      {"diagnostiqueur_pdfs/certif_2.pdf", false},
      {"diagnostiqueur_pdfs/../secret.pdf", false},
      {"diagnostiqueur_pdfs/sub/certif_1.pdf", false},
      {docs.root() + "/secret.pdf", false},
      {"/etc/passwd", false},
      {"x_diagnostiqueur_pdfs/certif_1.pdf", false},
      {docs.outside() + "/diagnostiqueur_pdfs_certif.pdf", false},
      {"", false},
  };
  // Both accepted spellings must lead to the same local file.
  for (const auto& c : cases) {
    const auto path = DiagnostiqueurPdfStore::resolve(c.stored);
    EXPECT_EQ(path.has_value(), c.found) << c.stored.toStdString();
    if (path) EXPECT_EQ(*path, docs.path("diagnostiqueur_pdfs/certif_1.pdf"));
  }
}

}  // namespace
