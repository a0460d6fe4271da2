#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "data/db/sqlite_db.h"
#include "features/rapports/report_attachments.h"
#include "features/rapports/report_generation.h"
#include "support/temp_documents.h"
#include "test_pdfs.h"

namespace {

using test_pdfs::kA4;
using test_pdfs::makePdf;

class ReportAttachmentsTest : public ::testing::Test {
 protected:
  // Stores a PDF as the profile form does and returns its stored value.
  QString attach(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(docs.path("diagnostiqueur_pdfs"));
    QFile file(docs.path("diagnostiqueur_pdfs/" + name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return "diagnostiqueur_pdfs/" + name;
  }
  QString save(const QByteArray& pdf) {
    const QString path = scratch.filePath("out.pdf");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(pdf);
    return path;
  }
  QStringList pageBoxes(const QByteArray& pdf) { return test_pdfs::pageBoxes(save(pdf)); }
  QStringList pageTexts(const QByteArray& pdf) { return test_pdfs::pageTexts(save(pdf)); }

  TempDocuments docs;
  QTemporaryDir scratch;
};

TEST_F(ReportAttachmentsTest, AttachmentPagesKeepTheirSizeAndRotation) {
  const QByteArray report = makePdf({{595, 842, 0, "Rapport"}});
  const QString certificate = attach("cert_1.pdf", makePdf({{842, 595, 0, "Paysage"}, {595, 842, 90, "Tourne"}}));
  const QByteArray merged = appendPdfAttachments(report, {certificate});
  EXPECT_EQ(pageBoxes(merged), QStringList({"595 x 842 / 0", "842 x 595 / 0", "595 x 842 / 90"}));
  EXPECT_EQ(pageTexts(merged), QStringList({"Rapport", "Paysage", "Tourne"}));
}

TEST_F(ReportAttachmentsTest, CertificatesComeBeforeTheInsurance) {
  const QString c1 = attach("cert_1.pdf", makePdf({{595, 842, 0, "Certificat amiante"}}));
  const QString c2 = attach("cert_2.pdf", makePdf({{595, 842, 0, "Certificat gaz"}}));
  const QString rc = attach("assurance_3.pdf", makePdf({{595, 842, 0, "Attestation RC"}}));
  const Json certifications = Json::array({Json{{"type", "Amiante"}, {"pdf_uri", c1.toStdString()}},
                                           "texte", 12, Json{{"type", "Plomb"}},
                                           Json{{"type", "Gaz"}, {"pdf_uri", c2.toStdString()}}});
  const Json assurance{{"compagnie", "AXA"}, {"pdf_uri", rc.toStdString()}};
  const QStringList paths = diagAttachmentPaths(assurance, certifications);
  EXPECT_EQ(paths, QStringList({c1, c2, rc}));
  EXPECT_EQ(diagAttachmentPaths(Json{{"compagnie", "AXA"}}, certifications), QStringList({c1, c2}));
  EXPECT_EQ(diagAttachmentPaths(assurance, nullptr), QStringList({rc}));
  EXPECT_EQ(diagAttachmentPaths(Json{{"pdf_uri", "   "}}, nullptr), QStringList({"   "})) << "kept here, dropped later";

  const QByteArray merged = appendPdfAttachments(makePdf({{595, 842, 0, "Rapport"}}), paths);
  EXPECT_EQ(pageTexts(merged), QStringList({"Rapport", "Certificat amiante", "Certificat gaz", "Attestation RC"}));
}

TEST_F(ReportAttachmentsTest, BadOrMissingAttachmentsAreSkipped) {
  const QByteArray report = makePdf({kA4});
  const QString good1 = attach("a_1.pdf", makePdf({{595, 842, 0, "Un"}}));
  const QString corrupt = attach("b_2.pdf", "%PDF-1.4\nceci n'est pas un PDF\n");
  const QString good2 = attach("c_3.pdf", makePdf({{595, 842, 0, "Deux"}, {595, 842, 0, "Trois"}}));
  QStringList skipped;
  EXPECT_EQ(pageTexts(appendPdfAttachments(report, {good1, corrupt, good2}, &skipped)).mid(1),
            QStringList({"Un", "Deux", "Trois"}));
  EXPECT_EQ(skipped, QStringList{"b_2.pdf (illisible, endommagé ou protégé)"}) << "the certificate left out is named";
  EXPECT_EQ(skippedAttachmentsNote(skipped), " Non joint(s) au rapport : b_2.pdf (illisible, endommagé ou protégé).");
  EXPECT_EQ(skippedAttachmentsNote({}), "");
  // The same certificate named twice, or a copy of it, goes once.
  const QString copy = attach("a_copie.pdf", makePdf({{595, 842, 0, "Un"}}));
  EXPECT_EQ(pageTexts(appendPdfAttachments(report, {good1, good1, copy, good2})).mid(1),
            QStringList({"Un", "Deux", "Trois"}));

  // Nothing usable: the report's bytes come back untouched.
  QFile::remove(docs.path(good1));
  EXPECT_EQ(appendPdfAttachments(report, {good1}), report);
  EXPECT_EQ(appendPdfAttachments(report, {"   ", ""}), report);
  // Only the profile PDF store is read, whatever the stored value says.
  const QString elsewhere = scratch.filePath("autre.pdf");
  QFile other(elsewhere);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write(makePdf({{595, 842, 0, "Ailleurs"}}));
  other.close();
  EXPECT_EQ(appendPdfAttachments(report, {elsewhere, docs.path("diagnostiqueur_pdfs/../../autre.pdf")}), report);
  // A full path written on another machine names the file of the same name here.
  EXPECT_EQ(pageTexts(appendPdfAttachments(report, {"/Users/marie/Documents/" + good2})).mid(1),
            QStringList({"Deux", "Trois"}));
}

// A certificate whose file is not on this machine is said to be missing, not damaged, and
// the diagnostician is asked before a report goes out without it.
TEST_F(ReportAttachmentsTest, AnAbsentAttachmentIsNamedMissingAndAskedBeforePrinting) {
  const QString present = attach("assurance_2.pdf", makePdf({{595, 842, 0, "RC"}}));
  const QString damaged = attach("cert_elec_3.pdf", "%PDF-1.4\nabîmé\n");
  QStringList skipped;
  appendPdfAttachments(makePdf({kA4}), {"diagnostiqueur_pdfs/cert_gaz_1.pdf", present}, &skipped);
  EXPECT_EQ(skipped, QStringList{"cert_gaz_1.pdf (introuvable)"});
  EXPECT_EQ(unattachablePdfs({"diagnostiqueur_pdfs/cert_gaz_1.pdf", present, damaged, " "}),
            (QStringList{"cert_gaz_1.pdf (introuvable)", "cert_elec_3.pdf (illisible, endommagé ou protégé)"}));

  ReportRecords records;
  records.profile = Json{{"certifications_json", R"([{"type":"Gaz","pdf_uri":"diagnostiqueur_pdfs/cert_gaz_1.pdf"}])"},
                         {"assurance_json", R"({"pdf_uri":"diagnostiqueur_pdfs/assurance_2.pdf"})"},
                         {"signature_uri", "data:image/png;base64,iVBORw0KGgo="}};
  SqliteDb noSurvey(":memory:");
  const ReportInputs in{"m1", records, &noSurvey, nullptr, docs.root()};
  EXPECT_TRUE(reportWarnings("gaz", in).contains(
      "Certificat ou attestation d'assurance du profil qui ne pourra pas être joint au rapport : cert_gaz_1.pdf "
      "(introuvable). Le rapport sera imprimé sans."));
  attach("cert_gaz_1.pdf", makePdf({{595, 842, 0, "Certificat"}}));
  EXPECT_EQ(reportWarnings("gaz", in), QStringList());
}

TEST_F(ReportAttachmentsTest, UnreadableReportThrows) {
  const QString good = attach("a_1.pdf", makePdf({kA4}));
  EXPECT_THROW(appendPdfAttachments("pas un pdf", {good}), ReportPdfError);
  EXPECT_EQ(appendPdfAttachments("pas un pdf", {}), QByteArray("pas un pdf")) << "nothing to append";
}

}  // namespace
