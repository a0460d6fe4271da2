/*
 * Covers the path of a photo from the picker to the dossier: choosing it, scaling it, judging
 * whether it is readable, and storing it under a generated name relative to Documents. The first
 * tests call the storage and scaling functions directly on generated or damaged pictures. The
 * later ones drive the real sheet on a window, with either a fake picker or the file dialog one,
 * and read the outcome from a shared PickRun. Several hold a thread pool busy to fix the moment at
 * which a page closes, so the order of holding, closing, releasing and draining the event queue
 * matters.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include <QPushButton>
#include <QTest>

#include "platform/image_limits.h"
#include "platform/image_picker.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "shared/snack_bar.h"
#include "services/photo_service.h"
#include "support/file_dialog_choice.h"
#include "support/held_pool.h"
#include "support/temp_documents.h"
#include "support/unreadable_pictures.h"
#include "support/wait_for.h"
#include "platform/background_pool.h"
#include "platform/widget_work.h"

namespace {

QByteArray encodedImage(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 77, 140));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  image.save(&buffer, format);
  return bytes;
}

// Opening for writing truncates, so a path can be reused from one case to the next. The path is
// returned so that the call can be nested in another.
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
  // None of these has a usable extension: no dot, no name, only a leading dot, or nothing after
  // the dot. All fall back to jpg.
  for (const char* source : {"photo", "", ".profile", "fin."})
    EXPECT_TRUE(jpg.match(PhotoService::newFileName("prel", source)).hasMatch()) << source;
  // Only the last suffix of the file name counts, so "x.tar.gz" keeps "gz" and the folder is
  // ignored.
  EXPECT_TRUE(QRegularExpression("^a_[0-9a-f]{8}\\.gz$")
                  .match(PhotoService::newFileName("a", "/tmp/x.tar.gz"))
                  .hasMatch());
  // Identical arguments must still give different names, or a second photo could overwrite the
  // first.
  EXPECT_NE(PhotoService::newFileName("a", "x.jpg"), PhotoService::newFileName("a", "x.jpg"));
}

TEST(PhotoServiceTest, StoresUnderTheDossierAndReturnsAPathRelativeToDocuments) {
  TempDocuments docs;
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-2026-0001");
  const QByteArray bytes = jpegBytes({8, 8});

  // The source extension keeps its capitals, and the returned path starts at Documents so that it
  // does not depend on where that folder lies.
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
  // A relative dossier is resolved against Documents first, so climbing out with ".." has to be
  // refused just like an absolute path elsewhere.
  EXPECT_THROW(PhotoService::store({"a.jpg", "x"}, "../ailleurs", "p"), std::runtime_error);
  // The refusal must come before any folder is created.
  EXPECT_FALSE(QDir(docs.outside() + "/ailleurs").exists());
}

// What does not decode as a picture, or declares a size beyond the limits, is never
// stored as a photo; a 150-megapixel photo still is.
TEST(PhotoServiceTest, AnUnreadablePictureIsRefusedAsPhotoIllisible) {
  TempDocuments docs;
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-3");
  for (const auto& [name, bytes] : unreadablePictures()) {
    EXPECT_FALSE(PhotoService::isReadable(bytes)) << name;
    try {
      PhotoService::store({"a.jpg", bytes}, dossier, "p");
      ADD_FAILURE() << name;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Photo illisible") << name;
    }
  }
  // Since the bytes are judged before the photos folder is made, a refusal leaves no empty folder
  // behind.
  EXPECT_FALSE(QDir(dossier + "/photos").exists());
  EXPECT_TRUE(PhotoService::isReadable(jpegBytes({640, 480})));
  // 15000 x 10001 is 150,010,000 pixels, a single row above the 150-megapixel size used at the end
  // of this test.
  EXPECT_FALSE(PhotoService::isReadable(jpegDeclaring({15000, 10001})));
  // Cut inside its picture data, a JPEG still decodes (greyed below the cut): its markers
  // do not reach the end of the image. What follows that end is no concern.
  const QByteArray whole = jpegBytes({640, 480}, Qt::darkCyan);
  // Multiplying before dividing keeps the integer arithmetic useful; 6 / 10 on its own would be 0.
  EXPECT_FALSE(PhotoService::isReadable(whole.left(whole.size() * 6 / 10)));
  // Two bytes is the length of the marker that closes a JPEG, so here all the picture data is
  // present and only the end marker is gone.
  EXPECT_FALSE(PhotoService::isReadable(whole.left(whole.size() - 2)));
  EXPECT_TRUE(PhotoService::isReadable(whole + QByteArray("données de l'appareil")));
  EXPECT_TRUE(QImageReader(writeFile(docs.outside() + "/grand.jpg", jpegDeclaring({15000, 10000}))).size().isValid());
}

// A photo already stored is judged whole from its header and markers, as a decoder would
// judge it, without decoding a JPEG.
TEST(PhotoServiceTest, AStoredPhotoIsJudgedWholeWithoutDecodingAJpeg) {
  const QByteArray whole = jpegBytes({640, 480}, Qt::darkCyan);
  QByteArray badTable = whole;
  const qsizetype dqt = badTable.indexOf("\xFF\xDB");
  // indexOf gives -1 when the marker is absent, and the write below would then damage an unrelated
  // byte.
  ASSERT_GT(dqt, 0);
  // The marker takes two bytes and the segment length two more, so offset 4 holds the precision in
  // its high half and the table number in its low half. 0x7F means precision 7 and table 15, while
  // JPEG allows 0 to 1 and 0 to 3.
  badTable[dqt + 4] = char(0x7F);  // a quantisation table of an unknown precision and number
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  QByteArray png;
  QBuffer pngOut(&png);
  pngOut.open(QIODevice::WriteOnly);
  picture.save(&pngOut, "PNG");
  std::vector<std::pair<const char*, QByteArray>> cases = unreadablePictures();
  cases.push_back({"coupée au milieu", whole.left(whole.size() * 6 / 10)});
  cases.push_back({"coupée avant sa fin", whole.left(whole.size() - 2)});
  cases.push_back({"table endommagée", badTable});
  cases.push_back({"PNG coupé", png.left(png.size() / 2)});
  cases.push_back({"entière", whole});
  cases.push_back({"suivie de données", whole + QByteArray("données de l'appareil")});
  cases.push_back({"PNG", png});
  // The two judgements are compared with each other, not with a fixed answer: the cheap check on
  // stored photos must agree with the full one made before storing, for sound and damaged input
  // alike.
  for (const auto& [name, bytes] : cases) EXPECT_EQ(PhotoService::isWhole(bytes), PhotoService::isReadable(bytes)) << name;
  // The counter is read after the loop, whose calls may have decoded pictures. From here on it
  // must stand still, both for a complete JPEG and for a cut one.
  const int decodedBefore = image_limits::decodes();
  EXPECT_TRUE(PhotoService::isWhole(whole));
  EXPECT_FALSE(PhotoService::isWhole(whole.left(whole.size() * 6 / 10)));
  EXPECT_EQ(image_limits::decodes(), decodedBefore);
}

TEST(PhotoServiceTest, AbsoluteJoinsDocumentsAndRefusesPathsLeavingIt) {
  TempDocuments docs;
  EXPECT_EQ(PhotoService::absolute("dossiers/2026/A/photos/x.jpg"), docs.root() + "/dossiers/2026/A/photos/x.jpg");
  // A refused path comes back as an empty string, not as an exception, so callers have to test for
  // it.
  EXPECT_EQ(PhotoService::absolute("../../etc/passwd"), QString());
  EXPECT_EQ(PhotoService::absolute("/etc/passwd"), QString());
}

TEST(ImagePickerTest, ScalesWidePicturesDownToTheMaximumWidth) {
  TempDocuments docs;
  const QString wide = writeFile(docs.outside() + "/large.jpg", encodedImage(3000, 1500, "JPG"));
  // Height follows width: 1500 x 2400 / 3000 = 1200.
  const PickedImage picked = ImagePicker::readScaled(wide, 2400, 80);
  EXPECT_EQ(picked.fileName, QString("large.jpg"));
  QImage result;
  ASSERT_TRUE(result.loadFromData(picked.bytes));
  EXPECT_EQ(result.size(), QSize(2400, 1200));
  // QBuffer wants a non-const pointer even though the bytes are only read here. The format is then
  // detected from the content, not from the file name.
  QBuffer buffer(const_cast<QByteArray*>(&picked.bytes));
  EXPECT_EQ(QImageReader(&buffer).format(), QByteArray("jpeg"));
}

TEST(ImagePickerTest, KeepsNarrowAndUnreadablePicturesAsTheyAre) {
  TempDocuments docs;
  // A width of exactly 2400 is within the limit and the height of 3000 is not bounded, so the file
  // comes back byte for byte, still a PNG.
  const QByteArray png = encodedImage(2400, 3000, "PNG");
  EXPECT_EQ(ImagePicker::readScaled(writeFile(docs.outside() + "/haute.png", png), 2400, 80).bytes, png);
  // Content that is not recognised as a picture passes through the picker unchanged; it is the
  // photo service that refuses it when storing.
  const QByteArray unknown = "pas une image";
  EXPECT_EQ(ImagePicker::readScaled(writeFile(docs.outside() + "/x.heic", unknown), 2400, 80).bytes, unknown);
  EXPECT_THROW(ImagePicker::readScaled(docs.outside() + "/absent.jpg", 2400, 80), std::runtime_error);
}

// A PNG of a few bytes whose header declares another size (its checksum made right again).
QByteArray pngDeclaring(QSize declared) {
  QByteArray bytes = encodedImage(8, 8, "PNG");
  // The header chunk's type is followed by its data, so width starts 4 bytes after it and height 8
  // bytes after.
  const qsizetype ihdr = bytes.indexOf("IHDR");
  for (int i = 0; i < 4; ++i) {
    // PNG stores numbers with the high byte first: 30000 is 0x7530 and is written as 00 00 75 30.
    bytes[ihdr + 4 + i] = char(quint32(declared.width()) >> (24 - 8 * i));
    bytes[ihdr + 8 + i] = char(quint32(declared.height()) >> (24 - 8 * i));
  }
  quint32 crc = 0xffffffffu;
  // The checksum covers the 4 bytes of the type and the 13 of the data, 17 in all, but not the
  // chunk's length field.
  for (qsizetype i = ihdr; i < ihdr + 17; ++i) {
    crc ^= uchar(bytes[i]);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when that bit was set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  // The checksum sits right behind the 17 bytes it covers. Without this update a reader could
  // refuse the picture for its checksum and the size limit would go untested.
  for (int i = 0; i < 4; ++i) bytes[ihdr + 17 + i] = char(crc >> (24 - 8 * i));
  return bytes;
}

// Pictures beyond the pixel bound are refused from their header, never decoded; a JPEG cut
// short is refused on its own bytes, not taken once encoded again at the maximum width.
TEST(ImagePickerTest, RefusesPicturesOverThePixelBoundAndCutJpegsBeforeDecodingThem) {
  TempDocuments docs;
  const QByteArray wide = jpegBytes({4000, 300}, Qt::darkCyan);
  const std::vector<std::pair<const char*, QByteArray>> cases = {
      {"a PNG declaring 30000 x 30000", pngDeclaring({30000, 30000})},
      {"a JPEG declaring 60000 x 60000", jpegDeclaring({60000, 60000})},
      {"a JPEG 4000 px wide cut at 60 %", wide.left(wide.size() * 6 / 10)},
  };
  // With its true size the rebuilt header still decodes, so the refusals below cannot come from a
  // broken file.
  ASSERT_TRUE(QImage::fromData(pngDeclaring({8, 8})).size() == QSize(8, 8)) << "the checksum is right";
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    // Taken anew for each case, as the calls outside the loop may decode.
    const int decodedBefore = image_limits::decodes();
    try {
      ImagePicker::readScaled(writeFile(docs.outside() + "/photo.img", bytes), 2400, 80);
      ADD_FAILURE() << "taken";
    } catch (const std::exception& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), image_limits::unreadableText());
    }
    EXPECT_EQ(image_limits::decodes(), decodedBefore);
  }
  // The same wide picture uncut is accepted and scaled, which ties the earlier refusal to the cut
  // and not to the dimensions.
  EXPECT_EQ(QImage::fromData(ImagePicker::readScaled(writeFile(docs.outside() + "/entiere.jpg", wide), 2400, 80).bytes)
                .width(),
            2400);
}

// Runs pickAndStore on a window and taps the sheet's row with that text (or dismisses it).
struct PickRun {
  // Tells a cancelled or failed pick, called with no result, from one that has not answered at
  // all.
  bool called = false;
  std::optional<QString> result;
};

// The row tapped; the answer, which comes once the picture is decoded, not waited for.
std::shared_ptr<PickRun> startPick(QWidget& window, const QString& dossier, const QString& rowText) {
  // Shared with the callback, which can run long after this function has returned or after the
  // page is gone.
  auto run = std::make_shared<PickRun>();
  PhotoService::pickAndStore(&window, dossier, "zpso", [run](std::optional<QString> path) {
    run->called = true;
    run->result = path;
  });
  // The sheet is looked up from the top-level window, because the widget passed in may be a page
  // inside it.
  auto* sheet = window.window()->findChild<BottomSheet*>();
  EXPECT_NE(sheet, nullptr);
  // ASSERT macros cannot be used in a function that returns a value, so the early return protects
  // the lines below from a null sheet.
  if (!sheet) return run;
  QStringList rows;
  for (auto* row : sheet->findChildren<QPushButton*>("sheetRow")) rows << row->text();
  EXPECT_EQ(rows, QStringList({"Prendre une photo", "Choisir dans la photothèque"}));
  if (rowText.isEmpty()) {
    QTest::keyClick(sheet, Qt::Key_Escape);
  } else {
    for (auto* row : sheet->findChildren<QPushButton*>("sheetRow"))
      if (row->text() == rowText) row->click();
  }
  // Deferred deletions normally wait for the event loop. Running them now lets a test check that
  // no sheet is left on the window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return run;
}

PickRun pickWith(QWidget& window, const QString& dossier, const QString& rowText) {
  const std::shared_ptr<PickRun> run = startPick(window, dossier, rowText);
  // The result of the wait is ignored: on a timeout the caller sees called still false and fails
  // there.
  waitFor([run] { return run->called; });
  return *run;
}

TEST(PhotoServicePickTest, StoresThePictureChosenInThePhotoLibrary) {
  TempDocuments docs;
  // The test keeps its own reference to the picker so that it can read the recorded requests
  // afterwards.
  auto picker = std::make_shared<FakeImagePicker>();
  picker->image = PickedImage{"IMG_0042.HEIC", jpegBytes({8, 8})};
  Platform::setImagePicker(picker);
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-7");
  QWidget window;
  window.resize(800, 600);
  window.show();

  const PickRun run = pickWith(window, dossier, "Choisir dans la photothèque");
  ASSERT_TRUE(run.called);
  ASSERT_TRUE(run.result.has_value());
  EXPECT_TRUE(QRegularExpression("^dossiers/2026/MIS-7/photos/zpso_[0-9a-f]{8}\\.HEIC$").match(*run.result).hasMatch());
  ASSERT_EQ(picker->requests.size(), 1);
  EXPECT_EQ(picker->requests[0].source, ImageSource::Gallery);
  EXPECT_EQ(picker->requests[0].maxWidth, 2400);
  EXPECT_EQ(picker->requests[0].quality, 80);
  EXPECT_EQ(picker->requests[0].use, PickedUse::Kept);
  EXPECT_EQ(window.findChild<BottomSheet*>(), nullptr);
}

// The page that asked goes while the picture is being decoded: nothing is stored, nothing
// answered, nothing shown, and nothing fails.
TEST(PhotoServicePickTest, APageClosedDuringTheDecodeStoresNothing) {
  TempDocuments docs;
  auto picker = std::make_shared<FakeImagePicker>();
  picker->image = PickedImage{"IMG_0043.jpg", jpegBytes({1200, 900})};
  Platform::setImagePicker(picker);
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-10");
  auto window = std::make_unique<QWidget>();
  window->resize(800, 600);
  window->show();

  const std::shared_ptr<PickRun> run = startPick(*window, dossier, "Choisir dans la photothèque");
  ASSERT_EQ(picker->requests.size(), 1);
  // Destroying the window with no event processed since the tap means that no answer can have been
  // delivered yet.
  window.reset();  // before the event loop hears of the decode
  // The order matters: first the worker finishes, then the events it queued are delivered, then
  // deferred deletions run. Only after that does an unset flag prove that no answer is coming.
  backgroundPool()->waitForDone();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(run->called);
  EXPECT_FALSE(QDir(dossier + "/photos").exists());
}

// Qt's painter splits large fills over its global pool and waits for them there: the check
// of a picked photo runs elsewhere and ends with every thread of that pool busy. The window
// is not shown: with that pool held, nothing may be painted.
TEST(PhotoServicePickTest, APickedPhotoIsCheckedOffQtsGlobalPool) {
  TempDocuments docs;
  auto picker = std::make_shared<FakeImagePicker>();
  picker->image = PickedImage{"IMG_0044.jpg", jpegBytes({160, 120})};
  Platform::setImagePicker(picker);
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-11");
  QWidget window;
  window.resize(800, 600);

  // Held before the pick starts, so a check that needed a thread of the global pool could not
  // finish within the wait below.
  HeldPool held(QThreadPool::globalInstance());
  const std::shared_ptr<PickRun> run = startPick(window, dossier, "Choisir dans la photothèque");
  EXPECT_TRUE(waitFor([run] { return run->called; }));
  held.release();
  EXPECT_FALSE(held.overran());
  ASSERT_TRUE(run->result.has_value());
  EXPECT_TRUE(QFile::exists(PhotoService::absolute(*run->result)));
}

// The file chosen in the dialog is still being read when its page goes: a picture the page
// keeps is handed back first if the page ends its work (as a page does as it goes), then
// checked and stored; without that, or for a picture only looked at, nothing comes back.
TEST(ImagePickerTest, AReadUnderWayIsHandedBackWhenItsPageEndsItsWork) {
  TempDocuments docs;
  const QString file = writeFile(docs.outside() + "/IMG_0046.jpg", jpegBytes({160, 120}));
  Platform::setImagePicker(std::make_shared<FileDialogImagePicker>());
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-13");
  QWidget window;
  window.resize(800, 600);
  window.show();

  // handedBack is the expected outcome: of the three combinations, only a kept picture whose page
  // ends its work gives an answer.
  struct Case {
    const char* name;
    PickedUse use;
    bool endsItsWork;
    bool handedBack;
  };
  for (const Case& c : {Case{"kept, ended", PickedUse::Kept, true, true},
                        Case{"kept, page destroyed", PickedUse::Kept, false, false},
                        Case{"looked at, ended", PickedUse::LookedAt, true, false}}) {
    SCOPED_TRACE(c.name);
    auto* page = new QWidget(&window);
    int answers = 0;
    std::optional<PickedImage> picked;
    Platform::imagePicker().pickImage(page, ImageSource::Gallery, 2400, 80, c.use,
                                      [&](std::optional<PickedImage> image, QString error) {
                                        ++answers;
                                        picked = image;
                                        EXPECT_EQ(error, QString());
                                      });
    {
      // Keeping the background pool busy holds the read back, so the page reliably goes while it
      // is still under way.
      HeldPool held(backgroundPool());
      ASSERT_TRUE(chooseInFileDialog(file));
      EXPECT_EQ(answers, 0) << "still being read";
      // The call names the window, yet it must also end the work of the page inside it. It has to
      // come before the delete, after which there is no page left to answer.
      if (c.endsItsWork) WidgetWork::finishFor(&window);
      delete page;
      held.release();
      EXPECT_FALSE(held.overran());
    }
    // Draining the pool and the events gives a late or second answer its chance to arrive, so the
    // exact count below means something.
    backgroundPool()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, c.handedBack ? 1 : 0);
    if (c.handedBack) {
      ASSERT_TRUE(picked.has_value());
      EXPECT_EQ(picked->fileName, "IMG_0046.jpg");
    }
  }

  // Through the photo service: the picture read, then checked, is stored by the page.
  auto* page = new QWidget(&window);
  std::shared_ptr<PickRun> run;
  {
    HeldPool held(backgroundPool());
    run = startPick(*page, dossier, "Choisir dans la photothèque");
    ASSERT_TRUE(chooseInFileDialog(file));
    // This one call has to carry the photo through both stages, the read and the check that
    // follows it, while the pool is still held.
    WidgetWork::finishFor(&window);
    delete page;
    held.release();
    EXPECT_FALSE(held.overran());
  }
  // Nothing is waited for here: the answer must already have come.
  ASSERT_TRUE(run->called);
  ASSERT_TRUE(run->result.has_value());
  EXPECT_TRUE(QFile::exists(PhotoService::absolute(*run->result)));
}

// A page going away ends the check of its photo at once, here, and the photo is stored and
// handed back as it would have been; one destroyed outright leaves it unstored, and its
// window says so.
TEST(PhotoServicePickTest, APageGoingAwayEndsItsPhotosCheckFirst) {
  TempDocuments docs;
  auto picker = std::make_shared<FakeImagePicker>();
  picker->image = PickedImage{"IMG_0045.jpg", jpegBytes({160, 120})};
  Platform::setImagePicker(picker);
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-12");
  QWidget window;
  window.resize(800, 600);
  auto* page = new QWidget(&window);
  page->resize(800, 600);
  window.show();

  std::shared_ptr<PickRun> run;
  {
    HeldPool held(backgroundPool());
    run = startPick(*page, dossier, "Choisir dans la photothèque");
    // With the pool held the check cannot have run, so the answer seen after finishFor is the work
    // of that call.
    ASSERT_FALSE(run->called);
    WidgetWork::finishFor(&window);
    EXPECT_TRUE(run->called);
    held.release();
    EXPECT_FALSE(held.overran());
  }
  ASSERT_TRUE(run->result.has_value());
  EXPECT_TRUE(QFile::exists(PhotoService::absolute(*run->result)));
  // Once released, the pool may still run the check that was queued. It is let through to show
  // that it does not store the photo a second time.
  backgroundPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(QDir(dossier + "/photos").entryList(QDir::Files).size(), 1) << "stored once";

  // Now the page is deleted without ending its work first, so the photo is dropped.
  run = startPick(*page, dossier, "Choisir dans la photothèque");
  delete page;
  backgroundPool()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_FALSE(run->called);
  // The single file is the one stored by the first half of the test.
  EXPECT_EQ(QDir(dossier + "/photos").entryList(QDir::Files).size(), 1);
  // The message is shown on the window, which outlives the page.
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_EQ(SnackBar::current(&window)->message(),
            "Photo non enregistrée : sa page a été fermée pendant sa vérification");
}

TEST(PhotoServicePickTest, CancellingTheSheetOrThePickerStoresNothing) {
  TempDocuments docs;
  auto picker = std::make_shared<FakeImagePicker>();
  Platform::setImagePicker(picker);
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-8");
  QWidget window;
  window.resize(800, 600);
  window.show();

  PickRun run = pickWith(window, dossier, {});
  EXPECT_TRUE(run.called);
  EXPECT_FALSE(run.result.has_value());
  // Dismissing the sheet ends the run before the picker is ever asked.
  EXPECT_TRUE(picker->requests.isEmpty());

  run = pickWith(window, dossier, "Choisir dans la photothèque");  // the picker answers nothing
  EXPECT_TRUE(run.called);
  EXPECT_FALSE(run.result.has_value());
  EXPECT_FALSE(QDir(dossier + "/photos").exists());
  // Cancelling is the user's choice and not a failure, so no message appears.
  EXPECT_EQ(SnackBar::current(&window), nullptr);
}

TEST(PhotoServicePickTest, TheCameraOfThisComputerIsReportedMissing) {
  TempDocuments docs;
  Platform::setImagePicker(std::make_shared<FileDialogImagePicker>());
  QWidget window;
  window.resize(800, 600);
  window.show();
  // The row is offered even without a camera; the failure shows only once it is tapped, as a
  // message along with an empty answer.
  const PickRun run = pickWith(window, DocumentsPaths::ensureDir("dossiers/2026/MIS-9"), "Prendre une photo");
  EXPECT_TRUE(run.called);
  EXPECT_FALSE(run.result.has_value());
  SnackBar* snack = SnackBar::current(&window);
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->message(), QString("Photo impossible : aucune caméra n'est disponible sur cet ordinateur"));
  EXPECT_EQ(snack->durationMs(), 4000);
}

TEST(PhotoServicePickTest, AFailedCopyIsShown) {
  TempDocuments docs;
  auto picker = std::make_shared<FakeImagePicker>();
  picker->image = PickedImage{"a.jpg", jpegBytes({8, 8})};
  Platform::setImagePicker(picker);
  QWidget window;
  window.resize(800, 600);
  window.show();
  // The picture itself is valid, so the failure comes from the dossier lying outside Documents. It
  // reaches the caller as an empty result and the user as a message.
  const PickRun run = pickWith(window, docs.outside() + "/hors_documents", "Choisir dans la photothèque");
  EXPECT_TRUE(run.called);
  EXPECT_FALSE(run.result.has_value());
  ASSERT_NE(SnackBar::current(&window), nullptr);
  EXPECT_TRUE(SnackBar::current(&window)->message().startsWith("Photo impossible : le dossier de la mission"));
}

TEST(PhotoServicePickTest, AnUnreadablePictureIsSaidSo) {
  TempDocuments docs;
  auto picker = std::make_shared<FakeImagePicker>();
  // The fake picker hands the damaged bytes over as they are, which leaves the refusal to the
  // photo service.
  picker->image = PickedImage{"a.jpg", unreadablePictures().back().second};
  Platform::setImagePicker(picker);
  QWidget window;
  window.resize(800, 600);
  window.show();
  const QString dossier = DocumentsPaths::ensureDir("dossiers/2026/MIS-4");
  const PickRun run = pickWith(window, dossier, "Choisir dans la photothèque");
  EXPECT_TRUE(run.called);
  EXPECT_FALSE(run.result.has_value());
  ASSERT_NE(SnackBar::current(&window), nullptr);
  // The text stands alone, without the "Photo impossible" opening that the other failures carry.
  EXPECT_EQ(SnackBar::current(&window)->message(), "Photo illisible");
  EXPECT_FALSE(QDir(dossier + "/photos").exists());
}

}  // namespace
