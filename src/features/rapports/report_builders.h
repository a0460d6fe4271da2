#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "features/shared/survey_conclusion.h"
#include "shared/json.h"

// The records a report is built from, as maps keyed by the snake_case column
// names of their rows: the diagnostician's profile (with `certifications`
// already a list and `appareil_xrf` an object), the mission, the client and the
// mission's first property.
struct ReportRecords {
  Json profile = Json::object();
  Json mission = Json::object();
  Json client = Json::object();
  Json bien = Json::object();
};

// The photos a report embeds, named while it is built but read and converted to print
// size only when resolve() is called, on a thread of its own: while a Collecting guard exists on a
// thread, ReportBuilders::toDataUri there gives a placeholder (unguessable, made once
// for this set) for each photo it would convert.
class DeferredReportPhotos {
 public:
  class Collecting {
   public:
    explicit Collecting(DeferredReportPhotos& photos);
    ~Collecting();
    Collecting(const Collecting&) = delete;
    Collecting& operator=(const Collecting&) = delete;

   private:
    DeferredReportPhotos* previous_;
  };

  DeferredReportPhotos();
  bool isEmpty() const { return photos_.isEmpty(); }
  // True for a placeholder of the set being collected on this thread.
  static bool isPlaceholder(const QString& text);
  // The text with every placeholder replaced by its photo's data URI.
  QString resolve(const QString& text) const;

 private:
  friend class ReportBuilders;
  struct Photo {
    QString file;
    bool pngName;
  };
  // Keeps the photo's file; hands back its placeholder.
  QString add(const QString& file, bool pngName);
  static DeferredReportPhotos*& active();

  QString prefix_;
  QList<Photo> photos_;
};

// Builds the HTML reports printed to PDF. Every report is one self-contained
// document (inline style sheet, images as data URIs, nothing fetched) made of
// the shared pieces below around the body of one diagnostic.
class ReportBuilders {
 public:
  // What distinguishes one kind of report in the shared frame.
  struct Frame {
    QString documentTitle;  // <title> of the document
    QString accent;         // CSS colour, e.g. "#1E40AF"
    QString extraStyle;     // a report's own <style> element, or empty
    QString title;          // heading of the title block
    QString norm;           // applicable norm
    QString kindCode;       // report number suffix: "MES", "AMT", "CREP", "HAP", "GAZ", "ELE", "DPE"
    QString visitDate;      // the survey's visit date, as the signature states it; empty: none
  };

  // documentsDir resolves the stored relative paths of photos.
  explicit ReportBuilders(QString documentsDir);

  // The whole document: skeleton, style sheets, header, body, end mark with the
  // report number, footer.
  QString document(const Frame& frame, const ReportRecords& records, const QString& body) const;

  // Value as text (null or absent: empty), then "&", "<", ">" escaped; quotes stay.
  static QString esc(const Json& value);
  static QString esc(const QString& text);
  static QString baseCss(const QString& accent);
  // domain: the report's certification domain ("amiante", "plomb", "gaz", "electricite",
  // "dpe", "hap", "termites"); only its certifications are shown, and a domain that needs
  // none ("mesurage") shows no certification card.
  // visitDate: the survey's, the one its signature states ("N/A" when empty).
  QString sharedHeader(const ReportRecords& records, const QString& title, const QString& norm,
                       const QString& domain, const QString& visitDate) const;
  // The certification domain of a report number suffix ("AMT" → "amiante"…).
  static QString domainOfKind(const QString& kindCode);
  static QString sharedFooter(const Json& profile);
  static QString numeroRapport(const Json& mission, const QString& kindCode);
  static QString reportEnd(const QString& numero);
  static QString signatureBlock(const Json& profile, const QString& visitDate);
  // The visit date a report states, on its cover and above its signature: the survey
  // row's `date_visite`, else the mission's `date_rdv`, else its `date_visite`, else empty.
  static QString signatureVisitDate(const Json& surveyRow, const Json& mission);
  // The close of a report: a "Conclusion" section with the conclusion (HTML already),
  // then the signature block, all kept on one page, so that no page holds only the
  // signature and the signature always follows what it signs.
  static QString signedConclusion(const QString& conclusionHtml, const Json& profile, const QString& visitDate);
  // The rooms a survey did not visit: the note its conclusion carries, and the table of
  // them with their reasons; both empty without any.
  static QString nonVisitesNote(const QList<survey_conclusion::LocalNonVisite>& locaux);
  static QString nonVisitesTable(const QList<survey_conclusion::LocalNonVisite>& locaux);
  // "Assurance RC Pro : ..." or empty text when the insurance names no company.
  static QString assuranceLine(const Json& profile);

