/*
 * Keeps the records of generated documents in step with their files. storeGeneratedDocument writes
 * a file and then its row; reportsWithFiles reads the live rows, tests each path with isFileInside
 * and gives the names that are missing to a DocumentLocator, whose finds are written back through
 * relocate. deleteGeneratedDocument marks the row before touching the file. The locator keeps its
 * results, failures included, so a file that appears later is seen only by a new locator.
 */
#include "features/rapports/generated_documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "platform/error_text.h"
#include "data/db/sqlite_db.h"
#include "services/mission_contents.h"
#include "shared/documents_paths.h"
#include "shared/clock.h"
#include "shared/random.h"

// A new row starts as "local_only", a status replaceOrInsert preserves when it updates the row.
QString DocumentsGeneresRepository::insert(const NewGeneratedDocument& doc, const QString& fileUri,
                                           int64_t fileSize) {
  const QString id = newUuid();
  const QString updatedAt = timestamps::isoUtcNow();
  const QString createdAt = timestamps::isoUtcNow();
  db_.execute(
      "INSERT INTO documents_generes (id, sync_status, updated_at, mission_id, bien_id, type_document, label, "
      "file_uri, file_size, format, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {id, "local_only", updatedAt, doc.missionId, doc.bienId, doc.typeDocument, doc.label, fileUri,
       qlonglong(fileSize), doc.format, createdAt});
  return id;
}

QString DocumentsGeneresRepository::replaceOrInsert(const NewGeneratedDocument& doc, const QString& fileUri,
                                                    int64_t fileSize) {
  // The lookup, the marking of duplicates and the final write share this transaction, which is
  // committed only after the last of them.
  SqliteTransaction transaction(db_);
  QString id;
  for (const GeneratedDocument& d : liveOfMission(doc.missionId)) {
    // Paths are compared in cleaned form, so "/a//b.pdf" and "/a/b.pdf" name the same file. The
    // format must match as well.
    if (d.format != doc.format || QDir::cleanPath(d.fileUri) != QDir::cleanPath(fileUri)) continue;
    // Rows come newest first, so the newest match keeps its id; with three rows naming the file,
    // the two older ones are marked deleted.
    if (id.isEmpty())
      id = d.id;
    else
      markDeleted(d.id);
  }
  if (id.isEmpty()) {
    id = insert(doc, fileUri, fileSize);
  } else {
    const QString now = timestamps::isoUtcNow();
    // A "local_only" row keeps that status and any other becomes "pending_sync". Moving created_at
    // as well puts the rewritten document at the top of liveOfMission.
    db_.execute("UPDATE documents_generes SET label = ?, type_document = ?, file_size = ?, updated_at = ?, "
                "created_at = ?, sync_status = CASE WHEN sync_status = 'local_only' THEN sync_status ELSE "
                "'pending_sync' END WHERE id = ?",
                {doc.label, doc.typeDocument, qlonglong(fileSize), now, now, id});
  }
  transaction.commit();
  return id;
}

namespace {

// A record received from another device names its file inside the mission's folder.
GeneratedDocument generatedDocumentOf(const SqlRow& r) {
  GeneratedDocument d;
  d.id = r.value("id").toString();
  d.label = r.value("label").toString();
  d.fileUri = MissionContents::reportFile(DocumentsPaths::root(), r.value("mission_folder").toString(),
                                          r.value("file_uri").toString());
  d.fileSize = r.value("file_size").toLongLong();
  d.format = r.value("format").toString();
  d.createdAt = r.value("created_at").toString();
  const QString folder = r.value("mission_folder").toString();
  // missionDir stays empty when the folder is not accepted, and DocumentLocator::search then does
  // nothing for that record.
  if (DocumentsPaths::isDossierFile(folder)) d.missionDir = QDir::cleanPath(DocumentsPaths::root() + '/' + folder);
  return d;
}

}  // namespace

QList<GeneratedDocument> DocumentsGeneresRepository::liveOfMission(const QString& missionId) {
  QList<GeneratedDocument> out;
  // The left join keeps a document whose mission row is absent. The mission_folder alias is
  // required, because generatedDocumentOf reads the folder under that name.
  for (const SqlRow& r : db_.select("SELECT d.*, m.dossier_path AS mission_folder FROM documents_generes d LEFT JOIN "
                                    "missions m ON m.id = d.mission_id WHERE d.mission_id = ? AND d.deleted_at IS NULL "
                                    "ORDER BY d.created_at DESC",
                                    {missionId}))
    out << generatedDocumentOf(r);
  return out;
}

