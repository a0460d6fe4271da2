/*
 * Checks a picture and writes it into a dossier's photos folder, giving back a path relative to
 * Documents. store() does both in a row on the calling thread, while pickAndStore() chains the
 * source sheet, the picker and a background isReadable() through callbacks, then passes the
 * verdict to the same write(). write() relies on that verdict and does not decode again. Its
 * failures are exceptions, which pickAndStore() turns into a message on screen.
 */
#include "services/photo_service.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

#include "platform/image_limits.h"
#include "platform/image_picker.h"
#include "platform/platform.h"
#include "shared/bottom_sheet.h"
#include "shared/data_hold.h"
#include "shared/documents_paths.h"
#include "shared/random.h"
#include "shared/snack_bar.h"
#include "platform/error_text.h"
#include "platform/background_pool.h"
#include "platform/widget_work.h"

namespace {

QString absoluteDossierDir(const QString& dossierDir) {
  // An absolute folder is only normalised here ("/a/../b" becomes "/b"); write() is what checks
  // that it lies within Documents.
  if (QDir::isAbsolutePath(dossierDir)) return QDir::cleanPath(dossierDir);
  return DocumentsPaths::resolve(dossierDir);
}

}  // namespace

QString PhotoService::newFileName(const QString& prefix, const QString& sourceName) {
  // Folders are cut off first, so a dot in a folder's name is not taken for an extension.
  const QString name = sourceName.section('/', -1);
  const int dot = name.lastIndexOf('.');
  // The dot must be neither first nor last: "IMG.1.PNG" gives ".PNG", case kept, while ".photo",
  // "photo." and "photo" give ".jpg".
  const QString extension = (dot > 0 && dot < name.size() - 1) ? name.mid(dot) : QString(".jpg");
  return prefix + "_" + newUuid().left(8) + extension;
}

bool PhotoService::isReadable(const QByteArray& bytes) {
  // QBuffer wants a non-const array. The copy shares its data with bytes, and reading does not
  // detach it.
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  QImageReader reader(&buffer);
  if (!image_limits::fits(reader) || !image_limits::jpegReachesItsEnd(bytes)) return false;
  // Decoded small: a JPEG's decoder reads it at that size directly.
  const QSize size = reader.size();
  // Fits the picture in 256 by 256 without enlarging it: 4000x3000 is decoded at 256x192, and
  // 100x50 stays as it is. A 10000x10 strip would come to 256x0, hence the minimum of one pixel
  // each way.
  reader.setScaledSize(size.scaled(qMin(size.width(), 256), qMin(size.height(), 256), Qt::KeepAspectRatio)
                           .expandedTo(QSize(1, 1)));
  return !image_limits::decode(reader).isNull();
}

bool PhotoService::isWhole(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  QImageReader reader(&buffer);
  // The header read parses every table up to the first scan: what is left to a decoder
  // is the picture data, whose end the markers show.
  if (!image_limits::fits(reader)) return false;
  if (reader.format() == "jpeg") return image_limits::jpegReachesItsEnd(bytes);
  return isReadable(bytes);
}

QString PhotoService::store(const PickedImage& image, const QString& dossierDir, const QString& prefix) {
  return write(image, dossierDir, prefix, isReadable(image.bytes));
}

