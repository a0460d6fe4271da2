#include "platform/image_picker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QImageWriter>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>
#include <utility>

#include "platform/file_error_text.h"
#include "platform/image_limits.h"
#include "platform/error_text.h"
#include "platform/background_pool.h"
#include "platform/widget_work.h"

PickedImage ImagePicker::readScaled(const QString& path, int maxWidth, int quality) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QString("lecture de « %1 » impossible (%2)")
                                 .arg(QFileInfo(path).fileName(), fileErrorText(file))
                                 .toStdString());
  // A file too large to be a photo is not read at all.
  if (file.size() > image_limits::kMaxBytes) throw std::runtime_error(image_limits::unreadableText().toStdString());
  PickedImage picked{QFileInfo(path).fileName(), file.readAll()};

  QBuffer in(&picked.bytes);
  QImageReader reader(&in);
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (!stored.isValid()) return picked;  // a format Qt cannot read is kept as it is
  // Refused from its header, before any decoding; a cut JPEG from its own bytes (once
  // decoded and encoded again, its grey padding reaches an end of its own).
  if (!image_limits::fits(reader) || !image_limits::jpegReachesItsEnd(picked.bytes))
    throw std::runtime_error(image_limits::unreadableText().toStdString());
  const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
  const int shownWidth = quarterTurn ? stored.height() : stored.width();
  if (shownWidth <= maxWidth) return picked;

  // Decoding straight to the smaller size keeps large photos within memory limits.
  const double factor = double(maxWidth) / shownWidth;
  reader.setScaledSize(QSize(qMax(1, qRound(stored.width() * factor)), qMax(1, qRound(stored.height() * factor))));
  const QByteArray format = reader.format();
  const QImage image = image_limits::decode(reader);
  if (image.isNull()) return picked;

  QByteArray encoded;
  QBuffer out(&encoded);
  QImageWriter writer(&out, format);
  writer.setQuality(quality);
  if (writer.canWrite() && writer.write(image)) picked.bytes = encoded;
  return picked;
}

void FileDialogImagePicker::pickImage(QWidget* parent, ImageSource source, int maxWidth, int quality, PickedUse use,
                                     Done done) {
  if (source == ImageSource::Camera) {
    done(std::nullopt, "aucune caméra n'est disponible sur cet ordinateur");
    return;
  }
  auto* dialog = new QFileDialog(parent, "Choisir une photo",
                                 QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                 "Images (*.jpg *.jpeg *.png *.heic *.heif *.webp *.gif *.bmp *.tif *.tiff "
                                 "*.JPG *.JPEG *.PNG *.HEIC *.HEIF *.WEBP);;Tous les fichiers (*)");
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The dialog goes when closed: the picture is read for the window it was asked from.
  QObject* context = parent ? static_cast<QObject*>(parent) : QCoreApplication::instance();
  const QPointer<QWidget> asking(parent);
  QObject::connect(dialog, &QFileDialog::finished, context, [=](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result != QDialog::Accepted || files.isEmpty()) {
      done(std::nullopt, {});
      return;
    }
    // Read, decoded and scaled down on a thread of its own. Nothing is handed back once the
    // window is gone; a picture kept is handed back first when its window ends its work.
    using Read = std::pair<std::optional<PickedImage>, QString>;
    const auto read = [file = files.first(), maxWidth, quality]() -> Read {
      try {
        return {ImagePicker::readScaled(file, maxWidth, quality), {}};
      } catch (const std::exception& e) {
        return {std::nullopt, userErrorText(e)};
      }
    };
    const QFuture<Read> reading = QtConcurrent::run(backgroundPool(), read);
    const auto handBack = [=](const Read& got) {
      if (parent && !asking) return;
      done(got.first, got.second);
    };
    if (use == PickedUse::Kept) return WidgetWork::follow<Read>(asking, reading, handBack);
    auto* watcher = new QFutureWatcher<Read>(context);
    QObject::connect(watcher, &QFutureWatcher<Read>::finished, watcher, [watcher, handBack] {
      watcher->deleteLater();
      handBack(watcher->result());
    });
    watcher->setFuture(reading);
  });
  dialog->open();
}
