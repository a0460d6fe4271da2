/*
 * Checks how relative paths become absolute ones under the documents root or a given base, and how
 * absolute ones are turned back. Each test creates a TempDocuments first, since it provides the
 * root and an outside folder.
 */
#include <QFile>

#include <gtest/gtest.h>

#include "support/temp_documents.h"

namespace {

TEST(DocumentsPathsTest, ResolvesSafeRelativePathsOnly) {
  TempDocuments docs;
  EXPECT_EQ(DocumentsPaths::resolve("dossiers/2026/MIS-1/dossier.db"),
            docs.root() + "/dossiers/2026/MIS-1/dossier.db");
  // Refusal goes by form as well as by destination: "a/./b" would stay inside the root and still
  // throws.
  for (const char* bad : {"", "/etc/passwd", "../x", "dossiers/../../x", "a/./b", "a\\b", "C:/x",
                          "dossiers/..", ".."})
    EXPECT_THROW(DocumentsPaths::resolve(bad), UnsafePathError) << bad;
  try {
    DocumentsPaths::resolve("../secret");
  } catch (const UnsafePathError& e) {
    EXPECT_EQ(e.text(), QString("Chemin refusé : ../secret"));
  }
}

TEST(DocumentsPathsTest, ResolvesUnderAnExplicitBase) {
  TempDocuments docs;
  const QString base = docs.outside() + "/autre/../Base";
  // The base is normalised, so "autre/../Base" becomes "Base", while ".." in the relative part is
  // refused.
  EXPECT_EQ(DocumentsPaths::resolveUnder(base, "dossiers/2024/A"), docs.outside() + "/Base/dossiers/2024/A");
  for (const char* bad : {"../Base2/x", "/tmp/x", "x/../../y", ""})
    EXPECT_THROW(DocumentsPaths::resolveUnder(base, bad), UnsafePathError) << bad;
}

TEST(DocumentsPathsTest, RelativeOfAndEnsureDir) {
  TempDocuments docs;
  const QString abs = DocumentsPaths::ensureDir("rapports/2026");
  EXPECT_TRUE(QDir(abs).exists());
  EXPECT_EQ(DocumentsPaths::relativeOf(abs + "/r.pdf"), QString("rapports/2026/r.pdf"));
  EXPECT_EQ(DocumentsPaths::relativeOf(docs.outside() + "/x.pdf"), QString());
  // The text starts with the root but ".." leads out of it, so comparing prefixes without
  // normalising would be wrong.
  EXPECT_EQ(DocumentsPaths::relativeOf(docs.root() + "/../x.pdf"), QString());
  // A sibling folder whose name starts like Documents is not inside it.
  EXPECT_EQ(DocumentsPaths::relativeOf(docs.root() + "2/x.pdf"), QString());
}

}  // namespace