QList<GeneratedDocument> DocumentsGeneresRepository::printedPdfReports(const QString& missionId) {
  QList<GeneratedDocument> out;
  // In SQL a comparison with NULL is not true, so a row without a type_document is left out along
  // with the "ddt" ones.
  for (const SqlRow& r : db_.select("SELECT d.*, m.dossier_path AS mission_folder FROM documents_generes d LEFT JOIN "
                                    "missions m ON m.id = d.mission_id WHERE d.mission_id = ? AND d.deleted_at IS NULL "
                                    "AND d.format = 'pdf' AND d.type_document != 'ddt' ORDER BY d.created_at",
                                    {missionId}))
    out << generatedDocumentOf(r);
  return out;
}

void DocumentsGeneresRepository::relocate(const QString& id, const QString& fileUri) {
  // Only the path changes: updated_at and sync_status stay as they were, so finding a moved file
  // does not queue the row for synchronisation.
  db_.execute("UPDATE documents_generes SET file_uri = ? WHERE id = ?", {fileUri, id});
}

void DocumentsGeneresRepository::markDeleted(const QString& id) {
  // The row remains in the table and leaves both lists through their deleted_at test.
  db_.execute("UPDATE documents_generes SET deleted_at = ?, sync_status = ? WHERE id = ?",
              {timestamps::isoUtcNow(), "pending_sync", id});
}

GeneratedDocument storeGeneratedDocument(DocumentsGeneresRepository& repo, const NewGeneratedDocument& doc,
                                         const QString& path, const QByteArray& bytes) {
  // QSaveFile writes to a temporary file and renames it on commit, so a failed open, a short write
  // or a failed commit leaves whatever was at path unchanged.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(
        QStringLiteral("écriture de %1 impossible (%2)").arg(QFileInfo(path).fileName(), fileErrorText(file)).toStdString());
  try {
    // The file is in place from here on, so a failing insert has to remove it before the exception
    // goes on to the caller. createdAt and missionDir are left empty in the returned value.
    GeneratedDocument stored;
    stored.id = repo.insert(doc, path, bytes.size());
    stored.label = doc.label;
    stored.fileUri = path;
    stored.fileSize = bytes.size();
    stored.format = doc.format;
    return stored;
  } catch (...) {
    QFile::remove(path);
    throw;
  }
}

bool isFileInside(const QString& path, const QString& documentsDir) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  if (!info.isFile()) return false;
  const QString real = info.canonicalFilePath();
  const QString root = QFileInfo(documentsDir).canonicalFilePath();
  // The added slash makes the test stop at a folder boundary: with the root "/d/Documents", a file
  // in "/d/Documents2" is refused. Both paths are canonical, so links and ".." are resolved before
  // the comparison.
  return !real.isEmpty() && !root.isEmpty() && real.startsWith(root + '/');
}

DocumentLocator::DocumentLocator(QString documentsDir) : documentsDir_(std::move(documentsDir)) {}

std::optional<QString> DocumentLocator::found(const QString& missionDir, const QString& baseName) const {
  // Gives nothing both for a name that was searched without success and for one never searched, so
  // search has to run first.
  return results_.value(missionDir + '/' + baseName);
}

void DocumentLocator::search(const QString& missionDir, const QStringList& baseNames) {
  if (missionDir.isEmpty()) return;
  QHash<QByteArray, QString> wanted;  // file name as stored on disk -> key of its result
  for (const QString& name : baseNames) {
    const QString key = missionDir + '/' + name;
    if (name.isEmpty() || results_.contains(key)) continue;
    // Recorded as not found before looking, so the name is not searched again by a later call even
    // if the walk fails to find it.
    results_.insert(key, std::nullopt);
    // The reports folder comes first, so its copy wins over one of the same name directly in the
    // mission's folder.
    for (const QString& dir : {missionDir + QStringLiteral("/rapports"), missionDir}) {
      const QString candidate = dir + '/' + name;
      if (isFileInside(candidate, documentsDir_)) {
        results_[key] = candidate;
        break;
      }
    }
    if (!results_.value(key)) wanted.insert(QFile::encodeName(name), key);
  }
  if (!wanted.isEmpty() && !documentsDir_.isEmpty()) walk(missionDir, wanted);
}

