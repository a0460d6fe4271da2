#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "features/rapports/generated_documents.h"
#include "shared/json.h"

class DriftDb;

// The technical file (DDT) of a mission: its printed PDF reports behind a cover
// page that lists them, merged into one PDF.

// What a report is about, guessed from its label.
struct DdtKind {
  QString key;   // "mesurage", "elec", "gaz", "amiante", "plomb", "dpe", "autre"
  QString name;  // "Mesurage", "Électricité", ...
};
DdtKind guessDiagFromLabel(const QString& label);

// The planned diagnostics (labels of the property's entry) that no report stands for, in
// planned order: printed holds what the reports stand for (ddtDiagnostics), so each
// surface of a measurement is matched apart; "Mesurage" alone takes any surface.
QStringList listMissingDiagnostics(const QStringList& planned, const QSet<QString>& printed);
// "Diagnostic prévu non imprimé : Gaz\nImprimez-les d'abord si vous voulez les inclure."
QString missingDiagnosticsWarning(const QStringList& missing);
// "Diagnostic commandé absent du DDT : Termites. Générer le DDT sans lui ?"
QString ddtMissingQuestion(const QStringList& missing);

// One line of the cover's table.
struct DdtCoverItem {
  QString kindName;
  QString label;
  QString date;
};
QString buildDdtCoverHtml(const QString& address, const QString& town, const QString& clientName,
                          const QString& diagnosticianName, const QList<DdtCoverItem>& items,
                          const QString& reference);

// Nothing of the inputs could be read as a PDF.
class DdtError : public std::runtime_error {
 public:
  explicit DdtError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// What reports printed by earlier releases may carry at their end: the certificates and
// insurance certificates of the profile's store, those replaced since included (pdfFiles),
// and which inputs are reports.
struct DdtCarried {
  QStringList pdfFiles;
  QSet<int> reports;
  // The inputs the file appends (certificates, insurance): each page they show goes once.
  QSet<int> appendices;
};

// Every page of every input in order, each keeping its own size and rotation. A report
// leaves out the certificates it appended: after the pages its count says or, without
// one, from its first page that is a page of the store's PDFs on. An input that cannot
// be read is left out (its position goes to skipped); a report of several pages without
// a count in which no such page was found, the store holding some, goes in whole (its
// position goes to whole).
// Throws DdtError "Aucun PDF lisible" when no page is left.
QByteArray mergeDdtPdfs(const QList<QByteArray>& inputs, QList<int>* skipped = nullptr,
                        const DdtCarried& carried = {}, QList<int>* whole = nullptr);

// What the reports page hands the sheet.
struct DdtArgs {
  std::shared_ptr<DriftDb> main;
  QString missionId;
  QString bienId;
  QStringList plannedDiagnostics;
  QString reference;
  QString address;
  QString town;
  QString clientName;
  QString diagnosticianName;
  QString reportsDir;
};

// A printed report of the mission, as the sheet lists it.
struct DdtEntry {
  GeneratedDocument doc;
  DdtKind kind;
  bool selected = true;
};

// The ordered diagnostics a report stands for ("gaz", "mesurage:carrez", ...), and those of
// a list of reports.
QStringList ddtDiagnostics(const DdtEntry& entry);
QSet<QString> ddtDiagnostics(const QList<DdtEntry>& reports);

// The mission's live PDF reports, oldest first; DOCX files and earlier DDT left out.
// Only the newest report of each ordered diagnostic is selected: of each kind, each surface
// of a measurement apart, or of each label for a kind not known.
QList<DdtEntry> loadDdtEntries(DriftDb& main, const QString& missionId);

// What the file appends after its reports: the profile's certificate of each domain of
// the selected reports, then its insurance certificate, each file once; by file name,
// with the file's path (empty when the stored name leads to no file of the profile).
QList<QPair<QString, QString>> ddtAppendices(const Json& profile, const QList<DdtEntry>& selected);

// "07/01/2025": a stored creation time in local time; empty when unreadable.
QString ddtDate(const QString& createdAt);

// How a DDT ended: its file, what it had to leave out, each with why ("page de
// garde (Chromium n'a pas répondu dans le temps imparti)", "<label> (fichier
// introuvable)"), the labels of older reports that went in whole, or the error to show.
struct DdtOutcome {
  std::optional<QString> file;
  QStringList omitted;
  QStringList whole;
  QString error;
};

// What the file says of older reports that went in whole: they may carry a certificate
// replaced since.
QString ddtWholeReportsNote(const QStringList& labels);

// Prints the cover (in "<reports>/.ddt_tmp"), merges it with the selected reports'
// files, writes "DDT_<stamp>.pdf" into the reports folder and records it. done is
// not called when context has gone meanwhile.
void makeDdt(const DdtArgs& args, const QList<DdtEntry>& selected, const QObject* context,
             std::function<void(const DdtOutcome&)> done);
