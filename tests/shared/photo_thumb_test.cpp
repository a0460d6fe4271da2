/*
 * Tests the photo thumbnail, its cache and the viewer it opens, on pictures written into a
 * temporary documents folder. A thumbnail is built from a stored relative path and decoded in the
 * background, so the tests check its state straight after construction, then run the event loop
 * until the decode is done. Decode counters, compared as differences, show when a cached picture
 * was reused and that the window's thread did none of the work. Unreadable files, deletion by long
 * press and pictures stored on their side are covered too.
 */
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImageWriter>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/image_limits.h"
#include "shared/photo_thumb.h"
#include "shared/thumbnail_cache.h"
#include "shared/snack_bar.h"
#include "support/temp_documents.h"
#include "support/unreadable_pictures.h"
#include "support/own_style_sheets.h"

namespace {

// Returns the relative path it was given, so a call can stand directly as PhotoThumb's first
// argument. Callers create a TempDocuments first, and the same file is then reached through
// docs.path().
QString storePicture(const QString& relative, QSize size) {
  const QString file = DocumentsPaths::resolve(relative);
  QDir().mkpath(QFileInfo(file).path());
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::red);
  image.save(file, "JPG");
  return relative;
}

// Waits for the dialog itself; the limit only ends a test that fails.
QDialog* openDialog(QWidget& window, const char* name) {
  QDialog* found = nullptr;
  const bool shown = QTest::qWaitFor([&] {
    found = window.findChild<QDialog*>(name);
    return found && found->isVisible();
  }, 30000);
  // On a timeout the dialog may exist but still be hidden; that counts as not opened.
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
  // A path that climbs out of the documents folder is treated like an absent file, even though the
  // file it names usually exists on Linux.
  auto* unsafe = new PhotoThumb("../../etc/passwd", [] {}, &window);
  window.show();
  for (PhotoThumb* t : {thumb, unsafe}) {
    EXPECT_FALSE(t->hasPhoto());
    // Showing the window shows its children unless they were hidden explicitly, so this proves the
    // thumbnail hid itself.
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumb->isDecoded(); }, 5000));
  QImage image(thumb->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // DrawChildren without DrawWindowBackground keeps the widget's background out of the image;
  // otherwise the corner pixel could be opaque whatever the rounding does.
  thumb->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_GT(image.pixelColor(32, 32).red(), 200);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

// A picture is decoded once, off the window's thread, whatever shows it meanwhile or
// later; a placeholder holds its place until then; a file written again is decoded again.
TEST(PhotoThumbTest, DecodesEachPictureOnceAtItsSizeAwayFromTheWindow) {
  TempDocuments docs;
  const QString stored = storePicture("dossiers/2026/A/photos/p_cache.jpg", {1200, 900});
  QWidget window;
  window.resize(400, 200);
  // The counters are static and other tests in the same process add to them, so the checks below
  // use differences from these starting values.
  const int before = PhotoThumb::decodeCount();
  const int windowBefore = image_limits::windowThreadDecodes();
  auto* first = new PhotoThumb(stored, [] {}, &window);
  auto* second = new PhotoThumb(stored, [] {}, &window);
  window.show();
  EXPECT_TRUE(first->hasPhoto());
  // No event has been processed since the window was shown, so a result here would mean the decode
  // had held up the window.
  EXPECT_FALSE(first->isDecoded()) << "the window does not wait for the decode";
  EXPECT_EQ(first->size(), QSize(64, 64)) << "the placeholder takes the picture's place";
  // Both thumbnails ask for the same file at the same size while neither is ready, and they share
  // one decode.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->isDecoded() && second->isDecoded(); }, 5000));
  EXPECT_EQ(PhotoThumb::decodeCount() - before, 1);
  EXPECT_EQ(image_limits::windowThreadDecodes(), windowBefore);

  // Shown again (a page built again): taken from what was decoded, at once.
  auto* again = new PhotoThumb(stored, [] {}, &window);
  // Checked without waiting: the cached picture must be there as soon as the constructor returns.
  EXPECT_TRUE(again->isDecoded());
  EXPECT_EQ(PhotoThumb::decodeCount() - before, 1);
  // Another size is another decode.
  auto* larger = new PhotoThumb(stored, [] {}, 96, &window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return larger->isDecoded(); }, 5000));
  EXPECT_EQ(PhotoThumb::decodeCount() - before, 2);

  // The file replaced by another picture: decoded again.
  QFile::remove(docs.path(stored));
  QImage blue(300, 300, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(docs.path(stored), "JPG"));
  QFile touched(docs.path(stored));
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  // The new file is written moments after the old one, so its time is moved a minute ahead to make
  // the two differ beyond doubt.
  touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
  touched.close();
  auto* replaced = new PhotoThumb(stored, [] {}, &window);
  ASSERT_TRUE(QTest::qWaitFor([&] { return replaced->isDecoded(); }, 5000));
  EXPECT_EQ(PhotoThumb::decodeCount() - before, 3);
  QImage image(replaced->size(), QImage::Format_ARGB32_Premultiplied);
  replaced->render(&image);
  // The first picture was red, so a blue centre shows that the old cached square was not reused.
  EXPECT_GT(image.pixelColor(32, 32).blue(), 200);

  // Opened in the viewer: decoded at the viewer's size, away from the window too.
  const int decodedBefore = image_limits::decodes();
  replaced->openViewer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<QWidget*>("photoViewer") != nullptr; }, 5000));
  EXPECT_EQ(image_limits::decodes() - decodedBefore, 1);
  EXPECT_EQ(image_limits::windowThreadDecodes(), windowBefore);
}

