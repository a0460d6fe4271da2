/*
 * Keeps one Word file per template type in the "Modeles" folder and falls back to the bundled
 * default when a type has none. Paths come from pathFor(), reads for use go through readBytes(),
 * and new content enters through store(), which checks it before writing. installDefaults()
 * refreshes files that are still an earlier default, recognised by hash, and leaves edited ones
 * alone. Failures of single operations are thrown as exceptions, while the scans over several
 * types carry on past a bad file.
 */
#include "features/rapports/templates/template_storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "shared/asset_bundle.h"
#include "platform/error_text.h"
#include "shared/zip_reader.h"

namespace {

// Reading the document part tells a Word file from any other ZIP; its text is
// far smaller than this.
constexpr int64_t kMaxDocumentPartBytes = 64LL * 1024 * 1024;

// QSaveFile writes to a temporary file and puts it in place only at commit(). A failed open, a
// short write or a failed commit therefore throws with the previous file still intact.
void writeWhole(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    throw failure("Impossible de créer le dossier " + QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw failure("Écriture impossible : " + path + " (" + fileErrorText(file) + ")");
}

// SHA-256 of every default template bundled so far, per file base, the current one
// last. A default written anew must be added here, or copies of it would be kept
// for ever as the user's own.
const QHash<QString, QStringList>& bundledDefaultHashes() {
  static const QHash<QString, QStringList> hashes{
      {"gaz",
       {"98a82732531c1225f890ab17ef5833e8b0c6a2b38d8ae985e512481034a8b65e",
        "3b2ef07d7ba36e4bbde6c6c712c87b348b649459f505a43f747fa24e7b77a8b5",
        "850804d032c8a100361e8a58341177a39a8a8bddf76212bf68c98acce508b399",
        "5b6727e2583d3cccb8ac2d567fb044b3b30ba764f60223f0e27ebdac7de40e96",
        "664c6461b5b610dd2260e97c3c7284cf65c6ef1715b08785c93606168f76f3f3",
        "4638a3fc3d76815d6ce4e7b241058d6f774279317c2da20e27d876646cb895e0",
        "a481f5a247cdd474660b45cd729082acc20c59677b2cf523a534800a97b33c83",
        "baa08250ff75805f454e5ee686320f57b61c6ac82645097ffbe16cffed3e69e6",
        "b6a82cdb78708438c7716eea5ec2e174beee159eccd352adaa2f1de046d6ae21"}},
      {"electricite_norme",
       {"de04b678c99d93fdfa4286caaeae719116395899ddf08b303f186ddc7df18006",
        "44d2488df76e97fdfa29382b074ebcfea318559181c06b6bc1c7bd966add39c9",
        "a36c18cef1829e8a786b10494ac52b9e06862f3f083f63b0adb7c33efe975caf",
        "63852d8b0c6d365bcc45d9d1910422656f50fff348b1f08b5af29a4670e7d3ff",
        "352d8fb0155abb4bb3223fe6a13fbeee3dd25be6ffee71758b6140ddba3f9284",
        "f745dffab12712a09a7186deee486d61a4146ae44e76b504e96bebfb52196fe6",
        "471388d68f7a6d7d1759b32095f5731794e4d5b445fb682d9affdfccf031adcb",
        "090c751df2415618a0abb0f23b6faef4d94000ccd99ba4b4b03375c1308b5a4b",
        "003f13fa01a27d0f80cdf96f2060d9a46ca27acce67c44928acd5f5eda350dd2"}},
      {"electricite_arrete",
       {"f8994737027d3226d4c8b45de2651586b9d5dc8bdb0c01a9c971c4cccb751736",
        "702b1f5c658e92489d7065cb2da8f436ce1b9aa0bd8b3c12874e0bd346f04819",
        "0717d92f47fe8116ccef18130dae8520707f5321e022ba712542016cc144c6d5",
        "b887f36b403b3eddbea30fbe7948a0cff2ca38d0cfde196049dc5eb98065331d",
        "3a1be2c7d4a8e28d572cb76c358687ab0d7a2e6b91b1063c40969801cc16e192",
        "33d2841a0801ec1b991db51e10906af73ae7c6d09c682a545b429cea1999a60a",
        "f73265ebda290114194676aa578ea372f41ab969124088b1f034c1354bf1691d",
        "05c53aa95159619f2efc26d42221e6bc2467dff9533dc4e913b90a71602aa2ad",
        "95594254717d487da36085c336d0e84fa075e0b781f56c147b70e60fa1cbbe34"}},
      {"amiante",
       {"51b13c934e7634984b7cf42e0f11862bb6be54bc4d69248a797b40e7287eb62a",
        "743c790b7d2d7fc455e6553334845cd8cc6aa7aaf390403aa44e85eef1326d87",
        "45c8755fdd36b1648518048a899619f584fb2ca533694f0c304132060d465bcb",
        "4b48ec914666689a8a87e8302536b2146c0386a638d83be2e5aea4bfeffd7121",
        "72948f696646c69c62e3bb1a24a221d755aebe15b6af4e57de3353929fb484b4",
        "cabdae98502b343654e77fa872844ddf3c95af40688ef3dc859f7c4993e50f3f",
        "cf0dd81bcc64ff075331ec21067f213c7c560bfdc172468adda0d4b76f35054f"}},
      {"plomb",
       {"81a8189f0fa027c4c49aeb558ab67960945ab9f599a0c8fdec3e1bb88ba80289",
        "46a9d1055bfdff2265ab646910ba937ab5b267b3002785cfc0548cee2c971edb",
        "674d14b184e3e7b46805ca373a3be355e4bd27e166f04dda67335a3590883a04",
        "d05539f43c818c99a77da52e9308d08b1b452fedaab58484014bea93896abf4e",
        "bbd4cbd03542a50eb367c3af5a1894063c6941f41e2b1b8b17f7e6cf7a6cd64f",
        "09780eba5731d26012199e41bd8e15f73c8dba5606ccff36868ea10cb6087f61",
        "6e51f0c3f39ec15af130075fce3aba74ba086fd3894f8555e478278e8649ae37"}},
      {"mesurage",
       {"b2bba93c830d29a32163b4adfd96cdc97664f3fdeb88d6eee96cabd2ebdf719c",
        "bc1120d148cce55f50e08197f3c38b9a91b2fc5dca5fa6ac546cd0b6fccbf0e1",
        "e06ceee6f528af8f9eb242fc4cd550cf3ba3af3322c5d2a10c84f8e880bcb15c",
        "202681346ead4dcec4a93cedf88b036d81953ce87aab362619819202893cf646",
        "fb951ec1e7b9ee7dd3bfe10c536921a5871b6b3996753315bb41fd7efb5e1b04",
        "8d4bb2b32391b752232ad3c54a68f4f35801a0d892418505366f890bdc5cac5b"}},
      {"dpe",
       {"7bc8b0bd67927242fdcf1320820c53dd574ff3e7ea66391f53901f8056d33b76",
        "76555e0fce7530946361052d3cf7eddcda9506719c731b896d9709be941cb4ce",
        "6eca201d7450f7e182a3aa6191f3392e272e883ab9759034c1a5ab71a22839dc",
        "f8bad9cb0424a1163e36e8d52a3463c560f713dd9ed94f2fe150ab3aae2563f4",
        "8df1bf367823f66a6ac35875d036e943ab3e09b1ebfe46443166537ad1c67f44",
        "9143c77a518df84d778eaf060836f90251b07f7ffd6a680ab7d26b7b4ddd13ae",
        "9d3aa5d09c5b568e7c935b1d95ca2cbe64bf717879596d58ac9c93575e61f3ed"}},
      {"termites",
       {"833416e2318a6c80d230b67b152d230d3032517926bd4b1add660ab2816fa48a",
        "08bb668509a3f86125700535fcbee25f2f4337cb432ada3c47f5874bd966c7e3",
        "0e9cea934b6ddb67ce897e3aa7f628cd9241cdc87fada1bbcc57edb75113cf2b",
        "0cad9d2e3512a07c0b452a55f88938b5504d226d2a0259478076f056a6f51fd6",
        "d3288f6a11e0d599b1c38d862a3c6a1703066d90234a831f3d00eb22a0148b51",
        "bdd04c8033eecdcda8e62f2857ac1326af12f5255cc3dfea0b917166056a4846"}},
  };
  return hashes;
}

// Labels that earlier defaults printed and that now read as a verdict the survey does
// not give, with the pattern that finds them in a document's text.
struct OutdatedLabel {
  // The label is what outdatedLabels() returns; the pattern is what it searches for.
  const char* label;
  const char* pattern;
};
// The patterns are case-sensitive: "\\s+" accepts any run of blanks between the two words, and
// "\\b" keeps "CONFORME" from matching inside "CONFORMES".
constexpr OutdatedLabel kOutdatedLabels[] = {
    {"Points conformes", "Points\\s+conformes"},
    {"CONFORME", "\\bCONFORME\\b"},
};

// The text of a Word document: the runs of word/document.xml without their markup,
// so a label split over several runs is still found.
QString documentText(const QByteArray& docx) {
  try {
    ZipReader zip(docx, kMaxDocumentPartBytes);
    if (!zip.contains("word/document.xml")) return {};
    QString xml = QString::fromUtf8(zip.read("word/document.xml"));
    // Must run before the tags are removed. "Total</w:p><w:p>CONFORME" would otherwise become
    // "TotalCONFORME", where the word boundary of the pattern no longer matches.
    xml.replace(QRegularExpression("</w:p>|<w:tab/>|<w:br/>"), " ");
    // Joins what the markup had split: "CON</w:t></w:r><w:r><w:t>FORME" becomes "CONFORME".
    xml.remove(QRegularExpression("<[^>]*>"));
    return xml;
  } catch (const std::exception&) {
    // An unreadable document counts as one without text, so no label is reported for it.
    return {};
  }
}

}  // namespace

TemplateStorage::TemplateStorage(QString documentsDir, QString assetRoot)
    : documents_(std::move(documentsDir)), assetRoot_(std::move(assetRoot)) {}

// Resolving the path can change the disk: a "templates" folder is renamed to "Modeles" the first
// time, as long as "Modeles" does not exist yet. If both exist, the old one is left alone. The
// folder is not created here; writers do that.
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

// True as soon as a file is present, even an installed default nobody has edited;
// isBundledDefault() tells the two apart.
bool TemplateStorage::isCustomised(TemplateType type) const { return QFileInfo::exists(pathFor(type)); }

QStringList TemplateStorage::ownTemplates() const {
  QStringList out;
  for (TemplateType type : kTemplateTypes) {
    QFile file(pathFor(type));
    if (!file.exists()) continue;
    // One that can't be read, or is too large to be a template, is named too.
    const bool readable = file.open(QIODevice::ReadOnly) && file.size() <= kMaxTemplateBytes;
    // The order matters: readAll() runs only for a file that opened and is within the size limit.
    if (!readable || !isBundledDefault(type, file.readAll())) out << QFileInfo(file).fileName();
  }
  return out;
}

// Needs only the documents folder, because ownTemplates() compares hashes and does not load a
// default.
QStringList TemplateStorage::leftBehind(const QString& documentsDir) {
  QStringList out;
  for (const QString& name : TemplateStorage(documentsDir).ownTemplates()) out << QStringLiteral("modèle Word ") + name;
  return out;
}

// With an asset root the default is read from that folder, otherwise from the application's
// bundle. The key is the same relative path in both cases.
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
    // A file that exists but cannot be opened is an error, not a reason to use the default: the
    // report would otherwise come out in another layout without notice.
    if (!file.open(QIODevice::ReadOnly))
      throw failure("Lecture impossible du modèle " + file.fileName() + " (" + fileErrorText(file) + ")");
    return file.readAll();
  }
  return defaultBytes(type);
}

