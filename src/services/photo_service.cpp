#include "services/photo_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

#include "platform/image_picker.h"
#include "platform/platform.h"
#include "shared/documents_paths.h"
#include "shared/random.h"

namespace {

QString absoluteDossierDir(const QString& dossierDir) {
  if (QDir::isAbsolutePath(dossierDir)) return QDir::cleanPath(dossierDir);
  return DocumentsPaths::resolve(dossierDir);
}

}  // namespace

QString PhotoService::newFileName(const QString& prefix, const QString& sourceName) {
  const QString name = sourceName.section('/', -1);
  const int dot = name.lastIndexOf('.');
  const QString extension = (dot > 0 && dot < name.size() - 1) ? name.mid(dot) : QString(".jpg");
  return prefix + "_" + newUuid().left(8) + extension;
}

QString PhotoService::store(const PickedImage& image, const QString& dossierDir, const QString& prefix) {
  QString dossier;
  try {
    dossier = absoluteDossierDir(dossierDir);
  } catch (const UnsafePathError& e) {
    throw std::runtime_error(e.what());
  }
  const QString relativeDossier = DocumentsPaths::relativeOf(dossier);
  if (relativeDossier.isEmpty())
    throw std::runtime_error(
        QString("le dossier de la mission (%1) n'est pas dans le dossier Documents").arg(dossier).toStdString());

  const QString photosDir = dossier + "/photos";
  if (!QDir().mkpath(photosDir))
    throw std::runtime_error(QString("création du dossier %1 impossible").arg(photosDir).toStdString());

  const QString fileName = newFileName(prefix, image.fileName);
  QFile file(photosDir + "/" + fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(image.bytes) != image.bytes.size() ||
      !file.flush()) {
    const QString cause = file.errorString();
    file.remove();
    throw std::runtime_error(QString("écriture de %1 impossible (%2)").arg(fileName, cause).toStdString());
  }
  return relativeDossier + "/photos/" + fileName;
}

QString PhotoService::absolute(const QString& storedPath) {
  try {
    return DocumentsPaths::resolve(storedPath);
  } catch (const UnsafePathError&) {
    return {};
  }
}