// A file that is no picture, or one beyond the size limits, is not decoded: its square
// says "Photo illisible" (and a long press still removes it); the viewer says so too.
TEST(PhotoThumbTest, AnUnreadablePictureSaysSoInItsSquare) {
  TempDocuments docs;
  QWidget window;
  window.resize(800, 600);
  std::vector<PhotoThumb*> thumbs;
  int n = 0;
  for (const auto& [name, bytes] : unreadablePictures()) {
    // The counter gives each sample its own file name, so one sample's result cannot be taken for
    // another's.
    const QString stored = QString("dossiers/2026/A/photos/illisible_%1.jpg").arg(++n);
    QDir().mkpath(QFileInfo(docs.path(stored)).path());
    QFile file(docs.path(stored));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Called directly, coverSquare answers at once, with a null image for a file it cannot decode.
    EXPECT_TRUE(ThumbnailCache::coverSquare(docs.path(stored), 64).isNull()) << name;
    thumbs.push_back(new PhotoThumb(stored, [] {}, &window));
  }
  window.show();
  for (PhotoThumb* thumb : thumbs) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumb->isUnreadable(); }, 5000)) << thumb->storedPath().toStdString();
    // The file exists, so the thumbnail keeps its 64-pixel place, unlike one whose file is
    // missing.
    EXPECT_TRUE(thumb->hasPhoto());
    EXPECT_TRUE(thumb->isVisible());
    EXPECT_EQ(thumb->sizeHint(), QSize(64, 64));
    EXPECT_EQ(thumb->toolTip(), "Photo illisible");
  }
  PhotoThumb* thumb = thumbs.front();
  QImage painted(thumb->size(), QImage::Format_ARGB32_Premultiplied);
  painted.fill(Qt::white);
  thumb->render(&painted);
  // Darker than the square's fill: the letters.
  const int fill = thumb->palette().color(QPalette::Mid).lightness();
  bool lettered = false;
  // Leaves out an 8-pixel margin so that the square's edge is not taken for lettering: on a
  // 64-pixel square, pixels 8 to 55 are scanned.
  for (int y = 8; y < painted.height() - 8 && !lettered; ++y)
    for (int x = 8; x < painted.width() - 8 && !lettered; ++x) lettered = painted.pixelColor(x, y).lightness() < fill - 60;
  EXPECT_TRUE(lettered) << "the words are painted";

  thumb->openViewer();
  // The thumbnail already knows that the picture is unreadable, so no dialog opens and the message
  // appears at once.
  EXPECT_EQ(window.findChild<QDialog*>("photoViewerDialog"), nullptr);
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(), "Photo illisible");
}

