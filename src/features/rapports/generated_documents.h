#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class SqliteDb;

// One live record of documents_generes: a report, a converted PDF, a building sheet
// or a technical file generated for a mission.
struct GeneratedDocument {
  QString id;
  QString label;
  QString fileUri;
  int64_t fileSize = 0;
  QString format;
  QString createdAt;
  // The mission's folder, full path; empty when the mission names no folder of its own.
  QString missionDir;
};

// What a new record says of its file.
struct NewGeneratedDocument {
  QString missionId;
  QString bienId;
  QString typeDocument;  // "rapport_pdf", "rapport_word", "ddt"
  QString label;
  QString format;  // "pdf", "docx"
};

// The records of generated documents (main database). Rows are never removed:
// deletion marks them.
class DocumentsGeneresRepository {
 public:
  explicit DocumentsGeneresRepository(SqliteDb& db) : db_(db) {}

  // Records a written file; returns the record's id.
  QString insert(const NewGeneratedDocument& doc, const QString& fileUri, int64_t fileSize);
  // Records a file written again at the same place (a Word report converted again): the
  // live record of that mission naming that file takes the new label, size and dates, and
  // any further one naming it goes; without one, a record is inserted. Returns its id.
  QString replaceOrInsert(const NewGeneratedDocument& doc, const QString& fileUri, int64_t fileSize);
  // The mission's live records, newest first.
  QList<GeneratedDocument> liveOfMission(const QString& missionId);
  // The mission's live PDF reports, oldest first: no DOCX, no technical file.
  QList<GeneratedDocument> printedPdfReports(const QString& missionId);
  void relocate(const QString& id, const QString& fileUri);
  void markDeleted(const QString& id);

 private:
  SqliteDb& db_;
};

// Writes the bytes as the file at path and records it: the file is written under a
// temporary name, renamed, then recorded; when a step fails the file is removed and
// the French cause thrown.
GeneratedDocument storeGeneratedDocument(DocumentsGeneresRepository& repo, const NewGeneratedDocument& doc,
                                         const QString& path, const QByteArray& bytes);

// True when path names an existing file whose real location (links resolved) lies
// inside documentsDir.
bool isFileInside(const QString& path, const QString& documentsDir);

// Finds a document whose file has left its recorded path by its base name, inside its
// mission's folder only: first in its reports folder, then directly in the folder, then
// anywhere below it (links are not followed, so a loop of links ends). Another mission's
// report of the same name is never taken. One search per folder and name for the life
// of the locator: what it found, or that it found nothing, is kept.
class DocumentLocator {
 public:
  explicit DocumentLocator(QString documentsDir);

  // The files found for the names not searched yet in that mission's folder are looked
  // up in one walk; then each name's file, or nothing.
  void search(const QString& missionDir, const QStringList& baseNames);
  std::optional<QString> found(const QString& missionDir, const QString& baseName) const;
  // Folders listed so far.
  int listings() const { return listings_; }

 private:
  void walk(const QString& missionDir, QHash<QByteArray, QString>& wanted);

  QString documentsDir_;
  QHash<QString, std::optional<QString>> results_;  // by mission folder + '/' + base name
  int listings_ = 0;
};

// A record with the file found for it (nothing when the file is gone everywhere).
struct DocumentWithFile {
  GeneratedDocument doc;
  std::optional<QString> file;
};

// The mission's live records, newest first, each with its file. A record whose file
// is not at its recorded path inside Documents is looked for by its base name in its
// mission's folder and, when found there, its record is rewritten to the new path.
QList<DocumentWithFile> reportsWithFiles(DocumentsGeneresRepository& repo, const QString& missionId,
                                         DocumentLocator& locator, const QString& documentsDir);

// Marks the record deleted and removes its file when it lies inside Documents.
void deleteGeneratedDocument(DocumentsGeneresRepository& repo, const DocumentWithFile& item,
                             const QString& documentsDir);

// "07/01/2025 14:05 · 412 Ko": the creation in local time and the size rounded.
QString documentSubtitle(const GeneratedDocument& doc);