  // Data URI of one photo file inside Documents, or empty text (missing, or a path
  // leading out of Documents); a file that is no picture, or one beyond the size
  // limits, gives unreadablePhotoUri().
  QString toDataUri(const QString& path) const;
  // A logo or signature as the profile stores it (image data, or a file path inside Documents
  // for a profile of an older version) as image data; empty when the file cannot be read
  // (said in the log only).
  QString profileImageUri(const QString& stored) const;
  // The profile with its logo and signature as image data.
  Json withProfileImages(const Json& profile) const;
  // A picture saying "Photo illisible", shown in place of such a photo.
  static QString unreadablePhotoUri();
  // The data URI of a photo file's bytes at print size (PNG kept as PNG when the name
  // says so), or unreadablePhotoUri().
  static QString printUri(const QByteArray& original, bool pngName);
  QStringList convertPhotos(const Json& paths) const;
  static QString photosHtml(const QStringList& dataUris, const QString& caption);

  // The photos of a stored list (JSON text or list of Documents-relative paths) as
  // data URIs; missing files are left out.
  QStringList photosOf(const Json& stored) const;

  // Badge of a control's status: "Sans objet", "Non vérifié", "—" (no status),
  // otherwise "Anomalie" or "Conforme" as the flag says.
  static QString statutBadge(const Json& statut, bool anomalie);

  // The card of the contract holder and the meter photo block of the gas and
  // electricity reports.
  static QString titulaireCard(const Json& row);
  QString meterPhoto(const Json& row) const;

  // --- The reports, one per diagnostic. Rows are maps as the dossier gives them.

  // Gas installation (appliance definitions and control grid as their assets hold
  // them; appliances are the live rows).
  QString buildGazPdf(const Json& appareilDefinitions, const QList<Json>& appareils, const ReportRecords& records,
                      const QString& croquisHtml, const Json& diagGaz, const Json& grid) const;
  // Electrical installation (control grid as its asset holds it).
  QString buildElecPdf(const ReportRecords& records, const QString& croquisHtml, const Json& diagElec,
                       const Json& grid) const;
  // Energy performance, with the live rows of each component table by table name.
  // Throws when a value the report reads as a number is stored as text.
  QString buildDpePdf(const ReportRecords& records, const QMap<QString, QList<Json>>& tables,
                      const Json& diagDpe) const;
  // Surface attestation of the variant "carrez", "boutin" or "habitable" (any other
  // name throws) from the live measured rooms.
  QString buildMesuragePdf(const ReportRecords& records, const QList<Json>& pieces, const QString& variant) const;
  // Asbestos survey of one mission type: its row, live samples and live zones.
  QString buildAmiantePdf(const Json& diagAmiante, const ReportRecords& records, const QString& croquisHtml,
                          const QList<Json>& prelevements, const QList<Json>& zones) const;
  // Lead exposure (CREP); the profile's `appareil_xrf` object describes the analyser.
  // piecesDuBien: the rooms of the property description; one holding no unit is listed as
  // not visited, with the reason the survey recorded (`locaux_non_visites`).
  QString buildCrepPdf(const ReportRecords& records, const Json& diagCrep, const QString& croquisHtml,
                       const QStringList& piecesDuBien = {}) const;
  // Asbestos and HAP in road coatings.
  QString buildHapPdf(const ReportRecords& records, const Json& diagHap) const;

  // A JSON text (or already decoded value) read as a list of objects / of texts;
  // anything else gives an empty list.
  static QList<Json> jsonList(const Json& value);
  static QStringList jsonStrList(const Json& value);

  // Today's local date as printed in reports: "05 mars 2026".
  static QString printDate();

 private:
  QString documentsDir_;
};