// A large picture is read at about the size shown, then cropped to its square.
TEST(PhotoThumbTest, ALargePictureIsReducedToItsSquare) {
  TempDocuments docs;
  const QString stored = storePicture("dossiers/2026/A/photos/p_large.jpg", {4000, 3000});
  const QImage square = ThumbnailCache::coverSquare(docs.path(stored), 64);
  // Covering the square means fitting the shorter side: 4000x3000 reduces to about 85x64, and the
  // extra width is cut to leave 64x64.
  EXPECT_EQ(square.size(), QSize(64, 64));
  EXPECT_GT(square.pixelColor(32, 32).red(), 200);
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
  // The dialog opens before its picture is ready; the graphics view is added once the decode ends.
  EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->findChild<QGraphicsView*>("photoViewer") != nullptr; }, 5000));
  EXPECT_EQ(viewer->layout()->contentsMargins(), QMargins(12, 12, 12, 12));
  EXPECT_EQ(ownStyleSheets(viewer).join('\n').toStdString(), "");
  viewer->close();
}

// Gives an invalid size until the view exists and holds a pixmap, so isValid() on the result
// serves as the condition to wait for.
QSize viewedPicture(QDialog* viewer) {
  const auto* view = viewer->findChild<QGraphicsView*>("photoViewer");
  if (!view) return {};
  for (const QGraphicsItem* item : view->scene()->items())
    if (const auto* pixmap = dynamic_cast<const QGraphicsPixmapItem*>(item)) return pixmap->pixmap().size();
  return {};
}

// The viewer does not decode a 12-megapixel photo whole on the window's thread: a
// placeholder shows while it is decoded elsewhere at the view's size, once.
TEST(PhotoThumbTest, TheViewerDecodesThePictureAtItsOwnSizeAwayFromTheWindow) {
  TempDocuments docs;
  QWidget window;
  window.resize(800, 600);
  auto* thumb = new PhotoThumb(storePicture("dossiers/2026/A/photos/p_12mp.jpg", {4000, 3000}), [] {}, &window);
  window.show();
  // The thumbnail's own decode must be finished before the count is taken, or it would be added to
  // the viewer's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumb->isDecoded(); }, 10000));
  const int before = PhotoThumb::decodeCount();

  thumb->openViewer();
  auto* viewer = window.findChild<QDialog*>("photoViewerDialog");
  ASSERT_NE(viewer, nullptr);
  EXPECT_NE(viewer->findChild<QLabel*>("photoViewerPlaceholder"), nullptr);
  EXPECT_EQ(viewer->findChild<QGraphicsView*>("photoViewer"), nullptr) << "the window does not wait for the decode";
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewedPicture(viewer).isValid(); }, 10000));
  EXPECT_EQ(PhotoThumb::decodeCount() - before, 1);
  const QSize picture = viewedPicture(viewer);
  const auto* view = viewer->findChild<QGraphicsView*>("photoViewer");
  // Runs the pending events once, so that the view has its final size before it is compared with
  // the picture.
  QTest::qWait(0);
  // The picture must fit inside the view, with one pixel allowed for rounding.
  EXPECT_TRUE(picture.width() <= view->width() + 1 && picture.height() <= view->height() + 1)
      << picture.width() << "x" << picture.height() << " in " << view->width() << "x" << view->height();
  // It must also fill the view in at least one direction. In a 760x500 view, for example, a 4:3
  // picture would be 667x500: the height matches and the width has room left.
  EXPECT_TRUE(std::abs(picture.width() - view->width()) <= 2 || std::abs(picture.height() - view->height()) <= 2)
      << picture.width() << "x" << picture.height() << " in " << view->width() << "x" << view->height();
  EXPECT_NEAR(double(picture.width()) / picture.height(), 4.0 / 3, 0.01);
  EXPECT_EQ(viewer->findChild<QLabel*>("photoViewerPlaceholder"), nullptr);
  viewer->close();
  // A plain processEvents() does not run deferred deletions, so they are sent here; otherwise
  // findChild below could return the closed dialog.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Opened again: the picture decoded for the view is shown at once.
  thumb->openViewer();
  viewer = window.findChild<QDialog*>("photoViewerDialog");
  ASSERT_NE(viewer, nullptr);
  // Read straight after opening, with no wait, so the picture has to come from the cache.
  EXPECT_EQ(viewedPicture(viewer), picture);
  EXPECT_EQ(PhotoThumb::decodeCount() - before, 1);
  viewer->close();
}

