#include <QDialog>
#include <QFile>
#include <QGraphicsView>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "shared/photo_thumb.h"
#include "support/temp_documents.h"

namespace {

QString storePicture(const QString& relative, QSize size) {
  const QString file = DocumentsPaths::resolve(relative);
  QDir().mkpath(QFileInfo(file).path());
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::red);
  image.save(file, "JPG");
  return relative;
}

QDialog* openDialog(QWidget& window, const char* name) {
  QDialog* found = nullptr;
  const bool shown = QTest::qWaitFor([&] {
    found = window.findChild<QDialog*>(name);
    return found && found->isVisible();
  }, 1000);
  return shown ? found : nullptr;
}

QPushButton* buttonNamed(QWidget* parent, const QString& text) {
  for (auto* b : parent->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

TEST(PhotoThumbTest, AMissingFileTakesNoSpace) {
  TempDocuments docs;
  QWidget window;
  auto* thumb = new PhotoThumb("dossiers/2026/A/photos/absente.jpg", [] {}, &window);
  auto* unsafe = new PhotoThumb("../../etc/passwd", [] {}, &window);
  window.show();
  for (PhotoThumb* t : {thumb, unsafe}) {
    EXPECT_FALSE(t->hasPhoto());
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(t->sizeHint(), QSize(0, 0));
  }
}

TEST(PhotoThumbTest, ShowsTheCroppedPictureWithRoundedCorners) {
  TempDocuments docs;
  QWidget window;
  auto* thumb = new PhotoThumb(storePicture("dossiers/2026/A/photos/p_1.jpg", {400, 100}), [] {}, &window);
  window.show();
  EXPECT_TRUE(thumb->hasPhoto());
  EXPECT_TRUE(thumb->isVisible());
  EXPECT_EQ(thumb->size(), QSize(64, 64));
  QImage image(thumb->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  thumb->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_GT(image.pixelColor(32, 32).red(), 200);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST(PhotoThumbTest, ATapOpensTheZoomableView) {
  TempDocuments docs;
  QWidget window;
  window.resize(800, 600);
  auto* thumb = new PhotoThumb(storePicture("dossiers/2026/A/photos/p_2.jpg", {300, 200}), [] {}, &window);
  window.show();
  QTest::mouseClick(thumb, Qt::LeftButton);
  QDialog* viewer = openDialog(window, "photoViewerDialog");
  ASSERT_NE(viewer, nullptr);
  EXPECT_NE(viewer->findChild<QGraphicsView*>("photoViewer"), nullptr);
  EXPECT_EQ(viewer->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
  viewer->close();
}

TEST(PhotoThumbTest, ALongPressAsksBeforeDeleting) {
  TempDocuments docs;
  QWidget window;
  window.resize(800, 600);
  int deletions = 0;
  const QString stored = storePicture("dossiers/2026/A/photos/p_3.jpg", {100, 100});
  auto* thumb = new PhotoThumb(stored, [&] { ++deletions; }, &window);
  window.show();

  QTest::mousePress(thumb, Qt::LeftButton);
  QTest::qWait(PhotoThumb::kLongPressMs + 100);
  QTest::mouseRelease(thumb, Qt::LeftButton);
  QDialog* confirm = openDialog(window, "confirmDialog");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->findChild<QDialog*>("photoViewerDialog"), nullptr);
  ASSERT_NE(buttonNamed(confirm, "Annuler"), nullptr);
  buttonNamed(confirm, "Annuler")->click();
  EXPECT_EQ(deletions, 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  thumb->askDelete();
  confirm = openDialog(window, "confirmDialog");
  ASSERT_NE(confirm, nullptr);
  buttonNamed(confirm, "Supprimer")->click();
  EXPECT_EQ(deletions, 1);
  // The thumbnail leaves the file to its caller.
  EXPECT_TRUE(QFile::exists(docs.path(stored)));
}

}  // namespace