// Lists the folders below the mission's folder with readdir, depth first, without following
// links and without a stat per entry where the file system gives the entry's kind.
void DocumentLocator::walk(const QString& missionDir, QHash<QByteArray, QString>& wanted) {
  std::vector<QByteArray> folders{QFile::encodeName(missionDir)};
  // Stops as soon as each wanted name has been found, leaving the remaining folders unread.
  while (!folders.empty() && !wanted.isEmpty()) {
    const QByteArray folder = std::move(folders.back());
    folders.pop_back();
    DIR* dir = opendir(folder.constData());
    if (!dir) continue;
    ++listings_;
    std::vector<QByteArray> below;
    while (const dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      // Skips only "." and "..", which would lead back to this folder or its parent; other names
      // starting with a dot are examined.
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = entry->d_type;
      QByteArray path = folder + '/' + name;
      // Some file systems do not report the kind of an entry. lstat describes a link itself rather
      // than its target, and anything that is neither a folder nor a regular file is treated as a
      // link and ignored.
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (lstat(path.constData(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      if (type == DT_DIR) {
        below.push_back(std::move(path));
      } else if (type == DT_REG) {
        // The key borrows the bytes of the directory entry without copying them, which holds only
        // until the next readdir; it is used for this lookup alone.
        const auto it = wanted.constFind(QByteArray::fromRawData(name, qsizetype(strlen(name))));
        if (it != wanted.constEnd()) {
          // The result is stored before the erase because the key is read through the iterator.
          // Once erased, a file of the same name further on is ignored.
          results_[it.value()] = QFile::decodeName(path);
          wanted.erase(it);
        }
      }
    }
    closedir(dir);
    // Depth first in listing order: the first folder listed is searched next.
    for (auto it = below.rbegin(); it != below.rend(); ++it) folders.push_back(std::move(*it));
  }
}

namespace {

// Only a report's own kind of file is looked for by its name: a record naming another
// (a database, a photo) would otherwise take that file, and delete it with itself.
bool isReportName(const QString& path) {
  // The suffix is lowercased, so "Rapport.PDF" qualifies.
  static const QStringList kinds{"pdf", "docx", "doc", "odt"};
  return !path.isEmpty() && kinds.contains(QFileInfo(path).suffix().toLower());
}

}  // namespace

QList<DocumentWithFile> reportsWithFiles(DocumentsGeneresRepository& repo, const QString& missionId,
                                         DocumentLocator& locator, const QString& documentsDir) {
  QList<DocumentWithFile> out;
  QStringList missing;
  QString missionDir;
  for (const GeneratedDocument& doc : repo.liveOfMission(missionId)) {
    DocumentWithFile item{doc, std::nullopt};
    // All rows belong to one mission and carry the same folder, so keeping the last value is
    // enough.
    missionDir = doc.missionDir;
    if (isFileInside(doc.fileUri, documentsDir))
      item.file = doc.fileUri;
    else if (isReportName(doc.fileUri))
      missing << QFileInfo(doc.fileUri).fileName();
    out << item;
  }
  if (missing.isEmpty()) return out;
  locator.search(missionDir, missing);
  for (DocumentWithFile& item : out) {
    if (item.file || item.doc.fileUri.isEmpty()) continue;
    const std::optional<QString> found = locator.found(item.doc.missionDir, QFileInfo(item.doc.fileUri).fileName());
    // The locator may return a result kept from an earlier search, so the file is tested again
    // before the row is rewritten.
    if (!found || !isFileInside(*found, documentsDir)) continue;
    repo.relocate(item.doc.id, *found);
    item.doc.fileUri = *found;
    item.file = found;
  }
  return out;
}

void deleteGeneratedDocument(DocumentsGeneresRepository& repo, const DocumentWithFile& item,
                             const QString& documentsDir) {
  // Marking comes first: if it throws, the file is still there for a row that is still live. A
  // record without a file is only marked.
  repo.markDeleted(item.doc.id);
  if (item.file && isFileInside(*item.file, documentsDir)) QFile::remove(*item.file);
}

QString documentSubtitle(const GeneratedDocument& doc) {
  // An unreadable date leaves the part before the dot empty while the size still shows. Sizes
  // round to the nearest unit: 1536 bytes give "2 Ko" and 500 bytes give "0 Ko".
  const QDateTime created = timestamps::parseIso(doc.createdAt);
  const QString when = created.isValid() ? created.toLocalTime().toString("dd/MM/yyyy HH:mm") : QString();
  return when + QStringLiteral(" · ") + QString::number(qRound64(double(doc.fileSize) / 1024.0)) +
         QStringLiteral(" Ko");
}