// A photo taken on its side is shown upright, fitted as such.
TEST(PhotoThumbTest, APictureTaggedOnItsSideFitsUpright) {
  TempDocuments docs;
  const QString file = docs.path("dossiers/2026/A/photos/p_side.jpg");
  QDir().mkpath(QFileInfo(file).path());
  QImage image(1200, 400, QImage::Format_RGB32);
  image.fill(Qt::green);
  QImageWriter writer(file, "jpeg");
  // The pixels are stored as 1200x400 with a rotation tag, so the picture is 400x1200 once
  // upright.
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(writer.write(image));
  const QImage fitted = ThumbnailCache::fitInside(file, {600, 600});
  // Fitting 400x1200 into 600x600 is limited by the height: a factor of 0.5 gives 200x600.
  // Ignoring the tag would give 600x200.
  EXPECT_EQ(fitted.size(), QSize(200, 600));
  EXPECT_EQ(ThumbnailCache::fitInside(file, {2000, 2000}).size(), QSize(400, 1200)) << "never enlarged";
}

// A picture whose header reads but whose data does not: the viewer goes and says so.
TEST(PhotoThumbTest, TheViewerOfAPictureThatDoesNotDecodeSaysSo) {
  TempDocuments docs;
  QWidget window;
  window.resize(800, 600);
  const QString stored = storePicture("dossiers/2026/A/photos/p_cut.jpg", {1600, 1200});
  QFile file(docs.path(stored));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // The first 400 bytes are read before the file is emptied, then written back as its whole
  // content.
  const QByteArray head = file.read(400);
  file.resize(0);
  file.write(head);
  file.close();
  auto* thumb = new PhotoThumb(stored, [] {}, &window);
  window.show();
  // Opened before the thumbnail's decode has reported a failure, so the dialog does appear first,
  // unlike for a picture already known to be unreadable.
  thumb->openViewer();
  ASSERT_NE(window.findChild<QDialog*>("photoViewerDialog"), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return SnackBar::current(&window) != nullptr; }, 10000));
  EXPECT_EQ(SnackBar::current(&window)->message(), "Photo illisible");
  // The dialog is destroyed by a deferred deletion, which has to run before its absence can be
  // checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.findChild<QDialog*>("photoViewerDialog"), nullptr);
  // The failure reaches the thumbnail too, not just the viewer.
  EXPECT_TRUE(thumb->isUnreadable());
}

// Follows both answers to the question: "Annuler" leaves the callback uncalled, "Supprimer" calls
// it once.
TEST(PhotoThumbTest, ALongPressAsksBeforeDeleting) {
  TempDocuments docs;
  QWidget window;
  window.resize(800, 600);
  int deletions = 0;
  const QString stored = storePicture("dossiers/2026/A/photos/p_3.jpg", {100, 100});
  auto* thumb = new PhotoThumb(stored, [&] { ++deletions; }, &window);
  window.show();

  // Held until the press has lasted long enough to ask: the release comes after the
  // question, however late the loop sees the press's timer.
  QTest::mousePress(thumb, Qt::LeftButton);
  QDialog* confirm = openDialog(window, "confirmDialog");
  ASSERT_NE(confirm, nullptr);
  QTest::mouseRelease(thumb, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(confirm->findChild<QDialog*>("photoViewerDialog"), nullptr);
  ASSERT_NE(buttonNamed(confirm, "Annuler"), nullptr);
  buttonNamed(confirm, "Annuler")->click();
  EXPECT_EQ(deletions, 0);
  // Removes the cancelled dialog, so that the next search by the same name finds the new one and
  // not a hidden leftover.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Asks the question directly, without holding the mouse for a second long press.
  thumb->askDelete();
  confirm = openDialog(window, "confirmDialog");
  ASSERT_NE(confirm, nullptr);
  buttonNamed(confirm, "Supprimer")->click();
  EXPECT_EQ(deletions, 1);
  // The thumbnail leaves the file to its caller.
  EXPECT_TRUE(QFile::exists(docs.path(stored)));
}

}  // namespace
