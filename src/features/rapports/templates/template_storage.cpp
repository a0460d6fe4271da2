#include "features/rapports/templates/template_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/asset_bundle.h"
#include "shared/error_text.h"
#include "shared/zip_reader.h"

namespace {

// Reading the document part tells a Word file from any other ZIP; its text is
// far smaller than this.
constexpr int64_t kMaxDocumentPartBytes = 64LL * 1024 * 1024;

void writeWhole(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    throw failure("Impossible de créer le dossier " + QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw failure("Écriture impossible : " + path + " (" + fileErrorText(file) + ")");
}

}  // namespace

TemplateStorage::TemplateStorage(QString documentsDir, QString assetRoot)
    : documents_(std::move(documentsDir)), assetRoot_(std::move(assetRoot)) {}

QString TemplateStorage::dir() const {
  const QDir documents(documents_);
  const QString modeles = documents.filePath("Modeles");
  const QString legacy = documents.filePath("templates");
  if (!QFileInfo::exists(modeles) && QFileInfo(legacy).isDir()) QDir().rename(legacy, modeles);
  return modeles;
}

QString TemplateStorage::pathFor(TemplateType type) const {
  return QDir(dir()).filePath(templateInfo(type).fileBase + ".docx");
}

QString TemplateStorage::assetFor(TemplateType type) {
  return "assets/templates_word/" + templateInfo(type).fileBase + ".docx";
}

bool TemplateStorage::isCustomised(TemplateType type) const { return QFileInfo::exists(pathFor(type)); }

QByteArray TemplateStorage::defaultBytes(TemplateType type) const {
  const QString key = assetFor(type);
  if (assetRoot_.isEmpty()) return AssetBundle::bytes(key);
  QFile file(QDir(assetRoot_).filePath(key));
  if (!file.open(QIODevice::ReadOnly)) throw AssetMissingError(key);
  return file.readAll();
}

QByteArray TemplateStorage::readBytes(TemplateType type) const {
  QFile file(pathFor(type));
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly))
      throw failure("Lecture impossible du modèle " + file.fileName() + " (" + fileErrorText(file) + ")");
    return file.readAll();
  }
  return defaultBytes(type);
}

void TemplateStorage::installDefaults() const {
  QDir().mkpath(dir());
  for (TemplateType type : kTemplateTypes) {
    if (isCustomised(type)) continue;
    try {
      writeWhole(pathFor(type), defaultBytes(type));
    } catch (const std::exception&) {
      // The type keeps working from the bundled default.
    }
  }
}

QString TemplateStorage::materialize(TemplateType type) const {
  const QString path = pathFor(type);
  if (!QFileInfo::exists(path)) writeWhole(path, readBytes(type));
  return path;
}

void TemplateStorage::resetToDefault(TemplateType type) const {
  const QString path = pathFor(type);
  if (QFileInfo::exists(path) && !QFile::remove(path)) throw failure("Suppression impossible : " + path);
}

void TemplateStorage::importCustom(TemplateType type, const QString& sourceFile) const {
  QFile source(sourceFile);
  if (!source.open(QIODevice::ReadOnly))
    throw failure("Lecture impossible : " + sourceFile + " (" + fileErrorText(source) + ")");
  if (source.size() > kMaxTemplateBytes) throw failure("Le fichier dépasse la taille d'un modèle Word.");
  store(type, source.readAll());
}

void TemplateStorage::store(TemplateType type, const QByteArray& docx) const {
  checkDocx(docx);
  writeWhole(pathFor(type), docx);
}

void TemplateStorage::checkDocx(const QByteArray& bytes) {
  if (bytes.size() > kMaxTemplateBytes) throw failure("Le fichier dépasse la taille d'un modèle Word.");
  bool wordDocument = false;
  try {
    ZipReader zip(bytes, kMaxDocumentPartBytes);
    wordDocument = zip.contains("word/document.xml");
    if (wordDocument) zip.read("word/document.xml");
  } catch (const std::exception& e) {
    throw failure("Ce fichier n'est pas un document Word lisible : " + QString::fromUtf8(e.what()));
  }
  if (!wordDocument) throw failure("Ce fichier n'est pas un document Word (.docx).");
}

bool openTemplatesFolder(const QString& folder) {
  QDir().mkpath(folder);
  return Platform::urlLauncher().showInFolder(folder);
}