QString PhotoService::write(const PickedImage& image, const QString& dossierDir, const QString& prefix,
                            bool readable) {
  QString dossier;
  try {
    dossier = absoluteDossierDir(dossierDir);
  } catch (const UnsafePathError& e) {
    throw std::runtime_error(e.what());
  }
  // An empty result means that the folder is outside Documents, where no relative path could be
  // stored for the photo.
  const QString relativeDossier = DocumentsPaths::relativeOf(dossier);
  if (relativeDossier.isEmpty())
    throw std::runtime_error(
        QString("le dossier de la mission (%1) n'est pas dans le dossier Documents").arg(dossier).toStdString());

  // Comes after the folder checks, so a wrong folder is reported first even when the picture is
  // unreadable too.
  if (!readable) throw std::runtime_error(image_limits::unreadableText().toStdString());
  // Called before mkpath(), the first change made on disk.
  DataHold::refuseFileWrites();
  const QString photosDir = dossier + "/photos";
  if (!QDir().mkpath(photosDir))
    throw std::runtime_error(QString("création du dossier %1 impossible").arg(photosDir).toStdString());

  const QString fileName = newFileName(prefix, image.fileName);
  QFile file(photosDir + "/" + fileName);
  // A short write counts as a failure, and flush() brings out errors that buffering would
  // otherwise hide until the file is closed.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(image.bytes) != image.bytes.size() ||
      !file.flush()) {
    // Taken before remove(), which resets the file's error.
    const QString cause = fileErrorText(file);
    file.remove();
    throw std::runtime_error(QString("écriture de %1 impossible (%2)").arg(fileName, cause).toStdString());
  }
  return relativeDossier + "/photos/" + fileName;
}

QString PhotoService::absolute(const QString& storedPath) { return DocumentsPaths::resolveOrEmpty(storedPath); }

void PhotoService::pickAndStore(QWidget* context, const QString& dossierDir, const QString& prefix, Done done) {
  auto* choices = new QWidget;
  auto* column = new QVBoxLayout(choices);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QPushButton* camera = BottomSheet::listRow("photo_camera", "Prendre une photo");
  QPushButton* library = BottomSheet::listRow("photo_library", "Choisir dans la photothèque");
  column->addWidget(camera);
  column->addWidget(library);

  BottomSheet* sheet = BottomSheet::open(context, choices);
  // The chosen source travels as the sheet's result code and is cast back in the finished handler,
  // so kDismissed must differ from both ImageSource values.
  QObject::connect(camera, &QPushButton::clicked, sheet, [sheet] { sheet->done(int(ImageSource::Camera)); });
  QObject::connect(library, &QPushButton::clicked, sheet, [sheet] { sheet->done(int(ImageSource::Gallery)); });

  // The picker and the check answer later, when the context may be gone; the callbacks test this
  // pointer before using it.
  const QPointer<QWidget> alive(context);
  QObject::connect(sheet, &BottomSheet::finished, context, [=](int result) {
    if (result == BottomSheet::kDismissed) {
      done(std::nullopt);
      return;
    }
    auto fail = [alive, done](const QString& cause) {
      const QString unreadable = image_limits::unreadableText();
      // The unreadable text is a full message by itself; other causes get the "Photo impossible"
      // prefix.
      if (alive) SnackBar::showMessage(alive, cause == unreadable ? unreadable : "Photo impossible : " + cause);
      done(std::nullopt);
    };
    Platform::imagePicker().pickImage(
        alive, ImageSource(result), kMaxWidth, kQuality, PickedUse::Kept,
        [=](std::optional<PickedImage> image, QString error) {
          // With the context gone, done is not called at all, not even with nullopt.
          if (!alive) return;
          if (!error.isEmpty()) return fail(error);
          if (!image) return done(std::nullopt);
          // A 12 MP photo takes tens of milliseconds to decode: off the window's thread.
          // The file is written once it is known good, by the context: one that goes away
          // meanwhile ends the check first (WidgetWork::finishFor()); one destroyed without
          // that leaves the photo unstored, and its window says so.
          WidgetWork::follow<bool>(
              alive, QtConcurrent::run(backgroundPool(), [bytes = image->bytes] { return isReadable(bytes); }),
              [=, picked = *image, window = QPointer<QWidget>(alive->window())](bool readable) {
                // The window was noted while the context still existed. When the context is itself
                // that window, both pointers are null and no message is shown.
                if (!alive) {
                  if (window)
                    SnackBar::showMessage(window,
                                          "Photo non enregistrée : sa page a été fermée pendant sa vérification");
                  return;
                }
                // write() runs here, back from the pool, and its exceptions must be caught within
                // this callback to reach the user as a message.
                try {
                  done(write(picked, dossierDir, prefix, readable));
                } catch (const std::exception& e) {
                  fail(userErrorText(e));
                }
              });
        });
  });
}