// Compares the content with the hashes listed under the type's file base, so one changed byte
// makes the file the user's own. A file base without an entry gives an empty list and false.
bool TemplateStorage::isBundledDefault(TemplateType type, const QByteArray& bytes) {
  const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  return bundledDefaultHashes().value(templateInfo(type).fileBase).contains(hash);
}

// Returns only the types whose earlier default was replaced by the current one; a file written
// because none existed is not listed. The try sits inside the loop, so a failure on one type does
// not stop the others.
QList<TemplateType> TemplateStorage::installDefaults() const {
  QDir().mkpath(dir());
  QList<TemplateType> replaced;
  for (TemplateType type : kTemplateTypes) {
    try {
      if (!isCustomised(type)) {
        writeWhole(pathFor(type), defaultBytes(type));
        continue;
      }
      const QByteArray current = defaultBytes(type);
      QFile file(pathFor(type));
      // A file that cannot be read or is too large cannot be recognised as a default, so it stays
      // untouched.
      if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTemplateBytes) continue;
      const QByteArray mine = file.readAll();
      // Closed before the rewrite, since Windows does not replace a file that is still open.
      file.close();
      // Three cases: equal to the current default, nothing to do; hash not listed, the user's own
      // work, kept; hash of an earlier default, replaced.
      if (mine == current || !isBundledDefault(type, mine)) continue;
      writeWhole(pathFor(type), current);
      replaced << type;
    } catch (const std::exception&) {
      // The type keeps working from the file in place or the bundled default.
    }
  }
  return replaced;
}

