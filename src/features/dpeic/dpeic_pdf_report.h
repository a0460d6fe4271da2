#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>

class DpeicRepository;
class QWidget;

// Who the visit report is for and by whom, as the caller names them.
struct DpeicReportContext {
  QString missionReference;
  QString clientName;
  QString diagnostiqueurName;
};

// The whole collective building survey of a mission as one printable document
// (cover, building, quota coverage, dwellings, window and wall libraries, thermal
// bridges, visits, photos) so that every value can be typed into approved DPE
// software; it computes no energy result.
class DpeicPdfReport {
 public:
  // documentsDir: where stored photo paths point; empty leaves the photos out.
  DpeicPdfReport(DpeicRepository& repository, DpeicReportContext context, QString documentsDir);

  // The document as UTF-8 HTML, read from the survey now. Reading the visits creates
  // the missing record of a selected dwelling; database errors are thrown. Photos are
  // taken only from inside the Documents folder and only when they are JPEG or PNG.
  QByteArray generateHtml();

  // Prints the document, writes "<reference>_VisiteImmeuble_<YYYY-MM-DD>.pdf" at the top
  // of the Documents folder (replacing a file of that name) and hands it over. done gets
  // the path, or the reason it failed; it is not called once parent is gone.
  using Done = std::function<void(const QString& path, const QString& error)>;
  void exportPdf(QWidget* parent, Done done);

  // The reference as a file-name part: letters, digits, "_" and "-" kept, anything else
  // "_"; "DPEIC" when empty.
  static QString namePart(const QString& missionReference);
  static QString fileName(const QString& missionReference, const QDate& date);

 private:
  DpeicRepository& repository_;
  DpeicReportContext context_;
  QString documentsDir_;
};
