#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

#include "features/rapports/generated_documents.h"
#include "features/rapports/report_builders.h"

class DriftDb;
class ProviderScope;
class SqliteDb;

// The survey a report needs has not been entered; the message says which.
class MissingReportData : public std::runtime_error {
 public:
  explicit MissingReportData(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The HTML of one diagnostic's report and the label of its record.
struct ReportSource {
  QString html;
  QString label;
};

// Everything a report of the mission is made from.
struct ReportInputs {
  QString missionId;
  ReportRecords records;
  SqliteDb* dossier = nullptr;
  DriftDb* main = nullptr;  // sketches
  QString documentsDir;
};

// The report of a diagnostic key ("gaz", "mesurage" with its variant, ...); nothing
// for a key without an HTML report. Throws MissingReportData when its survey has no
// row, and the builder's own error when a row cannot be read.
std::optional<ReportSource> buildReportSource(const QString& key, const QString& variant, const ReportInputs& in);

// What the diagnostician is told before a report is printed: its survey holds nothing
// measured or checked, or the profile holds no certification for its domain. Empty
// when there is nothing to say (or no survey row: the generation says so itself).
QStringList reportWarnings(const QString& key, const ReportInputs& in);
// What the diagnostician is told when the profile holds no signature picture a report
// can print (none stored, or its file gone).
std::optional<QString> missingSignatureWarning(const Json& profile, const QString& documentsDir);
inline constexpr char kMissingSignature[] =
    "Aucune image de signature n'est enregistrée dans le profil diagnostiqueur : le rapport sera imprimé sans "
    "signature.";

// The list under key of a bundled JSON asset ("assets/data/gaz/gridData.json",
// "NFP45500_GRID"); an empty list when it holds none.
Json reportAssetList(const char* asset, const char* key);
// The first live row of a survey table; throws MissingReportData with missing when none.
Json firstSurveyRow(const ReportInputs& in, const char* table, const char* missing);

// The mission's sketches drawn for one layer ("ELEC", "GAZ", "AMIANTE", "PLOMB").
QString croquisHtmlFor(DriftDb& main, const QString& missionId, const QString& layer);

// The PDF, its own pages counted, with the profile's certificates of the report's domain
// (key) and its insurance certificate appended; the
// file names of those that could not be appended go into skipped.
QByteArray withProfileAttachments(const QByteArray& pdf, const Json& profile, const QString& key,
                                  QStringList* skipped = nullptr);
// The profile's PDFs a report of the domain (key) appends: its certificates, then the insurance.
QStringList profileAttachmentPaths(const Json& profile, const QString& key);
// " Non joint(s) au rapport : a.pdf (introuvable)." or nothing.
QString skippedAttachmentsNote(const QStringList& skipped);

// The folder "rapports" of the mission's dossier, created when missing.
QString reportsFolder(const QString& dossierDir);

// "Rapport Gaz généré (412 Ko).": the size in whole kilobytes, cut down.
QString generatedMessage(const QString& label, qint64 bytes);

// What a generation ends with: the message to show and, when a file was written, its path.
struct GenerationOutcome {
  QString message;
  std::optional<QString> file;
};

// Generates the PDF reports of one mission: builds the report, prints it, appends the
// profile's attachments, names it, writes it into the reports folder and records it.
// done runs once, unless this object is gone by then.
class ReportGenerator : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(const GenerationOutcome&)>;
  ReportGenerator(ProviderScope& scope, QString missionId, QObject* parent = nullptr);

  // One diagnostic's report (variant: the surface attestation's, "carrez" when empty).
  void generate(const QString& key, const QString& variant, Done done);
  // The collective building's visit sheet.
  void generateDpeic(Done done);

 private:
  void finish(const QByteArray& pdf, const QString& key, const QString& variant, const ReportRecords& records,
              const QString& label, const Done& done);

  ProviderScope& scope_;
  QString missionId_;
};