// A type with no file, or one that cannot be read or is too large, yields an empty list.
QStringList TemplateStorage::outdatedLabels(TemplateType type) const {
  QFile file(pathFor(type));
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTemplateBytes) return {};
  const QByteArray bytes = file.readAll();
  try {
    // The current default is not searched. If it cannot be loaded the exception is swallowed and
    // the file is searched anyway.
    if (bytes == defaultBytes(type)) return {};
  } catch (const std::exception&) {
  }
  const QString text = documentText(bytes);
  QStringList found;
  for (const OutdatedLabel& old : kOutdatedLabels)
    if (text.contains(QRegularExpression(QString::fromUtf8(old.pattern)))) found << QString::fromUtf8(old.label);
  return found;
}

// For callers that need a real file on disk: the default is written out if the type has none, and
// an existing file is returned unchanged.
QString TemplateStorage::materialize(TemplateType type) const {
  const QString path = pathFor(type);
  if (!QFileInfo::exists(path)) writeWhole(path, readBytes(type));
  return path;
}

// Removing the file is the whole reset, as readBytes() then falls back to the default and
// materialize() writes it anew. Without a file there is nothing to do.
void TemplateStorage::resetToDefault(TemplateType type) const {
  const QString path = pathFor(type);
  if (QFileInfo::exists(path) && !QFile::remove(path)) throw failure("Suppression impossible : " + path);
}

