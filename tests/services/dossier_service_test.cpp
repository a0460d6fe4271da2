/*
 * Checks how a reference and a date become a dossier folder under the documents root, and how
 * files are written into it. The first tests compare returned names and paths alone, while the
 * later ones write into a temporary root and look at the disk afterwards. Tests that depend on the
 * current year fix the shared Clock first and pass an empty value to setNow at the end, so their
 * date does not carry over.
 */
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "services/dossier_service.h"
#include "shared/clock.h"
#include "support/temp_documents.h"

namespace {

TEST(DossierServiceTest, Sanitize) {
  // Spaces of any kind turn into "_" and forbidden characters into "-", runs collapse to one, and
  // separators or dots at either end are cut. So "--a**b--" becomes "a-b", and input with nothing
  // left, such as "...", falls back to "sans_reference".
  const std::vector<std::pair<QString, QString>> cases = {
      {"  Dupont / Martin : lot 3  ", "Dupont_-_Martin_-_lot_3"},
      {"--a**b--", "a-b"},
      {"...", "sans_reference"},
      {"   ", "sans_reference"},
      {"", "sans_reference"},
      {"..", "sans_reference"},
      {"MIS-2024-007", "MIS-2024-007"},
      {"a\\b|c<d>e\"f?g", "a-b-c-d-e-f-g"},
      {"Résidence\tLes\u00a0Pins", "Résidence_Les_Pins"},
      {"_.-x-._", "x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DossierService::sanitize(in), out) << in.toStdString();
}

TEST(DossierServiceTest, RelativePathUsesTheDateElseTheCurrentYear) {
  // The fixed year 2025 differs from the 2023 dates below, so each expected path shows which
  // source gave the year.
  Clock::setFixed(QDateTime(QDate(2025, 2, 3), QTime(9, 0)));
  EXPECT_EQ(DossierService::relativePath("MIS 1", std::nullopt), QString("dossiers/2025/MIS_1"));
  EXPECT_EQ(DossierService::relativePath("MIS 1", QDate(2023, 12, 31)), QString("dossiers/2023/MIS_1"));
  EXPECT_EQ(DossierService::relativePath("", QDate(2023, 1, 1)), QString("dossiers/2023/sans_reference"));
  Clock::setNow({});
}

TEST(DossierServiceTest, ResolveDossierPath) {
  Clock::setFixed(QDateTime(QDate(2025, 6, 1), QTime(12, 0)));
  // A recorded folder wins over both other arguments: neither the 2024 date nor "MIS-1" alters it.
  EXPECT_EQ(resolveDossierPath(QDate(2024, 3, 12), "dossiers/2023/ABC", "MIS-1"), QString("dossiers/2023/ABC"));
  EXPECT_EQ(resolveDossierPath(std::nullopt, "dossiers/2023/ABC", ""), QString("dossiers/2023/ABC"));
  EXPECT_EQ(resolveDossierPath(QDate(2024, 3, 12), "", "MIS-2024-007"), QString("dossiers/2024/MIS-2024-007"));
  EXPECT_EQ(resolveDossierPath(std::nullopt, "", ""), QString("dossiers/2025/sans_reference"));
  Clock::setNow({});
}

TEST(DossierServiceTest, WriteFileCreatesTheFolderAndReplacesTheFile) {
  TempDocuments docs;
  const QDate date(2024, 5, 6);
  // The returned path is relative to the root, whereas ensureDir below gives an absolute one.
  const QString rel = DossierService::writeFile(docs.root(), "Réf 12", date, "Devis", "devis.pdf", "%PDF-1");
  EXPECT_EQ(rel, QString("dossiers/2024/Réf_12/Devis/devis.pdf"));
  QFile f(docs.path(rel));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("%PDF-1"));
  // Opening a QFile that is still open fails, so it must be closed before the second read.
  f.close();
  DossierService::writeFile(docs.root(), "Réf 12", date, "Devis", "devis.pdf", "%PDF-2");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("%PDF-2"));
  // A single entry shows that the second write left neither a numbered copy nor a temporary file
  // behind.
  EXPECT_EQ(QDir(docs.path("dossiers/2024/Réf_12/Devis")).entryList(QDir::Files), QStringList{"devis.pdf"});

  const QString dir = DossierService::ensureDir(docs.root(), "Réf 12", date, "Factures");
  EXPECT_EQ(dir, docs.path("dossiers/2024/Réf_12/Factures"));
  EXPECT_TRUE(QDir(dir).exists());
  // writeFileIn takes the folder as given, here with a "_2" that the reference and date would not
  // produce.
  EXPECT_EQ(DossierService::writeFileIn(docs.root(), "dossiers/2024/Réf_12_2", "Factures", "f.pdf", "x"),
            QString("dossiers/2024/Réf_12_2/Factures/f.pdf"));
}

TEST(DossierServiceTest, RefusesNamesThatLeaveTheDossier) {
  TempDocuments docs;
  const QDate date(2024, 5, 6);
  // In the first pair, dossiers/2024/R/../../.. is the root itself, so a path is refused for
  // leaving its dossier even while it stays inside the documents.
  const std::vector<std::pair<QString, QString>> bad = {
      {"../../..", "x.pdf"}, {"Devis", "../../../../evil.pdf"}, {"/tmp", "x.pdf"}, {"Devis", "a\\b.pdf"}};
  for (const auto& [sub, name] : bad)
    EXPECT_THROW(DossierService::writeFile(docs.root(), "R", date, sub, name, "x"), UnsafePathError)
        << sub.toStdString() << " " << name.toStdString();
  EXPECT_THROW(DossierService::writeFileIn(docs.root(), "../outside", "Devis", "x.pdf", "x"), UnsafePathError);
  EXPECT_FALSE(QFile::exists(docs.outside() + "/evil.pdf"));
  EXPECT_FALSE(QDir(docs.outside() + "/outside").exists());
}

}  // namespace
