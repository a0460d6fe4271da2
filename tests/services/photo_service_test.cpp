#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "platform/image_picker.h"
#include "services/photo_service.h"
#include "support/temp_documents.h"

namespace {

QByteArray encodedImage(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 77, 140));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  image.save(&buffer, format);
  return bytes;
}

QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

TEST(PhotoServiceTest, NamesTheFileAfterThePrefixAndTheSourceExtension) {
  const QRegularExpression heic("^zpso_[0-9a-f]{8}\\.HEIC$");
  EXPECT_TRUE(heic.match(PhotoService::newFileName("zpso", "IMG_0042.HEIC")).hasMatch());
  const QRegularExpression jpg("^prel_[0-9a-f]{8}\\.jpg$");
  for (const char* source : {"photo", "", ".profile", "fin."})
    EXPECT_TRUE(jpg.match(PhotoService::newFileName("prel", source)).hasMatch()) << source;
  EXPECT_TRUE(QRegularExpression("^a_[0-9a-f]{8}\\.gz$")
                  .match(PhotoService::newFileName("a", "/tmp/x.tar.gz"))
                  .hasMatch());
  EXPECT_NE(PhotoService::newFileName("a", "x.jpg"), PhotoService::newFileName("a", "x.jpg"));
}

TEST(PhotoServiceTest, StoresUnderTheDossierAndReturnsAPathRelativeToDocuments) {
  TempDocuments docs;
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-2026-0001");
  const QByteArray bytes = "not really a picture";

  const QString stored = PhotoService::store({"IMG_0042.HEIC", bytes}, dossier, "zpso");
  EXPECT_TRUE(QRegularExpression("^dossiers/2026/MIS-2026-0001/photos/zpso_[0-9a-f]{8}\\.HEIC$")
                  .match(stored)
                  .hasMatch())
      << stored.toStdString();
  const QString file = PhotoService::absolute(stored);
  EXPECT_EQ(file, docs.root() + "/" + stored);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), bytes);

  // A dossier given relative to Documents is the same folder.
  const QString again = PhotoService::store({"sans_extension", bytes}, "dossiers/2026/MIS-2026-0001", "zpso");
  EXPECT_TRUE(again.startsWith("dossiers/2026/MIS-2026-0001/photos/zpso_"));
  EXPECT_TRUE(again.endsWith(".jpg"));
}

TEST(PhotoServiceTest, RefusesADossierOutsideDocuments) {
  TempDocuments docs;
  EXPECT_THROW(PhotoService::store({"a.jpg", "x"}, docs.outside() + "/ailleurs", "p"), std::runtime_error);
  EXPECT_THROW(PhotoService::store({"a.jpg", "x"}, "../ailleurs", "p"), std::runtime_error);
  EXPECT_FALSE(QDir(docs.outside() + "/ailleurs").exists());
}

TEST(PhotoServiceTest, AbsoluteJoinsDocumentsAndRefusesPathsLeavingIt) {
  TempDocuments docs;
  EXPECT_EQ(PhotoService::absolute("dossiers/2026/A/photos/x.jpg"), docs.root() + "/dossiers/2026/A/photos/x.jpg");
  EXPECT_EQ(PhotoService::absolute("../../etc/passwd"), QString());
  EXPECT_EQ(PhotoService::absolute("/etc/passwd"), QString());
}

TEST(ImagePickerTest, ScalesWidePicturesDownToTheMaximumWidth) {
  TempDocuments docs;
  const QString wide = writeFile(docs.outside() + "/large.jpg", encodedImage(3000, 1500, "JPG"));
  const PickedImage picked = ImagePicker::readScaled(wide, 2400, 80);
  EXPECT_EQ(picked.fileName, QString("large.jpg"));
  QImage result;
  ASSERT_TRUE(result.loadFromData(picked.bytes));
  EXPECT_EQ(result.size(), QSize(2400, 1200));
  QBuffer buffer(const_cast<QByteArray*>(&picked.bytes));
  EXPECT_EQ(QImageReader(&buffer).format(), QByteArray("jpeg"));
}

TEST(ImagePickerTest, KeepsNarrowAndUnreadablePicturesAsTheyAre) {
  TempDocuments docs;
  const QByteArray png = encodedImage(2400, 3000, "PNG");
  EXPECT_EQ(ImagePicker::readScaled(writeFile(docs.outside() + "/haute.png", png), 2400, 80).bytes, png);
  const QByteArray unknown = "pas une image";
  EXPECT_EQ(ImagePicker::readScaled(writeFile(docs.outside() + "/x.heic", unknown), 2400, 80).bytes, unknown);
  EXPECT_THROW(ImagePicker::readScaled(docs.outside() + "/absent.jpg", 2400, 80), std::runtime_error);
}

}  // namespace