void TemplateStorage::importCustom(TemplateType type, const QString& sourceFile) const {
  QFile source(sourceFile);
  if (!source.open(QIODevice::ReadOnly))
    throw failure("Lecture impossible : " + sourceFile + " (" + fileErrorText(source) + ")");
  // Tested before readAll(), so an oversized file is not loaded into memory. checkDocx() tests the
  // size again because store() also receives bytes that never were a local file, such as a
  // download.
  if (source.size() > kMaxTemplateBytes) throw failure("Le fichier dépasse la taille d'un modèle Word.");
  store(type, source.readAll());
}

void TemplateStorage::store(TemplateType type, const QByteArray& docx) const {
  // Has to come before the write: it throws on bytes that are not a Word document, and the
  // template in place is kept.
  checkDocx(docx);
  writeWhole(pathFor(type), docx);
}

void TemplateStorage::checkDocx(const QByteArray& bytes) {
  if (bytes.size() > kMaxTemplateBytes) throw failure("Le fichier dépasse la taille d'un modèle Word.");
  bool wordDocument = false;
  try {
    ZipReader zip(bytes, kMaxDocumentPartBytes);
    wordDocument = zip.contains("word/document.xml");
    // The text is thrown away; reading it shows that the part can be unpacked within the size
    // limit, which its name in the archive alone does not.
    if (wordDocument) zip.read("word/document.xml");
  } catch (const std::exception& e) {
    throw failure("Ce fichier n'est pas un document Word lisible : " + userErrorText(e));
  }
  // Raised outside the try, so a readable ZIP without the document part gets this message and not
  // the one for unreadable files.
  if (!wordDocument) throw failure("Ce fichier n'est pas un document Word (.docx).");
}

bool openTemplatesFolder(const QString& folder) {
  // Created first, so that there is a folder to show even before a template has been written.
  QDir().mkpath(folder);
  return Platform::urlLauncher().showInFolder(folder);
}
